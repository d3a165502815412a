#include "render/raster/Fill.h"

#include "platform/CpuVariants.h"

// One straight loop, vectorised by the compiler and built for AVX2 as well: fills are store-bound,
// and twice as wide stores are what keeps them level with the C library's memset.
namespace vfw::raster {

VFW_CPU_VARIANTS void FillPixels(uint16_t* p, int32_t n, uint16_t color) {
    for (int32_t i = 0; i < n; ++i) p[i] = color;
}

VFW_CPU_VARIANTS void FillPixels(uint32_t* p, int32_t n, uint32_t color) {
    for (int32_t i = 0; i < n; ++i) p[i] = color;
}

}  // namespace vfw::raster
