// Songs in which every frame differs from every other, so played or saved
// frames can be matched to their place in the song.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/node.h"
#include "song/song_image.h"

namespace auralith::testing {

inline void push_f32(std::vector<uint16_t>& words, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    words.push_back(static_cast<uint16_t>(bits));
    words.push_back(static_cast<uint16_t>(bits >> 16));
}

// Frame k of the ramp songs: a sum that grows by (1/65536, -1/32768) each frame.
inline float ramp_left(uint32_t k) { return static_cast<float>(k + 1) / 65536.0f; }
inline float ramp_right(uint32_t k) { return -static_cast<float>(k + 1) / 32768.0f; }

inline void set_ramp_timing(SongImage& song, uint32_t frames) {
    song.sequence.tempo = 120.0f;
    song.sequence.song_length = frames;
    song.sequence.samples_per_tick = 64;
}

// The layout every song keeps, with a ramp added to the mixer at the root:
// Add(ramp, mixer), the ramp an Add that feeds itself and a step constant;
// sixteen channel outputs on empty instruments, which stay silent.
inline SongImage ramp_song(uint32_t frames) {
    SongImage song;
    const uint16_t mixer_word = 67, ramp_word = 84, volume_word = 87, step_word = 89;
    std::vector<uint16_t>& w = song.words;
    w = {make_node_word(static_cast<int>(NodeKind::Add), 2, true), ramp_word, mixer_word};
    for (int c = 0; c < 16; ++c) {
        w.push_back(make_node_word(static_cast<int>(NodeKind::ChannelOutput), 2, true));
        w.push_back(static_cast<uint16_t>(51 + c));
        w.push_back(volume_word);
    }
    for (int c = 0; c < 16; ++c) w.push_back(make_node_word(static_cast<int>(NodeKind::Sum), 0, true));
    w.push_back(make_node_word(static_cast<int>(NodeKind::Mixer), 16, true));
    for (int c = 0; c < 16; ++c) w.push_back(static_cast<uint16_t>(3 * c + 3));
    w.push_back(make_node_word(static_cast<int>(NodeKind::Add), 2, true));
    w.push_back(ramp_word);
    w.push_back(step_word);
    song.first_constant_word = static_cast<uint32_t>(w.size());
    push_f32(w, 1.0f);
    song.first_stereo_word = static_cast<uint32_t>(w.size());
    push_f32(w, 1.0f / 65536.0f);
    push_f32(w, -1.0f / 32768.0f);
    song.total_words = static_cast<uint32_t>(w.size());
    set_ramp_timing(song, frames);
    song.title = "Ramp";
    song.author = "Tests";
    return song;
}

}  // namespace auralith::testing
