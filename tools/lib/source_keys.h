// The keys each map of the song source allows: a new key is one more entry here.
#pragma once

#include <string>
#include <vector>

namespace auralith::authoring::detail {

using KeyList = std::vector<std::string>;

namespace keys {

inline const KeyList song = {
    "title", "title_bytes", "author", "author_bytes", "tempo", "samples_per_tick", "ticks_per_beat",
    "beats_per_bar", "length", "length_frames", "master", "channels", "instruments", "nodes", "constants",
    "arp_patterns", "arp_lead_word", "arp_trailing_words", "events", "phrases", "score", "tracks",
    "unread_event_bytes", "bank", "bank_file", "bank_base64",
    "general_midi",  // the MIDI import's program and drum maps; the compiler only checks it is a map
};
inline const KeyList position = {"at", "bar", "beat"};
inline const KeyList master = {"volume", "mix", "kind", "bit7"};
inline const KeyList instrument = {"name", "layers", "voice"};
inline const KeyList channel = {"channel", "name", "instrument", "layers", "effects", "output", "volume", "bit7",
                                "instrument_bit7"};
inline const KeyList constants = {"mono", "stereo"};
inline const KeyList constant = {"name", "value"};
inline const KeyList arp_pattern = {"name", "loop", "steps"};
inline const KeyList arp = {"mode", "octaves", "pattern", "restart", "rate"};
inline const KeyList raw_words = {"words"};
// Every node, besides its kind's own inputs and fields.
inline const KeyList node = {"name", "kind", "per_voice", "bit7", "inputs", "bits", "flags"};
inline const KeyList voice_manager_short_forms = {"keys", "arp"};
inline const KeyList phrase = {"notes", "bars", "beats"};
inline const KeyList note_event = {"channel", "at", "bar", "beat", "note", "length", "beats", "velocity"};
inline const KeyList controller_event = {"channel", "at", "bar", "beat", "controller", "value"};
inline const KeyList score_phrase = {"channel", "at", "bar", "beat", "phrase", "repeat", "transpose", "every",
                                     "velocity"};
inline const KeyList score_controller = {"channel", "at", "bar", "beat", "controller", "value", "from", "to",
                                         "length", "beats", "steps"};
inline const KeyList track = {"kind", "channel", "controller", "events"};

}  // namespace keys

// The keys of both lists, for an entry whose kind is not known yet.
KeyList either_keys(const KeyList& a, const KeyList& b);

}  // namespace auralith::authoring::detail
