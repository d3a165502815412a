#include "render/raster/Fill.h"

// One straight loop, vectorised by the compiler. On x86-64 hosts it is also built for AVX2 and the
// loader picks the variant the processor runs: fills are store-bound, and twice as wide stores are
// what keeps them level with the C library's memset.
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define VFW_FILL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VFW_FILL_CLONES
#endif

namespace vfw::raster {

VFW_FILL_CLONES void FillPixels(uint16_t* p, int32_t n, uint16_t color) {
    for (int32_t i = 0; i < n; ++i) p[i] = color;
}

VFW_FILL_CLONES void FillPixels(uint32_t* p, int32_t n, uint32_t color) {
    for (int32_t i = 0; i < n; ++i) p[i] = color;
}

}  // namespace vfw::raster
