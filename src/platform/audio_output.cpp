// Audio output: 44100 Hz stereo 32-bit float frames, pulled by the device.
#include "platform/audio_output.h"

#include <algorithm>

namespace auralith {

namespace {

// A name's code points with case folded: ASCII, Latin-1, Greek and Cyrillic
// capitals to small letters; bytes that are not UTF-8 stand for themselves.
std::u32string folded(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Each lead byte sets how many continuation bytes follow: F0-F7 three, E0-EF two, C0-DF
        // one. Bytes from F8 up, and stray continuation bytes 80-BF, take none and stand for
        // themselves.
        const int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? (c < 0xF0 ? 2 : 0) : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // A sequence cut off by the end of the text, or holding a byte that is not 10xxxxxx, is
        // not whole. Only its lead byte is kept as a code point, and the scan resumes at the next
        // byte. Example: "\xC3A" yields 0xC3, which then folds to 0xE3, and 'A' is read next.
        bool whole = i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; whole && k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            whole = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!whole) {
            cp = c;
            i += 1;
        } else {
            i += static_cast<size_t>(extra) + 1;
        }
        // Capitals shift by 0x20, except 0xD7 and 0x3A2, which are left as they are. 0x400-0x40F
        // shift by 0x50, so U+0401 becomes U+0451.
        if ((cp >= U'A' && cp <= U'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ||
            (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) || (cp >= 0x410 && cp <= 0x42F))
            cp += 0x20;
        else if (cp >= 0x400 && cp <= 0x40F)
            cp += 0x50;
        out.push_back(cp);
    }
    return out;
}

}  // namespace

DeviceChoice choose_device(const std::string& wanted, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) return {static_cast<int>(i), 1};
    const std::u32string key = folded(wanted);
    DeviceChoice same, containing;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u32string name = folded(names[i]);
        if (name == key) {
            same.index = static_cast<int>(i);
            ++same.candidates;
        }
        // A name equal to the key also contains it, so it is counted in both. Each choice keeps
        // the index of its last match.
        if (name.find(key) != std::u32string::npos) {
            containing.index = static_cast<int>(i);
            ++containing.candidates;
        }
    }
    DeviceChoice choice = same.candidates > 0 ? same : containing;
    // Example: key "usb" with "USB Audio" and "USB Mic" has no equal name and two containing ones,
    // so the result is index -1 with 2 candidates. An empty key is contained in every name.
    if (choice.candidates != 1) choice.index = -1;
    return choice;
}

std::string RecordingAudioOutput::start(FrameSource& source) {
    source_ = &source;
    return {};
}

void RecordingAudioOutput::play(uint64_t frames, uint32_t block) {
    while (source_ != nullptr && !ended_ && !failed_ && frames > 0) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(block, frames));
        const size_t at = recorded_.size();
        // The buffer grows before the read so the source writes straight into it.
        recorded_.resize(at + 2 * static_cast<size_t>(count));
        const uint32_t in_stream = source_->read(position_, recorded_.data() + at, count);
        position_ += in_stream;
        frames -= count;
        // On a short read the whole block stays recorded, but the position advances only by the
        // stream frames.
        if (in_stream < count) ended_ = true;
    }
}

}  // namespace auralith
