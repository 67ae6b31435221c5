// The song's own sound bank, packed from the WAV files a song source lists.
#include "bank_source.h"

#include "engine/bank_writer.h"

namespace auralith::authoring {

std::vector<uint8_t> pack_song_bank(const std::vector<NamedWave>& waves, std::string& error, int& failed) {
    failed = -1;
    std::vector<PcmWave> pcm;
    for (size_t i = 0; i < waves.size(); ++i) {
        WaveLoad load = parse_wav(waves[i].bytes.data(), waves[i].bytes.size(), waves[i].name);
        if (!load.ok()) {
            error = load.error;
            failed = static_cast<int>(i);
            return {};
        }
        pcm.push_back(std::move(load.wave));
    }
    BankBytes bank = pack_waves(pcm, BankForm::SongChunk);
    if (!bank.ok()) {
        error = bank.error;
        return {};
    }
    return std::move(bank.bytes);
}

}  // namespace auralith::authoring
