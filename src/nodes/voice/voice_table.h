// The memory of one instrument layer: held keys, note queues and 64 voice slots.
#pragma once

#include <cstdint>

#include "engine/node.h"
#include "engine/voice_record.h"

namespace auralith {

inline constexpr int kMaxVoices = 64;
inline constexpr int kKeyCount = 128;
inline constexpr int kQueueLength = 32;
// What a VoiceManager's init routine allocates (the VoiceTable fills its start).
inline constexpr size_t kVoiceTableBytes = 314880;

// The layer's two parameter words, read as one 32-bit value (low word first).
struct LayerParameter {
    int key_low;       // lowest note of the key range, inclusive
    int key_high;      // highest note, inclusive
    int arp_mode;      // 0 off, 1 up, 2 down, 3 chord, 4-15 up
    int arp_octaves;   // octaves the up and down walks climb; 0 acts as 1
    int arp_pattern;   // pattern number, 0-31
    int polyphony;     // voices the layer may use: 64, 32, 16 or 8
    bool arp_restart;  // every note-on starts the arpeggio over
};

inline LayerParameter layer_parameter(const Node& manager) {
    const uint32_t bits = static_cast<uint32_t>(manager.param(0)) | (static_cast<uint32_t>(manager.param(1)) << 16);
    return {static_cast<int>(bits & 0xFF),
            static_cast<int>((bits >> 8) & 0xFF),
            static_cast<int>((bits >> 16) & 0xF),
            static_cast<int>((bits >> 20) & 0xF),
            static_cast<int>((bits >> 24) & 0x1F),
            kMaxVoices >> ((bits >> 29) & 3),
            (bits >> 31) != 0};
}

// The arpeggiator mode alone (bits 16-19), which the layer tests every sample.
inline int arp_mode(const Node& manager) { return manager.param(1) & 0xF; }

// Laid over the start of the VoiceManager's buffer; zero-filled when made.
struct VoiceTable {
    int32_t active_count;     // valid entries of active_voices
    int32_t events_pending;   // a note event arrived since the last recount
    int32_t held_count;       // keys down at the last recount
    int32_t lowest_held;      // 128 when none
    int32_t highest_held;     // kept when a recount finds none
    int32_t arp_cursor;       // the arpeggio walk's note; -1 = start over
    int32_t arp_octave;
    int32_t arp_loop_step;    // the step that follows step 31
    const uint16_t* arp_steps;  // the pattern's 32 step words; null until first used
    // The open block of voices (engine/voice_block.h): its first sample and
    // how many of its samples have been played.
    uint32_t block_first_clock;
    int32_t block_played;
    int32_t block_open;
    int32_t note_stamps[kKeyCount];  // 0 = key up, else the note_on_serial of its note-on
    int32_t active_voices[kMaxVoices];  // slots that own a graph, in no order
    VoiceRecord voices[kMaxVoices];
};
static_assert(sizeof(VoiceTable) <= kVoiceTableBytes);

// The VoiceManager's own slots after `alive`. Queue entries are note | velocity << 8.
struct VoiceManagerState {
    int32_t note_off_queue[kQueueLength];
    int32_t note_on_queue[kQueueLength];
    StereoPair pitch_factor;    // transpose as a frequency ratio, at control rate
    StereoPair step_countdown;  // arpeggiator: samples to the next step
    StereoPair gate_countdown;  // arpeggiator: samples until the step's notes end
    int32_t step_index;         // arpeggiator: next step word, 0-31
    int32_t note_off_count;
    int32_t note_on_count;
};

inline VoiceTable& voice_table(Node& manager) { return *static_cast<VoiceTable*>(manager.buffer); }
inline VoiceManagerState& manager_state(Node& manager) { return state_of<VoiceManagerState>(manager); }

// Appends note | velocity << 8. A queue is emptied at every control-rate
// sample, but nothing bounds how many events arrive in between (a song may put
// any number of notes on one tick, a chord step may queue every held key), so
// entries beyond the 32 a queue holds are dropped.
inline void push_note(int32_t (&queue)[kQueueLength], int32_t& count, int note, int velocity) {
    if (count >= kQueueLength) return;
    queue[count] = note | (velocity << 8);
    ++count;
}

}  // namespace auralith
