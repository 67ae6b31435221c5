// Text to standard output and standard error, and a fake that keeps it.
#pragma once

#include <string>
#include <string_view>

namespace auralith {

class Console {
public:
    virtual ~Console() = default;
    // Writes the bytes as they are, unbuffered, so a progress mark shows at once.
    // Write failures (a closed pipe, a full disk) are ignored: the console is
    // for people, and the song is still rendered and saved.
    virtual void write(std::string_view text) = 0;
};

// Writes straight to a file descriptor.
class FdConsole final : public Console {
public:
    explicit FdConsole(int fd) : fd_(fd) {}
    void write(std::string_view text) override;

private:
    int fd_;
};

// Keeps everything written, for tests.
class StringConsole final : public Console {
public:
    void write(std::string_view text) override { text_ += text; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

bool is_terminal(int fd);

}  // namespace auralith
