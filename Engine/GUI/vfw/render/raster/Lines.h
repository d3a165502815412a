// Plain line strips and separate lines (RoutineTable entries 1 and 11), one instantiation per
// painter format because each format completes the colour's alpha its own way.
#pragma once

#include <cstdint>

#include "render/PixelFormat.h"
#include "render/RasterContext.h"

namespace vfw::raster {

template <class F>
void LineStrip(RasterContext& ctx, int32_t count, const int16_t* vertices);

template <class F>
void SeparateLines(RasterContext& ctx, int32_t count, const int16_t* vertices);

extern template void LineStrip<Format1555>(RasterContext&, int32_t, const int16_t*);
extern template void LineStrip<Format565>(RasterContext&, int32_t, const int16_t*);
extern template void LineStrip<Format8888>(RasterContext&, int32_t, const int16_t*);
extern template void SeparateLines<Format1555>(RasterContext&, int32_t, const int16_t*);
extern template void SeparateLines<Format565>(RasterContext&, int32_t, const int16_t*);
extern template void SeparateLines<Format8888>(RasterContext&, int32_t, const int16_t*);

}  // namespace vfw::raster
