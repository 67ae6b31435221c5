// The node kinds a song names, by the number its node words store.
#pragma once

#include <cstdint>

namespace auralith {

enum class NodeKind : int32_t {
    Multiply = 0,
    ChannelOutput = 1,
    Sum = 2,
    VoiceManager = 3,
    VoiceOutput = 4,
    Envelope = 5,
    Lfo = 6,
    UnisonOscillator = 7,
    Noise = 8,
    BiquadFilter = 9,
    Distortion = 12,
    Panner = 13,
    Gain = 15,
    Add = 17,
    Crossfade = 20,
    Mixer = 21,
    ActiveFlag = 27,
    Controller = 29,
    Shaper = 30,
    StereoCrossmix = 31,
    Delay = 32,
    FeedbackDelay = 33,
    DcBlocker = 34,
    RandomValue = 35,
    Reverb = 36,
    Compressor = 38,
    SamplePlayer = 42,
    StateVariableFilter = 43,
    WaveSource = 52,
    Constant = 64,
    VoiceIncrement = 65,
    VoiceNote = 66,
    VoiceVelocity = 67,
    VoiceTrigger = 68,
    VoiceGate = 69,
    VoiceReserved = 70,
};
inline constexpr int kKindCount = 71;  // one past the highest kind number

// A node word's input count field has room for more, but no node takes more.
inline constexpr int kMaxInputs = 16;

}  // namespace auralith
