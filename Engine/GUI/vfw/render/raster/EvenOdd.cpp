#include "render/raster/EvenOdd.h"

#include <algorithm>
#include <climits>
#include <type_traits>
#include <cstring>
#include <limits>

#include "render/raster/BlendedRoutines.h"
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

// An edge of the active table, with its crossing kept up to date from row to row. With
// N(j) = 2 dx |j - yl| + |dy| and D = 2 |dy| the crossing is xl + floor(N / D); x and rem hold that
// quotient (plus xl) and N mod D. Going down a row changes N by +2 dx when (xl, yl) is the upper end
// of the edge and by -2 dx when it is the lower one; step and step_rem are that change divided by D
// (quotient rounded down, 0 <= step_rem < D), so a row costs two adds and one compare and no
// division. The formula gives the end points' x on the end rows, so the same state serves the
// vertex rows. x is kept exact rather than cut to the area: a pattern span takes its phase from its
// left end as the formula gives it.
struct ActiveEdge {
    int32_t x;
    int32_t rem;
    int32_t step;
    int32_t step_rem;
    int32_t d;
    int32_t lower;   // the last row of the edge; it leaves the table after it
    int32_t silent;  // the row of a start vertex that is no local extreme (no crossing), else kNoRow
    int32_t index;   // the edge number, to hand the edge back to the edge list
};
static_assert(sizeof(ActiveEdge) == 32);

// The active table: the edges that reach the current row, ordered by their crossing on it, in the
// second half of the scratch.
struct ActiveTable {
    static constexpr int32_t kNoRow = std::numeric_limits<int32_t>::max();  // rows drawn are < 2^15

    ActiveEdge* edge;
    int32_t capacity;
    int32_t count = 0;
    int32_t event_row = kNoRow;  // no edge ends or is silent above this row

    ActiveTable(uint8_t* memory, int32_t bytes)
        : edge(reinterpret_cast<ActiveEdge*>(memory)), capacity(bytes / static_cast<int32_t>(sizeof(ActiveEdge))) {}

    // Puts a into its place among the first k edges, which are in order; the slot at k is free.
    static void Place(ActiveEdge* e, int32_t k, const ActiveEdge& a) {
        while (k > 0 && e[k - 1].x > a.x) {
            e[k] = e[k - 1];
            --k;
        }
        e[k] = a;
    }

    // Steps edge k to the next row in place and, when that moves it left of an edge before it, puts
    // it back in order among the first k edges (an insertion sort: from one row to the next the
    // order changes only where edges cross). `last` is the largest x among the first k edges.
    // Inline in every row loop: with the blended filler's rows as callers too the compiler would
    // otherwise keep it out of line, and the call costs as much as the step.
    [[gnu::always_inline]] static void StepAndPlace(ActiveEdge* e, int32_t k, int32_t& last) {
        ActiveEdge& a = e[k];
        const int32_t rem = a.rem + a.step_rem;
        const int32_t carry = rem >= a.d ? 1 : 0;  // no branch: the carry follows no pattern
        const int32_t x = a.x + a.step + carry;
        a.rem = rem - (a.d & -carry);
        a.x = x;
        if (x >= last) {
            last = x;
        } else {
            const ActiveEdge moved = a;
            Place(e, k, moved);
        }
    }

    // True when no edge moves from row to row: until the next event every row has the same spans.
    bool Vertical() const {
        for (int32_t k = 0; k < count; ++k) {
            if (edge[k].step != 0 || edge[k].step_rem != 0) return false;
        }
        return true;
    }

    // Rows j0..j1 of a vertical table: the spans are cut to the area once and filled on every row;
    // one span over whole rows without padding is one fill. The edges keep their state: x does not
    // change and neither does the remainder.
    template <class Pixel>
    void RepeatPlainRows(const SpanTarget<Pixel>& t, int32_t j0, int32_t j1) const {
        constexpr int32_t kMaxSpans = 4;
        int32_t from[kMaxSpans];
        int32_t length[kMaxSpans];
        int32_t spans = 0;
        for (int32_t k = 0; k + 1 < count && spans < kMaxSpans; k += 2) {
            const int32_t a = edge[k].x < t.area.x0 ? t.area.x0 : edge[k].x;
            const int32_t b = edge[k + 1].x > t.area.x1 ? t.area.x1 : edge[k + 1].x;
            if (a > b) continue;
            from[spans] = a;
            length[spans++] = b - a + 1;
        }
        if (spans == 0) return;
        const int64_t rows = int64_t{j1} - j0 + 1;
        if (spans == 1 && from[0] == 0 && length[0] == t.area.stride && rows * length[0] <= INT32_MAX) {
            FillPixels(t.area.Row(j0), static_cast<int32_t>(rows * length[0]), t.color);
            return;
        }
        for (int32_t j = j0; j <= j1; ++j) {
            Pixel* row = t.area.Row(j);
            for (int32_t s = 0; s < spans; ++s) FillSpan(row + from[s], length[s], t.color, t.color8);
        }
    }

    // The spans of a row on which no edge ends and none is silent: every edge gives its crossing,
    // they pair up in order; then every edge steps down.
    template <bool kInside, class Spans>
    static void PairAndStep(const Spans& spans, ActiveEdge* e, int32_t n) {
        int32_t last = std::numeric_limits<int32_t>::min();
        int32_t k = 0;
        for (; k + 1 < n; k += 2) {
            const int32_t left = e[k].x, right = e[k + 1].x;
            if constexpr (kInside) spans.Inside(left, right);
            else spans.Cut(left, right);
            StepAndPlace(e, k, last);
            StepAndPlace(e, k + 1, last);
        }
        if (k < n) StepAndPlace(e, k, last);
    }

    // Edge i, not horizontal, enters on row j (upper <= j <= lower): one division for its crossing
    // on row j, however far below its upper end that is, and one for the step. Vertices below the
    // last row drawn (y1) need no extreme test.
    void Enter(const Outline& o, int32_t i, int32_t j, int32_t y1) {
        const int32_t e = o.Next(i);
        const int32_t xs = o.X(i), ys = o.Y(i), xe = o.X(e), ye = o.Y(e);
        const bool start_left = xs <= xe;
        const int32_t xl = start_left ? xs : xe, yl = start_left ? ys : ye;
        const uint32_t dx = static_cast<uint32_t>(start_left ? xe - xs : xs - xe);  // < 2^16
        const uint32_t ady = static_cast<uint32_t>(ye > ys ? ye - ys : ys - ye);    // 1 .. 2^16 - 1
        const uint32_t dd = 2 * ady;
        const uint32_t dj = static_cast<uint32_t>(j > yl ? j - yl : yl - j);        // <= |dy|
        const uint64_t num = 2 * uint64_t{dx} * dj + ady;                            // < 2^33
        ActiveEdge a;
        if (num <= 0xffffffffu) {  // the common case, and the cheaper division
            a.x = xl + static_cast<int32_t>(static_cast<uint32_t>(num) / dd);
            a.rem = static_cast<int32_t>(static_cast<uint32_t>(num) % dd);
        } else {
            a.x = xl + static_cast<int32_t>(num / dd);
            a.rem = static_cast<int32_t>(num % dd);
        }
        const uint32_t q = 2 * dx / dd, r = 2 * dx % dd;
        if (yl < (ys > ye ? ys : ye)) {  // (xl, yl) is the upper end: N grows
            a.step = static_cast<int32_t>(q);
            a.step_rem = static_cast<int32_t>(r);
        } else {  // -2 dx = D (-q - 1) + (D - r) when r > 0
            a.step = -static_cast<int32_t>(q) - (r != 0 ? 1 : 0);
            a.step_rem = static_cast<int32_t>(r != 0 ? dd - r : 0);
        }
        a.d = static_cast<int32_t>(dd);
        a.lower = ys > ye ? ys : ye;
        a.silent = ys >= j && ys <= y1 && !StartIsExtreme(o, i, ys) ? ys : kNoRow;
        a.index = i;
        event_row = std::min(event_row, std::min(a.lower, a.silent));
        Place(edge, count++, a);
    }

    // Row j: the spans between crossings 1 and 2, 3 and 4, ... in x order, then every edge steps to
    // the next row and the edges that end on row j leave. Most rows hold no vertex and take the
    // short way.
    template <class Pixel, class SpanKind>
    void Row(const SpanTarget<Pixel>& t, int32_t j) {
        const typename SpanKind::OnRow spans(t, j);
        ActiveEdge* const e = edge;
        const int32_t n = count;
        if (j < event_row) {
            // Crossings are in order: when the first and the last lie in the area, all spans do.
            if (n > 0 && e[0].x >= t.area.x0 && e[n - 1].x <= t.area.x1) PairAndStep<true>(spans, e, n);
            else PairAndStep<false>(spans, e, n);
            return;
        }
        bool open = false;
        int32_t left = 0;
        int32_t kept = 0;
        int32_t last = std::numeric_limits<int32_t>::min();
        int32_t next_event = kNoRow;
        for (int32_t k = 0; k < n; ++k) {
            if (e[k].silent == j) {
                e[k].silent = kNoRow;  // its one silent row is done
            } else {
                if (open) spans.Cut(left, e[k].x);
                left = e[k].x;
                open = !open;
            }
            if (e[k].lower == j) continue;  // leaves the table
            if (kept != k) e[kept] = e[k];
            next_event = std::min(next_event, std::min(e[kept].lower, e[kept].silent));
            StepAndPlace(e, kept++, last);
        }
        count = kept;
        event_row = next_event;
    }
};

// Rows are walked top to bottom with the active table. Edges enter when the walk reaches their
// upper row and leave after their lower row; horizontal edges never enter, they are drawn as spans
// on their row as they are reached. When a row has more edges than the table holds, the rows are
// drawn directly from the edge list instead (every crossing divided out) until the edges of a row
// fit again.
template <class Pixel, class SpanKind>
void Scan(const Outline& o, const SpanTarget<Pixel>& t, EdgeRecord* edges, uint8_t* second_half,
          int32_t second_half_size) {
    const int32_t n = o.n;
    for (int32_t i = 0; i < n; ++i) {
        const int16_t ys = o.v[2 * static_cast<ptrdiff_t>(i) + 1], ye = o.v[2 * static_cast<ptrdiff_t>(o.Next(i)) + 1];
        edges[i] = {static_cast<int16_t>(ys < ye ? ys : ye), static_cast<uint16_t>(i)};
    }
    // Edges with equal upper rows keep the order this sort gives them: that is the order in which
    // horizontal edges on one row are drawn, which shows where pattern spans overlap.
    std::sort(edges, edges + n, [](const EdgeRecord& a, const EdgeRecord& b) { return a.upper < b.upper; });

    ActiveTable table(second_half, second_half_size);
    auto* crossings = reinterpret_cast<int32_t*>(second_half);  // direct rows only: 4n bytes fit
    const int32_t oy = o.oy;
    auto upper_of = [&](const EdgeRecord& e) { return e.upper + oy; };
    auto lower_of = [&](const EdgeRecord& e) {
        const int32_t ys = o.Y(e.index), ye = o.Y(o.Next(e.index));
        return ys > ye ? ys : ye;
    };

    // Table rows: edges[first, end) have not entered yet, the first of them on row next_upper.
    // Direct rows: edges[0, end) are the edges left, those that reached the row first (in any
    // order), then the others sorted by upper row.
    int32_t first = 0, end = n;
    int32_t next_upper = upper_of(edges[0]);
    bool direct = false;
    // Rows above the write area draw nothing, and an edge entering later starts at its crossing on
    // the row it enters, so the walk starts at the first row of the area and stops at its last.
    int32_t j = next_upper < t.area.y0 ? t.area.y0 : next_upper;
    while (j <= t.area.y1) {
        if (!direct) {
            bool full = false;
            if (j >= next_upper) {
                for (; first < end && upper_of(edges[first]) <= j; ++first) {
                    const int32_t i = edges[first].index, e = o.Next(i);
                    const int32_t ys = o.Y(i), ye = o.Y(e);
                    if (ys == ye) {
                        if (ys == j) SpanKind::Draw(t, j, o.X(i), o.X(e));  // horizontal edge: drawn at once
                        continue;
                    }
                    if ((ys > ye ? ys : ye) < j) continue;  // wholly above the first row
                    if (table.count == table.capacity) {
                        full = true;
                        break;
                    }
                    table.Enter(o, i, j, t.area.y1);
                }
                next_upper = first < end ? upper_of(edges[first]) : ActiveTable::kNoRow;
            }
            if (!full) {
                if (table.count == 0) {  // nothing to draw until the next edge enters
                    if (first == end) return;
                    j = next_upper;
                    continue;
                }
                if constexpr (std::is_same_v<SpanKind, PlainSpan<Pixel>>) {
                    // Upright edges (rectangles, the sides of most boxes): the rows up to the next
                    // event repeat the same spans and are filled as a block.
                    if (j < table.event_row && table.count <= 8 && table.Vertical()) {
                        int32_t last = t.area.y1;
                        if (table.event_row - 1 < last) last = table.event_row - 1;
                        if (next_upper != ActiveTable::kNoRow && next_upper - 1 < last) last = next_upper - 1;
                        if (last > j) {
                            table.RepeatPlainRows(t, j, last);
                            j = last + 1;
                            continue;
                        }
                    }
                }
                table.template Row<Pixel, SpanKind>(t, j);
                ++j;
                continue;
            }
            // Back to the edge list: the table's edges came from before `first`, so they fit in
            // front of the edges yet to enter; the crossings then take over the second half.
            for (int32_t k = 0; k < table.count; ++k) {
                const int32_t i = table.edge[k].index;
                const int16_t ys = o.v[2 * static_cast<ptrdiff_t>(i) + 1];
                const int16_t ye = o.v[2 * static_cast<ptrdiff_t>(o.Next(i)) + 1];
                edges[k] = {static_cast<int16_t>(ys < ye ? ys : ye), static_cast<uint16_t>(i)};
            }
            std::memmove(edges + table.count, edges + first, static_cast<size_t>(end - first) * sizeof(EdgeRecord));
            end = table.count + (end - first);
            first = 0;
            table.count = 0;
            table.event_row = ActiveTable::kNoRow;
            direct = true;
        }
        // A direct row: every edge that reached the row gives its crossing by the formula.
        int32_t found = 0;
        int32_t reached = 0;
        for (; reached < end && upper_of(edges[reached]) <= j; ++reached) {
            const int32_t i = edges[reached].index, e = o.Next(i);
            const int32_t xs = o.X(i), ys = o.Y(i), xe = o.X(e), ye = o.Y(e);
            if (ys == ye) {
                if (ys == j) SpanKind::Draw(t, j, xs, xe);
            } else if (j == ye) {
                crossings[found++] = xe;
            } else if (j == ys) {
                if (StartIsExtreme(o, i, j)) crossings[found++] = xs;
            } else if (j < (ys > ye ? ys : ye)) {
                crossings[found++] = Crossing(xs, ys, xe, ye, j);
            }
        }
        std::sort(crossings, crossings + found);
        const typename SpanKind::OnRow spans(t, j);
        for (int32_t k = 0; k + 1 < found; k += 2) spans.Cut(crossings[k], crossings[k + 1]);
        // Edges that end on or above this row are done; only the ones that reached it can be.
        int32_t kept = 0;
        for (int32_t k = 0; k < end; ++k) {
            if (k >= reached || lower_of(edges[k]) > j) edges[kept++] = edges[k];
        }
        end = kept;
        if (end == 0) return;
        ++j;
        // Back to the table once the edges reaching the next row fit in it; they enter from the
        // start of the list.
        int32_t next_row = 0;
        while (next_row < end && next_row <= table.capacity && upper_of(edges[next_row]) <= j) ++next_row;
        if (next_row <= table.capacity) {
            direct = false;
            next_upper = upper_of(edges[0]);
        }
    }
}

// The filler, plain or blended (mix(colour or pattern pixel, pixel, alpha) with the alpha bits set,
// whatever CAP_ALPHA_MODE says); both walk the same edges and draw the same spans.
template <class F, bool kBlended>
[[gnu::always_inline]] inline void EvenOddWith(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    using Pixel = typename F::Pixel;
    // Scratch layout: the edge list (4 bytes per edge) in the first half; the second half holds the
    // active table (32 bytes per edge, as many as fit) or, on rows drawn without it, the crossings of
    // the row. A row has at most one crossing per edge, and crossings are kept as 32-bit values (a
    // moved vertex may leave the int16 range), so both halves need 4n bytes; n < S/8 gives 4n < S/2
    // for each. The edge number is 16-bit, which bounds n for larger scratch buffers.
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
    uint8_t* second_half = ctx.scratch + half;
    const int32_t second_half_size = size - half;
    t.clip_x1 = ctx.clip_x1;
    using Plain = std::conditional_t<kBlended, BlendedSpan<F>, PlainSpan<Pixel>>;
    using Patterned = std::conditional_t<kBlended, BlendedPatternSpan<F>, PatternSpan<Pixel>>;
    if constexpr (kBlended) {
        t.SetColor(static_cast<Pixel>(ctx.color));
        t.alpha = ctx.alpha;
    } else {
        t.SetColor(F::CompleteOpaque(ctx.color, ctx.alpha_mode != 0));
    }
    if (PatternedSpans(ctx)) {
        // A pattern that gives no rows leaves patterned spans empty: nothing is drawn.
        t.pattern = PatternRowsFor<F>(ctx);
        if (t.pattern) Scan<Pixel, Patterned>(outline, t, edges, second_half, second_half_size);
    } else {
        Scan<Pixel, Plain>(outline, t, edges, second_half, second_half_size);
    }
}

}  // namespace

template <class F>
void EvenOdd(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    EvenOddWith<F, false>(ctx, count, vertices);
}

template <class F>
void BlendedEvenOdd(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    EvenOddWith<F, true>(ctx, count, vertices);
}

template void EvenOdd<Format1555>(RasterContext&, int32_t, const int16_t*);
template void EvenOdd<Format565>(RasterContext&, int32_t, const int16_t*);
template void EvenOdd<Format8888>(RasterContext&, int32_t, const int16_t*);
template void BlendedEvenOdd<Format1555>(RasterContext&, int32_t, const int16_t*);
template void BlendedEvenOdd<Format565>(RasterContext&, int32_t, const int16_t*);
template void BlendedEvenOdd<Format8888>(RasterContext&, int32_t, const int16_t*);

}  // namespace vfw::raster
