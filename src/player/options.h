// The command line.
#pragma once

#include <string>
#include <vector>

#include "player/player.h"

namespace auralith {

struct ParsedCommandLine {
    PlayerOptions options;
    int exit_status = -1;  // -1: go on and run; otherwise exit with it at once
    std::string out_text;  // help or version text for stdout
    std::string err_text;  // a one-line error for stderr
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args, const std::string& version);

}  // namespace auralith
