#include "render/raster/Triangles.h"

#include <algorithm>
#include <utility>

#include "render/raster/BlendedPixels.h"
#include "render/raster/BlendedRoutines.h"
#include "render/raster/WriteArea.h"

namespace vfw::raster {

EdgeWalk::EdgeWalk(int32_t xu, int32_t yu, int32_t xl, int32_t yl) {
    dy = yl - yu;
    const int32_t dx = xl - xu;
    q = dx / dy;
    const int32_t rem = dx - q * dy;
    r = rem < 0 ? -rem : rem;
    err = dy >> 1;
    x = xu;
    sign = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
}

void EdgeWalk::Skip(int32_t k) {
    const int64_t owed = static_cast<int64_t>(k) * r - err;
    const int64_t wraps = owed <= 0 ? 0 : (owed + dy - 1) / dy;
    x = static_cast<int32_t>(x + static_cast<int64_t>(k) * q + wraps * sign);
    err = static_cast<int32_t>(-owed + wraps * dy);
}

namespace {

// How spans are written: the plain routines store the colour as is, the blended ones mix it in.
template <class P>
struct StoreSpans {
    using Pixel = P;
    Pixel color;
    static StoreSpans From(const RasterContext& ctx) { return {static_cast<Pixel>(ctx.color)}; }
    void Row(Pixel* p, int32_t n) const { FillPixels(p, n, color); }
};

template <class F>
struct MixSpans : MixPixels<F> {
    using Pixel = typename F::Pixel;
    static MixSpans From(const RasterContext& ctx) { return {{static_cast<Pixel>(ctx.color), ctx.alpha}}; }
};

// What one triangle call decides once.
template <class Write>
struct FillTarget {
    using Pixel = typename Write::Pixel;
    WriteArea<Pixel> area;
    Write write{};
    int32_t clip_x0 = 0, clip_y0 = 0, clip_x1 = -1, clip_y1 = -1;
    int32_t row_first = 0, row_last = -1;  // rows drawn: y0 < row < y1, inside the buffer
    int32_t col_first = 0, col_end = 0;    // columns drawn: x0 <= col < x1, inside the buffer
};

// False when no triangle could put a pixel anywhere. Polygon fills leave out the first and last row
// of the clip rectangle and its last column, whether clipped or not: a triangle strictly inside
// never reaches them, so one clipped path draws both cases alike.
template <class Write>
bool OpenFillTarget(const RasterContext& ctx, FillTarget<Write>& t) {
    if (!OpenWriteArea(ctx, t.area)) return false;
    t.write = Write::From(ctx);
    t.clip_x0 = ctx.clip_x0;
    t.clip_y0 = ctx.clip_y0;
    t.clip_x1 = ctx.clip_x1;
    t.clip_y1 = ctx.clip_y1;
    t.row_first = t.clip_y0 + 1 > t.area.y0 ? t.clip_y0 + 1 : t.area.y0;
    t.row_last = t.clip_y1 - 1 < t.area.y1 ? t.clip_y1 - 1 : t.area.y1;
    t.col_first = t.area.x0;
    t.col_end = t.clip_x1 < t.area.x1 + 1 ? t.clip_x1 : t.area.x1 + 1;
    return t.row_first <= t.row_last && t.col_first < t.col_end;
}

template <class Write>
inline void Span(const FillTarget<Write>& t, ptrdiff_t row_offset, int32_t left, int32_t right) {
    const int32_t from = left > t.col_first ? left : t.col_first;
    const int32_t to = right < t.col_end ? right : t.col_end;
    if (from < to) t.write.Row(t.area.origin + (row_offset + from), to - from);
}

// Rows [y, last] of one part of the triangle between the long edge and a short edge.
template <class Write>
inline int32_t FillPart(const FillTarget<Write>& t, int32_t y, int32_t last, EdgeWalk& long_edge, EdgeWalk& short_edge,
                        bool long_left) {
    ptrdiff_t row = static_cast<ptrdiff_t>(y) * t.area.stride;
    EdgeWalk& left = long_left ? long_edge : short_edge;
    EdgeWalk& right = long_left ? short_edge : long_edge;
    for (; y <= last; ++y, row += t.area.stride) {
        Span(t, row, left.x, right.x);
        left.Step();
        right.Step();
    }
    return y;
}

template <class Write>
void FillTriangle(const FillTarget<Write>& t, Point64 a, Point64 b, Point64 c) {
    // Collinear vertices (which includes all x or all y equal) draw nothing. The differences are at
    // most 65535 apart (one origin for all three), so the products need 33 bits.
    if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) == 0) return;
    if (b.y < a.y) std::swap(a, b);
    if (c.y < b.y) std::swap(b, c);
    if (b.y < a.y) std::swap(a, b);
    const Point64 &top = a, &mid = b, &bottom = c;
    const int64_t min_x = std::min(a.x, std::min(b.x, c.x));
    const int64_t max_x = std::max(a.x, std::max(b.x, c.x));
    if (top.y >= t.clip_y1 || bottom.y <= t.clip_y0 || min_x >= t.clip_x1 || max_x <= t.clip_x0) return;
    // The triangle now overlaps the clip rectangle in both directions and spans at most 65535 in
    // each, so every coordinate lies within 65535 of an int16 bound: 32 bits from here on.
    const int32_t tx = static_cast<int32_t>(top.x), ty = static_cast<int32_t>(top.y);
    const int32_t mx = static_cast<int32_t>(mid.x), my = static_cast<int32_t>(mid.y);
    const int32_t bx = static_cast<int32_t>(bottom.x), by = static_cast<int32_t>(bottom.y);
    int32_t y = ty > t.row_first ? ty : t.row_first;
    const int32_t last = by - 1 < t.row_last ? by - 1 : t.row_last;
    if (y > last) return;
    // (M - T) x (B - T) > 0: the long edge T->B lies on the left (rows grow downward).
    const bool long_left =
        static_cast<int64_t>(mx - tx) * (by - ty) - static_cast<int64_t>(my - ty) * (bx - tx) > 0;
    EdgeWalk long_edge(tx, ty, bx, by);
    long_edge.Skip(y - ty);
    if (y < my) {  // upper part, edge T->M (my > ty here)
        EdgeWalk upper(tx, ty, mx, my);
        upper.Skip(y - ty);
        y = FillPart(t, y, my - 1 < last ? my - 1 : last, long_edge, upper, long_left);
    }
    if (y <= last) {  // lower part, edge M->B restarted at M (by > y >= my here)
        EdgeWalk lower(mx, my, bx, by);
        lower.Skip(y - my);
        FillPart(t, y, last, long_edge, lower, long_left);
    }
}

inline Point64 VertexAt(const RasterContext& ctx, const int16_t* vertices, int32_t i) {
    return MoveByOrigin(ctx, vertices + 2 * static_cast<ptrdiff_t>(i));
}

template <class Write>
[[gnu::always_inline]] inline void TrianglesWith(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    FillTarget<Write> t;
    if (count < 3 || !vertices || !OpenFillTarget(ctx, t)) return;
    for (int32_t i = 0; count - i >= 3; i += 3) {
        FillTriangle(t, VertexAt(ctx, vertices, i), VertexAt(ctx, vertices, i + 1),
                     VertexAt(ctx, vertices, i + 2));
    }
}

template <class Write>
[[gnu::always_inline]] inline void TriangleStripWith(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    FillTarget<Write> t;
    if (count < 3 || !vertices || !OpenFillTarget(ctx, t)) return;
    Point64 p0 = VertexAt(ctx, vertices, 0), p1 = VertexAt(ctx, vertices, 1);
    for (int32_t i = 2; i < count; ++i) {
        const Point64 p2 = VertexAt(ctx, vertices, i);
        FillTriangle(t, p0, p1, p2);
        p0 = p1;
        p1 = p2;
    }
}

template <class Write>
[[gnu::always_inline]] inline void TriangleFanWith(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    FillTarget<Write> t;
    if (count < 3 || !vertices || !OpenFillTarget(ctx, t)) return;
    const Point64 hub = VertexAt(ctx, vertices, 0);
    Point64 p1 = VertexAt(ctx, vertices, 1);
    for (int32_t i = 2; i < count; ++i) {
        const Point64 p2 = VertexAt(ctx, vertices, i);
        FillTriangle(t, hub, p1, p2);
        p1 = p2;
    }
}

template <class Write>
[[gnu::always_inline]] inline void QuadsWith(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    FillTarget<Write> t;
    if (count < 4 || !vertices || !OpenFillTarget(ctx, t)) return;
    for (int32_t i = 0; count - i >= 4; i += 4) {
        const Point64 a = VertexAt(ctx, vertices, i), b = VertexAt(ctx, vertices, i + 1);
        const Point64 c = VertexAt(ctx, vertices, i + 2), d = VertexAt(ctx, vertices, i + 3);
        FillTriangle(t, a, b, c);
        FillTriangle(t, a, c, d);
    }
}

}  // namespace

template <class Pixel>
void Triangles(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    TrianglesWith<StoreSpans<Pixel>>(ctx, count, vertices);
}
template <class Pixel>
void TriangleStrip(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    TriangleStripWith<StoreSpans<Pixel>>(ctx, count, vertices);
}
template <class Pixel>
void TriangleFan(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    TriangleFanWith<StoreSpans<Pixel>>(ctx, count, vertices);
}
template <class Pixel>
void Quads(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    QuadsWith<StoreSpans<Pixel>>(ctx, count, vertices);
}

// Same spans, every pixel mixed once: the plain ownership of shared edges already gives each pixel
// of a fan, strip or quad to one triangle.
template <class F>
void BlendedTriangles(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    TrianglesWith<MixSpans<F>>(ctx, count, vertices);
}
template <class F>
void BlendedTriangleStrip(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    TriangleStripWith<MixSpans<F>>(ctx, count, vertices);
}
template <class F>
void BlendedTriangleFan(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    TriangleFanWith<MixSpans<F>>(ctx, count, vertices);
}
template <class F>
void BlendedQuads(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    QuadsWith<MixSpans<F>>(ctx, count, vertices);
}

template void Triangles<uint16_t>(RasterContext&, int32_t, const int16_t*);
template void Triangles<uint32_t>(RasterContext&, int32_t, const int16_t*);
template void TriangleStrip<uint16_t>(RasterContext&, int32_t, const int16_t*);
template void TriangleStrip<uint32_t>(RasterContext&, int32_t, const int16_t*);
template void TriangleFan<uint16_t>(RasterContext&, int32_t, const int16_t*);
template void TriangleFan<uint32_t>(RasterContext&, int32_t, const int16_t*);
template void Quads<uint16_t>(RasterContext&, int32_t, const int16_t*);
template void Quads<uint32_t>(RasterContext&, int32_t, const int16_t*);

#define VFW_BLENDED_TRIANGLES_OF(F)                                                 \
    template void BlendedTriangles<F>(RasterContext&, int32_t, const int16_t*);     \
    template void BlendedTriangleStrip<F>(RasterContext&, int32_t, const int16_t*); \
    template void BlendedTriangleFan<F>(RasterContext&, int32_t, const int16_t*);   \
    template void BlendedQuads<F>(RasterContext&, int32_t, const int16_t*);
VFW_BLENDED_TRIANGLES_OF(Format1555)
VFW_BLENDED_TRIANGLES_OF(Format565)
VFW_BLENDED_TRIANGLES_OF(Format8888)
#undef VFW_BLENDED_TRIANGLES_OF

}  // namespace vfw::raster
