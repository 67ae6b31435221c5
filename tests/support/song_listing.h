// A song image's nodes in word order, and a one-line-per-node listing of them
// for failure messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "song/kind_info.h"
#include "song/song_image.h"

namespace auralith::testing {

struct ListedNode {
    uint32_t word;
    int kind;
    bool shared;
    std::vector<uint16_t> inputs;  // input words
    std::vector<uint16_t> params;
    bool reached = false;  // built by the engine: reachable from the root
};

// Follows input words from the root (voice templates included, as a
// VoiceManager's input 0 is an input word like any other).
inline void mark_reached(std::vector<ListedNode>& nodes) {
    std::vector<int> at_word(nodes.empty() ? 0 : nodes.back().word + 1, -1);
    for (size_t i = 0; i < nodes.size(); ++i) at_word[nodes[i].word] = static_cast<int>(i);
    std::vector<int> stack;
    if (!nodes.empty()) stack.push_back(0);
    while (!stack.empty()) {
        ListedNode& n = nodes[static_cast<size_t>(stack.back())];
        stack.pop_back();
        if (n.reached) continue;
        n.reached = true;
        for (uint16_t x : n.inputs)
            if (x < at_word.size() && at_word[x] >= 0) stack.push_back(at_word[x]);
    }
}

// The node area read from word 0 on; stops at a word that names no kind.
inline std::vector<ListedNode> list_nodes(const SongImage& song) {
    std::vector<ListedNode> nodes;
    uint32_t w = 0;
    while (w < song.first_constant_word) {
        const uint16_t nw = song.words[w];
        const KindInfo* info = kind_info(node_kind(nw));
        if (info == nullptr) break;
        ListedNode n{w, info->kind, node_shared(nw), {}, {}};
        const uint32_t inputs = static_cast<uint32_t>(node_input_count(nw));
        const uint32_t end = w + 1 + inputs + static_cast<uint32_t>(info->param_words);
        if (end > song.words.size()) break;
        n.inputs.assign(song.words.begin() + w + 1, song.words.begin() + w + 1 + inputs);
        n.params.assign(song.words.begin() + w + 1 + inputs, song.words.begin() + end);
        nodes.push_back(std::move(n));
        w = end;
    }
    mark_reached(nodes);
    return nodes;
}

inline float float_at(const SongImage& song, uint32_t w) {
    const uint32_t bits = song.words[w] | (static_cast<uint32_t>(song.words[w + 1]) << 16);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// What an input word names: "@57" for a node, "0.5" or "(0.5,-1)" for a constant.
inline std::string input_text(const SongImage& song, uint16_t x) {
    std::ostringstream out;
    if (x < song.first_constant_word) out << '@' << x;
    else if (x < song.first_stereo_word) out << float_at(song, x);
    else if (x + 3u < song.total_words) out << '(' << float_at(song, x) << ',' << float_at(song, x + 2u) << ')';
    else out << "?" << x;
    return out.str();
}

// "@57 Envelope voice [0.1 @60 0.5 0 1] params 0x40", one line per node.
inline std::string describe_nodes(const SongImage& song) {
    std::ostringstream out;
    for (const ListedNode& n : list_nodes(song)) {
        out << '@' << n.word << ' ' << kind_info(n.kind)->name << (n.shared ? " shared [" : " voice [");
        for (size_t i = 0; i < n.inputs.size(); ++i) out << (i ? " " : "") << input_text(song, n.inputs[i]);
        out << ']';
        if (!n.params.empty()) {
            out << " params" << std::hex;
            for (uint16_t p : n.params) out << " 0x" << p;
            out << std::dec;
        }
        out << '\n';
    }
    return out.str();
}

}  // namespace auralith::testing
