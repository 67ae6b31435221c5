// The one place live play meets the engine: instruments made ready ahead, then any number of frames on request, with events at exact frames.
#include "live/live_engine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/fp_env.h"
#include "engine/tail_block.h"
#include "nodes/voice/note_event.h"
#include "nodes/voice/voice_table.h"

namespace auralith {

namespace {

constexpr int kPrograms = 129;  // 0-127 and the drum kit
// Events a General MIDI performance keeps for replays: about an hour of
// dense playing. Past it no new pair is placed.
constexpr size_t kHistoryEvents = size_t{1} << 18;
// A preparation catches up with the audio thread until what is left for it
// is at most this many frames, or after this many passes.
constexpr uint64_t kCatchUpFrames = 1024;
constexpr int kCatchUpPasses = 8;

// The effect bus a controller event sends to: 0 reverb (91), 1 chorus (93),
// -1 none. A channel is wired to a bus once it sends a value above 0 there,
// as an import wires the channels that ever do.
int send_bus(const LiveEvent& e) {
    if (e.kind != LiveEvent::Control || e.value == 0) return -1;
    return e.number == 91 ? 0 : e.number == 93 ? 1 : -1;
}

// The engines here play no tracks of their own: every event comes from outside.
constexpr EngineOptions kLiveOptions{.play_tracks = false};

// `count` samples of the engine, a tail block of them at a time, into float
// frames rounded under the render environment (toward zero).
void next_frames(Engine& engine, float* left, float* right, uint32_t count) {
    StereoPair samples[kTailBlock];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kTailBlock, count - done);
        engine.render(samples, n);
        for (uint32_t i = 0; i < n; ++i) {
            float pair[4];
            _mm_storeu_ps(pair, _mm_cvtpd_ps(samples[i].v));
            if (left != nullptr) left[done + i] = pair[0];
            if (right != nullptr) right[done + i] = pair[1];
        }
        done += n;
    }
}

// Memory for every voice the song's layers may sound at once, taken now:
// each layer's polyphony of voices like the one measured on an engine of the
// same song made for it. Playing, a voice starts from it or is dropped.
void prepare_voice_memory(Engine& engine, const SongImage& song, const WaveDirectory& waves, size_t voices_per_layer) {
    Engine scratch(song, waves);
    RenderFpEnv fp_env;
    scratch.start_sequence();
    std::vector<Engine::VoiceCost> costs(song.first_constant_word);
    size_t nodes = 0;
    std::map<size_t, size_t> buffers;
    for (uint32_t w = 0; w < song.first_constant_word; ++w) {
        const Node* layer = scratch.word_node(w);
        if (layer == nullptr || layer->word_index != static_cast<int32_t>(w) || layer->shared == 0 ||
            layer->kind != static_cast<int32_t>(NodeKind::VoiceManager))
            continue;
        const Engine::VoiceCost cost = scratch.measure_voice(*layer);
        const size_t voices = std::min(static_cast<size_t>(layer_parameter(*layer).polyphony), voices_per_layer);
        nodes += cost.nodes * voices;
        for (const auto& [bytes, count] : cost.buffers) buffers[bytes] += count * voices;
        // A template two layers share: what the larger voice takes.
        Engine::VoiceCost& kept = costs[song.words[w + 1]];
        kept.known = true;
        kept.voices += voices;
        kept.nodes = std::max(kept.nodes, cost.nodes);
        for (const auto& need : cost.buffers) {
            auto it = std::find_if(kept.buffers.begin(), kept.buffers.end(),
                                   [&](const auto& b) { return b.first == need.first; });
            if (it == kept.buffers.end()) kept.buffers.push_back(need);
            else it->second = std::max(it->second, need.second);
        }
    }
    engine.prepare_voices(std::move(costs), nodes, {buffers.begin(), buffers.end()});
}

// Frames nobody hears: a replay bringing an engine up to a frame.
void skip_frames(Engine& engine, uint64_t count) {
    while (count > 0) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, 4096));
        next_frames(engine, nullptr, nullptr, n);
        count -= n;
    }
}

}  // namespace

// Where each event goes: the song channel of a (channel, program) and the
// song channels a channel's controllers reach.
struct LiveEngine::Layout {
    int8_t song_channel[16][kPrograms];  // -1: no instrument
    uint8_t reach_count[16] = {};
    uint8_t reach[16][kChannelCount] = {};
    // Whether the channel's song channels are wired to the reverb and chorus
    // buses (controllers 91 and 93).
    bool sends[16][2] = {};

    // Whether the event needs a layout this one is not: a note of a pair with
    // no song channel, or the first send of a placed channel not wired to
    // that bus.
    bool lacks(const LiveEvent& e) const {
        if (e.channel >= 16) return false;
        if (e.kind == LiveEvent::NoteOn) return song_channel[e.channel][std::min<int>(e.program, kPrograms - 1)] < 0;
        const int bus = send_bus(e);
        return bus >= 0 && reach_count[e.channel] > 0 && !sends[e.channel][bus];
    }

    static std::unique_ptr<Layout> identity() {
        auto layout = std::make_unique<Layout>();
        for (int c = 0; c < 16; ++c) {
            std::fill(std::begin(layout->song_channel[c]), std::end(layout->song_channel[c]), static_cast<int8_t>(c));
            layout->reach_count[c] = 1;
            layout->reach[c][0] = static_cast<uint8_t>(c);
        }
        return layout;
    }

    static std::unique_ptr<Layout> of(const authoring::ChannelPlan& plan) {
        auto layout = std::make_unique<Layout>();
        std::memset(layout->song_channel, -1, sizeof layout->song_channel);
        for (const auto& [pair, channel] : plan.channels) {
            layout->song_channel[pair.first][pair.second] = static_cast<int8_t>(channel);
            uint8_t* reach = layout->reach[pair.first];
            uint8_t& n = layout->reach_count[pair.first];
            if (std::find(reach, reach + n, channel) == reach + n) reach[n++] = static_cast<uint8_t>(channel);
        }
        for (const authoring::MidiPlacement& p : plan.placements) {
            layout->sends[p.midi_channel][0] = p.reverb;
            layout->sends[p.midi_channel][1] = p.chorus;
        }
        for (int c = 0; c < 16; ++c) std::sort(layout->reach[c], layout->reach[c] + layout->reach_count[c]);
        return layout;
    }
};

// Every event of a General MIDI performance at its frame from the start,
// written by the audio thread only, read by a preparation off it.
struct LiveEngine::History {
    struct Entry {
        uint64_t frame;
        LiveEvent event;
    };
    std::unique_ptr<Entry[]> entries{new Entry[kHistoryEvents]};
    std::atomic<size_t> size{0};
    // Frames the audio thread has finished: every event before this frame is
    // among the entries.
    std::atomic<uint64_t> frames_done{0};
};

struct LivePreparation {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<LiveEngine::Layout> layout;
    uint64_t frame = 0;   // the engine has rendered up to here
    size_t applied = 0;   // history entries in it
};

void LivePreparationFree::operator()(LivePreparation* p) const { delete p; }

LiveEngine::LiveEngine(std::shared_ptr<const LiveInstruments> instruments, size_t voices_per_layer)
    : instruments_(std::move(instruments)), voices_per_layer_(voices_per_layer) {
    if (!instruments_->general_midi) {
        engine_ = std::make_unique<Engine>(instruments_->song, instruments_->waves, kLiveOptions);
        prepare_voice_memory(*engine_, instruments_->song, instruments_->waves, voices_per_layer_);
        RenderFpEnv fp_env;  // as a render lays the graph out
        engine_->start_sequence();
        layout_ = Layout::identity();
        return;
    }
    history_ = std::make_unique<History>();
    PreparedEngine first = prepare();
    if (first == nullptr) throw std::runtime_error(instruments_->name + ": cannot be used as an instrument set");
    engine_ = std::move(first->engine);
    layout_ = std::move(first->layout);
}

LiveEngine::~LiveEngine() = default;

uint64_t LiveEngine::voices_dropped() const { return engine_->stats.voices_dropped; }

void LiveEngine::apply(Engine& engine, const Layout& layout, const LiveEvent& e, bool live) const {
    if (e.channel >= 16) return;
    if (e.kind == LiveEvent::SoundOff) {
        for (int i = 0; i < layout.reach_count[e.channel]; ++i) silence_channel(engine, layout.reach[e.channel][i]);
        return;
    }
    if (e.kind == LiveEvent::Control) {
        if (e.number >= 128) return;
        for (int i = 0; i < layout.reach_count[e.channel]; ++i)
            engine.controller_event(layout.reach[e.channel][i], e.number, e.value);
        return;
    }
    const int program = std::min<int>(e.program, kPrograms - 1);
    const int song_channel = layout.song_channel[e.channel][program];
    const bool on = e.kind == LiveEvent::NoteOn;
    if (song_channel < 0) {
        if (on && live) notes_unplayed_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    engine.note_event(song_channel, e.number, on ? e.value : 0, on);
}

void LiveEngine::render(float* left, float* right, uint32_t frames, const LiveEvent* events, size_t count) {
    std::optional<RenderFpEnv> fp_env(std::in_place);
    uint32_t done = 0;
    size_t i = 0;
    for (;;) {
        for (; i < count && std::min(events[i].frame, frames) <= done; ++i) {
            const LiveEvent& e = events[i];
            if (history_ == nullptr) {
                apply(*engine_, *layout_, e, true);
                continue;
            }
            const size_t at = history_->size.load(std::memory_order_relaxed);
            const bool kept = at < kHistoryEvents;
            if (kept) {
                history_->entries[at] = {frame_, e};
                history_->size.store(at + 1, std::memory_order_release);
            }
            const bool unplaced = layout_->lacks(e);
            if (unplaced && kept && blocking_) {
                // Placing compiles the set and builds an engine as a load
                // does, in the default environment; the replay renders
                // under its own.
                fp_env.reset();
                place_now();  // the replay applies the event
                fp_env.emplace();
                continue;
            }
            apply(*engine_, *layout_, e, true);
            if (unplaced && kept) wanted_.store(true, std::memory_order_release);
        }
        if (done == frames) break;
        const uint32_t until = i < count ? std::min(events[i].frame, frames) : frames;
        render_span(left + done, right + done, until - done);
        done = until;
    }
    if (history_ != nullptr) history_->frames_done.store(frame_, std::memory_order_release);
}

void LiveEngine::render_span(float* left, float* right, uint32_t count) {
    next_frames(*engine_, left, right, count);
    frame_ += count;
}

PreparedEngine LiveEngine::prepare() const {
    if (history_ == nullptr) return nullptr;
    const History& h = *history_;
    // A consistent look: no event came between reading the count and the frame.
    auto look = [&h](size_t& n, uint64_t& until) {
        do {
            n = h.size.load(std::memory_order_acquire);
            until = h.frames_done.load(std::memory_order_acquire);
        } while (h.size.load(std::memory_order_acquire) != n);
    };
    size_t n;
    uint64_t until;
    look(n, until);

    std::map<std::pair<int, int>, uint32_t> counts;
    bool sends[16][2] = {};
    for (size_t i = 0; i < n; ++i) {
        const LiveEvent& e = h.entries[i].event;
        if (e.channel >= 16) continue;
        if (e.kind == LiveEvent::NoteOn) ++counts[{e.channel, std::min<int>(e.program, kPrograms - 1)}];
        if (const int bus = send_bus(e); bus >= 0) sends[e.channel][bus] = true;
    }
    authoring::ChannelPlan plan = authoring::plan_channels(std::move(counts));
    for (authoring::MidiPlacement& p : plan.placements) {
        p.reverb = sends[p.midi_channel][0];
        p.chorus = sends[p.midi_channel][1];
    }
    LayoutSong song = general_midi_layout(*instruments_, plan.placements);
    if (!song.error.empty()) return nullptr;

    PreparedEngine out(new LivePreparation);
    out->layout = Layout::of(plan);
    out->engine = std::make_unique<Engine>(song.song, song.waves, kLiveOptions);
    prepare_voice_memory(*out->engine, song.song, song.waves, voices_per_layer_);
    Engine& engine = *out->engine;
    RenderFpEnv fp_env;
    engine.start_sequence();
    uint64_t frame = 0;
    size_t i = 0;
    for (int pass = 0;; ++pass) {
        for (; i < n && h.entries[i].frame < until; ++i) {
            skip_frames(engine, h.entries[i].frame - frame);
            frame = h.entries[i].frame;
            apply(engine, *out->layout, h.entries[i].event, false);
        }
        skip_frames(engine, until - frame);
        frame = until;
        // The audio thread played on meanwhile: what it played is replayed
        // here too, pass after pass, so that adopting it replays at most a
        // few blocks on the audio thread. A pass stops before an event this
        // layout lacks: that one asks for another preparation.
        size_t next_n;
        uint64_t next_until;
        look(next_n, next_until);
        if (pass == kCatchUpPasses || next_until - until <= kCatchUpFrames) break;
        for (size_t j = n; j < next_n; ++j) {
            if (!out->layout->lacks(h.entries[j].event)) continue;
            next_n = j;
            next_until = std::min(next_until, h.entries[j].frame);
            break;
        }
        if (next_until <= until) break;
        n = next_n;
        until = next_until;
    }
    out->frame = until;
    out->applied = i;
    return out;
}

PreparedEngine LiveEngine::adopt(PreparedEngine prepared) {
    if (prepared == nullptr || history_ == nullptr) return prepared;
    RenderFpEnv fp_env;
    Engine& engine = *prepared->engine;
    const size_t n = history_->size.load(std::memory_order_relaxed);
    uint64_t frame = prepared->frame;
    // Every entry the preparation replayed has its instrument; one after
    // them that lacks its layout asks for another preparation.
    bool covered = true;
    for (size_t i = prepared->applied; i < n; ++i) {
        const History::Entry& entry = history_->entries[i];
        skip_frames(engine, entry.frame - frame);
        frame = entry.frame;
        if (prepared->layout->lacks(entry.event)) covered = false;
        apply(engine, *prepared->layout, entry.event, false);
    }
    skip_frames(engine, frame_ - frame);
    engine.stats.voices_dropped = engine_->stats.voices_dropped;  // the replay's drops are the same notes
    std::swap(engine_, prepared->engine);
    std::swap(layout_, prepared->layout);
    if (covered) wanted_.store(false, std::memory_order_release);
    return prepared;
}

void LiveEngine::place_now() {
    history_->frames_done.store(frame_, std::memory_order_release);
    PreparedEngine prepared = prepare();
    if (prepared == nullptr) return;
    adopt(std::move(prepared));  // every pair so far is placed: nothing is left wanted
}

}  // namespace auralith
