// The player's platform on this system: the real console, clock, keyboard and sound card.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "player/player.h"

namespace auralith {

class SystemPlatform {
public:
    SystemPlatform();
    PlayerPlatform& get() { return platform_; }

private:
    FdConsole out_;
    FdConsole err_;
    SystemClock clock_;
    PlayerPlatform platform_;
};

}  // namespace auralith
