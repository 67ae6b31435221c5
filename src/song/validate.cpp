// Checks that a song image is safe to render: every word, track and pattern in range.
//
// The engine trusts the image completely: instantiate indexes the word tables
// with input words, node kinds read their inputs and parameter words without a
// test, the event sweep reads track planes by header counts. Everything those
// reads rely on is checked here, once, before an Engine is made.
#include "song/validate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "song/kind_info.h"
#include "song/node_kind.h"

namespace auralith {

namespace {

// Input words are 16 bits wide: no word past 65535 can be named.
constexpr uint32_t kMaxTotalWords = 65536;
constexpr size_t kMaxArpAreaWords = 1 + static_cast<size_t>(kArpPatternWords) * kMaxArpPatterns;
constexpr int kMaxArpLoopStep = 31;
constexpr int kVoiceManagerKind = static_cast<int>(NodeKind::VoiceManager);

// The Reverb keeps state in input slots 8 to 11; more inputs than 8 would have
// their pointers overwritten, and a voice release walking them would follow
// doubles as node pointers.
constexpr int kMaxReverbInputs = 8;

std::string word_text(uint64_t w) { return "word " + std::to_string(w); }

class SongChecker {
public:
    explicit SongChecker(const SongImage& song) : s_(song) {}

    std::string run() {
        std::string problem = check_counts();
        if (problem.empty()) problem = check_fixed_positions();
        if (problem.empty()) problem = walk_graph();
        if (problem.empty()) problem = check_fixed_nodes_reached();
        if (problem.empty()) problem = check_random_loops();
        if (problem.empty()) problem = check_sequence();
        return problem;
    }

    // After a successful run: whether any node the engine can build has `kind`.
    bool reaches(NodeKind kind) const {
        for (uint32_t w = 0; w < reached_.size(); ++w)
            if (reached_[w] != 0 && kind_at(w) == static_cast<int>(kind)) return true;
        return false;
    }

private:
    uint16_t word(uint32_t w) const { return s_.words[w]; }
    bool is_node_word(uint32_t w) const { return w < s_.first_constant_word; }
    int kind_at(uint32_t w) const { return node_kind(word(w)); }
    uint32_t input_word(uint32_t node, int i) const { return word(node + 1 + static_cast<uint32_t>(i)); }
    const uint16_t* params(uint32_t node) const {
        return s_.words.data() + node + 1 + static_cast<uint32_t>(node_input_count(word(node)));
    }
    uint32_t voice_manager_parameter(uint32_t node) const {
        const uint16_t* p = params(node);
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 16);
    }

    // "node at word 57 (Envelope)"
    std::string label(uint32_t w) const {
        const KindInfo* info = kind_info(kind_at(w));
        return "node at " + word_text(w) + (info ? " (" + std::string(info->name) + ")" : "");
    }

    std::string check_counts() const {
        const uint32_t fc = s_.first_constant_word, fs = s_.first_stereo_word, total = s_.total_words;
        if (fc > fs)
            return "counts out of order: first_constant_word " + std::to_string(fc) + " is above first_stereo_word " +
                   std::to_string(fs);
        if (fs > total)
            return "counts out of order: first_stereo_word " + std::to_string(fs) + " is above total_words " +
                   std::to_string(total);
        if (total > kMaxTotalWords)
            return "total_words " + std::to_string(total) + " is above 65536, the most 16-bit input words can name";
        if (total > s_.words.size())
            return "total_words is " + std::to_string(total) + " but the word stream holds only " +
                   std::to_string(s_.words.size()) + " words";
        if ((fs - fc) % 2 != 0)
            return "the mono constant area (words " + std::to_string(fc) + " to " + std::to_string(fs) +
                   ") has an odd number of words";
        if ((total - fs) % 4 != 0)
            return "the stereo constant area (words " + std::to_string(fs) + " to " + std::to_string(total) +
                   ") is not a multiple of 4 words";
        if (s_.words.size() - total > kMaxArpAreaWords)
            return "the word stream runs " + std::to_string(s_.words.size() - total) +
                   " words past total_words; the arpeggio area holds at most " + std::to_string(kMaxArpAreaWords);
        return {};
    }

    // The nodes the player finds by position: root, channel outputs, Sum chain.
    std::string check_fixed_positions() {
        const uint32_t fc = s_.first_constant_word;
        auto outside = [&](uint32_t w, const std::string& what) {
            return word_text(w) + " must hold " + what + ", but the node area ends at " + word_text(fc);
        };
        if (!is_node_word(0)) return outside(0, "the root node");
        if (std::string p = check_node(0); !p.empty()) return p;
        const uint16_t root = word(0);
        if (!node_shared(root) || node_input_count(root) != 2 || kind_info(node_kind(root))->param_words != 0)
            return "the root at word 0 must be a shared node with 2 inputs and no parameter words";

        for (int c = 0; c < kChannelCount; ++c) {
            const uint32_t w = channel_word(c);
            const std::string what = "the ChannelOutput of channel " + std::to_string(c);
            if (!is_node_word(w)) return outside(w, what);
            const uint16_t nw = word(w);
            if (node_kind(nw) != static_cast<int>(NodeKind::ChannelOutput) || !node_shared(nw) ||
                node_input_count(nw) != 2)
                return word_text(w) + " must hold " + what + ": shared, kind 1, 2 inputs";
            if (std::string p = check_node(w); !p.empty()) return p;
        }

        uint32_t w = kSumChainWord;
        for (int c = 0; c < kChannelCount; ++c) {
            const std::string what = "the Sum of channel " + std::to_string(c);
            if (!is_node_word(w)) return outside(w, what);
            const uint16_t nw = word(w);
            if (node_kind(nw) != static_cast<int>(NodeKind::Sum) || !node_shared(nw))
                return word_text(w) + " must hold " + what + ": shared, kind 2";
            if (std::string p = check_node(w); !p.empty()) return p;
            sum_words_[static_cast<size_t>(c)] = w;
            const int n = node_input_count(nw);
            for (int i = 0; i < n; ++i) {
                // note_event treats every layer as a shared VoiceManager.
                const uint32_t x = input_word(w, i);
                if (!is_node_word(x) || node_kind(word(x)) != kVoiceManagerKind || !node_shared(word(x)))
                    return what + " at " + word_text(w) + ": input " + std::to_string(i) + " names " + word_text(x) +
                           ", which is not a shared VoiceManager";
            }
            w += 1 + static_cast<uint32_t>(n);
        }
        return {};
    }

    // One node's own words: kind, input count, where its words lie, what its
    // inputs name, and the parameters its kind uses as indexes.
    std::string check_node(uint32_t w) const {
        const uint16_t nw = word(w);
        const int kind = node_kind(nw);
        const int n = node_input_count(nw);
        if (kind == static_cast<int>(NodeKind::Constant))
            return "node at " + word_text(w) + " has kind 64 (Constant), which never stands in the node area";
        const KindInfo* info = kind_info(kind);
        if (info == nullptr) return "node at " + word_text(w) + " has kind " + std::to_string(kind) + ", which has no routine";
        if (n > kMaxInputs) return label(w) + " has " + std::to_string(n) + " inputs (at most 16)";
        if (n < info->inputs)
            return label(w) + " reads input " + std::to_string(info->inputs - 1) + " but has " + std::to_string(n) +
                   " inputs";
        if (kind == static_cast<int>(NodeKind::Reverb) && n > kMaxReverbInputs)
            return label(w) + " has " + std::to_string(n) + " inputs; its state takes input slots 8 to 11";
        if (static_cast<uint64_t>(w) + static_cast<uint64_t>(n) >= s_.first_constant_word)
            return label(w) + ": its " + std::to_string(n) + " input words run past the node area, which ends at " +
                   word_text(s_.first_constant_word);
        if (static_cast<uint64_t>(w) + 1 + static_cast<uint64_t>(n) + static_cast<uint64_t>(info->param_words) >
            s_.words.size())
            return label(w) + ": its parameter words run past the end of the word stream (" +
                   std::to_string(s_.words.size()) + " words)";
        for (int i = 0; i < n; ++i)
            if (std::string p = check_input(w, i); !p.empty()) return p;
        return check_parameters(w);
    }

    std::string check_input(uint32_t w, int i) const {
        const uint32_t x = input_word(w, i);
        const std::string where = label(w) + ": input " + std::to_string(i) + " names " + word_text(x);
        if (is_node_word(x)) {
            // Instantiated in shared mode, a per-voice input is a null pointer
            // that the node would tick. Only a VoiceManager's template slot is
            // never evaluated.
            const bool template_slot = kind_at(w) == kVoiceManagerKind && i == 0;
            if (node_shared(word(w)) && !node_shared(word(x)) && !template_slot)
                return "shared " + label(w) + " reads per-voice " + label(x) + " as input " + std::to_string(i);
            return {};
        }
        if (x < s_.first_stereo_word) {
            if ((x - s_.first_constant_word) % 2 != 0)
                return where + ", inside a mono constant (slots start at " + word_text(s_.first_constant_word) +
                       ", every 2 words)";
            return {};
        }
        if (x < s_.total_words) {
            if ((x - s_.first_stereo_word) % 4 != 0)
                return where + ", inside a stereo constant (slots start at " + word_text(s_.first_stereo_word) +
                       ", every 4 words)";
            return {};
        }
        return where + ", past the constants (total_words " + std::to_string(s_.total_words) + ")";
    }

    std::string check_parameters(uint32_t w) const {
        switch (static_cast<NodeKind>(kind_at(w))) {
            case NodeKind::Controller:
                if (params(w)[0] >= kControllerEntries)
                    return label(w) + " reads controller entry " + std::to_string(params(w)[0]) + " (at most " +
                           std::to_string(kControllerEntries - 1) + ")";
                return {};
            case NodeKind::WaveSource:
                if (params(w)[0] >= kMaxWaves)
                    return label(w) + " names wave " + std::to_string(params(w)[0]) + " (at most " +
                           std::to_string(kMaxWaves - 1) + ")";
                return {};
            case NodeKind::SamplePlayer: {
                // The player copies its wave's length and frames out of input 0's state.
                const uint32_t x = input_word(w, 0);
                if (!is_node_word(x) || kind_at(x) != static_cast<int>(NodeKind::WaveSource))
                    return label(w) + ": input 0 names " + word_text(x) + ", which is not a WaveSource";
                return {};
            }
            case NodeKind::VoiceManager: return check_arpeggio(w);
            default: return {};
        }
    }

    std::string check_arpeggio(uint32_t w) const {
        const uint32_t parameter = voice_manager_parameter(w);
        if (((parameter >> 16) & 0xF) == 0) return {};
        const uint32_t pattern = (parameter >> 24) & 0x1F;
        const uint64_t first = uint64_t{s_.total_words} + uint64_t{kArpPatternWords} * pattern + 1;
        const uint64_t last = first + kArpPatternWords - 1;
        if (last >= s_.words.size())
            return label(w) + " plays arpeggio pattern " + std::to_string(pattern) + ", whose words " +
                   std::to_string(first) + " to " + std::to_string(last) + " lie past the end of the word stream (" +
                   std::to_string(s_.words.size()) + " words)";
        const uint16_t loop_step = s_.words[first];
        if (loop_step > kMaxArpLoopStep)
            return label(w) + " plays arpeggio pattern " + std::to_string(pattern) + ", which loops back to step " +
                   std::to_string(loop_step) + " (at most 31)";
        return {};
    }

    // Every node the engine can build: the shared graph from the root, and
    // every voice template (a VoiceManager's input 0) walked as a voice would
    // be. A shared node's inputs are shared (checked with the node), so one
    // walk that enters templates at VoiceManager inputs covers both.
    std::string walk_graph() {
        reached_.assign(s_.first_constant_word, 0);
        std::vector<uint32_t> stack{kRootWord};
        while (!stack.empty()) {
            const uint32_t w = stack.back();
            stack.pop_back();
            if (reached_[w]) continue;
            reached_[w] = 1;
            if (std::string p = check_node(w); !p.empty()) return p;
            const int n = node_input_count(word(w));
            for (int i = n - 1; i >= 0; --i) {
                const uint32_t x = input_word(w, i);
                if (is_node_word(x) && !reached_[x]) stack.push_back(x);
            }
        }
        return {};
    }

    std::string check_fixed_nodes_reached() const {
        auto unreached = [](const std::string& what, uint32_t w) {
            return what + " at " + word_text(w) + " is not reachable from the root";
        };
        for (int c = 0; c < kChannelCount; ++c) {
            if (!reached_[channel_word(c)]) return unreached("the ChannelOutput of channel " + std::to_string(c), channel_word(c));
            if (!reached_[sum_words_[static_cast<size_t>(c)]])
                return unreached("the Sum of channel " + std::to_string(c), sum_words_[static_cast<size_t>(c)]);
        }
        return {};
    }

    // A RandomValue without a held value evaluates its input 0 every call and
    // has no stamp test, so a ring of them linked by input 0 never returns.
    std::string check_random_loops() const {
        constexpr int kRandom = static_cast<int>(NodeKind::RandomValue);
        enum : uint8_t { Unseen, OnPath, Done };
        std::vector<uint8_t> state(s_.first_constant_word, Unseen);
        std::vector<uint32_t> path;
        for (uint32_t start = 0; start < s_.first_constant_word; ++start) {
            if (!reached_[start] || kind_at(start) != kRandom || state[start] != Unseen) continue;
            path.clear();
            uint32_t x = start;
            while (is_node_word(x) && reached_[x] && kind_at(x) == kRandom && state[x] == Unseen) {
                state[x] = OnPath;
                path.push_back(x);
                x = input_word(x, 0);
            }
            if (is_node_word(x) && state[x] == OnPath)
                return label(x) + " reaches itself through input 0 of RandomValue nodes only, so it would draw forever";
            for (uint32_t p : path) state[p] = Done;
        }
        return {};
    }

    std::string check_sequence() const {
        const SongSequence& seq = s_.sequence;
        if (seq.samples_per_tick == 0) return "samples_per_tick is 0 (at least 1)";
        // The WAV file of the song must fit a 32-bit RIFF size.
        constexpr uint64_t kMaxSongLength = (0xFFFFFFFFull - 36) / 8;
        if (seq.song_length > kMaxSongLength)
            return "song_length " + std::to_string(seq.song_length) + " frames is too long (at most " +
                   std::to_string(kMaxSongLength) + ")";

        const std::vector<uint8_t> tracks = decode_events(seq.coded);
        const size_t size = tracks.size();
        size_t pos = 0;
        uint64_t count = 0;
        while (pos < size) {
            const std::string where = "track " + std::to_string(count) + " at coded byte " + std::to_string(pos);
            // The end marker stored after the coded bytes completes a header
            // cut short: when the bytes left are 0xFF, it reads as an end marker.
            if (size - pos < 4 && std::all_of(tracks.begin() + static_cast<std::ptrdiff_t>(pos), tracks.end(),
                                              [](uint8_t b) { return b == 0xFF; }))
                return {};
            if (size - pos < 4) return where + ": its header runs past the coded bytes (" + std::to_string(size) + ")";
            uint32_t header;
            std::memcpy(&header, &tracks[pos], sizeof header);
            // The track list ends at the first end marker: whatever follows is
            // never read, so it cannot make the song unsafe.
            if (header == kEndMarker) return {};
            if (count == kMaxTracks) return "more than " + std::to_string(kMaxTracks) + " tracks";
            const TrackHeader h = split_track_header(header);
            const uint64_t planes = uint64_t{h.event_count} * track_planes(h.kind);
            if (planes > size - pos - 4)
                return where + " (" + std::to_string(h.event_count) + " events, " + std::to_string(4 + planes) +
                       " bytes) runs past the coded bytes (" + std::to_string(size) + ")";
            // The controller table has 16 channels (4 header bits, so always in
            // range) of 128 entries, but the controller field has 8 bits.
            if (h.kind == static_cast<uint32_t>(TrackKind::Controller) && h.controller > 127)
                return where + " sets controller " + std::to_string(h.controller) + " (at most 127)";
            pos += 4 + static_cast<size_t>(planes);
            ++count;
        }
        return {};
    }

    const SongImage& s_;
    std::vector<uint8_t> reached_;  // node words the engine can build
    std::array<uint32_t, kChannelCount> sum_words_{};
};

}  // namespace

std::string validate_song(const SongImage& song) { return SongChecker(song).run(); }

bool song_plays_recorded_waves(const SongImage& song) {
    SongChecker checker(song);
    return checker.run().empty() && checker.reaches(NodeKind::SamplePlayer);
}

}  // namespace auralith
