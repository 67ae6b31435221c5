// Building songs in code: nodes, constants, layers, patterns and events.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "song/node_kind.h"
#include "song/song_image.h"

namespace auralith {

// A node or a constant of a song under construction. Word indexes are only
// known once the song is built (see SongBuilder::word_of).
struct Ref {
    enum class Type : uint8_t { None, Node, Mono, Stereo };
    Type type = Type::None;
    int32_t index = -1;
    bool valid() const { return type != Type::None; }
    bool operator==(const Ref&) const = default;
};

enum class Sharing { Shared, PerVoice };

// One key-range layer of a channel's instrument: a VoiceManager node.
struct Layer {
    Ref voice;        // root of the per-voice template (a PerVoice node)
    Ref transpose;    // 1/128 per semitone; default 0
    Ref unused;       // evaluated, never read; default 0
    Ref arp_length;   // arpeggio step-length selector; default 0
    int key_low = 0;
    int key_high = 127;
    int arp_mode = 0;       // 0 off, 1 up, 2 down, 3 chord
    int arp_octaves = 0;
    int arp_pattern = 0;
    int polyphony = 0;      // 64 >> polyphony voices
    bool arp_restart = false;
    // The two parameter words, low half first.
    uint32_t parameter() const;
};

// Lays out a song with the fixed positions every song keeps: the root at
// word 0, the sixteen channel outputs at 3c + 3, the sixteen instrument sums
// from word 51, then the master mixer and every other node in the order made,
// then the mono and stereo constants (each distinct value once), then the
// arpeggio patterns.
//
// The root is Multiply(master mix, master volume), the mix being the mixer
// unless set_master_mix puts a chain after it; each channel output is
// ChannelOutput(chain, volume), the chain being the channel's instrument sum
// unless set_channel_chain puts effects after it.
class SongBuilder {
public:
    SongBuilder();

    Ref mono(float value);
    Ref stereo(float left, float right);
    Ref node(NodeKind kind, std::initializer_list<Ref> inputs, std::initializer_list<uint16_t> params = {},
             Sharing sharing = Sharing::Shared);
    Ref node(NodeKind kind, const std::vector<Ref>& inputs, const std::vector<uint16_t>& params,
             Sharing sharing = Sharing::Shared);
    Ref voice_node(NodeKind kind, std::initializer_list<Ref> inputs, std::initializer_list<uint16_t> params = {}) {
        return node(kind, inputs, params, Sharing::PerVoice);
    }
    // Replaces input i of a node made earlier: closes feedback loops.
    void set_input(Ref node, int i, Ref input);

    // The channel's instrument (its Sum of layers), for effects to take in.
    Ref instrument(int channel) const;
    Ref add_layer(int channel, const Layer& layer);
    void set_channel_chain(int channel, Ref chain);
    void set_channel_volume(int channel, Ref volume);
    void set_master_volume(Ref volume);
    // The sum of the sixteen channels, and what the root takes in place of it
    // (a master chain that starts from the mixer, say).
    Ref mixer() const { return mixer_; }
    void set_master_mix(Ref mix);
    // Keeps a node built and evaluated every sample without being heard
    // (the probes reach the root multiplied by zero): for tests.
    Ref probe(Ref node);

    // Returns the pattern number.
    int arp_pattern(uint16_t loop_step, const std::array<uint16_t, 32>& steps);

    void set_timing(float tempo, uint32_t song_length, uint32_t samples_per_tick);
    void set_info(std::string title, std::string author);
    void set_bank(std::vector<uint8_t> bank);

    // Events, collected into one note-off track and one note-on track per
    // channel (note-offs first) and one track per controller, each sorted by
    // tick; extra tracks follow in the order they were added.
    void note_on(int channel, uint32_t tick, int note, int velocity);
    void note_off(int channel, uint32_t tick, int note);
    void note(int channel, uint32_t tick, uint32_t length, int note, int velocity);
    void controller(int channel, int number, uint32_t tick, int value);
    // kind: 1 note-on, 3 controller, any other note-off.
    void add_track(uint32_t kind, int channel, int controller, std::vector<TrackEvent> events);

    SongImage build();
    // After build(): the word index of a node or constant.
    uint32_t word_of(Ref ref) const;

private:
    struct NodeSpec {
        NodeKind kind;
        std::vector<Ref> inputs;
        std::vector<uint16_t> params;
        bool shared;
    };
    struct Track {
        uint32_t kind;
        int channel;
        int controller;
        std::vector<TrackEvent> events;
    };

    std::vector<NodeSpec> nodes_;
    std::vector<float> mono_;
    std::vector<std::array<float, 2>> stereo_;
    std::vector<std::array<uint16_t, 33>> patterns_;
    std::vector<Ref> probes_;
    std::array<std::vector<TrackEvent>, 16> note_offs_, note_ons_;
    std::vector<Track> controller_tracks_, extra_tracks_;
    Ref mixer_, master_mix_, master_;
    SongSequence sequence_;
    std::string title_, author_;
    std::vector<uint8_t> bank_;

    std::vector<uint32_t> node_words_, mono_words_, stereo_words_;
};

}  // namespace auralith
