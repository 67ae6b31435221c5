// The General MIDI set built into the tools, rendered: every program and drum key sounds, and notes land where the tempo map puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/sound_bank.h"
#include "midi_import.h"
#include "engine/render.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

using namespace authoring;

SongImage import_gm(const Midi& m) {
    const MidiImport imported =
        import_midi(m.bytes(), "test.mid", general_midi_set(), 0, MidiOptions{}.channel_map);
    EXPECT_TRUE(imported.result.ok()) << imported.result.error;
    return imported.result.song;
}

std::vector<float> render(const SongImage& song) {
    return render_song_frames(song, scan_sound_bank(song.bank.data(), song.bank.size()));
}

// Root mean square and peak of frames [from, to) of interleaved stereo.
std::pair<double, double> level(const std::vector<float>& frames, size_t from, size_t to) {
    double sum = 0, peak = 0;
    to = std::min(to, frames.size() / 2);
    for (size_t i = 2 * from; i < 2 * to; ++i) {
        sum += double{frames[i]} * frames[i];
        peak = std::max(peak, std::fabs(double{frames[i]}));
    }
    return {to > from ? std::sqrt(sum / (2.0 * (to - from))) : 0.0, peak};
}

TEST(GeneralMidiSet, EveryProgramAndDrumKeySounds) {
    struct Case {
        int channel, program, key;
    };
    std::vector<Case> cases;
    for (int p = 0; p < 128; ++p) cases.push_back({0, p, 60});
    for (int k = 27; k <= 87; ++k) cases.push_back({9, 0, k});
    // The loudest 50 ms of the first second, as a level: a short drum hit counts as much as a held note.
    const double audible = std::pow(10.0, -50.0 / 20.0);
    std::map<std::vector<float>, int> drum_sounds;  // render -> key
    for (const Case& c : cases) {
        const auto ch = static_cast<uint8_t>(c.channel), key = static_cast<uint8_t>(c.key);
        Midi m;
        m.ev(0, 0, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(c.program)})
            .ev(0, 0, {static_cast<uint8_t>(0x90 | ch), key, 100})
            .ev(0, 96, {static_cast<uint8_t>(0x80 | ch), key, 0});  // half a second
        SongImage song = import_gm(m);
        song.sequence.song_length = std::min<uint32_t>(song.sequence.song_length, 44100);
        const std::vector<float> frames = render(song);
        double rms = 0;
        for (size_t at = 0; at + 2205 <= 44100; at += 441) rms = std::max(rms, level(frames, at, at + 2205).first);
        const double peak = level(frames, 0, 44100).second;
        const std::string what = c.channel == 9 ? "drum key " + std::to_string(c.key) : "program " + std::to_string(c.program);
        EXPECT_GT(rms, audible) << what << " is silent";
        EXPECT_LT(peak, 1.0) << what << " clips";
        if (c.channel == 9) {
            // Every drum key has a sound of its own: no two keys render the same.
            const auto [same, fresh] = drum_sounds.emplace(frames, c.key);
            EXPECT_TRUE(fresh) << what << " sounds as drum key " << same->second;
        }
    }
}

TEST(GeneralMidiSet, ATempoChangeLandsLaterNotesAtTheirFrames) {
    // 120 bpm for two beats (1 s), then 60: a note on the third beat starts at 2 s, not 1.5 s.
    Midi m;
    m.tempo(0, 0, 500000).tempo(0, 192, 1000000);
    m.ev(1, 0, {0x90, 72, 100}).ev(1, 24, {0x80, 72, 0}).ev(1, 264, {0x90, 72, 100}).ev(1, 96, {0x80, 72, 0});
    const SongImage song = import_gm(m);
    EXPECT_EQ(song.sequence.tempo, 60.0f);
    const std::vector<float> frames = render(song);
    // 2 s is frame 88200, rounded to the song's tick.
    const uint32_t spt = song.sequence.samples_per_tick;
    const size_t start = static_cast<size_t>(std::lround(88200.0 / spt)) * spt;
    EXPECT_LT(level(frames, 66150, start).second, 1e-4);  // silent where 120 bpm alone would put the note
    EXPECT_GT(level(frames, start, start + 2205).second, 1e-2);
}

}  // namespace
}  // namespace auralith
