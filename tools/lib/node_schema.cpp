// How the song source names each node kind's inputs and parameter bits.
#include "node_schema.h"

#include <array>
#include <cctype>

namespace auralith::authoring {

namespace {

using F = FieldType;
// Inputs given `none` have no default, so a source must connect them; the rest read a constant of
// their default when omitted.
constexpr auto none = std::nullopt;

// Each list is indexed by the code its Choice or OutputSet field stores, so an entry's position is
// its value; an empty entry leaves that code without a name, to be written as a number.
const std::vector<std::string_view> kWaveforms = {
    "sine", "saw", "pulse", "triangle", "ramp_pulse", "double_triangle", "double_ramp_pulse", "", "smooth_random"};
const std::vector<std::string_view> kFilterModes = {
    "low_pass", "high_pass", "band_pass", "", "notch", "", "peaking", "low_shelf", "high_shelf"};
const std::vector<std::string_view> kDelayModes = {"tempo", "short", "medium", "long", "samples"};
const std::vector<std::string_view> kShaperModes = {"saturate", "", "", "", "sine_fold"};
const std::vector<std::string_view> kArpModes = {"off", "up", "down", "chord"};
const std::vector<std::string_view> kSvfOutputs = {"low", "high", "band", "minus_high"};

std::vector<KindSchema> make_schemas() {
    // Shared by the Controller, RandomValue and Voice* kinds, whose one input is a scale
    // defaulting to 1.
    const std::vector<InputName> scale_only = {{"scale", 1.0f}};
    // The two filters share these bits above their own 4-bit field at shift 0: flags at bits 6 and
    // 7, stages in bits 8-15.
    const std::vector<ParamField> filter_mapping = {{"squared_cutoff", F::Flag, 6, 1},
                                                    {"key_track", F::Flag, 7, 1},
                                                    {"stages", F::Stages, 8, 8}};
    // Each filter's list starts with its own field, then copies the shared mapping after it.
    std::vector<ParamField> biquad = {{"mode", F::Choice, 0, 4, kFilterModes}};
    biquad.insert(biquad.end(), filter_mapping.begin(), filter_mapping.end());
    std::vector<ParamField> svf = {{"outputs", F::OutputSet, 0, 4, kSvfOutputs}};
    svf.insert(svf.end(), filter_mapping.begin(), filter_mapping.end());

    // Each entry gives the kind code, the name the source uses, its parameter word count, whether
    // inputs are a plain list, the inputs in order and the fields. Codes are not contiguous, so
    // lookups search by value rather than index. VoiceManager's fields reach bit 31 (arp_restart
    // at shift 31, width 1), filling both of its words.
    return {
        {0, "Multiply", 0, false, {{"a", 1.0f}, {"b", 1.0f}}, {}},
        {1, "ChannelOutput", 0, false, {{"in", none}, {"volume", 1.0f}}, {}},
        {2, "Sum", 0, true, {}, {}},
        {3, "VoiceManager", 2, false,
         {{"template", none}, {"transpose", 0.0f}, {"aux", 0.0f}, {"arp_rate", 0.0f}},
         {{"key_low", F::Note, 0, 8},
          {"key_high", F::Note, 8, 8},
          {"arp_mode", F::Choice, 16, 4, kArpModes},
          {"arp_octaves", F::Number, 20, 4},
          {"arp_pattern", F::Pattern, 24, 5},
          {"polyphony", F::Polyphony, 29, 2},
          {"arp_restart", F::Flag, 31, 1}}},
        {4, "VoiceOutput", 0, false, {{"in", none}, {"amplitude", 1.0f}, {"alive", none}}, {}},
        {5, "Envelope", 1, false,
         {{"attack", 0.0f}, {"decay", 0.0f}, {"sustain", 1.0f}, {"release", 0.0f}, {"level", 1.0f}},
         {{"exponential", F::Flag, 6, 1}, {"decibel_level", F::Flag, 7, 1}}},
        {6, "Lfo", 1, false, {{"rate", 0.5f}, {"phase", 0.0f}, {"shape", 0.5f}, {"gain", 1.0f}},
         {{"waveform", F::Choice, 0, 8, kWaveforms},
          {"negative_offset", F::Flag, 8, 1},
          {"raw_output", F::Flag, 9, 1},
          {"tempo_sync", F::Flag, 11, 1}}},
        {7, "UnisonOscillator", 1, false,
         {{"mod", 0.0f}, {"phase", 0.0f}, {"shape", 0.5f}, {"coarse", 0.0f}, {"fine", 0.0f}, {"gain", 1.0f}},
         {{"waveform", F::Choice, 0, 8, kWaveforms},
          {"voices", F::Voices, 8, 3},
          {"follow_note", F::Flag, 11, 1},
          {"random_phase", F::Flag, 12, 1}}},
        {8, "Noise", 0, false, {{"color", 0.0f}, {"gain", 1.0f}}, {}},
        {9, "BiquadFilter", 1, false, {{"in", none}, {"cutoff", 1.0f}, {"resonance", 0.0f}, {"gain", 0.75f}},
         biquad},
        {12, "Distortion", 0, false, {{"in", none}, {"drive", 0.0f}}, {}},
        {13, "Panner", 0, false, {{"in", none}, {"position", 0.5f}}, {}},
        {15, "Gain", 0, false, {{"in", none}, {"gain", 1.0f}}, {}},
        {17, "Add", 0, false, {{"a", 0.0f}, {"b", 0.0f}}, {}},
        {20, "Crossfade", 0, false, {{"a", none}, {"b", none}, {"position", 0.5f}}, {}},
        {21, "Mixer", 0, true, {}, {}},
        {27, "ActiveFlag", 0, false, {{"of", none}}, {}},
        {29, "Controller", 1, false, scale_only,
         {{"number", F::Number, 0, 7}, {"channel", F::Number, 7, 9}}},
        {30, "Shaper", 1, false, {{"in", none}, {"amount", 0.0f}}, {{"mode", F::Choice, 0, 16, kShaperModes}}},
        {31, "StereoCrossmix", 0, false, {{"in", none}, {"amount", 0.0f}}, {}},
        {32, "Delay", 1, false, {{"in", none}, {"length", 0.5f}}, {{"mode", F::Choice, 0, 4, kDelayModes}}},
        {33, "FeedbackDelay", 1, false,
         {{"in", none}, {"length", 0.5f}, {"feedback", 0.5f}, {"damping", 0.0f}, {"mix", 0.5f}},
         {{"mode", F::Choice, 0, 4, kDelayModes}, {"ping_pong", F::Flag, 7, 1}}},
        {34, "DcBlocker", 0, false, {{"in", none}, {"pole", 0.9975f}}, {}},
        {35, "RandomValue", 0, false, scale_only, {}},
        {36, "Reverb", 0, false,
         {{"in", none}, {"input_gain", 0.5f}, {"room_size", 0.5f}, {"damping", 0.5f}, {"mix", 0.3f}, {"width", 1.0f}},
         {}},
        {38, "Compressor", 0, false,
         {{"in", none}, {"detector", none}, {"threshold", 0.75f}, {"ratio", 0.0f}, {"attack", 0.1f},
          {"release", 0.1f}},
         {}},
        {42, "SamplePlayer", 1, false,
         {{"wave", none}, {"start", 0.0f}, {"transpose", 0.0f}, {"direction", 0.0f}, {"aux1", 0.0f},
          {"aux2", 0.0f}, {"aux3", 0.0f}},
         {}},
        {43, "StateVariableFilter", 1, false, {{"in", none}, {"cutoff", 1.0f}, {"resonance", 0.0f}}, svf},
        {52, "WaveSource", 1, false, {}, {{"wave", F::Number, 0, 16}}},
        {65, "VoiceIncrement", 0, false, scale_only, {}},
        {66, "VoiceNote", 0, false, scale_only, {}},
        {67, "VoiceVelocity", 0, false, scale_only, {}},
        {68, "VoiceTrigger", 0, false, scale_only, {}},
        {69, "VoiceGate", 0, false, scale_only, {}},
        {70, "VoiceReserved", 0, false, scale_only, {}},
    };
}

// Built once on first call and kept for the program's life, so the pointers schema_of hands out
// stay valid; a local static's initialisation is thread-safe in C++11 and later.
const std::vector<KindSchema>& schemas() {
    static const std::vector<KindSchema> all = make_schemas();
    return all;
}

// Sharps only, so note_name never writes a flat.
constexpr std::array<std::string_view, 12> kPitchNames = {"C", "C#", "D", "D#", "E", "F",
                                                          "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

// A linear search over the table; an unknown code gives nullptr.
const KindSchema* schema_of(int kind) {
    for (const KindSchema& s : schemas())
        if (s.kind == kind) return &s;
    return nullptr;
}

// Matches the name exactly, case included; an unknown name gives nullptr.
const KindSchema* schema_of(std::string_view name) {
    for (const KindSchema& s : schemas())
        if (s.name == name) return &s;
    return nullptr;
}

// The width is shifted as 64 bits so a 32-bit field would not overflow; bits shifted past 31 are
// dropped by the cast. For Controller, number gives 0x7F and channel (shift 7, 9 bits) gives
// 0xFF80, so the mask is 0xFFFF.
uint32_t described_bits(const KindSchema& schema) {
    uint32_t mask = 0;
    for (const ParamField& f : schema.fields) {
        const uint64_t ones = (uint64_t{1} << f.bits) - 1;
        mask |= static_cast<uint32_t>(ones << f.shift);
    }
    return mask;
}

std::optional<int> parse_note(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // A leading digit means a plain number: every character must be a digit and the value is
    // refused once it passes 255, which also stops overflow on long input; leading zeros are
    // accepted.
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        int value = 0;
        for (char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 10 + (c - '0');
            if (value > 255) return std::nullopt;
        }
        return value;
    }
    // Semitones above C for each letter, indexed from 'A'.
    static constexpr int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') return std::nullopt;
    int pitch = kSteps[letter - 'A'];
    size_t i = 1;
    // Any run of '#' and 'b' is accepted and summed, so "C#b4" is 60; a lowercase 'b' here is a
    // flat, while the letter itself may be either case.
    while (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
        pitch += text[i] == '#' ? 1 : -1;
        ++i;
    }
    // A name with no octave is refused.
    if (i >= text.size()) return std::nullopt;
    bool negative = false;
    if (text[i] == '-') {
        negative = true;
        ++i;
    }
    // Exactly one digit must remain, so octaves run -9 to 9 before the range check; "-0" reads as
    // octave 0.
    if (i + 1 != text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    const int octave = (text[i] - '0') * (negative ? -1 : 1);
    // Octave -1 starts at 0: "C4" is (4+1)*12+0 = 60, "G9" is 127, and "G#9" (128) or "Cb-1" (-1)
    // fall outside 0-127 and are refused.
    const int note = (octave + 1) * 12 + pitch;
    if (note < 0 || note > 127) return std::nullopt;
    return note;
}

std::string note_name(int note) {
    // Out-of-range values print as a plain number. Inside the range, 61 gives "C#" and 61/12-1 =
    // 4, so "C#4", which parse_note reads back as 61.
    if (note < 0 || note > 127) return std::to_string(note);
    return std::string(kPitchNames[static_cast<size_t>(note % 12)]) + std::to_string(note / 12 - 1);
}

}  // namespace auralith::authoring
