// What a song stores for each node kind: its name, parameter words and inputs.
#pragma once

#include <string_view>

namespace auralith {

struct KindInfo {
    int kind;
    std::string_view name;  // as in NodeKind
    int param_words;        // stored after the input words
    int inputs;             // inputs the kind reads; -1 for any number up to 16
};

// Null for a kind number that names no kind (and for Constant, which never
// stands in the node area).
const KindInfo* kind_info(int kind);
const KindInfo* kind_info(std::string_view name);

}  // namespace auralith
