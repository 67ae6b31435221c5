// Plays the held keys of a layer one step at a time, in time with the song.
#include "nodes/voice/arpeggiator.h"

#include "engine/engine.h"
#include "nodes/effect/note_length.h"

namespace auralith {

namespace {

// A step's notes end after the step length divided by one of these.
constexpr float kGateDivisors[4] = {3.0f, 2.0f, 1.5f, 1.0f};

// Stands in for a pattern that lies outside the song's words: every step a
// rest, so the layer stays silent instead of reading past the stream.
constexpr uint16_t kSilentPattern[kArpPatternWords] = {};

void select_pattern(VoiceTable& table, const Engine& engine, int pattern) {
    const SongImage& song = engine.song();
    const size_t first = static_cast<size_t>(song.total_words) + 1 + kArpPatternWords * static_cast<size_t>(pattern);
    const uint16_t* words = first + kArpPatternWords <= song.words.size() ? song.words.data() + first : kSilentPattern;
    table.arp_loop_step = words[0];
    table.arp_steps = words + 1;
}

// A walk or chord may go past the keyboard. Notes 128 to 255 still play: a
// voice's note is only compared with note-offs, never used as a key index.
// A note below 0 or above 255 would not fit the queue entry's note byte (it
// would turn into another note and velocity), so it is dropped.
void queue_note(VoiceManagerState& state, int note, int velocity) {
    if (note < 0 || note > 255) return;
    push_note(state.note_on_queue, state.note_on_count, note, velocity);
}

void queue_chord(const VoiceTable& table, VoiceManagerState& state, int transpose, int velocity) {
    if (table.highest_held < table.lowest_held) return;
    for (int key = table.highest_held; key >= table.lowest_held; --key)
        if (table.note_stamps[key] != 0) queue_note(state, key + transpose, velocity);
}

// The next held key of the walk; past its end the walk starts over one octave up.
void queue_walk(VoiceTable& table, VoiceManagerState& state, const LayerParameter& layer, int transpose,
                int velocity) {
    const bool down = layer.arp_mode == 2;
    const int start = down ? table.highest_held : table.lowest_held;
    const int end = down ? table.lowest_held : table.highest_held;
    const int direction = down ? -1 : 1;
    if (table.arp_cursor == -1) {
        table.arp_octave = 0;
        table.arp_cursor = start;
    } else if (table.arp_cursor == end) {
        table.arp_cursor = start;
        ++table.arp_octave;
        if (table.arp_octave >= layer.arp_octaves) table.arp_octave = 0;
    } else {
        // The recount keeps the cursor inside the held range, so the walk
        // meets `end` before it leaves the keyboard; the range test only
        // makes that certain.
        do {
            table.arp_cursor += direction;
        } while (table.arp_cursor > 0 && table.arp_cursor < kKeyCount - 1 &&
                 table.note_stamps[table.arp_cursor] == 0 && table.arp_cursor != end);
    }
    queue_note(state, 12 * table.arp_octave + table.arp_cursor + transpose, velocity);
}

void queue_step_notes(VoiceTable& table, VoiceManagerState& state, const LayerParameter& layer, int transpose,
                      int velocity) {
    if (layer.arp_mode == 3)
        queue_chord(table, state, transpose, velocity);
    else
        queue_walk(table, state, layer, transpose, velocity);
}

}  // namespace

void release_all_voices(VoiceTable& table) {
    for (int p = table.active_count - 1; p >= 0; --p) {
        VoiceRecord& voice = table.voices[table.active_voices[p]];
        voice.gate = zero_pair();
        voice.note = -1;
    }
}

void arp_step(Node& manager, Engine& engine, const LayerParameter& layer) {
    VoiceTable& table = voice_table(manager);
    VoiceManagerState& state = manager_state(manager);
    if (table.arp_steps == nullptr) select_pattern(table, engine, layer.arp_pattern);
    // With no key down the countdowns stand still.
    if (table.held_count == 0) {
        release_all_voices(table);
        return;
    }
    const StereoPair step_length = tempo_note_length(engine, manager.in(3));  // samples
    state.step_countdown = state.step_countdown - splat(k::one);
    int velocity = 0, transpose = 0;
    if (any_lane(lt(state.step_countdown, zero_pair()))) {
        const uint16_t step = table.arp_steps[state.step_index];
        velocity = step >> 8;
        transpose = (step & 63) - 32;  // semitones
        const int divisor = (step >> 6) & 3;
        // A step with no velocity but other bits set re-arms the gate, so
        // the notes of an earlier step sound on; a step word of 0 is a rest.
        if (velocity != 0 || (step & 0xFF) != 0)
            state.gate_countdown = step_length / splat(static_cast<double>(kGateDivisors[divisor]));
        state.step_countdown = step_length;
        ++state.step_index;
        // A loop-back step past the pattern's end (refused when a song is
        // loaded) goes back to step 0 rather than reading beyond the steps.
        if (state.step_index >= 32) state.step_index = table.arp_loop_step < 32 ? table.arp_loop_step : 0;
    }
    const StereoPair gate_over = lt(state.gate_countdown, zero_pair());
    if (velocity != 0 || any_lane(gate_over)) {
        // Parked far ahead, until the next step re-arms the gate.
        state.gate_countdown = select(gate_over, splat(k::long_stage), state.gate_countdown);
        release_all_voices(table);
        if (velocity != 0) queue_step_notes(table, state, layer, transpose, velocity);
    }
    state.gate_countdown = state.gate_countdown - splat(k::one);
}

}  // namespace auralith
