// Escape from the terminal: what counts as a press, the terminal's settings
// while reading, and their return on every way out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/escape_key.h"

namespace auralith {
namespace {

TEST(EscapePress, OnlyALoneEscapeCounts) {
    const struct {
        std::string bytes;
        bool escape;
    } cases[] = {
        {"\x1b", true},
        {"ab\x1b", true},
        {"\x1b[A", false},         // arrow up
        {"\x1bOP", false},         // F1
        {"\x1b[A\x1b", true},      // an arrow, then Escape
        {"\x1bx", true},           // Alt-x is Escape followed by x
        {"q\r", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(contains_escape_press(bytes, static_cast<long>(c.bytes.size())), c.escape) << "bytes " << c.bytes.size();
    }
}

TEST(EscapeKey, NoTerminalMeansNoEscape) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    auto key = open_escape_key(fds[0]);
    EXPECT_NE(dynamic_cast<NoEscapeKey*>(key.get()), nullptr);
    EXPECT_FALSE(key->pressed());
    close(fds[0]);
    close(fds[1]);
}

class PseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &original_), 0);
        ASSERT_TRUE(original_.c_lflag & ICANON);
        ASSERT_TRUE(original_.c_lflag & ECHO);
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    termios now() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    bool restored() const {
        const termios t = now();
        return t.c_lflag == original_.c_lflag && t.c_iflag == original_.c_iflag && t.c_oflag == original_.c_oflag &&
               t.c_cc[VMIN] == original_.c_cc[VMIN] && t.c_cc[VTIME] == original_.c_cc[VTIME];
    }
    // Types on the keyboard and waits until the reader's side can see it.
    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        pollfd p{slave_, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
    }

    int master_ = -1, slave_ = -1;
    termios original_{};
};

TEST_F(PseudoTerminal, ReadsKeysAtOnceWithoutEchoAndPutsTheSettingsBack) {
    {
        auto key = open_escape_key(slave_);
        ASSERT_EQ(dynamic_cast<NoEscapeKey*>(key.get()), nullptr);
        const termios t = now();
        EXPECT_FALSE(t.c_lflag & ICANON);
        EXPECT_FALSE(t.c_lflag & ECHO);
        EXPECT_TRUE(t.c_lflag & ISIG) << "Ctrl-C must still interrupt";
        EXPECT_TRUE(t.c_oflag & OPOST) << "line ends must still return the cursor";
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);

        EXPECT_FALSE(key->pressed());  // nothing typed: returns at once
        type("\x1b");
        EXPECT_TRUE(key->pressed());
        EXPECT_FALSE(key->pressed()) << "one press is reported once";
        type("\x1b[B");
        EXPECT_FALSE(key->pressed()) << "an arrow key is no Escape";

        auto second = open_escape_key(slave_);
        EXPECT_NE(dynamic_cast<NoEscapeKey*>(second.get()), nullptr) << "one reader at a time";
    }
    EXPECT_TRUE(restored());
}

// Runs `body` in a child process that reads keys from the terminal, and
// returns how the child ended.
template <typename Body>
int child_status(int slave, Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};  // the abort case leaves no core file behind
        setrlimit(RLIMIT_CORE, &no_core);
        auto key = open_escape_key(slave);
        if (dynamic_cast<NoEscapeKey*>(key.get()) != nullptr) _exit(90);
        body();
        _exit(91);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(PseudoTerminal, SettingsComeBackWhenTheProgramEndsWithoutCleaningUp) {
    const struct {
        const char* how;
        int signal_number;  // 0: exit() with status 7
    } endings[] = {{"Ctrl-C", SIGINT}, {"kill", SIGTERM}, {"hang-up", SIGHUP}, {"abort", SIGABRT}, {"exit()", 0}};
    for (const auto& e : endings) {
        const int status = child_status(slave_, [&] {
            if (e.signal_number != 0) raise(e.signal_number);
            std::exit(7);
        });
        if (e.signal_number != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << e.how << ": the signal must still end the program";
            EXPECT_EQ(WTERMSIG(status), e.signal_number) << e.how;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << e.how;
            EXPECT_EQ(WEXITSTATUS(status), 7) << e.how;
        }
        EXPECT_TRUE(restored()) << e.how;
    }
}

TEST_F(PseudoTerminal, ABackgroundProgramLeavesTheTerminalAlone) {
    // A child makes the terminal its controlling one; a grandchild in a
    // process group of its own is then in the background.
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(80);
        const pid_t background = fork();
        if (background == 0) {
            setpgid(0, 0);
            signal(SIGTTOU, SIG_DFL);
            auto key = open_escape_key(slave_);
            _exit(dynamic_cast<NoEscapeKey*>(key.get()) != nullptr && restored() ? 0 : 81);
        }
        int status = 0;
        waitpid(background, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(82);
        // In the foreground the same call reads keys.
        auto key = open_escape_key(slave_);
        const bool reads_keys = dynamic_cast<NoEscapeKey*>(key.get()) == nullptr;
        key.reset();
        _exit(reads_keys ? 0 : 83);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "80: no controlling terminal, 81/82: the background changed it, "
                                         "83: the foreground could not read keys";
    EXPECT_TRUE(restored());
}

}  // namespace
}  // namespace auralith
