// A small valid song that uses every feature the loader checks, for the song
// file and validation tests to break one thing at a time.
#pragma once

#include <array>

#include "song/song_builder.h"

namespace auralith::testing {

struct TestSong {
    SongBuilder b;
    Ref one, half, pan;
    // The voice template: VoiceOutput(note + random, envelope, active flag),
    // with a shared level that only the template reaches.
    Ref level, note, random, tone, envelope, flag, voice_out;
    Ref manager, arp_manager;
    Ref controller, wave, player, reverb, delay;
    int pattern = 0;
    SongImage song;

    TestSong() {
        b.set_timing(120.0f, 44100, 64);
        one = b.mono(1.0f);
        half = b.mono(0.5f);
        pan = b.stereo(0.25f, -0.25f);

        note = b.voice_node(NodeKind::VoiceNote, {one});
        random = b.voice_node(NodeKind::RandomValue, {half});
        tone = b.voice_node(NodeKind::Add, {note, random});
        level = b.node(NodeKind::Gain, {half, one});
        envelope = b.voice_node(NodeKind::Envelope, {half, half, half, half, level}, {0});
        flag = b.voice_node(NodeKind::ActiveFlag, {envelope});
        voice_out = b.voice_node(NodeKind::VoiceOutput, {tone, envelope, flag});

        Layer low;
        low.voice = voice_out;
        low.key_high = 63;
        manager = b.add_layer(0, low);

        std::array<uint16_t, 32> steps;
        steps.fill(0x7F60);  // velocity 127, divisor index 1, transpose 0
        pattern = b.arp_pattern(0, steps);
        Layer arp;
        arp.voice = voice_out;
        arp.arp_mode = 1;
        arp.arp_octaves = 2;
        arp.arp_pattern = pattern;
        arp.polyphony = 3;
        arp_manager = b.add_layer(1, arp);

        controller = b.probe(b.node(NodeKind::Controller, {one}, {11 * 128 + 1}));
        wave = b.node(NodeKind::WaveSource, {}, {3});
        player = b.node(NodeKind::SamplePlayer, {wave, half, pan, half, half, half, half}, {0});
        reverb = b.node(NodeKind::Reverb, {player, half, half, half, half, half});
        delay = b.node(NodeKind::Delay, {reverb, half}, {0});
        b.set_channel_chain(2, b.node(NodeKind::Add, {b.instrument(2), delay}));

        b.note(0, 0, 10, 60, 100);
        b.note(1, 4, 10, 64, 90);
        b.controller(11, 1, 2, 64);
        b.set_info("Test tune", "Zoë Ångström");
        b.set_bank({'R', 'I', 'F', 'F', 0, 1, 2});
        song = b.build();
    }

    uint32_t word(Ref ref) const { return b.word_of(ref); }
};

}  // namespace auralith::testing
