// A small but complete song for benchmarks and regression pins: a unison pad
// through a filter and a reverb, a pulse bass and noise hats with a delay.
#pragma once

#include "nodes/source/oscillator.h"
#include "song/song_builder.h"

namespace auralith::testing {

inline SongImage reference_song(uint32_t seconds) {
    SongBuilder b;
    // Integer division: 44100 / 64 is 689.0625, so 689 ticks of 64 samples stand for a second, and
    // bars below run a hair short of real seconds.
    const uint32_t ticks_per_second = 44100 / 64;
    b.set_timing(120.0f, seconds * 44100, 64);
    b.set_info("Reference", "Auralith tests");
    auto m = [&](float v) { return b.mono(v); };
    // The waveform value and the flag bits are OR-ed into one parameter word, so they are expected
    // not to overlap.
    const auto osc_word = [](Waveform w, uint16_t flags) {
        return static_cast<uint16_t>(static_cast<uint16_t>(w) | flags);
    };

    // A voice: oscillator -> low-pass -> amplitude envelope.
    auto voice = [&](Waveform wave, int unison, float cutoff, float attack, float release) {
        // Every input is a constant, so the voice's sound changes only with the note it follows.
        Ref osc = b.voice_node(NodeKind::UnisonOscillator, {m(0), m(0), m(0.5f), m(0), m(0.1f), m(0.3f)},
                               {osc_word(wave, kOscFollowNote | kOscRandomPhase | unison_voices_field(unison))});
        Ref filter = b.voice_node(NodeKind::BiquadFilter, {osc, m(cutoff), m(0.05f), m(0.75f)}, {0x0100});
        Ref env = b.voice_node(NodeKind::Envelope, {m(attack), m(0.3f), m(0.6f), m(release), m(0.8f)}, {0x40});
        // The active flag reads the envelope, and the voice output takes the filtered sound, the
        // envelope and that flag together.
        Ref alive = b.voice_node(NodeKind::ActiveFlag, {env});
        return b.voice_node(NodeKind::VoiceOutput, {filter, env, alive});
    };

    Layer pad;
    pad.voice = voice(Waveform::Saw, 3, 0.6f, 0.25f, 0.35f);
    pad.polyphony = 3;
    // Three voices in layer 0, one per chord tone, so a bar's chord never steals a voice.
    b.add_layer(0, pad);
    // The reverb takes the mix of instrument 0 and becomes that channel's chain.
    Ref reverb = b.node(NodeKind::Reverb, {b.instrument(0), m(0.6f), m(0.8f), m(0.3f), m(0.35f), m(1.0f)});
    b.set_channel_chain(0, reverb);

    Layer bass;
    bass.voice = voice(Waveform::Pulse, 1, 0.45f, 0.0f, 0.1f);
    bass.transpose = m(-0.09375f);
    b.add_layer(1, bass);

    Ref noise = b.voice_node(NodeKind::Noise, {m(0.2f), m(0.5f)});
    Ref hat_env = b.voice_node(NodeKind::Envelope, {m(0), m(0.12f), m(0), m(0.05f), m(0.7f)}, {0x40});
    Ref hat_filter = b.voice_node(NodeKind::BiquadFilter, {noise, m(0.9f), m(0.1f), m(0.75f)}, {1});
    Layer hats;
    // The hats build their voice inline: noise through a filter, shaped by a short envelope.
    hats.voice = b.voice_node(NodeKind::VoiceOutput, {hat_filter, hat_env, b.voice_node(NodeKind::ActiveFlag, {hat_env})});
    b.add_layer(2, hats);
    Ref echo = b.node(NodeKind::FeedbackDelay, {b.instrument(2), m(0.4609375f), m(0.4f), m(0.3f), m(0.3f)}, {0x80});
    b.set_channel_chain(2, echo);
    b.set_master_volume(m(0.5f));

    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    // Two "seconds" of ticks: 2 * 689 = 1378.
    const uint32_t bar = 2 * ticks_per_second;
    // Only whole bars are written: for 5 seconds, 5 * 689 = 3445 ticks fit bars at 0 and 1378 but
    // not at 2756, because 2756 + 1378 > 3445. The tail stays silent, and i cycles the four
    // chords.
    for (uint32_t t = 0, i = 0; t + bar <= seconds * ticks_per_second; t += bar, ++i) {
        // Each note ends 8 ticks before the bar does, so its release starts before the next chord.
        for (int n : chords[i % 4]) b.note(0, t, bar - 8, n, 90);
        // Quarter-bar starts truncate: q * 1378 / 4 gives 0, 344, 689 and 1033. Each note lasts
        // 172 ticks, an octave under the chord's first note.
        for (uint32_t q = 0; q < 4; ++q) b.note(1, t + q * bar / 4, bar / 8, chords[i % 4][0] - 12, 110);
        // Eighths at q * 1378 / 8, each 4 ticks long, with velocity 100 on even steps and 60 on
        // odd ones.
        for (uint32_t e = 0; e < 8; ++e) b.note(2, t + e * bar / 8, 4, 80, e % 2 ? 60 : 100);
    }
    return b.build();
}

}  // namespace auralith::testing
