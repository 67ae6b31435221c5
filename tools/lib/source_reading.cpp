// Checked readers of scalars in the song source; each failure names the position.
#include <algorithm>
#include <set>

#include "node_schema.h"
#include "source_internal.h"
#include "source_keys.h"
#include "source_values.h"
#include "song/song_file.h"

namespace auralith::authoring::detail {

// Fails on an absent or non-scalar node and on text that is not valid UTF-8; otherwise returns the
// scalar exactly as written.
std::string text_of(const YAML::Node& node, const std::string& what) {
    if (!node || !node.IsScalar()) fail(node, what + " must be a single value");
    // The song file keeps its texts as UTF-8, and messages quote what was written.
    if (!valid_utf8(node.Scalar())) fail(node, what + " is not UTF-8 text");
    return node.Scalar();
}

// Accepts only what parse_unsigned reads, bounded inclusively by max, and the message quotes that
// bound.
uint64_t unsigned_of(const YAML::Node& node, const std::string& what, uint64_t max) {
    const std::string text = text_of(node, what);
    const auto value = parse_unsigned(text);
    if (!value) fail(node, what + ": '" + text + "' is not a whole number of 0 or more");
    if (*value > max) fail(node, what + ": " + text + " is above the largest allowed, " + std::to_string(max));
    return *value;
}

// Both bounds are inclusive.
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

// Accepts exactly true, yes, false or no; the comparison is case-sensitive, so "True" fails.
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

namespace {

// Edits (insert, delete, replace, swap two neighbours) from one key to another.
size_t edit_distance(const std::string& a, const std::string& b) {
    // Optimal string alignment distance over a full (a+1) by (b+1) table. A swap of two neighbours
    // costs one, so "tempo" and "tmepo" are 1 apart.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The allowed key a mistyped one most likely meant, or "" when none is close:
// one edit for short keys, two from six letters on.
std::string likely_meant(const std::string& key, const KeyList& known) {
    // Keys over 64 characters get no suggestion, which keeps the quadratic table small.
    if (key.size() > 64) return {};
    const size_t allowed = key.size() >= 6 ? 2 : 1;
    std::string best;
    // Starting one past the allowed distance means only keys within it can win. The strict < keeps
    // the earliest of equally close keys in list order.
    size_t best_distance = allowed + 1;
    for (const std::string& k : known) {
        const size_t distance = edit_distance(key, k);
        if (distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

// Keeps a's order, then appends b's keys not already present, so a shared key appears once.
KeyList either_keys(const KeyList& a, const KeyList& b) {
    KeyList all = a;
    for (const std::string& k : b)
        if (std::find(all.begin(), all.end(), k) == all.end()) all.push_back(k);
    return all;
}

// Every key must be scalar UTF-8 text. A repeated key fails. An unknown key fails with the full
// allowed list and, when one is close, a suggestion.
void check_keys(const YAML::Node& map, const KeyList& known, const std::string& what) {
    if (!map.IsMap()) fail(map, what + " must be a map");
    std::set<std::string> seen;
    for (const auto& entry : map) {
        const std::string key = text_of(entry.first, "key");
        if (!seen.insert(key).second) fail(entry.first, what + ": '" + key + "' is given twice");
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            std::string list;
            for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
            const std::string meant = likely_meant(key, known);
            fail(entry.first, what + " has no setting '" + key + "'" +
                                  (meant.empty() ? "" : " (did you mean '" + meant + "'?)") + "; allowed: " + list);
        }
    }
}

}  // namespace auralith::authoring::detail
