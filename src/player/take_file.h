// A live take as a standard MIDI file, ready for the importer: format 0, one tick a frame where the tempo allows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/midi_input.h"

namespace auralith {

struct TakeMessage {
    uint64_t frame;  // at 44100 Hz from the take's start
    uint8_t size;
    uint8_t bytes[3];
};

// The file: the instruments' tempo (so an import keeps their tempo-synced
// parts), a tick of one frame (a quarter of 44100 x 60 / tempo ticks, at most
// 32767), every channel's pitch bend centred at the start (as live play
// starts them), then the messages.
std::vector<uint8_t> take_file_bytes(const std::vector<TakeMessage>& messages, float tempo);

}  // namespace auralith
