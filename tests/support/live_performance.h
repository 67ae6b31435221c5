// A small instrument source and MIDI performances for the live-play tests: what the importer renders offline and live play must match.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "midi_file.h"
#include "support/live_feed.h"
#include "tools/midi_builder.h"

namespace auralith::testing {

// Two channels: a lead that bends (controllers 101 and 100) through a
// reverb, and a plucked bass whose level follows controller 7.
inline constexpr const char kLiveInstruments[] = R"(title: Live test
tempo: 120
samples_per_tick: 64
instruments:
  - name: lead
    layers: [{polyphony: 8}]
    voice:
      - {name: out, kind: VoiceOutput, in: osc, amplitude: amp, alive: alive}
      - {name: bend, kind: Controller, number: 101}
      - {name: bend_fine, kind: Controller, number: 100, scale: 0.0078125}
      - {name: pitch, kind: Sum, inputs: [bend, bend_fine, -0.5]}
      - {name: osc, kind: UnisonOscillator, waveform: saw, coarse: pitch, gain: 0.4, flags: [follow_note]}
      - {name: amp, kind: Envelope, attack: 0.01, decay: 0.3, sustain: 0.5, release: 0.2, level: velocity}
      - {name: velocity, kind: VoiceVelocity}
      - {name: alive, kind: ActiveFlag, of: amp}
  - name: bass
    layers: [{polyphony: 8}]
    voice:
      - {name: bout, kind: VoiceOutput, in: bosc, amplitude: bamp, alive: balive}
      - {name: bosc, kind: UnisonOscillator, waveform: pulse, gain: 0.5, flags: [follow_note]}
      - {name: bamp, kind: Envelope, decay: 0.25, sustain: 0, release: 0.1, level: 0.8, flags: [exponential]}
      - {name: balive, kind: ActiveFlag, of: bamp}
nodes:
  - {name: level, kind: Controller, channel: 1, number: 7}
channels:
  - channel: 0
    instrument: lead
    effects:
      - {kind: Reverb, room_size: 0.6, damping: 0.5, mix: 0.3, input_gain: 0.5}
  - channel: 1
    instrument: bass
    effects:
      - {kind: Gain, gain: level}
)";

// About three seconds at 120 beats a minute, 96 ticks a beat: notes, a
// restrike, a note shorter than a tick, the pedal, bends after a bend-range
// change, a volume move and an all-notes-off. `programs`: 0 none, 1 one
// program per channel, 2 a second program on MIDI channel 2 as well.
inline std::vector<uint8_t> live_test_midi(int programs = 0) {
    Midi m;
    m.format = 0;
    m.tempo(0, 0, 500000);
    if (programs) m.ev(0, 0, {0xC0, 0}).ev(0, 0, {0xC1, 33}).ev(0, 0, {0xC9, 0});
    m.ev(0, 0, {0xB1, 7, 100})
        .ev(0, 0, {0x90, 60, 100})
        .ev(0, 0, {0x91, 36, 90})
        .ev(0, 0, {0x99, 36, 110})
        .ev(0, 24, {0x81, 36, 0})
        .ev(0, 0, {0x89, 36, 0})
        .ev(0, 24, {0x90, 64, 80})
        .ev(0, 0, {0x91, 43, 70})
        .ev(0, 0, {0x99, 38, 100})
        .ev(0, 0, {0x89, 38, 0})            // a drum hit shorter than a tick
        .ev(0, 12, {0xB0, 101, 0})          // RPN 0: bend range 12 semitones
        .ev(0, 0, {0xB0, 100, 0})
        .ev(0, 0, {0xB0, 6, 12})
        .ev(0, 12, {0xE0, 0x00, 0x50})
        .ev(0, 24, {0xB0, 64, 127})         // pedal down
        .ev(0, 0, {0x80, 60, 0})
        .ev(0, 0, {0x81, 43, 0})
        .ev(0, 24, {0x90, 60, 90})          // struck again while the pedal holds it
        .ev(0, 0, {0xB1, 7, 60})
        .ev(0, 48, {0xE0, 0x00, 0x40})
        .ev(0, 0, {0xB0, 64, 0})            // pedal up
        .ev(0, 24, {0x91, 40, 100});
    if (programs == 2) m.ev(0, 0, {0xC1, 38}).ev(0, 0, {0x91, 45, 100});  // a second program on channel 2
    m.ev(0, 24, {0x90, 67, 100})
        .ev(0, 0, {0x90, 71, 100})
        .ev(0, 48, {0xB0, 123, 0})          // all notes off
        .ev(0, 96, {0x80, 67, 0})
        .ev(0, 96, {0x81, 40, 0});
    if (programs == 2) m.ev(0, 0, {0x81, 45, 0});
    return m.bytes();
}

// The file's messages at the frames where its import plays them: each time
// rounded to the tick grid.
inline std::vector<TimedMidi> messages_on_ticks(const std::vector<uint8_t>& midi, uint32_t samples_per_tick) {
    const authoring::MidiFile file = authoring::read_midi_file(midi, "take.mid");
    std::vector<TimedMidi> out;
    for (const authoring::MidiMessage& m : file.messages) {
        const auto tick = static_cast<uint64_t>(std::nearbyint(m.seconds * 44100.0L / samples_per_tick));
        out.push_back({tick * samples_per_tick, {m.status, m.data1, m.data2}});
    }
    return out;
}

}  // namespace auralith::testing
