// The progress bar's marks, with a clock that only pretends to wait.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/progress.h"
#include "player/player_rig.h"

namespace auralith {
namespace {

using testing::FakeClock;

// The marks drawn for a series of queried positions: '#' for a mark, '.' for none.
std::string marks_for(uint64_t song_length, const std::vector<uint64_t>& positions) {
    // The bar keeps its state from one update to the next, so each position is judged against
    // those before it; the string gets one character per query, in order.
    ProgressMarks bar(song_length);
    std::string drawn;
    for (uint64_t p : positions) drawn += bar.update(p) ? '#' : '.';
    return drawn;
}

TEST(ProgressMarks, AMarkForEverySeventiethPlayedSinceTheLastMark) {
    // 11066933 frames over 70 marks is 158099.04, so a mark stands for 158099 whole frames.
    EXPECT_EQ(ProgressMarks(11066933).frames_per_mark(), 158099u);
    const struct {
        const char* what;
        uint64_t song_length;
        std::vector<uint64_t> positions;
        std::string marks;
    } cases[] = {
        {"a step of 10 frames; the overshoot is kept", 700, {0, 9, 10, 19, 20, 35, 44, 46}, "..#.##.#"},
        {"one query draws one mark however far it moved", 700, {500, 505, 511}, "#.#"},
        {"no movement, no mark", 700, {0, 0, 0}, "..."},
        {"a song shorter than 70 frames", 5, {0, 0, 1, 1, 3}, "..#.#"},
        {"an empty song", 0, {0, 0}, ".."},
    };
    // Each case starts a fresh bar, so no case's marks depend on another's.
    for (const auto& c : cases) EXPECT_EQ(marks_for(c.song_length, c.positions), c.marks) << c.what;
}

TEST(ProgressMarks, NeverMoreThanSeventy) {
    for (uint64_t song_length : {700ull, 139ull, 11066933ull}) {
        std::vector<uint64_t> positions;
        // Steps of 1 + length/200 run to twice the length, well past the end: 4 frames for 700, 1
        // for 139 (where length/200 is 0), 55335 for 11066933. However far the positions go,
        // exactly kMaxMarks marks must be drawn.
        for (uint64_t p = 0; p <= 2 * song_length; p += 1 + song_length / 200) positions.push_back(p);
        const std::string drawn = marks_for(song_length, positions);
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '#'), kMaxMarks) << song_length;
    }
}

// A device whose answers the test scripts, query by query.
struct ScriptedOutput final : AudioOutput {
    std::function<uint64_t(int)> position_at;  // by query number from 0
    std::function<bool(int)> stopped_at = [](int) { return false; };
    // Positions and stop checks are counted apart, so a script can stop the device at a check
    // number of its own.
    int queries = 0, stop_queries = 0;
    std::string start(FrameSource&) override { return {}; }
    uint64_t position() override { return position_at(queries++); }
    bool stopped() override { return stopped_at(stop_queries++); }
};

struct CountingEscape final : EscapeKey {
    int down_from = 0;  // the query from which Escape is down, counting from 1; 0: never
    int queries = 0;
    // With down_from 0 the second test keeps the answer false; with down_from 1 the first call
    // already sees queries at 1 and answers true.
    bool pressed() override { return ++queries >= down_from && down_from > 0; }
};

TEST(PlayProgress, DrawsUntilTheWholeSongHasPlayed) {
    const uint64_t song_length = 11066933;
    ScriptedOutput output;
    // 128 ms of sound per query, as a device playing in real time.
    output.position_at = [&](int q) { return std::min<uint64_t>(q * 5644.8, song_length); };
    CountingEscape escape;
    FakeClock clock;
    StringConsole console;
    EXPECT_EQ(show_play_progress(output, escape, clock, &console, song_length), ProgressEnd::Played);
    // 29 queries move about 163699 frames, the first count past 158099, and 11066933 frames hold
    // 67 such spans, not 70.
    EXPECT_EQ(console.text(), std::string(67, '#')) << "each mark waits for 29 queries of 5644.8 frames";
    EXPECT_EQ(clock.sleeps, std::vector<uint64_t>(output.queries, 128));
    EXPECT_EQ(escape.queries, output.queries - 1) << "no Escape query after the last position";
}

TEST(PlayProgress, EscapeAtTheFirstQueryEndsAfterOneWait) {
    ScriptedOutput output;
    output.position_at = [](int q) { return q * 5644ull; };
    CountingEscape escape;
    escape.down_from = 1;
    FakeClock clock;
    StringConsole console;
    EXPECT_EQ(show_play_progress(output, escape, clock, &console, 441000), ProgressEnd::Escape);
    // One wait comes before the first Escape check, and ending there draws nothing.
    EXPECT_EQ(clock.sleeps, std::vector<uint64_t>{128});
    EXPECT_EQ(console.text(), "");
}

TEST(PlayProgress, AStoppedOrStuckDeviceEndsTheDisplay) {
    const uint64_t song_length = 441000;
    {
        SCOPED_TRACE("the device stops half way");
        ScriptedOutput output;
        output.position_at = [](int q) { return std::min(q * 5644ull, 220000ull); };
        // Stop checks from the 41st on report stopped while the position sits at 220000, half the
        // song, so the display ends after 41 position queries.
        output.stopped_at = [](int q) { return q >= 40; };
        CountingEscape escape;
        FakeClock clock;
        EXPECT_EQ(show_play_progress(output, escape, clock, nullptr, song_length), ProgressEnd::DeviceStopped);
        EXPECT_EQ(output.queries, 41);
    }
    {
        SCOPED_TRACE("the device never moves");
        ScriptedOutput output;
        // A position that never moves ends the display after kStallPolls queries even though
        // stopped() always answers false; no console is given, which the function accepts.
        output.position_at = [](int) { return 0ull; };
        CountingEscape escape;
        FakeClock clock;
        EXPECT_EQ(show_play_progress(output, escape, clock, nullptr, song_length), ProgressEnd::DeviceStopped);
        EXPECT_EQ(output.queries, kStallPolls);
    }
    {
        SCOPED_TRACE("the device stops at the end: the last position still counts");
        ScriptedOutput output;
        // Positions 0, 100000 and 200000, then 441000 while the fourth stop check reports stopped:
        // one mark per moving query gives three, and reaching the length counts as played.
        output.position_at = [&](int q) { return q < 3 ? q * 100000ull : song_length; };
        output.stopped_at = [](int q) { return q >= 3; };
        CountingEscape escape;
        FakeClock clock;
        StringConsole console;
        EXPECT_EQ(show_play_progress(output, escape, clock, &console, song_length), ProgressEnd::Played);
        EXPECT_EQ(console.text(), "###");
    }
}

}  // namespace
}  // namespace auralith
