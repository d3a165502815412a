// The spans of the even-odd filler: a plain span in the completed colour and a pattern span copied
// from the bound pattern image. Chosen once per polygon, never per span.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/PatternImage.h"
#include "render/RasterContext.h"
#include "render/raster/WriteArea.h"

namespace vfw::raster {

inline constexpr int32_t kPatternSize = 32;  // pattern rows are 32 pixels and repeat every 32 rows

// Spans are patterned with CAP_POLYGON_PATTERN and a pattern bound.
inline bool PatternedSpans(const RasterContext& ctx) { return ctx.pattern_enabled != 0 && ctx.pattern != nullptr; }

// The bound pattern as 32-pixel rows in the painter format of F; null when the image has nothing to
// give (no pixels, too small, no memory). The one place that asks the pattern image for its rows.
template <class F>
inline const typename F::Pixel* PatternRowsFor(const RasterContext& ctx) {
    return static_cast<const typename F::Pixel*>(ctx.pattern->PatternRows(F::kCode));
}

template <class Pixel>
struct SpanTarget {
    WriteArea<Pixel> area;
    int32_t clip_x1 = -1;             // the pattern span stops before this column
    Pixel color = 0;                  // plain spans
    const Pixel* pattern = nullptr;   // pattern spans: 32 x 32 pixels
};

// Row j from min(xa, xb) to max(xa, xb), both included, cut to the write area.
template <class Pixel>
struct PlainSpan {
    static void Draw(const SpanTarget<Pixel>& t, int32_t j, int32_t xa, int32_t xb) {
        const WriteArea<Pixel>& a = t.area;
        if (j < a.y0 || j > a.y1) return;
        int32_t from = xa < xb ? xa : xb, to = xa < xb ? xb : xa;
        if (from < a.x0) from = a.x0;
        if (to > a.x1) to = a.x1;
        if (from <= to) FillPixels(a.Row(j) + from, to - from + 1, t.color);
    }
};

// Row j mod 32 of the pattern, its first column at the span's left end, over the columns from the
// left end (included) to the right end (excluded): unlike the plain span the right end is left
// out. Copied in 32-pixel blocks.
template <class Pixel>
struct PatternSpan {
    static void Draw(const SpanTarget<Pixel>& t, int32_t j, int32_t xa, int32_t xb) {
        const WriteArea<Pixel>& a = t.area;
        if (j < a.y0 || j > a.y1) return;
        const int32_t left = xa < xb ? xa : xb, right = xa < xb ? xb : xa;
        int32_t from = left > a.x0 ? left : a.x0;
        int32_t end = right < t.clip_x1 ? right : t.clip_x1;
        if (end > a.x1 + 1) end = a.x1 + 1;
        if (from >= end) return;
        const Pixel* row = t.pattern + (j & (kPatternSize - 1)) * kPatternSize;  // j >= 0 here
        Pixel* dst = a.Row(j) + from;
        int32_t phase = (from - left) & (kPatternSize - 1);
        int32_t left_over = end - from;
        while (left_over > 0) {
            const int32_t n = kPatternSize - phase < left_over ? kPatternSize - phase : left_over;
            std::memcpy(dst, row + phase, static_cast<size_t>(n) * sizeof(Pixel));
            dst += n;
            left_over -= n;
            phase = 0;
        }
    }
};

}  // namespace vfw::raster
