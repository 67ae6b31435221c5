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
    // SmoothRandom: where the glide starts. Other waveforms of a unison
    // voice i >= 1: its detuned increment from pitch, set at control rate.
    StereoPair held;
    StereoPair target;      // SmoothRandom: where the glide ends
};

struct OscillatorState {
    StereoPair pitch_step;  // cycles per sample from pitch or rate, at control rate
    StereoPair mod_step;    // cycles per sample from modulation, every sample
    VoiceBlock voices[kMaxUnisonVoices];
    StereoPair started;     // 1.0 once the first control-rate evaluation has run
};

}  // namespace auralith
