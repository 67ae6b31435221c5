// One song's synthesizer: set-up, instantiation and release of its graph.
#include "engine/engine.h"

#include <algorithm>
#include <cstring>

#include "engine/kind_table.h"

namespace auralith {

namespace {

float read_f32(const uint16_t* words, uint32_t w) {
    uint32_t bits = static_cast<uint32_t>(words[w]) | (static_cast<uint32_t>(words[w + 1]) << 16);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// A Constant's output is set when it is made and never changes. Kinds with no
// routine of their own (a song that names them is rejected when loaded) get
// this one too, so a node can never call through a null pointer.
void tick_nothing(Node&, Engine&) {}

void register_engine_kinds(KindTable& table) {
    set_routines(table, NodeKind::Constant, tick_nothing);
}

Engine::Engine(SongImage song, WaveDirectory wave_directory, EngineOptions options)
    : current_voice(&idle_voice),
      waves(std::move(wave_directory)),
      options_(options),
      song_(std::move(song)),
      pool_(options.memory_limit) {
    word_nodes_.assign(song_.total_words, nullptr);
    word_stamps_.assign(song_.total_words, 0);
    // The clock starts at 1 before any node exists, so no fresh node's zero
    // stamp matches it and every node's first evaluation is a control-rate one.
    sample_clock = 1;

    for (uint32_t w = song_.first_constant_word; w < song_.first_stereo_word; w += 2)
        create_node(static_cast<int>(NodeKind::Constant), 1, w, true);
    for (uint32_t w = song_.first_stereo_word; w < song_.total_words; w += 4)
        create_node(static_cast<int>(NodeKind::Constant), 2, w, true);
    root_ = instantiate(kRootWord, true);
}

Engine::~Engine() = default;  // the pool frees every node and buffer

Node* Engine::create_node(int kind, int input_count, uint32_t word_index, bool shared) {
    Node* node = pool_.alloc_node();
    if (kind == static_cast<int>(NodeKind::Constant)) {
        double value = read_f32(song_.words.data(), word_index);
        double right_value = input_count == 2 ? read_f32(song_.words.data(), word_index + 2) : value;
        node->output = pair(value, right_value);
    }
    word_nodes_[word_index] = node;
    node->shared = shared ? 1 : 0;
    node->word_index = static_cast<int32_t>(word_index);
    node->input_count = input_count;
    node->kind = kind;
    const KindRoutines& routines = kind_table()[kind];
    node->tick = routines.tick != nullptr ? routines.tick : tick_nothing;
    node->init = routines.init;
    if (node->init != nullptr) node->init(*node, *this);
    return node;
}

void Engine::attach_buffer(Node& node, size_t bytes) {
    node.buffer = pool_.alloc_buffer(bytes);
    node.buffer_size = bytes;
}

Node* Engine::instantiate(uint32_t w, bool shared_mode) {
    if (w >= song_.first_constant_word) return word_nodes_[w];
    const uint16_t node_word = song_.words[w];
    const bool shared = node_shared(node_word);
    if (shared) {
        if (word_nodes_[w] != nullptr) return word_nodes_[w];
    } else {
        // A voice template seen from the shared graph is only a word index.
        if (shared_mode) return nullptr;
        if (word_stamps_[w] == voice_serial) return word_nodes_[w];
        word_stamps_[w] = voice_serial;
    }
    const int count = node_input_count(node_word);
    Node* node = create_node(node_kind(node_word), count, w, shared);
    // Recorded before its inputs are built, so a loop closes onto this node.
    for (int i = 0; i < count; ++i) node->inputs[i] = instantiate(song_.words[w + 1 + i], shared);
    node->params = song_.words.data() + w + 1 + count;
    // A shared node that only voices reach is made with the first voice,
    // after the graph's order was laid out.
    if (shared && lfos_run_ahead_ && kind_table()[node->kind].run_ahead != nullptr)
        kind_table()[node->kind].run_ahead(*node, *this);
    return node;
}

namespace {
// Marks every per-voice node of the graph and links it into `list`.
void mark_voice_nodes(Node* node, Node*& list) {
    if (node == nullptr || node->shared != 0) return;
    node->shared = 1;
    node->release_next = list;
    list = node;
    for (int i = 0; i < node->input_count; ++i) mark_voice_nodes(node->inputs[i], list);
}
}  // namespace

void Engine::release_graph(Node* root) {
    Node* list = nullptr;
    mark_voice_nodes(root, list);
    // Freed only after the walk, so no path can reach a freed node.
    while (list != nullptr) {
        Node* next = list->release_next;
        if (list->buffer != nullptr) {
            const auto* begin = static_cast<const char*>(list->buffer);
            const auto* voice = reinterpret_cast<const char*>(current_voice);
            // A voice manager inside a voice: never leave current_voice dangling.
            if (voice >= begin && voice < begin + list->buffer_size) current_voice = &idle_voice;
            const auto written = kind_table()[static_cast<size_t>(list->kind)].buffer_written;
            pool_.free_buffer(list->buffer, list->buffer_size,
                              written != nullptr ? written(*list) : list->buffer_size);
        }
        pool_.free_node(list);
        list = next;
    }
}

Engine::VoiceCost Engine::measure_voice(const Node& layer) {
    VoiceCost cost;
    std::vector<size_t> sizes;
    pool_.record(&cost.nodes, &sizes);
    VoiceRecord voice{};
    voice.root = instantiate(words()[layer.word_index + 1], false);
    build_program(voice, layer.input_count > 1 && layer.inputs[1]->tick == &tick_nothing);
    pool_.record(nullptr, nullptr);
    if (voice.root != nullptr) release_voice(voice);
    std::sort(sizes.begin(), sizes.end());
    for (size_t bytes : sizes) {
        if (cost.buffers.empty() || cost.buffers.back().first != bytes) cost.buffers.push_back({bytes, 0});
        ++cost.buffers.back().second;
    }
    cost.known = true;
    return cost;
}

void Engine::prepare_voices(std::vector<VoiceCost> costs, size_t nodes,
                            const std::vector<std::pair<size_t, size_t>>& buffers) {
    pool_.reserve_nodes(nodes);
    for (const auto& [bytes, count] : buffers) pool_.reserve_buffers(bytes, count);
    voice_costs_ = std::move(costs);
}

bool Engine::voice_fits(uint32_t word) {
    if (word >= voice_costs_.size() || !voice_costs_[word].known) return true;
    VoiceCost& cost = voice_costs_[word];
    if (cost.sounding < cost.voices && pool_.can_supply(cost.nodes, cost.buffers)) {
        ++cost.sounding;
        return true;
    }
    ++stats.voices_dropped;
    return false;
}

}  // namespace auralith
