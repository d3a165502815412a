// Runs the logo fuzz target over files, without libFuzzer: ctest replays the seed corpus with it on
// every compiler, and it replays crash files found by run_fuzz.sh.
//
//   vfw_fuzz_logo_replay [--write-seeds DIR] PATH...
//     --write-seeds DIR  write the built-in seeds into DIR first (created if missing)
//     PATH               a file, or a folder whose files are all replayed
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/logo_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool WriteSeeds(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    for (const auto& [name, bytes] : logoseeds::Seeds()) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
            return false;
        }
    }
    return true;
}

bool Replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A copy of exactly the input's size, so that the sanitizers see reads past its end.
    std::vector<uint8_t> exact(bytes);
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--write-seeds" && i + 1 < argc) {
            if (!WriteSeeds(argv[++i])) return 1;
            continue;
        }
        std::error_code error;
        if (fs::is_directory(arg, error)) {
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--write-seeds DIR] PATH...  (no inputs given)\n", argv[0]);
        return 2;
    }
    for (const auto& f : files)
        if (!Replay(f)) return 1;
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
