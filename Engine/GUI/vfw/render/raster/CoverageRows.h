// Rows of 8-bit coverage masks onto ARGB8888, eight pixels per step in 16-bit lanes. Glyphs are
// mostly such rows; the per-pixel form of the same rule is Weighed in Images.cpp, and both give the
// same pixels (tested against each other).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw::raster {

// `rows` rows of n pixels, `stride` pixels apart, under rows of n coverage bytes `cov_stride` bytes
// apart. For each pixel with coverage c (255 for every c != 0 when `alpha_mode`): c = 0 leaves the
// pixel; c = 255 writes `color` (colour bits, not 0) with alpha 0xff; any other c writes
// mix(color, pixel, c) and keeps the pixel's alpha byte.
void CoverageRows8888(uint32_t* d, ptrdiff_t stride, const uint8_t* cov, ptrdiff_t cov_stride, int32_t n, int32_t rows,
                      uint32_t color, bool alpha_mode);

}  // namespace vfw::raster
