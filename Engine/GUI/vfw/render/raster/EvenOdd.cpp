#include "render/raster/EvenOdd.h"

#include <algorithm>
#include <limits>

#include "render/raster/Spans.h"
#include "render/raster/WriteArea.h"

namespace vfw::raster {
namespace {

// One edge of the sorted list: its upper y before the origin is added (the origin moves every edge
// alike, so the order is the same) and its number. 4 bytes, as the scratch layout below counts.
struct EdgeRecord {
    int16_t upper;
    uint16_t index;
};
static_assert(sizeof(EdgeRecord) == 4);

// The polygon as the filler sees it: the caller's vertices, moved by the origin on the fly. The
// caller's array is never written; the sums are taken in 32 bits only once the bounding box is
// known to meet the clip rectangle, which keeps every vertex within 65535 of an int16 bound.
struct Outline {
    const int16_t* v;
    int32_t n;
    int32_t ox, oy;
    int32_t X(int32_t i) const { return v[2 * static_cast<ptrdiff_t>(i)] + ox; }
    int32_t Y(int32_t i) const { return v[2 * static_cast<ptrdiff_t>(i) + 1] + oy; }
    int32_t Next(int32_t i) const { return i + 1 == n ? 0 : i + 1; }
    int32_t Prev(int32_t i) const { return i == 0 ? n - 1 : i - 1; }
};

// Edge i starts on row j and leaves it: its start vertex is a local extreme when the end vertex and
// the nearest earlier vertex off row j lie on the same side of the row. Going backwards ends at the
// latest at the end vertex itself, which is off the row.
bool StartIsExtreme(const Outline& o, int32_t i, int32_t j) {
    const bool end_below = o.Y(o.Next(i)) > j;
    int32_t p = o.Prev(i);
    for (int32_t guard = 0; o.Y(p) == j && guard < o.n; ++guard) p = o.Prev(p);
    return (o.Y(p) > j) == end_below;
}

// x of edge (xs, ys) -> (xe, ye) on row j strictly between its end points: from the end with the
// smaller x, rounded half up. 2 dx |j - yl| reaches 2^33, hence 64 bits.
int32_t Crossing(int32_t xs, int32_t ys, int32_t xe, int32_t ye, int32_t j) {
    const bool start_left = xs <= xe;
    const int64_t xl = start_left ? xs : xe, yl = start_left ? ys : ye;
    const int64_t dx = start_left ? int64_t{xe} - xs : int64_t{xs} - xe;
    const int64_t ady = ye > ys ? int64_t{ye} - ys : int64_t{ys} - ye;
    const int64_t dj = j > yl ? j - yl : yl - j;
    return static_cast<int32_t>(xl + (2 * dx * dj + ady) / (2 * ady));
}

template <class Pixel, class SpanKind>
void Scan(const Outline& o, const SpanTarget<Pixel>& t, EdgeRecord* edges, int32_t* crossings) {
    const int32_t n = o.n;
    for (int32_t i = 0; i < n; ++i) {
        const int16_t ys = o.v[2 * static_cast<ptrdiff_t>(i) + 1], ye = o.v[2 * static_cast<ptrdiff_t>(o.Next(i)) + 1];
        edges[i] = {static_cast<int16_t>(ys < ye ? ys : ye), static_cast<uint16_t>(i)};
    }
    std::sort(edges, edges + n, [](const EdgeRecord& a, const EdgeRecord& b) { return a.upper < b.upper; });

    // Rows outside the write area draw nothing and leave no state behind (a row only reads the
    // edges), so the walk starts at the first row of the area and stops at its last one.
    int32_t j = edges[0].upper + o.oy;
    if (j < t.area.y0) j = t.area.y0;
    auto lower_of = [&](const EdgeRecord& e) {
        const int32_t ys = o.Y(e.index), ye = o.Y(o.Next(e.index));
        return ys > ye ? ys : ye;
    };
    int32_t count = 0;
    for (int32_t k = 0; k < n; ++k) {  // edges wholly above the first row are dropped
        if (lower_of(edges[k]) >= j) edges[count++] = edges[k];
    }

    for (; j <= t.area.y1 && count > 0; ++j) {
        int32_t found = 0;
        int32_t active = 0;
        for (; active < count && edges[active].upper + o.oy <= j; ++active) {
            const int32_t i = edges[active].index, e = o.Next(i);
            const int32_t xs = o.X(i), ys = o.Y(i), xe = o.X(e), ye = o.Y(e);
            if (ys == ye) {
                if (ys == j) SpanKind::Draw(t, j, xs, xe);  // horizontal edge: drawn at once
            } else if (j == ye) {
                crossings[found++] = xe;
            } else if (j == ys) {
                if (StartIsExtreme(o, i, j)) crossings[found++] = xs;
            } else if (j < (ys > ye ? ys : ye)) {
                crossings[found++] = Crossing(xs, ys, xe, ye, j);
            }
        }
        std::sort(crossings, crossings + found);
        for (int32_t k = 0; k + 1 < found; k += 2) SpanKind::Draw(t, j, crossings[k], crossings[k + 1]);
        // Edges that end on or above this row are done; only the active ones can be.
        int32_t kept = 0;
        for (int32_t k = 0; k < count; ++k) {
            if (k >= active || lower_of(edges[k]) > j) edges[kept++] = edges[k];
        }
        count = kept;
    }
}

}  // namespace

template <class F>
void EvenOdd(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    using Pixel = typename F::Pixel;
    // Scratch layout: the edge list (4 bytes per edge) in the first half, the crossings of one row
    // in the second. A row has at most one crossing per edge, and crossings are kept as 32-bit
    // values (a moved vertex may leave the int16 range), so both halves need 4n bytes; n < S/8 gives
    // 4n < S/2 for each. The edge number is 16-bit, which bounds n for larger scratch buffers.
    const int32_t size = ctx.scratch_size;
    if (!vertices || !ctx.scratch || count < 3 || count >= size / 8 || count > 0x10000) return;
    const int32_t half = (size / 2) & ~3;  // 4n <= half, since 4n is a multiple of 4 below S/2
    if (reinterpret_cast<uintptr_t>(ctx.scratch) % alignof(int32_t) != 0) return;

    SpanTarget<Pixel> t;
    if (!OpenWriteArea(ctx, t.area)) return;
    constexpr int64_t kHigh = std::numeric_limits<int64_t>::max(), kLow = std::numeric_limits<int64_t>::min();
    int64_t min_x = kHigh, min_y = kHigh, max_x = kLow, max_y = kLow;
    for (int32_t i = 0; i < count; ++i) {
        const Point64 p = MoveByOrigin(ctx, vertices + 2 * static_cast<ptrdiff_t>(i));
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    // A box that misses the write area (the clip rectangle cut to the buffer) has nothing to draw.
    if (max_x < t.area.x0 || min_x > t.area.x1 || max_y < t.area.y0 || min_y > t.area.y1) return;

    const Outline outline{vertices, count, ctx.origin_x, ctx.origin_y};
    auto* edges = reinterpret_cast<EdgeRecord*>(ctx.scratch);
    auto* crossings = reinterpret_cast<int32_t*>(ctx.scratch + half);
    t.clip_x1 = ctx.clip_x1;
    t.color = F::CompleteOpaque(ctx.color, ctx.alpha_mode != 0);
    if (PatternedSpans(ctx)) {
        // A pattern that gives no rows leaves patterned spans empty: nothing is drawn.
        t.pattern = PatternRowsFor<F>(ctx);
        if (t.pattern) Scan<Pixel, PatternSpan<Pixel>>(outline, t, edges, crossings);
    } else {
        Scan<Pixel, PlainSpan<Pixel>>(outline, t, edges, crossings);
    }
}

template void EvenOdd<Format1555>(RasterContext&, int32_t, const int16_t*);
template void EvenOdd<Format565>(RasterContext&, int32_t, const int16_t*);
template void EvenOdd<Format8888>(RasterContext&, int32_t, const int16_t*);

}  // namespace vfw::raster
