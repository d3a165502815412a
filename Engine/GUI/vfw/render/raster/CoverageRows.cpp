#include "render/raster/CoverageRows.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/CpuVariants.h"
#include "render/PixelFormat.h"

namespace vfw::raster {
namespace {

using U8x16 = uint8_t __attribute__((vector_size(16)));
using U16x16 = uint16_t __attribute__((vector_size(32)));
using U64x2 = uint64_t __attribute__((vector_size(16)));
using U32x8 = uint32_t __attribute__((vector_size(32)));

// One pixel by the same rule.
[[gnu::always_inline]] inline uint32_t CoverPixel(uint32_t d, uint32_t color, uint32_t c) {
    if (c == 0) return d;
    if (c == 255) return color | 0xff000000u;
    return Format8888::MixColor(color, d, c) | (d & 0xff000000u);
}

// A row of n < 8 pixels, one at a time. Out of line: glyph rows are mostly whole steps, and kept
// apart this loop costs them nothing.
[[gnu::noinline]] void CoverTail(uint32_t* p, const uint8_t* c, int32_t n, uint32_t color, bool alpha_mode) {
    for (int32_t i = 0; i < n; ++i) p[i] = CoverPixel(p[i], color, alpha_mode && c[i] != 0 ? 255u : c[i]);
}

// Eight pixels per step, in 16-bit lanes without unpacking: the even bytes of the pixels (blue,
// red) and the odd bytes (green, alpha) are mixed apart, s * w + d * (255 - w) <= 255 * 255 fitting a
// lane. A pixel's weight goes to its three colour lanes; its alpha lane weighs 255 at full coverage
// (the colour's alpha 0xff is written) and 0 otherwise (the pixel's alpha stays). Weight 255 selects
// the colour and weight 0 the pixel, unmixed, as the rule has it. Whole images at a time: a glyph
// row is a few steps, and the constants are made once. Inlined into each processor variant of the
// entry point, so that they are built for it too.
template <bool kAlphaMode>
[[gnu::always_inline]] inline void Cover8(uint32_t* d, uint64_t c8, const U16x16& se, const U16x16& so,
                                          const U16x16& green_lanes) {
    const U64x2 q = {c8, 0};  // built in a register: a store of 8 bytes read back as 16 would stall
    U8x16 cv = reinterpret_cast<U8x16>(q);
    if constexpr (kAlphaMode) cv = reinterpret_cast<U8x16>(cv != 0);  // every covered pixel at 255
    // Each pixel's weight in both lanes of its even half; bytes 8..15 of cv are 0.
    const U16x16 we = reinterpret_cast<U16x16>(__builtin_shufflevector(
        cv, cv, 0, 8, 0, 8, 1, 8, 1, 8, 2, 8, 2, 8, 3, 8, 3, 8, 4, 8, 4, 8, 5, 8, 5, 8, 6, 8, 6, 8, 7, 8, 7, 8));
    const auto full = we == 255;  // in both lanes of a pixel, alpha included
    const U16x16 wo = we & (green_lanes | reinterpret_cast<U16x16>(full));
    U16x16 dv;
    std::memcpy(&dv, d, 32);
    const U16x16 de = dv & 0xff, dodd = dv >> 8;
    const U16x16 me = (se * we + de * (255 - we)) >> 8;
    const U16x16 mo = (so * wo + dodd * (255 - wo)) >> 8;
    const U16x16 re = full ? se : (we == 0 ? de : me);
    const U16x16 ro = full ? so : (wo == 0 ? dodd : mo);
    const U16x16 out = re | (ro << 8);
    std::memcpy(d, &out, 32);
}

// The bytes of an 8-byte load that come last in memory, `keep` of them (1..7), as a mask of it.
constexpr uint64_t LastBytes(int32_t keep) {
    const auto cleared = static_cast<uint32_t>(8 * (8 - keep));
    return std::endian::native == std::endian::little ? ~uint64_t{0} << cleared : ~uint64_t{0} >> cleared;
}

template <bool kAlphaMode>
[[gnu::always_inline]] inline void CoverRows(uint32_t* d, ptrdiff_t stride, const uint8_t* cov, ptrdiff_t cov_stride,
                                             int32_t n, int32_t rows, uint32_t color) {
    const uint32_t full = color | 0xff000000u;
    const auto s_blue = static_cast<uint16_t>(full & 0xff), s_red = static_cast<uint16_t>((full >> 16) & 0xff);
    const auto s_green = static_cast<uint16_t>((full >> 8) & 0xff);
    const U16x16 se = {s_blue, s_red, s_blue, s_red, s_blue, s_red, s_blue, s_red,
                       s_blue, s_red, s_blue, s_red, s_blue, s_red, s_blue, s_red};
    const U16x16 so = {s_green, 255, s_green, 255, s_green, 255, s_green, 255,
                       s_green, 255, s_green, 255, s_green, 255, s_green, 255};
    const U16x16 green_lanes = {0xffff, 0, 0xffff, 0, 0xffff, 0, 0xffff, 0,
                                0xffff, 0, 0xffff, 0, 0xffff, 0, 0xffff, 0};
    const U32x8 solid = U32x8{} + full;
    // Glyph rows are mostly empty around the strokes, and the inside of a wide stroke is whole.
    const auto step = [&](uint32_t* p, uint64_t c8) {
        if (c8 == 0) return;
        if (c8 == ~uint64_t{0}) {
            std::memcpy(p, &solid, 32);
            return;
        }
        Cover8<kAlphaMode>(p, c8, se, so, green_lanes);
    };
    const int32_t groups = n / 8, tail = n & 7;
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* c = cov + row * cov_stride;
        uint32_t* p = d + row * stride;
        for (int32_t g = 0; g < groups; ++g) {
            uint64_t c8;
            std::memcpy(&c8, c + 8 * g, 8);
            step(p + 8 * g, c8);
        }
    }
    if (tail == 0) return;
    if (groups == 0) {
        for (int32_t row = 0; row < rows; ++row) CoverTail(d + row * stride, cov + row * cov_stride, n, color, kAlphaMode);
        return;
    }
    // The last pixels of a row as one more step of the eight that end the row, the weights of the
    // pixels already drawn cleared (weight 0 leaves a pixel as it is). A second pass: read straight
    // after the overlapping step's write, the pixels would wait for it.
    const uint64_t keep = LastBytes(tail);
    for (int32_t row = 0; row < rows; ++row) {
        uint64_t c8;
        std::memcpy(&c8, cov + row * cov_stride + (n - 8), 8);
        step(d + row * stride + (n - 8), c8 & keep);
    }
}

}  // namespace

VFW_CPU_VARIANTS void CoverageRows8888(uint32_t* d, ptrdiff_t stride, const uint8_t* cov, ptrdiff_t cov_stride,
                                       int32_t n, int32_t rows, uint32_t color, bool alpha_mode) {
    if (alpha_mode) CoverRows<true>(d, stride, cov, cov_stride, n, rows, color);
    else CoverRows<false>(d, stride, cov, cov_stride, n, rows, color);
}

}  // namespace vfw::raster
