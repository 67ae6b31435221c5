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
    std::string out, err;
};

struct ProgramRunOptions {
    std::string folder;             // the working folder; stdout.txt and stderr.txt go here too
    std::string input = "/dev/null";  // standard input
    std::vector<std::string> environment;  // NAME=value entries added to the program's own
    long max_file_bytes = -1;       // RLIMIT_FSIZE, as a full disk would stop the writes; -1 none
};

inline ProgramResult run_program(const std::vector<std::string>& command, const ProgramRunOptions& o) {
    const std::string out_path = o.folder + "/stdout.txt", err_path = o.folder + "/stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(o.input.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProgramResult result;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    const auto out = read_bytes(out_path), err = read_bytes(err_path);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

}  // namespace auralith::testing
