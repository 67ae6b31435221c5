// The LV2 plugin in a small lilv host: MIDI at exact frames across block sizes, state into a new instance, a bad file, another rate.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "engine/render.h"
#include "instrument_set.h"
#include "midi_import.h"
#include "platform/bank_locator.h"
#include "support/live_feed.h"
#include "support/live_performance.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

// The plugin's URI and the two property URIs read back from the notify port; kInstruments is also
// the property a patch:Set names to load instruments.
constexpr const char kPlugin[] = "urn:auralith:lv2:instrument";
constexpr const char kInstruments[] = "urn:auralith:lv2:instrument#instruments";
constexpr const char kStatus[] = "urn:auralith:lv2:instrument#status";

// One lilv world for the tests, finding the plugin in the build's bundle.
LilvWorld* world() {
    // Made once on first use and never freed; LV2_PATH must be set before the world loads so the
    // build's bundle is found ahead of /usr/lib/lv2.
    static LilvWorld* w = [] {
        setenv("LV2_PATH", AURALITH_LV2_DIR ":/usr/lib/lv2", 1);
        LilvWorld* made = lilv_world_new();
        lilv_world_load_all(made);
        return made;
    }();
    return w;
}

const LilvPlugin* plugin() {
    // Looked up on each call; null when the bundle was not found, which SetUp checks first.
    LilvNode* uri = lilv_new_uri(world(), kPlugin);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world()), uri);
    lilv_node_free(uri);
    return found;
}

// A host of one instance: URIDs, a worker that runs at once (as a host
// rendering offline may), a log kept as text, the ports' buffers. The control
// port's buffer is aligned to 4 bytes only, as some hosts give it.
class Host {
public:
    explicit Host(double rate = 44100) {
        // The feature list ends in nullptr; the forge gets map_ before instantiation so the URIDs
        // it writes come from the same table the plugin maps with.
        features_[0] = &map_feature_;
        features_[1] = &schedule_feature_;
        features_[2] = &log_feature_;
        features_[3] = nullptr;
        lv2_atom_forge_init(&forge_, &map_);
        instance_ = lilv_plugin_instantiate(plugin(), rate, features_);
        // If instantiation fails the instance stays null, ok() reports false and the destructor
        // does nothing.
        if (instance_ == nullptr) return;
        worker_ = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
        // Room for a whole atom of kAtomBytes plus 8 spare bytes, so the copy placed 4 bytes in
        // still fits: 4 + 65536 is within 65544.
        control_words_.resize(kAtomBytes / 4 + 2);
        // 65536 bytes in 64-bit words, so the notify sequence starts 8-byte aligned.
        notify_words_.resize(kAtomBytes / 8);
        // Ports 4 and 5 stay connected for the instance's life; latency_ starts at -1 so a latency
        // the plugin writes shows.
        lilv_instance_connect_port(instance_, 4, &gain_);
        lilv_instance_connect_port(instance_, 5, &latency_);
        lilv_instance_activate(instance_);
    }
    ~Host() {
        if (instance_ == nullptr) return;
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    bool ok() const { return instance_ != nullptr && worker_ != nullptr; }
    LilvInstance* instance() { return instance_; }
    LV2_URID_Map* map() { return &map_; }
    const LV2_Feature* const* features() const { return features_; }
    const std::string& log() const { return log_; }
    float latency() const { return latency_; }

    // The notify port's patch:Set values so far: property URI and text.
    const std::vector<std::pair<std::string, std::string>>& told() const { return told_; }

    // One run of `frames` frames with these messages (frames within the
    // block) and, first, a patch message if given.
    void run(uint32_t frames, const std::vector<MidiAt>& midi, const std::string* set_path = nullptr,
             bool get = false) {
        // A fresh 64-bit-aligned buffer each run; the forge writes the sequence here before it is
        // copied to the misaligned control buffer.
        std::vector<uint64_t> built(kAtomBytes / 8);
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(built.data()), kAtomBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
        // The patch message goes at frame 0, ahead of any MIDI, so the plugin sees it before the
        // block's notes.
        if (set_path != nullptr || get) {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge_, 0);
            if (get) {
                // patch:Get carries no properties; patch:Set names the instruments property and
                // the file path as its value.
                lv2_atom_forge_object(&forge_, &object, 0, urid(LV2_PATCH__Get));
            } else {
                lv2_atom_forge_object(&forge_, &object, 0, urid(LV2_PATCH__Set));
                lv2_atom_forge_key(&forge_, urid(LV2_PATCH__property));
                lv2_atom_forge_urid(&forge_, urid(kInstruments));
                lv2_atom_forge_key(&forge_, urid(LV2_PATCH__value));
                lv2_atom_forge_path(&forge_, set_path->c_str(), static_cast<uint32_t>(set_path->size()));
            }
            lv2_atom_forge_pop(&forge_, &object);
        }
        // Events are written in the order given, so callers pass them sorted by frame.
        for (const MidiAt& m : midi) {
            lv2_atom_forge_frame_time(&forge_, m.frame);
            lv2_atom_forge_atom(&forge_, m.size, urid(LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge_, m.bytes, m.size);
        }
        lv2_atom_forge_pop(&forge_, &sequence);
        const auto* atom = reinterpret_cast<const LV2_Atom*>(built.data());
        auto* control = reinterpret_cast<uint8_t*>(control_words_.data()) + 4;  // 4 past an 8-byte boundary
        // Copies the atom header and its body only, not the whole buffer.
        std::memcpy(control, built.data(), sizeof(LV2_Atom) + atom->size);
        auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notify_words_.data());
        // The notify port's size tells the plugin how many bytes it may write; it is set again
        // before every run since the plugin overwrites it with what it wrote.
        notify->atom.size = kAtomBytes - sizeof(LV2_Atom);
        notify->atom.type = 0;
        left_.resize(frames);
        right_.resize(frames);
        // All four buffer ports are reconnected each run because control points into a new copy
        // and resizing left_ and right_ may move their data.
        lilv_instance_connect_port(instance_, 0, control);
        lilv_instance_connect_port(instance_, 1, notify);
        lilv_instance_connect_port(instance_, 2, left_.data());
        lilv_instance_connect_port(instance_, 3, right_.data());
        lilv_instance_run(instance_, frames);
        // The notify port is read before worker responses are delivered, so whatever a response
        // makes the plugin report shows up in a later run.
        read_notify(*notify);
        // Responses reach the plugin after its run, as a host's worker does.
        std::vector<std::vector<uint8_t>> responses;
        // Swapping first lets a response that leads to more work queue into the emptied member for
        // the next run, instead of growing the vector being walked.
        responses.swap(responses_);
        for (const auto& r : responses)
            worker_->work_response(lilv_instance_get_handle(instance_), static_cast<uint32_t>(r.size()), r.data());
    }
    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }

    LV2_URID urid(const char* uri) {
        // IDs run from 1 in order of first sight, so uris_[id - 1] maps an ID back; 0 is never
        // handed out, as LV2 keeps it for no URID.
        const auto [it, added] = urids_.emplace(uri, static_cast<LV2_URID>(urids_.size() + 1));
        if (added) uris_.push_back(uri);
        return it->second;
    }

private:
    static constexpr uint32_t kAtomBytes = 65536;

    void read_notify(const LV2_Atom_Sequence& notify) {
        LV2_ATOM_SEQUENCE_FOREACH (&notify, ev) {
            // Only objects carrying both a property and a value count; the value's body is read as
            // zero-terminated text, as paths and strings are.
            if (ev->body.type != urid(LV2_ATOM__Object)) continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get(object, urid(LV2_PATCH__property), &property, urid(LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr) continue;
            const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
            told_.emplace_back(uris_[key - 1], std::string(static_cast<const char*>(LV2_ATOM_BODY_CONST(value))));
        }
    }

    static LV2_URID map_uri(LV2_URID_Map_Handle self, const char* uri) { return static_cast<Host*>(self)->urid(uri); }
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle self_pointer, uint32_t size, const void* data) {
        auto& self = *static_cast<Host*>(self_pointer);
        // Work runs at once, inside the plugin's call to schedule, and respond queues the result
        // for after the run.
        return self.worker_->work(lilv_instance_get_handle(self.instance_), &Host::respond, &self, size, data);
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle self, uint32_t size, const void* data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        static_cast<Host*>(self)->responses_.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static int log_vprintf(LV2_Log_Handle self, LV2_URID, const char* format, va_list args) {
        // Texts longer than the buffer are cut; the count returned is the full length vsnprintf
        // reports.
        char text[2048];
        const int n = std::vsnprintf(text, sizeof text, format, args);
        static_cast<Host*>(self)->log_ += text;
        return n;
    }
    static int log_printf(LV2_Log_Handle self, LV2_URID type, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = log_vprintf(self, type, format, args);
        va_end(args);
        return n;
    }

    std::map<std::string, LV2_URID> urids_;
    std::vector<std::string> uris_;
    // These three point back at this object and the features point at them, so a Host must stay
    // where it was built.
    LV2_URID_Map map_{this, &Host::map_uri};
    LV2_Worker_Schedule schedule_{this, &Host::schedule};
    LV2_Log_Log log_api_{this, &Host::log_printf, &Host::log_vprintf};
    LV2_Feature map_feature_{LV2_URID__map, &map_};
    LV2_Feature schedule_feature_{LV2_WORKER__schedule, &schedule_};
    LV2_Feature log_feature_{LV2_LOG__log, &log_api_};
    const LV2_Feature* features_[4];
    LV2_Atom_Forge forge_;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    std::vector<std::vector<uint8_t>> responses_;
    std::string log_;
    std::vector<std::pair<std::string, std::string>> told_;
    std::vector<uint32_t> control_words_;
    std::vector<uint64_t> notify_words_;
    std::vector<float> left_, right_;
    float gain_ = 0.0f, latency_ = -1.0f;
};

// Plays the messages from the host's next block on, in blocks of `sizes`,
// and returns the interleaved frames.
std::vector<float> play(Host& host, const std::vector<testing::TimedMidi>& messages, uint64_t frames,
                        const testing::CallSizes& sizes) {
    // Interleaved: frame f's left sample at 2f and its right at 2f + 1.
    std::vector<float> out(2 * frames);
    std::vector<MidiAt> block;
    size_t next = 0;
    for (uint64_t done = 0; done < frames;) {
        // A block size of 0 from `sizes` becomes 1, and the last block is cut to the frames left.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint32_t>(sizes(), 1), frames - done));
        block.clear();
        // Each message whose frame falls before the block's end goes in at its offset within the
        // block: with 64-frame blocks a message at frame 100 plays at offset 36 of the block
        // starting at 64. Messages must be sorted by frame.
        for (; next < messages.size() && messages[next].frame < done + n; ++next) {
            MidiAt m{static_cast<uint32_t>(messages[next].frame - done), static_cast<uint8_t>(messages[next].bytes.size()), {}};
            std::copy(messages[next].bytes.begin(), messages[next].bytes.end(), m.bytes);
            block.push_back(m);
        }
        host.run(n, block);
        for (uint32_t i = 0; i < n; ++i) {
            out[2 * (done + i)] = host.left()[i];
            out[2 * (done + i) + 1] = host.right()[i];
        }
        done += n;
    }
    return out;
}

class Lv2Plugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin(), nullptr) << "the bundle is not found under " << AURALITH_LV2_DIR;
        // The instruments text without its terminating zero, which end() - 1 leaves out.
        path_ = dir_.write("instruments.yaml",
                           {std::begin(testing::kLiveInstruments), std::end(testing::kLiveInstruments) - 1});
        const std::vector<uint8_t> midi = testing::live_test_midi();
        // The same MIDI imported with the same instruments and rendered offline gives the frames
        // every live run must match.
        const authoring::MidiImport imported = authoring::import_midi(
            midi, "take.mid", authoring::instrument_set_file(path_), 0, authoring::MidiOptions{}.channel_map);
        ASSERT_TRUE(imported.result.ok()) << imported.result.error;
        length_ = imported.result.song.sequence.song_length;
        offline_ = render_song_frames(imported.result.song);
        messages_ = testing::messages_on_ticks(midi, 64);
    }
    // A first block that names the instruments; they play from the next one.
    void load(Host& host, const std::string& path) { host.run(64, {}, &path); }

    testing::TempDir dir_;
    std::string path_;
    uint64_t length_ = 0;
    std::vector<float> offline_;
    std::vector<testing::TimedMidi> messages_;
};

TEST_F(Lv2Plugin, PlaysMidiAtExactFramesInBlocksOfAnySize) {
    // Seeded, so the random block sizes are the same on every run.
    std::mt19937 draw(9);
    const struct {
        const char* name;
        testing::CallSizes sizes;
    } cases[] = {{"1", testing::fixed_calls(1)},
                 {"64", testing::fixed_calls(64)},
                 {"1000", testing::fixed_calls(1000)},
                 {"4096", testing::fixed_calls(4096)},
                 {"random", [&draw] { return 1 + draw() % 4096; }}};
    for (const auto& c : cases) {
        Host host;
        ASSERT_TRUE(host.ok());
        load(host, path_);
        const std::vector<float> live = play(host, messages_, length_, c.sizes);
        EXPECT_EQ(testing::first_difference(live, offline_), length_) << "blocks of " << c.name;
        // At 44100 the host's frames are the engine's own, and the plugin must report no latency.
        EXPECT_EQ(host.latency(), 0.0f);
        ASSERT_FALSE(host.told().empty());
        // The first patch:Set on the notify port names the file load() sent.
        EXPECT_EQ(host.told().front(), std::make_pair(std::string(kInstruments), path_));
    }
}

TEST_F(Lv2Plugin, StateNamesTheInstrumentsForANewInstance) {
    // The state outlives the first host, which is gone before the second exists, so only the state
    // carries the instruments over.
    LilvState* state = nullptr;
    {
        Host first;
        ASSERT_TRUE(first.ok());
        load(first, path_);
        state = lilv_state_new_from_instance(plugin(), first.instance(), first.map(), nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, 0, first.features());
        ASSERT_NE(state, nullptr);
    }
    Host second;
    ASSERT_TRUE(second.ok());
    lilv_state_restore(state, second.instance(), nullptr, nullptr, 0, second.features());
    lilv_state_free(state);
    second.run(64, {}, nullptr, true);  // patch:Get: which instruments play now
    ASSERT_FALSE(second.told().empty());
    // The answer to the Get is the last notice of that run.
    EXPECT_EQ(second.told().back(), std::make_pair(std::string(kInstruments), path_));
    const std::vector<float> live = play(second, messages_, length_, testing::fixed_calls(512));
    EXPECT_EQ(testing::first_difference(live, offline_), length_);
}

TEST_F(Lv2Plugin, AFileThatDoesNotLoadLeavesTheInstrumentsPlaying) {
    Host host;
    ASSERT_TRUE(host.ok());
    load(host, path_);
    const std::string bad = dir_.write("bad.yaml", {'t', 'e', 'm', 'p', 'o', ':', ' ', '[', '\n'});
    // Named halfway through the performance, in a block of its own messages.
    const uint64_t half = (length_ / 2) / 64 * 64;
    std::vector<testing::TimedMidi> first, second;
    for (const auto& m : messages_) (m.frame < half ? first : second).push_back(m);
    std::vector<float> live = play(host, first, half, testing::fixed_calls(64));
    // A zero-frame run that carries only the patch:Set naming the broken file.
    host.run(0, {}, &bad);
    // The rest is timed from the split, since play() counts frames from its own start.
    for (auto& m : second) m.frame -= half;
    const std::vector<float> rest = play(host, second, length_ - half, testing::fixed_calls(64));
    live.insert(live.end(), rest.begin(), rest.end());
    // The whole performance still matches the offline render: the failed load changed nothing that
    // plays.
    EXPECT_EQ(testing::first_difference(live, offline_), length_);
    // Told once, in the log and on the notify port, naming the file.
    size_t lines = 0;
    // Counts every place the file name appears in the log text.
    for (size_t at = host.log().find("bad.yaml"); at != std::string::npos; at = host.log().find("bad.yaml", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << host.log();
    size_t statuses = 0;
    for (const auto& [key, text] : host.told()) statuses += key == kStatus && text.find("bad.yaml") != std::string::npos;
    EXPECT_EQ(statuses, 1u);
}

// The first frame whose left or right sample reaches `level`, from `from` on.
uint64_t onset(const std::vector<float>& interleaved, float level, uint64_t from = 0) {
    // Stops while a whole frame remains; UINT64_MAX when no sample reaches the level.
    for (uint64_t f = from; 2 * f + 1 < interleaved.size(); ++f)
        if (std::abs(interleaved[2 * f]) >= level || std::abs(interleaved[2 * f + 1]) >= level) return f;
    return UINT64_MAX;
}

// At another rate the engine's frames are resampled: the same performance,
// spaced as the host's frames space it, heard `latency` frames late, and the
// host is told that latency.
TEST_F(Lv2Plugin, AtAnotherRateResamplesAndReportsItsLatency) {
    float peak = 0;
    for (float v : offline_) peak = std::max(peak, std::abs(v));
    // The render must sound, or the onset and energy checks would prove nothing.
    ASSERT_GT(peak, 0.01f);
    // Where the performance first sounds: a faint level, which the
    // resampler's band limit does not move (a loud one it reaches a few
    // frames later, the attack's edge smoothed).
    const uint64_t first = onset(offline_, peak / 100);
    ASSERT_NE(first, UINT64_MAX);
    const struct {
        double rate;
        double most_ms;  // the longest latency allowed
    } cases[] = {{48000, 20}, {96000, 20}, {22050, 40}};
    for (const auto& [rate, most_ms] : cases) {
        SCOPED_TRACE(rate);
        Host host(rate);
        ASSERT_TRUE(host.ok()) << host.log();
        load(host, path_);
        // At 48000 the scale is about 1.088, so a message at frame 44100 moves to frame 48000;
        // scaled positions are truncated.
        const double scale = rate / 44100;
        std::vector<testing::TimedMidi> messages = messages_;
        for (auto& m : messages) m.frame = static_cast<uint64_t>(static_cast<double>(m.frame) * scale);
        // 4096 extra frames leave room for the latency and the resampler's tail.
        const auto frames = static_cast<uint64_t>(static_cast<double>(length_) * scale) + 4096;
        const std::vector<float> out = play(host, messages, frames, testing::fixed_calls(480));
        const float latency = host.latency();
        EXPECT_GT(latency, 0.0f);
        // The bound is rate times milliseconds: 960 frames at 48000, 1920 at 96000, 882 at 22050.
        EXPECT_LT(latency, rate * most_ms / 1000);
        double energy = 0, offline_energy = 0;
        for (float v : out) energy += double{v} * v;
        for (float v : offline_) offline_energy += double{v} * v;
        // The same performance: about the same energy over rate/44100 as many frames.
        EXPECT_NEAR(energy / offline_energy / scale, 1.0, 0.05);
        // Heard where the host's frames put it, plus the latency told.
        const double expected = static_cast<double>(first) * scale + latency;
        // Allowed 2 + scale frames off: about 4.2 at 96000, where an offline onset at frame 1000
        // is expected near 2177 plus the latency.
        EXPECT_NEAR(static_cast<double>(onset(out, peak / 100)), expected, 2 + scale);
    }
}
}  // namespace
}  // namespace auralith
