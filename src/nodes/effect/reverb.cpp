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

// dc_out, the DC blocker's output, lives in `alive`: the node reads as active
// while its output stage is not at rest.
struct ReverbState {
    LaneIndex line_pos[kLines];  // per lane, whole entries in [0, lane length)
    StereoPair comb_lowpass[kCombs];
    StereoPair dc_prev_in;
};
static_assert(sizeof(LaneIndex) * kLines % sizeof(StereoPair) == 0, "the low-pass states stay aligned");

// Each lane's length of each line, in the order of ReverbState::line_pos.
struct alignas(16) LaneLengths {
    int32_t entries[2 * kLines];
};
constexpr LaneLengths make_lane_lengths() {
    LaneLengths lengths{};
    for (int i = 0; i < kLines; ++i) {
        lengths.entries[2 * i] = static_cast<int32_t>(kLineLengths[i].left);
        lengths.entries[2 * i + 1] = static_cast<int32_t>(kLineLengths[i].right);
    }
    return lengths;
}
constexpr LaneLengths kLaneLengths = make_lane_lengths();

// Every lane of every line moves on by one entry and wraps at its length:
// the positions are whole numbers that advance by one per sample whatever
// the signal, so the indexes never leave the line. Four at a time.
void advance_positions(ReverbState& s) {
    static_assert(sizeof(s.line_pos) == sizeof(kLaneLengths), "one length per lane position");
    auto* pos = reinterpret_cast<__m128i*>(s.line_pos);
    const auto* length = reinterpret_cast<const __m128i*>(kLaneLengths.entries);
    const __m128i one = _mm_set1_epi32(1);
    for (size_t v = 0; v < sizeof(kLaneLengths) / sizeof(__m128i); ++v) {
        const __m128i next = _mm_add_epi32(_mm_load_si128(pos + v), one);
        _mm_store_si128(pos + v, _mm_and_si128(next, _mm_cmplt_epi32(next, _mm_load_si128(length + v))));
    }
}

// The values every line of one sample reads.
struct LineInputs {
    StereoPair feed, fb, damp, g;
};

// One line of one sample, expanded for each line number so that its start is
// a constant. The positions move on once all lines have run.
template <int Line>
[[gnu::always_inline]] inline void run_line(ReverbState& s, StereoPair* block, const LineInputs& in, StereoPair& acc) {
    const LaneIndex pos = s.line_pos[Line];
    const LaneIndex at = {kLineEntries * Line + pos.left, kLineEntries * Line + pos.right};
    const StereoPair a = load_lanes(block, at);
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
    store_lanes(block, at, b);
}

template <int... Lines>
[[gnu::always_inline]] inline StereoPair run_lines(ReverbState& s, StereoPair* block, const LineInputs& in,
                                                   std::integer_sequence<int, Lines...>) {
    StereoPair acc = zero_pair();
    (run_line<Lines>(s, block, in, acc), ...);
    return acc;
}

}  // namespace

void init_reverb(Node& n, Engine& e) {
    e.attach_buffer(n, static_cast<size_t>(kLines) * kLineEntries * sizeof(StereoPair));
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
    advance_positions(s);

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
