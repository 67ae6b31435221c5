// What `auralith --info` says about a song: its texts, length, tempo and size.
#include "player/song_info.h"

#include <cstdio>

#include "player/banner.h"
#include "song/validate.h"

namespace auralith {

// Fields appear in a fixed order, one line each. An empty title or author falls back to kUntitled
// or kUnknownAuthor; any other text goes through printable_info first.
std::string song_info_text(const SongImage& song) {
    const SongCounts counts = count_song(song);
    std::string channels;
    int in_use = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        // channels_with_events is a bit mask with bit c set when channel c has events. For
        // example, mask 0b101 gives the list "0 2" and in_use 2.
        if ((counts.channels_with_events >> c & 1) == 0) continue;
        // The space goes before every number but the first, so the list never starts with one.
        channels += (in_use++ == 0 ? "" : " ") + std::to_string(c);
    }
    // %g drops trailing zeros, so 120.0 BPM prints as "120". snprintf cuts the text to fit the 64
    // bytes and never overruns them.
    char tempo[64];
    std::snprintf(tempo, sizeof tempo, "%g BPM, %u frames a tick", static_cast<double>(song.sequence.tempo),
                  song.sequence.samples_per_tick);
    // With no channel in use the list reads "none". A layer count of one takes the singular. A
    // song without bank bytes says "none of its own".
    return "Title   : " + (song.title.empty() ? std::string(kUntitled) : printable_info(song.title)) + "\n" +
           "Author  : " + (song.author.empty() ? std::string(kUnknownAuthor) : printable_info(song.author)) + "\n" +
           "Length  : " + duration_text(song.sequence.song_length) + " (" + std::to_string(song.sequence.song_length) +
           " frames)\n" + "Tempo   : " + tempo + "\n" + "Channels: " + (in_use == 0 ? "none" : channels) + " (" +
           std::to_string(in_use) + " with events)\n" + "Nodes   : " + std::to_string(counts.shared_nodes) +
           " shared, " + std::to_string(counts.voice_nodes) + " in voice templates\n" +
           "Voices  : up to " + std::to_string(counts.max_voices) + " in " + std::to_string(counts.layers) +
           (counts.layers == 1 ? " layer\n" : " layers\n") +
           "Bank    : " + (song.bank.empty() ? "none of its own" : std::to_string(song.bank.size()) + " bytes of its own") + "\n";
}

}  // namespace auralith
