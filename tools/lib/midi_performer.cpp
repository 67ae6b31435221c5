// What MIDI channel messages mean to the instruments, read one at a time.
#include "midi_performer.h"

#include <algorithm>
#include <cmath>

namespace auralith::authoring {

int program_of(int midi_channel, const MidiChannelState& state) {
    return midi_channel == kDrumChannel ? kDrumProgram : state.program;
}

std::pair<int, int> bend_controllers(int bend, const MidiChannelState& s) {
    const double range = s.range_semitones + s.range_cents / 100.0;
    double semitones = (bend - 8192) / 8192.0 * range;
    semitones = std::clamp(semitones, -64.0, 63.0 + 127.0 / 128.0);
    int whole = static_cast<int>(std::floor(semitones));
    int fraction = static_cast<int>(std::lround((semitones - whole) * 128.0));
    if (fraction == 128) ++whole, fraction = 0;
    return {64 + whole, fraction};
}

bool general_midi_controller(int number) {
    return number == 1 || number == 2 || number == 7 || number == 10 || number == 11 || number == 91 || number == 93;
}

void MidiPerformer::message(uint8_t status, uint8_t data1, uint8_t data2, uint64_t time, MidiSink& sink) {
    const int type = status & 0xF0, c = status & 0x0F;
    data1 &= 0x7F;
    data2 &= 0x7F;
    if (type == 0x90 && data2 > 0) {
        note_on(c, data1, data2, time, sink);
    } else if (type == 0x80 || type == 0x90) {
        note_off(c, data1, sink);
    } else if (type == 0xB0) {
        controller(c, data1, data2, sink);
    } else if (type == 0xE0) {
        const auto [whole, fraction] = bend_controllers(data1 | (data2 << 7), state_[c]);
        sink.bend(c, whole, fraction);
    } else if (type == 0xC0) {
        if (programs_) {
            state_[c].program = data1;
            sink.program_change(c, data1);
        } else {
            sink.unused("program changes (an ordinary source has no programs)");
        }
    } else if (type == 0xA0) {
        sink.unused("key pressure");
    } else if (type == 0xD0) {
        if (programs_) sink.control(c, kPressureController, data1);
        else sink.unused("channel pressure");
    }
}

void MidiPerformer::note_on(int c, int key, int velocity, uint64_t time, MidiSink& sink) {
    Key& k = keys_[c][key];
    // A key struck again while the pedal holds it ends the held note first.
    for (int i = 0; i < k.count;) {
        if (k.strikes[i].pedal_held) end(c, key, i, sink);
        else ++i;
    }
    if (k.count == kStrikesPerKey) end(c, key, 0, sink);
    const int program = program_of(c, state_[c]);
    if (programs_ && state_[c].soft)
        velocity = std::max(1, static_cast<int>(std::lround(velocity * kSoftPedalVelocity)));
    sink.note_on(c, program, key, velocity);
    k.strikes[k.count++] = {time, static_cast<int16_t>(program), false};
}

void MidiPerformer::note_off(int c, int key, MidiSink& sink) {
    Key& k = keys_[c][key];
    for (int i = 0; i < k.count; ++i) {
        if (k.strikes[i].pedal_held) continue;
        if (state_[c].pedal) k.strikes[i].pedal_held = true;
        else end(c, key, i, sink);
        return;
    }
    // A note-off for a note that is not sounding does nothing.
}

void MidiPerformer::end(int c, int key, int index, MidiSink& sink) {
    Key& k = keys_[c][key];
    const Strike s = k.strikes[index];
    std::copy(k.strikes + index + 1, k.strikes + k.count, k.strikes + index);
    --k.count;
    sink.note_off(c, s.program, key, s.on_time);
}

template <typename Which>
void MidiPerformer::end_strikes(int c, Which which, MidiSink& sink) {
    for (int key = 0; key < 128; ++key) {
        Key& k = keys_[c][key];
        for (int i = 0; i < k.count;) {
            if (which(k.strikes[i])) end(c, key, i, sink);
            else ++i;
        }
    }
}

void MidiPerformer::controller(int c, int number, int value, MidiSink& sink) {
    MidiChannelState& s = state_[c];
    switch (number) {
        case 64: {
            const bool down = value >= 64;
            if (s.pedal && !down) end_strikes(c, [](const Strike& s) { return s.pedal_held; }, sink);
            s.pedal = down;
            return;
        }
        case 101: s.rpn_msb = value; return;
        case 100: s.rpn_lsb = value; return;
        case 99:
        case 98: s.rpn_msb = s.rpn_lsb = 127; return;  // a non-registered parameter takes data entry
        case 6:
        case 38:
            if (s.rpn_msb == 0 && s.rpn_lsb == 0) {
                (number == 6 ? s.range_semitones : s.range_cents) = value;
            } else {
                sink.unused("data entries for parameters other than the bend range");
            }
            return;
        case 0:
        case 32:
            // Bank select: with programs, every bank plays the General MIDI
            // program of its number.
            if (programs_) return;
            break;
        case 67:
            if (programs_) {
                s.soft = value >= 64;
                return;
            }
            break;
        case 121:
            if (programs_) {
                reset_controllers(c, sink);
                return;
            }
            break;
        case 120:  // all sound off: every note ends, the pedal's too
            end_strikes(c, [](const Strike&) { return true; }, sink);
            sink.sound_off(c);
            return;
        case 123:  // all notes off: a note-off for every key that sounds
        case 124:  // the mode messages (omni, mono, poly) imply all notes off
        case 125:
        case 126:
        case 127:
            if (s.pedal) {
                for (Key& k : keys_[c])
                    for (int i = 0; i < k.count; ++i) k.strikes[i].pedal_held = true;
            } else {
                end_strikes(c, [](const Strike& s) { return !s.pedal_held; }, sink);
            }
            return;
        default: break;
    }
    sink.control(c, number, value);
}

// Reset all controllers, as General MIDI players do it: modulation and breath
// 0, expression full, no bend, pedals up, no parameter selected. Volume, pan
// and the effect sends keep their values.
void MidiPerformer::reset_controllers(int c, MidiSink& sink) {
    MidiChannelState& s = state_[c];
    sink.control(c, 1, 0);
    sink.control(c, kPressureController, 0);
    sink.control(c, 11, 127);
    sink.bend(c, 64, 0);
    if (s.pedal) end_strikes(c, [](const Strike& s) { return s.pedal_held; }, sink);
    s.pedal = s.soft = false;
    s.rpn_msb = s.rpn_lsb = 127;
}

uint32_t MidiPerformer::end_all(MidiSink& sink) {
    uint32_t held_by_key = 0;
    for (int c = 0; c < 16; ++c)
        end_strikes(c, [&](const Strike& s) {
            held_by_key += !s.pedal_held;
            return true;
        }, sink);
    return held_by_key;
}

}  // namespace auralith::authoring
