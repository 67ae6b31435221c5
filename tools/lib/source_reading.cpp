// Checked readers of scalars in the song source; each failure names the position.
#include <set>

#include "node_schema.h"
#include "source_internal.h"
#include "source_values.h"

namespace auralith::authoring::detail {

std::string text_of(const YAML::Node& node, const std::string& what) {
    if (!node || !node.IsScalar()) fail(node, what + " must be a single value");
    return node.Scalar();
}

uint64_t unsigned_of(const YAML::Node& node, const std::string& what, uint64_t max) {
    const std::string text = text_of(node, what);
    const auto value = parse_unsigned(text);
    if (!value) fail(node, what + ": '" + text + "' is not a whole number of 0 or more");
    if (*value > max) fail(node, what + ": " + text + " is above the largest allowed, " + std::to_string(max));
    return *value;
}

int64_t signed_of(const YAML::Node& node, const std::string& what, int64_t min, int64_t max) {
    const std::string text = text_of(node, what);
    const auto value = parse_signed(text);
    if (!value) fail(node, what + ": '" + text + "' is not a whole number");
    if (*value < min || *value > max)
        fail(node, what + ": " + text + " is outside " + std::to_string(min) + " to " + std::to_string(max));
    return *value;
}

double decimal_of(const YAML::Node& node, const std::string& what) {
    const std::string text = text_of(node, what);
    const auto value = parse_decimal(text);
    if (!value) fail(node, what + ": '" + text + "' is not a number");
    return *value;
}

bool bool_of(const YAML::Node& node, const std::string& what) {
    const std::string text = text_of(node, what);
    if (text == "true" || text == "yes") return true;
    if (text == "false" || text == "no") return false;
    fail(node, what + " must be true or false");
}

int note_of(const YAML::Node& node, const std::string& what) {
    const std::string text = text_of(node, what);
    const auto note = parse_note(text);
    if (!note) fail(node, what + ": '" + text + "' is not a note (C4 is 60; or a number 0 to 255)");
    return *note;
}

void check_keys(const YAML::Node& map, const std::vector<std::string>& known, const std::string& what) {
    if (!map.IsMap()) fail(map, what + " must be a map");
    std::set<std::string> seen;
    for (const auto& entry : map) {
        const std::string key = text_of(entry.first, "key");
        if (!seen.insert(key).second) fail(entry.first, what + ": '" + key + "' is given twice");
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            std::string list;
            for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
            fail(entry.first, what + " has no setting '" + key + "' (known: " + list + ")");
        }
    }
}

}  // namespace auralith::authoring::detail
