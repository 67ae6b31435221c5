// Plays the held keys of a layer one step at a time, in time with the song.
#pragma once

#include "engine/node.h"
#include "nodes/voice/voice_table.h"

namespace auralith {

class Engine;

// One sample of the arpeggiator of a VoiceManager whose arpeggio mode is set:
// counts towards the next pattern step, releases the voices of the previous
// step and queues the notes of the new one. Runs after the held-key recount
// and before the control-rate work that starts the queued notes.
void arp_step(Node& manager, Engine& engine, const LayerParameter& layer);

// Releases every active voice of the layer (gate 0, no longer a held note).
void release_all_voices(VoiceTable& table);

}  // namespace auralith
