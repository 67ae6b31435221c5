// Products, sums, additions and crossfades: the glue between sound sources.
#include "engine/engine.h"
#include "engine/kind_table.h"
#include "engine/evaluation.h"

namespace auralith {

namespace {

// The steps below are only ever called, never expanded into a caller: every
// path runs the same instructions, so two NaN inputs always give the same one
// of them. Products and sums of two inputs take input 0's NaN, as they always have.

// Multiply and Gain.
[[gnu::noinline]] void step_multiply(Node& n, Engine& e) {
    n.output = mul_keep_order(n.in(0), n.in(1));
}

// Sum and Mixer: inputs evaluated and added from the last to the first, the
// sum so far first, so where it and an input are both NaN it keeps its own.
[[gnu::noinline]] void step_sum(Node& n, Engine& e) {
    // Accumulated in the node's own output, so an input that reads this node
    // back sees the partial sum.
    n.output = zero_pair();
    for (int i = n.input_count - 1; i >= 0; --i) n.output = add_keep_order(n.output, n.in(i));
}

[[gnu::noinline]] void step_add(Node& n, Engine& e) {
    n.output = add_keep_order(n.in(0), n.in(1));
}

// Position 0 gives a, 1 gives b; other positions extrapolate.
[[gnu::noinline]] void step_crossfade(Node& n, Engine& e) {
    const StereoPair a = n.in(0), b = n.in(1), t = n.in(2);
    n.output = (b - a) * t + a;
}

struct PannerState {
    StereoPair gains;
};

// Equal-power panning; the left gain follows the right lane of the position.
[[gnu::noinline]] void step_panner(Node& n, Engine& e) {
    auto& s = state_of<PannerState>(n);
    if (is_control_rate(n)) {
        const StereoPair p = clamp(n.in(1), zero_pair(), splat(k::one));
        const StereoPair crossed = swap_lanes(p);  // (pR, pL)
        s.gains = vsqrt(pair(left(splat(k::one) - crossed), right(crossed)));
    }
    n.output = s.gains * n.in(0);
}

// Amount 0 passes, 0.5 folds to mono, 1 swaps the lanes.
[[gnu::noinline]] void step_stereo_crossmix(Node& n, Engine& e) {
    const StereoPair w = clamp(n.in(1), zero_pair(), splat(k::one));
    const StereoPair x = n.in(0);
    const StereoPair d = splat(right(x) - left(x));
    const double out_left = left(x) + right(w) * left(d);
    const double out_right = right(x) - left(w) * right(d);
    n.output = pair(out_left, out_right);
}

struct DcBlockerState {
    StereoPair previous_input;
};

// y[n] = x[n] - x[n-1] + r y[n-1], the pole kept below 1.
[[gnu::noinline]] void step_dc_blocker(Node& n, Engine& e) {
    auto& s = state_of<DcBlockerState>(n);
    const StereoPair x = n.in(0);
    const StereoPair r = vmin(n.in(1), splat(k::level_decay));
    n.output = (x - s.previous_input) + r * n.output;
    s.previous_input = x;
}

}  // namespace

// The same sum for a node none of whose inputs is itself: nothing reads the
// partial sums, which stay in a register.
[[gnu::noinline]] void step_sum_unfed(Node& n, Engine& e) {
    StereoPair sum = zero_pair();
#pragma GCC unroll 4
    for (int i = n.input_count - 1; i >= 0; --i) sum = add_keep_order(sum, n.in(i));
    n.output = sum;
}

namespace {

template <bool LaneA, bool LaneB>
void multiply_block(const StereoPair* a, const StereoPair* b, StereoPair* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = mul_keep_order(LaneA ? a[i] : *a, LaneB ? b[i] : *b);
}

}  // namespace

// Multiply and Gain over a block: step_multiply's product, sample by sample.
void block_multiply(Node& n, const StereoPair* a, bool a_lane, const StereoPair* b, bool b_lane, StereoPair* out,
                    uint32_t first_clock, uint32_t count) {
    if (a_lane && b_lane)
        multiply_block<true, true>(a, b, out, count);
    else if (a_lane)
        multiply_block<true, false>(a, b, out, count);
    else if (b_lane)
        multiply_block<false, true>(a, b, out, count);
    else
        multiply_block<false, false>(a, b, out, count);
}

TickFn sum_step_unfed(const Node& node) {
    const auto kind = static_cast<NodeKind>(node.kind);
    if (kind != NodeKind::Sum && kind != NodeKind::Mixer) return nullptr;
    for (int i = 0; i < node.input_count; ++i)
        if (node.inputs[i] == &node) return nullptr;
    return step_sum_unfed;
}

namespace {

TailLoopFn multiply_tail_loop(const Node&) { return block_multiply; }
TickFn specialize_sum(const Node& node, bool) { return sum_step_unfed(node); }

// Every arithmetic kind's entry may run in turn and in the graph's tail.
KindRoutines& arithmetic(KindRoutines& entry, bool stateless) {
    entry.stateless = stateless;
    entry.in_turn = true;
    entry.in_tail = true;
    return entry;
}

}  // namespace

void register_arithmetic_kinds(KindTable& table) {
    arithmetic(set_stepped<step_multiply, 2>(table, NodeKind::Multiply), true).tail_loop = multiply_tail_loop;
    arithmetic(set_stepped<step_multiply, 2>(table, NodeKind::Gain), true).tail_loop = multiply_tail_loop;
    arithmetic(set_stepped<step_sum, kPullAllDownward>(table, NodeKind::Sum), true).specialize = specialize_sum;
    arithmetic(set_stepped<step_sum, kPullAllDownward>(table, NodeKind::Mixer), true).specialize = specialize_sum;
    arithmetic(set_stepped<step_add, 2>(table, NodeKind::Add), true);
    arithmetic(set_stepped<step_crossfade, 3>(table, NodeKind::Crossfade), true);
    // The panner keeps only its gains, worked out from its position input.
    arithmetic(set_stepped<step_panner, 2>(table, NodeKind::Panner), false);
    arithmetic(set_stepped<step_stereo_crossmix, 2>(table, NodeKind::StereoCrossmix), true);
    arithmetic(set_stepped<step_dc_blocker, 2>(table, NodeKind::DcBlocker), false).gains_from_block = true;
}

}  // namespace auralith
