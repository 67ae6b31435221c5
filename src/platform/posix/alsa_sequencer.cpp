// MIDI from an ALSA sequencer port: events decoded to MIDI bytes by ALSA's own decoder, handed to the audio thread without a lock.
#include "platform/posix/alsa_sequencer.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace auralith {

namespace {

// Arrival stamps and take times both come from this monotonic clock, so they can be subtracted.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Drops every message the library reports.
void quiet(const char*, int, const char*, int, const char*, ...) {}

class SequencerPort final : public SequencerEvents {
public:
    SequencerPort(snd_seq_t* seq, int port) : seq_(seq), port_(port) {
        const int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
        // At least one pollfd slot is kept, even when the library reports no descriptors.
        fds_.resize(static_cast<size_t>(std::max(n, 1)));
        snd_seq_poll_descriptors(seq_, fds_.data(), static_cast<unsigned>(fds_.size()), POLLIN);
    }
    ~SequencerPort() override { snd_seq_close(seq_); }
    bool next(snd_seq_event_t& event, int timeout_ms) override {
        // Events already buffered by the library are returned without polling. Otherwise it waits
        // up to timeout_ms, and returns false on a timeout or a failed read.
        if (snd_seq_event_input_pending(seq_, 1) <= 0 &&
            poll(fds_.data(), static_cast<nfds_t>(fds_.size()), timeout_ms) <= 0)
            return false;
        snd_seq_event_t* in = nullptr;
        if (snd_seq_event_input(seq_, &in) < 0 || in == nullptr) return false;
        event = *in;
        return true;
    }
    std::string describe() const override {
        return "ALSA sequencer port " + std::to_string(snd_seq_client_id(seq_)) + ":" + std::to_string(port_);
    }

private:
    snd_seq_t* seq_;
    int port_;
    std::vector<pollfd> fds_;
};

}  // namespace

size_t decode_sequencer_event(snd_midi_event_t* decoder, const snd_seq_event_t& event, uint8_t* out, size_t room) {
    unsigned char bytes[16];
    // The reset keeps state from an earlier event from affecting this decode. Only channel
    // messages of 1-3 bytes with status 0x80-0xEF that fit in `room` are kept. Anything else gives
    // 0, and the caller drops it.
    snd_midi_event_reset_decode(decoder);
    const long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, &event);
    if (n < 1 || n > 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0 || static_cast<size_t>(n) > room) return 0;
    std::copy(bytes, bytes + n, out);
    return static_cast<size_t>(n);
}

SequencerInput::SequencerInput(std::unique_ptr<SequencerEvents> events) : events_(std::move(events)) {
    // Set before the thread starts, so the first take spans from construction.
    last_take_ns_ = now_ns();
    thread_ = std::thread([this] { read(); });
}

SequencerInput::~SequencerInput() {
    // The reader sees the flag within one 50 ms wait and returns, so the join ends.
    stop_.store(true);
    thread_.join();
}

void SequencerInput::read() {
    snd_midi_event_t* decoder = nullptr;
    // Without a decoder the thread returns at once, and no message ever arrives.
    if (snd_midi_event_new(16, &decoder) < 0) return;
    snd_midi_event_no_status(decoder, 1);
    snd_seq_event_t event;
    while (!stop_.load(std::memory_order_relaxed)) {
        if (!events_->next(event, 50)) continue;
        Arrived a{now_ns(), 0, {0, 0, 0}};
        a.size = static_cast<uint8_t>(decode_sequencer_event(decoder, event, a.bytes, sizeof a.bytes));
        // written_ and read_ only grow, so their difference is the fill and the slot is the count
        // modulo kRing. The release store publishes the slot to take().
        const size_t w = written_.load(std::memory_order_relaxed);
        // A full ring drops the newest: the audio thread has stopped taking.
        if (a.size == 0 || w - read_.load(std::memory_order_acquire) == kRing) continue;
        ring_[w % kRing] = a;
        written_.store(w + 1, std::memory_order_release);
    }
    snd_midi_event_free(decoder);
}

size_t SequencerInput::take(MidiAt* out, size_t room, uint32_t frames) {
    // Each arrival is placed in this cycle at the share of the time since the last take. Example:
    // with 10 ms between takes, 480 frames, and an arrival 5 ms in, the frame is 240.
    const int64_t now = now_ns(), since = last_take_ns_;
    last_take_ns_ = now;
    const size_t w = written_.load(std::memory_order_acquire);
    size_t r = read_.load(std::memory_order_relaxed), n = 0;
    for (; r != w && n < room; ++r, ++n) {
        const Arrived& a = ring_[r % kRing];
        // Where it arrived between the last take and this one.
        const int64_t span = std::max<int64_t>(now - since, 1);
        // An arrival older than `since`, left over when a take hit `room`, goes to frame 0. The
        // upper clamp keeps every frame below `frames`.
        const int64_t at = std::clamp<int64_t>(a.time_ns - since, 0, span - 1);
        out[n] = {static_cast<uint32_t>(frames == 0 ? 0 : at * frames / span), a.size, {a.bytes[0], a.bytes[1], a.bytes[2]}};
        // Keeps frames in order.
        if (n > 0) out[n].frame = std::max(out[n].frame, out[n - 1].frame);
    }
    // Entries beyond `room` stay in the ring for the next take.
    read_.store(r, std::memory_order_release);
    return n;
}

MidiInputOpen open_alsa_sequencer(const std::string& name) {
    // The library's own messages would go to the console: the error line says it.
    snd_lib_error_set_handler(quiet);
    snd_seq_t* seq = nullptr;
    // The client opens for input only and never blocks.
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (opened < 0) return {nullptr, std::string("no ALSA sequencer: ") + snd_strerror(opened)};
    snd_seq_set_client_name(seq, name.c_str());
    const int port = snd_seq_create_simple_port(seq, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        snd_seq_close(seq);
        return {nullptr, std::string("cannot make an ALSA sequencer port: ") + snd_strerror(port)};
    }
    // The port object takes over the handle and closes it when destroyed.
    return {std::make_unique<SequencerInput>(std::make_unique<SequencerPort>(seq, port)), {}};
}

}  // namespace auralith
