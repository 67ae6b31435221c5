// The ALSA sequencer input: events decoded by ALSA's own decoder, passed to the audio thread in order, and one clear line where there is no sequencer.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "platform/posix/alsa_sequencer.h"

namespace auralith {
namespace {

// Starts from a zeroed event so every field the setter leaves alone is zero, and lets the note-on
// setter fill in the type and the channel, key and velocity.
snd_seq_event_t note_on(int channel, int key, int velocity) {
    snd_seq_event_t e{};
    snd_seq_ev_set_noteon(&e, channel, key, velocity);
    return e;
}

TEST(AlsaSequencer, DecodesChannelMessages) {
    snd_midi_event_t* decoder = nullptr;
    // A 16-byte decoder buffer is enough for the three-byte channel messages decoded here.
    ASSERT_EQ(snd_midi_event_new(16, &decoder), 0);
    // Running status is turned off so each decoded message carries its own status byte, which is
    // why every expected row below begins with one, even when two messages in a row share a
    // status.
    snd_midi_event_no_status(decoder, 1);
    // Builds a zeroed event and hands it to the setter it is given, for the message kinds that
    // have no helper like note_on.
    auto make = [](auto set) {
        snd_seq_event_t e{};
        set(e);
        return e;
    };
    // Pitch bend is centred at 8192, so the lowest bend, -8192, is sent as the 14-bit value 0 and
    // appears as the two zero data bytes.
    const struct {
        const char* what;
        snd_seq_event_t event;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"note on", note_on(3, 60, 100), {0x93, 60, 100}},
        {"note off", make([](auto& e) { snd_seq_ev_set_noteoff(&e, 0, 61, 0); }), {0x80, 61, 0}},
        {"controller", make([](auto& e) { snd_seq_ev_set_controller(&e, 1, 64, 127); }), {0xB1, 64, 127}},
        {"program", make([](auto& e) { snd_seq_ev_set_pgmchange(&e, 9, 5); }), {0xC9, 5}},
        {"pitch bend", make([](auto& e) { snd_seq_ev_set_pitchbend(&e, 2, -8192); }), {0xE2, 0x00, 0x00}},
        {"clock (no channel message)", make([](auto& e) { e.type = SND_SEQ_EVENT_CLOCK; }), {}},
    };
    for (const auto& c : cases) {
        // Three bytes hold the longest channel message. A clock has no channel message, so n is 0
        // and its expected vector is empty.
        uint8_t out[3] = {};
        const size_t n = decode_sequencer_event(decoder, c.event, out, sizeof out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.what;
    }
    snd_midi_event_free(decoder);
}

// Events as a port would give them, from a list.
class StandIn final : public SequencerEvents {
public:
    explicit StandIn(std::deque<snd_seq_event_t> events) : events_(std::move(events)) {}
    // When the list is empty it sleeps for the whole timeout before returning false, so a reader
    // that polls in a loop waits between polls instead of spinning.
    bool next(snd_seq_event_t& event, int timeout_ms) override {
        if (events_.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
            return false;
        }
        event = events_.front();
        events_.pop_front();
        return true;
    }
    std::string describe() const override { return "stand-in"; }

private:
    std::deque<snd_seq_event_t> events_;
};

TEST(AlsaSequencer, PassesMessagesInOrderToTheAudioThread) {
    std::deque<snd_seq_event_t> events;
    // Velocity 1 + k is never 0, since a note-on with velocity 0 counts as a note-off, and it lets
    // each message be told apart by its key and velocity. For example, k = 99 gives key 99 and
    // velocity 100.
    for (int k = 0; k < 100; ++k) events.push_back(note_on(0, k, 1 + k));
    SequencerInput input(std::make_unique<StandIn>(std::move(events)));
    std::vector<MidiAt> got;
    // At most 500 polls 2 ms apart, so the test ends even when messages go missing. Each take asks
    // for up to 16 messages placed within a 256-frame cycle.
    for (int tries = 0; tries < 500 && got.size() < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        MidiAt cycle[16];
        const size_t n = input.take(cycle, 16, 256);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_LT(cycle[i].frame, 256u);
            if (i > 0) {
                EXPECT_GE(cycle[i].frame, cycle[i - 1].frame);
            }
        }
        got.insert(got.end(), cycle, cycle + n);
    }
    ASSERT_EQ(got.size(), 100u);
    // Arrival order is checked by key: the k-th message taken must be the k-th one queued.
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(got[k].size, 3);
        EXPECT_EQ(got[k].bytes[1], k);
        EXPECT_EQ(got[k].bytes[2], 1 + k);
    }
}

TEST(AlsaSequencer, WithoutASequencerSaysSoInOneLine) {
    // The test only makes sense where the sequencer device node is absent.
    if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has a sequencer";
    const MidiInputOpen opened = open_alsa_sequencer("auralith-test");
    EXPECT_EQ(opened.input, nullptr);
    EXPECT_EQ(opened.error.rfind("no ALSA sequencer: ", 0), 0u) << opened.error;
    EXPECT_EQ(opened.error.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace auralith
