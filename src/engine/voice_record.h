// What a sounding voice tells the nodes of its graph: pitch, velocity, gates.
#pragma once

#include <cstdint>

#include "engine/stereo_pair.h"

namespace auralith {

struct Node;
struct ProgramStep;
struct BlockPlan;

// The end of a voice's order that its layer runs itself, written out after
// the rest: the root's VoiceOutput, and before it the ActiveFlag the root
// reads. Nearly every voice ends so, and these two small steps cost less
// written out than dispatched entry by entry. Each value counts the entries
// it leaves out.
enum class VoiceEnding : uint32_t { None = 0, Output = 1, FlagAndOutput = 2 };

// The StereoPair fields are read in this order by the six voice-parameter
// kinds (increment, pitch, velocity, trigger, gate, reserved).
struct alignas(16) VoiceRecord {
    int32_t note;      // while held: the note (0-255 from an arpeggio); -1 once released
    Node* root;        // the voice's graph; null while the slot is free
    uint32_t serial;   // voice_serial at start: smaller is older
    // The graph's flat evaluation order (engine/program.h), null to pull the
    // root: `program_length` entries for every sample after the first, then
    // `first_length` entries for the first sample (0 once it has run).
    uint32_t program_length;
    ProgramStep* program;
    uint32_t first_length;
    uint32_t program_entries;  // all entries held, for giving them back
    VoiceEnding ending;        // left out of both orders, run after either
    // Its sources, computed a block ahead (engine/voice_block.h); null when it
    // has none. `in_block`: it takes part in the layer's open block.
    BlockPlan* block;
    uint32_t in_block;
    // Whether the later order's entries may run in turn with another voice's
    // (engine/voice_block.h), and their shape.
    uint32_t program_in_turn;
    uint32_t program_shape;
    StereoPair base_increment;  // cycles per sample at the untransposed pitch
    StereoPair key;             // note / 128
    StereoPair increment;       // base_increment x pitch_factor, every sample
    StereoPair pitch;           // key + transpose, every sample
    StereoPair velocity;        // velocity / 128
    StereoPair trigger;         // 1.0 until the voice's first sample is done
    StereoPair gate;            // 1.0 until release
    StereoPair reserved;        // never written

    // No flat order: the voice is pulled node by node. (Its block plan, if
    // any, is given back separately: see Engine::release_block_plan.)
    void forget_program() {
        program = nullptr;
        program_length = 0;
        first_length = 0;
        program_entries = 0;
        ending = VoiceEnding::None;
        program_in_turn = 0;
        program_shape = 0;
    }
};

}  // namespace auralith
