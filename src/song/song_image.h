// Everything a song is: the node words, constants, arpeggio patterns and events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace auralith {

// Fixed places in the node area that the player finds by position.
inline constexpr uint32_t kRootWord = 0;
inline constexpr int kChannelCount = 16;
inline constexpr uint32_t channel_word(int channel) { return 3u * static_cast<uint32_t>(channel) + 3u; }
inline constexpr uint32_t kSumChainWord = 51;
inline constexpr uint32_t kEndMarker = 0xFFFFFFFFu;
inline constexpr int kArpPatternWords = 33;
inline constexpr int kMaxArpPatterns = 32;
// Controller entries: 128 for each of the 16 channels.
inline constexpr int kControllerEntries = 16 * 128;
inline constexpr uint32_t kMaxTracks = 65536;
// Waves a WaveSource can name in the sound bank.
inline constexpr int kMaxWaves = 512;

// NodeWord fields.
inline constexpr int node_kind(uint16_t word) { return word & 0x7F; }
inline constexpr int node_input_count(uint16_t word) { return (word >> 8) & 0x7F; }
inline constexpr bool node_shared(uint16_t word) { return (word & 0x8000) != 0; }
inline constexpr uint16_t make_node_word(int kind, int input_count, bool shared) {
    return static_cast<uint16_t>((kind & 0x7F) | ((input_count & 0x7F) << 8) | (shared ? 0x8000 : 0));
}

// Track header fields.
enum class TrackKind : int { NoteOff = 0, NoteOn = 1, Controller = 3 };
struct TrackHeader {
    uint32_t event_count;
    uint32_t controller;
    uint32_t kind;  // 1 note-on, 3 controller, anything else note-off
    uint32_t channel;
};
inline TrackHeader split_track_header(uint32_t h) {
    return {h & 0xFFFFu, (h >> 16) & 0xFFu, (h >> 24) & 0xFu, (h >> 28) & 0xFu};
}
inline constexpr uint32_t track_planes(uint32_t kind) { return kind == 1 ? 5u : 4u; }

struct SongSequence {
    float tempo = 120.0f;               // beats per minute
    uint32_t song_length = 0;           // frames at 44100 Hz
    uint32_t samples_per_tick = 64;     // frames between event ticks, at least 1
    std::vector<uint8_t> coded;         // event tracks, delta-coded as stored,
                                        // without the end marker
};

struct SongImage {
    uint32_t first_constant_word = 0;
    uint32_t first_stereo_word = 0;
    uint32_t total_words = 0;
    std::vector<uint16_t> words;  // from word 0, arpeggio area included
    SongSequence sequence;
    std::string title;            // empty when the song carries none
    std::string author;
    std::vector<uint8_t> bank;    // the song's own sound bank, may be empty
};

struct TrackEvent {
    uint32_t tick;
    uint8_t value;     // note number or controller value
    uint8_t velocity;  // note-on tracks only
};

// Appends one decoded track: its header, then the tick planes, the value
// plane and, for note-on tracks (kind 1), the velocity plane. The events go
// in the order given.
void append_track(std::vector<uint8_t>& decoded, uint32_t kind, uint32_t channel, uint32_t controller,
                  const std::vector<TrackEvent>& events);

// Undo the delta code: byte i becomes stored i + decoded i-1 (mod 256).
std::vector<uint8_t> decode_events(const std::vector<uint8_t>& coded);
// The inverse, for writers of songs.
std::vector<uint8_t> encode_events(const std::vector<uint8_t>& decoded);

}  // namespace auralith
