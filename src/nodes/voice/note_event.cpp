// Where every note-on and note-off of the song enters the instruments.
#include "nodes/voice/note_event.h"

#include <algorithm>
#include <iterator>

#include "engine/engine.h"
#include "nodes/voice/channel_output.h"
#include "nodes/voice/voice_table.h"

namespace auralith {

namespace {

Node* node_at(const Engine& engine, uint32_t word, int kind) {
    if (word >= engine.song().first_constant_word) return nullptr;
    Node* node = engine.word_node(word);
    return node != nullptr && node->kind == kind ? node : nullptr;
}

// The instruments stand in channel order from word 51, each a Sum directly
// followed by its input words.
Node* instrument_of(const Engine& engine, int channel) {
    const uint16_t* words = engine.words();
    uint32_t word = kSumChainWord;
    for (int c = 0; c < channel; ++c) {
        if (word >= engine.song().first_constant_word) return nullptr;
        word += 1 + static_cast<uint32_t>(node_input_count(words[word]));
    }
    return node_at(engine, word, static_cast<int>(NodeKind::Sum));
}

// The layer with the highest input index whose key range holds the note.
// Inputs that are not VoiceManagers (a loaded song never has them)
// are passed over.
Node* layer_for(Node& instrument, int note) {
    for (int i = instrument.input_count - 1; i >= 0; --i) {
        Node* layer = instrument.inputs[i];
        if (layer == nullptr || layer->kind != static_cast<int>(NodeKind::VoiceManager)) continue;
        const LayerParameter p = layer_parameter(*layer);
        if (p.key_low <= note && note <= p.key_high) return layer;
    }
    return nullptr;
}

void take_event(Node& layer, Engine& engine, int note, int velocity, bool note_on) {
    VoiceTable& table = voice_table(layer);
    VoiceManagerState& state = manager_state(layer);
    const LayerParameter p = layer_parameter(layer);
    table.events_pending = 1;
    if (note_on) {
        // Wraps like the 32-bit counter it is, instead of overflowing.
        engine.note_on_serial = static_cast<int32_t>(static_cast<uint32_t>(engine.note_on_serial) + 1u);
        table.note_stamps[note] = engine.note_on_serial;
        if (p.arp_mode != 0) {
            if (p.arp_restart) table.arp_cursor = -1;
        } else {
            push_note(state.note_on_queue, state.note_on_count, note, velocity);
        }
    } else {
        table.note_stamps[note] = 0;
        if (p.arp_mode == 0) push_note(state.note_off_queue, state.note_off_count, note, velocity);
    }
}

}  // namespace

void note_event(Engine& engine, int channel, int note, int velocity, bool note_on) {
    if (channel < 0 || channel >= kChannelCount) return;
    // Every event of the channel wakes it, taken by a layer or not.
    if (Node* output = node_at(engine, channel_word(channel), static_cast<int>(NodeKind::ChannelOutput)))
        wake_channel(*output);
    // The note byte can carry up to 255, but a layer tracks 128 keys: a note
    // of 128 or more wakes the channel and does nothing else.
    if (note < 0 || note >= kKeyCount) return;
    Node* instrument = instrument_of(engine, channel);
    if (instrument == nullptr) return;
    if (Node* layer = layer_for(*instrument, note)) take_event(*layer, engine, note, velocity & 0xFF, note_on);
}

void silence_channel(Engine& engine, int channel) {
    if (channel < 0 || channel >= kChannelCount) return;
    Node* instrument = instrument_of(engine, channel);
    if (instrument == nullptr) return;
    for (int i = 0; i < instrument->input_count; ++i) {
        Node* layer = instrument->inputs[i];
        if (layer == nullptr || layer->kind != static_cast<int>(NodeKind::VoiceManager)) continue;
        VoiceTable& table = voice_table(*layer);
        VoiceManagerState& state = manager_state(*layer);
        for (int p = 0; p < table.active_count; ++p) engine.release_voice(table.voices[table.active_voices[p]]);
        table.active_count = 0;
        table.block_open = 0;
        state.note_on_count = 0;
        state.note_off_count = 0;
        std::fill(std::begin(table.note_stamps), std::end(table.note_stamps), 0);
        table.events_pending = 1;  // the layer recounts its held keys: none
    }
}

}  // namespace auralith
