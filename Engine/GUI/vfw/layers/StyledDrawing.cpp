#include "layers/StyledDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <utility>

#include "render/Painter.h"
#include "render/VertexArray.h"

namespace vfw {
namespace {

// The coordinates a vertex can carry.
constexpr int64_t kLo = -32768;
constexpr int64_t kHi = 32767;

int16_t Sat16(int64_t v) { return static_cast<int16_t>(std::clamp(v, kLo, kHi)); }
bool In16(int64_t v) { return v >= kLo && v <= kHi; }

// Vertices per draw for primitives of `group` vertices: the array's capacity cut to the batch size,
// a whole number of primitives; 0 when not even one fits.
int32_t BatchLimit(IVertexArray* array, int32_t group) {
    int32_t capacity = 0;
    if (Failed(array->GetCapacity(&capacity))) return 0;
    int32_t limit = std::min(capacity, kStyledBatchVertices);
    if (limit < group) return 0;
    return limit - limit % group;
}

// Collects vertices in batches of what the array holds and draws each full batch and the rest.
// The batch lives on the stack and goes to DrawPrimitive, which draws the same (x, y) pairs that
// DrawVertexArray would read from the array, without a call into the array per vertex.
class VertexBatch {
public:
    VertexBatch(IPainter* painter, IVertexArray* array, int32_t type, int32_t group)
        : painter_(painter), type_(type), limit_(BatchLimit(array, group)) {}
    ~VertexBatch() { Finish(); }
    VertexBatch(const VertexBatch&) = delete;
    VertexBatch& operator=(const VertexBatch&) = delete;

    // Callers add whole primitives, and a batch holds whole primitives, so none is ever split.
    void Add(int16_t x, int16_t y) {
        if (count_ == limit_) {
            if (limit_ == 0) return;
            Finish();
        }
        xy_[2 * count_] = x;
        xy_[2 * count_ + 1] = y;
        ++count_;
    }
    void Finish() {
        if (count_ > 0) painter_->DrawPrimitive(xy_, 0, type_, 0, count_);
        count_ = 0;
    }

private:
    IPainter* painter_;
    int32_t type_;
    int32_t limit_;
    int32_t count_ = 0;
    int16_t xy_[2 * kStyledBatchVertices];
};

// ---- strokes and fills

// A run of points, optionally closed by one more point equal to the first.
struct Run {
    const int16_t* xy;
    int64_t n;
    bool closed;

    int64_t Size() const { return n + (closed && n > 0 ? 1 : 0); }
    int16_t X(int64_t i) const { return xy[2 * (i == n ? 0 : i)]; }
    int16_t Y(int64_t i) const { return xy[2 * (i == n ? 0 : i) + 1]; }
    bool Same(int64_t i, int64_t j) const { return X(i) == X(j) && Y(i) == Y(j); }
};

// Calls fn(first, last) for every strip of at least two points: a point equal to the one before it
// ends the strip, and the next strip starts at the point after it.
template <class Fn>
void ForEachStrip(const Run& run, Fn fn) {
    const int64_t n = run.Size();
    int64_t start = 0;
    while (start < n) {
        int64_t i = start;
        while (i + 1 < n && !run.Same(i, i + 1)) ++i;
        if (i > start) fn(start, i);
        start = i + 2;
    }
}

struct Pen {
    int32_t width;
    bool dashed;
    uint16_t pattern;
    int32_t solid;
    int32_t dash;
};

Pen PenOf(const DrawStyle& style) {
    return {style.pen_width, style.dashed != 0, style.dash_pattern, style.pen_solid, style.pen_dash};
}

// The polygon around segment a-b: the segment swept by the square [lo, hi] x [lo, hi].
void FillSegmentBox(IPainter* painter, int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t lo, int64_t hi) {
    int16_t v[12];
    int32_t n = 0;
    auto put = [&](int64_t x, int64_t y) {
        v[n++] = Sat16(x);
        v[n++] = Sat16(y);
    };
    if (bx < ax) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    if (ay == by) {
        put(ax, ay + lo), put(bx, ay + lo), put(bx, ay + hi), put(ax, ay + hi);
    } else if (ax == bx) {
        const int64_t y0 = std::min(ay, by), y1 = std::max(ay, by);
        put(ax + lo, y0), put(ax + hi, y0), put(ax + hi, y1), put(ax + lo, y1);
    } else if (by > ay) {  // down and right
        put(ax + lo, ay + lo), put(ax + hi, ay + lo), put(bx + hi, by + lo);
        put(bx + hi, by + hi), put(bx + lo, by + hi), put(ax + lo, ay + hi);
    } else {  // up and right
        put(ax + lo, ay + lo), put(bx + lo, by + lo), put(bx + hi, by + lo);
        put(bx + hi, by + hi), put(ax + hi, ay + hi), put(ax + lo, ay + hi);
    }
    // The filler moves the vertices by the origin and back while it runs: they must be writable.
    painter->DrawPrimitive(v, 0, PRIM_EVEN_ODD, 0, n / 2);
}

// One strip as line strips of at most `limit` vertices that share their end points.
void DrawStrip(IPainter* painter, IVertexArray* array, int32_t limit, const Run& run, int64_t first, int64_t last) {
    int64_t at = first;
    while (at < last) {
        const int64_t end = std::min<int64_t>(last, at + limit - 1);
        if (Failed(array->Begin())) return;
        for (int64_t i = at; i <= end; ++i) array->AppendVertexInt2D(run.X(i), run.Y(i));
        array->End();
        painter->DrawVertexArray(array, PRIM_LINE_STRIP, 0, 0);
        at = end;
    }
}

void StrokeRun(IPainter* painter, IVertexArray* array, const Run& run, const Pen& pen) {
    painter->Disable(CAP_POLYGON_PATTERN);
    if (!pen.dashed && pen.width >= 2) {
        const int64_t w = std::min(pen.width, kMaxPenWidth);
        const int64_t lo = ((w & 1) ^ 1) - w / 2;
        const int64_t hi = w / 2;
        painter->SetLineWidth(1, 0);
        painter->SetColorIndex(pen.solid);
        ForEachStrip(run, [&](int64_t first, int64_t last) {
            for (int64_t i = first; i < last; ++i)
                FillSegmentBox(painter, run.X(i), run.Y(i), run.X(i + 1), run.Y(i + 1), lo, hi);
        });
        return;
    }
    const int32_t limit = BatchLimit(array, 2);
    if (limit == 0) return;
    painter->SetLineWidth(pen.width, 0);
    painter->SetPointSize(0.75f * static_cast<float>(pen.width));
    const uint16_t pattern = pen.dashed ? pen.pattern : uint16_t{0xffff};
    painter->SetLineStipple(1, pattern);
    if (pen.dashed)
        painter->Enable(CAP_LINE_STIPPLE);
    else
        painter->Disable(CAP_LINE_STIPPLE);
    const int32_t color = pen.dashed ? pen.dash : pen.solid;
    const bool two_colour = pen.dashed && pen.solid != 0;
    painter->SetColorIndex(color);
    ForEachStrip(run, [&](int64_t first, int64_t last) {
        DrawStrip(painter, array, limit, run, first, last);
        if (!two_colour) return;
        painter->SetColorIndex(pen.solid);
        painter->SetLineStipple(1, static_cast<uint16_t>(~pattern));
        DrawStrip(painter, array, limit, run, first, last);
        painter->SetColorIndex(color);
        painter->SetLineStipple(1, pattern);
    });
}

// Puts back what the pen and ellipse drawing change, from the record the exports keep in step
// with the painter.
void RestoreFromStyle(IPainter* painter, const DrawStyle& style) {
    painter->SetLineWidth(style.line_width, 0);
    painter->SetLineStipple(1, style.line_stipple);
    painter->SetPointSize(style.point_size);
    if (style.caps[3])
        painter->Enable(CAP_LINE_STIPPLE);
    else
        painter->Disable(CAP_LINE_STIPPLE);
    if (style.caps[6])
        painter->Enable(CAP_POLYGON_PATTERN);
    else
        painter->Disable(CAP_POLYGON_PATTERN);
}

// ---- the midpoint octant

int64_t ISqrt(int64_t v) {
    if (v <= 0) return 0;
    auto s = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (s * s > v) --s;
    while ((s + 1) * (s + 1) <= v) ++s;
    return s;
}

// Smallest x in [lo, hi] for which pred (false, then true) holds; hi + 1 when none.
template <class Pred>
int64_t FirstTrue(int64_t lo, int64_t hi, Pred pred) {
    int64_t a = lo, b = hi + 1;
    while (a < b) {
        const int64_t mid = a + (b - a) / 2;
        if (pred(mid))
            b = mid;
        else
            a = mid + 1;
    }
    return a;
}

struct Span {
    int64_t lo, hi;
};

// The octant walk of a circle of radius r (0 <= r <= 2^31) by the integer midpoint rule: from
// (0, r) with decision 3 - 2r, while x <= y. Its y at any x also has a closed form (the smallest
// y >= 0 with y (y + 1) >= r^2 - x^2; the decision keeps d = 2 ((x + 1)^2 - r^2 + y (y - 1)) + 1),
// so a walk can start at any x and skip what cannot be seen.
class Octant {
public:
    explicit Octant(int64_t r) : r_(r), r2_(r * r) {
        last_x_ = FirstTrue(0, r_, [this](int64_t x) { return x > YAt(x); }) - 1;
    }

    int64_t LastX() const { return last_x_; }

    int64_t YAt(int64_t x) const {
        const int64_t n = r2_ - x * x;
        if (n <= 0) return 0;
        const int64_t s = ISqrt(n);
        return s * (s + 1) >= n ? s : s + 1;
    }

    // The x of the walk whose y lies in [y0, y1] (y falls as x grows).
    Span WhereY(int64_t y0, int64_t y1) const {
        const int64_t first = FirstTrue(0, last_x_, [&](int64_t x) { return YAt(x) <= y1; });
        const int64_t last = FirstTrue(0, last_x_, [&](int64_t x) { return YAt(x) < y0; }) - 1;
        return {first, last};
    }

    // Calls fn(x, y, last_of_y) for every step of the walk with x in one of the spans; last_of_y is
    // set on the step after which y falls (or the walk ends).
    template <class Fn>
    void Walk(Span* spans, int32_t n, Fn fn) const {
        for (int32_t i = 0; i < n; ++i) {
            spans[i].lo = std::max<int64_t>(spans[i].lo, 0);
            spans[i].hi = std::min(spans[i].hi, last_x_);
        }
        for (int32_t i = 1; i < n; ++i)  // a handful of spans: insertion sort by start
            for (int32_t j = i; j > 0 && spans[j].lo < spans[j - 1].lo; --j) std::swap(spans[j], spans[j - 1]);
        int64_t next = 0;  // the first x not walked yet
        for (int32_t i = 0; i < n; ++i) {
            const int64_t from = std::max(spans[i].lo, next);
            if (from > spans[i].hi) continue;
            int64_t x = from;
            int64_t y = YAt(x);
            int64_t d = 2 * ((x + 1) * (x + 1) - r2_ + y * (y - 1)) + 1;
            for (; x <= spans[i].hi; ++x) {
                fn(x, y, d >= 0 || x == last_x_);
                if (d < 0) {
                    d += 4 * x + 6;
                } else {
                    d += 4 * (x - y) + 10;
                    --y;
                }
            }
            next = spans[i].hi + 1;
        }
    }

private:
    int64_t r_;
    int64_t r2_;
    int64_t last_x_ = 0;
};

// Offsets v >= 0 for which c + v or c - v is a coordinate a vertex can carry.
void Reachable(int64_t c, Span* out) {
    out[0] = {kLo - c, kHi - c};
    out[1] = {c - kHi, c - kLo};
}

}  // namespace

Result StrokeStyledPoints(IPainter* painter, const DrawStyle* style, IVertexArray* array, const int16_t* points,
                          int32_t count) {
    if (!painter || !style || !array) return MCOM_E_BAD_ARGUMENT;
    if (points && count > 0) StrokeRun(painter, array, Run{points, count, false}, PenOf(*style));
    RestoreFromStyle(painter, *style);
    return MCOM_OK;
}

Result FillStyledPoints(IPainter* painter, const DrawStyle* style, IVertexArray* array, const int16_t* points,
                        int32_t count) {
    if (!painter || !style || !array) return MCOM_E_BAD_ARGUMENT;
    if (!points || count <= 0) return MCOM_OK;
    const int32_t n = std::min(count, BatchLimit(array, 1));
    if (n <= 0) return MCOM_OK;
    if (!Failed(array->Begin())) {
        array->AppendShort2(n, points);
        array->End();
        if (style->has_pattern1 || style->has_pattern2) {
            const uint8_t* pattern = style->has_pattern1 ? style->pattern1 : style->pattern2;
            uint16_t table[32][4];
            for (int r = 0; r < 32; ++r) {
                const uint16_t row = static_cast<uint16_t>(pattern[r & 7] * 0x0101u);
                for (uint16_t& word : table[r]) word = row;
            }
            painter->Reserved14(table);
        }
        painter->SetColorIndex(style->brush_fill);
        painter->DrawVertexArray(array, PRIM_EVEN_ODD, 0, 0);
    }
    if (style->outline) {
        StrokeRun(painter, array, Run{points, n, true}, Pen{1, false, 0xffff, style->outline_color, 0});
        RestoreFromStyle(painter, *style);
    }
    return MCOM_OK;
}

Result FillStyledEllipse(IPainter* painter, const DrawStyle* style, IVertexArray* array, int32_t x, int32_t y,
                         int32_t width, int32_t height, int32_t color) {
    if (!painter || !style || !array) return MCOM_E_BAD_ARGUMENT;
    if (width == 0 || height == 0) return MCOM_OK;
    // The box: columns left..right and rows top..bottom, the corner included either way.
    const int64_t w = std::abs(int64_t{width});
    const int64_t h = std::abs(int64_t{height});
    const int64_t left = width > 0 ? x : int64_t{x} - w + 1;
    const int64_t top = height > 0 ? y : int64_t{y} - h + 1;
    const int64_t right = left + w - 1;
    const int64_t bottom = top + h - 1;

    painter->SetColorIndex(color);
    painter->SetLineWidth(1, 0);
    painter->Disable(CAP_LINE_STIPPLE);
    {
        VertexBatch batch(painter, array, PRIM_LINES, 2);
        auto row = [&](int64_t r, int64_t x0, int64_t x1) {
            batch.Add(Sat16(x0), static_cast<int16_t>(r));
            batch.Add(Sat16(x1), static_cast<int16_t>(r));
        };
        if (w < 3 || h < 3) {
            for (int64_t r = std::max(top, kLo); r <= std::min(bottom, kHi); ++r) row(r, left, right);
        } else {
            const int64_t a = (w - 1) / 2;
            const int64_t b = (h - 1) / 2;
            // The rows at distance t from the centre, with half-width X.
            auto rows = [&](int64_t t, int64_t half) {
                const int64_t up = top + b - t;
                const int64_t down = bottom - b + t;
                const int64_t x0 = left + a - half;
                const int64_t x1 = right - a + half;
                if (In16(up)) row(up, x0, x1);
                if (down != up && In16(down)) row(down, x0, x1);
            };
            const Octant octant(b);
            Span spans[4] = {{0, octant.LastX()}};
            int32_t n = 1;
            if (top < kLo || bottom > kHi) {
                // Distances whose upper or lower row a vertex can carry.
                const Span near[2] = {{top + b - kHi, top + b - kLo}, {kLo - (bottom - b), kHi - (bottom - b)}};
                spans[0] = near[0];
                spans[1] = near[1];
                spans[2] = octant.WhereY(near[0].lo, near[0].hi);
                spans[3] = octant.WhereY(near[1].lo, near[1].hi);
                n = 4;
            }
            octant.Walk(spans, n, [&](int64_t sx, int64_t sy, bool last_of_y) {
                rows(sx, sy * a / b);
                if (last_of_y) rows(sy, sx * a / b);
            });
        }
    }
    RestoreFromStyle(painter, *style);
    return MCOM_OK;
}

Result DrawPointEllipse(IPainter* painter, const DrawStyle* style, IVertexArray* array, int32_t cx, int32_t cy,
                        int32_t rx, int32_t ry, int32_t color) {
    if (!painter || !style || !array) return MCOM_E_BAD_ARGUMENT;
    const int64_t ax = std::abs(int64_t{rx});
    const int64_t ay = std::abs(int64_t{ry});
    const bool scale_rows = ax >= ay;  // the smaller radius's axis is the scaled one
    const int64_t r = std::max(ax, ay);
    const int64_t m = std::min(ax, ay);
    // Circle coordinates (u, v) to the point: the scaled axis takes u or v times m / r.
    const int64_t px = scale_rows ? cx : cy;  // centre on the unscaled axis
    const int64_t qx = scale_rows ? cy : cx;  // centre on the scaled axis
    auto scaled = [&](int64_t v) { return r == 0 ? 0 : v * m / r; };

    painter->SetColorIndex(color);
    painter->SetPointSize(1.0f);
    {
        VertexBatch batch(painter, array, PRIM_POINTS, 1);
        // A point at p on the unscaled axis and q on the scaled one.
        auto point = [&](int64_t p, int64_t q) {
            if (!In16(p) || !In16(q)) return;
            if (scale_rows)
                batch.Add(static_cast<int16_t>(p), static_cast<int16_t>(q));
            else
                batch.Add(static_cast<int16_t>(q), static_cast<int16_t>(p));
        };
        const Octant octant(r);
        // Steps with a visible point: x reachable on the unscaled axis (points (+-x, +-y)), or y
        // reachable there with the scaled x reachable on the other axis (points (+-y, +-x)).
        Span spans[6] = {{0, octant.LastX()}};
        int32_t n = 1;
        Span ys[2], qs[2];
        Reachable(px, ys);
        Reachable(qx, qs);
        const bool inside = px - r >= kLo && px + r <= kHi && qx - m >= kLo && qx + m <= kHi;
        if (!inside) {
            Reachable(px, spans);
            n = 2;
        }
        for (const Span& yr : inside ? std::span<const Span>{} : std::span<const Span>{ys}) {
            const Span by_y = octant.WhereY(yr.lo, yr.hi);
            for (const Span& qr : qs) {
                const int64_t last = octant.LastX();
                const int64_t first_q = FirstTrue(0, last, [&](int64_t v) { return scaled(v) >= qr.lo; });
                const int64_t last_q = FirstTrue(0, last, [&](int64_t v) { return scaled(v) > qr.hi; }) - 1;
                spans[n++] = {std::max(by_y.lo, first_q), std::min(by_y.hi, last_q)};
            }
        }
        octant.Walk(spans, n, [&](int64_t u, int64_t v, bool) {
            const int64_t su = scaled(u), sv = scaled(v);
            // Circle points (+-u, +-v) and (+-v, +-u), in that order.
            if (scale_rows) {
                point(px + u, qx + sv), point(px - u, qx + sv), point(px + u, qx - sv), point(px - u, qx - sv);
                point(px + v, qx + su), point(px - v, qx + su), point(px + v, qx - su), point(px - v, qx - su);
            } else {
                point(px + v, qx + su), point(px + v, qx - su), point(px - v, qx + su), point(px - v, qx - su);
                point(px + u, qx + sv), point(px + u, qx - sv), point(px - u, qx + sv), point(px - u, qx - sv);
            }
        });
    }
    painter->SetPointSize(style->point_size);
    return MCOM_OK;
}

}  // namespace vfw
