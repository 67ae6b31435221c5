// Audio output: 44100 Hz stereo 32-bit float frames, pulled by the device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace auralith {

inline constexpr uint32_t kOutputRate = 44100;

// Where the device takes its frames from. Called on the device's own thread,
// so implementations neither allocate nor lock.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Fills `count` interleaved stereo frames starting at frame `first` of the
    // stream and returns how many of them belong to it: fewer than `count`
    // means the stream ends there (the rest is filled with silence).
    virtual uint32_t read(uint64_t first, float* out, uint32_t count) noexcept = 0;
    // The whole stream as one block of interleaved stereo frames, for devices
    // that are handed one buffer and play straight from it (the Windows wave-out
    // device): `frames` long, filled from the front while it plays and zero
    // where it is not filled yet. Null for a stream that exists only through
    // read().
    virtual const float* whole_stream(uint64_t& frames) const noexcept {
        frames = 0;
        return nullptr;
    }
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;  // stops playback at once
    // Starts playing `source` from its first frame; `source` must outlive the
    // output. Empty on success, otherwise one line that says what failed.
    virtual std::string start(FrameSource& source) = 0;
    // Frames of the stream played so far, as the device reports it; never
    // decreases.
    virtual uint64_t position() = 0;
    // True once the device has stopped taking frames: the stream has played
    // to its end, or the device has failed.
    virtual bool stopped() = 0;
};

struct AudioOpen {
    std::unique_ptr<AudioOutput> output;  // null when no output could be opened
    std::string error;                    // why not, as one line
};

struct AudioDeviceList {
    std::vector<std::string> names;  // stereo output devices
    int default_index = -1;          // in names; -1 when there is no default
    std::string error;               // why the devices could not be listed
};

// Which of the outputs `names` a name given with --device picks: the output
// of exactly that name (the first, should two share it), else the one whose
// name is the same with case ignored, else the one whose name contains it
// with case ignored. Every back end and the player's own check use this, so
// a name is taken the same way everywhere.
struct DeviceChoice {
    int index = -1;       // in names; -1 when the name picks none or several
    int candidates = 0;   // outputs at the step that decided: 0 none, above 1 several
};
DeviceChoice choose_device(const std::string& wanted, const std::vector<std::string>& names);

// An output that plays only when told to, and keeps every frame it took: for
// tests. Its position is the number of stream frames taken.
class RecordingAudioOutput final : public AudioOutput {
public:
    std::string start(FrameSource& source) override;
    uint64_t position() override { return position_; }
    bool stopped() override { return ended_ || failed_; }

    // Takes up to `frames` frames from the source, in blocks of `block`.
    void play(uint64_t frames, uint32_t block = 512);
    // From now on the device reports itself stopped, as after a failure.
    void fail() { failed_ = true; }
    bool started() const { return source_ != nullptr; }
    const std::vector<float>& recorded() const { return recorded_; }

private:
    FrameSource* source_ = nullptr;
    std::vector<float> recorded_;
    uint64_t position_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace auralith
