// The song source (YAML) compiler: instruments, effects, patterns and events to a song image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "song/song_image.h"

namespace auralith::authoring {

// Events given from outside the source (MIDI import), in ticks.
struct EventList {
    struct Note {  // a note-on or a note-off
        int channel;
        uint32_t tick;
        int note;
        int velocity;
        bool on;
    };
    struct Control {
        int channel;
        uint32_t tick;
        int controller;
        int value;
    };
    std::vector<Note> notes;
    std::vector<Control> controls;
};

// What a caller may put in place of the source's own settings.
struct SourceOverrides {
    std::optional<float> tempo;
    std::optional<uint32_t> samples_per_tick;
    std::optional<uint32_t> song_length;  // frames
    std::optional<std::string> title;
    std::optional<std::string> author;
    // Replaces every event of the source (events, score and tracks).
    std::optional<EventList> events;
};

struct SourceOptions {
    std::string file_name = "<song>";  // how messages name the source
    std::string base_dir = ".";        // where bank and wave paths are found
    SourceOverrides overrides;
    // Reads a file named by the source (bank and wave files); tests replace it.
    std::function<std::optional<std::vector<uint8_t>>(const std::string& path)> read_file;
};

struct CompileResult {
    SongImage song;
    std::string error;  // "file:line:column: what is wrong", empty on success
    std::vector<std::string> warnings;
    bool ok() const { return error.empty(); }
};

CompileResult compile_song_source(const std::string& text, const SourceOptions& options);
// Reads the file and compiles it; paths in it are relative to its folder.
CompileResult compile_song_file(const std::string& path, SourceOverrides overrides = {});

}  // namespace auralith::authoring
