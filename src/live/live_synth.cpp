// A live instrument: MIDI messages at frames in, stereo frames out, the messages read as the MIDI importer reads a file.
#include "live/live_synth.h"

#include <algorithm>

namespace auralith {

namespace {

// Where an event stands among those of its frame: as the sequencer sweeps a
// tick's tracks, channel by channel, controllers before note-offs before
// note-ons (and, with a General MIDI set, program by program). All sound off
// comes first: a note struck on its frame sounds.
uint32_t order_in_frame(const LiveEvent& e) {
    const uint32_t within = e.kind == LiveEvent::SoundOff  ? 0u
                            : e.kind == LiveEvent::Control ? 1u
                                                           : 2u + e.program * 2u + (e.kind == LiveEvent::NoteOn);
    return e.channel * 1024u + within;
}

bool before(const LiveEvent& a, const LiveEvent& b) {
    return a.frame != b.frame ? a.frame < b.frame : order_in_frame(a) < order_in_frame(b);
}

}  // namespace

class LiveSynth::Sink final : public authoring::MidiSink {
public:
    explicit Sink(LiveSynth& synth) : synth_(synth) {}

    // Sets the call being read: its first frame and length, in frames.
    void begin_call(uint64_t start, uint32_t frames) {
        start_ = start;
        frames_ = frames;
        // Note-offs that waited for their tick and fall in this call.
        size_t kept = 0;
        for (size_t i = 0; i < waiting_; ++i) {
            if (waiting_at_[i] < start + frames) {
                LiveEvent e = waiting_events_[i];
                e.frame = static_cast<uint32_t>(waiting_at_[i] > start ? waiting_at_[i] - start : 0);
                synth_.add(e);
            } else {
                waiting_at_[kept] = waiting_at_[i];
                waiting_events_[kept++] = waiting_events_[i];
            }
        }
        waiting_ = kept;
    }
    void at(uint32_t frame) { frame_ = frame; }

    void note_on(int c, int program, int key, int velocity) override {
        synth_.add({frame_, LiveEvent::NoteOn, static_cast<uint8_t>(c), static_cast<uint8_t>(key),
                    static_cast<uint8_t>(velocity), static_cast<uint8_t>(program)});
    }
    void note_off(int c, int program, int key, uint64_t on_frame) override {
        LiveEvent e{frame_, LiveEvent::NoteOff, static_cast<uint8_t>(c), static_cast<uint8_t>(key), 0,
                    static_cast<uint8_t>(program)};
        // A note lasts at least one tick, as its import plays it.
        const uint64_t due = std::max(start_ + frame_, on_frame + synth_.engine_->instruments().samples_per_tick);
        if (due >= start_ + frames_ && waiting_ < kWaiting) {
            waiting_at_[waiting_] = due;
            waiting_events_[waiting_++] = e;
            return;
        }
        e.frame = static_cast<uint32_t>(std::min<uint64_t>(due - start_, frames_));
        synth_.add(e);
    }
    void control(int c, int number, int value) override {
        if (synth_.engine_->instruments().general_midi && !authoring::general_midi_controller(number)) return;
        set(c, number, value);
    }
    void sound_off(int c) override {
        // After the note-offs end_strikes gave: none of them waits for its
        // tick, since the voices they would release are gone (and a key
        // struck again would be released by them).
        drop_waiting(c);
        synth_.drop_note_offs(c, frame_);
        synth_.add({frame_, LiveEvent::SoundOff, static_cast<uint8_t>(c), 0, 0, 0});
    }
    void bend(int c, int whole, int fraction) override {
        set(c, 101, whole);
        set(c, 100, fraction);
    }
    void set(int c, int number, int value) {
        synth_.add({frame_, LiveEvent::Control, static_cast<uint8_t>(c), static_cast<uint8_t>(number),
                    static_cast<uint8_t>(value), 0});
    }

private:
    void drop_waiting(int c) {
        size_t kept = 0;
        for (size_t i = 0; i < waiting_; ++i) {
            if (waiting_events_[i].channel == c) continue;
            waiting_at_[kept] = waiting_at_[i];
            waiting_events_[kept++] = waiting_events_[i];
        }
        waiting_ = kept;
    }
    static constexpr size_t kWaiting = 1024;
    LiveSynth& synth_;
    uint64_t start_ = 0;
    uint32_t frames_ = 0;
    uint32_t frame_ = 0;
    uint64_t waiting_at_[kWaiting];
    LiveEvent waiting_events_[kWaiting];
    size_t waiting_ = 0;
};

LiveSynth::LiveSynth(std::unique_ptr<LiveEngine> engine)
    : engine_(std::move(engine)),
      performer_(std::make_unique<authoring::MidiPerformer>(engine_->instruments().general_midi)),
      sink_(std::make_unique<Sink>(*this)),
      events_(new LiveEvent[kEventsPerCall]) {}

LiveSynth::~LiveSynth() = default;

std::unique_ptr<LiveEngine> LiveSynth::swap_engine(std::unique_ptr<LiveEngine> next) {
    std::swap(engine_, next);
    defaults_due_ = true;
    return next;
}

void LiveSynth::drop_note_offs(uint8_t channel, uint32_t after) {
    size_t kept = 0;
    for (size_t i = 0; i < event_count_; ++i) {
        const LiveEvent& e = events_[i];
        if (e.kind == LiveEvent::NoteOff && e.channel == channel && e.frame > after) continue;
        events_[kept++] = e;
    }
    event_count_ = kept;
}

void LiveSynth::add(const LiveEvent& e) {
    if (event_count_ == kEventsPerCall) {
        ++dropped_;
        return;
    }
    events_[event_count_++] = e;
}

// The controllers an import writes on its first tick: bends centred and,
// with a General MIDI set, volume, expression, pan and modulation.
void LiveSynth::start_instruments() {
    const bool general_midi = engine_->instruments().general_midi;
    sink_->at(0);
    for (int c = 0; c < 16; ++c) {
        sink_->bend(c, 64, 0);
        if (!general_midi) continue;
        sink_->control(c, 7, 100);
        sink_->control(c, 11, 127);
        sink_->control(c, 10, 64);
        sink_->control(c, 1, 0);
    }
}

void LiveSynth::render(float* left, float* right, uint32_t frames, const MidiAt* messages, size_t count) {
    event_count_ = 0;
    const uint64_t start = frame_;
    if (defaults_due_) {
        start_instruments();
        defaults_due_ = false;
    }
    sink_->begin_call(start, frames);
    for (size_t i = 0; i < count; ++i) {
        const MidiAt& m = messages[i];
        if (m.size == 0 || m.bytes[0] < 0x80 || m.bytes[0] >= 0xF0) continue;
        const uint32_t frame = std::min(m.frame, frames);
        sink_->at(frame);
        performer_->message(m.bytes[0], m.size > 1 ? m.bytes[1] : 0, m.size > 2 ? m.bytes[2] : 0, start + frame, *sink_);
    }
    // Insertion sort: stable, in place, and the events of a call are few and
    // mostly in order already.
    LiveEvent* e = events_.get();
    for (size_t i = 1; i < event_count_; ++i) {
        const LiveEvent x = e[i];
        size_t j = i;
        for (; j > 0 && before(x, e[j - 1]); --j) e[j] = e[j - 1];
        e[j] = x;
    }
    engine_->render(left, right, frames, e, event_count_);
    frame_ += frames;
}

}  // namespace auralith
