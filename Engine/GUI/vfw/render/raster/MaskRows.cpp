#include "render/raster/MaskRows.h"

#include <cstring>

#include "platform/CpuVariants.h"

// A glyph row is one or two source bytes, so the cost is per row, not per pixel: eight pixels are
// one 16-byte (RGB565) or 32-byte (ARGB8888) vector, which the AVX2 variant handles as one register
// where the baseline splits it in two.
namespace vfw::raster {
namespace {

// kCount pixels in one vector. A typedef, not an alias: an alias drops the attribute of a size that
// depends on a template parameter without a word.
template <class Pixel, int kCount>
struct PixelLanes {
    typedef Pixel Lanes __attribute__((vector_size(kCount * sizeof(Pixel))));
    static_assert(sizeof(Lanes) == kCount * sizeof(Pixel));
};

// For each byte of a mask, its eight pixels as lanes: all ones where the bit is set, the first pixel
// in the top bit.
template <class Pixel>
struct MaskLaneTable {
    alignas(32) Pixel lanes[256][8];
    constexpr MaskLaneTable() : lanes() {
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t k = 0; k < 8; ++k) lanes[b][k] = ((b >> (7 - k)) & 1u) ? static_cast<Pixel>(~Pixel{0}) : Pixel{0};
    }
};
template <class Pixel>
constexpr MaskLaneTable<Pixel> kMaskLanes{};

template <class Pixel>
using Lanes8 = typename PixelLanes<Pixel, 8>::Lanes;

// Eight pixels at p from mask byte b (not 0).
template <class Pixel>
[[gnu::always_inline]] inline void Put8(Pixel* p, uint32_t b, const Lanes8<Pixel>& ink) {
    Lanes8<Pixel> set, v;
    std::memcpy(&set, kMaskLanes<Pixel>.lanes[b], sizeof set);
    std::memcpy(&v, p, sizeof v);
    v = (v & ~set) | (ink & set);
    std::memcpy(p, &v, sizeof v);
}

// kLanes pixels from their lane masks, as the whole bytes are written.
template <class Pixel, int kLanes>
[[gnu::always_inline]] inline void Part(Pixel* p, const Pixel* set_lanes, const Lanes8<Pixel>& ink) {
    using Few = typename PixelLanes<Pixel, kLanes>::Lanes;
    Few set, v, few_ink;
    std::memcpy(&set, set_lanes, sizeof set);
    std::memcpy(&v, p, sizeof v);
    std::memcpy(&few_ink, &ink, sizeof few_ink);
    v = (v & ~set) | (few_ink & set);
    std::memcpy(p, &v, sizeof v);
}

// The n (1..7) pixels after the last whole byte, whose first bit is bit `shift` of *s, in lanes of
// four, two and one so that no pixel past the row is touched. The next source byte is read only when
// those pixels reach into it: it may lie past the row.
template <class Pixel>
[[gnu::always_inline]] inline void Tail(Pixel* p, const uint8_t* s, uint32_t shift, uint32_t n, const Lanes8<Pixel>& ink,
                                        Pixel color) {
    uint32_t b = uint32_t{s[0]} << shift;
    if (shift + n > 8u) b |= uint32_t{s[1]} >> (8u - shift);
    b &= (0xff00u >> n) & 0xffu;
    if (b == 0) return;
    const Pixel* set = kMaskLanes<Pixel>.lanes[b];
    if (n & 4u) {
        Part<Pixel, 4>(p, set, ink);
        p += 4;
        set += 4;
    }
    if (n & 2u) {
        Part<Pixel, 2>(p, set, ink);
        p += 2;
        set += 2;
    }
    if (n & 1u) *p = static_cast<Pixel>((*p & ~*set) | (color & *set));
}

// Rows of 9..15 pixels (a glyph 15 wide is most of them): the first eight pixels and the last
// eight, which overlap, as two eight-lane stores. Both are read before either is written (a load
// of bytes just stored in part would wait for the store), and a pixel both cover gets the same bit
// in both, so the row comes out as pixel by pixel.
template <class Pixel, bool kShifted>
[[gnu::always_inline]] inline void Rows9To15(Pixel* d, ptrdiff_t stride, const uint8_t* s, ptrdiff_t row_bytes,
                                             uint32_t shift, int32_t n, int32_t rows, const Lanes8<Pixel>& ink) {
    // The last eight pixels start at bit `last` of the row's first byte: in byte last / 8, and in the
    // next one too unless they begin on a byte (that byte holds the row's last pixel).
    const uint32_t last = shift + static_cast<uint32_t>(n) - 8u;
    const uint32_t at = last >> 3, k = last & 7u;
    const ptrdiff_t back = n - 8;
    for (int32_t r = 0; r < rows; ++r, s += row_bytes) {
        Pixel* p = d + r * stride;
        uint32_t b0, b1;
        if constexpr (kShifted) {
            b0 = ((uint32_t{s[0]} << shift) | (uint32_t{s[1]} >> (8u - shift))) & 0xffu;
            b1 = s[at];
            if (k != 0) b1 = ((b1 << k) | (uint32_t{s[at + 1]} >> (8u - k))) & 0xffu;
            if ((b0 | b1) == 0) continue;
        } else {
            // The row is its first two bytes (9..15 pixels from bit 0); without the bits after the
            // row's last pixel, its last eight pixels are the low byte.
            const uint32_t bits = ((uint32_t{s[0]} << 8) | s[1]) >> (8u - k);
            if (bits == 0) continue;
            b0 = s[0];
            b1 = bits & 0xffu;
        }
        Lanes8<Pixel> set0, set1, v0, v1;
        std::memcpy(&set0, kMaskLanes<Pixel>.lanes[b0], sizeof set0);
        std::memcpy(&set1, kMaskLanes<Pixel>.lanes[b1], sizeof set1);
        std::memcpy(&v0, p, sizeof v0);
        std::memcpy(&v1, p + back, sizeof v1);
        v0 = (v0 & ~set0) | (ink & set0);
        v1 = (v1 & ~set1) | (ink & set1);
        std::memcpy(p + back, &v1, sizeof v1);
        std::memcpy(p, &v0, sizeof v0);
    }
}

template <class Pixel, bool kShifted>
[[gnu::always_inline]] inline void RowsFrom(Pixel* d, ptrdiff_t stride, const uint8_t* src, ptrdiff_t row_bytes,
                                            int32_t sx, int32_t n, int32_t rows, Pixel color) {
    // Source bit sx + i is bit `shift` of byte i / 8 onwards; a byte that straddles two source bytes
    // takes the second only where pixel sx + i + 7 lies in it, inside the row.
    const uint32_t shift = static_cast<uint32_t>(sx) & 7u;
    const int32_t groups = n >> 3;
    const uint8_t* s = src + (sx >> 3);
    const Lanes8<Pixel> ink = Lanes8<Pixel>{} + color;
    if (groups == 1 && (n & 7)) {
        Rows9To15<Pixel, kShifted>(d, stride, s, row_bytes, shift, n, rows, ink);
        return;
    }
    for (int32_t r = 0; r < rows; ++r, s += row_bytes) {
        Pixel* p = d + r * stride;
        const uint8_t* end = s + groups;
        for (const uint8_t* q = s; q != end; ++q, p += 8) {
            uint32_t b = *q;
            if constexpr (kShifted) b = ((b << shift) | (uint32_t{q[1]} >> (8u - shift))) & 0xffu;
            if (b != 0) Put8<Pixel>(p, b, ink);
        }
        if (n & 7) Tail<Pixel>(p, end, shift, static_cast<uint32_t>(n & 7), ink, color);
    }
}

template <class Pixel>
[[gnu::always_inline]] inline void Rows(Pixel* d, ptrdiff_t stride, const uint8_t* src, ptrdiff_t row_bytes,
                                        int32_t sx, int32_t n, int32_t rows, Pixel color) {
    if ((sx & 7) == 0) {
        RowsFrom<Pixel, false>(d, stride, src, row_bytes, sx, n, rows, color);
    } else {
        RowsFrom<Pixel, true>(d, stride, src, row_bytes, sx, n, rows, color);
    }
}

}  // namespace

VFW_CPU_VARIANTS void MaskRows(uint16_t* d, ptrdiff_t stride, const uint8_t* src, ptrdiff_t row_bytes, int32_t sx,
                               int32_t n, int32_t rows, uint16_t color) {
    Rows(d, stride, src, row_bytes, sx, n, rows, color);
}

VFW_CPU_VARIANTS void MaskRows(uint32_t* d, ptrdiff_t stride, const uint8_t* src, ptrdiff_t row_bytes, int32_t sx,
                               int32_t n, int32_t rows, uint32_t color) {
    Rows(d, stride, src, row_bytes, sx, n, rows, color);
}

}  // namespace vfw::raster
