// The sound card through the Windows wave-out device.
#include "platform/waveout_output.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>
#include <mmreg.h>

#include <algorithm>
#include <vector>

#include "platform/windows/utf8.h"

namespace auralith {

namespace {

// A header's length is a DWORD: longer streams are queued as several headers
// that follow each other without a gap.
constexpr uint64_t kFramesPerHeader = uint64_t{1} << 27;  // 1 GiB of frames

// Asks the system for the message text of a result code and falls back to the bare number when
// that lookup fails or returns an empty text. For example, code 2 with no text available gives
// "wave-out error 2".
std::string error_text(MMRESULT result) {
    wchar_t text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR || text[0] == L'\0')
        return "wave-out error " + std::to_string(result);
    return narrow(text);
}

// Returns an empty string when the capabilities query fails, so such a device is listed under an
// empty name rather than left out.
std::string device_name(UINT id) {
    WAVEOUTCAPSW caps{};
    if (waveOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) return {};
    return narrow(caps.szPname);
}

// A device counts only when its capabilities can be read and it reports at least two channels.
// Both find_output and waveout_output_names filter with this test, so positions in their lists are
// positions among stereo outputs, not device ids.
bool is_stereo_output(UINT id) {
    WAVEOUTCAPSW caps{};
    return waveOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR && caps.wChannels >= 2;
}

// The output the name picks (see choose_device).
bool find_output(const std::string& name, UINT& found, std::string& error) {
    // The two vectors run in parallel: names[k] belongs to device id ids[k], which lets the index
    // that choose_device returns map back to the system's id.
    std::vector<std::string> names;
    std::vector<UINT> ids;
    const UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        if (!is_stereo_output(i)) continue;
        names.push_back(device_name(i));
        ids.push_back(i);
    }
    // A negative index means no single device was picked. The candidate count then tells whether
    // nothing matched (zero) or several did.
    const DeviceChoice choice = choose_device(name, names);
    if (choice.index >= 0) {
        found = ids[static_cast<size_t>(choice.index)];
        return true;
    }
    error = choice.candidates == 0 ? "no audio output named \"" + name + "\" (see --list-devices)"
                                   : "\"" + name + "\" names several audio outputs (see --list-devices)";
    return false;
}

class WaveOutOutput final : public AudioOutput {
public:
    // When open failed, device_ was set back to null, so there is nothing to stop, unprepare or
    // close.
    ~WaveOutOutput() override {
        if (device_ == nullptr) return;
        // Stops at once and hands every header back.
        waveOutReset(device_);
        // The reset above must come first, because a header still queued on the device cannot be
        // unprepared. Headers whose preparation failed in start, or that start never reached, lack
        // the prepared flag and are skipped.
        for (WAVEHDR& header : headers_) {
            if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device_, &header, sizeof header);
        }
        // Closed only after every prepared header has been released.
        waveOutClose(device_);
    }

    // Returns an empty string on success, otherwise the message. With an empty name, id stays
    // WAVE_MAPPER and the system picks the output.
    std::string open(const std::string& name) {
        UINT id = WAVE_MAPPER;
        std::string error;
        if (!name.empty() && !find_output(name, id, error)) return error;
        if (waveOutGetNumDevs() == 0) return "no audio output device found";
        // 32-bit float stereo: a frame is 2 channels × 4 bytes = 8 bytes, so the byte rate is
        // kOutputRate × 8 (352800 at 44100 Hz).
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        format.nChannels = 2;
        format.nSamplesPerSec = kOutputRate;
        format.nAvgBytesPerSec = kOutputRate * 8;
        format.nBlockAlign = 8;
        format.wBitsPerSample = 32;
        format.cbSize = 0;
        // With CALLBACK_NULL the device sends no notifications, so the end of playback is found by
        // polling the WHDR_DONE flags in stopped().
        const MMRESULT result = waveOutOpen(&device_, id, &format, 0, 0, CALLBACK_NULL);
        if (result != MMSYSERR_NOERROR) {
            // Cleared so that the destructor skips a device that never opened.
            device_ = nullptr;
            const std::string which = name.empty() ? "the default audio output" : "audio output \"" + name + "\"";
            return "cannot open " + which + ": " + error_text(result);
        }
        return {};
    }

    // The device reads straight out of the source's buffer, so the whole stream has to sit in
    // memory and outlive playback.
    std::string start(FrameSource& source) override {
        uint64_t frames = 0;
        const float* stream = source.whole_stream(frames);
        if (stream == nullptr) return "the wave-out device plays only streams held in memory";
        // Ceiling division: 2^27 + 1 frames need 2 headers, while 0 frames need none. With no
        // headers, stopped() reports true as soon as started_ is set.
        headers_.resize(static_cast<size_t>((frames + kFramesPerHeader - 1) / kFramesPerHeader));
        for (size_t i = 0; i < headers_.size(); ++i) {
            // Index of the first frame of this piece. The stream is interleaved stereo, so the
            // pointer moves by 2 floats per frame.
            const uint64_t first = i * kFramesPerHeader;
            WAVEHDR& header = headers_[i];
            // Cleared first so no flags from an earlier use carry over.
            header = WAVEHDR{};
            // The device only reads the buffer; the interface has no const.
            header.lpData = reinterpret_cast<LPSTR>(const_cast<float*>(stream + 2 * first));
            // Length in bytes: 8 per frame, and the last piece takes the remainder. A full piece
            // is 2^27 × 8 = 2^30 bytes, which still fits in a DWORD.
            header.dwBufferLength = static_cast<DWORD>(std::min(kFramesPerHeader, frames - first) * 8);
            MMRESULT result = waveOutPrepareHeader(device_, &header, sizeof header);
            // Written only after a successful prepare. Headers queued in order play back to back.
            if (result == MMSYSERR_NOERROR) result = waveOutWrite(device_, &header, sizeof header);
            // An early return leaves started_ false, so position() stays 0 and stopped() stays
            // false. Headers already queued are only released by the destructor.
            if (result != MMSYSERR_NOERROR) return "cannot start audio output: " + error_text(result);
        }
        length_ = frames;
        started_ = true;
        return {};
    }

    // Frames played so far. The value never goes backwards and never exceeds the stream's length.
    uint64_t position() override {
        if (!started_) return 0;
        MMTIME time{};
        time.wType = TIME_SAMPLES;
        // On failure the last position stands.
        if (waveOutGetPosition(device_, &time, sizeof time) == MMSYSERR_NOERROR) {
            uint64_t played = 0;
            // The device may answer in a unit other than the one asked for. Bytes are turned into
            // frames at 8 per frame. Any other unit leaves played at 0, and the max below then
            // keeps the old position.
            if (time.wType == TIME_SAMPLES) played = time.u.sample;
            else if (time.wType == TIME_BYTES) played = time.u.cb / 8;
            // The max stops the position from going backwards, and the min caps it at the length.
            // For example, a report of 50 after an earlier 60 still gives 60.
            last_position_ = std::max(last_position_, std::min(played, length_));
        }
        // Once every header is done, the full length is reported even if the device's own counter
        // lags behind.
        if (stopped()) last_position_ = length_;
        return last_position_;
    }

    // The device marks each header done once it has played it.
    bool stopped() override {
        // Before a successful start, playback never counts as stopped.
        if (!started_) return false;
        for (const WAVEHDR& header : headers_) {
            // Set by the device's own thread.
            const volatile DWORD& flags = header.dwFlags;
            if (!(flags & WHDR_DONE)) return false;
        }
        return true;
    }

private:
    // Null until open succeeds. The destructor uses that to tell whether any cleanup is needed.
    HWAVEOUT device_ = nullptr;
    // The device keeps pointers into these headers, so the vector is sized once, in start, before
    // any header is queued.
    std::vector<WAVEHDR> headers_;
    uint64_t length_ = 0;
    uint64_t last_position_ = 0;
    bool started_ = false;
};

}  // namespace

// The result carries either an opened output with an empty error, or a null output with the
// message.
AudioOpen open_waveout_output(const std::string& device_name) {
    auto output = std::make_unique<WaveOutOutput>();
    std::string error = output->open(device_name);
    if (!error.empty()) return {nullptr, std::move(error)};
    return {std::move(output), {}};
}

AudioDeviceList waveout_output_names() {
    AudioDeviceList list;
    // The device the wave mapper plays to, when the system says which. The
    // mapper's handle is WAVE_MAPPER, -1, taken as a handle.
    DWORD preferred = static_cast<DWORD>(-1);
    DWORD flags = 0;
    // If the query fails, preferred goes back to -1. No index equals it, so default_index is left
    // as it was.
    if (waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<INT_PTR>(-1)), DRVM_MAPPER_PREFERRED_GET,
                       reinterpret_cast<DWORD_PTR>(&preferred), reinterpret_cast<DWORD_PTR>(&flags)) !=
        MMSYSERR_NOERROR)
        preferred = static_cast<DWORD>(-1);
    const UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        if (!is_stereo_output(i)) continue;
        // default_index is a position in names, not a device id. For example, with device 0 mono
        // and devices 1 and 2 stereo, a preferred id of 2 gives position 1.
        if (i == preferred) list.default_index = static_cast<int>(list.names.size());
        list.names.push_back(device_name(i));
    }
    return list;
}

}  // namespace auralith
