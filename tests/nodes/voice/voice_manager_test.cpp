// Note intake, slot choice, stealing, voice start and retirement of a layer.
#include <gtest/gtest.h>

#include <limits>

#include "nodes/voice/channel_output.h"
#include "voice_fixture.h"

namespace auralith {
namespace {

using testing::VoiceRig;

TEST(VoiceManager, NoteOffIsHandledBeforeNoteOnOfTheSameStep) {
    VoiceRig rig;
    Ref layer = rig.layer(0, rig.endless_voice());
    rig.start();
    rig.on(0, 60);
    rig.step();  // sample 1 is a control-rate sample: the voice starts in slot 63
    ASSERT_EQ(rig.table(layer).active_count, 1);
    rig.step_block();
    // Queued on, then off: the off still comes first and finds the older voice.
    rig.on(0, 60);
    rig.off(0, 60);
    rig.step();
    EXPECT_EQ(rig.table(layer).active_count, 2);
    EXPECT_EQ(rig.slot(layer, 63).note, -1);
    EXPECT_EQ(left(rig.slot(layer, 63).gate), 0.0);
    EXPECT_EQ(rig.slot(layer, 62).note, 60);
    EXPECT_EQ(left(rig.slot(layer, 62).gate), 1.0);
}

TEST(VoiceManager, NoteOffReleasesTheVoiceOfThatKeyAtTheHighestActivePosition) {
    VoiceRig rig;
    Ref layer = rig.layer(0, rig.endless_voice());
    rig.start();
    rig.on(0, 60);
    rig.step();
    rig.step_block();
    rig.on(0, 60);
    rig.on(0, 62);
    rig.step();  // the last queued starts first: 62 in slot 62, then 60 in slot 61
    ASSERT_EQ(rig.active_slots(layer), (std::vector<int>{63, 62, 61}));
    rig.step_block();
    rig.off(0, 60);
    rig.step();
    EXPECT_EQ(rig.slot(layer, 61).note, -1);
    EXPECT_EQ(rig.slot(layer, 63).note, 60);
    rig.step_block();
    rig.off(0, 60);
    rig.step();
    EXPECT_EQ(rig.slot(layer, 63).note, -1);
    EXPECT_EQ(rig.slot(layer, 62).note, 62);
    // A note-off that finds no held voice of its key changes nothing.
    rig.step_block();
    rig.off(0, 60);
    rig.step();
    EXPECT_EQ(rig.slot(layer, 62).note, 62);
    EXPECT_EQ(rig.table(layer).active_count, 3);
}

TEST(VoiceManager, StealsTheOldestReleasedVoiceBeforeTheOldestHeldOne) {
    struct Case {
        const char* what;
        std::vector<int> released;  // notes released before the ninth note
        int victim_slot;
    } cases[] = {
        {"all held: the oldest held", {}, 7},
        {"released ones go first, oldest of them", {66, 65}, 2},
        {"a single released voice", {67}, 0},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        Ref layer = rig.layer(0, rig.endless_voice(), 3);  // 8 voices
        rig.start();
        for (int i = 0; i < 8; ++i) {  // 60 in slot 7 (oldest) ... 67 in slot 0
            rig.on(0, 60 + i);
            rig.step_block();
        }
        for (int note : c.released) rig.off(0, note);
        rig.step_block();
        const size_t nodes_before = rig.engine->pool().live_nodes();
        rig.on(0, 90);
        rig.step();
        EXPECT_EQ(rig.table(layer).active_count, 8) << c.what;
        EXPECT_EQ(rig.slot(layer, c.victim_slot).note, 90) << c.what;
        EXPECT_EQ(rig.slot(layer, c.victim_slot).serial, 8u) << c.what;
        // The victim's graph went back as the new voice's graph was made.
        EXPECT_EQ(rig.engine->pool().live_nodes(), nodes_before) << c.what;
    }
}

TEST(VoiceManager, TakesTheHighestFreeSlotBelowThePolyphony) {
    for (int polyphony = 0; polyphony < 4; ++polyphony) {
        const int voices = 64 >> polyphony;
        VoiceRig rig;
        Ref layer = rig.layer(0, rig.gated_voice(), polyphony);
        rig.start();
        rig.on(0, 10);
        rig.on(0, 11);
        rig.on(0, 12);
        rig.step();
        EXPECT_EQ(rig.active_slots(layer), (std::vector<int>{voices - 1, voices - 2, voices - 3})) << voices;
        // A gated voice retires on the sample that releases it, freeing its slot.
        rig.step_block();
        rig.off(0, 11);
        rig.step();
        EXPECT_EQ(rig.active_slots(layer), (std::vector<int>{voices - 1, voices - 3})) << voices;
        rig.step_block();
        rig.on(0, 13);
        rig.step();
        EXPECT_EQ(rig.slot(layer, voices - 2).note, 13) << voices;
        // Filled up, the layer never goes beyond its polyphony.
        for (int i = 0; i < voices; ++i) {
            rig.step_block();
            rig.on(0, 20 + i % 100);
        }
        rig.step();
        EXPECT_EQ(rig.table(layer).active_count, voices);
        for (int p = 0; p < voices; ++p) EXPECT_LT(rig.table(layer).active_voices[p], voices);
    }
}

TEST(VoiceManager, OnlyTheHighestCoveringLayerTakesANote) {
    struct Case {
        int note;
        int layer;  // index of the layer that takes it, -1 for none
    } cases[] = {{60, 2}, {50, 1}, {72, 1}, {30, 0}, {100, 0}, {127, 0}};
    for (const Case& c : cases) {
        VoiceRig rig;
        Ref voice = rig.endless_voice();
        Ref layers[3] = {rig.layer(0, voice, 0, 0, 127), rig.layer(0, voice, 0, 48, 72), rig.layer(0, voice, 0, 60, 60)};
        rig.start();
        rig.on(0, c.note);
        for (int i = 0; i < 3; ++i) {
            const VoiceManagerState& s = rig.state(layers[i]);
            EXPECT_EQ(s.note_on_count, i == c.layer ? 1 : 0) << c.note << " layer " << i;
            EXPECT_EQ(rig.table(layers[i]).note_stamps[c.note] != 0, i == c.layer) << c.note;
            EXPECT_EQ(rig.table(layers[i]).events_pending, i == c.layer ? 1 : 0) << c.note;
        }
    }
}

TEST(VoiceManager, EventsNoLayerTakesStillWakeTheChannel) {
    struct Case {
        const char* what;
        int note;
        bool note_on;
    } cases[] = {
        {"note-on outside every key range", 60, true},
        {"note-off outside every key range", 60, false},
        // A note byte of 128 or more has no key: it only wakes the channel,
        // even where a key range reaches that far.
        {"note 128", 128, true},
        {"note 255", 255, true},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        Ref low = rig.layer(3, rig.endless_voice(), 0, 0, 10);
        Ref high = rig.layer(3, rig.endless_voice(), 0, 128, 255);
        rig.start();
        Node* channel = rig.engine->word_node(channel_word(3));
        note_event(*rig.engine, 3, c.note, 100, c.note_on);
        const auto& s = state_of<ChannelOutputState>(*channel);
        EXPECT_TRUE(all_lanes(s.awake)) << c.what;
        EXPECT_EQ(left(s.channel_level), 0.125) << c.what;
        EXPECT_EQ(right(s.channel_level), 0.125) << c.what;
        for (Ref layer : {low, high}) {
            EXPECT_EQ(rig.table(layer).events_pending, 0) << c.what;
            EXPECT_EQ(rig.state(layer).note_on_count + rig.state(layer).note_off_count, 0) << c.what;
        }
        rig.step();
        EXPECT_EQ(rig.engine->voice_serial, 0u) << c.what;
        // Other channels stay asleep.
        EXPECT_FALSE(any_lane(state_of<ChannelOutputState>(*rig.engine->word_node(channel_word(2))).awake));
    }
}

TEST(VoiceManager, QueuesKeepTheFirst32EventsOfAStep) {
    VoiceRig rig;
    Ref layer = rig.layer(0, rig.endless_voice());
    rig.start();
    for (int note = 0; note < 40; ++note) rig.on(0, note);
    EXPECT_EQ(rig.state(layer).note_on_count, 32);
    rig.step();
    ASSERT_EQ(rig.table(layer).active_count, 32);
    for (int s = 63; s >= 32; --s) EXPECT_EQ(rig.slot(layer, s).note, s - 32);  // last queued started first
    // Every key is down all the same.
    EXPECT_EQ(rig.table(layer).held_count, 40);

    rig.step_block();
    for (int note = 39; note >= 0; --note) rig.off(0, note);
    EXPECT_EQ(rig.state(layer).note_off_count, 32);
    rig.step();
    // Offs for 39 down to 8 were kept; 8 to 31 had voices.
    for (int s = 63; s >= 32; --s) EXPECT_EQ(rig.slot(layer, s).note, s - 32 < 8 ? s - 32 : -1) << s;
}

TEST(VoiceManager, PitchFigures) {
    struct Case {
        const char* what;
        float transpose;
        double pitch;
    } cases[] = {
        {"no transpose", 0.0f, 0.5390625},
        {"an octave down", -0.09375f, 0.5390625 - 0.09375},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        Layer l;
        l.voice = rig.endless_voice();
        l.transpose = rig.b.mono(c.transpose);
        Ref layer = rig.b.add_layer(0, l);
        rig.start();
        rig.on(0, 69, 100);
        rig.step();
        const VoiceRecord& v = rig.slot(layer, 63);
        RenderFpEnv env;
        const StereoPair base = vec_exp2(splat(0.0)) * splat(440.0) / splat(44100.0);
        const StereoPair factor = vec_exp2(splat(static_cast<double>(c.transpose)) * splat(128.0) *
                                           splat(0.08333331346511841));
        EXPECT_EQ(left(v.base_increment), left(base)) << c.what;
        EXPECT_EQ(left(v.key), 0.5390625) << c.what;
        EXPECT_EQ(left(v.pitch), c.pitch) << c.what;
        EXPECT_EQ(right(v.pitch), c.pitch) << c.what;
        EXPECT_EQ(left(rig.state(layer).pitch_factor), left(factor)) << c.what;
        EXPECT_EQ(left(v.increment), left(base * factor)) << c.what;
        EXPECT_EQ(left(v.velocity), 100.0 / 128) << c.what;
    }
    // vec_exp2(0) is not quite 1, and an octave down is about half.
    RenderFpEnv env;
    EXPECT_EQ(left(vec_exp2(splat(0.0))), 0.9999999999708962);
    EXPECT_NEAR(left(vec_exp2(splat(-0.09375 * 128.0) * splat(0.08333331346511841))), 0.5, 1e-5);
}

TEST(VoiceManager, AliveWhileAnyKeyIsHeldAndTheHeldRange) {
    VoiceRig rig;
    Ref layer = rig.layer(0, rig.endless_voice());
    rig.start();
    auto alive = [&] { return rig.node(layer).alive(); };
    rig.step();
    EXPECT_TRUE(all_bits_zero(alive()));
    rig.on(0, 64);
    rig.on(0, 60);
    rig.step_block();
    EXPECT_EQ(left(alive()), 1.0);
    EXPECT_EQ(right(alive()), 1.0);
    EXPECT_EQ(rig.table(layer).lowest_held, 60);
    EXPECT_EQ(rig.table(layer).highest_held, 64);
    rig.off(0, 64);
    rig.step_block();
    EXPECT_EQ(rig.table(layer).held_count, 1);
    EXPECT_EQ(rig.table(layer).highest_held, 60);
    rig.off(0, 60);
    rig.step_block();
    // Released voices still sound, but no key is down.
    EXPECT_EQ(rig.table(layer).active_count, 2);
    EXPECT_TRUE(all_bits_zero(alive()));
    EXPECT_EQ(rig.table(layer).lowest_held, 128);
    EXPECT_EQ(rig.table(layer).highest_held, 60);
}

TEST(VoiceManager, RetiredVoicesGiveBackTheirGraphs) {
    VoiceRig rig;
    Ref layer = rig.layer(0, rig.gated_voice());
    rig.start();
    rig.step_block();
    const size_t nodes_idle = rig.engine->pool().live_nodes();
    rig.on(0, 60);
    rig.on(0, 64);
    rig.step();
    EXPECT_GT(rig.engine->pool().live_nodes(), nodes_idle);
    rig.step_block();
    rig.off(0, 60);
    rig.off(0, 64);
    rig.step();  // released and retired on the same sample
    EXPECT_EQ(rig.table(layer).active_count, 0);
    EXPECT_EQ(rig.slot(layer, 63).root, nullptr);
    EXPECT_EQ(rig.slot(layer, 62).root, nullptr);
    EXPECT_EQ(rig.engine->pool().live_nodes(), nodes_idle);
    EXPECT_EQ(rig.engine->current_voice, &rig.engine->idle_voice);
}

// A layer left with no voice is passed over in the graph's order until a note
// comes, but reads as ticked: its last voices' sum goes on the next sample,
// and a note that comes later still starts a voice with the right pitch.
TEST(VoiceManager, ALayerWithNoVoiceReadsZeroAndStartsTheNextNote) {
    VoiceRig rig;
    Ref layer = rig.layer(0, rig.gated_voice());
    rig.start();
    rig.on(0, 64);
    rig.step_block();
    rig.off(0, 64);
    rig.step();  // released and retired on the same sample, after playing it
    EXPECT_EQ(rig.table(layer).active_count, 0);
    EXPECT_EQ(left(rig.out(layer)), 0.5);
    rig.step();
    EXPECT_EQ(rig.node(layer).stamp + 1, rig.engine->sample_clock);
    EXPECT_TRUE(all_bits_zero(rig.out(layer)));
    rig.steps(100);
    rig.on(0, 32);
    rig.step_block();  // up to the control-rate sample that starts it
    rig.step();
    EXPECT_EQ(rig.table(layer).active_count, 1);
    EXPECT_EQ(left(rig.out(layer)), 0.25);
}

TEST(VoiceManager, OutputIsTheSumOfItsVoicesAndVoicesReadThePartialSum) {
    // Each voice outputs its pitch plus the layer's own output as it stands.
    VoiceRig rig;
    Ref add = rig.b.voice_node(NodeKind::Add, {rig.voice_param(NodeKind::VoiceNote), rig.b.mono(0.0f)});
    Ref voice = rig.b.voice_node(NodeKind::VoiceOutput, {add, rig.b.mono(1.0f), rig.b.mono(1.0f)});
    Ref layer = rig.layer(0, voice);
    rig.b.set_input(add, 1, layer);
    rig.start();
    rig.on(0, 32);
    rig.on(0, 64);
    rig.step();  // 64 in slot 63 (position 0), 32 in slot 62 (position 1)
    // Position 1 first: 0.25 + 0; then position 0: 0.5 + 0.25.
    EXPECT_EQ(left(rig.node(layer).output), (0.5 + 0.25) + 0.25);
    EXPECT_EQ(right(rig.node(layer).output), (0.5 + 0.25) + 0.25);
}

// With two voices both NaN, the layer keeps the NaN of the voice it added
// first, whatever evaluates the voices: the sum so far is the sum's first
// operand. Note 0 gives a voice the processor's own NaN (+inf x 0, negative),
// any other note the constant's positive NaN.
TEST(VoiceManager, TwoNanVoicesLeaveTheNanOfTheVoiceAddedFirst) {
    const float positive_nan = std::numeric_limits<float>::quiet_NaN();
    const uint64_t generated_nan = bits_of(-std::numeric_limits<double>::quiet_NaN());
    const uint64_t constant_nan = bits_of(static_cast<double>(positive_nan));
    struct Case {
        int first_on, second_on;  // the first is evaluated and added first (position 1)
        uint64_t expected;
    };
    for (const Case c : {Case{64, 0, constant_nan}, Case{0, 64, generated_nan}}) {
        for (const bool flat : {true, false}) {
            VoiceRig rig;
            rig.flat_programs = flat;
            Ref infinite = rig.b.voice_node(
                NodeKind::Multiply,
                {rig.b.mono(std::numeric_limits<float>::infinity()), rig.voice_param(NodeKind::VoiceNote)});
            Ref signal = rig.b.voice_node(NodeKind::Add, {infinite, rig.b.mono(positive_nan)});
            Ref layer = rig.layer(0, rig.b.voice_node(NodeKind::VoiceOutput, {signal, rig.b.mono(1.0f), rig.b.mono(1.0f)}));
            rig.start();
            rig.on(0, c.first_on);
            rig.on(0, c.second_on);
            rig.steps(2);
            EXPECT_EQ(bits_of(left(rig.node(layer).output)), c.expected)
                << "notes " << c.first_on << ", " << c.second_on << (flat ? ", graph's order" : ", pulled");
        }
    }
}

TEST(VoiceManager, ALayerEvaluatedInsideAVoiceLeavesItsLastVoiceCurrent) {
    // Channel 1's voice first evaluates the layer of channel 0 (through an
    // ActiveFlag), then reads the current voice: the voice that layer
    // evaluated last, not its own. Outside any voice graph the current voice
    // goes back to the idle one.
    VoiceRig rig;
    Ref inner = rig.layer(0, rig.gated_voice());
    Ref mixed = rig.b.voice_node(NodeKind::Add, {rig.b.node(NodeKind::ActiveFlag, {inner}),
                                                 rig.voice_param(NodeKind::VoiceNote)});
    Ref outer = rig.layer(1, rig.b.voice_node(NodeKind::VoiceOutput,
                                              {mixed, rig.b.mono(1.0f), rig.voice_param(NodeKind::VoiceGate)}));
    rig.start();
    rig.on(0, 40);
    rig.on(1, 80);
    rig.step();
    ASSERT_EQ(rig.table(inner).active_count, 1);
    ASSERT_EQ(rig.table(outer).active_count, 1);
    EXPECT_EQ(left(rig.node(inner).output), 40.0 / 128);
    EXPECT_EQ(left(rig.node(outer).output), 40.0 / 128 + 1.0);
    EXPECT_EQ(rig.engine->current_voice, &rig.engine->idle_voice);
}

}  // namespace
}  // namespace auralith
