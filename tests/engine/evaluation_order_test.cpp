// Voices run in their flat evaluation order give the bits that pulling every
// node gives, frame for frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/sound_bank.h"
#include "nodes/source/oscillator.h"
#include "song/embedded_song.h"
#include "song/song_builder.h"
#include "support/evaluation_mismatch.h"
#include "support/many_layers_song.h"
#include "support/reference_song.h"
#include "support/voice_heavy_song.h"

namespace auralith {
namespace {

struct SongCase {
    std::string name;
    std::function<SongImage()> make;
};

SongImage opening(SongImage song, uint32_t frames) {
    song.sequence.song_length = std::min(song.sequence.song_length, frames);
    return song;
}

// Channel 1's voice reads channel 0's layer, which the mixer reaches after
// channel 1: the layer is evaluated from inside the voice and leaves its own
// last voice current, so the voice's increment, read after it, follows
// whichever of channel 0's notes sounds last, and changes as they come and go.
// The same increment node is read before the layer too, by a node with state:
// that read ticks it again, back to the voice's own.
SongImage voice_reads_another_layer() {
    SongBuilder b;
    b.set_timing(120.0f, 44100, 100);
    auto m = [&](float v) { return b.mono(v); };
    auto envelope = [&](float release) {
        return b.voice_node(NodeKind::Envelope, {m(0.01f), m(0.1f), m(0.5f), m(release), m(0.9f)}, {0});
    };
    const uint16_t saw = static_cast<uint16_t>(Waveform::Saw) | kOscFollowNote;
    const Ref pluck_saw = b.voice_node(NodeKind::UnisonOscillator, {m(0), m(0), m(0.5f), m(0), m(0), m(0.3f)}, {saw});
    const Ref pluck_amp = envelope(0.05f);
    Layer pluck;
    pluck.voice =
        b.voice_node(NodeKind::VoiceOutput, {pluck_saw, pluck_amp, b.voice_node(NodeKind::ActiveFlag, {pluck_amp})});
    const Ref plucks = b.add_layer(0, pluck);

    const Ref increment = b.voice_node(NodeKind::VoiceIncrement, {m(1)});
    const Ref early = b.voice_node(NodeKind::DcBlocker, {increment, m(0.5f)});
    const Ref heard = b.voice_node(NodeKind::Gain, {plucks, m(0.5f)});
    const Ref pitch = b.voice_node(NodeKind::Multiply, {increment, m(20)});
    const Ref sum = b.voice_node(NodeKind::Add, {early, b.voice_node(NodeKind::Add, {heard, pitch})});
    const Ref pad_amp = envelope(0.2f);
    Layer pad;
    pad.voice = b.voice_node(NodeKind::VoiceOutput, {sum, pad_amp, b.voice_node(NodeKind::ActiveFlag, {pad_amp})});
    b.add_layer(1, pad);
    b.note(1, 10, 380, 48, 100);
    b.note(0, 40, 60, 40, 100);
    b.note(0, 120, 60, 64, 100);
    b.note(0, 150, 100, 52, 100);
    return b.build();
}

TEST(EvaluationOrder, FlatAndPulledVoicesGiveTheSameFrames) {
    const std::vector<SongCase> cases = {
        {"reference song", [] { return testing::reference_song(3); }},
        {"voice-heavy song", [] { return testing::voice_heavy_song(2); }},
        // Voices that each own a delay line, stolen and restarted.
        {"many layers", [] { return testing::many_layers_song({{0, 0, 40}, {0, 10, 52}, {1, 20, 64}}, 22050); }},
        // Every kind, arpeggios, sample players and shared modulators in voices.
        {"built-in song, first 12 s", [] { return opening(embedded_song(), 12 * 44100); }},
        {"a voice reads another channel's layer", voice_reads_another_layer},
    };
    for (const SongCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SongImage song = c.make();
        const auto mismatch = compare_evaluation_paths(song, scan_sound_bank(song.bank.data(), song.bank.size()));
        if (mismatch)
            ADD_FAILURE() << testing::mismatch_text(*mismatch);
    }
}

}  // namespace
}  // namespace auralith
