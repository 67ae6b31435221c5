// Runs one of the project's programs as a user would: arguments, standard
// input from a file, output caught, and an optional limit on file sizes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace auralith::testing {

struct ProgramResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, when one did
    std::string out, err;
};

struct ProgramRunOptions {
    std::string folder;             // the working folder; stdout.txt and stderr.txt go here too
    std::string input = "/dev/null";  // standard input
    std::vector<std::string> environment;  // NAME=value entries added to the program's own
    long max_file_bytes = -1;       // RLIMIT_FSIZE, as a full disk would stop the writes; -1 none
    long max_memory_bytes = -1;     // RLIMIT_AS, as a machine short of memory; -1 none
    bool closed_stdout = false;     // standard output a pipe nobody reads (`| head -c 0`)
    unsigned timeout_seconds = 0;   // SIGALRM ends a program that hangs (status -1); 0 none
};

inline ProgramResult run_program(const std::vector<std::string>& command, const ProgramRunOptions& o) {
    const std::string out_path = o.folder + "/stdout.txt", err_path = o.folder + "/stderr.txt";
    // The read end is closed before the program starts: its first write fails.
    int closed_pipe[2] = {-1, -1};
    if (o.closed_stdout && pipe(closed_pipe) == 0) close(closed_pipe[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(o.input.c_str(), O_RDONLY);
        const int out = o.closed_stdout ? closed_pipe[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(o.folder.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& e : o.environment) putenv(const_cast<char*>(e.c_str()));
        if (o.max_file_bytes >= 0) {
            // A write past the limit then fails with EFBIG instead of ending the program.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(o.max_file_bytes), static_cast<rlim_t>(o.max_file_bytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (o.max_memory_bytes >= 0) {
            const rlimit limit{static_cast<rlim_t>(o.max_memory_bytes), static_cast<rlim_t>(o.max_memory_bytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
        // What the test runner ignores, the program gets as a user's shell gives it.
        signal(SIGPIPE, SIG_DFL);
        if (o.timeout_seconds > 0) alarm(o.timeout_seconds);
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (closed_pipe[1] >= 0) close(closed_pipe[1]);
    ProgramResult result;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    const auto out = o.closed_stdout ? std::vector<uint8_t>{} : read_bytes(out_path);
    const auto err = read_bytes(err_path);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

}  // namespace auralith::testing
