// Fuzz target: the song source (YAML) compiler. Files the source names are never read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "song_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auralith::authoring::SourceOptions options;
    options.file_name = "fuzz.yaml";
    options.read_file = [](const std::string&) { return std::optional<std::vector<uint8_t>>(); };
    const auto result =
        auralith::authoring::compile_song_source(std::string(reinterpret_cast<const char*>(data), size), options);
    // Whatever the source, the answer is a song or one line of error.
    if (result.error.find('\n') != std::string::npos) std::abort();
    return 0;
}
