// auralith-song's command line: which subcommand, with which files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace auralith::authoring {

// Runs auralith-song with `args` (without the program name). Help goes to
// `out`; a mistake on the command line is one line on `err` and status 2.
int song_tool_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace auralith::authoring
