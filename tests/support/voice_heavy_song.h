// A song that keeps many voices sounding at once, for the render benchmark:
// three layers of unison voices with filters, long releases and overlapping
// eight-note chords, so 40 to 60 voices play through most of it.
#pragma once

#include "nodes/source/oscillator.h"
#include "song/song_builder.h"

namespace auralith::testing {

inline SongImage voice_heavy_song(uint32_t seconds) {
    SongBuilder b;
    const uint32_t ticks_per_second = 44100 / 64;
    b.set_timing(120.0f, seconds * 44100, 64);
    b.set_info("Voice heavy", "Auralith benchmarks");
    auto m = [&](float v) { return b.mono(v); };
    const auto osc_word = [](Waveform w, int unison) {
        return static_cast<uint16_t>(static_cast<uint16_t>(w) | kOscFollowNote | kOscRandomPhase |
                                     unison_voices_field(unison));
    };

    // Oscillator -> state-variable filter -> envelope with a long release.
    auto voice = [&](Waveform wave, int unison, float cutoff, float release) {
        Ref osc = b.voice_node(NodeKind::UnisonOscillator, {m(0), m(0), m(0.5f), m(0), m(0.1f), m(0.3f)},
                               {osc_word(wave, unison)});
        Ref filter = b.voice_node(NodeKind::StateVariableFilter, {osc, m(cutoff), m(0.3f)}, {0x0101});
        Ref env = b.voice_node(NodeKind::Envelope, {m(0.1f), m(0.3f), m(0.7f), m(release), m(0.75f)}, {0x40});
        Ref alive = b.voice_node(NodeKind::ActiveFlag, {env});
        return b.voice_node(NodeKind::VoiceOutput, {filter, env, alive});
    };

    const Waveform waves[3] = {Waveform::Saw, Waveform::Pulse, Waveform::Triangle};
    for (int c = 0; c < 3; ++c) {
        Layer layer;
        layer.voice = voice(waves[c], 2 + c, 0.5f + 0.1f * c, 0.45f);
        layer.polyphony = 2;  // 16 voices
        b.add_layer(c, layer);
    }
    Ref reverb = b.node(NodeKind::Reverb, {b.instrument(0), m(0.6f), m(0.8f), m(0.3f), m(0.35f), m(1.0f)});
    b.set_channel_chain(0, reverb);
    b.set_master_volume(m(0.2f));

    const int roots[4] = {45, 41, 36, 43};
    const int shape[8] = {0, 7, 12, 16, 19, 24, 28, 31};
    const uint32_t half_bar = ticks_per_second;
    for (uint32_t t = 0, i = 0; t + half_bar <= seconds * ticks_per_second; t += half_bar, ++i) {
        for (int c = 0; c < 3; ++c)
            for (int n : shape) b.note(c, t + 3 * c, half_bar, roots[i % 4] + n + 12 * (c == 2), 70 + 10 * c);
    }
    return b.build();
}

}  // namespace auralith::testing
