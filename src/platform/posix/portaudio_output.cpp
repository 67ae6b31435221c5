// The sound card through PortAudio.
#include "platform/portaudio_output.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/played_position.h"

namespace auralith {

namespace {

// ALSA and JACK print their own reports to stderr (a missing JACK server,
// probing devices that do not exist); the console belongs to our texts. The
// hooks are looked up at run time because they live in whatever libraries
// PortAudio was built with.
void ignore_alsa_report(const char*, int, const char*, int, const char*, ...) {}
// Stands in for JACK's error and info functions, found at run time by quiet_sound_libraries.
void ignore_jack_report(const char*) {}

// Whatever is printed to stderr while this lives goes nowhere. Held only
// around PortAudio calls that probe devices, so our own errors still show.
class QuietStderr {
public:
    // Flushing first sends text already buffered to the real stderr. If dup fails, nothing is
    // redirected and the destructor has nothing to restore.
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0) close(null_fd);
    }
    // Flushing before the restore sends anything buffered while quiet to /dev/null instead of the
    // console.
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

std::string error_text(PaError error) {
    // For host errors, the host API's own text is the more specific one; an empty or missing text
    // falls back to PortAudio's generic one.
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info != nullptr && info->errorText != nullptr && info->errorText[0] != '\0') return info->errorText;
    }
    return Pa_GetErrorText(error);
}

// Pa_Initialize and Pa_Terminate in pairs.
class PortAudioSession {
public:
    PortAudioSession() {
        // The library hooks go in before Pa_Initialize, because initialization already probes ALSA
        // and JACK devices.
        quiet_sound_libraries();
        QuietStderr quiet;
        error_ = Pa_Initialize();
    }
    ~PortAudioSession() {
        // Pa_Terminate only after a successful Pa_Initialize, keeping the calls paired.
        if (error_ != paNoError) return;
        QuietStderr quiet;
        Pa_Terminate();
    }
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
    bool ok() const { return error_ == paNoError; }
    std::string error() const { return "cannot start PortAudio: " + error_text(error_); }

private:
    PaError error_;
};

// Only devices with at least two output channels count, since every stream opened here is stereo.
bool is_output(const PaDeviceInfo* info) { return info != nullptr && info->maxOutputChannels >= 2; }

// The output the name picks (see choose_device).
PaDeviceIndex find_output(const std::string& name, std::string& error) {
    // names and indexes run in parallel: choose_device picks a position among stereo outputs,
    // which indexes turns back into PortAudio's device number.
    std::vector<std::string> names;
    std::vector<PaDeviceIndex> indexes;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!is_output(info)) continue;
        names.emplace_back(info->name);
        indexes.push_back(i);
    }
    const DeviceChoice choice = choose_device(name, names);
    if (choice.index >= 0) return indexes[static_cast<size_t>(choice.index)];
    // No candidate means the name matched nothing; otherwise it matched more than one output.
    error = choice.candidates == 0 ? "no audio output named \"" + name + "\" (see --list-devices)"
                                   : "\"" + name + "\" names several audio outputs (see --list-devices)";
    return paNoDevice;
}

class PortAudioOutput final : public AudioOutput {
public:
    ~PortAudioOutput() override {
        if (stream_ == nullptr) return;
        QuietStderr quiet;
        // Aborting drops the audio still queued instead of waiting for it to play out.
        if (started_) Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
    }

    std::string open(const std::string& device_name) {
        if (!session_.ok()) return session_.error();
        std::string error;
        // An empty name takes the default device. find_output is the only thing that fills error,
        // so a missing default gets the generic message below.
        const PaDeviceIndex device = device_name.empty() ? Pa_GetDefaultOutputDevice() : find_output(device_name, error);
        if (device == paNoDevice) return error.empty() ? "no audio output device found" : error;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (!is_output(info)) return "no stereo audio output device";

        PaStreamParameters params{};
        params.device = device;
        params.channelCount = 2;
        params.sampleFormat = paFloat32;
        // Nothing here is interactive: the larger latency plays safest.
        params.suggestedLatency = info->defaultHighOutputLatency;
        PaError result;
        {
            QuietStderr quiet;
            // The rate is fixed at kOutputRate; the buffer size is left to the host.
            result = Pa_OpenStream(&stream_, nullptr, &params, kOutputRate, paFramesPerBufferUnspecified,
                                   paNoFlag, &PortAudioOutput::fill, this);
        }
        if (result != paNoError) {
            // Reset so the destructor does not close a stream that was never opened.
            stream_ = nullptr;
            return "cannot open audio output \"" + std::string(info->name) + "\": " + error_text(result);
        }
        Pa_SetStreamFinishedCallback(stream_, &PortAudioOutput::on_finished);
        // The stream's actual output latency, used by position to tell which frames have reached
        // the speaker.
        if (const PaStreamInfo* stream_info = Pa_GetStreamInfo(stream_)) latency_ = stream_info->outputLatency;
        return {};
    }

    std::string start(FrameSource& source) override {
        source_ = &source;
        PaError result;
        {
            QuietStderr quiet;
            result = Pa_StartStream(stream_);
        }
        if (result != paNoError) return "cannot start audio output: " + error_text(result);
        started_ = true;
        return {};
    }

    uint64_t position() override {
        if (!started_) return 0;
        const BufferReport report = reports_.latest();
        // Once finished, the last report's end is everything played. Before that, played_frames
        // estimates the count from the stream clock, the reported DAC time and the latency.
        const uint64_t played = finished_.load(std::memory_order_acquire)
                                    ? report.end
                                    : played_frames(report, Pa_GetStreamTime(stream_), latency_, kOutputRate);
        // The estimate can jitter backwards; the max keeps the reported position from ever
        // decreasing.
        last_position_ = std::max(last_position_, played);
        return last_position_;
    }

    bool stopped() override {
        if (!started_) return false;
        // Pa_IsStreamActive returns a negative error code as well as 0, and both count as stopped.
        return finished_.load(std::memory_order_acquire) || Pa_IsStreamActive(stream_) != 1;
    }

private:
    // The device's thread: copies frames and notes where they went. No
    // allocation, no lock.
    static int fill(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                    PaStreamCallbackFlags, void* user) {
        auto& self = *static_cast<PortAudioOutput*>(user);
        const uint32_t count = static_cast<uint32_t>(frames);
        const uint64_t first = self.next_frame_;
        // The source returns fewer frames than asked at the end of the stream. If 512 are asked
        // for and 200 come back, next_frame_ advances by 200 and the report covers [first,
        // first+200).
        const uint32_t in_stream = self.source_->read(first, static_cast<float*>(out), count);
        self.next_frame_ = first + in_stream;
        self.reports_.publish({first, self.next_frame_, time != nullptr ? time->outputBufferDacTime : 0.0});
        // paComplete ends the stream after this buffer plays, and then on_finished is called.
        return in_stream < count ? paComplete : paContinue;
    }

    static void on_finished(void* user) {
        static_cast<PortAudioOutput*>(user)->finished_.store(true, std::memory_order_release);
    }

    PortAudioSession session_;
    PaStream* stream_ = nullptr;
    FrameSource* source_ = nullptr;
    bool started_ = false;
    double latency_ = 0;           // seconds
    uint64_t next_frame_ = 0;      // the device's thread only
    BufferReportChannel reports_;
    std::atomic<bool> finished_{false};
    uint64_t last_position_ = 0;   // the caller's thread only
};

}  // namespace

void quiet_sound_libraries() {
    // The work is done once per process, however many sessions call this.
    static bool done = false;
    if (done) return;
    done = true;
    // A player has no business starting a JACK server of its own.
    setenv("JACK_NO_START_SERVER", "1", 0);
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetAlsaHandler = int (*)(AlsaHandler);
    // RTLD_DEFAULT finds the hook only if ALSA is loaded into the process; when it is absent,
    // nothing is installed.
    if (auto set = reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
        set(ignore_alsa_report);
    using JackHandler = void (*)(const char*);
    using SetJackHandler = void (*)(JackHandler);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto set = reinterpret_cast<SetJackHandler>(dlsym(RTLD_DEFAULT, name))) set(ignore_jack_report);
    }
}

AudioOpen open_portaudio_output(const std::string& device_name) {
    // Constructing the output starts its PortAudio session, which open needs.
    auto output = std::make_unique<PortAudioOutput>();
    std::string error = output->open(device_name);
    if (!error.empty()) return {nullptr, std::move(error)};
    return {std::move(output), {}};
}

AudioDeviceList portaudio_output_names() {
    // A session of its own: PortAudio is initialized for the listing and terminated on return.
    PortAudioSession session;
    AudioDeviceList list;
    if (!session.ok()) {
        list.error = session.error();
        return list;
    }
    const PaDeviceIndex default_device = Pa_GetDefaultOutputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!is_output(info)) continue;
        // default_index is a position in names rather than PortAudio's index, and it stays unset
        // when the default device is not a stereo output.
        if (i == default_device) list.default_index = static_cast<int>(list.names.size());
        list.names.emplace_back(info->name);
    }
    return list;
}

}  // namespace auralith
