// A sound card for tests: ALSA's default device writes what it is given to a
// file, over the null device, as fast as it is fed.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace auralith::testing {

// Writes an ALSA configuration of its own into `folder` (nothing of the
// system's configuration is read while ALSA_CONFIG_PATH names it): the
// default device is a file plugin writing raw frames to `device_file()` over
// a null device. The file and null plugins are part of ALSA's library.
class AlsaFileDevice {
public:
    explicit AlsaFileDevice(const std::string& folder)
        : config_(folder + "/asound.conf"), device_file_(folder + "/device.raw") {
        std::ofstream(config_) << "pcm.!default {\n"
                                  "    type file\n"
                                  "    slave.pcm \"nullpcm\"\n"
                                  "    file \"" << device_file_ << "\"\n"
                                  "    format \"raw\"\n"
                                  "}\n"
                                  "pcm.nullpcm {\n"
                                  "    type null\n"
                                  "}\n";
    }

    // A configuration in which the default device cannot be opened.
    static void write_broken_config(const std::string& path) {
        std::ofstream(path) << "pcm.!default {\n    type hw\n    card 7\n}\n";
    }

    const std::string& config() const { return config_; }
    const std::string& device_file() const { return device_file_; }
    std::string environment() const { return "ALSA_CONFIG_PATH=" + config_; }
    // For PortAudio in this process: ALSA reads its configuration again at
    // each PortAudio start.
    void use_here() const { setenv("ALSA_CONFIG_PATH", config_.c_str(), 1); }

private:
    std::string config_;
    std::string device_file_;
};

inline std::vector<float> read_floats(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<float> values(static_cast<size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    return values;
}

}  // namespace auralith::testing
