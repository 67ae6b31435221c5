// Ctrl-C and termination requests as a flag to poll, so play can end cleanly.
#pragma once

namespace auralith {

// From the first call on, SIGINT and SIGTERM set the flag instead of ending
// the program.
void watch_interrupts();
bool interrupt_requested();

}  // namespace auralith
