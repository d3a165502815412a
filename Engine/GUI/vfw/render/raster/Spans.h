// The spans of the even-odd filler: a plain span in the completed colour and a pattern span copied
// from the bound pattern image, each either stored or, for the blended filler, mixed in with the
// painter alpha. Chosen once per polygon, never per span.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/PatternImage.h"
#include "render/RasterContext.h"
#include "render/raster/BlendedPixels.h"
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
    uint64_t color8 = 0;              // the colour repeated over 8 bytes, for short plain spans
    const Pixel* pattern = nullptr;   // pattern spans: 32 x 32 pixels
    uint8_t alpha = 255;              // blended spans: the weight of the colour or pattern pixel

    void SetColor(Pixel c) {
        color = c;
        color8 = uint64_t{c} * (sizeof(Pixel) == 2 ? 0x0001000100010001ull : 0x0000000100000001ull);
    }
};

// Fills n >= 1 pixels of a polygon span. Such spans are mostly a few pixels long, where a call and
// the set-up of a vector loop cost more than the pixels: up to 64 bytes are written as a pair of
// equal stores from both ends (where they overlap, the same colour is written twice), up to 512 as
// 16-byte stores and a last one that ends with the span; longer spans go to FillPixels.
template <class Pixel>
inline void FillSpan(Pixel* p, int32_t n, Pixel color, uint64_t c8) {
    static_assert(sizeof(Pixel) == 2 || sizeof(Pixel) == 4);
    const size_t bytes = static_cast<size_t>(n) * sizeof(Pixel);
    unsigned char* const b = reinterpret_cast<unsigned char*>(p);
    unsigned char* const e = b + bytes;
    const uint64_t c16[2] = {c8, c8};
    if (bytes >= 16) {
        if (bytes <= 32) {
            std::memcpy(b, c16, 16);
            std::memcpy(e - 16, c16, 16);
        } else if (bytes <= 64) {
            std::memcpy(b, c16, 16);
            std::memcpy(b + 16, c16, 16);
            std::memcpy(e - 32, c16, 16);
            std::memcpy(e - 16, c16, 16);
        } else if (bytes <= 512) {
            for (unsigned char* q = b; q < e - 16; q += 16) std::memcpy(q, c16, 16);
            std::memcpy(e - 16, c16, 16);
        } else {
            FillPixels(p, n, color);
        }
    } else if (bytes >= 8) {
        std::memcpy(b, &c8, 8);
        std::memcpy(e - 8, &c8, 8);
    } else if (bytes >= 4) {
        const uint32_t c4 = static_cast<uint32_t>(c8);
        std::memcpy(b, &c4, 4);
        std::memcpy(e - 4, &c4, 4);
    } else {
        *p = color;  // one 16-bit pixel
    }
}

// How span pixels are written. Store: the colour, or the pattern row, as is.
template <class Pixel>
struct StoreSpanPixels {
    Pixel color;
    uint64_t color8;
    explicit StoreSpanPixels(const SpanTarget<Pixel>& t) : color(t.color), color8(t.color8) {}
    void Fill(Pixel* p, int32_t n) const { FillSpan(p, n, color, color8); }
};
template <class Pixel>
struct StorePatternPixels {
    explicit StorePatternPixels(const SpanTarget<Pixel>&) {}
    void Copy(Pixel* p, const Pixel* src, int32_t n) const {
        std::memcpy(p, src, static_cast<size_t>(n) * sizeof(Pixel));
    }
};
// Mix: every pixel becomes mix(colour or pattern pixel, pixel, alpha) with the alpha bits set.
template <class F>
struct MixSpanPixels : MixPixels<F> {
    using Pixel = typename F::Pixel;
    explicit MixSpanPixels(const SpanTarget<Pixel>& t) : MixPixels<F>{t.color, t.alpha} {}
    void Fill(Pixel* p, int32_t n) const { this->Row(p, n); }
};

// Row j from min(xa, xb) to max(xa, xb), both included, cut to the write area.
template <class Pixel, class Write = StoreSpanPixels<Pixel>>
struct PlainSpan {
    static void Draw(const SpanTarget<Pixel>& t, int32_t j, int32_t xa, int32_t xb) {
        if (j < t.area.y0 || j > t.area.y1) return;
        OnRow(t, j).Cut(xa < xb ? xa : xb, xa < xb ? xb : xa);
    }

    // The spans of one row of the write area, with their ends in order (left <= right), as the
    // filler's sorted crossings give them. What stays the same along the row is taken once.
    class OnRow {
    public:
        OnRow(const SpanTarget<Pixel>& t, int32_t j) : row_(t.area.Row(j)), x0_(t.area.x0), x1_(t.area.x1), write_(t) {}
        void Cut(int32_t left, int32_t right) const {
            const int32_t from = left < x0_ ? x0_ : left, to = right > x1_ ? x1_ : right;
            if (from <= to) write_.Fill(row_ + from, to - from + 1);
        }
        // Both ends known to lie in the write area.
        void Inside(int32_t left, int32_t right) const { write_.Fill(row_ + left, right - left + 1); }

    private:
        Pixel* row_;
        int32_t x0_, x1_;
        Write write_;
    };
};

// Row j mod 32 of the pattern, its first column at the span's left end, over the columns from the
// left end (included) to the right end (excluded): unlike the plain span the right end is left
// out. Copied in 32-pixel blocks.
template <class Pixel, class Write = StorePatternPixels<Pixel>>
struct PatternSpan {
    static void Draw(const SpanTarget<Pixel>& t, int32_t j, int32_t xa, int32_t xb) {
        if (j < t.area.y0 || j > t.area.y1) return;
        OnRow(t, j).Cut(xa < xb ? xa : xb, xa < xb ? xb : xa);
    }

    // The spans of one row of the write area, ends in order, as for plain spans.
    class OnRow {
    public:
        OnRow(const SpanTarget<Pixel>& t, int32_t j)
            : row_(t.area.Row(j)),
              pattern_row_(t.pattern + (j & (kPatternSize - 1)) * kPatternSize),  // j >= 0 here
              x0_(t.area.x0),
              end_(t.clip_x1 < t.area.x1 + 1 ? t.clip_x1 : t.area.x1 + 1),
              write_(t) {}
        void Cut(int32_t left, int32_t right) const {
            const int32_t from = left > x0_ ? left : x0_;
            const int32_t end = right < end_ ? right : end_;
            if (from >= end) return;
            Pixel* dst = row_ + from;
            int32_t phase = (from - left) & (kPatternSize - 1);
            int32_t left_over = end - from;
            while (left_over > 0) {
                const int32_t n = kPatternSize - phase < left_over ? kPatternSize - phase : left_over;
                write_.Copy(dst, pattern_row_ + phase, n);
                dst += n;
                left_over -= n;
                phase = 0;
            }
        }
        // Pattern spans are not where the time goes: the same path as a cut span.
        void Inside(int32_t left, int32_t right) const { Cut(left, right); }

    private:
        Pixel* row_;
        const Pixel* pattern_row_;
        int32_t x0_;
        int32_t end_;  // the first column left out: min(clip x1, x1 + 1)
        Write write_;
    };
};

// The spans of the blended filler.
template <class F>
using BlendedSpan = PlainSpan<typename F::Pixel, MixSpanPixels<F>>;
template <class F>
using BlendedPatternSpan = PatternSpan<typename F::Pixel, MixSpanPixels<F>>;

}  // namespace vfw::raster
