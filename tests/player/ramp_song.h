// Songs in which every frame differs from every other, so played or saved
// frames can be matched to their place in the song.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/kind_table.h"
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

// The root alone: an Add that feeds itself and a step constant. Renders with
// the arithmetic kinds only; the player takes it as it is.
inline SongImage bare_ramp_song(uint32_t frames) {
    SongImage song;
    song.words = {make_node_word(static_cast<int>(NodeKind::Add), 2, true), 0, 3};
    song.first_constant_word = 3;
    song.first_stereo_word = 3;
    push_f32(song.words, 1.0f / 65536.0f);
    push_f32(song.words, -1.0f / 32768.0f);
    song.total_words = static_cast<uint32_t>(song.words.size());
    set_ramp_timing(song, frames);
    song.title = "Ramp";
    song.author = "Tests";
    return song;
}

// The same ramp inside the layout every song file keeps: root Add(ramp,
// mixer), sixteen channel outputs on empty instruments, the mixer.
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

// The first kind reachable from the root that this build cannot render, or
// -1 when every one has its routine.
inline int missing_kind(const SongImage& song) {
    std::set<uint32_t> seen;
    std::vector<uint32_t> todo{kRootWord};
    while (!todo.empty()) {
        const uint32_t w = todo.back();
        todo.pop_back();
        if (w >= song.first_constant_word || !seen.insert(w).second) continue;
        const uint16_t word = song.words[w];
        if (!kind_has_routine(node_kind(word))) return node_kind(word);
        for (int i = 0; i < node_input_count(word); ++i) todo.push_back(song.words[w + 1 + i]);
    }
    return -1;
}

}  // namespace auralith::testing
