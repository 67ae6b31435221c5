// Live audio through a JACK server: a client with one MIDI input and two audio outputs.
#include "platform/posix/jack_audio.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <memory>

namespace auralith {

namespace {

// Drops every message the JACK library would print; open_jack_audio installs it as both the error
// and the info function before the client is opened.
void quiet(const char*) {}

// Owns the client and its three ports until destruction. process runs on the server's own thread
// once per cycle and passes that cycle's MIDI and output buffers to the callback given to start.
class JackAudio final : public LiveAudio {
public:
    JackAudio(jack_client_t* client, jack_port_t* midi, jack_port_t* left, jack_port_t* right)
        : client_(client), midi_(midi), left_(left), right_(right) {
        // All three callbacks are registered here, before any activation, so the server can call
        // none of them before start.
        jack_set_process_callback(client_, &JackAudio::process, this);
        jack_set_freewheel_callback(client_, &JackAudio::freewheel, this);
        jack_on_shutdown(client_, &JackAudio::shutdown, this);
    }
    ~JackAudio() override {
        // Deactivated before closing, so process stops being called before the client it works on
        // goes away.
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    double rate() const override { return jack_get_sample_rate(client_); }
    std::string start(LiveCallback& callback) override {
        // Set before jack_activate because process dereferences callback_ from the very first
        // cycle.
        callback_ = &callback;
        if (jack_activate(client_) != 0) return "the JACK server refused to run the client";
        return {};
    }
    bool lost() const override { return lost_.load(); }
    std::string describe() const override {
        return std::string(jack_port_name(midi_)) + " in, " + jack_port_name(left_) + " and " + jack_port_name(right_) +
               " out";
    }

private:
    static constexpr size_t kMessages = 4096;

    static int process(jack_nframes_t frames, void* self_pointer) {
        auto& self = *static_cast<JackAudio*>(self_pointer);
        void* midi = jack_port_get_buffer(self.midi_, frames);
        const uint32_t n = jack_midi_get_event_count(midi);
        size_t count = 0;
        // At most kMessages messages a cycle reach the callback; the rest of that cycle's events
        // are dropped.
        for (uint32_t i = 0; i < n && count < kMessages; ++i) {
            jack_midi_event_t e;
            // Empty events and events over three bytes (system exclusive, for one) are skipped,
            // since MidiAt holds three bytes at most.
            if (jack_midi_event_get(&e, midi, i) != 0 || e.size == 0 || e.size > 3) continue;
            MidiAt& m = self.messages_[count++];
            // e.time is the event's frame offset within this cycle, as JACK gives it.
            m = {e.time, static_cast<uint8_t>(e.size), {0, 0, 0}};
            for (size_t b = 0; b < e.size; ++b) m.bytes[b] = e.buffer[b];
        }
        const LiveCycle cycle{frames, self.messages_, count,
                              static_cast<float*>(jack_port_get_buffer(self.left_, frames)),
                              static_cast<float*>(jack_port_get_buffer(self.right_, frames)),
                              self.freewheeling_.load(std::memory_order_relaxed)};
        self.callback_->process(cycle);
        return 0;
    }
    static void freewheel(int starting, void* self) {
        static_cast<JackAudio*>(self)->freewheeling_.store(starting != 0);
    }
    // The server has gone away: only the flag is set here, and lost() reports it to the polling
    // thread.
    static void shutdown(void* self) { static_cast<JackAudio*>(self)->lost_.store(true); }

    jack_client_t* client_;
    jack_port_t *midi_, *left_, *right_;
    LiveCallback* callback_ = nullptr;
    MidiAt messages_[kMessages];
    std::atomic<bool> freewheeling_{false}, lost_{false};
};

}  // namespace

LiveAudioOpen open_jack_audio(const std::string& name) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    // JackServerFailed in the status tells "no server" apart from a server that turned the client
    // down.
    if (client == nullptr)
        return {nullptr, (status & JackServerFailed) ? "no JACK server is running" : "the JACK server refused a client"};
    jack_port_t* midi = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_port_t* left = jack_port_register(client, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_port_t* right = jack_port_register(client, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (midi == nullptr || left == nullptr || right == nullptr) {
        // Closing the client also unregisters whichever ports did register.
        jack_client_close(client);
        return {nullptr, "the JACK server refused the client's ports"};
    }
    return {std::make_unique<JackAudio>(client, midi, left, right), {}};
}

}  // namespace auralith
