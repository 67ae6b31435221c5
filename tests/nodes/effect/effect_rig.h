// Effect kinds under test: inputs set sample by sample, outputs read back.
#pragma once

#include <limits>

#include <vector>

#include "support/rig.h"

namespace auralith::testing {

// A Rig whose signal inputs the test sets before each sample. Each feed is a
// constant slot of its own (a distinct tag value keeps the builder from
// sharing it) whose output is overwritten in place; it starts at (0, 0).
struct EffectRig : Rig {
    std::vector<Ref> feeds;

    Ref feed() {
        Ref ref = b.mono(-90000.0f - static_cast<float>(feeds.size()));
        feeds.push_back(ref);
        return ref;
    }
    Engine& start() {
        Engine& e = Rig::start();
        for (Ref f : feeds) node(f).output = zero_pair();
        return e;
    }
    void set(Ref feed_ref, StereoPair value) { node(feed_ref).output = value; }
    void set(Ref feed_ref, double value) { set(feed_ref, splat(value)); }
    StereoPair out(Ref ref) { return node(ref).output; }
    // One sample; returns the output of `ref` afterwards.
    StereoPair step_out(Ref ref) {
        step();
        return out(ref);
    }
};

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline bool same_bits(StereoPair a, StereoPair b) {
    return bits_of(left(a)) == bits_of(left(b)) && bits_of(right(a)) == bits_of(right(b));
}

}  // namespace auralith::testing
