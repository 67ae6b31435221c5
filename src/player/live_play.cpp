// Playing live: instruments on a live audio connection, MIDI in, the take recorded.
#include "player/live_play.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>
#include <vector>

#include "live/live_engine.h"
#include "live/live_instruments.h"
#include "live/live_synth.h"
#include "live/rate_converter.h"
#include "platform/safe_output.h"
#include "player/player.h"
#include "player/take_file.h"

namespace auralith {

namespace {

// The audio thread's side: MIDI merged from both sources, the instruments
// rendered, the take's messages passed on, prepared engines taken over.
class LiveProcessor final : public LiveCallback {
public:
    // Room for one cycle's merged messages. Messages beyond it are not taken in that cycle.
    static constexpr size_t kMessages = 4096;
    // Slots in the take's ring. record and drain index it modulo this size.
    static constexpr size_t kTakeRing = size_t{1} << 16;

    LiveProcessor(LiveSynth& synth, HostRateSynth& host, MidiInput* sequencer, double rate)
        : synth_(synth), host_(host), sequencer_(sequencer), rate_(rate) {}

    void process(const LiveCycle& cycle) override {
        size_t n = 0;
        // The live connection's messages come first, up to the capacity.
        for (size_t i = 0; i < cycle.count && n < kMessages; ++i) merged_[n++] = cycle.messages[i];
        if (sequencer_ != nullptr) {
            const size_t from = n;
            // The sequencer fills only the space left. inplace_merge then needs both parts already
            // in frame order to yield one ordered list.
            n += sequencer_->take(merged_ + n, kMessages - n, cycle.frames);
            std::inplace_merge(merged_, merged_ + from, merged_ + n,
                               [](const MidiAt& a, const MidiAt& b) { return a.frame < b.frame; });
        }
        // The take, and the instruments' time, start with the first message.
        if (!started_ && n == 0) {
            // Output is zeroed and host_frame_ is not advanced, so the cycle holding the first
            // message becomes frame 0 of the take.
            std::fill(cycle.left, cycle.left + cycle.frames, 0.0f);
            std::fill(cycle.right, cycle.right + cycle.frames, 0.0f);
            return;
        }
        started_ = true;
        LiveEngine& engine = synth_.engine();
        // At most one offered engine is taken over per cycle. Swapping the slot to null lets the
        // worker offer the next one.
        if (LivePreparation* ready = prepared_.exchange(nullptr, std::memory_order_acq_rel)) {
            PreparedEngine old = engine.adopt(PreparedEngine(ready));
            // The replaced engine is handed to the worker through trash_ and freed there, not on
            // the audio thread.
            trash_.store(old.release(), std::memory_order_release);
        }
        engine.set_blocking(cycle.freewheeling);
        for (size_t i = 0; i < n; ++i) {
            const uint64_t frame = host_frame_ + merged_[i].frame;
            // Host frames are converted to engine frames. For example, at a host rate of 48000,
            // host frame 24000 becomes floor(24000 × kEngineRate / 48000), half a second of engine
            // frames.
            const auto engine_frame = static_cast<uint64_t>(std::floor(frame * kEngineRate / rate_));
            record({engine_frame, merged_[i].size, {merged_[i].bytes[0], merged_[i].bytes[1], merged_[i].bytes[2]}});
        }
        host_.render(cycle.left, cycle.right, cycle.frames, merged_, n);
        host_frame_ += cycle.frames;
    }

    // Off the audio thread: the take's messages so far.
    void drain(std::vector<TakeMessage>& take) {
        // This acquire pairs with the release in record, so every slot before w is fully written
        // before it is read.
        const size_t w = written_.load(std::memory_order_acquire);
        size_t r = read_.load(std::memory_order_relaxed);
        for (; r != w; ++r) take.push_back(ring_[r % kTakeRing]);
        // The release lets record see the freed slots.
        read_.store(r, std::memory_order_release);
    }
    uint64_t take_dropped() const { return take_dropped_.load(); }

    // The worker's side of taking over prepared engines.
    bool offer(PreparedEngine& prepared) {
        LivePreparation* expected = nullptr;
        // Succeeds only when no engine is waiting in the slot. On success the processor owns the
        // engine, so the caller's handle gives it up.
        if (!prepared_.compare_exchange_strong(expected, prepared.get())) return false;
        prepared.release();
        return true;
    }
    bool waiting() const { return prepared_.load() != nullptr; }
    PreparedEngine take_trash() { return PreparedEngine(trash_.exchange(nullptr)); }

private:
    // The ring has one writer (the audio thread) and one reader (drain). When the ring is full,
    // the message is counted as dropped instead of being stored.
    void record(const TakeMessage& m) {
        const size_t w = written_.load(std::memory_order_relaxed);
        // The ring is full when written minus read equals its size. The counters only grow, and
        // the slot is taken modulo the ring size.
        if (w - read_.load(std::memory_order_acquire) == kTakeRing) {
            take_dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        ring_[w % kTakeRing] = m;
        // The release publishes the slot to drain.
        written_.store(w + 1, std::memory_order_release);
    }

    LiveSynth& synth_;
    HostRateSynth& host_;
    MidiInput* sequencer_;
    double rate_;
    bool started_ = false;
    uint64_t host_frame_ = 0;
    MidiAt merged_[kMessages];
    std::unique_ptr<TakeMessage[]> ring_{new TakeMessage[kTakeRing]};
    std::atomic<size_t> written_{0}, read_{0};
    std::atomic<uint64_t> take_dropped_{0};
    std::atomic<LivePreparation*> prepared_{nullptr};
    std::atomic<LivePreparation*> trash_{nullptr};
};

// Off the audio thread: a General MIDI set's new programs placed, the old
// engines freed.
void prepare_programs(LiveEngine& engine, LiveProcessor& processor, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        // The returned engine is discarded right away, which frees the old engine here, off the
        // audio thread.
        processor.take_trash();
        // A new engine is prepared only when the engine asks for one and none is waiting, so at
        // most one prepared engine is pending at a time.
        if (engine.wants_preparation() && !processor.waiting()) {
            PreparedEngine prepared = engine.prepare();
            if (prepared != nullptr) processor.offer(prepared);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A last collection after stop, for an engine swapped out during the final cycles.
    processor.take_trash();
}

}  // namespace

int run_live(const LiveOptions& o, LivePlatform& p) {
    if (!o.record.empty()) {
        // The record path is checked before anything loads, so a bad path fails before any audio
        // opens.
        const std::string unusable = check_output_path(o.record, {o.instruments});
        if (!unusable.empty()) {
            p.err.write("auralith: " + unusable + "\n");
            return kExitUsage;
        }
    }
    InstrumentsLoad load = load_instruments(o.instruments);
    if (!load.ok()) {
        p.err.write("auralith: " + load.error + "\n");
        return kExitUsage;
    }
    if (!o.quiet)
        for (const std::string& warning : load.warnings) p.err.write("auralith: warning: " + warning + "\n");
    std::unique_ptr<LiveEngine> engine;
    try {
        // Building the engine can throw. The exception is reported as a failure to play.
        engine = std::make_unique<LiveEngine>(load.instruments);
    } catch (const std::exception& e) {
        p.err.write("auralith: " + load.instruments->name + ": cannot be played: " + e.what() + "\n");
        return kExitFailure;
    }
    // The reference is kept because synth takes ownership. The worker and the final counts reach
    // the engine through it.
    LiveEngine& live_engine = *engine;
    LiveSynth synth(std::move(engine));

    LiveAudioOpen audio = p.open_audio(o.client_name);
    if (audio.audio == nullptr) {
        p.err.write("auralith: " + audio.error + "\n");
        return kExitFailure;
    }
    MidiInputOpen sequencer;
    if (o.sequencer) {
        sequencer = p.open_sequencer(o.client_name);
        if (sequencer.input == nullptr) {
            p.err.write("auralith: " + sequencer.error + "\n");
            return kExitFailure;
        }
    }
    const double rate = audio.audio->rate();
    HostRateSynth host(synth, rate);
    if (!host.error().empty()) {
        p.err.write("auralith: " + host.error() + "\n");
        return kExitFailure;
    }
    LiveProcessor processor(synth, host, sequencer.input.get(), rate);
    std::atomic<bool> stop{false};
    // The worker holds references to the engine, the processor and stop, so it is joined before
    // they go out of scope.
    std::thread worker([&] { prepare_programs(live_engine, processor, stop); });
    const std::unique_ptr<EscapeKey> escape = p.open_escape_key();
    // If start fails, the loop is skipped but the same teardown below still runs.
    std::string error = audio.audio->start(processor);
    std::vector<TakeMessage> take;
    if (error.empty()) {
        if (!o.quiet) {
            p.out.write("Playing " + load.instruments->name + " live: " + audio.audio->describe() +
                        (sequencer.input ? ", " + sequencer.input->describe() : std::string()) + "\n");
            p.out.write(std::string("Escape or Ctrl-C ends") + (o.record.empty() ? "" : " and saves the take") + ".\n");
        }
        // Polls every 20 ms. Draining here keeps the ring from filling during a long take.
        while (!escape->pressed() && !p.interrupted() && !audio.audio->lost()) {
            p.clock.sleep_ms(20);
            processor.drain(take);
        }
    }
    // The order matters: first the audio stops, so process is no longer called; then the worker is
    // stopped and joined; and the last drain catches the messages from the final cycles.
    audio.audio.reset();  // no more cycles
    stop.store(true);
    worker.join();
    processor.drain(take);
    if (!error.empty()) {
        p.err.write("auralith: " + error + "\n");
        return kExitFailure;
    }
    uint64_t notes = 0;
    // Counts note-ons with a velocity above zero. A note-on with velocity 0 acts as a note-off in
    // MIDI.
    for (const TakeMessage& m : take) notes += (m.bytes[0] & 0xF0) == 0x90 && m.size == 3 && m.bytes[2] > 0;
    int status = kExitOk;
    if (!o.record.empty()) {
        // A failed save sets the failure status, but the warnings below are still printed.
        const std::string failed = write_output_file(o.record, take_file_bytes(take, load.instruments->playing_tempo));
        if (!failed.empty()) {
            p.err.write("auralith: " + failed + "\n");
            status = kExitFailure;
        }
    }
    const uint64_t unplayed = live_engine.notes_unplayed();
    // Messages dropped by the synth, the host-rate stage and the take ring are reported as one
    // total.
    const uint64_t dropped = synth.messages_dropped() + host.messages_dropped() + processor.take_dropped();
    if (unplayed > 0 || dropped > 0)
        p.err.write("auralith: warning: " + std::to_string(unplayed) + " notes found no instrument in time, " +
                    std::to_string(dropped) + " MIDI messages were dropped\n");
    if (const uint64_t voices = synth.engine().voices_dropped(); voices > 0)
        p.err.write("auralith: warning: " + std::to_string(voices) +
                    " notes were dropped: the memory taken for their voices was all in use\n");
    if (!o.quiet)
        p.out.write("Played " + std::to_string(notes) + " notes" +
                    (o.record.empty() || status != kExitOk ? "" : "; the take is in " + o.record) + ".\n");
    return status;
}

}  // namespace auralith
