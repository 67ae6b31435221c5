// The instrument layer that turns queued notes into sounding voice graphs.
#include "nodes/voice/voice_manager.h"

#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/voice_block.h"
#include "nodes/voice/arpeggiator.h"
#include "nodes/voice/voice_kinds.h"
#include "nodes/voice/voice_table.h"

namespace auralith {

namespace {

// After a routed event: restart the arpeggio if no key was down before, and
// count the keys that are down now.
void recount_held_keys(VoiceTable& table, VoiceManagerState& state) {
    if (table.held_count == 0) table.arp_cursor = -1;
    table.held_count = 0;
    table.lowest_held = kKeyCount;
    for (int n = kKeyCount - 1; n >= 0; --n) {
        if (table.note_stamps[n] == 0) continue;
        if (table.held_count == 0) table.highest_held = n;
        ++table.held_count;
        table.lowest_held = n;
    }
    if (table.arp_cursor == -1) {
        state.step_countdown = zero_pair();
        state.gate_countdown = zero_pair();
        state.step_index = 0;
    } else {
        if (table.arp_cursor > table.highest_held) table.arp_cursor = table.highest_held;
        if (table.arp_cursor < table.lowest_held) table.arp_cursor = table.lowest_held;
    }
    table.events_pending = 0;
}

// The last note-off queued is handled first; each releases at most one voice,
// the one found first from the end of the active list.
void handle_note_offs(VoiceTable& table, VoiceManagerState& state) {
    while (state.note_off_count > 0) {
        --state.note_off_count;
        const int note = state.note_off_queue[state.note_off_count] & 0xFF;
        for (int p = table.active_count - 1; p >= 0; --p) {
            VoiceRecord& voice = table.voices[table.active_voices[p]];
            if (voice.note != note) continue;
            voice.note = -1;
            voice.gate = zero_pair();
            break;
        }
    }
}

// The highest free slot below the polyphony, else the oldest released voice,
// else the oldest held one, whose graph is freed here; a stolen slot keeps
// its place in the active list.
int choose_slot(VoiceTable& table, int polyphony, Engine& engine) {
    int oldest_released = -1, oldest_held = -1;
    for (int s = polyphony - 1; s >= 0; --s) {
        const VoiceRecord& voice = table.voices[s];
        if (voice.root == nullptr) {
            table.active_voices[table.active_count] = s;
            ++table.active_count;
            return s;
        }
        int& oldest = voice.note < 0 ? oldest_released : oldest_held;
        if (oldest < 0 || voice.serial < table.voices[oldest].serial) oldest = s;
    }
    const int victim = oldest_released >= 0 ? oldest_released : oldest_held;
    engine.release_voice(table.voices[victim]);
    return victim;
}

void remove_active_slot(VoiceTable& table, int slot) {
    for (int p = table.active_count - 1; p >= 0; --p) {
        if (table.active_voices[p] != slot) continue;
        --table.active_count;
        table.active_voices[p] = table.active_voices[table.active_count];
        return;
    }
}

void start_voice(Node& manager, VoiceRecord& voice, int note, int velocity, Engine& engine) {
    voice.serial = engine.voice_serial;
    ++engine.voice_serial;
    voice.note = note;
    voice.key = splat(static_cast<double>(note)) / splat(k::one_28);
    voice.velocity = splat(static_cast<double>(velocity)) / splat(k::one_28);
    // Cycles per sample: 440 Hz at note 69, twelve notes to the octave.
    const StereoPair octaves = splat(static_cast<double>(note - 69)) * splat(k::twelfth);
    voice.base_increment = vec_exp2(octaves) * splat(k::a440) / splat(k::sample_rate);
    voice.gate = splat(k::one);
    voice.trigger = splat(k::one);
    // Input 0 is the template's word; the shared graph holds no node for it.
    const uint16_t template_word = engine.words()[manager.word_index + 1];
    voice.root = engine.instantiate(template_word, false);
    engine.build_program(voice, manager.inputs[1]->tick == &tick_nothing);
}

void handle_note_ons(Node& manager, VoiceTable& table, VoiceManagerState& state, int polyphony,
                     Engine& engine) {
    while (state.note_on_count > 0) {
        --state.note_on_count;
        const int32_t entry = state.note_on_queue[state.note_on_count];
        const int slot = choose_slot(table, polyphony, engine);
        // Live play: a voice whose memory is not at hand is dropped (and
        // counted) rather than taken from the heap.
        if (!engine.voice_fits(engine.words()[manager.word_index + 1])) {
            remove_active_slot(table, slot);
            continue;
        }
        VoiceRecord& voice = table.voices[slot];
        start_voice(manager, voice, entry & 0xFF, entry >> 8, engine);
        // A template word that names no node (an image the loader should have
        // refused) leaves the slot free rather than listing a slot without a graph.
        if (voice.root == nullptr) remove_active_slot(table, slot);
    }
}

// A block opens on a control-rate sample, after the note events, in a layer
// of the shared graph with no arpeggio: its voices started on control-rate
// samples, and their increments hold until the next one. The voices with
// sources that have played their first sample take part.
void open_block(Node& manager, VoiceTable& table, const Engine& engine) {
    if (!engine.options().voice_blocks || !is_control_rate(manager) || arp_mode(manager) != 0) return;
    table.block_open = 1;
    table.block_first_clock = engine.sample_clock;
    table.block_played = 0;
    for (int p = 0; p < table.active_count; ++p) {
        VoiceRecord& voice = table.voices[table.active_voices[p]];
        voice.in_block = voice.block != nullptr && voice.first_length == 0 ? 1 : 0;
    }
}

// The layer was not evaluated on every sample of its open block: its voices'
// sources go back to where the block started and play only the samples it
// played.
void close_missed_block(VoiceTable& table, Engine& engine) {
    VoiceRecord* const current = engine.current_voice;
    for (int p = 0; p < table.active_count; ++p) {
        VoiceRecord& voice = table.voices[table.active_voices[p]];
        if (voice.in_block == 0) continue;
        engine.current_voice = &voice;
        replay_block(*voice.block, table.block_first_clock, table.block_played, engine);
        ++engine.stats.blocks_replayed;
    }
    engine.current_voice = current;
    table.block_open = 0;
}

// One sample of a voice in the open block; on the block's first sample its
// sources run for the whole block first.
[[gnu::always_inline]] inline void play_block_sample(VoiceRecord& voice, int sample, Engine& engine) {
    BlockPlan& plan = *voice.block;
    if (sample == 0) {
        open_block_nodes(plan, engine.sample_clock, engine);
        ++engine.stats.blocks_run;
    }
    run_block_program(plan, engine, engine.sample_clock, sample);
}

// The voice before `voice` (at `p` > 0) in the active list, when the two may
// run their entries in turn on a sample off control rate (run_in_turn): both
// in the open block with plans of one shape, whose first sample opened their
// sources, or both outside it, past their first samples, with later orders of
// one shape. Null otherwise.
inline VoiceRecord* partner_in_turn(VoiceTable& table, const VoiceRecord& voice, int p, bool in_block) {
    VoiceRecord& next = table.voices[table.active_voices[p - 1]];
    if (in_block) {
        const BlockPlan& plan = *voice.block;
        return plan.in_turn != 0 && next.in_block != 0 && next.block->shape == plan.shape ? &next : nullptr;
    }
    if (voice.program_in_turn == 0 || voice.first_length != 0) return nullptr;
    return (table.block_open == 0 || next.in_block == 0) && next.program_shape == voice.program_shape &&
                   next.first_length == 0
               ? &next
               : nullptr;
}

// What the layer runs itself after a voice's order (VoiceRecord::ending).
inline void run_voice_ending(const VoiceRecord& voice, Node& root, uint32_t clock) {
    if (voice.ending == VoiceEnding::None) return;
    if (voice.ending == VoiceEnding::FlagAndOutput) {
        Node& flag = *root.inputs[2];
        flag.stamp = clock;
        active_flag(flag);
    }
    root.stamp = clock;
    voice_output(root);
}

// Evaluates every sounding voice into the node's own output, last position
// first, and retires a voice once its root reports nothing alive.
// With `FixedInputs` (see tick_layer) the transpose, and so each voice's pitch
// and increment, is the same on every sample: a voice in a block has them from
// its first sample already.
template <bool FixedInputs>
[[gnu::always_inline]] inline void run_voices(Node& manager, VoiceTable& table, const VoiceManagerState& state,
                                              Engine& engine) {
    manager.output = zero_pair();
    // Evaluated from the shared graph, the layer hands the idle voice back
    // when it is done, so voice kinds outside voice graphs read zeros. Evaluated
    // from inside another voice's graph, it leaves its own last voice current:
    // the nodes of that graph evaluated after it read that voice.
    // A fixed layer's own tick is run by the graph's order alone.
    const bool outside_voices = FixedInputs || engine.current_voice == &engine.idle_voice;
    if (table.block_open == 0 && outside_voices) open_block(manager, table, engine);
    const int sample = table.block_played;
    const bool control_rate = is_control_rate(manager);
    // After a voice's graph: its ending, its part of the sum, and its end
    // once nothing in it is alive.
    auto finish_voice = [&](VoiceRecord& voice, int p) {
        Node& root = *voice.root;
        run_voice_ending(voice, root, engine.sample_clock);
        // The sum so far comes first: where it and the voice are both NaN,
        // the layer keeps its own NaN, as it always has.
        manager.output = add_keep_order(manager.output, root.output);
        if (all_bits_zero(root.alive())) {
            engine.release_voice(voice);
            --table.active_count;
            // The moved entry was evaluated already in this sample.
            if (p != table.active_count) table.active_voices[p] = table.active_voices[table.active_count];
        }
    };
    for (int p = table.active_count - 1; p >= 0; --p) {
        VoiceRecord& voice = table.voices[table.active_voices[p]];
        engine.current_voice = &voice;
        const bool in_block = table.block_open != 0 && voice.in_block != 0;
        if constexpr (FixedInputs) {
            VoiceRecord* next = p > 0 && !control_rate ? partner_in_turn(table, voice, p, in_block) : nullptr;
            if (next != nullptr) {
                if (in_block) {
                    run_in_turn(voice.block->steps, next->block->steps, voice.block->step_count, voice, *next,
                                engine, engine.sample_clock, sample);
                } else {
                    for (VoiceRecord* v : {&voice, next}) {
                        v->pitch = v->key + manager.in(1);
                        v->increment = v->base_increment * state.pitch_factor;
                    }
                    run_in_turn(voice.program, next->program, voice.program_length, voice, *next, engine,
                                engine.sample_clock, 0);
                    voice.trigger = zero_pair();
                    next->trigger = zero_pair();
                }
                ++engine.stats.voices_in_turn;
                finish_voice(voice, p);
                finish_voice(*next, p - 1);
                --p;
                continue;
            }
        }
        if (!FixedInputs || !in_block) {
            // Read for each voice: a transpose node without a stamp test (a
            // Controller, say) may have been ticked again by the previous voice.
            voice.pitch = voice.key + manager.in(1);
            voice.increment = voice.base_increment * state.pitch_factor;
        }
        Node& root = *voice.root;
        if (in_block) {
            // A voice in a block has played its first sample (its sources'
            // entries make its first order non-empty): its trigger is zero.
            play_block_sample(voice, sample, engine);
        } else {
            if (voice.first_length != 0) {
                run_voice_program(voice.program + voice.program_length, voice.first_length, engine,
                                  engine.sample_clock);
                voice.first_length = 0;
            } else if (voice.program != nullptr) {
                run_voice_program(voice.program, voice.program_length, engine, engine.sample_clock);
            } else {
                tick_node(root, engine);
            }
            // Nothing after the voice's graph reads it: the ending reads the
            // root's inputs, the layer the root's output.
            voice.trigger = zero_pair();
        }
        finish_voice(voice, p);
    }
    if (outside_voices) engine.current_voice = &engine.idle_voice;
    if (table.block_open != 0 && ++table.block_played == kBlockLength) table.block_open = 0;
}

}  // namespace

bool layer_can_idle(const Node& manager) {
    if (manager.kind != static_cast<int32_t>(NodeKind::VoiceManager) || arp_mode(manager) != 0) return false;
    for (int i = 1; i < manager.input_count; ++i)
        if (manager.inputs[i]->tick != &tick_nothing) return false;
    return true;
}

void init_voice_manager(Node& manager, Engine& engine) { engine.attach_buffer(manager, kVoiceTableBytes); }

namespace {

// With `FixedInputs` the layer is one that layer_can_idle accepts: its inputs
// after the template are constants, which a pull leaves as they are, and it
// has no arpeggio. That instance is ticked only by the graph's order, where
// no voice is current (a pull from anywhere else takes the general tick).
template <bool FixedInputs>
void tick_layer(Node& manager, Engine& engine) {
    if (!begin_evaluation(manager, engine)) return;
    VoiceTable& table = voice_table(manager);
    if (table.block_open != 0 && engine.sample_clock != table.block_first_clock + table.block_played)
        close_missed_block(table, engine);
    if constexpr (!FixedInputs) {
        tick_input(manager, 1, engine);
        tick_input(manager, 2, engine);
        tick_input(manager, 3, engine);
    }
    VoiceManagerState& state = manager_state(manager);

    if (table.events_pending != 0) recount_held_keys(table, state);
    // The whole parameter word is decoded only where it is needed: most
    // layers play without the arpeggiator.
    if (!FixedInputs && arp_mode(manager) != 0) arp_step(manager, engine, layer_parameter(manager));
    if (is_control_rate(manager)) {
        handle_note_offs(table, state);
        handle_note_ons(manager, table, state, layer_parameter(manager).polyphony, engine);
        // The transpose (128 semitones per unit) as a frequency ratio.
        state.pitch_factor = vec_exp2(manager.in(1) * splat(k::one_28) * splat(k::twelfth));
    }
    run_voices<FixedInputs>(manager, table, state, engine);
    manager.alive() = table.held_count > 0 ? splat(k::one) : zero_pair();
}

}  // namespace

void tick_voice_manager(Node& manager, Engine& engine) { tick_layer<false>(manager, engine); }

void tick_fixed_layer(Node& manager, Engine& engine) { tick_layer<true>(manager, engine); }

}  // namespace auralith
