// Where the sound bank comes from: the order of the places looked in, and the errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bank_locator.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;

// A bank whose only wave is `frames` frames long, so each place can be told
// apart by the length of wave 0.
std::vector<uint8_t> bank_of_length(uint8_t frames) { return {'d', 'a', 't', 'a', frames, 0, 0, 0}; }

class BankLocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_.path().string();
        env_.home = root_ + "/home";
        env_.current_dir = root_ + "/work";
        fs::create_directories(env_.home);
        fs::create_directories(env_.current_dir);
    }

    std::string put_bank(const std::string& path, uint8_t frames) {
        fs::create_directories(fs::path(path).parent_path());
        const std::vector<uint8_t> bytes = bank_of_length(frames);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string xdg_default() const { return env_.home + "/.local/share/auralith/gm.dls"; }
    std::string wine_default() const { return env_.home + "/.wine/drive_c/windows/system32/drivers/gm.dls"; }
    std::string current() const { return env_.current_dir + "/gm.dls"; }

    testing::TempDir temp_{"auralith-home-"};
    std::string root_;
    BankEnvironment env_;
    SongImage song_;
};

TEST_F(BankLocatorTest, SystemPathsInOrder) {
    EXPECT_EQ(system_bank_paths(env_), (std::vector<std::string>{xdg_default(), wine_default(), current()}));

    BankEnvironment set = env_;
    set.xdg_data_home = "/data";  // absolute in POSIX terms on every system
    set.wine_prefix = "/prefix";
    EXPECT_EQ(system_bank_paths(set),
              (std::vector<std::string>{"/data/auralith/gm.dls", "/prefix/drive_c/windows/system32/drivers/gm.dls",
                                        current()}));

    BankEnvironment bare;  // no home, a relative XDG_DATA_HOME (which is ignored)
    bare.xdg_data_home = "relative/data";
    EXPECT_EQ(system_bank_paths(bare), (std::vector<std::string>{"./gm.dls"}));

    BankEnvironment windows = env_;
    windows.windows = true;
    windows.system_dir = "C:\\Windows\\system32";
    windows.current_dir = "D:\\songs";
    EXPECT_EQ(system_bank_paths(windows),
              (std::vector<std::string>{"C:\\Windows\\system32\\drivers\\gm.dls", "D:\\songs\\gm.dls"}));
    windows.system_dir.clear();
    EXPECT_EQ(system_bank_paths(windows), (std::vector<std::string>{"D:\\songs\\gm.dls"}));
}

// Every place holds a bank; taking away the winner each time walks the order.
TEST_F(BankLocatorTest, FirstMatchWins) {
    const std::string command_line = put_bank(root_ + "/cli.dls", 2);
    song_.bank = bank_of_length(4);
    env_.bank_variable = put_bank(root_ + "/env.dls", 6);
    put_bank(xdg_default(), 8);
    put_bank(wine_default(), 10);
    put_bank(current(), 12);

    struct Step {
        std::string source;
        uint32_t length;
    } expected[] = {{command_line, 2}, {"song", 4}, {env_.bank_variable, 6},
                    {xdg_default(), 8}, {wine_default(), 10}, {current(), 12}};
    std::string cli = command_line;
    for (const Step& step : expected) {
        const BankChoice choice = find_sound_bank(cli, song_, env_);
        ASSERT_TRUE(choice.found) << step.source;
        EXPECT_EQ(choice.error, "");
        EXPECT_EQ(choice.source, step.source);
        EXPECT_EQ(choice.waves.wave_length[0], step.length) << step.source;
        // Take the winner away.
        if (step.source == command_line) cli.clear();
        else if (step.source == "song") song_.bank.clear();
        else if (step.source == env_.bank_variable) env_.bank_variable.clear();
        else fs::remove(step.source);
    }
    const BankChoice none = find_sound_bank(cli, song_, env_);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.error, "");
    EXPECT_EQ(none.waves.wave_length[0], 0u);
}

TEST_F(BankLocatorTest, WindowsLooksInTheSystemDirectoryThenTheCurrentFolder) {
    env_.windows = true;
    env_.system_dir = root_ + "/sys";
    put_bank(xdg_default(), 2);
    put_bank(wine_default(), 2);
    EXPECT_FALSE(find_sound_bank("", song_, env_).found);
    // On Linux a name with a backslash is one file name, on Windows a path.
    const std::string current_bank = put_bank(env_.current_dir + "\\gm.dls", 9);
    EXPECT_EQ(find_sound_bank("", song_, env_).source, current_bank);
    const std::string system_bank = put_bank(env_.system_dir + "\\drivers\\gm.dls", 14);
    const BankChoice choice = find_sound_bank("", song_, env_);
    EXPECT_EQ(choice.source, system_bank);
    EXPECT_EQ(choice.waves.wave_length[0], 14u);
}

TEST_F(BankLocatorTest, ANamedBankThatCannotBeReadIsAnError) {
    put_bank(current(), 2);  // never reached: a named bank is not replaced by a guess
    const std::string missing = root_ + "/missing.dls";
    struct Case {
        std::string command_line, variable, error;
    } cases[] = {
        {missing, "", missing + ": cannot read sound bank: No such file or directory"},
        {root_, "", root_ + ": cannot read sound bank: it is a directory"},
        {"", missing, missing + ": cannot read sound bank: No such file or directory (named by AURALITH_BANK)"},
    };
    for (const Case& c : cases) {
        env_.bank_variable = c.variable;
        const BankChoice choice = find_sound_bank(c.command_line, song_, env_);
        EXPECT_FALSE(choice.found);
        EXPECT_EQ(choice.error, c.error);
    }
    // The song's bank comes before the variable, so a broken variable is not read.
    song_.bank = bank_of_length(4);
    EXPECT_EQ(find_sound_bank("", song_, env_).source, "song");
}

TEST_F(BankLocatorTest, AGuessedPlaceThatCannotBeReadIsPassedOver) {
    fs::create_directories(xdg_default());  // a directory where the bank would be
    put_bank(wine_default(), 10);
    const BankChoice choice = find_sound_bank("", song_, env_);
    EXPECT_EQ(choice.error, "");
    EXPECT_EQ(choice.source, wine_default());
}

}  // namespace
}  // namespace auralith
