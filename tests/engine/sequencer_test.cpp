// When events fire: tick by tick, track by track, in the render loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/render.h"
#include "support/generated_song.h"
#include "support/rig.h"

namespace auralith {
namespace {

using testing::Rig;

double controller_value(Engine& e, int channel, int number) { return left(e.controllers[channel * 128 + number]); }

TEST(Sequencer, ControllerEventsFireAtTheStartOfTheirTick) {
    Rig rig;
    rig.b.controller(2, 7, 0, 64);
    rig.b.controller(2, 7, 1, 255);
    rig.b.controller(3, 1, 2, 1);
    Engine& e = rig.start();
    rig.fire(0);
    EXPECT_EQ(controller_value(e, 2, 7), 0.5);  // tick 0 fires before frame 0
    rig.fire(63);
    EXPECT_EQ(controller_value(e, 2, 7), 0.5);
    rig.fire(64);
    EXPECT_EQ(controller_value(e, 2, 7), 1.9921875);
    EXPECT_EQ(right(e.controllers[2 * 128 + 7]), 1.9921875);
    EXPECT_EQ(controller_value(e, 3, 1), 0.0);
    rig.fire(128);
    EXPECT_EQ(controller_value(e, 3, 1), 1.0 / 128);
}

TEST(Sequencer, SameTickEventsFireInEventOrderThenTrackOrder) {
    Rig rig;
    // Within a track the later event of a tick wins; across tracks the later
    // track wins.
    rig.b.add_track(3, 0, 5, {{4, 10, 0}, {4, 20, 0}});
    rig.b.add_track(3, 0, 6, {{4, 30, 0}});
    rig.b.add_track(3, 0, 6, {{4, 40, 0}});
    Engine& e = rig.start();
    rig.fire(4 * 64);
    EXPECT_EQ(controller_value(e, 0, 5), 20.0 / 128);
    EXPECT_EQ(controller_value(e, 0, 6), 40.0 / 128);
}

TEST(Sequencer, EmptyAndNoteOffKindTracksKeepTheCursorInStep) {
    Rig rig;
    rig.b.add_track(0, 1, 0, {});
    // Kinds 2 and 4 to 15 are note-off tracks with four planes.
    rig.b.add_track(2, 1, 0, {{100, 60, 0}, {200, 61, 0}});
    rig.b.add_track(9, 1, 0, {{300, 62, 0}});
    rig.b.add_track(3, 4, 9, {{0, 99, 0}});
    Engine& e = rig.start();
    rig.fire(0);
    EXPECT_EQ(controller_value(e, 4, 9), 99.0 / 128);
}

TEST(Sequencer, EventTimesWrapAt32Bits) {
    Rig rig;
    // Tick 65536 at 65536 frames per tick lands on frame 2^32, which wraps to 0.
    rig.b.set_timing(120.0f, 44100, 65536);
    rig.b.add_track(3, 0, 1, {{65536, 7, 0}});
    Engine& e = rig.start();
    rig.fire(0);
    EXPECT_EQ(controller_value(e, 0, 1), 7.0 / 128);
}

TEST(Sequencer, RendersWholeTicksPastTheSongEnd) {
    struct Case {
        uint32_t song_length, samples_per_tick;
        uint64_t rendered;
    } cases[] = {{100, 64, 128}, {128, 64, 128}, {1, 1, 1}, {11066933, 64, 11066944}};
    for (const Case& c : cases) {
        Rig rig;
        rig.b.set_timing(120.0f, c.song_length, c.samples_per_tick);
        Engine& e = rig.start();
        RenderBuffer buffer(c.song_length);
        render_song(e, buffer);
        EXPECT_TRUE(buffer.done());
        EXPECT_EQ(buffer.frames_rendered(), c.rendered) << c.song_length;
        EXPECT_EQ(e.sample_clock, 1 + c.rendered);
    }
}

// Engine::render takes any number of frames a call and cuts them itself at
// ticks (where the song's events fire) and at tail blocks: however the
// frames are asked for, they are the offline render's, bit for bit. Seeds
// whose songs have notes, controllers and ticks of an uneven length.
TEST(Sequencer, RenderInPiecesOfAnySizeGivesTheRenderSongFrames) {
    struct Cut {
        const char* name;
        uint32_t (*size)(uint32_t call);
    } cuts[] = {
        {"one frame a call", [](uint32_t) { return 1u; }},
        {"a thousand frames a call", [](uint32_t) { return 1000u; }},
        {"sizes across ticks and blocks", [](uint32_t call) { return 1 + (call * 2654435761u >> 7) % 301; }},
    };
    for (uint32_t seed : {1u, 5u, 12u}) {
        const testing::GeneratedSong song = testing::generated_song(seed);
        SCOPED_TRACE(seed);
        const std::vector<float> whole = render_song_frames(song.image, song.waves);
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.name);
            Engine engine(song.image, song.waves);
            RenderFpEnv env;
            std::vector<StereoPair> out(song.image.sequence.song_length);
            for (uint32_t done = 0, call = 0; done < out.size(); ++call) {
                const uint32_t n = std::min<uint32_t>(cut.size(call), static_cast<uint32_t>(out.size()) - done);
                engine.render(out.data() + done, n);
                done += n;
            }
            EXPECT_EQ(engine.position(), out.size());
            size_t first_difference = out.size();
            for (size_t i = 0; i < out.size() && first_difference == out.size(); ++i) {
                float frame[4];
                _mm_storeu_ps(frame, _mm_cvtpd_ps(out[i].v));
                if (std::memcmp(frame, &whole[2 * i], 2 * sizeof(float)) != 0) first_difference = i;
            }
            EXPECT_EQ(first_difference, out.size()) << "frames differ from this one on";
        }
    }
}

TEST(Sequencer, OutputFramesAreRoundedTowardZero) {
    // A bare image whose root multiplies two constants: the double product
    // falls between two floats, and the frame keeps the one nearer zero.
    SongImage song;
    const float a = 0.1f, b = 1.0000001f;
    uint32_t a_bits, b_bits;
    std::memcpy(&a_bits, &a, 4);
    std::memcpy(&b_bits, &b, 4);
    song.words = {make_node_word(0, 2, true), 3, 5, static_cast<uint16_t>(a_bits), static_cast<uint16_t>(a_bits >> 16),
                  static_cast<uint16_t>(b_bits), static_cast<uint16_t>(b_bits >> 16)};
    song.first_constant_word = 3;
    song.first_stereo_word = 7;
    song.total_words = 7;
    song.sequence.song_length = 1;
    song.sequence.samples_per_tick = 1;
    const std::vector<float> frames = render_song_frames(song);

    float expected, nearest;
    volatile double x = static_cast<double>(a), y = static_cast<double>(b);
    nearest = static_cast<float>(x * y);
    {
        RenderFpEnv env;
        expected = _mm_cvtss_f32(_mm_cvtpd_ps(_mm_set1_pd(x * y)));
    }
    ASSERT_NE(expected, nearest);  // the case really tells the modes apart
    EXPECT_EQ(frames[0], expected);
    EXPECT_EQ(frames[1], expected);
}

}  // namespace
}  // namespace auralith
