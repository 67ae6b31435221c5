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

// Where each lane of each line reads and writes next, counted in doubles
// from the buffer's start: lane l of entry p of line i is double
// 2 x (kLineEntries x i + p) + l. The loads and stores need no arithmetic.
struct alignas(16) LaneDoubles {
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

// dc_out, the DC blocker's output, lives in `alive`: the node reads as active
// while its output stage is not at rest.
struct ReverbState {
    LaneDoubles next;  // each lane at an entry in [0, its length)
    StereoPair comb_lowpass[kCombs];
    StereoPair dc_prev_in;
};
static_assert(sizeof(LaneDoubles) % sizeof(StereoPair) == 0, "the low-pass states stay aligned");

// Every lane of every line moves on by one entry and wraps at its length:
// the positions are whole numbers that advance by one per sample whatever
// the signal, so the indexes never leave the line. Four at a time.
void advance_positions(ReverbState& s) {
    auto* at = reinterpret_cast<__m128i*>(s.next.at);
    const auto* start = reinterpret_cast<const __m128i*>(kLaneStarts.at);
    const auto* end = reinterpret_cast<const __m128i*>(kLaneEnds.at);
    const __m128i entry = _mm_set1_epi32(2);
    for (size_t v = 0; v < sizeof(LaneDoubles) / sizeof(__m128i); ++v) {
        const __m128i next = _mm_add_epi32(_mm_load_si128(at + v), entry);
        const __m128i inside = _mm_cmplt_epi32(next, _mm_load_si128(end + v));
        _mm_store_si128(at + v, _mm_blendv_epi8(_mm_load_si128(start + v), next, inside));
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
    auto* doubles = reinterpret_cast<double*>(block);
    double* const at_left = doubles + s.next.at[2 * Line];
    double* const at_right = doubles + s.next.at[2 * Line + 1];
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
    StereoPair acc = zero_pair();
    (run_line<Lines>(s, block, in, acc), ...);
    return acc;
}

}  // namespace

void init_reverb(Node& n, Engine& e) {
    e.attach_buffer(n, static_cast<size_t>(kLines) * kLineEntries * sizeof(StereoPair));
    state_of<ReverbState>(n).next = kLaneStarts;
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
