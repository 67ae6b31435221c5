// What a song stores for each node kind: its name, parameter words and inputs.
#include "song/kind_info.h"

#include <array>

namespace auralith {

namespace {
// Kinds are numbered with gaps, and Constant (64) has no entry, so both lookups return null for
// it. param_words is the count of uint16 words after the inputs, and SongBuilder::node pads or
// cuts a node's params to it. VoiceManager, for one, has 4 inputs and 2 parameter words, which is
// what add_layer supplies.
constexpr std::array<KindInfo, 35> kKinds = {{
    {0, "Multiply", 0, 2},
    {1, "ChannelOutput", 0, 2},
    {2, "Sum", 0, -1},
    {3, "VoiceManager", 2, 4},
    {4, "VoiceOutput", 0, 3},
    {5, "Envelope", 1, 5},
    {6, "Lfo", 1, 4},
    {7, "UnisonOscillator", 1, 6},
    {8, "Noise", 0, 2},
    {9, "BiquadFilter", 1, 4},
    {12, "Distortion", 0, 2},
    {13, "Panner", 0, 2},
    {15, "Gain", 0, 2},
    {17, "Add", 0, 2},
    {20, "Crossfade", 0, 3},
    {21, "Mixer", 0, -1},
    {27, "ActiveFlag", 0, 1},
    {29, "Controller", 1, 1},
    {30, "Shaper", 1, 2},
    {31, "StereoCrossmix", 0, 2},
    {32, "Delay", 1, 2},
    {33, "FeedbackDelay", 1, 5},
    {34, "DcBlocker", 0, 2},
    {35, "RandomValue", 0, 1},
    {36, "Reverb", 0, 6},
    {38, "Compressor", 0, 6},
    {42, "SamplePlayer", 1, 7},
    {43, "StateVariableFilter", 1, 3},
    {52, "WaveSource", 1, 0},
    {65, "VoiceIncrement", 0, 1},
    {66, "VoiceNote", 0, 1},
    {67, "VoiceVelocity", 0, 1},
    {68, "VoiceTrigger", 0, 1},
    {69, "VoiceGate", 0, 1},
    {70, "VoiceReserved", 0, 1},
}};
}  // namespace

// A linear scan of the 35 entries; the pointer it returns is into the static table and stays valid
// for the program's life.
const KindInfo* kind_info(int kind) {
    for (const KindInfo& info : kKinds)
        if (info.kind == kind) return &info;
    return nullptr;
}

// Matches the whole name exactly, case included.
const KindInfo* kind_info(std::string_view name) {
    for (const KindInfo& info : kKinds)
        if (info.name == name) return &info;
    return nullptr;
}

}  // namespace auralith
