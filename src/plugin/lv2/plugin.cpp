// The instrument plugin: MIDI in, stereo out, instruments from a file the host names, loaded off the audio thread.
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "live/live_engine.h"
#include "live/live_instruments.h"
#include "live/live_synth.h"
#include "live/rate_converter.h"
#include "plugin/lv2/atom_reading.h"
#include "plugin/lv2/plugin_uris.h"

namespace auralith::lv2 {

namespace {

// Port indices as connect_port receives them; any other index is ignored.
enum Port : uint32_t { kControl = 0, kNotify = 1, kLeft = 2, kRight = 3, kGain = 4, kLatency = 5 };

// What the audio thread and the worker tell each other, copied whole.
struct Message {
    // Load goes from run() to the worker with the path in text. Loaded or Failed comes back.
    // Prepare and Prepared carry engine preparation. FreeEngine and FreePreparation hand objects
    // to the worker so they are deleted off the audio thread.
    enum Kind : uint32_t { Load, Loaded, Failed, Prepare, Prepared, FreeEngine, FreePreparation } kind;
    LiveEngine* engine = nullptr;
    LivePreparation* preparation = nullptr;
    const std::string* path = nullptr;  // Loaded: the file now playing, kept until cleanup
    // A fixed-size array keeps the message copyable as plain bytes through the worker's buffers.
    // Longer texts are cut to 1023 bytes.
    char text[1024] = {};                // Load: the path; Failed: the error
};

// One per instance. run() and work_response() share it, work() reaches it through keep_path and
// say_error, and save() and restore() use it too.
struct Plugin {
    LV2_URID_Map* map = nullptr;
    LV2_Worker_Schedule* schedule = nullptr;
    LV2_Log_Logger logger{};
    Uris uris{};
    LV2_Atom_Forge forge{};

    const void* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    float* out[2] = {nullptr, nullptr};
    const float* gain = nullptr;
    float* latency = nullptr;

    double rate = kEngineRate;
    std::unique_ptr<LiveSynth> synth;
    // host drives synth at the host's sample rate and reports the latency this adds.
    std::unique_ptr<HostRateSynth> host;
    // Reserved to kEventsPerCall in instantiate(). read_control() drops events beyond that
    // capacity, so the vector never grows in run().
    std::vector<MidiAt> midi;
    // A Prepare request is outstanding. This stops run() from asking again each block until the
    // answer comes or the engine is replaced.
    bool preparing = false;

    // The file playing ("" for the built-in set); save() may read it while
    // run() goes on, so it changes by one pointer to a string that lives on.
    std::atomic<const std::string*> path{nullptr};
    // Every loaded path is kept until cleanup, so a pointer stored in `path` never dangles, even
    // after later loads replace it.
    std::vector<std::unique_ptr<std::string>> paths;  // worker and restore only

    // What the next run() tells on the notify port.
    bool tell_path = false;
    // Compared in write_notify() with the engine's count, so only a change is sent.
    uint64_t dropped_told = 0;  // notes dropped for want of voice memory, as last told
    // Set by a failed load or restore. Sent once on the notify port, then cleared.
    char error[1024] = {};
};

// One line in the host's log (none without one: the console is the host's).
void say_error(Plugin& p, const std::string& text) {
    // The text goes through %s, so it is never read as a format string.
    if (p.logger.log != nullptr) lv2_log_error(&p.logger, "auralith: %s\n", text.c_str());
}

const std::string* keep_path(Plugin& p, const std::string& path) {
    p.paths.push_back(std::make_unique<std::string>(path));
    return p.paths.back().get();
}

// Instruments from a file, or the built-in set for "": an engine ready to
// play, or the one-line error.
std::unique_ptr<LiveEngine> load_engine(const std::string& path, std::string& error) {
    // The empty path asks for the built-in set, as instantiate() does.
    InstrumentsLoad load = load_instruments(path);
    if (!load.ok()) {
        error = load.error;
        return nullptr;
    }
    try {
        // A bad_alloc while building the engine is reported with the instruments' name rather than
        // as a bare exception.
        return std::make_unique<LiveEngine>(load.instruments);
    } catch (const std::bad_alloc&) {
        error = load.instruments->name + ": not enough memory for its instruments";
    } catch (const std::exception& e) {
        error = e.what();
    }
    return nullptr;
}

// The message is copied by value, so pointers in it pass ownership to the receiving side.
void schedule(Plugin& p, const Message& m) { p.schedule->schedule_work(p.schedule->handle, sizeof m, &m); }

// --- the port protocol ---

void read_control(Plugin& p, uint32_t frames) {
    // Cleared every block, so render() sees only this block's events.
    p.midi.clear();
    if (p.control == nullptr) return;
    SequenceReader reader(p.control);
    SequenceEvent e;
    while (reader.next(e)) {
        // Event times are clamped into the block. For example, a time of -5 becomes 0, and a time
        // of 700 in a 512-frame block becomes 512.
        const auto frame = static_cast<uint32_t>(std::clamp<int64_t>(e.frame, 0, frames));
        if (e.type == p.uris.midi_event) {
            // Only MIDI events of 1 to 3 bytes are kept. Longer ones, and events past the reserved
            // capacity, are dropped.
            if (e.size == 0 || e.size > 3 || p.midi.size() == p.midi.capacity()) continue;
            MidiAt m{frame, static_cast<uint8_t>(e.size), {0, 0, 0}};
            std::memcpy(m.bytes, e.body, e.size);
            p.midi.push_back(m);
        } else if ((e.type == p.uris.atom_object || e.type == p.uris.atom_blank) && e.size >= sizeof(LV2_Atom_Object_Body)) {
            // The object body starts with its id; the second 32-bit word is its type.
            const uint32_t otype = read_u32(e.body + 4);
            LV2_Atom value;
            const uint8_t* value_body = nullptr;
            if (otype == p.uris.patch_get) {
                // The answer is sent at the end of this same run(), by write_notify().
                p.tell_path = true;
            } else if (otype == p.uris.patch_set &&
                       object_property(e.body, e.size, p.uris.patch_property, value, value_body) &&
                       value.type == p.uris.atom_urid && read_u32(value_body) == p.uris.instruments &&
                       object_property(e.body, e.size, p.uris.patch_value, value, value_body) &&
                       value.type == p.uris.atom_path) {
                Message m{Message::Load};
                const size_t n = std::min<size_t>(value.size, sizeof m.text - 1);
                std::memcpy(m.text, value_body, n);
                m.text[n] = '\0';
                // The file is loaded on the worker. The current instruments keep playing until
                // Loaded arrives in work_response().
                schedule(p, m);
            }
        }
    }
}

// patch:Set of the instruments path (and of the status, after a failure).
void write_notify(Plugin& p, uint32_t frames) {
    if (p.notify == nullptr) return;
    // On entry the notify port's atom size is the space the host gives for output, so the forge
    // writes no further.
    const uint32_t capacity = p.notify->atom.size;
    lv2_atom_forge_set_buffer(&p.forge, reinterpret_cast<uint8_t*>(p.notify), capacity);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&p.forge, &sequence, 0);
    // Writes one patch:Set at frame 0, with the value forged as a path or as a string depending on
    // `type`.
    auto set = [&](LV2_URID property, LV2_URID type, const char* text) {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&p.forge, 0);
        lv2_atom_forge_object(&p.forge, &object, 0, p.uris.patch_set);
        lv2_atom_forge_key(&p.forge, p.uris.patch_property);
        lv2_atom_forge_urid(&p.forge, property);
        lv2_atom_forge_key(&p.forge, p.uris.patch_value);
        if (type == p.uris.atom_path) lv2_atom_forge_path(&p.forge, text, static_cast<uint32_t>(std::strlen(text)));
        else lv2_atom_forge_string(&p.forge, text, static_cast<uint32_t>(std::strlen(text)));
        lv2_atom_forge_pop(&p.forge, &object);
    };
    if (p.tell_path) {
        // A null pointer, before any load or restore, is told as "", the built-in set.
        const std::string* path = p.path.load(std::memory_order_acquire);
        set(p.uris.instruments, p.uris.atom_path, path != nullptr ? path->c_str() : "");
        p.tell_path = false;
    }
    if (p.error[0] != '\0') {
        set(p.uris.status, p.uris.atom_string, p.error);
        p.error[0] = '\0';
    }
    // Told when it grows: once a block at most.
    const uint64_t dropped = p.synth->engine().voices_dropped();
    // The drop count is sent only when it differs from the last one told, which is at most once
    // per block.
    if (dropped != p.dropped_told) {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&p.forge, 0);
        lv2_atom_forge_object(&p.forge, &object, 0, p.uris.patch_set);
        lv2_atom_forge_key(&p.forge, p.uris.patch_property);
        lv2_atom_forge_urid(&p.forge, p.uris.dropped);
        lv2_atom_forge_key(&p.forge, p.uris.patch_value);
        lv2_atom_forge_long(&p.forge, static_cast<int64_t>(dropped));
        lv2_atom_forge_pop(&p.forge, &object);
        p.dropped_told = dropped;
    }
    lv2_atom_forge_pop(&p.forge, &sequence);
}

// --- the plugin's functions ---

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    // Held in unique_ptr, so every early return below frees the instance.
    auto p = std::make_unique<Plugin>();
    LV2_Log_Log* log = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) p->map = static_cast<LV2_URID_Map*>(features[i]->data);
        if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0)
            p->schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
        if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) log = static_cast<LV2_Log_Log*>(features[i]->data);
    }
    // URID mapping and the worker are required, so the instance is refused without them. The log
    // is optional.
    if (p->map == nullptr || p->schedule == nullptr) return nullptr;
    lv2_log_logger_init(&p->logger, p->map, log);
    p->uris = map_uris(*p->map);
    lv2_atom_forge_init(&p->forge, p->map);
    p->rate = rate;
    std::string error;
    // Every instance starts with the built-in set; a file comes later by patch:Set or restore().
    std::unique_ptr<LiveEngine> engine = load_engine("", error);
    if (engine == nullptr) {
        say_error(*p, error);
        return nullptr;
    }
    p->synth = std::make_unique<LiveSynth>(std::move(engine));
    p->host = std::make_unique<HostRateSynth>(*p->synth, rate);
    // HostRateSynth reports through error() when it cannot serve this host rate, and then the
    // instance is refused.
    if (!p->host->error().empty()) {
        say_error(*p, p->host->error());
        return nullptr;
    }
    p->midi.reserve(LiveSynth::kEventsPerCall);
    return p.release();
}

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
    Plugin& p = *static_cast<Plugin*>(instance);
    switch (port) {
        case kControl: p.control = data; break;
        case kNotify: p.notify = static_cast<LV2_Atom_Sequence*>(data); break;
        case kLeft: p.out[0] = static_cast<float*>(data); break;
        case kRight: p.out[1] = static_cast<float*>(data); break;
        case kGain: p.gain = static_cast<const float*>(data); break;
        case kLatency: p.latency = static_cast<float*>(data); break;
        default: break;
    }
}

void run(LV2_Handle instance, uint32_t frames) {
    Plugin& p = *static_cast<Plugin*>(instance);
    read_control(p, frames);
    // Without both outputs, control events are still read and load requests still scheduled, but
    // nothing is rendered or told.
    if (p.out[0] == nullptr || p.out[1] == nullptr) return;
    p.host->render(p.out[0], p.out[1], frames, p.midi.data(), p.midi.size());
    // 0 dB multiplies by exactly 1: the engine's bits.
    const float decibels = p.gain != nullptr && std::isfinite(*p.gain) ? std::clamp(*p.gain, -90.0f, 24.0f) : 0.0f;
    if (decibels != 0.0f) {
        const float g = std::pow(10.0f, decibels / 20.0f);
        for (uint32_t i = 0; i < frames; ++i) {
            p.out[0][i] *= g;
            p.out[1][i] *= g;
        }
    }
    if (p.latency != nullptr) *p.latency = static_cast<float>(p.host->latency());
    // The engine's address is sent along, so work_response() can tell whether the preparation is
    // still for the engine playing.
    if (p.synth->engine().wants_preparation() && !p.preparing) {
        p.preparing = true;
        Message m{Message::Prepare};
        m.engine = &p.synth->engine();
        schedule(p, m);
    }
    write_notify(p, frames);
}

void cleanup(LV2_Handle instance) { delete static_cast<Plugin*>(instance); }

// --- the worker ---

LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
    Plugin& p = *static_cast<Plugin*>(instance);
    // A message of any other size did not come from this plugin and is refused.
    if (size != sizeof(Message)) return LV2_WORKER_ERR_UNKNOWN;
    Message m;
    // The message is copied out of the host's buffer, never read in place.
    std::memcpy(static_cast<void*>(&m), data, sizeof m);
    switch (m.kind) {
        case Message::Load: {
            std::string error;
            Message out{Message::Loaded};
            // Loading runs on the worker. The new engine's ownership is released into the message
            // and taken back in work_response().
            out.engine = load_engine(m.text, error).release();
            if (out.engine == nullptr) {
                // Told once: in the log here, on the notify port by run().
                say_error(p, error);
                out.kind = Message::Failed;
                // The error is cut to 1023 bytes and zero-terminated.
                std::snprintf(out.text, sizeof out.text, "%s", error.c_str());
            } else {
                // keep_path is called only here and in restore(), so paths is touched by the
                // worker and restore alone.
                out.path = keep_path(p, m.text);
            }
            respond(handle, sizeof out, &out);
            break;
        }
        case Message::Prepare: {
            Message out{Message::Prepared};
            out.engine = m.engine;
            // The preparation is built off the audio thread and travels back as a raw pointer.
            out.preparation = m.engine->prepare().release();
            respond(handle, sizeof out, &out);
            break;
        }
        case Message::FreeEngine: delete m.engine; break;
        // Wrapping the pointer in PreparedEngine and resetting it destroys the preparation here,
        // on the worker.
        case Message::FreePreparation: PreparedEngine(m.preparation).reset(); break;
        default: break;
    }
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status work_response(LV2_Handle instance, uint32_t size, const void* data) {
    Plugin& p = *static_cast<Plugin*>(instance);
    if (size != sizeof(Message)) return LV2_WORKER_ERR_UNKNOWN;
    Message m;
    std::memcpy(static_cast<void*>(&m), data, sizeof m);
    if (m.kind == Message::Loaded) {
        // Swapped at a block boundary; the old instruments are freed off the audio thread.
        Message free{Message::FreeEngine};
        // swap_engine hands back the old engine, which the worker then deletes.
        free.engine = p.synth->swap_engine(std::unique_ptr<LiveEngine>(m.engine)).release();
        schedule(p, free);
        // Any outstanding Prepared belongs to the replaced engine and will be dropped, so a new
        // request may go out.
        p.preparing = false;
        p.path.store(m.path, std::memory_order_release);
        p.tell_path = true;
    } else if (m.kind == Message::Failed) {
        // Copies the whole array; work() zero-terminated the text.
        std::memcpy(p.error, m.text, sizeof p.error);
    } else if (m.kind == Message::Prepared) {
        PreparedEngine prepared(m.preparation);
        // Prepared for instruments that have been replaced since: dropped.
        if (m.engine == &p.synth->engine()) {
            prepared = p.synth->engine().adopt(std::move(prepared));
            p.preparing = false;
        }
        // Whatever adopt() hands back, or the dropped preparation, is freed on the worker.
        if (prepared != nullptr) {
            Message free{Message::FreePreparation};
            free.preparation = prepared.release();
            schedule(p, free);
        }
    }
    return LV2_WORKER_SUCCESS;
}

// --- state: the instruments' file ---

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const* features) {
    Plugin& p = *static_cast<Plugin*>(instance);
    const std::string* path = p.path.load(std::memory_order_acquire);
    // Nothing is stored for the built-in set, so a restore that finds no value returns to it.
    if (path == nullptr || path->empty()) return LV2_STATE_SUCCESS;
    LV2_State_Map_Path* map_path = nullptr;
    LV2_State_Free_Path* free_path = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_STATE__mapPath) == 0) map_path = static_cast<LV2_State_Map_Path*>(features[i]->data);
        if (std::strcmp(features[i]->URI, LV2_STATE__freePath) == 0) free_path = static_cast<LV2_State_Free_Path*>(features[i]->data);
    }
    std::string stored = *path;
    if (map_path != nullptr) {
        // The host may turn the absolute path into one relative to its state. The returned string
        // is freed with the host's free_path when given, otherwise with std::free.
        char* abstract = map_path->abstract_path(map_path->handle, path->c_str());
        if (abstract != nullptr) {
            stored = abstract;
            if (free_path != nullptr) free_path->free_path(free_path->handle, abstract);
            else std::free(abstract);
        }
    }
    // The size includes the terminating zero.
    return store(handle, p.uris.instruments, stored.c_str(), stored.size() + 1, p.uris.atom_path,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const* features) {
    Plugin& p = *static_cast<Plugin*>(instance);
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, p.uris.instruments, &size, &type, &flags);
    std::string path;
    // A missing, empty or wrongly typed value leaves path "", the built-in set.
    if (value != nullptr && type == p.uris.atom_path && size > 0) {
        // strnlen stops at the first zero or at size, so an unterminated value is never read past
        // its end.
        path.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
        LV2_State_Map_Path* map_path = nullptr;
        LV2_State_Free_Path* free_path = nullptr;
        for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
            if (std::strcmp(features[i]->URI, LV2_STATE__mapPath) == 0) map_path = static_cast<LV2_State_Map_Path*>(features[i]->data);
            if (std::strcmp(features[i]->URI, LV2_STATE__freePath) == 0) free_path = static_cast<LV2_State_Free_Path*>(features[i]->data);
        }
        if (map_path != nullptr) {
            char* absolute = map_path->absolute_path(map_path->handle, path.c_str());
            if (absolute != nullptr) {
                path = absolute;
                if (free_path != nullptr) free_path->free_path(free_path->handle, absolute);
                else std::free(absolute);
            }
        }
    }
    const std::string* playing = p.path.load(std::memory_order_acquire);
    // Restoring the path already playing loads nothing. A null pointer compares as "", so
    // restoring the built-in set at start loads nothing either.
    if (path == (playing != nullptr ? *playing : std::string())) return LV2_STATE_SUCCESS;
    // Never concurrent with run(): the instruments change here at once.
    std::string error;
    // Loads on this thread, synchronously, unlike the worker path taken by patch:Set.
    std::unique_ptr<LiveEngine> engine = load_engine(path, error);
    if (engine == nullptr) {
        say_error(p, error);
        // The error also goes out on the notify port in the next run().
        std::snprintf(p.error, sizeof p.error, "%s", error.c_str());
        return LV2_STATE_ERR_UNKNOWN;
    }
    // The old engine returned by swap_engine is destroyed here, on the calling thread.
    p.synth->swap_engine(std::move(engine));
    p.preparing = false;
    p.path.store(keep_path(p, path), std::memory_order_release);
    p.tell_path = true;
    return LV2_STATE_SUCCESS;
}

const void* extension_data(const char* uri) {
    // Static, so the returned pointers stay valid as long as the library is loaded. The worker has
    // no end_run.
    static const LV2_Worker_Interface worker = {work, work_response, nullptr};
    static const LV2_State_Interface state = {save, restore};
    if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    return nullptr;
}

// No activate or deactivate: the instance is ready after instantiate().
const LV2_Descriptor descriptor = {kPluginUri, instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data};

}  // namespace

}  // namespace auralith::lv2

// The library holds one plugin, at index 0.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &auralith::lv2::descriptor : nullptr;
}
