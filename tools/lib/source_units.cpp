// Times and frequencies with units, turned into input values by inverting each kind's own mapping.
#include "source_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/math_kernel.h"
#include "nodes/effect/cutoff.h"
#include "nodes/source/oscillator.h"
#include "source_values.h"

namespace auralith::authoring {

namespace {

constexpr double kRate = 44100.0;      // frames per second
constexpr double kNyquist = 22050.0;   // hertz; filter cutoffs are fractions of it
constexpr uint32_t kDelayEntries = 4 * 44100;  // a delay line: four seconds

// A monotonic mapping from input value x (within [low, high]) to seconds or hertz.
struct Mapping {
    Quantity quantity;
    std::function<double(double)> forward;
    std::function<double(double)> inverse;  // close to the answer; the search below refines it
    double low, high;
};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string amount_text(double amount, Quantity quantity) {
    char text[48];
    if (quantity == Quantity::Frequency) {
        if (amount >= 1000.0) std::snprintf(text, sizeof text, "%.4g kHz", amount / 1000.0);
        else std::snprintf(text, sizeof text, "%.4g Hz", amount);
    } else {
        if (amount < 1.0) std::snprintf(text, sizeof text, "%.4g ms", amount * 1000.0);
        else std::snprintf(text, sizeof text, "%.4g s", amount);
    }
    return text;
}

// Envelope stages last x^3 * 418381.75 + 1 frames (the +1: a stage of time 0 is one frame).
Mapping envelope_stage() {
    return {Quantity::Time, [](double x) { return (x * x * x * k::long_stage + 1.0) / kRate; },
            [](double s) { return std::cbrt(std::max(0.0, s * kRate - 1.0) / k::long_stage); }, 0.0, 1.0};
}

// The compressor's level follower covers 99 % of a step in x * 5644.8 frames,
// ten times that when it falls.
Mapping compressor_time(double factor) {
    const double unit = k::time_unit * factor;
    return {Quantity::Time, [unit](double x) { return std::max(x, k::small) * unit / kRate; },
            [unit](double s) { return s * kRate / unit; }, 0.0, 1.0};
}

std::optional<Mapping> filter_cutoff(uint32_t word, std::string& error) {
    if ((word & kKeyTrack) != 0) {
        error = "a key-tracked cutoff follows the note played; it takes no frequency";
        return std::nullopt;
    }
    if ((word & kSquaredCutoff) != 0)
        return Mapping{Quantity::Frequency, [](double x) { return std::min(x * x, k::near_one) * kNyquist; },
                       [](double f) { return std::sqrt(f / kNyquist); }, 0.0, 1.0};
    // Ten octaves below Nyquist: 2^(-(1 - x) * 10) of it.
    return Mapping{Quantity::Frequency,
                   [](double x) { return std::min(1.0 / std::exp2((1.0 - x) * 10.0), k::near_one) * kNyquist; },
                   [](double f) { return 1.0 + std::log2(std::max(f, 1e-300) / kNyquist) / 10.0; }, 0.0, 1.0};
}

std::optional<Mapping> delay_length(uint32_t word, std::string& error) {
    double frames_per_unit;
    switch (word & 15) {
        case 0:
            error = "in tempo mode the length is a note length (see the table of tempo-synced lengths); "
                    "give the delay another mode to set it in seconds";
            return std::nullopt;
        case 1: frames_per_unit = k::reverb_line; break;
        case 2: frames_per_unit = k::time_unit; break;
        case 3: frames_per_unit = 2.0 * kRate; break;
        default: frames_per_unit = 1.0; break;
    }
    // Any length ends up between 4 frames and the line less one.
    const double shortest = 4.0, longest = kDelayEntries - 1.0;
    return Mapping{Quantity::Time,
                   [=](double x) { return std::clamp(x * frames_per_unit, shortest, longest) / kRate; },
                   [=](double s) { return s * kRate / frames_per_unit; }, shortest / frames_per_unit,
                   longest / frames_per_unit};
}

std::optional<Mapping> lfo_rate(uint32_t word, std::string& error) {
    if ((word & kLfoTempoSync) != 0) {
        error = "a tempo-synced rate counts from one cycle per beat (0.5), in semitones; it takes no frequency";
        return std::nullopt;
    }
    // A fifth-power curve up to 0.001 cycles per frame (44.1 Hz) at 1.
    return Mapping{Quantity::Frequency, [](double x) { return x * x * x * x * x * k::thousandth * kRate; },
                   [](double f) { return std::pow(f / (k::thousandth * kRate), 0.2); }, 0.0, 1.0};
}

// The mapping of one input of one kind, when it is a time or a frequency.
std::optional<Mapping> mapping_of(int kind, std::string_view input, uint32_t params, std::string& error) {
    switch (kind) {
        case 5:  // Envelope
            if (input == "attack" || input == "decay" || input == "release") return envelope_stage();
            break;
        case 38:  // Compressor
            if (input == "attack") return compressor_time(1.0);
            if (input == "release") return compressor_time(10.0);
            break;
        case 9:   // BiquadFilter
        case 43:  // StateVariableFilter
            if (input == "cutoff") return filter_cutoff(params, error);
            break;
        case 32:  // Delay
        case 33:  // FeedbackDelay
            if (input == "length") return delay_length(params, error);
            break;
        case 6:  // Lfo
            if (input == "rate") return lfo_rate(params, error);
            break;
        default: break;
    }
    if (error.empty()) error = "this input is no time or frequency: write a plain number";
    return std::nullopt;
}

}  // namespace

std::optional<UnitValue> parse_unit_value(std::string_view text) {
    struct Unit {
        std::string_view suffix;
        Quantity quantity;
        double scale;
    };
    // Longer suffixes first: "ms" before "s", "kHz" before "Hz".
    static constexpr Unit kUnits[] = {{"kHz", Quantity::Frequency, 1000.0},
                                      {"Hz", Quantity::Frequency, 1.0},
                                      {"ms", Quantity::Time, 0.001},
                                      {"s", Quantity::Time, 1.0}};
    for (const Unit& unit : kUnits) {
        if (!ends_with(text, unit.suffix)) continue;
        std::string_view number = text.substr(0, text.size() - unit.suffix.size());
        while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
        const auto amount = parse_decimal(number);
        if (!amount) return std::nullopt;
        return UnitValue{unit.quantity, *amount * unit.scale};
    }
    return std::nullopt;
}

UnitConversion input_for_unit(const UnitValue& wanted, int kind, std::string_view input, uint32_t params) {
    UnitConversion result;
    const auto mapping = mapping_of(kind, input, params, result.error);
    if (!mapping) return result;
    const bool time = mapping->quantity == Quantity::Time;
    if (wanted.quantity != mapping->quantity) {
        result.error = time ? "this input is a time: write it in ms or s" : "this input is a frequency: write it in Hz or kHz";
        return result;
    }
    const double lowest = mapping->forward(mapping->low), highest = mapping->forward(mapping->high);
    // Below the shortest time the kind can make, time 0 still means "as short as it gets".
    const double tolerance = 1e-9 * highest;
    const bool below = wanted.amount < lowest - tolerance && !(time && wanted.amount >= 0.0);
    if (below || wanted.amount > highest + tolerance || std::isnan(wanted.amount)) {
        result.error = amount_text(wanted.amount, mapping->quantity) + " is outside " +
                       amount_text(lowest, mapping->quantity) + " to " + amount_text(highest, mapping->quantity);
        return result;
    }
    // The analytic inverse, then the float around it whose mapping comes nearest.
    const double start = std::clamp(mapping->inverse(wanted.amount), mapping->low, mapping->high);
    float best = static_cast<float>(start);
    double best_miss = std::abs(mapping->forward(best) - wanted.amount);
    float down = best, up = best;
    for (int step = 0; step < 4; ++step) {
        down = std::nextafter(down, -INFINITY);
        up = std::nextafter(up, INFINITY);
        for (float candidate : {down, up}) {
            if (candidate < mapping->low || candidate > mapping->high) continue;
            const double miss = std::abs(mapping->forward(candidate) - wanted.amount);
            if (miss < best_miss) {
                best = candidate;
                best_miss = miss;
            }
        }
    }
    result.value = best;
    return result;
}

}  // namespace auralith::authoring
