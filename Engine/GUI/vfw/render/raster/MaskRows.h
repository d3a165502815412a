// Rows of one-bit masks onto 16- and 32-bit pixels: the glyphs of bitmap fonts. Eight pixels per
// source byte in vector lanes, the set bits chosen through a table of lane masks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw::raster {

// `rows` rows of n (>= 1) pixels, `stride` pixels apart, from the mask rows at `src`, `row_bytes`
// bytes apart, whose pixel 0 is bit sx of the row (the leftmost pixel in a byte's top bit). Set
// bits write `color`; clear bits and every pixel outside the n leave the destination as it is, and
// no source byte after the one holding bit sx + n - 1 is read.
void MaskRows(uint16_t* d, ptrdiff_t stride, const uint8_t* src, ptrdiff_t row_bytes, int32_t sx, int32_t n,
              int32_t rows, uint16_t color);
void MaskRows(uint32_t* d, ptrdiff_t stride, const uint8_t* src, ptrdiff_t row_bytes, int32_t sx, int32_t n,
              int32_t rows, uint32_t color);

}  // namespace vfw::raster
