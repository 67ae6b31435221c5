// auralith: renders a song exactly and saves it as a WAV file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "platform/thread.h"
#include "player/wav_file.h"
#include "song/embedded_song.h"
#include "song/render.h"
#include "song/song_file.h"

using namespace auralith;

// Loads a song file, or the built-in song when no file is given, renders it on a separate thread,
// and saves it as WAV. Exits with 2 when the song cannot be read and 1 when the file cannot be
// written.
int main(int argc, char** argv) {
    CLI::App app{"Auralith: a modular synthesizer and song player"};
    app.set_version_flag("--version", std::string("auralith ") + AURALITH_VERSION);
    std::string song_path, output = "exemusic.wav", bank_path;
    bool no_play = false;
    app.add_option("SONG", song_path, "song file (.aurs); without it the built-in song plays");
    app.add_flag("--no-play", no_play, "render and save only");
    app.add_option("-o,--output", output, "WAV file to save (default exemusic.wav)");
    app.add_option("--bank", bank_path, "sound bank (DLS) for recorded waves");
    CLI11_PARSE(app, argc, argv);

    SongImage song;
    if (song_path.empty()) {
        // With no SONG argument, the built-in song is used.
        song = embedded_song();
    } else {
        SongLoad load = read_song_file(song_path);
        if (!load.ok()) {
            std::fprintf(stderr, "auralith: %s\n", load.error.c_str());
            return 2;
        }
        song = std::move(load.song);
    }

    // The buffer holds the song's full length in frames.
    RenderBuffer buffer(song.sequence.song_length);
    {
        // The engine is built and the song rendered inside the thread's task. The inner block ends
        // the thread object's scope before the buffer is read.
        GraphThread render([&] {
            Engine engine(song);
            render_song(engine, buffer);
        });
    }
    // Writes exactly song_length frames from the rendered buffer.
    const std::string error = write_wav_file(output, buffer.frames(), song.sequence.song_length);
    if (!error.empty()) {
        std::fprintf(stderr, "auralith: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
