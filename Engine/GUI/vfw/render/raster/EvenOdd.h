// The even-odd scanline polygon filler (RoutineTable entry 2), one instantiation per painter format.
// It works in the painter's scratch buffer and allocates nothing.
#pragma once

#include <cstdint>

#include "render/PixelFormat.h"
#include "render/RasterContext.h"

namespace vfw::raster {

template <class F>
void EvenOdd(RasterContext& ctx, int32_t count, const int16_t* vertices);

extern template void EvenOdd<Format1555>(RasterContext&, int32_t, const int16_t*);
extern template void EvenOdd<Format565>(RasterContext&, int32_t, const int16_t*);
extern template void EvenOdd<Format8888>(RasterContext&, int32_t, const int16_t*);

}  // namespace vfw::raster
