#include "render/raster/Fill.h"

#include <cstddef>
#include <cstring>

#include "platform/CpuVariants.h"

// Fills are store-bound: what keeps them level with the C library's memset is two 32-byte stores a
// cycle where the processor has them (the AVX2 variant), which a plain loop's one store per round
// does not reach. Long runs are therefore written 128 bytes a round from the first 32-byte boundary,
// with one unaligned 32-byte store at each end; short runs take the plain loop.
namespace vfw::raster {
namespace {

using Block = uint8_t __attribute__((vector_size(32)));

template <class Pixel>
[[gnu::always_inline]] inline void Fill(Pixel* p, int32_t n, Pixel color) {
    if (n < static_cast<int32_t>(256 / sizeof(Pixel))) {
        for (int32_t i = 0; i < n; ++i) p[i] = color;
        return;
    }
    Block v;
    for (size_t k = 0; k < sizeof v; k += sizeof color) {
        std::memcpy(reinterpret_cast<uint8_t*>(&v) + k, &color, sizeof color);
    }
    auto* const b = reinterpret_cast<unsigned char*>(p);
    unsigned char* const e = b + static_cast<size_t>(n) * sizeof(Pixel);
    std::memcpy(b, &v, sizeof v);
    // The first 32-byte boundary after b keeps the pattern's phase: p is aligned to its pixel size.
    unsigned char* q = b + (32 - (reinterpret_cast<uintptr_t>(b) & 31));
    for (; e - q >= 128; q += 128) {
        std::memcpy(q, &v, 32);
        std::memcpy(q + 32, &v, 32);
        std::memcpy(q + 64, &v, 32);
        std::memcpy(q + 96, &v, 32);
    }
    for (; e - q >= 32; q += 32) std::memcpy(q, &v, 32);
    std::memcpy(e - 32, &v, 32);
}

}  // namespace

VFW_CPU_VARIANTS void FillPixels(uint16_t* p, int32_t n, uint16_t color) { Fill(p, n, color); }

VFW_CPU_VARIANTS void FillPixels(uint32_t* p, int32_t n, uint32_t color) { Fill(p, n, color); }

}  // namespace vfw::raster
