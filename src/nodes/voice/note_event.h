// Where every note-on and note-off of the song enters the instruments.
#pragma once

namespace auralith {

class Engine;

// Wakes the channel, finds the layer of the channel's instrument whose key
// range holds the note and records the event there for its next
// control-rate sample.
void note_event(Engine& engine, int channel, int note, int velocity, bool note_on);

}  // namespace auralith
