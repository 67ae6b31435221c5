// Checks what an audio device received against the frames the song rendered.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace auralith::testing {

// `device` holds interleaved stereo frames as the device got them: maybe
// some silence first (devices are primed before the stream starts), then the
// song's frames, then silence. Every song frame must be in its place, in
// order, none missing, none repeated. With `allow_unrendered` a song frame
// may also be silence: the device reached it before the render thread did.
inline ::testing::AssertionResult device_got_song(const std::vector<float>& device,
                                                  const std::vector<float>& rendered, bool allow_unrendered) {
    const size_t device_frames = device.size() / 2, song_frames = rendered.size() / 2;
    auto silent = [&](size_t d) { return device[2 * d] == 0.0f && device[2 * d + 1] == 0.0f; };
    auto same = [&](size_t d, size_t s) { return std::memcmp(&device[2 * d], &rendered[2 * s], 8) == 0; };

    size_t first_sound = 0;
    while (first_sound < device_frames && silent(first_sound)) ++first_sound;
    if (first_sound == device_frames) {
        bool song_silent = true;
        for (float v : rendered) song_silent = song_silent && v == 0.0f;
        if (device_frames < song_frames)
            return ::testing::AssertionFailure() << "the device got " << device_frames << " frames, fewer than the song's "
                                                 << song_frames;
        if (song_silent || allow_unrendered) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the device got nothing but silence";
    }
    // Where the stream starts: the song frame that the first sound is.
    size_t song_index = 0;
    while (song_index < song_frames && !same(first_sound, song_index)) ++song_index;
    if (song_index == song_frames || song_index > first_sound)
        return ::testing::AssertionFailure() << "device frame " << first_sound << " is no frame of the song";
    if (!allow_unrendered && song_index != 0)
        return ::testing::AssertionFailure() << "the first " << song_index << " song frames were not played";
    const size_t offset = first_sound - song_index;
    if (device_frames < offset + song_frames)
        return ::testing::AssertionFailure() << "the device got " << device_frames - offset << " frames of the stream, fewer than the song's "
                                             << song_frames;
    for (size_t s = 0; s < song_frames; ++s) {
        const size_t d = offset + s;
        if (same(d, s) || (allow_unrendered && silent(d))) continue;
        return ::testing::AssertionFailure() << "song frame " << s << " (device frame " << d << ") is ("
                                             << device[2 * d] << ", " << device[2 * d + 1] << "), rendered ("
                                             << rendered[2 * s] << ", " << rendered[2 * s + 1] << ")";
    }
    for (size_t d = offset + song_frames; d < device_frames; ++d) {
        if (!silent(d)) return ::testing::AssertionFailure() << "device frame " << d << " after the song is not silence";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace auralith::testing
