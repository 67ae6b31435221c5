// A song that exercises the voice system: key splits, every polyphony, stealing, an arpeggio.
#pragma once

#include <array>

#include "song/song_builder.h"

namespace auralith::testing {

// Its voices are made of arithmetic only: a DC blocker fed the gate gives a
// click that decays while the key is held, scaled by the pitch and panned by
// it. Voices end at release, except on channel 2, whose voices never end by
// themselves, so its eight slots are stolen from.
struct LayeredSong {
    SongImage song;
    std::array<Ref, 5> layers;  // ch0 low, ch0 high, ch1, ch2, ch3 (arpeggio)
    SongBuilder builder;

    explicit LayeredSong(uint32_t seconds = 8) {
        SongBuilder& b = builder;
        b.set_timing(120.0f, seconds * 44100, 64);
        auto voice = [&](bool ends_at_release) {
            Ref note = b.voice_node(NodeKind::VoiceNote, {b.mono(1.0f)});
            Ref gate = b.voice_node(NodeKind::VoiceGate, {b.mono(1.0f)});
            Ref click = b.voice_node(NodeKind::DcBlocker, {gate, b.mono(0.999f)});
            Ref level = b.voice_node(NodeKind::Multiply,
                                     {click, b.voice_node(NodeKind::VoiceVelocity, {b.mono(1.0f)})});
            Ref panned = b.voice_node(NodeKind::Panner, {level, note});
            return b.voice_node(NodeKind::VoiceOutput, {panned, note, ends_at_release ? gate : b.mono(1.0f)});
        };
        const Ref gated = voice(true), endless = voice(false);
        auto layer = [&](int channel, Ref v, int polyphony, int low, int high) {
            Layer l;
            l.voice = v;
            l.polyphony = polyphony;
            l.key_low = low;
            l.key_high = high;
            return b.add_layer(channel, l);
        };
        layers[0] = layer(0, gated, 0, 0, 59);
        layers[1] = layer(0, gated, 1, 60, 127);
        layers[2] = layer(1, gated, 2, 0, 127);
        layers[3] = layer(2, endless, 3, 0, 127);
        Layer arp;
        arp.voice = gated;
        arp.arp_mode = 1;
        arp.arp_octaves = 3;
        arp.arp_pattern = b.arp_pattern(0, [] {
            std::array<uint16_t, 32> steps;
            steps.fill(static_cast<uint16_t>((127 << 8) | (1 << 6) | 32));
            steps[3] = 0;  // a rest
            return steps;
        }());
        arp.arp_length = b.mono(0.25f);  // 3/16 beat
        arp.transpose = b.mono(-0.09375f);
        layers[4] = b.add_layer(3, arp);
        for (int c = 0; c < 4; ++c) b.set_channel_volume(c, b.mono(0.25f));

        // A second and a half of notes (64-sample ticks); then the channels
        // fall asleep.
        for (int i = 0; i < 12; ++i) {
            const uint32_t t = 40u * static_cast<uint32_t>(i);
            b.note(0, t, 60, 48 + 3 * i, 90);       // low layer
            b.note(0, t + 20, 50, 62 + 2 * i, 70);  // high layer
            b.note(1, t, 300, 40 + i, 100);         // overlapping, up to 8 at once
            b.note(2, t, 30, 50 + i, 80);           // twelve voices for eight slots
        }
        b.note_on(3, 10, 60, 100);
        b.note_on(3, 10, 64, 100);
        b.note(3, 300, 200, 67, 100);
        b.note_off(3, 1000, 60);
        b.note_off(3, 1000, 64);
        song = b.build();
    }
};

}  // namespace auralith::testing
