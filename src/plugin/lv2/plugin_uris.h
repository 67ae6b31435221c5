// The plugin's names for things, and the URIDs the host maps them to.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

namespace auralith::lv2 {

inline constexpr const char kPluginUri[] = "urn:auralith:lv2:instrument";
// The parameter naming the instruments' file: a song source, a song file or
// an instrument set with a General MIDI map.
inline constexpr const char kInstrumentsUri[] = "urn:auralith:lv2:instrument#instruments";
// What went wrong with the last file named, as text on the notify port.
inline constexpr const char kStatusUri[] = "urn:auralith:lv2:instrument#status";
// Notes dropped since the instruments loaded, their voices' memory all in use.
inline constexpr const char kDroppedUri[] = "urn:auralith:lv2:instrument#dropped";

struct Uris {
    LV2_URID atom_object, atom_blank, atom_path, atom_string, atom_urid, atom_sequence, atom_long;
    LV2_URID midi_event;
    LV2_URID patch_get, patch_set, patch_property, patch_value;
    LV2_URID instruments, status, dropped;
};

inline Uris map_uris(LV2_URID_Map& map) {
    auto m = [&](const char* uri) { return map.map(map.handle, uri); };
    return {m(LV2_ATOM__Object), m(LV2_ATOM__Blank),    m(LV2_ATOM__Path),      m(LV2_ATOM__String),
            m(LV2_ATOM__URID),   m(LV2_ATOM__Sequence), m(LV2_ATOM__Long),      m(LV2_MIDI__MidiEvent),
            m(LV2_PATCH__Get),   m(LV2_PATCH__Set),      m(LV2_PATCH__property), m(LV2_PATCH__value),
            m(kInstrumentsUri),  m(kStatusUri),          m(kDroppedUri)};
}

}  // namespace auralith::lv2
