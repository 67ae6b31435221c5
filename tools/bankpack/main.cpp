// auralith-bankpack: packs mono 16-bit PCM WAV files into a sound bank, waves in the order given.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "engine/bank_writer.h"
#include "platform/safe_output.h"

using namespace auralith;

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // the bank could not be written
constexpr int kExitBadInput = 2;  // a WAV file that cannot be packed, or a mistake on the command line
}  // namespace

namespace {

int pack(const std::string& output, const std::vector<std::string>& inputs, bool chunk) {
    try {
        return pack(output, inputs, chunk);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "auralith-bankpack: out of memory\n");
        return kExitFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is reported as a write that failed
    // (EPIPE), with one line, instead of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{
        "Packs mono 16-bit PCM WAV files into a sound bank whose waves are numbered in the order given.\n"
        "Each sample plays for two frames (22050 samples a second at the stored speed)."};
    std::string output;
    std::vector<std::string> inputs;
    bool chunk = false;
    app.add_option("-o,--output", output, "bank file to write (- for standard output)")->required();
    app.add_flag("--chunk", chunk, "write the bytes of a song's bank chunk instead of a DLS file");
    app.add_option("WAV", inputs, "mono 16-bit PCM WAV files")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        std::replace(what.begin(), what.end(), '\n', ' ');
        std::fprintf(stderr, "auralith-bankpack: %s (see --help)\n", what.c_str());
        return kExitBadInput;
    }

    // An output that cannot be written, or would overwrite an input, is refused before any work.
    const std::string unusable = check_output_path(output, inputs);
    if (!unusable.empty()) {
        std::fprintf(stderr, "auralith-bankpack: %s\n", unusable.c_str());
        return kExitBadInput;
    }
    const BankBytes bank = pack_wav_files(inputs, chunk ? BankForm::SongChunk : BankForm::DlsFile);
    if (!bank.ok()) {
        std::fprintf(stderr, "auralith-bankpack: %s\n", bank.error.c_str());
        return kExitBadInput;
    }
    const std::string error = write_bank_file(output, bank.bytes);
    if (!error.empty()) {
        std::fprintf(stderr, "auralith-bankpack: %s\n", error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}
