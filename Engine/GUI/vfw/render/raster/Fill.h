// Filling runs of pixels: the innermost loop of every span, clear and horizontal run.
#pragma once

#include <cstdint>

namespace vfw::raster {

// Fills n pixels from p with one value; nothing for n <= 0.
void FillPixels(uint16_t* p, int32_t n, uint16_t color);
void FillPixels(uint32_t* p, int32_t n, uint32_t color);

}  // namespace vfw::raster
