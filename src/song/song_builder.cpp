// Building songs in code: nodes, constants, layers, patterns and events.
#include "song/song_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "song/kind_info.h"

namespace auralith {

namespace {

// These are node indexes in nodes_, fixed by the order the constructor pushes them: root 0,
// channel outputs 1 to 16, sums 17 to 32.
constexpr int kRootId = 0;
constexpr int kFirstChannelId = 1;
constexpr int kFirstSumId = 17;

Ref node_ref(int index) { return {Ref::Type::Node, index}; }

// Copies the bit pattern so floats can be compared exactly and split into words.
uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Low 16 bits first, then high, the same order embedded_song uses.
void push_f32(std::vector<uint16_t>& words, float value) {
    const uint32_t bits = float_bits(value);
    words.push_back(static_cast<uint16_t>(bits));
    words.push_back(static_cast<uint16_t>(bits >> 16));
}

// One track, sorted by tick (events of one tick keep the order given).
void append_sorted_track(std::vector<uint8_t>& out, uint32_t kind, int channel, int controller,
                         std::vector<TrackEvent> events) {
    // The stable sort keeps events of one tick in the order given; the size check runs only after
    // sorting.
    std::stable_sort(events.begin(), events.end(),
                     [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
    if (events.size() > 0xFFFF) throw std::length_error("a track holds at most 65535 events");
    append_track(out, kind, static_cast<uint32_t>(channel), static_cast<uint32_t>(controller), events);
}

}  // namespace

// Packs key_low into bits 0–7, key_high 8–15, arp_mode 16–19, arp_octaves 20–23, arp_pattern
// 24–28, polyphony 29–30 and restart into bit 31. Out-of-range values lose their high bits
// silently. For key_low 36, key_high 59 and polyphony 2 it gives 0x40003B24, so the words are
// 0x3B24 and 0x4000.
uint32_t Layer::parameter() const {
    return static_cast<uint32_t>(key_low & 0xFF) | (static_cast<uint32_t>(key_high & 0xFF) << 8) |
           (static_cast<uint32_t>(arp_mode & 0xF) << 16) | (static_cast<uint32_t>(arp_octaves & 0xF) << 20) |
           (static_cast<uint32_t>(arp_pattern & 0x1F) << 24) | (static_cast<uint32_t>(polyphony & 3) << 29) |
           (arp_restart ? 0x80000000u : 0u);
}

// The root is pushed with no inputs; build() fills them from a copy, so nodes_ itself never holds
// them.
SongBuilder::SongBuilder() {
    // Placeholders for the fixed skeleton; their inputs are settled in build().
    nodes_.push_back({NodeKind::Multiply, {}, {}, true});
    for (int c = 0; c < kChannelCount; ++c) nodes_.push_back({NodeKind::ChannelOutput, {}, {}, true});
    for (int c = 0; c < kChannelCount; ++c) nodes_.push_back({NodeKind::Sum, {}, {}, true});
    // As the first constant made, 1.0 takes mono index 0; it is each channel's volume and the
    // default master volume.
    const Ref one = mono(1.0f);
    for (int c = 0; c < kChannelCount; ++c) nodes_[kFirstChannelId + c].inputs = {instrument(c), one};
    std::vector<Ref> channels;
    for (int c = 0; c < kChannelCount; ++c) channels.push_back(node_ref(kFirstChannelId + c));
    // The mixer goes through node(), so it lands at index 33, right after the sums.
    mixer_ = node(NodeKind::Mixer, channels, {});
    master_mix_ = mixer_;
    master_ = one;
}

// Deduplicates by bit pattern, so 0.0 and -0.0 stay two constants while NaNs with identical bits
// merge.
Ref SongBuilder::mono(float value) {
    const uint32_t bits = float_bits(value);
    for (size_t i = 0; i < mono_.size(); ++i)
        if (float_bits(mono_[i]) == bits) return {Ref::Type::Mono, static_cast<int32_t>(i)};
    mono_.push_back(value);
    return {Ref::Type::Mono, static_cast<int32_t>(mono_.size() - 1)};
}

// A pair is reused only when both halves match bit for bit.
Ref SongBuilder::stereo(float left_value, float right_value) {
    for (size_t i = 0; i < stereo_.size(); ++i)
        if (float_bits(stereo_[i][0]) == float_bits(left_value) && float_bits(stereo_[i][1]) == float_bits(right_value))
            return {Ref::Type::Stereo, static_cast<int32_t>(i)};
    stereo_.push_back({left_value, right_value});
    return {Ref::Type::Stereo, static_cast<int32_t>(stereo_.size() - 1)};
}

Ref SongBuilder::node(NodeKind kind, std::initializer_list<Ref> inputs, std::initializer_list<uint16_t> params,
                      Sharing sharing) {
    return node(kind, std::vector<Ref>(inputs), std::vector<uint16_t>(params), sharing);
}

// Only the count of 16 is checked, not the kind's own input count. Params are padded with zeros or
// cut to param_words: an Envelope given none gets {0}.
Ref SongBuilder::node(NodeKind kind, const std::vector<Ref>& inputs, const std::vector<uint16_t>& params,
                      Sharing sharing) {
    if (inputs.size() > kMaxInputs) throw std::invalid_argument("a node takes at most 16 inputs");
    const KindInfo* info = kind_info(static_cast<int>(kind));
    if (info == nullptr) throw std::invalid_argument("no such node kind");
    std::vector<uint16_t> words = params;
    words.resize(static_cast<size_t>(info->param_words), 0);
    nodes_.push_back({kind, inputs, words, sharing == Sharing::Shared});
    return node_ref(static_cast<int>(nodes_.size() - 1));
}

// at() throws on a bad node index. Growing the list fills the gap with None refs, which build()
// rejects if they are still unset.
void SongBuilder::set_input(Ref target, int i, Ref input) {
    auto& inputs = nodes_.at(static_cast<size_t>(target.index)).inputs;
    if (static_cast<size_t>(i) >= inputs.size()) inputs.resize(static_cast<size_t>(i) + 1);
    inputs[static_cast<size_t>(i)] = input;
}

Ref SongBuilder::instrument(int channel) const { return node_ref(kFirstSumId + channel); }

// Unset optional refs become the constant 0.0, and the packed parameter is split low word first.
// The manager counts as one of the channel sum's at most 16 inputs.
Ref SongBuilder::add_layer(int channel, const Layer& layer) {
    const Ref zero = mono(0.0f);
    const uint32_t parameter = layer.parameter();
    const Ref manager = node(NodeKind::VoiceManager,
                             {layer.voice, layer.transpose.valid() ? layer.transpose : zero,
                              layer.unused.valid() ? layer.unused : zero,
                              layer.arp_length.valid() ? layer.arp_length : zero},
                             {static_cast<uint16_t>(parameter), static_cast<uint16_t>(parameter >> 16)});
    auto& sum = nodes_[static_cast<size_t>(kFirstSumId + channel)].inputs;
    if (sum.size() >= kMaxInputs) throw std::length_error("a channel holds at most 16 layers");
    sum.push_back(manager);
    return manager;
}

// Both setters rely on the constructor having given every channel output exactly two inputs.
void SongBuilder::set_channel_chain(int channel, Ref chain) { nodes_[kFirstChannelId + channel].inputs[0] = chain; }
void SongBuilder::set_channel_volume(int channel, Ref volume) { nodes_[kFirstChannelId + channel].inputs[1] = volume; }
void SongBuilder::set_master_volume(Ref volume) { master_ = volume; }
void SongBuilder::set_master_mix(Ref mix) { master_mix_ = mix; }

// Returns its argument so a node can be made and probed in one expression.
Ref SongBuilder::probe(Ref target) {
    probes_.push_back(target);
    return target;
}

// Each pattern is 33 words: the loop step, then the 32 steps. The returned index is the pattern's
// position.
int SongBuilder::arp_pattern(uint16_t loop_step, const std::array<uint16_t, 32>& steps) {
    if (patterns_.size() >= kMaxArpPatterns) throw std::length_error("a song holds at most 32 patterns");
    std::array<uint16_t, 33> words{};
    words[0] = loop_step;
    std::copy(steps.begin(), steps.end(), words.begin() + 1);
    patterns_.push_back(words);
    return static_cast<int>(patterns_.size() - 1);
}

void SongBuilder::set_timing(float tempo, uint32_t song_length, uint32_t samples_per_tick) {
    sequence_.tempo = tempo;
    sequence_.song_length = song_length;
    sequence_.samples_per_tick = samples_per_tick;
}

void SongBuilder::set_info(std::string title, std::string author) {
    title_ = std::move(title);
    author_ = std::move(author);
}

void SongBuilder::set_bank(std::vector<uint8_t> bank) { bank_ = std::move(bank); }

// at() throws for a channel outside 0–15; note and velocity are cut to 8 bits.
void SongBuilder::note_on(int channel, uint32_t tick, int note, int velocity) {
    note_ons_.at(static_cast<size_t>(channel)).push_back({tick, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
}

void SongBuilder::note_off(int channel, uint32_t tick, int note) {
    note_offs_.at(static_cast<size_t>(channel)).push_back({tick, static_cast<uint8_t>(note), 0});
}

// The note-off tick is tick + length, which wraps as uint32_t.
void SongBuilder::note(int channel, uint32_t tick, uint32_t length, int note, int velocity) {
    note_on(channel, tick, note, velocity);
    note_off(channel, tick + length, note);
}

// Keeps one type-3 track per (channel, controller) pair, found by linear search.
void SongBuilder::controller(int channel, int number, uint32_t tick, int value) {
    for (Track& t : controller_tracks_) {
        if (t.channel == channel && t.controller == number) {
            t.events.push_back({tick, static_cast<uint8_t>(value), 0});
            return;
        }
    }
    controller_tracks_.push_back({3, channel, number, {{tick, static_cast<uint8_t>(value), 0}}});
}

void SongBuilder::add_track(uint32_t kind, int channel, int controller, std::vector<TrackEvent> events) {
    extra_tracks_.push_back({kind, channel, controller, std::move(events)});
}

// Works on a copy of nodes_, so probe mixers and root inputs never build up there across calls.
// mono(0.0f) below may still add a constant to mono_.
SongImage SongBuilder::build() {
    // Probes reach the root as mix + 0 x (sum of probes).
    std::vector<NodeSpec> nodes = nodes_;
    Ref top = master_mix_;
    if (!probes_.empty()) {
        std::vector<Ref> level = probes_;
        // Folds the probes into a tree of mixers with at most 16 inputs each: 40 probes give
        // mixers of 16, 16 and 8, then one over those three.
        do {
            std::vector<Ref> next;
            for (size_t i = 0; i < level.size(); i += kMaxInputs) {
                const size_t end = std::min(level.size(), i + kMaxInputs);
                nodes.push_back({NodeKind::Mixer, std::vector<Ref>(level.begin() + static_cast<long>(i),
                                                                   level.begin() + static_cast<long>(end)),
                                 {}, true});
                next.push_back(node_ref(static_cast<int>(nodes.size() - 1)));
            }
            level = std::move(next);
        } while (level.size() > 1);
        // It is made before the constant layout below is computed, so a new zero constant still
        // gets a word.
        const Ref silent = mono(0.0f);
        nodes.push_back({NodeKind::Multiply, {level.front(), silent}, {}, true});
        const Ref muted = node_ref(static_cast<int>(nodes.size() - 1));
        nodes.push_back({NodeKind::Add, {master_mix_, muted}, {}, true});
        top = node_ref(static_cast<int>(nodes.size() - 1));
    }
    // Set last so the root takes either the plain mix or the probe Add.
    nodes[kRootId].inputs = {top, master_};

    // Node words first, in the order made (root, channels, sums, mixer, ...).
    node_words_.assign(nodes.size(), 0);
    // A node takes one header word plus one word per input and per parameter word. A root with two
    // inputs spans words 0–2, so the channel outputs start at word 3.
    uint32_t next_word = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        node_words_[i] = next_word;
        next_word += 1 + static_cast<uint32_t>(nodes[i].inputs.size() + nodes[i].params.size());
    }
    // Constants follow the node area: two words per mono value, four per stereo pair.
    const uint32_t first_constant = next_word;
    mono_words_.assign(mono_.size(), 0);
    for (size_t i = 0; i < mono_.size(); ++i) mono_words_[i] = first_constant + 2 * static_cast<uint32_t>(i);
    const uint32_t first_stereo = first_constant + 2 * static_cast<uint32_t>(mono_.size());
    stereo_words_.assign(stereo_.size(), 0);
    for (size_t i = 0; i < stereo_.size(); ++i) stereo_words_[i] = first_stereo + 4 * static_cast<uint32_t>(i);
    const uint32_t total = first_stereo + 4 * static_cast<uint32_t>(stereo_.size());
    // At most 65536 words, so every index fits the uint16 input words written below.
    if (total > 65536) throw std::length_error("the song needs more than 65536 words");

    SongImage song;
    song.first_constant_word = first_constant;
    song.first_stereo_word = first_stereo;
    song.total_words = total;
    std::vector<uint16_t>& w = song.words;
    for (const NodeSpec& n : nodes) {
        w.push_back(make_node_word(static_cast<int>(n.kind), static_cast<int>(n.inputs.size()), n.shared));
        for (const Ref& input : n.inputs) {
            // Rejects any Ref still None, such as a gap left by set_input.
            if (!input.valid()) throw std::invalid_argument("a node input was never set");
            w.push_back(static_cast<uint16_t>(word_of(input)));
        }
        w.insert(w.end(), n.params.begin(), n.params.end());
    }
    for (float v : mono_) push_f32(w, v);
    for (const auto& s : stereo_) {
        push_f32(w, s[0]);
        push_f32(w, s[1]);
    }
    if (!patterns_.empty()) {
        w.push_back(1);  // the word before the patterns is never read
        for (const auto& p : patterns_) w.insert(w.end(), p.begin(), p.end());
    }

    // Controller tracks come first, then each channel's note-off and note-on tracks, then extra
    // tracks. A channel with only note-ons still gets an empty note-off track.
    std::vector<uint8_t> decoded;
    for (const Track& t : controller_tracks_) append_sorted_track(decoded, 3, t.channel, t.controller, t.events);
    for (int c = 0; c < kChannelCount; ++c) {
        if (note_offs_[static_cast<size_t>(c)].empty() && note_ons_[static_cast<size_t>(c)].empty()) continue;
        append_sorted_track(decoded, 0, c, 0, note_offs_[static_cast<size_t>(c)]);
        append_sorted_track(decoded, 1, c, 0, note_ons_[static_cast<size_t>(c)]);
    }
    for (const Track& t : extra_tracks_) append_sorted_track(decoded, t.kind, t.channel, t.controller, t.events);
    song.sequence = sequence_;
    song.sequence.coded = encode_events(decoded);
    song.title = title_;
    song.author = author_;
    song.bank = bank_;
    return song;
}

// Meaningful only after build(); at() throws out_of_range for a ref made after the last build.
uint32_t SongBuilder::word_of(Ref ref) const {
    switch (ref.type) {
        case Ref::Type::Node: return node_words_.at(static_cast<size_t>(ref.index));
        case Ref::Type::Mono: return mono_words_.at(static_cast<size_t>(ref.index));
        case Ref::Type::Stereo: return stereo_words_.at(static_cast<size_t>(ref.index));
        case Ref::Type::None: break;
    }
    throw std::invalid_argument("word_of: not a node or constant");
}

}  // namespace auralith
