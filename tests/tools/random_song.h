// Random song images for round-trip tests: any layout the source must be able to describe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "node_schema.h"
#include "song/song_image.h"

namespace auralith::testing {

// Images with the fixed skeleton and otherwise arbitrary content: nodes of
// every kind with any parameter bits, odd input counts, bit 7 set, words that
// belong to no node, repeated and unused constants (NaNs and signed zeros
// included), arpeggio areas of every shape, tracks of every kind, bytes after
// the end marker, titles with quotes, line breaks, controls and characters of
// every UTF-8 length (a song holds only UTF-8 text) and banks of random bytes.
class RandomSong {
public:
    // Every random draw goes through rng_, a std::mt19937, so the same seed always builds the same
    // image.
    explicit RandomSong(uint32_t seed) : rng_(seed) {}

    // Order matters here: make_nodes picks constant slots from the lists that make_constants
    // fills, and layout needs the finished nodes. make_arp_area appends its words after the
    // constant words that layout wrote. The sequence, texts and bank are independent of the word
    // area.
    SongImage make() {
        SongImage song;
        make_constants();
        make_nodes();
        layout(song);
        make_arp_area(song);
        make_sequence(song);
        song.title = random_text();
        song.author = random_text();
        // About three images in ten get a bank of 1 to 200 random bytes.
        if (chance(0.3)) song.bank = random_bytes(uniform(1, 200));
        return song;
    }

private:
    // One entry of the node area before layout. Input words are resolved to word offsets only in
    // layout, once every node's position is known.
    struct Node {
        int kind = -1;  // -1: raw words
        int inputs = 0;
        bool shared = true;
        bool bit7 = false;
        // Slots count the mono constants first, then the stereo pairs. With 3 mono constants, -1
        // is mono slot 0 and -5 is slot 4, the second stereo pair.
        std::vector<int> input_targets;  // >= 0 node index, < 0: -1 - constant slot
        std::vector<uint16_t> params;
        std::vector<uint16_t> raw;
    };

    std::mt19937 rng_;
    // Each stereo pair is two entries, left then right, so the number of stereo slots is
    // stereo_.size() / 2.
    std::vector<uint32_t> mono_, stereo_;  // float bits; stereo holds pairs
    std::vector<Node> nodes_;               // 0 root, 1-16 channels, 17-32 sums, then the rest

    // Both bounds are inclusive.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    uint16_t word() { return static_cast<uint16_t>(uniform(0, 0xFFFF)); }

    // A value comes from the fixed list with chance 0.2, from the plain list with chance 0.8 × 0.3
    // = 0.24, and is any 32-bit pattern otherwise.
    uint32_t random_float_bits() {
        static const uint32_t kOdd[] = {0x80000000u, 0x7FC00000u, 0x7FC00001u, 0xFFC12345u, 0x7F800000u,
                                        0xFF800000u, 0x00000001u, 0x3F800000u};
        if (chance(0.2)) return kOdd[uniform(0, 7)];
        if (chance(0.3)) {  // a few plain values, so that values repeat
            static const float kPlain[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.1f, -0.75f};
            float v = kPlain[uniform(0, 5)];
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            return bits;
        }
        return static_cast<uint32_t>(std::uniform_int_distribution<uint64_t>(0, 0xFFFFFFFFu)(rng_));
    }

    // There is at least one mono constant, so make_nodes always has a constant slot to draw from
    // uniform(0, slots - 1).
    void make_constants() {
        const int mono = uniform(1, 12), stereo = uniform(0, 4);
        for (int i = 0; i < mono; ++i) mono_.push_back(random_float_bits());
        for (int i = 0; i < stereo; ++i) {
            const uint32_t left = random_float_bits();
            stereo_.push_back(left);
            stereo_.push_back(chance(0.3) ? left : random_float_bits());
        }
        // Indices 2 and 3 are the second pair, so the copy needs at least two pairs. It gives a
        // stereo constant that appears twice.
        if (stereo >= 2 && chance(0.5)) {  // the same pair twice
            stereo_[2] = stereo_[0];
            stereo_[3] = stereo_[1];
        }
    }

    // random_node dereferences schema_of() for the chosen kind without a check, so every kind in
    // this list needs a schema.
    int random_kind() {
        static const int kKinds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  12, 13, 15, 17, 20, 21, 27, 29,
                                     30, 31, 32, 33, 34, 35, 36, 38, 42, 43, 52, 65, 66, 67, 68, 69, 70};
        return kKinds[uniform(0, static_cast<int>(sizeof kKinds / sizeof kKinds[0]) - 1)];
    }

    // Variadic kinds, and one in ten of the others, get 0 to 16 inputs, so the input count can
    // disagree with the schema. The parameter count always follows the schema, and about three
    // parameters in ten are zero. The inputs are wired later in make_nodes.
    Node random_node(int kind) {
        const authoring::KindSchema* schema = authoring::schema_of(kind);
        Node n;
        n.kind = kind;
        n.inputs = schema->variadic || chance(0.1) ? uniform(0, 16) : static_cast<int>(schema->inputs.size());
        n.shared = chance(0.5);
        n.bit7 = chance(0.1);
        for (int i = 0; i < schema->param_words; ++i) n.params.push_back(chance(0.3) ? 0 : word());
        return n;
    }

    // The skeleton comes first and fixes the indices the rest relies on: 0 is the root, 1-16 the
    // channels, 17-32 the sums, and 33 the optional mixer. Then come 0 to 25 random nodes, about
    // one in ten of them raw words.
    void make_nodes() {
        Node root;
        // The root is kind 0 with chance 0.8, and kind 17 or kind 13 with chance 0.1 each.
        root.kind = chance(0.8) ? 0 : (chance(0.5) ? 17 : 13);
        root.inputs = 2;
        root.bit7 = chance(0.1);
        nodes_.push_back(root);
        for (int c = 0; c < 16; ++c) {
            Node ch;
            ch.kind = 1;
            ch.inputs = 2;
            ch.bit7 = chance(0.05);
            nodes_.push_back(ch);
        }
        for (int c = 0; c < 16; ++c) {
            Node sum;
            // Sums start with no inputs. They are wired at the end, and only from kind-3 nodes.
            sum.kind = 2;
            sum.bit7 = chance(0.05);
            nodes_.push_back(sum);
        }
        // When it is present, the mixer is pushed right after the sums, so it sits at index 33. It
        // is wired to channels 1-16 here, and the wiring loop skips it because its targets are
        // already set.
        const bool standard_mixer = chance(0.6);
        if (standard_mixer) {
            Node mixer;
            mixer.kind = 21;
            mixer.inputs = 16;
            for (int c = 0; c < 16; ++c) mixer.input_targets.push_back(1 + c);
            nodes_.push_back(mixer);
        }
        const int count = uniform(0, 25);
        for (int i = 0; i < count; ++i) {
            if (chance(0.1)) {
                Node raw;
                for (int k = uniform(1, 4); k > 0; --k) raw.raw.push_back(word());
                nodes_.push_back(raw);
            } else {
                nodes_.push_back(random_node(random_kind()));
            }
        }
        // Every VoiceManager plays a per-voice template.
        std::vector<int> voice_nodes, managers;
        // Kind-3 nodes are forced shared. Every other non-raw node from 33 on that is not shared
        // counts as a per-voice node.
        for (size_t i = 33; i < nodes_.size(); ++i) {
            if (nodes_[i].kind < 0) continue;
            if (nodes_[i].kind == 3) nodes_[i].shared = true;
            else if (!nodes_[i].shared) voice_nodes.push_back(static_cast<int>(i));
        }
        for (size_t i = 33; i < nodes_.size(); ++i)
            if (nodes_[i].kind == 3) managers.push_back(static_cast<int>(i));
        // When there is a manager but no per-voice node, a non-shared kind-4 node is added, so the
        // pick for a manager's first input always has a candidate. The new node is wired by the
        // loop below like any other.
        if (!managers.empty() && voice_nodes.empty()) {
            Node voice = random_node(4);
            voice.shared = false;
            nodes_.push_back(voice);
            voice_nodes.push_back(static_cast<int>(nodes_.size() - 1));
        }
        // Inputs: any node that is not raw words, or any constant slot.
        std::vector<int> targets;
        for (size_t i = 0; i < nodes_.size(); ++i)
            if (nodes_[i].kind >= 0) targets.push_back(static_cast<int>(i));
        // This is the number of constant slots: one per mono value and one per stereo pair.
        const int slots = static_cast<int>(mono_.size() + stereo_.size() / 2);
        for (size_t i = 0; i < nodes_.size(); ++i) {
            Node& n = nodes_[i];
            // This skips raw words, the sums and nodes already wired. It does wire the root and
            // the channels.
            if (n.kind < 0 || (i >= 17 && i < 33) || !n.input_targets.empty()) continue;
            for (int k = 0; k < n.inputs; ++k) {
                // A manager's first input always points at a per-voice node. Each other input
                // picks a non-raw node or a constant slot with even odds.
                if (n.kind == 3 && k == 0) n.input_targets.push_back(voice_nodes[static_cast<size_t>(uniform(0, static_cast<int>(voice_nodes.size()) - 1))]);
                else if (chance(0.5)) n.input_targets.push_back(targets[static_cast<size_t>(uniform(0, static_cast<int>(targets.size()) - 1))]);
                else n.input_targets.push_back(-1 - uniform(0, slots - 1));
            }
        }
        // The root has two inputs, so index 0 exists. Pointing it at the mixer keeps the standard
        // path from root to mixer to channels.
        if (standard_mixer) nodes_[0].input_targets[0] = 33;
        for (int c = 0; c < 16 && !managers.empty(); ++c) {
            Node& sum = nodes_[static_cast<size_t>(17 + c)];
            for (int k = uniform(0, 3); k > 0; --k)
                sum.input_targets.push_back(managers[static_cast<size_t>(uniform(0, static_cast<int>(managers.size()) - 1))]);
            // Each sum's input count is set to its target count, so layout sizes the node to match
            // the words it writes.
            sum.inputs = static_cast<int>(sum.input_targets.size());
        }
    }

    // The first pass gives each node its starting word: one header word, one per input and one per
    // parameter, or the length of its raw words. For example, a root with 2 inputs and no
    // parameters takes 3 words, so channel 1 starts at word 3. Knowing these offsets first lets
    // the second pass write references to later nodes.
    void layout(SongImage& song) {
        std::vector<uint32_t> at(nodes_.size());
        uint32_t w = 0;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            at[i] = w;
            const Node& n = nodes_[i];
            w += n.kind < 0 ? static_cast<uint32_t>(n.raw.size()) : 1 + static_cast<uint32_t>(n.inputs + n.params.size());
        }
        song.first_constant_word = w;
        // Each constant takes two words, and each stereo pair four. For example, with w = 100 and
        // 3 mono values, the stereo constants start at 106.
        song.first_stereo_word = w + 2 * static_cast<uint32_t>(mono_.size());
        song.total_words = song.first_stereo_word + 2 * static_cast<uint32_t>(stereo_.size());
        auto& words = song.words;
        for (const Node& n : nodes_) {
            if (n.kind < 0) {
                words.insert(words.end(), n.raw.begin(), n.raw.end());
                continue;
            }
            // Bit 7 is ORed into the header word after make_node_word builds it.
            words.push_back(static_cast<uint16_t>(make_node_word(n.kind, n.inputs, n.shared) | (n.bit7 ? 0x80 : 0)));
            for (int t : n.input_targets) {
                if (t >= 0) {
                    words.push_back(static_cast<uint16_t>(at[static_cast<size_t>(t)]));
                } else {
                    const uint32_t slot = static_cast<uint32_t>(-1 - t);
                    // Mono slot k becomes first_constant_word + 2k. Stereo pair j = k - mono count
                    // becomes first_stereo_word + 4j.
                    words.push_back(static_cast<uint16_t>(
                        slot < mono_.size() ? song.first_constant_word + 2 * slot
                                            : song.first_stereo_word + 4 * (slot - static_cast<uint32_t>(mono_.size()))));
                }
            }
            words.insert(words.end(), n.params.begin(), n.params.end());
        }
        for (uint32_t bits : mono_) {
            // Each float's bits are written low half first, then high half.
            words.push_back(static_cast<uint16_t>(bits));
            words.push_back(static_cast<uint16_t>(bits >> 16));
        }
        for (uint32_t bits : stereo_) {
            words.push_back(static_cast<uint16_t>(bits));
            words.push_back(static_cast<uint16_t>(bits >> 16));
        }
    }

    // Three images in ten have no arpeggio area. Otherwise there is a first word, which is 1 six
    // times in ten. Then come 0 to 3 patterns, each a word from 0 to 31 followed by 32 step words
    // that are either all the same or random with some zeros. Some images also get 1 to 32
    // trailing words.
    void make_arp_area(SongImage& song) {
        if (chance(0.3)) return;
        song.words.push_back(chance(0.6) ? 1 : word());
        for (int p = uniform(0, 3); p > 0; --p) {
            song.words.push_back(static_cast<uint16_t>(uniform(0, 31)));
            const bool uniform_steps = chance(0.5);
            const uint16_t step = word();
            for (int s = 0; s < 32; ++s) song.words.push_back(uniform_steps ? step : (chance(0.3) ? 0 : word()));
        }
        for (int t = chance(0.2) ? uniform(1, 32) : 0; t > 0; --t) song.words.push_back(word());
    }

    void make_sequence(SongImage& song) {
        // The tempo is usually a whole 40-200 bpm plus a multiple of 0.25. Otherwise it is any
        // float from 1 to 400.
        song.sequence.tempo = chance(0.7) ? static_cast<float>(uniform(40, 200)) + 0.25f * static_cast<float>(uniform(0, 3))
                                          : std::uniform_real_distribution<float>(1.0f, 400.0f)(rng_);
        song.sequence.samples_per_tick = static_cast<uint32_t>(uniform(1, 255));
        song.sequence.song_length = static_cast<uint32_t>(uniform(0, 1 << 30));
        std::vector<uint8_t> bytes;
        for (int t = uniform(0, 6); t > 0; --t) {
            // Kinds 0, 1 and 3 appear twice in the list, so they are drawn twice as often as 2, 7
            // and 15.
            static const uint32_t kKinds[] = {0, 1, 3, 0, 1, 3, 2, 7, 15};
            const uint32_t kind = kKinds[uniform(0, 8)];
            const uint32_t n = static_cast<uint32_t>(uniform(0, 12));
            const uint32_t controller = kind == 3 ? static_cast<uint32_t>(uniform(0, 127))
                                                  : (chance(0.8) ? 0 : static_cast<uint32_t>(uniform(0, 255)));
            // The header is written little-endian. It holds the count in the low bits, the
            // controller from bit 16, the kind from bit 24 and four random bits from bit 28. Only
            // kind 3 always gets a controller.
            const uint32_t header = n | (controller << 16) | (kind << 24) | (static_cast<uint32_t>(uniform(0, 15)) << 28);
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(header >> (8 * i)));
            std::vector<uint32_t> ticks;
            for (uint32_t i = 0; i < n; ++i) ticks.push_back(static_cast<uint32_t>(uniform(0, 0xFFFFFF)));
            if (chance(0.8)) std::sort(ticks.begin(), ticks.end());
            // The 24-bit ticks are written as three planes: every low byte, then every middle
            // byte, then every high byte. One track in five keeps its ticks unsorted.
            for (int plane = 0; plane < 3; ++plane)
                for (uint32_t tick : ticks) bytes.push_back(static_cast<uint8_t>(tick >> (8 * plane)));
            // The planes after the three tick planes are filled with random bytes,
            // track_planes(kind) - 3 per event.
            for (uint32_t i = 0; i < n * (track_planes(kind) - 3); ++i) bytes.push_back(static_cast<uint8_t>(uniform(0, 255)));
        }
        if (chance(0.15)) {  // an end header inside the bytes, and bytes nothing reads
            for (int i = 0; i < 4; ++i) bytes.push_back(0xFF);
            for (int i = uniform(0, 6); i > 0; --i) bytes.push_back(static_cast<uint8_t>(uniform(0, 255)));
        } else if (chance(0.1)) {  // an end header that the marker completes
            for (int i = uniform(1, 3); i > 0; --i) bytes.push_back(0xFF);
        }
        // The raw track bytes are coded by encode_events before they are stored in the sequence.
        song.sequence.coded = encode_events(bytes);
    }

    std::string random_text() {
        // Three texts in ten are empty. The others join 1 to 4 pieces drawn with repetition, so a
        // piece can appear more than once.
        if (chance(0.3)) return {};
        static const std::vector<std::string> kPieces = {"Night", " ", "\"quoted\"", "back\\slash", "line\nbreak",
                                                         "tab\t", "caf\xC3\xA9", "\xE2\x99\xAB", ": colon", "# hash",
                                                         "- dash", "'single'", "\x7F", "\xC2\x85", "\xF0\x9F\x8E\xB5"};
        std::string text;
        for (int i = uniform(1, 4); i > 0; --i) text += kPieces[static_cast<size_t>(uniform(0, static_cast<int>(kPieces.size()) - 1))];
        return text;
    }

    // Each byte is drawn on its own from 0 to 255. The bank gets between 1 and 200 of them.
    std::vector<uint8_t> random_bytes(int n) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(uniform(0, 255)));
        return bytes;
    }
};

}  // namespace auralith::testing
