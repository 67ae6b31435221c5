// Effects inside voice templates: every voice gets its own zeroed lines and state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "nodes/effect/effect_rig.h"

namespace auralith {
namespace {

using testing::EffectRig;

bool all_zero(const Node& node) {
    const auto* bytes = static_cast<const uint8_t*>(node.buffer);
    for (size_t i = 0; i < node.buffer_size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

struct EffectVoice {
    EffectRig rig;
    Ref signal = rig.feed();
    Ref delay, echo, reverb, root;
    EffectVoice() {
        SongBuilder& b = rig.b;
        const Ref half = b.mono(0.5f), one = b.mono(1.0f), length = b.mono(300.0f);
        delay = b.voice_node(NodeKind::Delay, {signal, length}, {4});
        echo = b.voice_node(NodeKind::FeedbackDelay, {signal, length, half, half, one}, {0x84});
        reverb = b.voice_node(NodeKind::Reverb, {signal, one, half, half, one, one});
        const Ref biquad = b.voice_node(NodeKind::BiquadFilter, {signal, half, half, half}, {0x0180});
        const Ref svf = b.voice_node(NodeKind::StateVariableFilter, {signal, half, half}, {0x0105});
        const Ref compressor = b.voice_node(NodeKind::Compressor, {signal, signal, half, half, half, half});
        root = b.voice_node(NodeKind::Sum, {delay, echo, reverb, biquad, svf, compressor});
        rig.start();
    }
    Node* start_voice() {
        ++rig.engine->voice_serial;
        return rig.engine->instantiate(rig.b.word_of(root), false);
    }
    // Ticks a voice's graph for one sample, as its voice manager would.
    void play(Node* voice_root, VoiceRecord& voice, double x) {
        RenderFpEnv env;
        Engine& e = *rig.engine;
        rig.set(signal, x);
        e.current_voice = &voice;
        tick_node(*voice_root, e);
        e.current_voice = &e.idle_voice;
    }
};

TEST(EffectVoices, EachVoiceOwnsZeroedAlignedBuffers) {
    EffectVoice v;
    const size_t before = v.rig.engine->pool().live_buffers();
    Node* a = v.start_voice();
    Node* b = v.start_voice();
    EXPECT_EQ(v.rig.engine->pool().live_buffers(), before + 6);
    const struct {
        int input;
        size_t bytes;
    } buffers[] = {{0, 2822400}, {1, 2822400}, {2, 314880}};
    for (const auto& buf : buffers) {
        const Node& in_a = *a->inputs[buf.input];
        const Node& in_b = *b->inputs[buf.input];
        EXPECT_NE(in_a.buffer, in_b.buffer);
        EXPECT_EQ(in_a.buffer_size, buf.bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(in_a.buffer) % 16, 0u);
        EXPECT_TRUE(all_zero(in_a));
    }
    v.rig.engine->release_graph(a);
    v.rig.engine->release_graph(b);
    EXPECT_EQ(v.rig.engine->pool().live_buffers(), before);
}

// A voice that starts where an earlier one ended, on recycled memory, hears
// nothing of the earlier voice's tails, and voices never hear each other.
TEST(EffectVoices, VoicesStartSilentAndStaySeparate) {
    EffectVoice v;
    VoiceRecord first_record{}, later_record{};
    first_record.increment = later_record.increment = splat(0.01);
    Node* first = v.start_voice();
    for (int n = 0; n < 2000; ++n) {
        v.play(first, first_record, std::sin(0.1 * n));
        v.rig.step();
    }
    Node* second = v.start_voice();
    v.rig.engine->release_graph(first);
    Node* later = v.start_voice();  // gets the first voice's buffers back
    for (int input : {0, 1, 2}) EXPECT_TRUE(all_zero(*later->inputs[input])) << input;
    for (int n = 0; n < 2000; ++n) {
        v.play(second, later_record, std::sin(0.1 * n));
        v.play(later, later_record, 0.0);
        // The shared input is set per voice; the silent voice stays silent.
        ASSERT_EQ(left(later->output), 0.0) << n;
        ASSERT_EQ(right(later->output), 0.0) << n;
        v.rig.step();
    }
    EXPECT_NE(left(second->output), 0.0);
}

}  // namespace
}  // namespace auralith
