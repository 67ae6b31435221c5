// Shared parts of the song source compiler: errors with positions, timing, event collection.
#pragma once

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "song_source.h"

namespace auralith::authoring::detail {

struct SourceError {
    YAML::Mark mark;
    std::string message;
};

[[noreturn]] inline void fail(const YAML::Mark& mark, std::string message) {
    throw SourceError{mark, std::move(message)};
}
[[noreturn]] inline void fail(const YAML::Node& at, std::string message) {
    fail(at.IsDefined() ? at.Mark() : YAML::Mark::null_mark(), std::move(message));
}

// Readers of checked scalars; each fails with the node's position.
std::string text_of(const YAML::Node& node, const std::string& what);
uint64_t unsigned_of(const YAML::Node& node, const std::string& what, uint64_t max);
int64_t signed_of(const YAML::Node& node, const std::string& what, int64_t min, int64_t max);
double decimal_of(const YAML::Node& node, const std::string& what);
bool bool_of(const YAML::Node& node, const std::string& what);
int note_of(const YAML::Node& node, const std::string& what);
// Fails on a key that is not in `known`, and on a key given twice.
void check_keys(const YAML::Node& map, const std::vector<std::string>& known, const std::string& what);

struct Timing {
    float tempo = 120.0f;
    uint32_t samples_per_tick = 64;
    uint32_t ticks_per_beat = 0;  // 0: musical positions are not available
    uint32_t beats_per_bar = 4;
    // The song's length when the source gives one: every note and controller
    // change of the readable sections must start before it.
    uint64_t end_frame = UINT64_MAX;
};

// "bar 3 beat 2" (with " (tick N)" off the beat) when the grid is known, else "tick N".
std::string position_text(uint64_t tick, const Timing& timing);

// Events as the song image stores them.
using TickEvent = TrackEvent;

struct RawTrack {
    uint32_t kind;
    uint32_t channel;
    uint32_t controller;
    std::vector<TickEvent> events;
};

// Events of the readable sections, gathered per channel before they become tracks.
struct CollectedEvents {
    struct Channel {
        std::vector<TickEvent> offs, ons;
        std::map<int, std::vector<TickEvent>> controls;  // by controller number
    };
    std::array<Channel, 16> channels;
    std::vector<RawTrack> tracks;  // the exact `tracks:` list, after the gathered ones
    std::vector<uint8_t> unread;   // bytes after the last track, kept as they are
    uint32_t last_tick = 0;        // of any event, for the default song length
    bool any = false;
    size_t count = 0;              // notes and controller changes so far
    std::vector<std::pair<YAML::Mark, std::string>> warnings;
};

// Reads `events`, `phrases`, `score`, `tracks` and `unread_event_bytes`.
void collect_events(const YAML::Node& top, const Timing& timing, CollectedEvents& out);
void collect_event_list(const EventList& list, const Timing& timing, CollectedEvents& out);
// A position item: `at` (ticks) plus `bar` and `beat` (from 1) when the grid is known.
uint32_t position_of(const YAML::Node& item, const Timing& timing);

// The decoded track bytes: controller tracks (by channel, then controller),
// then a note-off and a note-on track per channel with notes, then the exact
// tracks, then the unread bytes.
std::vector<uint8_t> build_tracks(const CollectedEvents& events);

}  // namespace auralith::authoring::detail
