// Arpeggio timing, walk orders, pattern steps and restarts.
#include <gtest/gtest.h>

#include <array>

#include "voice_fixture.h"

namespace auralith {
namespace {

using testing::VoiceRig;

// Step word: velocity, gate divisor index, transpose in semitones.
constexpr uint16_t step_word(int velocity, int divisor, int transpose = 0) {
    return static_cast<uint16_t>((velocity << 8) | (divisor << 6) | (transpose + 32));
}

std::array<uint16_t, 32> every_step(uint16_t word) {
    std::array<uint16_t, 32> steps;
    steps.fill(word);
    return steps;
}

struct ArpSetup {
    int mode = 1;
    int octaves = 1;
    std::array<uint16_t, 32> steps = every_step(step_word(127, 1));
    uint16_t loop_step = 0;
    bool restart = false;
    float tempo = 120.0f;
    float selector = 0.0f;  // 1/32 beat: 689.0625 samples at 120 bpm
};

struct ArpRig : VoiceRig {
    Ref layer;

    explicit ArpRig(const ArpSetup& setup) {
        b.set_timing(setup.tempo, 44100, 64);
        Layer l;
        l.voice = gated_voice();
        l.arp_mode = setup.mode;
        l.arp_octaves = setup.octaves;
        l.arp_pattern = b.arp_pattern(setup.loop_step, setup.steps);
        l.arp_restart = setup.restart;
        l.arp_length = b.mono(setup.selector);
        layer = b.add_layer(0, l);
        start();
    }

    struct Start {
        uint32_t clock;
        std::vector<int> notes;  // in the order started
    };
    // Renders until `count` samples have started voices (or `limit` samples
    // have passed) and reports which notes each of them started.
    std::vector<Start> run_starts(size_t count, int limit = 100000) {
        std::vector<Start> starts;
        for (int i = 0; i < limit && starts.size() < count; ++i) {
            const uint32_t serial = engine->voice_serial, clock = engine->sample_clock;
            step();
            if (engine->voice_serial == serial) continue;
            Start s{clock, {}};
            for (uint32_t n = serial; n < engine->voice_serial; ++n)
                for (const VoiceRecord& v : table(layer).voices)
                    if (v.serial == n && v.root != nullptr) s.notes.push_back(static_cast<int>(left(v.key) * 128));
            starts.push_back(s);
        }
        return starts;
    }
    // Clocks of the samples on which the layer's last voice ended.
    std::vector<uint32_t> run_silences(int samples) {
        std::vector<uint32_t> clocks;
        for (int i = 0; i < samples; ++i) {
            const int before = table(layer).active_count;
            const uint32_t clock = engine->sample_clock;
            step();
            if (before > 0 && table(layer).active_count == 0) clocks.push_back(clock);
        }
        return clocks;
    }
};

std::vector<int> notes_of(const std::vector<ArpRig::Start>& starts) {
    std::vector<int> notes;
    for (const auto& s : starts) notes.insert(notes.end(), s.notes.begin(), s.notes.end());
    return notes;
}

TEST(Arpeggiator, StoredSongTiming) {
    // Up over three octaves, half-beat steps at 120 bpm: L = 11025 samples.
    ArpSetup setup;
    setup.octaves = 3;
    setup.selector = 0.3828125f;
    ArpRig rig(setup);
    rig.on(0, 60);
    std::vector<uint32_t> steps, releases;
    std::vector<int> notes;
    for (int i = 0; i < 3 * 11026; ++i) {
        const int index = rig.state(rig.layer).step_index, active = rig.table(rig.layer).active_count;
        const uint32_t clock = rig.engine->sample_clock, serial = rig.engine->voice_serial;
        rig.step();
        if (rig.state(rig.layer).step_index != index) steps.push_back(clock);
        if (active > 0 && rig.table(rig.layer).active_count == 0) releases.push_back(clock);
        if (rig.engine->voice_serial != serial) notes.push_back(static_cast<int>(left(rig.slot(rig.layer, 63).key) * 128));
    }
    // The first step sounds on the very sample the key was routed before.
    EXPECT_EQ(steps, (std::vector<uint32_t>{1, 1 + 11026, 1 + 2 * 11026}));
    EXPECT_EQ(releases, (std::vector<uint32_t>{1 + 5513, 1 + 11026 + 5513, 1 + 2 * 11026 + 5513}));
    EXPECT_EQ(notes, (std::vector<int>{60, 72, 84}));
    // In arpeggio mode a note-on only marks its key.
    rig.on(0, 62);
    EXPECT_EQ(rig.state(rig.layer).note_on_count, 0);
}

TEST(Arpeggiator, GateDivisorsSetHowLongAStepsNotesLast) {
    struct Case {
        int divisor;
        uint32_t release_after;  // floor(11025 / divisor) + 1
    } cases[] = {{0, 3676}, {1, 5513}, {2, 7351}, {3, 11026}};
    for (const Case& c : cases) {
        ArpSetup setup;
        setup.steps = every_step(step_word(127, c.divisor));
        setup.selector = 0.3828125f;
        ArpRig rig(setup);
        rig.on(0, 60);
        const std::vector<uint32_t> silences = rig.run_silences(11030);
        ASSERT_FALSE(silences.empty()) << c.divisor;
        EXPECT_EQ(silences.front(), 1 + c.release_after) << c.divisor;
    }
}

TEST(Arpeggiator, WalkOrders) {
    struct Case {
        const char* what;
        int mode;
        int octaves;
        std::vector<int> keys;
        std::vector<std::vector<int>> steps;  // notes started per step
    } cases[] = {
        {"up", 1, 2, {60, 64, 67}, {{60}, {64}, {67}, {72}, {76}, {79}, {60}}},
        {"down climbs octaves too", 2, 2, {60, 64, 67}, {{67}, {64}, {60}, {79}, {76}, {72}, {67}}},
        {"mode 4 as up", 4, 2, {60, 64, 67}, {{60}, {64}, {67}, {72}, {76}, {79}, {60}}},
        {"mode 15 as up", 15, 1, {60, 64, 67}, {{60}, {64}, {67}, {60}}},
        // Queued from the highest key down, started from the last queued.
        {"chord", 3, 2, {60, 64, 67}, {{60, 64, 67}, {60, 64, 67}, {60, 64, 67}}},
        {"one key, three octaves", 1, 3, {60}, {{60}, {72}, {84}, {60}}},
        {"octave count 0 acts as 1", 1, 0, {60}, {{60}, {60}, {60}}},
        {"octave count 1", 2, 1, {60}, {{60}, {60}, {60}}},
    };
    for (const Case& c : cases) {
        ArpSetup setup;
        setup.mode = c.mode;
        setup.octaves = c.octaves;
        ArpRig rig(setup);
        for (int key : c.keys) rig.on(0, key);
        const auto starts = rig.run_starts(c.steps.size());
        std::vector<std::vector<int>> got;
        for (const auto& s : starts) got.push_back(s.notes);
        EXPECT_EQ(got, c.steps) << c.what;
    }
}

TEST(Arpeggiator, NotesPastTheKeyboardPlayAndOnlyNotesOutsideTheNoteByteAreDropped) {
    // A walk may climb past 127: such notes still start voices (a voice's note
    // is only compared, never used as a key index). Only notes that would not
    // fit the queue entry's note byte, below 0 or above 255, are dropped.
    struct Case {
        const char* what;
        int key;
        int octaves;
        int transpose;
        int steps;
        std::vector<int> notes;  // started over `steps` steps
    } cases[] = {
        {"an octave above 127", 120, 2, 0, 4, {120, 132, 120, 132}},
        {"transposed below 0", 10, 1, -32, 4, {}},
        {"transposed past 127", 96, 2, 31, 4, {127, 139, 127, 139}},
        {"octaves past 255", 127, 15, 31, 16, {158, 170, 182, 194, 206, 218, 230, 242, 254, 158}},
    };
    for (const Case& c : cases) {
        ArpSetup setup;
        setup.octaves = c.octaves;
        setup.steps = every_step(step_word(127, 1, c.transpose));
        ArpRig rig(setup);
        rig.on(0, c.key);
        EXPECT_EQ(notes_of(rig.run_starts(c.notes.size() + 1, c.steps * 690)), c.notes) << c.what;
    }
}

TEST(Arpeggiator, AChordStepTransposedPastTheKeyboardPlaysEveryNote) {
    ArpSetup setup;
    setup.mode = 3;
    setup.steps = every_step(step_word(127, 1, 31));
    ArpRig rig(setup);
    rig.on(0, 60);
    rig.on(0, 100);
    const auto starts = rig.run_starts(1);
    ASSERT_EQ(starts.size(), 1u);
    // Queued from the highest key down, started from the last queued.
    EXPECT_EQ(starts[0].notes, (std::vector<int>{91, 131}));
}

TEST(Arpeggiator, RestsAndVelocityZeroSteps) {
    // Step 0 plays with a gate as long as the step; step 1 is a rest, or a
    // velocity-0 step that re-arms the gate at a third of a step.
    struct Case {
        const char* what;
        uint16_t second_step;
        uint32_t silent_at;
    } cases[] = {
        {"a rest lets the gate run out at the next step", 0, 1 + 690},
        {"a velocity-0 step re-arms the gate", step_word(0, 0), 1 + 690 + 230},
    };
    for (const Case& c : cases) {
        ArpSetup setup;
        setup.steps = every_step(0);
        setup.steps[0] = step_word(127, 3);
        setup.steps[1] = c.second_step;
        ArpRig rig(setup);
        rig.on(0, 60);
        EXPECT_EQ(rig.run_silences(2000), std::vector<uint32_t>{c.silent_at}) << c.what;
        // A gate that ran out is parked far ahead.
        EXPECT_GT(left(rig.state(rig.layer).gate_countdown), 418381.75 - 2000) << c.what;
        EXPECT_EQ(rig.engine->voice_serial, 1u) << c.what;
    }
}

TEST(Arpeggiator, PatternLoopsBackAfterStep31) {
    // A loop-back step past 31 (a song the loader refuses) acts as 0.
    for (uint16_t loop : {uint16_t{0}, uint16_t{29}, uint16_t{40}}) {
        ArpSetup setup;
        setup.tempo = 3000.0f;  // steps 28 samples apart, each in its own block
        for (int k = 0; k < 32; ++k) setup.steps[k] = step_word(100, 1, k - 16);
        setup.loop_step = loop;
        ArpRig rig(setup);
        rig.on(0, 60);
        std::vector<int> expected;  // step k plays 60 + (k - 16)
        for (int k = 0; k < 32; ++k) expected.push_back(44 + k);
        const std::vector<int> got = notes_of(rig.run_starts(36));
        ASSERT_EQ(got.size(), 36u) << loop;
        EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 32), expected) << loop;
        const std::vector<int> tail(got.begin() + 32, got.end());
        EXPECT_EQ(tail, loop == 29 ? (std::vector<int>{73, 74, 75, 73}) : (std::vector<int>{44, 45, 46, 47})) << loop;
    }
}

TEST(Arpeggiator, APatternBeyondTheSongsWordsIsAllRests) {
    VoiceRig rig;
    Layer l;
    l.voice = rig.gated_voice();
    l.arp_mode = 1;
    l.arp_pattern = 31;  // the song has no patterns at all
    Ref layer = rig.b.add_layer(0, l);
    rig.start();
    rig.on(0, 60);
    rig.steps(5000);
    EXPECT_EQ(rig.engine->voice_serial, 0u);
    EXPECT_GT(rig.state(layer).step_index, 1);  // the steps do come, empty
}

TEST(Arpeggiator, RestartBitStartsTheWalkAgainAtTheNextNoteOn) {
    struct Case {
        bool restart;
        uint32_t clock;  // of the first start after the fourth key
        int note;
    } cases[] = {{true, 1009, 60}, {false, 1393, 67}};
    for (const Case& c : cases) {
        ArpSetup setup;
        setup.restart = c.restart;
        ArpRig rig(setup);
        rig.on(0, 60);
        rig.on(0, 64);
        rig.on(0, 67);
        ASSERT_EQ(notes_of(rig.run_starts(2)), (std::vector<int>{60, 64}));
        while (rig.engine->sample_clock < 1009) rig.step();
        rig.on(0, 72);
        const auto next = rig.run_starts(1);
        ASSERT_EQ(next.size(), 1u);
        // Without restart the step timing runs on (step at 1381, started at
        // the next control-rate sample) and the walk moves on from 64.
        EXPECT_EQ(next[0].clock, c.clock) << c.restart;
        EXPECT_EQ(next[0].notes, std::vector<int>{c.note}) << c.restart;
    }
}

TEST(Arpeggiator, ReleasedKeysMoveTheCursorIntoTheHeldRange) {
    struct Case {
        const char* what;
        size_t steps_before;
        int released;
        int next;
    } cases[] = {
        {"a key inside the range is skipped", 1, 64, 67},
        // The cursor stood on 67: clamped to 64, now the end, so the walk
        // wraps to the start in the next octave.
        {"the highest key under the cursor", 3, 67, 72},
        {"the lowest key, cursor above it", 2, 60, 67},
    };
    for (const Case& c : cases) {
        ArpSetup setup;
        setup.octaves = 2;
        ArpRig rig(setup);
        for (int key : {60, 64, 67}) rig.on(0, key);
        ASSERT_EQ(rig.run_starts(c.steps_before).size(), c.steps_before) << c.what;
        rig.off(0, c.released);
        EXPECT_EQ(notes_of(rig.run_starts(1)), std::vector<int>{c.next}) << c.what;
    }
}

TEST(Arpeggiator, AllKeysUpReleasesAndStopsTheClockUntilTheNextKey) {
    ArpSetup setup;
    setup.steps = every_step(step_word(127, 3));  // notes last the whole step
    ArpRig rig(setup);
    rig.on(0, 60);
    rig.steps(100);
    ASSERT_EQ(rig.table(rig.layer).active_count, 1);
    rig.off(0, 60);
    rig.step();
    EXPECT_EQ(rig.table(rig.layer).active_count, 0);
    const double countdown = left(rig.state(rig.layer).step_countdown);
    rig.steps(1000);
    EXPECT_EQ(left(rig.state(rig.layer).step_countdown), countdown);
    // The first key after silence restarts: its step comes at once.
    while ((rig.engine->sample_clock & 15u) != 1u) rig.step();
    const uint32_t clock = rig.engine->sample_clock;
    rig.on(0, 64);
    const auto next = rig.run_starts(1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].clock, clock);
    EXPECT_EQ(next[0].notes, std::vector<int>{64});
}

}  // namespace
}  // namespace auralith
