// Images drawn through a 2 x 2 matrix with bilinear sampling (RoutineTable entry 4, the same routine
// whatever the capabilities). Sources are image type 4 (3 bytes R, G, B; alpha taken as 0xff) and
// image type 5 (32-bit 0xAARRGGBB words, rows packed).
//
// Geometry, in 16.16 fixed point and 64-bit integers throughout:
// - A matrix (m0, m1, m2, m3) maps a source offset (u, v) to (m0 u + m2 v, m1 u + m3 v). The
//   forward matrix maps the corners (0,0), (w,0), (0,h), (w,h); the box holds every whole pixel
//   whose top-left corner lies in their closed bounding box (left = ceil of the smallest x, right =
//   floor of the largest x, both included; the same for y), placed at the raster position (the
//   origin is not added) and cut to the clip rectangle and the buffer. Closed on both sides so that
//   quarter turns keep their last column or row: a pixel the box holds in excess is skipped below.
// - The top-left corner of each box pixel, as an offset from the raster position, is mapped back by
//   the inverse to the source point (u, v); points with u < 0, v < 0, u >= w or v >= h are skipped.
//   With corners mapped to corners the identity matrix reproduces the source pixel for pixel.
// - Sampling: fx, fy = bits 8..15 of u and v; every byte of the sample is
//   (p00 (256-fx)(256-fy) + p10 fx (256-fy) + p01 (256-fx) fy + p11 fx fy) >> 16, the neighbours
//   being the pixel itself in the last column or row.
// - A sample whose alpha byte is 0 is not drawn; the others are converted to the painter format and
//   written unmixed: ARGB1555 with its alpha bit set, ARGB8888 with the sampled alpha byte.
//
// Nothing is drawn for other image types, a width or height below 1, a source larger than memory
// can hold, a matrix with an entry that is not a number, or a forward or inverse matrix whose 16.16
// determinant is 0. Entries beyond the 16.16 range (infinities included) are held at its limits.
#pragma once

#include <cstdint>

#include "render/PixelFormat.h"
#include "render/RasterContext.h"

namespace vfw {

inline constexpr int32_t kImageRgb24 = 4;
inline constexpr int32_t kImageArgb32 = 5;

// What the painter hands its transformed-image routine.
struct TransformedImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t type = 0;
    const void* data = nullptr;
    int32_t matrix[4] = {};   // forward, 16.16
    int32_t inverse[4] = {};  // 16.16
};

using TransformedImageRoutine = void (*)(const RasterContext& ctx, const TransformedImage& image);

// A float matrix entry in 16.16: value x 65536 truncated toward zero, held at the int32 limits.
// False for NaN, which has no fixed-point value.
bool ToFixed16(float value, int32_t* out);

// The image record from the painter's arguments; false when a matrix is missing or holds a NaN.
bool MakeTransformedImage(int32_t w, int32_t h, int32_t type, const void* data, const float* matrix,
                          const float* inverse, TransformedImage* out);

namespace raster {

template <class F>
void DrawTransformed(const RasterContext& ctx, const TransformedImage& image);

extern template void DrawTransformed<Format1555>(const RasterContext&, const TransformedImage&);
extern template void DrawTransformed<Format565>(const RasterContext&, const TransformedImage&);
extern template void DrawTransformed<Format8888>(const RasterContext&, const TransformedImage&);

}  // namespace raster
}  // namespace vfw
