// Segment drawers of the plain line routines: one Bresenham walk, specialised per width class
// (1, 2, 3, 4 and more) and per stipple, chosen once per primitive so that the walk itself tests
// nothing but its own error term. Written over the stored pixel word: the two 16-bit formats share
// one set, ARGB8888 has its own.
//
// Where pixels land. The caller clips the segment to the clip rectangle shrunk by half the width, so
// the walked pixel and every run of width 3 and more stay inside the clip rectangle. Two things can
// still reach past it: the width-2 walk of a line going up starts one row below its end point (its
// neighbour row can then be the row under the clip rectangle), and a clip rectangle larger than the
// buffer. Runs are therefore cut to the write area (clip rectangle cut to the buffer) once per step.
// The width-1 drawer has an unchecked form, used when the shrunk rectangle lies inside the write
// area, and a checked one for the rest.
#pragma once

#include <cstdint>
#include <utility>

#include "render/raster/WriteArea.h"

namespace vfw::raster {

template <class Pixel>
struct LineStyle {
    WriteArea<Pixel> area;
    Pixel color = 0;
    int32_t width = 1;
    uint16_t pattern = 0xffff;  // stipple bits, used by the stippled drawers only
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
// instead of pointers so that a walk shifted past the area never forms an out-of-range pointer.
template <bool kSteep, bool kStippled, class Plot>
inline void WalkSegment(int32_t x, int32_t y, ptrdiff_t off, int32_t dx, int32_t dy, ptrdiff_t stride,
                        uint16_t pattern, uint16_t& mask, const Plot& plot) {
    const int32_t ady = dy < 0 ? -dy : dy;
    const int32_t ystep = dy < 0 ? -1 : 1;
    const ptrdiff_t row_step = dy < 0 ? -stride : stride;
    if constexpr (kSteep) {
        int32_t err = ady >> 1;
        for (int32_t i = 0; i <= ady; ++i) {
            if constexpr (kStippled) {
                if (StippleStep(mask, pattern)) plot(off, x, y);
            } else {
                plot(off, x, y);
            }
            err -= dx;
            y += ystep;
            off += row_step;
            if (err < 0) {
                ++x;
                ++off;
                err += ady;
            }
        }
    } else {
        int32_t err = dx >> 1;
        for (int32_t i = 0; i <= dx; ++i) {
            if constexpr (kStippled) {
                if (StippleStep(mask, pattern)) plot(off, x, y);
            } else {
                plot(off, x, y);
            }
            err -= ady;
            ++x;
            ++off;
            if (err < 0) {
                y += ystep;
                off += row_step;
                err += dx;
            }
        }
    }
}

// ---- width 1 ----

template <class Pixel, bool kStippled, bool kChecked>
void DrawWidth1(const LineStyle<Pixel>& s, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t& mask) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const WriteArea<Pixel>& a = s.area;
    Pixel* const base = a.origin;
    const Pixel c = s.color;
    const auto plot = [&](ptrdiff_t off, int32_t x, int32_t y) {
        if constexpr (kChecked) {
            if (x < a.x0 || x > a.x1 || y < a.y0 || y > a.y1) return;
        }
        base[off] = c;
    };
    const int32_t dx = xb - xa, dy = yb - ya;
    const ptrdiff_t off = a.Offset(xa, ya);
    if (dx < (dy < 0 ? -dy : dy)) {
        WalkSegment<true, kStippled>(xa, ya, off, dx, dy, a.stride, s.pattern, mask, plot);
    } else {
        WalkSegment<false, kStippled>(xa, ya, off, dx, dy, a.stride, s.pattern, mask, plot);
    }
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

template <class Pixel, bool kStippled, class Shape>
void DrawRuns(const LineStyle<Pixel>& s, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t& mask) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const WriteArea<Pixel>& a = s.area;
    Pixel* const base = a.origin;
    const Pixel c = s.color;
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
            if (left <= right) FillPixels(base + (o + (left - x)), right - left + 1, c);
        };
        WalkSegment<true, kStippled>(xa, y_start, off, dx, dy, a.stride, s.pattern, mask, plot);
    } else {
        // Vertical runs, cut to the area.
        const auto plot = [&](ptrdiff_t o, int32_t x, int32_t y) {
            if (x < a.x0 || x > a.x1) return;
            const int32_t top = y + run.lo < a.y0 ? a.y0 : y + run.lo;
            const int32_t bottom = y + run.hi > a.y1 ? a.y1 : y + run.hi;
            ptrdiff_t q = o + static_cast<ptrdiff_t>(top - y) * a.stride;
            for (int32_t r = top; r <= bottom; ++r, q += a.stride) base[q] = c;
        };
        WalkSegment<false, kStippled>(xa, y_start, off, dx, dy, a.stride, s.pattern, mask, plot);
    }
}

// The drawer for a line width w >= 1 (4 and more share one drawer with the true width). `inside`:
// the shrunk clip rectangle lies inside the write area, so width-1 pixels need no test.
template <class Pixel>
SegmentDrawer<Pixel> ChooseSegmentDrawer(int32_t w, bool stippled, bool inside) {
    static constexpr SegmentDrawer<Pixel> kPlain[] = {
        &DrawWidth1<Pixel, false, true>,          &DrawWidth1<Pixel, false, false>,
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
