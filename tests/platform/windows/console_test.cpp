// The Windows console: bytes written as they are, keys read from the
// console's input events only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/console.h"
#include "platform/escape_key.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

TEST(WindowsConsole, WritesTheBytesAsTheyAreEvenToATextModeFile) {
    testing::TempDir dir;
    const std::string path = dir.file("out.txt");
    // The C library's text mode would turn "\n" into "\r\n".
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(is_terminal(fd));
    FdConsole console(fd);
    console.write("PlayPos: ##\n\xc3\xa4");
    _close(fd);
    const auto bytes = testing::read_bytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "PlayPos: ##\n\xc3\xa4");
}

TEST(WindowsConsole, InputThatIsNoConsoleHasNoEscapeKey) {
    testing::TempDir dir;
    const std::string path = dir.file("in.txt");
    testing::write_bytes(path, {0x1B, 0x1B});
    const int fd = _open(path.c_str(), _O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto escape = open_escape_key(fd);
    EXPECT_FALSE(escape->pressed());
    _close(fd);
}

INPUT_RECORD key(WORD virtual_key, bool down) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    r.Event.KeyEvent.uChar.UnicodeChar = virtual_key == VK_ESCAPE ? 0x1B : static_cast<WCHAR>(virtual_key);
    return r;
}

// Keys are put into a console of the test's own; the program's standard
// handles are kept as they were.
TEST(WindowsConsole, EscapeIsSeenAmongTheConsoleKeysOnce) {
    const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                             GetStdHandle(STD_ERROR_HANDLE)};
    const bool own_console = AllocConsole() != 0;
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_INPUT_HANDLE, saved[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved[2]);
    if (input == INVALID_HANDLE_VALUE) {
        if (own_console) FreeConsole();
        GTEST_SKIP() << "no console to put keys into";
    }
    FlushConsoleInputBuffer(input);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(input), _O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        const auto escape = open_escape_key(fd);
        DWORD written = 0;
        // Other keys, and Escape let go without a press, are not Escape.
        const INPUT_RECORD others[] = {key('A', true), key('A', false), key(VK_ESCAPE, false)};
        WriteConsoleInputW(input, others, 3, &written);
        EXPECT_FALSE(escape->pressed());
        const INPUT_RECORD press[] = {key('B', true), key(VK_ESCAPE, true), key(VK_ESCAPE, false)};
        WriteConsoleInputW(input, press, 3, &written);
        EXPECT_TRUE(escape->pressed());
        EXPECT_FALSE(escape->pressed());  // taken out of the input
    }
    _close(fd);
    if (own_console) FreeConsole();
}

}  // namespace
}  // namespace auralith
