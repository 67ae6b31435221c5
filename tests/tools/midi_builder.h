// A small builder of standard MIDI files for the import tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace auralith {

// Tracks of raw events with delta times; bytes() adds the header and ends the tracks.
struct Midi {
    std::vector<std::vector<uint8_t>> tracks;
    uint16_t format = 1, division = 96;

    static void varlen(std::vector<uint8_t>& out, uint32_t v) {
        uint8_t buffer[4];
        int n = 0;
        do {
            buffer[n++] = static_cast<uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v);
        while (n-- > 0) out.push_back(static_cast<uint8_t>(buffer[n] | (n ? 0x80 : 0)));
    }
    // Appends delta time and raw bytes to track t.
    Midi& ev(size_t t, uint32_t delta, std::vector<uint8_t> bytes) {
        if (tracks.size() <= t) tracks.resize(t + 1);
        varlen(tracks[t], delta);
        tracks[t].insert(tracks[t].end(), bytes.begin(), bytes.end());
        return *this;
    }
    Midi& tempo(size_t t, uint32_t delta, uint32_t us) {
        return ev(t, delta, {0xFF, 0x51, 3, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
    }
    std::vector<uint8_t> bytes(bool end_events = true) const {
        auto be = [](std::vector<uint8_t>& out, uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
        be(out, 6, 4);
        be(out, format, 2);
        be(out, static_cast<uint32_t>(tracks.size()), 2);
        be(out, division, 2);
        for (std::vector<uint8_t> t : tracks) {
            if (end_events) t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            be(out, static_cast<uint32_t>(t.size()), 4);
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    }
};

}  // namespace auralith
