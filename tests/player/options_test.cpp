// The command line.
#include <gtest/gtest.h>

#include <algorithm>

#include "player/options.h"

namespace auralith {
namespace {

// An exit_status of -1 means the parse asks for no exit and the run goes on. 0 is for help and
// version, and 2 is for mistakes.
TEST(CommandLine, OptionsReachThePlayer) {
    const ParsedCommandLine defaults = parse_command_line({}, "1.0");
    EXPECT_EQ(defaults.exit_status, -1);
    EXPECT_EQ(defaults.options.song_path, "");
    EXPECT_EQ(defaults.options.output, "exemusic.wav");
    EXPECT_EQ(defaults.options.head_start_seconds, 10.0);
    EXPECT_TRUE(defaults.options.play);
    EXPECT_FALSE(defaults.options.quiet);
    EXPECT_EQ(defaults.options.device, "");

    // Every option is given at once, with the song path last. Each value must land in its own
    // field and none may leak into another.
    const ParsedCommandLine all = parse_command_line(
        {"--no-play", "--head-start", "0.5", "-o", "out.wav", "--bank", "gm.dls", "-q", "--device", "hdmi", "tune.aurs"},
        "1.0");
    EXPECT_EQ(all.exit_status, -1) << all.err_text;
    EXPECT_EQ(all.options.song_path, "tune.aurs");
    EXPECT_EQ(all.options.output, "out.wav");
    EXPECT_EQ(all.options.bank_path, "gm.dls");
    EXPECT_EQ(all.options.head_start_seconds, 0.5);
    EXPECT_FALSE(all.options.play);
    EXPECT_TRUE(all.options.quiet);
    EXPECT_EQ(all.options.device, "hdmi");
    // The long spelling --output sets the same field as -o.
    EXPECT_EQ(parse_command_line({"--output", "b.wav"}, "1.0").options.output, "b.wav");
}

// A build without libsndfile (the Windows one) writes float WAV files only:
// another format is refused with the options, before any rendering.
TEST(CommandLine, AFormatTheBuildCannotWriteIsRefusedUpFront) {
    // f32 is accepted on every build. Only the integer and FLAC formats depend on the platform.
    const ParsedCommandLine f32 = parse_command_line({"--format", "f32", "tune.aurs"}, "1.0");
    EXPECT_EQ(f32.exit_status, -1) << f32.err_text;
    for (const char* format : {"s16", "s24", "flac"}) {
        const ParsedCommandLine parsed = parse_command_line({"--format", format, "tune.aurs"}, "1.0");
#ifdef _WIN32
        // On Windows the refusal uses the usage status 2. Its single line of error text names the
        // --format option.
        EXPECT_EQ(parsed.exit_status, 2) << format;
        EXPECT_NE(parsed.err_text.find("--format"), std::string::npos) << parsed.err_text;
        EXPECT_EQ(std::count(parsed.err_text.begin(), parsed.err_text.end(), '\n'), 1) << parsed.err_text;
#else
        EXPECT_EQ(parsed.exit_status, -1) << format << ": " << parsed.err_text;
#endif
    }
}

// Paths from the root are songs, not options, on every system (Windows
// programs often take "/name" as an option).
TEST(CommandLine, APathFromTheRootIsTheSong) {
    // "/out/a.wav" is consumed as the value of -o. "/songs/a.aurs" is the positional song, even
    // though it starts with "/".
    const ParsedCommandLine parsed = parse_command_line({"-o", "/out/a.wav", "/songs/a.aurs"}, "1.0");
    EXPECT_EQ(parsed.exit_status, -1) << parsed.err_text;
    EXPECT_EQ(parsed.options.song_path, "/songs/a.aurs");
    EXPECT_EQ(parsed.options.output, "/out/a.wav");
}

// Each case gives the status, a piece the standard output must contain, and a piece the error text
// must contain. Help and version write only to the output. Each mistake writes only one error
// line, and that line names the offending word: the unknown option, the second song, the option
// whose value is negative, the value that is not a number, or -o with its value missing.
TEST(CommandLine, HelpVersionAndMistakes) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out_part;  // "" for no output
        const char* err_part;  // "" for no error
    } cases[] = {
        {{"--help"}, 0, "Usage: auralith", ""},
        {{"-h"}, 0, "--head-start", ""},
        {{"--version"}, 0, "auralith 1.0\n", ""},
        {{"--bogus"}, 2, "", "--bogus"},
        {{"a.aurs", "b.aurs"}, 2, "", "b.aurs"},
        {{"--head-start", "-1"}, 2, "", "--head-start"},
        {{"--head-start", "nan"}, 2, "", "nan"},
        {{"--head-start", "soon"}, 2, "", "soon"},
        {{"-o"}, 2, "", "-o"},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = parse_command_line(c.args, "1.0");
        // The first argument is enough to tell the cases apart in failure messages.
        const std::string what = c.args[0];
        EXPECT_EQ(parsed.exit_status, c.status) << what;
        // An empty expected piece means that stream must stay completely empty, not merely lack
        // some text.
        if (*c.out_part == '\0') EXPECT_EQ(parsed.out_text, "") << what;
        else EXPECT_NE(parsed.out_text.find(c.out_part), std::string::npos) << what << ": " << parsed.out_text;
        if (*c.err_part == '\0') {
            EXPECT_EQ(parsed.err_text, "") << what;
        } else {
            // Every error starts with the program name and is exactly one line, newline included.
            EXPECT_EQ(parsed.err_text.rfind("auralith: ", 0), 0u) << parsed.err_text;
            EXPECT_NE(parsed.err_text.find(c.err_part), std::string::npos) << parsed.err_text;
            EXPECT_EQ(std::count(parsed.err_text.begin(), parsed.err_text.end(), '\n'), 1) << parsed.err_text;
        }
    }
}

}  // namespace
}  // namespace auralith
