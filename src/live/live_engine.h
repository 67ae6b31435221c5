// The one place live play meets the engine: instruments made ready ahead, then any number of frames on request, with events at exact frames.
//
// What live play needs from the engine, and nothing more:
//  1. Events at any frame. A note-on or note-off for a song channel, and a
//     controller value (0-127, stored as value / 128 in the controller table),
//     applied between any two samples, with the effect the sequencer's events
//     have on a tick's first frame: Engine::note_event and
//     Engine::controller_event, between calls of Engine::render.
//  2. Frames on request. Any number of frames, each call going on where the
//     last one stopped, under the render floating-point environment, with the
//     same bits however the frames are cut into calls (1, 64, 1000, 4096 or
//     random sizes): Engine::render, the song's own tracks never fired
//     (EngineOptions::play_tracks off).
//  3. A graph built off the audio thread. Construction and layout (today the
//     Engine constructor and start_sequence) happen when instruments load;
//     the audio thread only renders and takes events.
//  4. Real time on the audio thread: no allocation, lock, file or console
//     output, or exception. A voice's nodes and buffers come from a pool
//     filled at load and kept filled by a thread off the audio path; a note
//     that finds the pool dry is dropped and counted, never waited for.
//     At load every layer's polyphony of voices is measured and its memory
//     taken (prepare_voice_memory); the engine starts a voice from it or
//     drops it (Engine::voice_fits). What a layer's first voices add to the
//     engine's own tables (order shapes, what shared nodes reach) still comes
//     from the heap, once.
//  5. Program changes with the General MIDI set: the instrument of a new
//     (MIDI channel, program) pair placed on a song channel while the others
//     play on. Today the layout is fixed when an Engine is made, so a new pair
//     makes a new Engine with the pairs placed as an import of the
//     performance so far would place them, and the performance so far is
//     replayed into it off the audio thread (the engine is exact, so the
//     replayed engine holds what the old one would have); it takes over at
//     the start of a call. A channel's first send to the reverb or chorus
//     bus (controllers 91 and 93) asks for a new layout the same way: an
//     import wires to the buses the channels that ever send. Placing runs in
//     the default floating-point environment, as a load does: compiled and
//     built under the render environment, the same layout plays other bits.
//  6. Silence at once (all sound off): the voices of the channel's layers end
//     on the spot (silence_channel); what its effects hold plays out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/live_instruments.h"

namespace auralith {

class Engine;

// An event for the instruments. `channel` is the channel as the instruments
// know it: a song channel for a song; a MIDI channel for a General MIDI set,
// whose notes go to the song channel of (channel, program).
struct LiveEvent {
    // SoundOff: every voice the channel sounds ends at once.
    enum Kind : uint8_t { NoteOn, NoteOff, Control, SoundOff };
    uint32_t frame;  // from the first frame of the render call
    Kind kind;
    uint8_t channel;
    uint8_t number;   // key, or controller number
    uint8_t value;    // velocity, or controller value
    uint8_t program;  // notes of a General MIDI set: 0-127, or 128 for drums
};

// What a General MIDI set's engine must become: made off the audio thread.
struct LivePreparation;
struct LivePreparationFree {
    void operator()(LivePreparation* p) const;
};
using PreparedEngine = std::unique_ptr<LivePreparation, LivePreparationFree>;

class LiveEngine {
public:
    // Builds the engine for the instruments: off the audio thread. Throws
    // std::bad_alloc when the graph does not fit in memory.
    // `voices_per_layer`: the voices of each layer whose memory is taken at
    // load (at most the layer's polyphony, which it never passes); a voice
    // past them that finds no memory free is dropped.
    explicit LiveEngine(std::shared_ptr<const LiveInstruments> instruments, size_t voices_per_layer = SIZE_MAX);
    ~LiveEngine();
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // Renders `frames` frames into `left` and `right`, applying each event at
    // its frame (events in frame order; one at or past `frames` is applied at
    // the end). Same bits however a performance is cut into calls.
    void render(float* left, float* right, uint32_t frames, const LiveEvent* events, size_t count);

    // Frames rendered since the instruments loaded.
    uint64_t frame() const { return frame_; }
    const LiveInstruments& instruments() const { return *instruments_; }

    // --- a General MIDI set: new pairs ---
    // Whether notes wait for a pair to be placed (prepare, then adopt).
    bool wants_preparation() const { return wanted_.load(std::memory_order_acquire); }
    // Off the audio thread: the engine with every pair played so far placed,
    // replayed up to the last frame the audio thread finished, and again over
    // what it played meanwhile until that is at most about a thousand frames.
    // Null when nothing is wanted or the set cannot be compiled.
    PreparedEngine prepare() const;
    // On the audio thread between calls: takes over the prepared engine,
    // replaying what it missed. Returns what the caller frees off the audio
    // thread (the old engine), or null.
    PreparedEngine adopt(PreparedEngine prepared);
    // Offline (tests, freewheeling): a new pair is placed at once, before its
    // first note, so a performance gives the same bits as its import.
    void set_blocking(bool blocking) { blocking_ = blocking; }

    // Notes that found no instrument: a pair not yet placed, or a channel
    // outside the song. Read off the audio thread when play ends.
    uint64_t notes_unplayed() const { return notes_unplayed_.load(std::memory_order_relaxed); }
    // Voices not started because the memory taken for them ahead was all in
    // use: read by the audio thread, or off it once play has ended.
    uint64_t voices_dropped() const;

private:
    friend struct LivePreparation;
    struct Layout;
    struct History;
    void apply(Engine& engine, const Layout& layout, const LiveEvent& event, bool live) const;
    void render_span(float* left, float* right, uint32_t count);
    void place_now();

    std::shared_ptr<const LiveInstruments> instruments_;
    size_t voices_per_layer_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Layout> layout_;
    std::unique_ptr<History> history_;  // General MIDI only: every event, for a replay
    uint64_t frame_ = 0;
    bool blocking_ = false;
    std::atomic<bool> wanted_{false};
    mutable std::atomic<uint64_t> notes_unplayed_{0};
};

}  // namespace auralith
