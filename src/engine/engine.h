// One song's synthesizer: its graph, clocks, tables and generators.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/math_kernel.h"
#include "engine/node.h"
#include "engine/node_pool.h"
#include "engine/program.h"
#include "engine/tail_block.h"
#include "engine/voice_record.h"
#include "engine/wave_directory.h"
#include "song/song_image.h"

namespace auralith {

// How an engine evaluates, fixed when it is made. Every choice gives the same
// bits; tests and benchmarks compare them.
struct EngineOptions {
    // The graph and each voice evaluate in their flat order (engine/program.h);
    // off, every root is pulled node by node.
    bool flat_programs = true;
    // With the flat orders, voices compute their sources a block ahead
    // (engine/voice_block.h). They save instructions on every song and time
    // where voices dominate (bench: BM_Render... against
    // BM_Render...SampleBySample).
    bool voice_blocks = true;
    // With the flat orders, the graph's tail runs a block at a time
    // (engine/tail_block.h).
    bool tail_blocks = true;
    // render fires the song's own events at their ticks; off (live play),
    // events come only from outside, through note_event and controller_event.
    bool play_tracks = true;
    // The most the graph's nodes and buffers may take, in bytes; past it (or
    // when the heap refuses) instantiation throws GraphMemoryExhausted. The
    // player sets none; tests set one to see a render fail cleanly.
    size_t memory_limit = kNoMemoryLimit;
};

// What the fast paths did, for tests and benchmarks.
struct EngineStats {
    // Voice blocks run, and those run again because their layer missed a sample.
    uint64_t blocks_run = 0;
    uint64_t blocks_replayed = 0;
    // Times two voices of a layer ran one sample's entries in turn.
    uint64_t voices_in_turn = 0;
    // Voices not started because their share of the prepared memory was in use.
    uint64_t voices_dropped = 0;
};

// Everything that changes while a song renders lives here, so several songs
// can render side by side in one process. Node routines reach it through the
// engine reference they are ticked with.
//
// The song image must have passed validation (song/validate.h): the engine
// trusts every word, count and track it reads.
class Engine {
public:
    explicit Engine(SongImage song, WaveDirectory waves = {}, EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- graph ---
    // The node of word `word`: built, or found, in shared or per-voice mode.
    Node* instantiate(uint32_t word, bool shared_mode);
    // Frees the per-voice nodes reachable from a voice's root, each once.
    void release_graph(Node* root);
    // Lays out the flat evaluation order of a voice's graph (engine/program.h),
    // once its root is made; leaves none when flat_programs is off.
    // `transpose_constant`: the layer's transpose input is a Constant.
    void build_program(VoiceRecord& voice, bool transpose_constant);
    // Frees a voice's graph and its evaluation order; the slot is free after.
    void release_voice(VoiceRecord& voice);
    Node* create_node(int kind, int input_count, uint32_t word_index, bool shared);
    // Work buffers for init routines; zero-filled and 16-byte aligned.
    void attach_buffer(Node& node, size_t bytes);

    const SongImage& song() const { return song_; }
    const EngineOptions& options() const { return options_; }
    const uint16_t* words() const { return song_.words.data(); }
    Node* root() const { return root_; }
    Node* word_node(uint32_t word) const { return word_nodes_[word]; }
    const NodePool& pool() const { return pool_; }

    // --- sequencer (engine/sequencer.cpp) ---
    // Decodes the tracks, prepares the per-track tables and lays out the
    // graph's evaluation order (which allocates): render does it on its first
    // call, or a caller ahead of rendering.
    void start_sequence();
    // Fires every event of the song's tracks due at `position` (the first
    // frame of the tick about to be rendered), track by track in list order.
    void fire_due_events(uint32_t position);
    // An event from outside the song's tracks, between two frames: a note
    // starting or ending on a song channel, and a controller's new value
    // (0-127), as the tracks' own events would give them.
    void note_event(int channel, int note, int velocity, bool note_on);
    void controller_event(int channel, int controller, int value);

    // --- schedule (engine/schedule.cpp) ---
    // The next `frames` frames, going on where the last call stopped: any
    // number, cut into calls any way, gives the same bits. With play_tracks
    // the song's events fire at the first frame of each tick before the
    // song's end.
    void render(StereoPair* out, uint32_t frames);
    // Frames rendered so far.
    uint64_t position() const { return position_; }
    // Ticks the root once and advances the sample clock.
    StereoPair next_sample();
    // The next `count` samples, as next_sample would give them one by one,
    // the graph's tail a block at a time (engine/tail_block.h). No event
    // falls among them: render cuts its calls at ticks.
    void next_samples(StereoPair* out, uint32_t count);

    // --- shared state the node kinds read and write ---
    uint32_t sample_clock = 0;
    NoiseState noise;
    uint32_t voice_serial = 0;
    int32_t note_on_serial = 0;
    VoiceRecord* current_voice;   // never null: idle_voice outside voice graphs
    VoiceRecord idle_voice{};     // all zero: what voice kinds read without a voice
    StereoPair tempo_pair{};
    StereoPair controllers[kControllerEntries]{};
    WaveDirectory waves;
    // The nodes in the graph's tail; 0 when there is none.
    size_t tail_length() const { return tail_.entries.size(); }
    EngineStats stats;

    // --- live play: voices from memory taken ahead ---
    // What one voice of a layer takes from the pool: nodes, and buffers as
    // (bytes, count). Measured on an engine of the same song made for it (a
    // voice is started and ended there).
    struct VoiceCost {
        size_t nodes = 0;
        std::vector<std::pair<size_t, size_t>> buffers;
        bool known = false;
        size_t voices = 0;    // prepared: what may sound at once
        size_t sounding = 0;  // voices of the template now
    };
    VoiceCost measure_voice(const Node& layer);
    // Takes the memory now (`nodes` nodes, `buffers` as (bytes, count)); from
    // then on a voice of a template word with a known cost starts only while
    // fewer than its `voices` sound and the pool holds its memory, and is
    // dropped and counted otherwise, so starting a voice never reaches the
    // heap. `costs` is by template word.
    void prepare_voices(std::vector<VoiceCost> costs, size_t nodes, const std::vector<std::pair<size_t, size_t>>& buffers);
    // Whether a voice of the template at `word` may start now.
    bool voice_fits(uint32_t word);

private:
    bool advance_track(uint32_t position);
    void walk_program(Node* node, bool whole_graph);
    void lay_out(Node* root, bool whole_graph);
    void walk_from(Node* root, bool whole_graph);
    void lay_out_graph();
    void find_pulled_by_ticks();
    bool unchanging_in_voice(const Node* node) const;
    bool may_tick_layer(Node* node);
    size_t first_layer_tick();
    VoiceEnding voice_ending(const Node* root) const;
    void build_block_plan(VoiceRecord& voice);
    uint32_t order_shape(const ProgramStep* steps, uint32_t count);
    void release_block_plan(VoiceRecord& voice);
    std::vector<Node*> shared_nodes_in_voices() const;
    bool tail_from(uint32_t begin);
    void lay_out_tail();
    void run_tail_block(StereoPair* out, uint32_t count);
    void find_channel_ranges();
    void follow_sleeping_channels();
    void run_awake_head();

    EngineOptions options_;
    SongImage song_;
    NodePool pool_;
    std::vector<Node*> word_nodes_;
    std::vector<uint32_t> word_stamps_;
    Node* root_ = nullptr;
    std::vector<ProgramStep> root_program_;  // empty: pull the root
    TailPlan tail_;                          // no entries: the whole order runs sample by sample
    // The graph's order before its tail, and the channels in it that
    // next_samples leaves out while they sleep (engine/schedule.cpp).
    struct ChannelRange {
        Node* channel;
        uint32_t begin, end;  // its entries, the ChannelBegin first
        bool asleep;          // when the spans were laid out
    };
    struct ProgramSpan {
        uint32_t begin, end;
    };
    uint32_t head_length_ = 0;
    std::vector<ChannelRange> channel_ranges_;
    std::vector<ProgramSpan> awake_spans_;  // what runs, in order
    std::vector<ProgramStep> program_scratch_;
    std::vector<bool> unchanging_scratch_;  // per entry: leave it out after the first sample
    bool transpose_constant_ = false;       // of the layer whose voice is being laid out
    bool lfos_run_ahead_ = false;           // shared LFOs made from now on may run a block ahead
    // What ticked nodes may pull: in the graph's order (find_pulled_by_ticks)
    // and, while one is laid out, in a voice's.
    std::unordered_set<Node*> pulled_by_ticks_;
    std::unordered_map<const Node*, bool> ticks_layer_;  // may_tick_layer of shared nodes
    std::vector<Node*> walked_scratch_;
    std::vector<Node*> block_scratch_;
    // Kept between voices, so a voice's start takes no memory once voices
    // like it have started: the StepBegins a copy leaves open, the nodes
    // ticked after a layer's entry, an order's shape being looked up.
    std::vector<ProgramStep*> open_scratch_;
    std::vector<const Node*> ticked_scratch_;
    std::vector<uint64_t> shape_scratch_;
    std::vector<VoiceCost> voice_costs_;  // by template word; empty: voices take what they need
    // Every shape of order met so far (engine/voice_block.h), numbered from 1.
    std::map<std::vector<uint64_t>, uint32_t> order_shapes_;

    std::vector<uint8_t> events_;  // decoded tracks followed by the end marker
    std::vector<uint32_t> track_next_event_;
    std::vector<uint32_t> track_next_time_;
    size_t event_cursor_ = 0;
    uint32_t track_index_ = 0;
    bool started_ = false;
    uint64_t position_ = 0;  // frames rendered
};

}  // namespace auralith
