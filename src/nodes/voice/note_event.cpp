// Where every note-on and note-off of the song enters the instruments.
#include "nodes/voice/note_event.h"

namespace auralith {

void note_event(Engine&, int, int, int, bool) {}

}  // namespace auralith
