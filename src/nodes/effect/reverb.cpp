// Reverb: eight damped combs into four all-passes, with width and dry/wet controls.
#include <array>
#include <utility>

#include "engine/engine.h"
#include "engine/evaluation.h"
#include "nodes/effect/effect_routines.h"
#include "nodes/effect/lane_buffer.h"

namespace auralith {

namespace {

constexpr int kLines = 12;  // lines 0-7 combs, 8-11 all-passes, in processing order
constexpr int kCombs = 8;
constexpr int kLineEntries = 1640;
constexpr double kLaneOffset = 23.0;  // extra entries on one lane of each line

struct LineLength {
    double left, right;
};

// Each line's base length plus 23 entries on the right lane for the first
// line, then on the other lane for each next line: every line's two lanes
// differ, so even a mono input rings differently left and right.
constexpr std::array<LineLength, kLines> make_line_lengths() {
    std::array<LineLength, kLines> lengths{};
    for (int i = 0; i < kLines; ++i) {
        const double base = k::reverb_lengths[i];
        lengths[i] = i % 2 == 0 ? LineLength{base, base + kLaneOffset} : LineLength{base + kLaneOffset, base};
    }
    return lengths;
}
constexpr std::array<LineLength, kLines> kLineLengths = make_line_lengths();

constexpr bool lines_fit() {
    for (const LineLength& l : kLineLengths)
        if (l.left > kLineEntries || l.right > kLineEntries) return false;
    return true;
}
static_assert(lines_fit(), "a reverb line is longer than its share of the block");

// A place in each lane of each line, counted in doubles from the buffer's
// start: lane l of entry p of line i is double 2 x (kLineEntries x i + p) + l.
// The loads and stores need no arithmetic.
struct LaneDoubles {
    int32_t at[2 * kLines];  // line 0 left, line 0 right, line 1 left, ...
};

// Each lane's first double, and the first one past its line's length.
constexpr LaneDoubles make_lane_starts() {
    LaneDoubles starts{};
    for (int i = 0; i < kLines; ++i) {
        starts.at[2 * i] = 2 * kLineEntries * i;
        starts.at[2 * i + 1] = 2 * kLineEntries * i + 1;
    }
    return starts;
}
constexpr LaneDoubles make_lane_ends() {
    LaneDoubles ends{};
    for (int i = 0; i < kLines; ++i) {
        ends.at[2 * i] = 2 * (kLineEntries * i + static_cast<int32_t>(kLineLengths[i].left));
        ends.at[2 * i + 1] = 2 * (kLineEntries * i + static_cast<int32_t>(kLineLengths[i].right)) + 1;
    }
    return ends;
}
constexpr LaneDoubles kLaneStarts = make_lane_starts();
constexpr LaneDoubles kLaneEnds = make_lane_ends();

// Every lane of every line moves on by one entry per sample and wraps at its
// length: the positions are whole numbers that advance by one per sample
// whatever the signal. So they are kept as where each lane stood at the last
// wrap, plus how far all have moved since; only when the first lane reaches
// its line's end are they brought up to date and that lane wrapped.
struct LanePositions {
    LaneDoubles base;    // each lane's double when `moved` was last 0
    int32_t moved;       // doubles every lane has moved on since (two a sample)
    int32_t until_wrap;  // samples before the next lane reaches its line's end
};

// How many samples until the lane nearest its line's end gets there.
int32_t samples_to_wrap(const LaneDoubles& base) {
    int32_t fewest = kLineEntries;
    for (int lane = 0; lane < 2 * kLines; ++lane) {
        const int32_t left = (kLaneEnds.at[lane] - base.at[lane]) / 2;
        if (left < fewest) fewest = left;
    }
    return fewest;
}

// dc_out, the DC blocker's output, lives in `alive`: the node reads as active
// while its output stage is not at rest.
struct ReverbState {
    LanePositions at;  // each lane at an entry in [0, its length)
    StereoPair comb_lowpass[kCombs];
    StereoPair dc_prev_in;
};

// One sample on: the lanes that reach their line's end start it again.
void advance_positions(LanePositions& at) {
    at.moved += 2;
    if (--at.until_wrap != 0) return;
    for (int lane = 0; lane < 2 * kLines; ++lane) {
        const int32_t next = at.base.at[lane] + at.moved;
        at.base.at[lane] = next < kLaneEnds.at[lane] ? next : kLaneStarts.at[lane];
    }
    at.moved = 0;
    at.until_wrap = samples_to_wrap(at.base);
}

// The values every line of one sample reads.
struct LineInputs {
    StereoPair feed, fb, damp, g;
};

// One line of one sample, expanded for each line number so that its start is
// a constant. The positions move on once all lines have run.
template <int Line>
[[gnu::always_inline]] inline void run_line(ReverbState& s, double* moved, const LineInputs& in, StereoPair& acc) {
    double* const at_left = moved + s.at.base.at[2 * Line];
    double* const at_right = moved + s.at.base.at[2 * Line + 1];
    const StereoPair a = load_lanes(at_left, at_right);
    StereoPair b;
    if constexpr (Line < kCombs) {
        // Damping inside the loop: the low-passed sum of feedback and input.
        acc = acc + a;
        const StereoPair u = a * in.fb + in.feed;
        s.comb_lowpass[Line] = (s.comb_lowpass[Line] - u) * in.damp + u;
        b = s.comb_lowpass[Line];
    } else {
        b = a * in.g + acc;
        acc = a - b * in.g;
    }
    store_lanes(at_left, at_right, b);
}

template <int... Lines>
[[gnu::always_inline]] inline StereoPair run_lines(ReverbState& s, StereoPair* block, const LineInputs& in,
                                                   std::integer_sequence<int, Lines...>) {
    // Every lane's double is its base plus the common distance moved.
    double* const moved = reinterpret_cast<double*>(block) + s.at.moved;
    StereoPair acc = zero_pair();
    (run_line<Lines>(s, moved, in, acc), ...);
    return acc;
}

}  // namespace

void init_reverb(Node& n, Engine& e) {
    e.attach_buffer(n, static_cast<size_t>(kLines) * kLineEntries * sizeof(StereoPair));
    LanePositions& at = state_of<ReverbState>(n).at;
    at.base = kLaneStarts;
    at.moved = 0;
    at.until_wrap = samples_to_wrap(at.base);
}

// Inputs: 0 signal, 1 input gain, 2 room size, 3 damping, 4 dry/wet, 5 width.
void step_reverb(Node& n, Engine& e) {
    auto& s = state_of<ReverbState>(n);
    auto* block = static_cast<StereoPair*>(n.buffer);
    const StereoPair zero = zero_pair();
    const StereoPair one = splat(k::one);
    const StereoPair x = n.in(0);

    // The combs hear the mono sum, scaled by the cube of the input gain. The
    // sum is left + right once, for both lanes: right + left would carry the
    // right lane's NaN where both are NaN.
    const StereoPair gain = n.in(1);
    const StereoPair feed = vmax(gain * gain * gain, zero) * add_keep_order(splat(left(x)), splat(right(x)));
    // Room size 0 to 1 gives comb feedback 0.703125 to 0.984375. Sizes up to
    // about 1.0556 still give a feedback below 1 and a tail that decays, if
    // slowly, and keep it exactly. Where the formula reaches 1 (from
    // 1.0555555555555555 on) the tail would never decay and a steady input
    // would grow without bound: there the feedback is held at the echo's
    // limit, so every oversized room still dies away.
    const StereoPair room_feedback = vmax(n.in(2), zero) * splat(k::room_scale) + splat(k::room_offset);
    const StereoPair fb = select(lt(room_feedback, one), room_feedback, splat(k::near_one));
    const StereoPair damp = clamp(n.in(3), zero, one);
    const StereoPair g = splat(k::allpass_gain);

    const StereoPair acc = run_lines(s, block, {feed, fb, damp, g}, std::make_integer_sequence<int, kLines>());
    advance_positions(s.at);

    StereoPair& dc_out = n.alive();
    dc_out = (acc - s.dc_prev_in) + dc_out * splat(k::reverb_dc_pole);
    s.dc_prev_in = acc;

    // Width 0 gives both lanes the mean of the two tails, 1 keeps them apart.
    const StereoPair half = splat(k::half);
    const StereoPair w = clamp(n.in(5), zero, one);
    const StereoPair m = clamp(n.in(4), zero, one);
    const StereoPair wet = ((one - w) * half) * swap_lanes(dc_out) + ((w + one) * half) * dc_out;
    n.output = (wet - x) * m + x;
}

}  // namespace auralith
