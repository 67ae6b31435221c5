// How the song source names each node kind's inputs and parameter bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace auralith::authoring {

// One named input. A default makes the input optional: an omitted input reads
// a mono constant of that value.
struct InputName {
    std::string_view name;
    std::optional<float> default_value;
};

// One named field of a node's parameter words (the VoiceManager's two words
// are one 32-bit value, low word first).
enum class FieldType {
    Number,     // an unsigned number: value << shift
    Note,       // a note name or number 0-255
    Choice,     // a name from `choices` (index = code) or a number
    Flag,       // one bit, listed under `flags:`
    Voices,     // unison voice count 1-8, stored minus one
    Stages,     // cascade length 1 or an even count; stored halved
    Polyphony,  // 64, 32, 16 or 8 voices, stored as the shift 0-3
    Pattern,    // an arpeggio pattern by name or number
    OutputSet,  // the state-variable filter's summed outputs, a list of names
};

struct ParamField {
    std::string_view key;  // key in the source, or the flag's name
    FieldType type;
    int shift;
    int bits;  // width of the field
    std::vector<std::string_view> choices = {};
};

struct KindSchema {
    int kind;
    std::string_view name;
    int param_words;
    bool variadic;  // Sum and Mixer: inputs are a plain list
    std::vector<InputName> inputs;
    std::vector<ParamField> fields;
};

const KindSchema* schema_of(int kind);
const KindSchema* schema_of(std::string_view name);

// Every bit that some field of the kind describes.
uint32_t described_bits(const KindSchema& schema);

// Note names: "C4" is 60, sharps with '#', flats with 'b', octave -1 to 9.
std::optional<int> parse_note(std::string_view text);
std::string note_name(int note);

}  // namespace auralith::authoring
