// Member definitions of PainterBase; included by the translation unit that instantiates the painters.
#pragma once

#include <algorithm>
#include <cstring>

#include "render/Palette.h"
#include "render/PainterBase.h"
#include "render/PatternImage.h"
#include "render/Surface.h"
#include "render/VertexArray.h"
#include "render/raster/Images.h"

namespace vfw {

template <class Derived>
bool PainterBase<Derived>::Init(Surface* surface) {
    surface->AddRef();
    surface_ = surface;
    ctx_.buffer = surface->Buffer(0);
    if (ctx_.buffer) {
        ctx_.clip_x0 = 0;
        ctx_.clip_y0 = 0;
        ctx_.clip_x1 = static_cast<int16_t>(std::clamp(ctx_.buffer->width - 1, -1, 32767));
        ctx_.clip_y1 = static_cast<int16_t>(std::clamp(ctx_.buffer->height - 1, -1, 32767));
    }
    ctx_.scratch = static_cast<uint8_t*>(VfwAlloc(kCategory, kScratchSize));
    if (!ctx_.scratch) return false;
    ctx_.scratch_size = kScratchSize;
    StateChanged();
    return true;
}

template <class Derived>
PainterBase<Derived>::~PainterBase() {
    ReleaseAndClear(palette_);
    if (ctx_.pattern) {
        PatternImage* p = ctx_.pattern;
        ctx_.pattern = nullptr;
        p->Release();
    }
    VfwFree(kCategory, ctx_.scratch);
    ctx_.scratch = nullptr;
    ctx_.buffer = nullptr;
    ReleaseAndClear(surface_);
}

template <class Derived>
int32_t PainterBase<Derived>::SelectBuffer(int32_t index) {
    if (index < 0 || index >= surface_->BufferCount()) index = 0;
    if (SurfaceBuffer* b = surface_->Buffer(index)) ctx_.buffer = b;
    StateChanged();
    return 0;
}

// Copies w x h pixels from (sx, sy) of `from` to (x, y) of `to`; both buffers hold pixels of the
// same size (copies never convert). Negative sizes move the corner left or up; the destination and
// then the source rectangle are clipped to their buffers, each cut carried over to the other side.
inline void CopyBufferRect(const SurfaceBuffer& to, int32_t x, int32_t y, const SurfaceBuffer& from, int32_t sx,
                           int32_t sy, int32_t w, int32_t h) {
    if (!to.pixels || !from.pixels || to.bytes_per_pixel != from.bytes_per_pixel) return;
    int64_t dx = x, dy = y, srcx = sx, srcy = sy, cw = w, ch = h;
    if (cw < 0) {
        dx += cw;
        srcx += cw;
        cw = -cw;
    }
    if (ch < 0) {
        dy += ch;
        srcy += ch;
        ch = -ch;
    }
    auto clip = [](int64_t& a, int64_t& b, int64_t& size, int64_t limit) {
        if (a < 0) {
            size += a;
            b -= a;
            a = 0;
        }
        if (a + size > limit) size = limit - a;
    };
    clip(dx, srcx, cw, to.width);
    clip(dy, srcy, ch, to.height);
    clip(srcx, dx, cw, from.width);
    clip(srcy, dy, ch, from.height);
    if (cw <= 0 || ch <= 0) return;
    const bool same = to.pixels == from.pixels;
    if (same && dx == srcx && dy == srcy) return;
    const size_t bpp = static_cast<size_t>(to.bytes_per_pixel);
    const size_t row_bytes = static_cast<size_t>(cw) * bpp;
    // Rows go top to bottom, except when a rectangle moves down within its buffer: there the rows
    // go bottom to top, so that no row is overwritten before it has been copied. Either way every
    // pixel receives the source pixel as it was before the call.
    const bool bottom_up = same && dy > srcy;
    // Byte offsets of the first row to copy and the step to the next, kept in locals: the copy may
    // write anywhere as far as the compiler knows, the buffer records included.
    uint8_t* const to_pixels = to.pixels;
    const uint8_t* const from_pixels = from.pixels;
    const int64_t first = bottom_up ? ch - 1 : 0;
    int64_t d = (dy + first) * to.stride + dx * static_cast<int64_t>(bpp);
    int64_t s = (srcy + first) * from.stride + srcx * static_cast<int64_t>(bpp);
    const int64_t d_step = bottom_up ? -int64_t{to.stride} : to.stride;
    const int64_t s_step = bottom_up ? -int64_t{from.stride} : from.stride;
    for (int64_t i = 0; i < ch; ++i, d += d_step, s += s_step) {
        // Within one row, overlapping ranges copy as if pixel by pixel from the far end.
        std::memmove(to_pixels + d, from_pixels + s, row_bytes);
    }
}

template <class Derived>
int32_t PainterBase<Derived>::CopyFromBuffer(int32_t x, int32_t y, int32_t w, int32_t h, ISurface* source,
                                             int32_t index, int32_t sx, int32_t sy) {
    Surface* from = source ? static_cast<Surface*>(source) : surface_;
    if (!from || index < 0 || index >= from->BufferCount()) return 0;
    const SurfaceBuffer* src = from->Buffer(index);
    if (src && ctx_.buffer) CopyBufferRect(*ctx_.buffer, x, y, *src, sx, sy, w, h);
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::CopyToBuffer(int32_t x, int32_t y, int32_t w, int32_t h, ISurface* target,
                                           int32_t index, int32_t tx, int32_t ty) {
    Surface* to = target ? static_cast<Surface*>(target) : surface_;
    if (!to || index < 0 || index >= to->BufferCount()) return 0;
    const SurfaceBuffer* dst = to->Buffer(index);
    if (dst && ctx_.buffer) CopyBufferRect(*dst, tx, ty, *ctx_.buffer, x, y, w, h);
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::GetPalette(IPalette** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    if (palette_) {
        palette_->AddRef();
        *out = palette_;
    }
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::Enable(uint32_t caps) {
    // Text switches blending per glyph, mostly to what it already is: nothing to rebind then (the
    // context's flags follow the capability bits, so they are set already too).
    if ((caps_ & caps) == caps) return 0;
    if (caps & CAP_LINE_STIPPLE) ctx_.stipple_enabled = 1;
    if (caps & CAP_ALPHA_MODE) ctx_.alpha_mode = 1;
    if (caps & CAP_POLYGON_PATTERN) ctx_.pattern_enabled = 1;
    caps_ |= caps;
    Rebind();
    StateChanged();
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::Disable(uint32_t caps) {
    if ((caps_ & caps) == 0) return 0;
    if (caps & CAP_LINE_STIPPLE) ctx_.stipple_enabled = 0;
    if (caps & CAP_ALPHA_MODE) ctx_.alpha_mode = 0;
    if (caps & CAP_POLYGON_PATTERN) ctx_.pattern_enabled = 0;
    caps_ &= ~caps;
    Rebind();
    StateChanged();
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::PaletteCount() const {
    return palette_ && ctx_.palette_table ? palette_->Count() : 0;
}

// Without data an image call only moves the raster position (wrapping, as the 32-bit position
// does on the device); with data it draws there and leaves the position alone.
inline void MoveRasterPos(RasterContext& ctx, int32_t dx, int32_t dy) {
    ctx.raster_x = static_cast<int32_t>(static_cast<uint32_t>(ctx.raster_x) + static_cast<uint32_t>(dx));
    ctx.raster_y = static_cast<int32_t>(static_cast<uint32_t>(ctx.raster_y) + static_cast<uint32_t>(dy));
}

template <class Derived>
int32_t PainterBase<Derived>::DrawBitmap(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type,
                                         const void* data) {
    if (!data) {
        MoveRasterPos(ctx_, dx, dy);
        return 0;
    }
    PlaceImage(ctx_, routines_.image, w, h, type, data, IdentityIndexTable(), PaletteCount());
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::DrawBitmapPal(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type,
                                            const void* data, const void* index_table) {
    if (!data) {
        MoveRasterPos(ctx_, dx, dy);
        return 0;
    }
    if (DrawnByDrawBitmapPal(type)) {
        PlaceImage(ctx_, routines_.image, w, h, type, data, static_cast<const uint32_t*>(index_table),
                   PaletteCount());
    }
    return 0;
}

// A transformed image is placed at the raster position without the origin (see
// raster/Transformed.h); only a null image moves the raster position, wrapping as 32-bit sums do.
template <class Derived>
int32_t PainterBase<Derived>::DrawBitmapTransformed(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type,
                                                    const void* data, const float* matrix, const float* inverse) {
    if (!data) {
        MoveRasterPos(ctx_, dx, dy);
        return 0;
    }
    if (!matrix || !inverse) return MCOM_E_BAD_ARGUMENT;
    TransformedImage image;
    if (routines_.image_transformed && MakeTransformedImage(w, h, type, data, matrix, inverse, &image)) {
        routines_.image_transformed(ctx_, image);
    }
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::BindPattern(IImage* pattern, int32_t) {
    auto* image = static_cast<PatternImage*>(pattern);
    if (image) image->AddRef();
    PatternImage* old = ctx_.pattern;
    ctx_.pattern = image;
    if (old) old->Release();
    StateChanged();
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    const SurfaceBuffer* b = ctx_.buffer;
    const int64_t width = b ? b->width : 0;
    const int64_t height = b ? b->height : 0;
    // The negative part of x or y is cut before the size is added, so the rectangle keeps its full
    // size. Origins past the buffer are held at its edge so the 16-bit bounds never wrap; such a
    // rectangle is empty.
    const int64_t x0 = std::min<int64_t>(std::max<int64_t>(x, 0), width);
    const int64_t y0 = std::min<int64_t>(std::max<int64_t>(y, 0), height);
    const int64_t x1 = std::max<int64_t>(std::min<int64_t>(x0 + w, width) - 1, -1);
    const int64_t y1 = std::max<int64_t>(std::min<int64_t>(y0 + h, height) - 1, -1);
    ctx_.clip_x0 = static_cast<int16_t>(std::min<int64_t>(x0, 32767));
    ctx_.clip_y0 = static_cast<int16_t>(std::min<int64_t>(y0, 32767));
    ctx_.clip_x1 = static_cast<int16_t>(std::min<int64_t>(x1, 32767));
    ctx_.clip_y1 = static_cast<int16_t>(std::min<int64_t>(y1, 32767));
    StateChanged();
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::CreateVertexArray(IComponent** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    return vfw::CreateVertexArray(out);
}

template <class Derived>
int32_t PainterBase<Derived>::DrawPrimitive(const int16_t* vertices, int32_t, int32_t type, int32_t,
                                            int32_t count) {
    PrimitiveRoutine routine = RoutineForType(routines_, type);
    if (routine && vertices && count > 0) routine(ctx_, count, vertices);
    return 0;
}

template <class Derived>
int32_t PainterBase<Derived>::DrawVertexArray(IVertexArray* array, int32_t type, int32_t, int32_t max) {
    auto* va = static_cast<VertexArray*>(array);
    if (!va) return 0;
    int32_t count = va->VertexCount();
    if (max != 0 && count >= max) count = max;
    PrimitiveRoutine routine = RoutineForType(routines_, type);
    const int16_t* positions = va->Positions();
    // Positions are read as 4-byte (x, y) pairs whatever the array's format; every format stores
    // at least 4 bytes per vertex, so `count` pairs stay inside the stream.
    if (routine && positions && count > 0) routine(ctx_, count, positions);
    return 0;
}

}  // namespace vfw
