// libFuzzer target for the start-up logo reader. The first two bytes choose the frame (0..64 x
// 0..64 pixels, small enough for the fuzzer to reach matching sizes); the rest is the file. Besides
// the sanitizers' checks, the outcome is compared with the reader's rules stated plainly here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/Background.h"

namespace {

uint32_t Read(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
    return v;
}

// Whether the rules accept the file for a width x height frame.
bool Acceptable(const uint8_t* f, size_t size, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || size < 54 + 1024 || f[0] != 'B' || f[1] != 'M') return false;
    if (static_cast<int32_t>(Read(f + 18, 4)) != width || static_cast<int32_t>(Read(f + 22, 4)) != height) return false;
    if (Read(f + 28, 2) != 8) return false;
    const uint64_t rows = ((uint64_t(width) + 3) / 4 * 4) * uint64_t(height);
    return uint64_t{Read(f + 10, 4)} + rows <= size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t width = data[0] % 65;
    const int32_t height = data[1] % 65;
    const uint8_t* file = data + 2;
    const size_t file_size = size - 2;
    constexpr uint16_t kUntouched = 0xA5A5;
    std::vector<uint16_t> frame(static_cast<size_t>(width * height), kUntouched);

    const bool drawn = vfw::DecodeLogo(file, file_size, frame.empty() ? nullptr : frame.data(), width, height);
    if (drawn != Acceptable(file, file_size, width, height)) std::abort();
    if (!drawn) {
        for (uint16_t p : frame)
            if (p != kUntouched) std::abort();
        return 0;
    }
    const uint32_t offset = Read(file + 10, 4);
    const size_t row_bytes = (static_cast<size_t>(width) + 3) / 4 * 4;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = offset + static_cast<size_t>(height - 1 - y) * row_bytes + static_cast<size_t>(x);
            const uint8_t index = file[at];
            const uint8_t* e = file + 54 + 4 * index;
            const auto want = static_cast<uint16_t>((e[2] & 0xF8) << 8 | (e[1] & 0xFC) << 3 | e[0] >> 3);
            if (frame[static_cast<size_t>(y * width + x)] != want) std::abort();
        }
    }
    return 0;
}
