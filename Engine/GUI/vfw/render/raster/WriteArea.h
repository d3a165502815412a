// The pixels a raster routine may write: the clip rectangle cut to the current buffer. Every routine
// opens one per call and never writes outside it, whatever the vertices, origin, widths or sizes:
// the painter keeps the clip rectangle inside the buffer it was set for, but SelectBuffer can switch
// to a smaller buffer, and the context can be filled by hand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/RasterContext.h"
#include "render/raster/Fill.h"

namespace vfw::raster {

template <class Pixel>
struct WriteArea {
    Pixel* origin = nullptr;  // pixel (0, 0) of the buffer
    ptrdiff_t stride = 0;     // in pixels
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive, never empty once opened

    // Offsets rather than pointers while walking, so that a walk may step past the area (and is then
    // cut) without forming an out-of-range pointer.
    ptrdiff_t Offset(int32_t x, int32_t y) const { return static_cast<ptrdiff_t>(y) * stride + x; }
    Pixel* Row(int32_t y) const { return origin + static_cast<ptrdiff_t>(y) * stride; }
};

// Opens the area of `ctx` for pixels of type Pixel. False (draw nothing) without a buffer or pixels,
// for a buffer whose pixel size, stride or alignment does not fit Pixel, and when the clip
// rectangle and the buffer do not overlap.
template <class Pixel>
inline bool OpenWriteArea(const RasterContext& ctx, WriteArea<Pixel>& area) {
    const SurfaceBuffer* b = ctx.buffer;
    if (!b || !b->pixels || b->width <= 0 || b->height <= 0) return false;
    if (b->bytes_per_pixel != static_cast<int32_t>(sizeof(Pixel))) return false;
    if (b->stride % static_cast<int32_t>(sizeof(Pixel)) != 0) return false;
    if (reinterpret_cast<uintptr_t>(b->pixels) % alignof(Pixel) != 0) return false;
    area.x0 = ctx.clip_x0 > 0 ? ctx.clip_x0 : 0;
    area.y0 = ctx.clip_y0 > 0 ? ctx.clip_y0 : 0;
    area.x1 = ctx.clip_x1 < b->width - 1 ? ctx.clip_x1 : b->width - 1;
    area.y1 = ctx.clip_y1 < b->height - 1 ? ctx.clip_y1 : b->height - 1;
    if (area.x1 < area.x0 || area.y1 < area.y0) return false;
    area.origin = reinterpret_cast<Pixel*>(b->pixels);
    area.stride = b->stride / static_cast<int32_t>(sizeof(Pixel));
    return true;
}

// A vertex moved by the origin. 64-bit: an int16 vertex plus an int32 origin may leave the int32
// range, and such a vertex must simply lie far outside rather than wrap around.
struct Point64 {
    int64_t x;
    int64_t y;
};

inline Point64 MoveByOrigin(const RasterContext& ctx, const int16_t* v) {
    return {static_cast<int64_t>(v[0]) + ctx.origin_x, static_cast<int64_t>(v[1]) + ctx.origin_y};
}

}  // namespace vfw::raster
