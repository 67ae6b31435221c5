// What MIDI channel messages mean to the instruments, read one at a time: the pedal holding notes, pitch bend with its range from RPN 0, the controllers that are played, all notes off and all sound off.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace auralith::authoring {

inline constexpr int kDrumChannel = 9;   // MIDI channel 10
inline constexpr int kDrumProgram = 128; // the program of the drum channel

// What a MIDI channel has been told so far.
struct MidiChannelState {
    int program = 0;
    bool pedal = false;
    bool soft = false;  // the soft pedal (controller 67) is down
    int rpn_msb = 127, rpn_lsb = 127;  // the selected registered parameter; 127/127 is none
    int range_semitones = 2, range_cents = 0;
};

// The program a channel's notes play: the drum kit on channel 10.
int program_of(int midi_channel, const MidiChannelState& state);

// Pitch bend (0-16383, 8192 the centre) as the two controllers patches read:
// 101 = 64 + whole semitones (rounded down), 100 = the remaining fraction of a
// semitone in 128ths.
std::pair<int, int> bend_controllers(int bend, const MidiChannelState& state);

// The controllers a General MIDI set plays: modulation, breath, volume, pan,
// expression, and the reverb and chorus sends. An ordinary source hears every
// controller the performer passes.
bool general_midi_controller(int number);

// With programs (a General MIDI set), channel pressure reaches the patches as
// the breath controller: both swell a sustained note's vibrato, and a file
// uses one or the other.
inline constexpr int kPressureController = 2;

// With programs, a note struck with the soft pedal down plays at this share
// of its velocity (about 3 dB softer with the set's squared velocity).
inline constexpr double kSoftPedalVelocity = 0.84;

// What the performer tells: notes, controller values and what it did not use.
// `program` is the program the note was started with (program_of), so a
// note-off reaches the instrument its note-on did after a program change.
class MidiSink {
public:
    virtual ~MidiSink() = default;
    virtual void note_on(int channel, int program, int key, int velocity) = 0;
    // `on_time` is the time the performer was given with the note-on.
    virtual void note_off(int channel, int program, int key, uint64_t on_time) = 0;
    // A controller message the performer passes on (any but the pedal, the
    // parameter selection and data entry, all notes off, all sound off).
    virtual void control(int channel, int number, int value) = 0;
    // Pitch bend as controllers 101 and 100 (bend_controllers).
    virtual void bend(int channel, int whole, int fraction) = 0;
    virtual void program_change(int channel, int program) {}
    // All sound off, after the note-offs of every note it ends: where the
    // sink can, the channel falls silent at once instead of releasing them.
    virtual void sound_off(int channel) {}
    // A message of a kind that reaches no instrument ("key pressure", ...).
    virtual void unused(const char* what) {}
};

// One MIDI performance: the channels' state and the notes that sound, in
// fixed storage, so reading a message never allocates (live play reads them
// on the audio thread). Messages come in time order, each with its time in
// the caller's unit (ticks, frames).
class MidiPerformer {
public:
    // Several strikes of one key sounding at once: a further strike ends the
    // oldest first.
    static constexpr int kStrikesPerKey = 8;

    // `programs`: program changes select programs (a General MIDI set);
    // otherwise they are unused.
    explicit MidiPerformer(bool programs) : programs_(programs) {}

    // A channel message: status 0x80-0xEF with its data bytes.
    void message(uint8_t status, uint8_t data1, uint8_t data2, uint64_t time, MidiSink& sink);
    // Ends every note still sounding (held by a key or by the pedal), channel
    // by channel and key by key. Returns how many were held by a key.
    uint32_t end_all(MidiSink& sink);

    const MidiChannelState& channel(int c) const { return state_[c]; }

private:
    struct Strike {
        uint64_t on_time;
        int16_t program;
        bool pedal_held;  // its key was let go while the pedal was down
    };
    struct Key {
        Strike strikes[kStrikesPerKey];
        uint8_t count;
    };

    void note_on(int c, int key, int velocity, uint64_t time, MidiSink& sink);
    void note_off(int c, int key, MidiSink& sink);
    void controller(int c, int number, int value, MidiSink& sink);
    void reset_controllers(int c, MidiSink& sink);
    // Ends the strikes of a channel's keys that `which` picks, in key order.
    template <typename Which>
    void end_strikes(int c, Which which, MidiSink& sink);
    void end(int c, int key, int index, MidiSink& sink);

    bool programs_;
    std::array<MidiChannelState, 16> state_{};
    std::array<std::array<Key, 128>, 16> keys_{};
};

}  // namespace auralith::authoring
