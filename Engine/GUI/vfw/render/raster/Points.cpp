#include "render/raster/Points.h"

#include "render/raster/WriteArea.h"

namespace vfw::raster {

int64_t IntegerSqrt(int64_t v) {
    // Digit by digit: exact for every non-negative 64-bit value, no floating point.
    uint64_t n = static_cast<uint64_t>(v), root = 0, bit = uint64_t{1} << 62;
    while (bit > n) bit >>= 2;
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int64_t>(root);
}

namespace {

template <class Pixel>
void FillRect(const WriteArea<Pixel>& a, int64_t left, int64_t top, int64_t right, int64_t bottom, Pixel c) {
    if (left < a.x0) left = a.x0;
    if (top < a.y0) top = a.y0;
    if (right > a.x1) right = a.x1;
    if (bottom > a.y1) bottom = a.y1;
    if (left > right) return;
    for (int64_t y = top; y <= bottom; ++y) {
        FillPixels(a.Row(static_cast<int32_t>(y)) + left, static_cast<int32_t>(right - left + 1), c);
    }
}

// The disc of size s >= 3 around (x, y): the pixels of the s x s square from (x - s/2, y - s/2) with
// dx^2 + dy^2 <= floor(s^2 / 4). Only rows and columns inside the write area are visited, so a huge
// size costs the clipped area and no more; per row the columns come from one integer square root.
// s^2 < 2^62 and |dx|, |dy| <= s/2 inside the square, so 64 bits hold every term.
template <class Pixel>
void FillDisc(const WriteArea<Pixel>& a, int64_t x, int64_t y, int64_t s, Pixel c) {
    const int64_t radius2 = s * s / 4;
    const int64_t left = x - s / 2, top = y - s / 2;
    const int64_t right = left + s - 1, bottom = top + s - 1;
    const int64_t row_from = top > a.y0 ? top : a.y0;
    const int64_t row_to = bottom < a.y1 ? bottom : a.y1;
    for (int64_t row = row_from; row <= row_to; ++row) {
        const int64_t dy = row - y;
        const int64_t reach = IntegerSqrt(radius2 - dy * dy);  // |dy| <= s/2, so never negative
        int64_t from = x - reach, to = x + reach;
        if (from < left) from = left;
        if (to > right) to = right;
        if (from < a.x0) from = a.x0;
        if (to > a.x1) to = a.x1;
        if (from <= to) {
            FillPixels(a.Row(static_cast<int32_t>(row)) + from, static_cast<int32_t>(to - from + 1), c);
        }
    }
}

}  // namespace

template <class Pixel>
void Points(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    const int64_t size = ctx.point_size;
    WriteArea<Pixel> area;
    if (size <= 0 || count <= 0 || !vertices || !OpenWriteArea(ctx, area)) return;
    const Pixel color = static_cast<Pixel>(ctx.color);
    for (int32_t i = 0; i < count; ++i) {
        const Point64 p = MoveByOrigin(ctx, vertices + 2 * static_cast<ptrdiff_t>(i));
        if (size <= 2) {
            FillRect(area, p.x, p.y, p.x + size - 1, p.y + size - 1, color);  // the vertex at top-left
        } else {
            FillDisc(area, p.x, p.y, size, color);
        }
    }
}

template void Points<uint16_t>(RasterContext&, int32_t, const int16_t*);
template void Points<uint32_t>(RasterContext&, int32_t, const int16_t*);

}  // namespace vfw::raster
