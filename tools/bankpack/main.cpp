// auralith-bankpack: packs mono 16-bit PCM WAV files into a sound bank, waves in the order given.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/bank_writer.h"

using namespace auralith;

int main(int argc, char** argv) {
    CLI::App app{
        "Packs mono 16-bit PCM WAV files into a sound bank whose waves are numbered in the order given.\n"
        "Each sample plays for two frames (22050 samples a second at the stored speed)."};
    std::string output;
    std::vector<std::string> inputs;
    bool chunk = false;
    app.add_option("-o,--output", output, "bank file to write")->required();
    app.add_flag("--chunk", chunk, "write the bytes of a song's bank chunk instead of a DLS file");
    app.add_option("WAV", inputs, "mono 16-bit PCM WAV files")->required();
    CLI11_PARSE(app, argc, argv);

    const BankBytes bank = pack_wav_files(inputs, chunk ? BankForm::SongChunk : BankForm::DlsFile);
    if (!bank.ok()) {
        std::fprintf(stderr, "auralith-bankpack: %s\n", bank.error.c_str());
        return 1;
    }
    const std::string error = write_bank_file(output, bank.bytes);
    if (!error.empty()) {
        std::fprintf(stderr, "auralith-bankpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
