// A rig with instrument layers whose voices can be watched slot by slot.
#pragma once

#include <vector>

#include "nodes/voice/note_event.h"
#include "nodes/voice/voice_table.h"
#include "support/rig.h"

namespace auralith::testing {

// Voice templates made of nothing but voice parameters and arithmetic:
// the output is the voice's pitch, and the voice lives while `alive` is
// nonzero.
struct VoiceRig : Rig {
    // A voice that lives until it is released.
    Ref gated_voice() {
        return b.voice_node(NodeKind::VoiceOutput,
                            {voice_param(NodeKind::VoiceNote), b.mono(1.0f), voice_param(NodeKind::VoiceGate)});
    }
    // A voice that never ends by itself: only stealing frees its slot.
    Ref endless_voice() {
        return b.voice_node(NodeKind::VoiceOutput, {voice_param(NodeKind::VoiceNote), b.mono(1.0f), b.mono(1.0f)});
    }
    Ref voice_param(NodeKind kind, float scale = 1.0f) { return b.voice_node(kind, {b.mono(scale)}); }

    Ref layer(int channel, Ref voice, int polyphony = 0, int key_low = 0, int key_high = 127) {
        Layer l;
        l.voice = voice;
        l.polyphony = polyphony;
        l.key_low = key_low;
        l.key_high = key_high;
        return b.add_layer(channel, l);
    }

    VoiceTable& table(Ref layer) { return voice_table(node(layer)); }
    VoiceManagerState& state(Ref layer) { return manager_state(node(layer)); }
    VoiceRecord& slot(Ref layer, int s) { return table(layer).voices[s]; }

    void on(int channel, int note, int velocity = 100) { note_event(*engine, channel, note, velocity, true); }
    void off(int channel, int note) { note_event(*engine, channel, note, 0, false); }

    // Renders at least one sample, up to where the next sample to render is a
    // control-rate one (clock 16k + 1), which handles the queued events.
    void step_block() {
        do {
            step();
        } while ((engine->sample_clock & 15u) != 1u);
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }

    // The slots of the active list, by position.
    std::vector<int> active_slots(Ref layer) {
        VoiceTable& t = table(layer);
        return std::vector<int>(t.active_voices, t.active_voices + t.active_count);
    }
};

}  // namespace auralith::testing
