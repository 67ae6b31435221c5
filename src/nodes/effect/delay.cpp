// Delay and echo: four seconds of stereo line, tempo-synced lengths, feedback and ping-pong.
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "nodes/effect/effect_routines.h"
#include "nodes/effect/lane_buffer.h"
#include "nodes/effect/note_length.h"

namespace auralith {

namespace {

constexpr uint32_t kDelayEntries = 4 * 44100;  // four seconds, one entry per sample
constexpr uint16_t kPingPong = 1u << 7;        // FeedbackDelay: store with lanes swapped

// Positions hold whole entries, one per lane: each lane has its own length.
struct DelayState {
    StereoPair write_pos;     // entry written next
    StereoPair read_pos;      // whole-sample part of the tap
    StereoPair allpass_coef;  // realises the fraction of a sample
    StereoPair prev_tap;      // the all-pass's previous input...
    StereoPair prev_out;      // ...and previous output
    StereoPair damping;       // FeedbackDelay from here on
    StereoPair lowpass;
    StereoPair feedback;
    StereoPair mix;
    StereoPair capacity;      // entries in the line; zero until the first update
    // One past the highest entry written: a voice that plays for a moment
    // writes the start of its four seconds, and only that is cleared for the
    // next voice that takes the line.
    uint32_t entries_written;
};

StereoPair* line_of(Node& n) { return static_cast<StereoPair*>(n.buffer); }

// Length in samples from input 1, by the word's length mode (bits 0-3).
StereoPair length_in_samples(const Engine& e, StereoPair v, uint16_t word) {
    switch (word & 15) {
    case 0: return tempo_note_length(e, v);
    case 1: return v * splat(k::reverb_line);  // 1640 at v = 1, about 37 ms
    case 2: return v * splat(k::time_unit);    // about 128 ms
    case 3: return v * (splat(k::two) * splat(k::sample_rate));
    default: return v;
    }
}

// Places the tap d - 1 samples behind the write position: the whole samples
// by the read position, the fraction g in [0.5, 1.5) by the all-pass.
void set_delay_length(Node& n, const Engine& e, DelayState& s) {
    const StereoPair one = splat(k::one);
    const StereoPair v = vmax(n.in(1), zero_pair());
    const StereoPair length = length_in_samples(e, v, n.param());
    s.capacity = splat(k::four) * splat(k::sample_rate);
    // Any length, NaN and infinities included, ends up in [4, capacity - 1],
    // so the read position below always lies in the line.
    const StereoPair d = clamp(length, splat(k::four), s.capacity - one);
    const StereoPair t = (((s.capacity + one) + s.write_pos) - d) + one;
    StereoPair i = vfloor(t);
    StereoPair g = (i + one) - t;
    const StereoPair short_fraction = lt(g, splat(k::half));
    i = select(short_fraction, i + one, i);
    g = select(short_fraction, g + one, g);
    i = select(ge(i, s.capacity), i - s.capacity, i);
    s.read_pos = i;
    s.allpass_coef = (one - g) / (g + one);
}

StereoPair wrap(StereoPair pos, StereoPair capacity) {
    return select(ge(pos, capacity), pos - capacity, pos);
}

// Positions are derived from signal values only through the clamped length,
// but the line is still touched through checked indexes: no lane reads or
// writes outside it, whatever the positions hold.
StereoPair delay_tap(Node& n, const DelayState& s) {
    return load_lanes_checked(line_of(n), kDelayEntries, truncate_lanes(s.read_pos));
}

void delay_write(Node& n, DelayState& s, StereoPair value) {
    const LaneIndex at = truncate_lanes(s.write_pos);
    store_lanes_checked(line_of(n), kDelayEntries, at, value);
    // An index outside the line writes nothing: counted without sign it can
    // only make the extent larger, which is capped at the line when read.
    const uint32_t past = static_cast<uint32_t>(at.left > at.right ? at.left : at.right) + 1u;
    if (past > s.entries_written) s.entries_written = past;
    const StereoPair one = splat(k::one);
    s.write_pos = wrap(s.write_pos + one, s.capacity);
    s.read_pos = wrap(s.read_pos + one, s.capacity);
}

// First-order all-pass behind the whole-sample tap: delays by the fraction.
StereoPair allpass(DelayState& s, StereoPair tap) {
    const StereoPair out = (tap - s.prev_out) * s.allpass_coef + s.prev_tap;
    s.prev_tap = tap;
    s.prev_out = out;
    return out;
}

}  // namespace

void init_delay(Node& n, Engine& e) { e.attach_buffer(n, kDelayEntries * sizeof(StereoPair)); }

size_t delay_buffer_written(const Node& n) {
    const uint32_t entries = state_of<DelayState>(n).entries_written;
    return (entries < kDelayEntries ? entries : kDelayEntries) * sizeof(StereoPair);
}

// Inputs: 0 signal, 1 length. The output is the signal d - 1 samples ago.
void step_delay(Node& n, Engine& e) {
    auto& s = state_of<DelayState>(n);
    if (is_control_rate(n)) set_delay_length(n, e, s);
    const StereoPair tap = delay_tap(n, s);
    delay_write(n, s, n.in(0));
    n.output = allpass(s, tap);
}

// Inputs: 0 signal, 1 length, 2 feedback, 3 loop damping, 4 dry/wet mix.
void step_feedback_delay(Node& n, Engine& e) {
    auto& s = state_of<DelayState>(n);
    const StereoPair zero = zero_pair();
    const StereoPair one = splat(k::one);
    if (is_control_rate(n)) {
        set_delay_length(n, e, s);
        s.damping = clamp(n.in(3), zero, one);
        // Below 1, so the echoes always die away.
        s.feedback = clamp(n.in(2), zero, splat(k::near_one));
        s.mix = clamp(n.in(4), zero, one);
    }
    const StereoPair x = n.in(0);
    const StereoPair ap = allpass(s, delay_tap(n, s));
    const StereoPair v = s.feedback * ap + x;
    s.lowpass = (s.lowpass - v) * s.damping + v;
    // Ping-pong stores the loop with its lanes exchanged, so each echo
    // returns on the other side; the low-pass itself keeps its lanes.
    delay_write(n, s, (n.param() & kPingPong) != 0 ? swap_lanes(s.lowpass) : s.lowpass);
    n.output = (ap - x) * s.mix + x;
}

}  // namespace auralith
