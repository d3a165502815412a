// Points by the painter's point size (RoutineTable entry 10), in the colour as is. Written over the
// stored pixel word: the two 16-bit formats share one routine.
#pragma once

#include <cstdint>

#include "render/RasterContext.h"

namespace vfw::raster {

template <class Pixel>
void Points(RasterContext& ctx, int32_t count, const int16_t* vertices);

extern template void Points<uint16_t>(RasterContext&, int32_t, const int16_t*);
extern template void Points<uint32_t>(RasterContext&, int32_t, const int16_t*);

// floor(sqrt(v)) for v >= 0, exactly, in integers.
int64_t IntegerSqrt(int64_t v);

}  // namespace vfw::raster
