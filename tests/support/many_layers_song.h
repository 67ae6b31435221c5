// A song that declares far more voices than it plays: sixteen channels of
// three 64-voice layers, each voice with its own 4-second delay line.
#pragma once

#include <cstdint>
#include <vector>

#include "song/song_builder.h"

namespace auralith::testing {

inline constexpr size_t kDelayLineBytes = 2822400;  // what one voice's delay takes

struct NoteAt {
    int channel;
    uint32_t tick;
    int note;  // below 42, 42 to 83 and from 84 go to the three layers
};

// Each note lasts 10 ticks of 64 frames; its voice ends some 1000 frames later.
inline SongImage many_layers_song(const std::vector<NoteAt>& notes, uint32_t song_length = 44100) {
    SongBuilder b;
    b.set_timing(120.0f, song_length, 64);
    const Ref one = b.mono(1.0f), short_time = b.mono(0.1f), half = b.mono(0.5f);
    const Ref pitch = b.voice_node(NodeKind::VoiceNote, {one});
    const Ref echo = b.voice_node(NodeKind::Delay, {pitch, half}, {0});
    const Ref envelope = b.voice_node(NodeKind::Envelope, {short_time, short_time, half, short_time, one}, {0});
    const Ref flag = b.voice_node(NodeKind::ActiveFlag, {envelope});
    const Ref voice = b.voice_node(NodeKind::VoiceOutput, {echo, envelope, flag});
    for (int channel = 0; channel < 16; ++channel) {
        for (int range = 0; range < 3; ++range) {
            Layer layer;
            layer.voice = voice;
            layer.key_low = 42 * range;
            layer.key_high = range == 2 ? 127 : 42 * range + 41;
            layer.polyphony = 0;  // 64 voices
            b.add_layer(channel, layer);
        }
    }
    for (const NoteAt& n : notes) b.note(n.channel, n.tick, 10, n.note, 100);
    return b.build();
}

}  // namespace auralith::testing
