// Segment drawers of the plain line routines: one Bresenham walk, specialised per width class
// (1, 2, 3, 4 and more) and per stipple, chosen once per primitive so that the walk itself tests
// nothing but its own error term. Written over the stored pixel word: the two 16-bit formats share
// one set, ARGB8888 has its own. The blended drawers (BlendedSegmentDrawers.h) make the same walks
// and runs with a pixel writer that mixes instead of storing.
//
// Where pixels land. The caller clips the segment to the clip rectangle shrunk by half the width, so
// the walked pixel and every run of width 3 and more stay inside the clip rectangle. Two things can
// still reach past it: the width-2 walk of a line going up starts one row below its end point (its
// neighbour row can then be the row under the clip rectangle), and a clip rectangle larger than the
// buffer. Runs are therefore cut to the write area (clip rectangle cut to the buffer) once per step.
// The width-1 drawer has an unchecked form, used when the shrunk rectangle lies inside the write
// area, and a checked one for the rest; the plain unchecked one draws a whole run at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "render/raster/WriteArea.h"

namespace vfw::raster {

template <class Pixel>
struct LineStyle {
    WriteArea<Pixel> area;
    Pixel color = 0;
    int32_t width = 1;
    uint16_t pattern = 0xffff;  // stipple bits, used by the stippled drawers only
    uint8_t alpha = 255;        // weight of the colour, used by the blended drawers only
};

// How a drawer writes the pixels it covers: the plain drawers store the colour; the blended ones
// (BlendedSegmentDrawers.h) mix it in. One(p) covers a pixel, Row(p, n) n pixels side by side.
template <class Pixel>
struct StorePixels {
    Pixel color;
    explicit StorePixels(const LineStyle<Pixel>& s) : color(s.color) {}
    void One(Pixel* p) const { *p = color; }
    void Row(Pixel* p, int32_t n) const {
        // Runs of a few pixels are stored here; the call costs more than they do.
        if (n > 16) FillPixels(p, n, color);
        else
            for (int32_t i = 0; i < n; ++i) p[i] = color;
    }
};

// Draws from (xa, ya) to (xb, yb), both inside the shrunk clip rectangle; `mask` is the running
// stipple bit.
template <class Pixel>
using SegmentDrawer = void (*)(const LineStyle<Pixel>& style, int32_t xa, int32_t ya, int32_t xb, int32_t yb,
                               uint16_t& mask);

// Advances the stipple bit before a step: 0 -> 1, else one place left within 16 bits (0x8000 -> 0),
// a cycle of 17 states. True when the step is drawn.
inline bool StippleStep(uint16_t& mask, uint16_t pattern) {
    mask = mask == 0 ? uint16_t{1} : static_cast<uint16_t>(mask << 1);
    return (mask & pattern) != 0;
}

// The walk every drawer makes, x increasing. plot(offset, x, y) covers one step; offsets are kept
// instead of pointers so that a walk shifted past the area never forms an out-of-range pointer. The
// minor-axis step is taken with a mask rather than a branch: for most slopes its pattern is too
// irregular to predict. The blended width-1 drawer leaves out the `first` steps at the start and the
// `trim` steps at the end (no pixel, no stipple bit); the other drawers walk everything, and with
// the default 0 the tests fold away.
template <bool kSteep, bool kStippled, class Plot>
inline void WalkSegment(int32_t x, int32_t y, ptrdiff_t off, int32_t dx, int32_t dy, ptrdiff_t stride,
                        uint16_t pattern, uint16_t& mask, const Plot& plot, int32_t first = 0, int32_t trim = 0) {
    const int32_t ady = dy < 0 ? -dy : dy;
    const int32_t ystep = dy < 0 ? -1 : 1;
    const ptrdiff_t row_step = dy < 0 ? -stride : stride;
    if constexpr (kSteep) {
        int32_t err = ady >> 1;
        for (int32_t i = 0; i <= ady - trim; ++i) {
            if (i < first) {
            } else if constexpr (kStippled) {
                if (StippleStep(mask, pattern)) plot(off, x, y);
            } else {
                plot(off, x, y);
            }
            err -= dx;
            y += ystep;
            off += row_step;
            const int32_t across = err >> 31;  // all ones when err < 0: one column right
            x -= across;
            off -= across;
            err += ady & across;
        }
    } else {
        int32_t err = dx >> 1;
        for (int32_t i = 0; i <= dx - trim; ++i) {
            if (i < first) {
            } else if constexpr (kStippled) {
                if (StippleStep(mask, pattern)) plot(off, x, y);
            } else {
                plot(off, x, y);
            }
            err -= ady;
            ++x;
            ++off;
            const int32_t across = err >> 31;  // all ones when err < 0: one row on
            y += ystep & across;
            off += row_step & static_cast<ptrdiff_t>(across);
            err += dx & across;
        }
    }
}

// ---- width 1 ----

// The walk from (xa, ya) to (xb, yb), xa <= xb, without its `first` and `trim` end steps.
template <bool kStippled, bool kChecked, class Pixel, class Write>
inline void WalkWidth1(const LineStyle<Pixel>& s, const Write& write, int32_t xa, int32_t ya, int32_t xb, int32_t yb,
                       uint16_t& mask, int32_t first = 0, int32_t trim = 0) {
    const WriteArea<Pixel>& a = s.area;
    Pixel* const base = a.origin;
    const auto plot = [&](ptrdiff_t off, int32_t x, int32_t y) {
        if constexpr (kChecked) {
            if (x < a.x0 || x > a.x1 || y < a.y0 || y > a.y1) return;
        }
        write.One(base + off);
    };
    const int32_t dx = xb - xa, dy = yb - ya;
    const ptrdiff_t off = a.Offset(xa, ya);
    if (dx < (dy < 0 ? -dy : dy)) {
        WalkSegment<true, kStippled>(xa, ya, off, dx, dy, a.stride, s.pattern, mask, plot, first, trim);
    } else {
        WalkSegment<false, kStippled>(xa, ya, off, dx, dy, a.stride, s.pattern, mask, plot, first, trim);
    }
}

template <class Pixel, bool kStippled, bool kChecked>
void DrawWidth1(const LineStyle<Pixel>& s, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t& mask) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    WalkWidth1<kStippled, kChecked>(s, StorePixels<Pixel>(s), xa, ya, xb, yb, mask);
}

// ---- width 1, plain, inside the write area: a whole run at a time ----
//
// Every step of the walk moves one pixel along the major axis, and one along the minor axis too when
// the error goes negative: a straight or a diagonal move. One kind of move never comes twice in a
// row, so the walk is a chain of runs of the other kind: runs of straight moves (the rows of a
// shallow line, the columns of a steep one) when major >= 2 * minor, runs of diagonal moves when
// minor <= major < 2 * minor. Every run but the first and the last is then m or m + 1 pixels long
// (m >= 2): run k (k = 1 .. full) is the longer one when floor((rem + k * r) / den) steps up, for
// the rem, r < den the walk's error works out to. A few divisions per segment instead of a test per
// pixel, and no branch that depends on the error.
struct RunPlan {
    int32_t first;  // pixels of the first run
    int32_t full;   // runs between the first and the last
    int32_t m;
    int32_t rem, r, den;
    int32_t total;  // pixels of the whole segment
    double inv_den = 0;  // 1 / den correctly rounded, when the plan worked it out (0: not)
};

// floor(a / b) for 0 <= a < 2^18 and 1 <= b < 2^17 from inv_b = 1 / b correctly rounded: a * inv_b
// is within 2^-30 of a / b, which lies at least 1 / b >= 2^-17 below the next integer unless it is
// one; it can then fall just below, and the product test puts it back. One multiplication instead
// of an integer division, which costs several times as long on the machines this runs on.
inline int32_t QuotientByInverse(int32_t a, int32_t b, double inv_b) {
    int32_t q = static_cast<int32_t>(static_cast<double>(a) * inv_b);
    q += static_cast<int32_t>((q + 1) * b <= a);
    return q;
}

// From the walk with err = major >> 1, err -= minor per step and err += major when it goes negative
// (a diagonal move). Requires 1 <= minor < major < 2^16. The plan's one division is the reciprocal of
// its denominator, which also gives the run carry its step (RunCarry).
inline RunPlan PlanRuns(int32_t major, int32_t minor) {
    const int32_t half = major >> 1;
    if (major >= 2 * minor) {
        // Runs of straight moves, one per minor step. A run entered with err = e >= 0 has
        // e / minor + 1 pixels and leaves err = e % minor + major - minor. The first run is entered
        // with half, and half / minor == q / 2; after it a run is q pixels, one more when the
        // remainder plus major % minor reaches minor.
        const double inv = 1.0 / static_cast<double>(minor);
        const int32_t q = QuotientByInverse(major, minor, inv);
        const int32_t rem = half - (q >> 1) * minor;
        return {(q >> 1) + 1, minor - 1, q, rem, major - q * minor, minor, major + 1, inv};
    }
    // Runs of diagonal moves, separated by the s = major - minor straight moves, each alone. A
    // diagonal move happens while err < minor and raises err by s; a straight one lowers it by
    // minor. The first run starts at err = half < minor and makes k = ceil((minor - half) / s)
    // diagonal moves; every later one starts at e in [0, s), makes minor / s moves, one more when
    // e < minor % s, and leaves (e - minor % s) mod s. With s - 1 - e as the remainder that is the
    // same step as for straight runs, over den = s.
    const int32_t s = major - minor;
    const double inv = 1.0 / static_cast<double>(s);
    const int32_t k = QuotientByInverse(minor - half + s - 1, s, inv);
    const int32_t per = QuotientByInverse(minor, s, inv);
    return {k + 1, s - 1, per + 1, s - 1 - (half + k * s - minor), minor - per * s, s, major + 1, inv};
}

// The high 64 bits of a * b, from four 32-bit products: for compilers without a 128-bit type.
inline uint64_t MulHigh64Portable(uint64_t a, uint64_t b) {
    const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32, b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi;
    const uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + (lo_hi & 0xFFFFFFFFu);
    return a_hi * b_hi + (hi_lo >> 32) + (lo_hi >> 32) + (middle >> 32);
}

inline uint64_t MulHigh64(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
    return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
#else
    return MulHigh64Portable(a, b);
#endif
}

// floor((rem + k * r) / den) in 64-bit fixed point, one add per run: frac starts at rem * g and gains
// r * g per run, g a little above 2^64 / den, and a run is longer when the addition carries out.
//
// Exact for den < 2^16 (the end points are 16-bit clip coordinates) and k <= full < den: with
// g = 2^64 / den + e, the fixed-point value of (rem + k * r) / den is too large by
// (rem + k * r) * e < den^2 * e units, while the fractional part of the true quotient stays at least
// 2^64 / den units below the next integer. Any 0 < e < 2^64 / den^3 (>= 2^16) thus gives every
// carry where the true quotient steps. g comes from a double division rather than a 64-bit integer
// one, which takes several times as long: 2^62 / den is correctly rounded (error below 2^9 / den)
// and truncated (below 1), so 4 times it is within 2^11 + 4 of 2^64 / den, and adding 2^12 puts
// e in [2^10, 2^13). For den = 1, rem = r = 0 and g does not matter (4 * 2^62 wraps to 0).
struct RunCarry {
    uint64_t frac;
    uint64_t inc;
    uint64_t g;

    // 2^62 / den is the reciprocal the plan made, scaled by a power of two: the same correctly
    // rounded value as dividing 2^62 by den, without a second division.
    explicit RunCarry(const RunPlan& plan) {
        const double inv = plan.inv_den != 0 ? plan.inv_den : 1.0 / static_cast<double>(plan.den);
        const auto quarter = static_cast<uint64_t>(static_cast<int64_t>(inv * 0x1p62));
        g = quarter * 4 + 0x1000;
        frac = static_cast<uint64_t>(plan.rem) * g;
        inc = static_cast<uint64_t>(plan.r) * g;
    }
    // 1 when the next run is the longer one.
    ptrdiff_t Next() {
        frac += inc;
        return frac < inc ? 1 : 0;
    }
    // floor((rem + runs * r) / den) for 0 <= runs <= full: the carries of that many runs, which is
    // the high word of the same fixed-point product.
    int32_t Carries(const RunPlan& plan, int32_t runs) const {
        const uint64_t n =
            static_cast<uint64_t>(plan.rem) + static_cast<uint64_t>(runs) * static_cast<uint64_t>(plan.r);
        return static_cast<int32_t>(MulHigh64(n, g));
    }
};

// Horizontal full runs of m or m + 1 pixels, W <= m (and m < 2W unless kLong); `between` is the
// move from a run's last pixel to the next run's first. A run is covered by chunks of W pixels, one
// copy each: one at its start (then every W while a whole chunk fits in m) and one ending at its last
// pixel, overlapping as needed, so the stores depend on m only. Returns the next run's first pixel.
template <int W, bool kLong, class Pixel>
Pixel* WriteRowRuns(Pixel* p, Pixel color, int32_t count, int32_t m, RunCarry carry, ptrdiff_t between) {
    Pixel chunk[W];
    for (Pixel& c : chunk) c = color;
    const ptrdiff_t tail = m - W;            // run start -> its last chunk, for a run of m
    const ptrdiff_t next = W - 1 + between;  // last chunk -> next run
    ptrdiff_t i = 0;  // an index rather than a pointer: the carry then adds straight into it
    const auto run = [&] {
        std::memcpy(p + i, chunk, sizeof chunk);
        if constexpr (kLong) {
            for (int32_t j = W; j <= m - W; j += W) std::memcpy(p + i + j, chunk, sizeof chunk);
        }
        i += tail + carry.Next();
        std::memcpy(p + i, chunk, sizeof chunk);
        i += next;
    };
    for (; count >= 2; count -= 2) {
        run();
        run();
    }
    if (count > 0) run();
    return p + i;
}

// Vertical or diagonal full runs, `step` between their pixels: M pixels (2 <= M < 8) and, for a
// longer run, one more; M = 0: m pixels with m >= 8, in fours.
template <int M, class Pixel>
Pixel* WriteSteppedRuns(Pixel* p, Pixel color, ptrdiff_t step, int32_t count, int32_t m, RunCarry carry,
                        ptrdiff_t between) {
    const ptrdiff_t last_of_m = (M != 0 ? M - 1 : m - 1) * step;
    const ptrdiff_t next = last_of_m + between;
    const auto run = [&] {
        const ptrdiff_t extra = -carry.Next() & step;
        if constexpr (M != 0) {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((p[static_cast<ptrdiff_t>(I) * step] = color), ...);
            }(std::make_index_sequence<M>{});
        } else {
            int32_t i = 0;
            for (; i + 4 <= m; i += 4) {
                Pixel* const q = p + i * step;
                q[0] = color;
                q[step] = color;
                q[2 * step] = color;
                q[3 * step] = color;
            }
            for (; i < m; ++i) p[i * step] = color;
        }
        p[last_of_m + extra] = color;  // the extra pixel, or the last one again
        p += next + extra;
    };
    for (; count >= 2; count -= 2) {
        run();
        run();
    }
    if (count > 0) run();
    return p;
}

// Any run of n >= 1 pixels, `step` apart.
template <class Pixel>
inline void FillStepped(Pixel* p, Pixel color, ptrdiff_t step, int32_t n) {
    for (int32_t i = 0; i < n; ++i) p[i * step] = color;
}

// The whole segment from its first pixel p: rows (kRows, pixels side by side) or runs `step` apart,
// `between` the move from a run's last pixel to the next run's first.
template <bool kRows, class Pixel>
void WriteRuns(Pixel* p, Pixel color, const RunPlan& plan, ptrdiff_t step, ptrdiff_t between) {
    const int32_t m = plan.m, count = plan.full;
    const RunCarry carry(plan);
    if constexpr (kRows) {
        FillPixels(p, plan.first, color);
        p += plan.first - 1 + between;
        if (m < 4) p = WriteRowRuns<2, false>(p, color, count, m, carry, between);
        else if (m < 8) p = WriteRowRuns<4, false>(p, color, count, m, carry, between);
        else if (m < 16) p = WriteRowRuns<8, false>(p, color, count, m, carry, between);
        else p = WriteRowRuns<16, true>(p, color, count, m, carry, between);
    } else {
        FillStepped(p, color, step, plan.first);
        p += (plan.first - 1) * step + between;
        switch (m) {
            case 2: p = WriteSteppedRuns<2>(p, color, step, count, m, carry, between); break;
            case 3: p = WriteSteppedRuns<3>(p, color, step, count, m, carry, between); break;
            case 4: p = WriteSteppedRuns<4>(p, color, step, count, m, carry, between); break;
            case 5: p = WriteSteppedRuns<5>(p, color, step, count, m, carry, between); break;
            case 6: p = WriteSteppedRuns<6>(p, color, step, count, m, carry, between); break;
            case 7: p = WriteSteppedRuns<7>(p, color, step, count, m, carry, between); break;
            default: p = WriteSteppedRuns<0>(p, color, step, count, m, carry, between); break;
        }
    }
    // The last run takes what is left.
    const int32_t last = plan.total - plan.first - count * m - carry.Carries(plan, count);
    if constexpr (kRows) FillPixels(p, last, color);
    else FillStepped(p, color, step, last);
}

// Pointers are safe here: the end points lie in the shrunk clip rectangle, which lies inside the
// write area, and every pointer formed is a pixel of the segment. No stipple, so no mask.
template <class Pixel>
void DrawWidth1Runs(const LineStyle<Pixel>& s, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t&) {
    const WriteArea<Pixel>& a = s.area;
    // Order by x and take |dy| with masks rather than branches: the direction of one segment says
    // nothing about the next one's.
    const int32_t back = -static_cast<int32_t>(xb < xa);  // all ones: swap the end points
    const int32_t x0 = xa ^ ((xa ^ xb) & back), y0 = ya ^ ((ya ^ yb) & back);
    const int32_t dx = ((xb - xa) ^ back) - back, dy = ((yb - ya) ^ back) - back;
    const int32_t up = dy >> 31;  // all ones for a line going up
    const int32_t ady = (dy ^ up) - up;
    const ptrdiff_t row = (a.stride ^ static_cast<ptrdiff_t>(up)) - static_cast<ptrdiff_t>(up);
    Pixel* const p = a.origin + a.Offset(x0, y0);
    const Pixel c = s.color;
    if (dx >= 2 * ady) {  // rows
        if (ady == 0) return FillPixels(p, dx + 1, c);
        return WriteRuns<true>(p, c, PlanRuns(dx, ady), 1, row + 1);
    }
    // Columns or diagonal runs. A straight move goes a row (steep) or right (shallow), a diagonal
    // one a row and right.
    const bool steep = dx < ady;
    const int32_t major = steep ? ady : dx, minor = steep ? dx : ady;
    const ptrdiff_t straight = steep ? row : 1, diagonal = row + 1;
    if (minor == 0 || minor == major) return FillStepped(p, c, minor == 0 ? straight : diagonal, major + 1);
    const bool columns = major >= 2 * minor;
    WriteRuns<false>(p, c, PlanRuns(major, minor), columns ? straight : diagonal, columns ? diagonal : straight);
}

// ---- widths 2, 3 and 4+: a run across the line at every step ----

// The run of one step, as offsets from the walked pixel across the line (rows for shallow lines,
// columns for steep ones), and the row shift of the whole walk.
struct RunShape {
    int32_t lo;
    int32_t hi;
    int32_t shift;
};

// Width 2: the pixel and the one below (shallow) or right of it (steep); a line going up is walked
// one row lower.
struct Width2Run {
    static RunShape Of(bool, int32_t dy, int32_t) { return {0, 1, dy < 0 ? 1 : 0}; }
};
// Width 3: both neighbours across the line.
struct Width3Run {
    static RunShape Of(bool, int32_t, int32_t) { return {-1, 1, 0}; }
};
// Width 4 and more, with the true width: floor(w/2) on each side, and for odd w one more on the side
// the line travels to (right for steep lines; below for shallow lines unless they go up; dy = 0
// counts as going down, as it does for the walk's row step).
struct WideRun {
    static RunShape Of(bool steep, int32_t dy, int32_t w) {
        const int32_t h = w / 2, extra = w & 1;
        if (!steep && dy < 0) return {-h - extra, h, 0};
        return {-h, h + extra, 0};
    }
};

template <class Pixel, bool kStippled, class Shape, class Write = StorePixels<Pixel>>
void DrawRuns(const LineStyle<Pixel>& s, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t& mask) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const WriteArea<Pixel>& a = s.area;
    Pixel* const base = a.origin;
    const Write write(s);
    const int32_t dx = xb - xa, dy = yb - ya;
    const bool steep = dx < (dy < 0 ? -dy : dy);
    const RunShape run = Shape::Of(steep, dy, s.width);
    const int32_t y_start = ya + run.shift;
    const ptrdiff_t off = a.Offset(xa, y_start);
    if (steep) {
        // Horizontal runs: one contiguous fill per step, cut to the area.
        const auto plot = [&](ptrdiff_t o, int32_t x, int32_t y) {
            if (y < a.y0 || y > a.y1) return;
            const int32_t left = x + run.lo < a.x0 ? a.x0 : x + run.lo;
            const int32_t right = x + run.hi > a.x1 ? a.x1 : x + run.hi;
            if (left > right) return;
            write.Row(base + (o + (left - x)), right - left + 1);
        };
        WalkSegment<true, kStippled>(xa, y_start, off, dx, dy, a.stride, s.pattern, mask, plot);
    } else {
        // Vertical runs, cut to the area.
        const auto plot = [&](ptrdiff_t o, int32_t x, int32_t y) {
            if (x < a.x0 || x > a.x1) return;
            const int32_t top = y + run.lo < a.y0 ? a.y0 : y + run.lo;
            const int32_t bottom = y + run.hi > a.y1 ? a.y1 : y + run.hi;
            ptrdiff_t q = o + static_cast<ptrdiff_t>(top - y) * a.stride;
            for (int32_t r = top; r <= bottom; ++r, q += a.stride) write.One(base + q);
        };
        WalkSegment<false, kStippled>(xa, y_start, off, dx, dy, a.stride, s.pattern, mask, plot);
    }
}

// The drawer for a line width w >= 1 (4 and more share one drawer with the true width). `inside`:
// the shrunk clip rectangle lies inside the write area, so width-1 pixels need no test.
template <class Pixel>
SegmentDrawer<Pixel> ChooseSegmentDrawer(int32_t w, bool stippled, bool inside) {
    static constexpr SegmentDrawer<Pixel> kPlain[] = {
        &DrawWidth1<Pixel, false, true>,          &DrawWidth1Runs<Pixel>,
        &DrawRuns<Pixel, false, Width2Run>,       &DrawRuns<Pixel, false, Width3Run>,
        &DrawRuns<Pixel, false, WideRun>,
    };
    static constexpr SegmentDrawer<Pixel> kStippledSet[] = {
        &DrawWidth1<Pixel, true, true>,           &DrawWidth1<Pixel, true, false>,
        &DrawRuns<Pixel, true, Width2Run>,        &DrawRuns<Pixel, true, Width3Run>,
        &DrawRuns<Pixel, true, WideRun>,
    };
    const int32_t index = w == 1 ? (inside ? 1 : 0) : (w < 4 ? w : 4);
    return stippled ? kStippledSet[index] : kPlain[index];
}

}  // namespace vfw::raster
