// The song the player plays when it is given none.
#include "song/embedded_song.h"

#include <cstring>

namespace auralith {

namespace {
void push_f32(std::vector<uint16_t>& words, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    words.push_back(static_cast<uint16_t>(bits));
    words.push_back(static_cast<uint16_t>(bits >> 16));
}
}  // namespace

// Two seconds of silence through the fixed skeleton of a song: the root,
// sixteen channels, sixteen empty instruments and the mixer.
SongImage embedded_song() {
    SongImage song;
    const uint16_t mixer_word = 67, master_word = 84, volume_word = 86;
    std::vector<uint16_t>& w = song.words;
    w = {make_node_word(0, 2, true), mixer_word, master_word};
    for (int c = 0; c < 16; ++c) {
        w.push_back(make_node_word(1, 2, true));
        w.push_back(static_cast<uint16_t>(51 + c));
        w.push_back(volume_word);
    }
    for (int c = 0; c < 16; ++c) w.push_back(make_node_word(2, 0, true));
    w.push_back(make_node_word(21, 16, true));
    for (int c = 0; c < 16; ++c) w.push_back(static_cast<uint16_t>(3 * c + 3));
    push_f32(w, 0.5f);
    push_f32(w, 1.0f);
    song.first_constant_word = master_word;
    song.first_stereo_word = static_cast<uint32_t>(w.size());
    song.total_words = static_cast<uint32_t>(w.size());
    song.sequence.tempo = 120.0f;
    song.sequence.song_length = 2 * 44100;
    song.sequence.samples_per_tick = 64;
    song.title = "Silence";
    song.author = "Auralith";
    return song;
}

}  // namespace auralith
