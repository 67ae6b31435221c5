// Valid, renderable random songs from a seed: every node kind, shared and per
// voice, wired the odd ways a faster evaluation order must still get right.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine/sound_bank.h"
#include "engine/wave_directory.h"
#include "nodes/source/oscillator.h"
#include "song/song_builder.h"
#include "support/song_listing.h"

namespace auralith::testing {

// The wirings a song may hold, recorded so a test can see how often each
// one comes up across seeds.
enum class Feature {
    SharedModulatorInVoice,  // a voice node reads a shared node that moves (not a layer or a wave)
    SeveralParents,          // a per-voice node read twice or more in its voice
    SelfLoop,                // a per-voice node that reads itself
    LoopThroughOther,        // a per-voice loop through another node
    LoopThroughTick,         // a per-voice loop through a RandomValue, which ticks its scale
    UnstampedTwice,          // a Controller, RandomValue or voice parameter read twice by voice nodes
    NoiseInVoice,            // Noise or a random-phase oscillator per voice
    WideMix,                 // a Sum or Mixer of six inputs or more
    RecordedWave,            // a SamplePlayer
    VoiceManagerInVoice,     // a VoiceManager built per voice, or a layer pulled from a voice
    SidechainCompressor,     // a compressor whose detector is another channel's layer
    Arpeggiator,
    Stealing,                // more notes at once than a layer has voices
    ControllerTrack,
    NodeTranspose,           // a layer transposed by a Controller or an LFO
    OddConstants,            // NaN and infinite constants
    UnevenTick,              // samples_per_tick not a multiple of 16
    UntickedScale,           // a Controller or voice parameter scaled by a node it does not tick
    SharedVoiceParameter,    // a shared voice parameter read from voices: each reads its own voice
    MasterChain,             // effects between the mixer and the root
    MasterReadBack,          // a channel's volume reads a node of the master chain
    MasterInVoice,           // a voice's amplitude reads a node of the master chain
    Count
};
inline constexpr int kFeatureCount = static_cast<int>(Feature::Count);

struct GeneratedSong {
    SongImage image;
    WaveDirectory waves;
    std::bitset<kFeatureCount> features;
    bool has(Feature f) const { return features.test(static_cast<size_t>(f)); }
};

class SongGenerator {
public:
    explicit SongGenerator(uint32_t seed) : rng_(seed) {}

    GeneratedSong make() {
        choose_timing();
        odd_song_ = chance(0.12);
        if (odd_song_) note(Feature::OddConstants);
        make_waves();
        make_shared_modulators();
        make_channels();
        if (chance(0.4)) master_chain();
        b_.set_master_volume(b_.mono(real(0.3, 0.8)));
        song_.image = b_.build();
        note_reads(song_.image);
        return std::move(song_);
    }

private:
    // The graph a node goes into: shared, or the voice template being built.
    struct Graph {
        Sharing sharing;
        std::vector<Ref> made;         // its nodes, for reading one from several parents
        std::vector<Ref> unstamped;    // its Controller, RandomValue and voice parameter nodes
        bool voice() const { return sharing == Sharing::PerVoice; }
    };

    std::mt19937 rng_;
    SongBuilder b_;
    GeneratedSong song_;
    bool odd_song_ = false;
    uint32_t song_ticks_ = 0;
    int wave_count_ = 0;
    std::vector<Ref> shared_mods_;          // LFOs, Controllers, RandomValues
    std::vector<std::pair<int, int>> ccs_;  // (channel, number) that Controller nodes read
    std::vector<std::pair<int, Ref>> layers_;  // (channel, layer) of every layer made so far
    struct VoiceEnd {
        Ref output, amplitude;  // a template's VoiceOutput and its amplitude input
    };
    std::vector<VoiceEnd> voice_outputs_;

    // --- chance ---
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    float real(double lo, double hi) { return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng_)); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <typename T>
    const T& pick(const std::vector<T>& v) { return v[static_cast<size_t>(uniform(0, static_cast<int>(v.size()) - 1))]; }
    void note(Feature f) { song_.features.set(static_cast<size_t>(f)); }

    // --- constants ---
    // A musical value in [lo, hi], now and then 0, negative or above 1, and in
    // a few songs NaN or infinite.
    float value(double lo, double hi) {
        if (odd_song_ && chance(0.08)) {
            static const float kOdd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(), -0.0f};
            return kOdd[uniform(0, 3)];
        }
        if (chance(0.04)) {
            static const float kUnusual[] = {0.0f, -0.25f, -1.0f, 1.5f, 3.0f};
            return kUnusual[uniform(0, 4)];
        }
        return real(lo, hi);
    }
    Ref constant(double lo, double hi) {
        if (chance(0.15)) return b_.stereo(value(lo, hi), value(lo, hi));
        return b_.mono(value(lo, hi));
    }

    // An input that may move: mostly a constant; in a voice also the voice's
    // own nodes and parameters; anywhere a shared modulator.
    Ref control(Graph& g, double lo, double hi) {
        const int roll = uniform(0, 99);
        if (roll < (g.voice() ? 62 : 75)) return constant(lo, hi);
        if (roll < 85 && !shared_mods_.empty()) return pick(shared_mods_);
        if (!g.voice()) return constant(lo, hi);
        if (roll < 92 && !g.unstamped.empty()) return pick(g.unstamped);
        if (roll < 96 && !g.made.empty()) return pick(g.made);
        return voice_parameter(g);
    }
    Ref shared_control() {
        Graph shared{Sharing::Shared, {}, {}};
        return control(shared, 0.2, 0.9);
    }

    Ref add(Graph& g, NodeKind kind, std::vector<Ref> inputs, std::vector<uint16_t> params = {}) {
        const Ref r = b_.node(kind, inputs, params, g.sharing);
        g.made.push_back(r);
        return r;
    }

    // The wirings that show only once the song is built: how often the
    // engine's voice nodes read each node.
    void note_reads(const SongImage& image) {
        const std::vector<ListedNode> nodes = list_nodes(image);
        std::vector<int> kind_at(image.first_constant_word, -1), voice_reads(image.first_constant_word, 0);
        std::vector<bool> shared_at(image.first_constant_word, false);
        for (const ListedNode& n : nodes) {
            kind_at[n.word] = n.kind;
            shared_at[n.word] = n.shared;
        }
        for (const ListedNode& n : nodes) {
            if (!n.reached || n.shared) continue;
            for (uint16_t x : n.inputs) {
                if (x >= image.first_constant_word || kind_at[x] < 0) continue;
                ++voice_reads[x];
                if (shared_at[x] && kind_at[x] != static_cast<int>(NodeKind::VoiceManager) &&
                    kind_at[x] != static_cast<int>(NodeKind::WaveSource))
                    note(Feature::SharedModulatorInVoice);
                if (shared_at[x] && kind_at[x] >= static_cast<int>(NodeKind::VoiceIncrement))
                    note(Feature::SharedVoiceParameter);
            }
        }
        for (const ListedNode& n : nodes) {
            if (voice_reads[n.word] < 2) continue;
            if (!n.shared) note(Feature::SeveralParents);
            if (unstamped(n.kind)) note(Feature::UnstampedTwice);
        }
    }
    static bool unstamped(int kind) {
        return kind == static_cast<int>(NodeKind::Controller) || kind == static_cast<int>(NodeKind::RandomValue) ||
               kind >= static_cast<int>(NodeKind::VoiceIncrement);
    }

    // --- timing and waves ---
    void choose_timing() {
        static const std::vector<uint32_t> kTicks = {16, 32, 64, 128, 224, 256, 100, 37, 50, 7};
        const uint32_t spt = pick(kTicks);
        if (spt % 16 != 0) note(Feature::UnevenTick);
        const auto length = static_cast<uint32_t>(real(0.3, 1.0) * 44100);
        b_.set_timing(static_cast<float>(uniform(60, 180)), length, spt);
        song_ticks_ = length / spt;
    }

    void make_waves() {
        if (!chance(0.35)) return;
        wave_count_ = uniform(1, 3);
        for (int k = 0; k < wave_count_; ++k) {
            std::vector<StereoPair> frames(static_cast<size_t>(uniform(200, 6000)));
            const double step = real(0.005, 0.08);
            for (size_t i = 0; i < frames.size(); ++i) {
                const double s = std::sin(step * static_cast<double>(i)) * 0.5 + real(-0.1, 0.1);
                frames[i] = k == 1 ? pair(s, -s) : splat(s);
            }
            set_wave(song_.waves, k, std::move(frames));
        }
    }

    // --- shared modulators ---
    void make_shared_modulators() {
        Graph shared{Sharing::Shared, {}, {}};
        if (chance(0.4)) shared_mods_.push_back(voice_parameter(shared));
        for (int i = uniform(0, 3); i > 0; --i) {
            switch (uniform(0, 3)) {
                case 0: shared_mods_.push_back(lfo(shared)); break;
                case 1: shared_mods_.push_back(controller(shared)); break;
                case 2: shared_mods_.push_back(random_value(shared)); break;
                // Shared, it reads whichever voice pulls it, and zeros outside voices.
                default: shared_mods_.push_back(voice_parameter(shared)); break;
            }
        }
    }

    Ref lfo(Graph& g) {
        static const std::vector<uint16_t> kWaves = {0, 1, 2, 3, 4, 5, 6, 8};
        uint16_t word = pick(kWaves);
        if (chance(0.3)) word |= kLfoNegativeOffset;
        if (chance(0.2)) word |= kLfoRawOutput;
        if (chance(0.3)) word |= kLfoTempoSync;
        return add(g, NodeKind::Lfo, {control(g, 0.3, 0.9), constant(0, 1), constant(0.2, 0.8), constant(0.1, 1)}, {word});
    }

    // Reads a (channel, number) entry that a controller track sets.
    // Controllers and voice parameters read their scale as it stands, without
    // ticking it: a node there gives this sample's or the last sample's value
    // depending on whether something else ticked it first.
    Ref unticked_scale(Graph& g, double lo, double hi) {
        if (g.made.empty() || !chance(0.2)) return constant(lo, hi);
        note(Feature::UntickedScale);
        return pick(g.made);
    }

    Ref controller(Graph& g) {
        const int channel = uniform(0, 15), number = uniform(0, 127);
        ccs_.emplace_back(channel, number);
        const Ref r = add(g, NodeKind::Controller, {unticked_scale(g, 0.5, 1.5)},
                          {static_cast<uint16_t>(channel * 128 + number)});
        g.unstamped.push_back(r);
        return r;
    }

    Ref random_value(Graph& g) {
        const Ref scale = chance(0.85) ? constant(0.2, 1) : control(g, 0.2, 1);
        const Ref r = add(g, NodeKind::RandomValue, {scale});
        g.unstamped.push_back(r);
        return r;
    }

    // VoiceIncrement .. VoiceGate, scaled by a constant; now and then
    // VoiceReserved, which always reads zero and silences what it scales.
    Ref voice_parameter(Graph& g) {
        const auto kind = chance(0.06) ? NodeKind::VoiceReserved
                                       : static_cast<NodeKind>(uniform(static_cast<int>(NodeKind::VoiceIncrement),
                                                                       static_cast<int>(NodeKind::VoiceGate)));
        const Ref r = add(g, kind, {unticked_scale(g, 0.2, 2)});
        g.unstamped.push_back(r);
        return r;
    }

    // --- sources ---
    Ref oscillator(Graph& g) {
        static const std::vector<uint16_t> kWaves = {0, 1, 2, 3, 4, 5, 6, 8};
        const int unison = chance(0.85) ? uniform(1, 3) : uniform(4, 8);
        auto word = static_cast<uint16_t>(pick(kWaves) | unison_voices_field(unison));
        if (chance(0.85)) word |= kOscFollowNote;
        if (chance(0.5)) {
            word |= kOscRandomPhase;
            if (g.voice()) note(Feature::NoiseInVoice);
        }
        return add(g, NodeKind::UnisonOscillator,
                   {chance(0.8) ? b_.mono(0) : control(g, 0, 0.3), control(g, 0, 1), control(g, 0.2, 0.8),
                    constant(-0.1, 0.1), constant(0, 0.2), control(g, 0.2, 0.6)},
                   {word});
    }

    Ref noise(Graph& g) {
        if (g.voice()) note(Feature::NoiseInVoice);
        return add(g, NodeKind::Noise, {control(g, 0, 1), constant(0.1, 0.5)});
    }

    // A SamplePlayer of a wave that is in the bank, mostly (an index past the
    // bank's waves names an empty wave, which plays silence); its WaveSource
    // is sometimes shared even in a voice.
    Ref sample_player(Graph& g) {
        note(Feature::RecordedWave);
        const auto index = static_cast<uint16_t>(uniform(0, std::max(wave_count_, 1)));
        const Ref wave = chance(0.3) ? b_.node(NodeKind::WaveSource, {}, {index})
                                     : add(g, NodeKind::WaveSource, {}, {index});
        return add(g, NodeKind::SamplePlayer,
                   {wave, constant(0, 0.5), control(g, -0.1, 0.1), constant(0, 1), b_.mono(0), b_.mono(0), b_.mono(0)},
                   {static_cast<uint16_t>(uniform(0, 3))});
    }

    Ref source(Graph& g) {
        const int roll = uniform(0, 99);
        if (roll < 50) return oscillator(g);
        if (roll < 65) return noise(g);
        if (roll < 75 && wave_count_ > 0) return sample_player(g);
        if (roll < 80) return sample_player(g);
        if (roll < 85) return lfo(g);
        if (roll < 90) return random_value(g);
        if (roll < 95) return g.voice() || chance(0.5) ? voice_parameter(g) : controller(g);
        return g.voice() ? envelope(g) : oscillator(g);
    }

    // Two to sixteen sources (mostly few) into one Sum or Mixer, or two into a
    // Crossfade or an Add.
    Ref mix(Graph& g, std::vector<Ref> inputs) {
        if (inputs.size() >= 6) note(Feature::WideMix);
        if (inputs.size() == 2 && chance(0.5))
            return chance(0.5) ? add(g, NodeKind::Crossfade, {inputs[0], inputs[1], control(g, 0, 1)})
                               : add(g, NodeKind::Add, {inputs[0], inputs[1]});
        return add(g, chance(0.5) ? NodeKind::Sum : NodeKind::Mixer, inputs);
    }

    Ref sources(Graph& g) {
        const int count = chance(0.1) ? uniform(6, 16) : uniform(1, 3);
        std::vector<Ref> inputs;
        for (int i = 0; i < count; ++i) {
            // Wide mixes repeat inputs: the same node read many times in one sample.
            if (i >= 3 && chance(0.5)) inputs.push_back(inputs[static_cast<size_t>(uniform(0, i - 1))]);
            else inputs.push_back(source(g));
        }
        return inputs.size() == 1 ? inputs[0] : mix(g, inputs);
    }

    // --- processors ---
    uint16_t filter_word(uint16_t mode, int max_stage_byte) {
        if (chance(0.2)) mode |= 1u << 6;  // squared cutoff
        if (chance(0.2)) mode |= 1u << 7;  // key tracking
        return static_cast<uint16_t>(mode | (uniform(0, max_stage_byte) << 8));
    }

    Ref process(Graph& g, Ref in) {
        static const std::vector<uint16_t> kBiquadModes = {0, 1, 2, 4, 6, 7, 8};
        // Delay lines and reverbs are big: rarer inside voices.
        const int roll = g.voice() && chance(0.85) ? uniform(0, 89) : uniform(0, 99);
        if (roll < 18)
            return add(g, NodeKind::BiquadFilter, {in, control(g, 0.3, 0.95), constant(0, 0.5), constant(0.6, 0.9)},
                       {filter_word(pick(kBiquadModes), 2)});
        if (roll < 32)
            return add(g, NodeKind::StateVariableFilter, {in, control(g, 0.3, 0.95), constant(0, 0.8)},
                       {filter_word(static_cast<uint16_t>(uniform(1, 15)), 3)});
        if (roll < 38) return add(g, NodeKind::Distortion, {in, control(g, 0, 1)});
        if (roll < 44)
            return add(g, NodeKind::Shaper, {in, control(g, 0, 1)}, {static_cast<uint16_t>(chance(0.5) ? 0 : 4)});
        if (roll < 50) return add(g, NodeKind::Panner, {in, control(g, 0, 1)});
        if (roll < 56) return add(g, NodeKind::StereoCrossmix, {in, control(g, 0, 1)});
        if (roll < 62) return add(g, NodeKind::Gain, {in, control(g, 0, 1.5)});
        if (roll < 68) return add(g, NodeKind::Multiply, {in, control(g, 0, 1)});
        if (roll < 73) return add(g, NodeKind::DcBlocker, {in, constant(0.99, 0.999)});
        if (roll < 78) return add(g, NodeKind::Crossfade, {in, source(g), control(g, 0, 1)});
        if (roll < 83) return add(g, NodeKind::Add, {in, control(g, -0.2, 0.2)});
        if (roll < 87) return compressor(g, in, source(g));
        if (roll < 90)  // the flag alone would often be a silent 0
            return add(g, NodeKind::Add, {in, add(g, NodeKind::Multiply, {add(g, NodeKind::ActiveFlag, {in}), constant(0, 0.2)})});
        if (roll < 93)
            return add(g, NodeKind::Delay, {in, control(g, 0, 1)}, {static_cast<uint16_t>(uniform(0, 4))});
        if (roll < 97)
            return add(g, NodeKind::FeedbackDelay,
                       {in, control(g, 0, 1), constant(0, 0.7), constant(0, 0.5), constant(0, 0.6)},
                       {static_cast<uint16_t>(uniform(0, 3) | (chance(0.3) ? 0x80 : 0))});
        return add(g, NodeKind::Reverb,
                   {in, constant(0.3, 0.7), control(g, 0.5, 0.9), constant(0.2, 0.6), constant(0.2, 0.5), constant(0, 1)});
    }

    Ref compressor(Graph& g, Ref in, Ref detector) {
        return add(g, NodeKind::Compressor,
                   {in, detector, constant(0.3, 0.8), constant(0, 1), constant(0, 0.3), constant(0, 0.3)});
    }

    Ref chain(Graph& g, Ref in, int max_steps) {
        for (int i = uniform(0, max_steps); i > 0; --i) in = process(g, in);
        return in;
    }

    // --- voices ---
    // In a voice the attack is now and then drawn at random: the amplitude
    // branch then draws from the noise generator too.
    Ref envelope(Graph& g) {
        uint16_t word = chance(0.5) ? 0x40 : 0;
        if (chance(0.1)) word |= 0x80;  // level in decibels
        const Ref attack = g.voice() && chance(0.25) ? (chance(0.5) ? random_value(g) : noise(g)) : control(g, 0, 0.3);
        return add(g, NodeKind::Envelope,
                   {attack, constant(0.1, 0.5), control(g, 0, 1), constant(0, 0.35), constant(0.5, 1)},
                   {word});
    }

    // A loop inside the voice: a node reading itself (a one-pole smoother),
    // an Add whose second input comes back through a later node, or through
    // a random value.
    Ref feedback(Graph& g, Ref in) {
        if (chance(0.2)) {
            // The random value ticks its scale, the sum it feeds, while it
            // holds zero: a pull that comes back to a node being evaluated.
            note(Feature::LoopThroughTick);
            const Ref sum = add(g, NodeKind::Add, {in, b_.mono(0)});
            const Ref scale = chance(0.5) ? sum : add(g, NodeKind::Multiply, {sum, constant(0, 0.5)});
            b_.set_input(sum, 1, add(g, NodeKind::RandomValue, {scale}));
            return sum;
        }
        if (chance(0.5)) {
            note(Feature::SelfLoop);
            const Ref smooth = add(g, NodeKind::Crossfade, {in, in, constant(0.3, 0.9)});
            b_.set_input(smooth, 1, smooth);
            return smooth;
        }
        note(Feature::LoopThroughOther);
        const Ref sum = add(g, NodeKind::Add, {in, b_.mono(0)});
        const Ref back = chance(0.5) ? add(g, NodeKind::Gain, {sum, constant(0.2, 0.6)})
                                     : add(g, NodeKind::BiquadFilter, {sum, constant(0.3, 0.9), constant(0, 0.3),
                                                                       b_.mono(0.75f)}, {0});
        b_.set_input(sum, 1, chance(0.5) ? back : add(g, NodeKind::Multiply, {back, constant(0.2, 0.5)}));
        return chance(0.5) ? sum : back;
    }

    // A VoiceManager built for every voice (it is never sent notes, so its own
    // voices never start), or an earlier layer pulled from inside this voice.
    Ref manager_in_voice(Graph& g, Ref in) {
        note(Feature::VoiceManagerInVoice);
        if (!layers_.empty() && chance(0.5))
            return add(g, NodeKind::Add, {in, add(g, NodeKind::Gain, {pick(layers_).second, constant(0.1, 0.5)})});
        Graph inner{Sharing::PerVoice, {}, {}};
        const Ref inner_env = envelope(inner);
        const Ref inner_voice = add(inner, NodeKind::VoiceOutput,
                                    {oscillator(inner), inner_env, add(inner, NodeKind::ActiveFlag, {inner_env})});
        Layer l;
        l.polyphony = 3;
        const uint32_t p = l.parameter();
        const Ref nested = add(g, NodeKind::VoiceManager, {inner_voice, control(g, -0.1, 0.1), b_.mono(0), b_.mono(0)},
                               {static_cast<uint16_t>(p), static_cast<uint16_t>(p >> 16)});
        return add(g, NodeKind::Add, {in, nested});
    }

    // Kinds that rarely make sense in a voice, built there anyway now and then.
    Ref odd_voice_node(Graph& g, Ref in) {
        switch (uniform(0, 2)) {
            case 0: return add(g, NodeKind::Add, {in, add(g, NodeKind::ChannelOutput, {in, constant(0.5, 1)})});
            case 1: return add(g, NodeKind::Add, {in, lfo(g)});
            default: return add(g, NodeKind::Multiply, {in, controller(g)});
        }
    }

    Ref voice_template() {
        Graph g{Sharing::PerVoice, {}, {}};
        if (chance(0.3)) voice_parameter(g);
        Ref signal = chain(g, sources(g), 3);
        if (chance(0.3)) signal = feedback(g, signal);
        if (chance(0.12)) signal = manager_in_voice(g, signal);
        if (chance(0.15)) signal = odd_voice_node(g, signal);
        const Ref env = envelope(g);
        Ref amplitude = env;
        if (chance(0.3)) amplitude = add(g, NodeKind::Multiply, {env, control(g, 0.3, 1)});
        const Ref alive = add(g, NodeKind::ActiveFlag, {env});
        const Ref out = add(g, NodeKind::VoiceOutput, {signal, amplitude, alive});
        voice_outputs_.push_back({out, amplitude});
        return out;
    }

    // --- layers, channels and events ---
    Ref transpose() {
        const int roll = uniform(0, 9);
        if (roll < 6) return b_.mono(roll < 3 ? 0.0f : static_cast<float>(uniform(-12, 12)) / 128);
        note(Feature::NodeTranspose);
        Graph shared{Sharing::Shared, {}, {}};
        return roll < 8 ? controller(shared) : lfo(shared);
    }

    void arpeggio(Layer& l) {
        note(Feature::Arpeggiator);
        l.arp_mode = uniform(1, 3);
        l.arp_octaves = uniform(0, 2);
        l.arp_restart = chance(0.3);
        std::array<uint16_t, 32> steps{};
        // Step word: velocity, gate divisor index, transpose + 32 in semitones.
        for (uint16_t& s : steps)
            s = static_cast<uint16_t>((uniform(40, 127) << 8) | (uniform(0, 3) << 6) | (uniform(-12, 12) + 32));
        l.arp_pattern = b_.arp_pattern(static_cast<uint16_t>(uniform(0, 31)), steps);
        Graph shared{Sharing::Shared, {}, {}};
        l.arp_length = chance(0.7) ? b_.mono(real(0, 0.35)) : controller(shared);
    }

    // Note ticks spread over the song; lengths overlap. A burst of more notes
    // than the layer has voices makes it steal.
    void notes(int channel, const Layer& l) {
        const int voices = 64 >> l.polyphony;
        const uint32_t ticks = std::max<uint32_t>(song_ticks_, 2);
        for (int i = uniform(2, 12); i > 0; --i) {
            const auto at = static_cast<uint32_t>(uniform(0, static_cast<int>(ticks) - 1));
            const auto length = static_cast<uint32_t>(uniform(1, static_cast<int>(ticks) / 2));
            b_.note(channel, at, length, uniform(std::max(l.key_low, 24), std::min(l.key_high, 100)), uniform(30, 127));
        }
        if (voices <= 16 && chance(0.35)) {
            note(Feature::Stealing);
            const auto at = static_cast<uint32_t>(uniform(0, static_cast<int>(ticks) / 2));
            const int range = std::min(l.key_high, 120) - l.key_low + 1;
            for (int i = 0; i < voices + uniform(1, 4); ++i)
                b_.note(channel, at + static_cast<uint32_t>(i % 3), ticks, l.key_low + (i * 5) % range, 90);
        }
    }

    Ref make_layer(int channel, int key_low, int key_high) {
        Layer l;
        l.voice = voice_template();
        l.polyphony = uniform(0, 3);
        l.key_low = key_low;
        l.key_high = key_high;
        l.transpose = transpose();
        if (chance(0.2)) l.unused = shared_control();
        if (chance(0.25)) arpeggio(l);
        const Ref layer = b_.add_layer(channel, l);
        notes(channel, l);
        layers_.emplace_back(channel, layer);
        return layer;
    }

    // Shared effects after the channel's layers; a compressor may listen to
    // another channel's layer.
    void channel_chain(int channel) {
        Graph shared{Sharing::Shared, {}, {}};
        Ref signal = b_.instrument(channel);
        if (chance(0.15)) signal = mix(shared, {signal, sources(shared)});
        signal = chain(shared, signal, 2);
        std::vector<Ref> others;
        for (const auto& [c, layer] : layers_)
            if (c != channel) others.push_back(layer);
        if (!others.empty() && chance(0.3)) {
            note(Feature::SidechainCompressor);
            signal = compressor(shared, signal, pick(others));
        }
        if (chance(0.1)) signal = add(shared, NodeKind::VoiceOutput, {signal, envelope(shared), b_.mono(1)});
        b_.set_channel_chain(channel, signal);
        // Volumes stay musical so that most songs sound.
        if (chance(0.3)) b_.set_channel_volume(channel, b_.mono(real(0.3, 1)));
        else if (chance(0.15)) b_.set_channel_volume(channel, controller(shared));
    }

    // Effects on the whole mix, a compressor perhaps listening to a layer;
    // now and then a channel's volume reads one of them back.
    void master_chain() {
        note(Feature::MasterChain);
        Graph shared{Sharing::Shared, {}, {}};
        Ref mix = chain(shared, b_.mixer(), 3);
        if (!layers_.empty() && chance(0.3)) mix = compressor(shared, mix, pick(layers_).second);
        if (chance(0.5)) mix = add(shared, NodeKind::Gain, {mix, constant(0.5, 1)});
        b_.set_master_mix(mix);
        if (shared.made.empty()) return;
        if (chance(0.3)) {
            note(Feature::MasterReadBack);
            const int channel = pick(layers_).first;
            b_.set_channel_volume(channel, add(shared, NodeKind::Add, {b_.mono(0.8f), pick(shared.made)}));
        }
        if (chance(0.3)) {
            // Through a shared node that only the voices reach.
            note(Feature::MasterInVoice);
            const VoiceEnd end = pick(voice_outputs_);
            const Ref swell = add(shared, NodeKind::Add, {b_.mono(0.8f), pick(shared.made)});
            Graph voice{Sharing::PerVoice, {}, {}};
            b_.set_input(end.output, 1, add(voice, NodeKind::Multiply, {end.amplitude, swell}));
        }
    }

    void controller_tracks() {
        for (const auto& [channel, number] : ccs_) {
            note(Feature::ControllerTrack);
            for (int i = uniform(1, 6); i > 0; --i)
                b_.controller(channel, number, static_cast<uint32_t>(uniform(0, static_cast<int>(song_ticks_))),
                              uniform(0, 127));
        }
    }

    void make_channels() {
        std::vector<int> channels(16);
        for (int c = 0; c < 16; ++c) channels[static_cast<size_t>(c)] = c;
        std::shuffle(channels.begin(), channels.end(), rng_);
        const int count = uniform(1, 4);
        for (int i = 0; i < count; ++i) {
            const int channel = channels[static_cast<size_t>(i)];
            if (chance(0.25)) {  // a split keyboard
                const int split = uniform(48, 72);
                make_layer(channel, 0, split - 1);
                make_layer(channel, split, 127);
            } else {
                make_layer(channel, 0, 127);
            }
        }
        for (int i = 0; i < count; ++i) channel_chain(channels[static_cast<size_t>(i)]);
        controller_tracks();
    }
};

inline GeneratedSong generated_song(uint32_t seed) { return SongGenerator(seed).make(); }

}  // namespace auralith::testing
