// The player with a console, clock, keyboard and device that tests control.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/escape_key.h"
#include "player/player.h"

namespace auralith::testing {

// Time passes only in sleeps, which return at once; each one lets the
// device play what it would have played meanwhile.
class FakeClock final : public Clock {
public:
    std::vector<uint64_t> sleeps;
    std::function<void(uint64_t)> on_sleep;
    void sleep_ms(uint64_t ms) override {
        sleeps.push_back(ms);
        if (on_sleep) on_sleep(ms);
        std::this_thread::yield();  // the render thread gets on while the player "waits"
    }
};

// The device the player owns, standing for one the test keeps.
class BorrowedOutput final : public AudioOutput {
public:
    explicit BorrowedOutput(AudioOutput& device) : device_(device) {}
    std::string start(FrameSource& source) override { return device_.start(source); }
    uint64_t position() override { return device_.position(); }
    bool stopped() override { return device_.stopped(); }

private:
    AudioOutput& device_;
};

struct PlayerRig {
    StringConsole out, err;
    FakeClock clock;
    PlayerPlatform platform{out, err, clock, false, false, {}, {}, {}, {}, {}};

    RecordingAudioOutput device;
    std::string open_error;    // when set, no device opens
    std::string start_error;   // when set, the device opens but does not start
    std::vector<std::string> opened_devices;
    bool has_sse41 = true;
    int escape_opened = 0;
    int escape_queries = 0;
    int escape_at_query = 0;   // 1: Escape is down at the first query; 0: never
    uint64_t played_ms = 0;
    BankChoice bank = found_bank();  // what the bank lookup answers
    std::vector<std::string> banks_asked;
    bool device_plays = true;  // false: the device takes nothing, as if stuck

    PlayerRig() {
        platform.cpu_has_sse41 = [this] { return has_sse41; };
        platform.open_escape_key = [this]() -> std::unique_ptr<EscapeKey> {
            ++escape_opened;
            return std::make_unique<ScriptedEscape>(*this);
        };
        platform.open_audio = [this](const std::string& name) -> AudioOpen {
            opened_devices.push_back(name);
            if (!open_error.empty()) return {nullptr, open_error};
            if (!start_error.empty()) return {std::make_unique<FailingStart>(start_error), {}};
            return {std::make_unique<BorrowedOutput>(device), {}};
        };
        platform.find_sound_bank = [this](const std::string& named, const SongImage&) {
            banks_asked.push_back(named);
            return bank;
        };
        platform.list_audio_devices = [] { return AudioDeviceList{{"null", "speakers"}, 1, {}}; };
        clock.on_sleep = [this](uint64_t ms) {
            if (!device.started() || !device_plays) return;
            // 44.1 frames per millisecond, kept exact over many sleeps.
            const uint64_t before = played_ms * 441 / 10;
            played_ms += ms;
            device.play(played_ms * 441 / 10 - before);
        };
    }

    int play(const SongImage& song, const PlayerOptions& options) { return play_song(song, {}, options, platform); }
    int main(const std::vector<std::string>& args) { return player_main(args, "9.8.7", platform); }

    // The sleeps of at least a second: head starts and pauses, not polls.
    std::vector<uint64_t> long_sleeps() const {
        std::vector<uint64_t> result;
        for (uint64_t ms : clock.sleeps)
            if (ms >= 1000) result.push_back(ms);
        return result;
    }

    static BankChoice found_bank() {
        BankChoice choice;
        choice.found = true;
        choice.source = "test";
        choice.waves.wave_length[0] = 1;  // a bank with a wave in it (its frame plays as zero)
        choice.waves.wave_missing[0] = 1;
        return choice;
    }

private:
    struct ScriptedEscape final : EscapeKey {
        explicit ScriptedEscape(PlayerRig& rig) : rig(rig) {}
        bool pressed() override { return ++rig.escape_queries == rig.escape_at_query; }
        PlayerRig& rig;
    };
    struct FailingStart final : AudioOutput {
        explicit FailingStart(std::string error) : error(std::move(error)) {}
        std::string start(FrameSource&) override { return error; }
        uint64_t position() override { return 0; }
        bool stopped() override { return true; }
        std::string error;
    };
};

}  // namespace auralith::testing
