// Where every note-on and note-off of the song enters the instruments.
#pragma once

namespace auralith {

class Engine;

// Wakes the channel, finds the layer of the channel's instrument whose key
// range holds the note and records the event there for its next
// control-rate sample.
void note_event(Engine& engine, int channel, int note, int velocity, bool note_on);

// Ends every voice of the channel's layers at once, and the note events they
// have yet to take: from the next sample the layers play nothing until a new
// note-on. What the channel's own nodes hold after the layers (an echo, a
// reverb) plays on.
void silence_channel(Engine& engine, int channel);

}  // namespace auralith
