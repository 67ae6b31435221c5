// Scalars of the song source: numbers, constants, names, note lengths, hex bytes.
#include "source_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace auralith::authoring {

namespace {

// Reinterprets the 32 bits as a float through memcpy, so the exact bit pattern, NaN payloads
// included, comes through unchanged.
float from_bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Inverse of from_bits, used to print a NaN's exact bits.
uint32_t to_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Removes one leading '+', because std::from_chars accepts a leading '-' but not a '+'.
std::string_view strip_plus(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    return text;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    text = strip_plus(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "1.5x" fails. from_chars also accepts spellings like
    // "inf" and "nan", and the isfinite check turns those away here.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<float> parse_constant(std::string_view text) {
    // Infinities and NaN are recognised only in these exact spellings, before any numeric parse.
    if (text == ".inf" || text == "+.inf" || text == ".Inf" || text == ".INF")
        return std::numeric_limits<float>::infinity();
    if (text == "-.inf" || text == "-.Inf" || text == "-.INF") return -std::numeric_limits<float>::infinity();
    if (text == ".nan" || text == ".NaN" || text == ".NAN") return from_bits(0x7FC00000u);
    // The bits after "f32:" go through parse_unsigned, so decimal and 0x forms are both accepted.
    // Values above 32 bits fail instead of being truncated.
    if (text.substr(0, 4) == "f32:") {
        const auto bits = parse_unsigned(text.substr(4));
        if (!bits || *bits > 0xFFFFFFFFu) return std::nullopt;
        return from_bits(static_cast<uint32_t>(*bits));
    }
    // Suffixes are matched before the plain parse and are case-sensitive, so "12ST" falls through
    // and fails. For example, "12st" gives 12 / 128 = 0.09375.
    if (ends_with(text, "st")) {
        const auto semitones = parse_decimal(text.substr(0, text.size() - 2));
        if (!semitones) return std::nullopt;
        return static_cast<float>(*semitones / 128.0);
    }
    if (ends_with(text, "dB")) {
        const auto db = parse_decimal(text.substr(0, text.size() - 2));
        if (!db) return std::nullopt;
        // For example, "-6dB" gives 0.75 + (-6 / 128) = 0.703125, and "0dB" gives exactly 0.75.
        return static_cast<float>(0.75 + *db / 128.0);
    }
    text = strip_plus(text);
    if (text.empty()) return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// NaN is written as "f32:" plus eight uppercase hex digits, which parse_constant reads back bit
// for bit. Infinities use the spellings parse_constant accepts.
std::string format_constant(float value) {
    if (std::isnan(value)) {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "f32:0x%08X", to_bits(value));
        return buffer;
    }
    if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
    char buffer[64];
    // std::to_chars without a format gives the shortest text that reads back as the same float.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
    int base = 10;
    // The "0x" prefix is taken only when at least one character follows it, so a bare "0x" is
    // parsed in base 10 and fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto magnitude = parse_unsigned(text);
    // A magnitude up to 2^62 is accepted, which keeps the cast and the negation inside the int64_t
    // range.
    if (!magnitude || *magnitude > (uint64_t{1} << 62)) return std::nullopt;
    const auto value = static_cast<int64_t>(*magnitude);
    return negative ? -value : value;
}

bool is_name(std::string_view text) {
    if (text.empty()) return false;
    const auto first = static_cast<unsigned char>(text[0]);
    if (!std::isalpha(first) && first != '_') return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // After the first character, '.' and '-' are also allowed, so "lead.gain-2" is a name but
        // "2x" is not.
        if (!std::isalnum(u) && c != '_' && c != '.' && c != '-') return false;
    }
    return true;
}

// Writes lowercase pairs separated by single spaces, and returns an empty string for no bytes.
std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// "high" holds a pending first digit, or -1 when none is pending. Whitespace is allowed only
// between complete pairs, so "a b" fails, and an odd digit count also fails.
std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (high >= 0) return std::nullopt;
            continue;
        }
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(const std::vector<uint8_t>& bytes) {
    std::string out;
    size_t i = 0;
    // Each full 3-byte group becomes four characters, taking 6 bits at a time from the top of the
    // 24.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += kBase64[(v >> k) & 63];
    }
    const size_t rest = bytes.size() - i;
    // One leftover byte gives two characters plus "==", and two leftover bytes give three
    // characters plus "=".
    if (rest > 0) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
    std::vector<uint8_t> out;
    uint32_t accumulator = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        // After a '=', only more '=' or whitespace may follow.
        if (c == '=') {
            padding = true;
            continue;
        }
        if (padding) return std::nullopt;
        const char* p = std::strchr(kBase64, c);
        // strchr would also match the array's terminating '\0', so that character is excluded
        // explicitly.
        if (p == nullptr || c == '\0') return std::nullopt;
        // Older bits shift out of the 32-bit accumulator, and only the 8 bits just above "bits"
        // are emitted. Fewer than 8 trailing bits are dropped.
        accumulator = (accumulator << 6) | static_cast<uint32_t>(p - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(accumulator >> bits));
        }
    }
    return out;
}

std::string yaml_quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace auralith::authoring
