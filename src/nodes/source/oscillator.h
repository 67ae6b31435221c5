// Phase-accumulator oscillators: the LFO and the unison audio oscillator.
#pragma once

#include <cstdint>

#include "engine/node.h"
#include "engine/stereo_pair.h"

namespace auralith {

class Engine;

// Waveform codes, the low byte of both oscillators' parameter word.
enum class Waveform : uint8_t {
    Sine = 0,
    Saw = 1,
    Pulse = 2,
    Triangle = 3,
    RampPulse = 4,
    DoubleTriangle = 5,
    DoubleRampPulse = 6,
    SmoothRandom = 8,
};

// Lfo flags.
inline constexpr uint16_t kLfoNegativeOffset = 0x100;
inline constexpr uint16_t kLfoRawOutput = 0x200;
inline constexpr uint16_t kLfoTempoSync = 0x800;
// UnisonOscillator flags; bits 8-10 hold the voice count minus one.
inline constexpr uint16_t kOscFollowNote = 0x800;
inline constexpr uint16_t kOscRandomPhase = 0x1000;
inline constexpr int kMaxUnisonVoices = 8;
inline constexpr uint16_t unison_voices_field(int voices) { return static_cast<uint16_t>((voices - 1) << 8); }

// One unison voice.
struct VoiceBlock {
    StereoPair phase;       // cycles; grows for ever, only its fraction is read
    StereoPair last_phase;  // the fraction read on the previous evaluation
    StereoPair held;        // SmoothRandom: where the glide starts
    StereoPair target;      // SmoothRandom: where the glide ends
};

struct OscillatorState {
    StereoPair pitch_step;  // cycles per sample from pitch or rate, at control rate
    StereoPair mod_step;    // cycles per sample from modulation, every sample
    VoiceBlock voices[kMaxUnisonVoices];
    StereoPair started;     // 1.0 once the first control-rate evaluation has run
};

// Advances voice i of an oscillator by one sample and shapes its value. Reads
// the current outputs of input 1 (phase offset) and input 2 (shape), which
// the caller has ticked. Writes the wrap mask into `alive`; for i >= 1 it
// detunes `pitch_step` in place, and the caller puts it back afterwards.
StereoPair waveform_step(Node& node, uint16_t word, int i, Engine& engine);

}  // namespace auralith
