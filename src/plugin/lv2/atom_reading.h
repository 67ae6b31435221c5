// Reading atoms from host buffers that are aligned to 4 bytes only: every field copied out, never read through a cast.
#pragma once

#include <lv2/atom/atom.h>

#include <cstdint>
#include <cstring>

namespace auralith::lv2 {

// One event of a sequence: its frame, its atom's type and size, and where
// its body starts.
struct SequenceEvent {
    int64_t frame;
    uint32_t type;
    uint32_t size;
    const uint8_t* body;
};

// Walks a sequence's events in order. `sequence` is the port's buffer.
class SequenceReader {
public:
    explicit SequenceReader(const void* sequence) {
        LV2_Atom atom;
        std::memcpy(&atom, sequence, sizeof atom);
        at_ = static_cast<const uint8_t*>(sequence) + sizeof(LV2_Atom) + sizeof(LV2_Atom_Sequence_Body);
        end_ = static_cast<const uint8_t*>(sequence) + sizeof(LV2_Atom) + atom.size;
    }
    bool next(SequenceEvent& e) {
        if (at_ + sizeof(LV2_Atom_Event) > end_) return false;
        int64_t frames;
        LV2_Atom atom;
        std::memcpy(&frames, at_, sizeof frames);
        std::memcpy(&atom, at_ + sizeof frames, sizeof atom);
        const uint8_t* body = at_ + sizeof(LV2_Atom_Event);
        if (atom.size > static_cast<size_t>(end_ - body)) return false;
        e = {frames, atom.type, atom.size, body};
        at_ = body + ((atom.size + 7u) & ~7u);
        return true;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

inline uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A property of an object atom's body (`size` bytes): its value's type,
// size and body, or false when the object has none.
inline bool object_property(const uint8_t* body, uint32_t size, uint32_t key, LV2_Atom& value, const uint8_t*& value_body) {
    uint32_t at = sizeof(LV2_Atom_Object_Body);
    while (at + sizeof(LV2_Atom_Property_Body) <= size) {
        const uint32_t k = read_u32(body + at);
        std::memcpy(&value, body + at + 8, sizeof value);
        const uint32_t value_at = at + static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body));
        if (value.size > size - value_at) return false;
        if (k == key) {
            value_body = body + value_at;
            return true;
        }
        at = value_at + ((value.size + 7u) & ~7u);
    }
    return false;
}

}  // namespace auralith::lv2
