// Image transfer at the raster position: colour keys, written values, bit orders, coverage masks,
// blended transfer, clipping and the raster position, typed over the three painter formats.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../../support/PaintedSurface.h"
#include "RasterTestSupport.h"
#include "platform/Memory.h"
#include "render/FormatPainter.h"
#include "render/Palette.h"
#include "render/raster/Images.h"

using namespace rastertest;

namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

template <class F>
constexpr bool Is1555 = F::kCode == vfw::PIXEL_ARGB1555;
template <class F>
constexpr bool Is565 = F::kCode == vfw::PIXEL_RGB565;

// An independent model of the mixing rule: each channel widened to 8 bits, mixed with w and 255 - w,
// divided by 256 and narrowed back. Channels given as (shift, bits) of the pixel.
template <class F>
uint32_t ModelMix(uint32_t s, uint32_t d, uint32_t w) {
    struct Channel {
        int shift, bits;
    };
    std::vector<Channel> channels;
    if constexpr (Is565<F>) channels = {{11, 5}, {5, 6}, {0, 5}};
    else if constexpr (Is1555<F>) channels = {{10, 5}, {5, 5}, {0, 5}};
    else channels = {{16, 8}, {8, 8}, {0, 8}};
    uint32_t out = 0;
    for (const Channel& c : channels) {
        const uint32_t mask = (1u << c.bits) - 1;
        const uint32_t s8 = ((s >> c.shift) & mask) << (8 - c.bits);
        const uint32_t d8 = ((d >> c.shift) & mask) << (8 - c.bits);
        const uint32_t m = (s8 * w + d8 * (255 - w)) / 256;
        out |= (m >> (8 - c.bits)) << c.shift;
    }
    return out;
}

// The alpha bits a drawn opaque pixel carries, and those plain indexed transfer adds to the palette
// colour without alpha mode.
template <class F>
constexpr uint32_t kAlpha = Is1555<F> ? 0x8000u : Is565<F> ? 0u : 0xff000000u;
template <class F>
constexpr uint32_t kIndexedSet = Is1555<F> ? 0x8000u : 0u;

template <class F>
class ImagesTest : public ::testing::Test {
protected:
    using Pixel = typename F::Pixel;
    static constexpr int kW = 12, kH = 8;

    ImagesTest() : s_(kW, kH) { s_.ctx.palette_table = palette_; }

    // Draws with the plain or blended set at raster position (x, y).
    void Draw(bool blended, int x, int y, int w, int h, int type, const void* data,
              const uint32_t* table = vfw::IdentityIndexTable()) {
        s_.ctx.raster_x = x;
        s_.ctx.raster_y = y;
        const vfw::ImageRoutines& set =
            blended ? vfw::BlendedImageRoutinesFor<F>() : vfw::PlainImageRoutinesFor<F>();
        vfw::PlaceImage(s_.ctx, &set, w, h, type, data, table, kPaletteCount);
    }
    // Fills the buffer (not the guard band) with v.
    void Fill(Pixel v) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) Put(x, y, v);
    }
    void Put(int x, int y, Pixel v) {
        std::memcpy(s_.buffer_.pixels + y * s_.buffer_.stride + x * int(sizeof(Pixel)), &v, sizeof v);
    }
    uint32_t At(int x, int y) const { return s_.At(x, y); }

    static constexpr int kPaletteCount = 16;
    Pixel palette_[kPaletteCount] = {};
    TestSurface<Pixel> s_;
};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(ImagesTest, Formats);

// One pixel of each source form, written with the plain set in both alpha modes; the expected
// values are worked out by hand from the written-value table.
TYPED_TEST(ImagesTest, WrittenValueTablePerSourceFormAndAlphaMode) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    const uint16_t w16_clear = 0x2d4a, w16_set = 0xad4a;  // r = 11, g = 10, b = 10
    const uint8_t w24[3] = {0x12, 0x34, 0x56};
    const uint32_t w32 = 0x80123456u;
    const uint8_t w8 = 3;
    // The painter colour only matters for 24-bit sources in alpha mode (its alpha).
    this->s_.ctx.color = Is1555<F> ? 0x1234u : Is565<F> ? 0x1234u : 0x80abcdefu;
    this->palette_[3] = static_cast<Pixel>(Is1555<F> ? 0x08ca : Is565<F> ? 0x11aa : 0x80123456u);

    struct Case {
        int type;
        const void* data;
        uint32_t off1555, on1555, off565, off8888, on8888;
    };
    const Case cases[] = {
        {2, &w16_clear, 0xad4a, 0x2d4a, 0x5a8a, 0xff585050u, 0x00585050u},
        {3, &w16_set, 0xad4a, 0x2d4a, 0x5a8a, 0xff585050u, 0xff585050u},
        {4, w24, 0x88ca, 0x08ca, 0x11aa, 0xff123456u, 0x80123456u},
        {5, &w32, 0x88ca, 0x88ca, 0x11aa, 0xff123456u, 0xff123456u},
        {6, &w8, 0x88ca, 0x08ca, 0x11aa, 0x80123456u, 0x80123456u},
    };
    for (int mode = 0; mode < 2; ++mode) {
        this->s_.ctx.alpha_mode = static_cast<uint8_t>(mode);
        for (const Case& c : cases) {
            this->s_.Reset();
            this->Draw(false, 4, 3, 1, 1, c.type, c.data);
            const uint32_t expected = Is1555<F> ? (mode ? c.on1555 : c.off1555)
                                      : Is565<F> ? c.off565
                                                 : (mode ? c.on8888 : c.off8888);
            EXPECT_TRUE(PixelsAre<Pixel>(this->s_, {{4, 3}}, static_cast<Pixel>(expected)))
                << "type " << c.type << " alpha mode " << mode;
        }
    }
}

// Value 0 of every source form is transparent; 0x8000 (opaque black) is drawn.
TYPED_TEST(ImagesTest, ColourKeyPerSourceForm) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    this->palette_[1] = static_cast<Pixel>(Is565<F> ? 0x0001 : Is1555<F> ? 0x8001 : 0xff000001u);
    const uint16_t k16[2] = {0x0000, 0x8000};
    const uint8_t k24[6] = {0, 0, 0, 0, 0, 8};
    const uint32_t k32[4] = {0x00ffffffu, 0xff000000u, 0x01000001u, 0};
    const uint8_t k8[2] = {0, 1};  // palette colour 0 (entry 0 left at 0), then entry 1
    struct Case {
        int type, w;
        const void* data;
        std::vector<bool> drawn;
    };
    const Case cases[] = {
        {2, 2, k16, {false, true}},
        {4, 2, k24, {false, true}},
        {5, 4, k32, {false, false, true, false}},
        {6, 2, k8, {false, true}},
    };
    for (const Case& c : cases) {
        this->s_.Reset();
        this->Draw(false, 0, 0, c.w, 1, c.type, c.data);
        PixelSet expected;
        for (int x = 0; x < c.w; ++x)
            if (c.drawn[size_t(x)]) expected.insert({x, 0});
        EXPECT_EQ(this->s_.Written(), expected) << "type " << c.type;
    }
    // 0x8000 is opaque black in every painter format.
    this->s_.Reset();
    this->Draw(false, 0, 0, 1, 1, 2, &k16[1]);
    EXPECT_EQ(this->At(0, 0), static_cast<Pixel>(Is1555<F> ? 0x8000 : Is565<F> ? 0 : 0xff000000u));
    // An ARGB1555 image of 0x0000 over a painted buffer changes nothing, blended or not.
    this->Fill(static_cast<Pixel>(0x1234));
    this->Draw(false, 0, 0, 1, 1, 2, &k16[0]);
    this->Draw(true, 0, 0, 1, 1, 2, &k16[0]);
    EXPECT_EQ(this->At(0, 0), static_cast<Pixel>(0x1234));
}

// Sub-byte sources start in the most significant bits of each byte; a row's last byte covers the
// remaining pixels from its top bit, and the next row starts on a new byte.
TYPED_TEST(ImagesTest, BitOrdersOfIndexedAndMaskTypes) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    for (int i = 1; i < 16; ++i) this->palette_[i] = static_cast<Pixel>(0x0421u * i);
    // Type 7: 0x3A -> indices 3, 10; second row 0xF0 -> 15, 0 (0 is keyed).
    {
        const uint8_t data[2] = {0x3a, 0xf0};
        this->s_.Reset();
        this->Draw(false, 1, 1, 2, 2, 7, data);
        EXPECT_EQ(this->s_.Written(), (PixelSet{{1, 1}, {2, 1}, {1, 2}}));
        EXPECT_EQ(this->At(1, 1), this->palette_[3] | kIndexedSet<F>);
        EXPECT_EQ(this->At(2, 1), this->palette_[10] | kIndexedSet<F>);
        EXPECT_EQ(this->At(1, 2), this->palette_[15] | kIndexedSet<F>);
    }
    // Types 8 (identity table: clear bits keep the buffer) and 9: 10 pixels a row, two bytes a row.
    const uint8_t bits[4] = {0xa5, 0x80, 0x01, 0x40};  // row 0: 1010 0101 10, row 1: 0000 0001 01
    PixelSet set_bits;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            if ((bits[y * 2 + x / 8] >> (7 - x % 8)) & 1) set_bits.insert({x, y});
    ASSERT_EQ(set_bits.size(), 7u);
    // Entry 0 of the palette is not black here: clear bits are left alone because the identity
    // table sends them to index 0, not because of the colour key.
    this->palette_[0] = static_cast<Pixel>(0x0842);
    this->s_.Reset();
    this->Draw(false, 0, 0, 10, 2, 8, bits);
    EXPECT_TRUE(PixelsAre<Pixel>(this->s_, set_bits, static_cast<Pixel>(this->palette_[1] | kIndexedSet<F>)));
    this->s_.Reset();
    this->Draw(true, 0, 0, 10, 2, 8, bits);
    EXPECT_EQ(this->s_.Written(), set_bits);
    this->palette_[0] = 0;
    this->s_.Reset();
    this->s_.ctx.color = static_cast<Pixel>(Is565<F> ? 0x1234 : Is1555<F> ? 0x1234 : 0x00123456u);
    this->Draw(false, 0, 0, 10, 2, 9, bits);
    EXPECT_TRUE(PixelsAre<Pixel>(this->s_, set_bits, static_cast<Pixel>(this->s_.ctx.color | kAlpha<F>)));
    // Type 8 through a caller's table {2, 1}: clear bits take palette entry 2.
    const uint32_t two[2] = {2, 1};
    this->s_.Reset();
    this->Draw(false, 0, 0, 10, 2, 8, bits, two);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(this->At(x, y), (set_bits.count({x, y}) ? this->palette_[1] : this->palette_[2]) | kIndexedSet<F>)
                << x << "," << y;
}

// One-bit masks are written eight pixels per source byte: images that start at any bit of their
// first byte (cut by the buffer's left edge) give the pixels of their set bits and nothing else.
TYPED_TEST(ImagesTest, OneBitMaskFromEveryStartingBit) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    constexpr int kMaskW = 20, kRowBytes = 3;
    uint8_t bits[2 * kRowBytes];
    for (int i = 0; i < 2 * kRowBytes; ++i) bits[i] = static_cast<uint8_t>(0x5b * i + 0xa7);
    const Pixel bg = static_cast<Pixel>(0x2222);
    this->s_.ctx.color = static_cast<Pixel>(Is565<F> || Is1555<F> ? 0x1234u : 0x00123456u);
    for (int cut = 0; cut < 9; ++cut) {
        this->s_.Reset();
        this->Fill(bg);
        this->s_.SetClip(0, 0, this->kW - 1, this->kH - 1);
        this->Draw(false, -cut, 1, kMaskW, 2, 9, bits);
        for (int y = 0; y < this->kH; ++y)
            for (int x = 0; x < this->kW; ++x) {
                const int sx = x + cut, sy = y - 1;
                const bool set = sy >= 0 && sy < 2 && sx < kMaskW && ((bits[sy * kRowBytes + sx / 8] >> (7 - sx % 8)) & 1);
                EXPECT_EQ(this->At(x, y), set ? (this->s_.ctx.color | kAlpha<F>) : uint32_t{bg})
                    << "cut " << cut << " at " << x << "," << y;
            }
    }
}

// The pixels after a row's last whole source byte: every width 1..23 from every starting bit, onto
// a buffer exactly as wide as the pixels drawn and whose last row ends its block, with the image
// ending at the buffer's edge or passing it. The source is its own block of exactly its size, so
// under ASan a read past the image or a write past the buffer fails too.
TYPED_TEST(ImagesTest, OneBitMaskRowTails) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    constexpr int kRows = 2;
    const Pixel bg = static_cast<Pixel>(0x2222);
    const uint32_t color = Is565<F> || Is1555<F> ? 0x1234u : 0x00123456u;
    for (int w = 1; w <= 23; ++w)
        for (int start = 0; start < 8; ++start)
            for (int past : {0, 1, 9}) {
                const int mask_w = start + w + past;
                const int row_bytes = (mask_w + 7) / 8;
                std::vector<uint8_t> bits(static_cast<size_t>(kRows * row_bytes));
                for (size_t i = 0; i < bits.size(); ++i)
                    bits[i] = static_cast<uint8_t>(0x5b * (i + static_cast<size_t>(w)) + 0xa7 + start);
                std::vector<Pixel> pixels(static_cast<size_t>(kRows * w), bg);
                vfw::SurfaceBuffer buffer{};
                buffer.pixels = reinterpret_cast<uint8_t*>(pixels.data());
                buffer.stride = w * static_cast<int32_t>(sizeof(Pixel));
                buffer.bytes_per_pixel = static_cast<int32_t>(sizeof(Pixel));
                buffer.width = w;
                buffer.height = kRows;
                vfw::RasterContext ctx;
                ctx.buffer = &buffer;
                ctx.clip_x0 = 0;
                ctx.clip_y0 = 0;
                ctx.clip_x1 = static_cast<int16_t>(w - 1);
                ctx.clip_y1 = kRows - 1;
                ctx.color = color;
                ctx.raster_x = -start;
                vfw::PlaceImage(ctx, &vfw::PlainImageRoutinesFor<F>(), mask_w, kRows, 9, bits.data(),
                                vfw::IdentityIndexTable(), 0);
                for (int y = 0; y < kRows; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int sx = start + x;
                        const bool set = (bits[static_cast<size_t>(y * row_bytes + sx / 8)] >> (7 - sx % 8)) & 1;
                        EXPECT_EQ(uint32_t{pixels[static_cast<size_t>(y * w + x)]}, set ? (color | kAlpha<F>) : uint32_t{bg})
                            << "width " << w << " start " << start << " past " << past << " at " << x << "," << y;
                    }
            }
}

// Coverage masks: full coverage writes the exact colour, 0 leaves the pixel, black is never drawn,
// other values mix; the 4-bit byte 0xF0 gives 255 then 0 and 2-bit pairs scale by 85.
TYPED_TEST(ImagesTest, CoverageCases) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    const Pixel color = static_cast<Pixel>(Is565<F> ? 0xf800 : Is1555<F> ? 0x7c00 : 0x00ff0000u);
    const Pixel dst = static_cast<Pixel>(Is565<F> ? 0x0410 : Is1555<F> ? 0x0210 : 0x00204080u);  // alpha clear
    this->s_.ctx.color = color;
    const uint8_t c8[4] = {255, 0, 128, 1};
    this->Fill(dst);
    this->Draw(true, 0, 0, 4, 1, 10, c8);
    EXPECT_EQ(this->At(0, 0), color | kAlpha<F>);
    EXPECT_EQ(this->At(1, 0), dst);
    EXPECT_EQ(this->At(2, 0), ModelMix<F>(color, dst, 128));  // destination alpha (clear) kept
    EXPECT_EQ(this->At(3, 0), ModelMix<F>(color, dst, 1));
    // 4-bit: 0xF0 -> 255, 0; 0x8_ -> 8 * 17 = 136. 2-bit: 11 10 01 00 -> 255, 170, 85, 0.
    const uint8_t c4[2] = {0xf0, 0x80};
    const uint8_t c2[1] = {0xe4};
    this->Fill(dst);
    this->Draw(true, 0, 1, 3, 1, 11, c4);
    this->Draw(true, 0, 2, 4, 1, 12, c2);
    EXPECT_EQ(this->At(0, 1), color | kAlpha<F>);
    EXPECT_EQ(this->At(1, 1), dst);
    EXPECT_EQ(this->At(2, 1), ModelMix<F>(color, dst, 136));
    EXPECT_EQ(this->At(0, 2), color | kAlpha<F>);
    EXPECT_EQ(this->At(1, 2), ModelMix<F>(color, dst, 170));
    EXPECT_EQ(this->At(2, 2), ModelMix<F>(color, dst, 85));
    EXPECT_EQ(this->At(3, 2), dst);
    // Alpha mode: every covered pixel unmixed with the alpha set.
    this->Fill(dst);
    this->s_.ctx.alpha_mode = 1;
    this->Draw(true, 0, 0, 4, 1, 10, c8);
    EXPECT_EQ(this->At(2, 0), color | kAlpha<F>);
    EXPECT_EQ(this->At(1, 0), dst);
    this->s_.ctx.alpha_mode = 0;
    // Black (colour bits 0, whatever the alpha) and the plain set draw nothing.
    this->s_.ctx.color = kAlpha<F>;
    this->s_.Reset();
    this->Draw(true, 0, 0, 4, 1, 10, c8);
    this->s_.ctx.color = color;
    for (int type : {10, 11, 12}) this->Draw(false, 0, 0, 4, 1, type, c8);
    EXPECT_TRUE(this->s_.Written().empty());
}

// Blended 32-bit images weigh by the source alpha; blended indexed images by the painter alpha;
// 16- and 24-bit sources are written unmixed.
TYPED_TEST(ImagesTest, BlendedTransferWeights) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    const Pixel dst = static_cast<Pixel>(Is565<F> ? 0x0410 : Is1555<F> ? 0x8210 : 0x40204080u);
    // Source colour 0xf0a050 at alpha 255, 0x60, 0 (skipped) and with colour 0 (skipped).
    const uint32_t src[4] = {0xfff0a050u, 0x60f0a050u, 0x00f0a050u, 0x80000000u};
    const Pixel conv = vfw::ImageSource32::To<F>(0xfff0a050u) & F::kColorBits;
    this->Fill(dst);
    this->Draw(true, 0, 0, 4, 1, 5, src);
    EXPECT_EQ(this->At(0, 0), conv | kAlpha<F>);
    EXPECT_EQ(this->At(1, 0), ModelMix<F>(conv, dst, 0x60) | (dst & kAlpha<F>));
    EXPECT_EQ(this->At(2, 0), dst);
    EXPECT_EQ(this->At(3, 0), dst);
    this->s_.ctx.alpha_mode = 1;
    this->Fill(dst);
    this->Draw(true, 0, 0, 4, 1, 5, src);
    EXPECT_EQ(this->At(1, 0), conv | kAlpha<F>);
    EXPECT_EQ(this->At(2, 0), dst);

    // Indexed: painter alpha 0x40; without alpha mode the destination's alpha stays.
    const Pixel pal = static_cast<Pixel>(Is565<F> ? 0xffe0 : Is1555<F> ? 0x7fe0 : 0x00ffff00u);
    this->palette_[1] = pal;
    const uint8_t idx[2] = {1, 0};
    this->s_.ctx.alpha = 0x40;
    for (int mode = 0; mode < 2; ++mode) {
        this->s_.ctx.alpha_mode = static_cast<uint8_t>(mode);
        this->Fill(dst);
        this->Draw(true, 0, 0, 2, 1, 6, idx);
        EXPECT_EQ(this->At(0, 0), ModelMix<F>(pal, dst, 0x40) | (mode ? kAlpha<F> : dst & kAlpha<F>)) << mode;
        EXPECT_EQ(this->At(1, 0), dst);
    }
    // 16-bit: written exactly, as the plain set writes it.
    const uint16_t w16 = 0xad4a;
    this->s_.ctx.alpha_mode = 0;
    this->Fill(dst);
    this->Draw(true, 0, 0, 1, 1, 2, &w16);
    EXPECT_EQ(this->At(0, 0), vfw::ImageSource16::To<F>(w16) | kAlpha<F>);
}

// A clipped routine writes exactly the pixels of the same image drawn whole that fall inside the
// clip rectangle, for every type, whichever edge the image crosses.
TYPED_TEST(ImagesTest, ClippedImageMatchesUnclippedInsideTheClip) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    for (int i = 1; i < 16; ++i) this->palette_[i] = static_cast<Pixel>(0x0101u * i + kAlpha<F>);
    this->s_.ctx.color = static_cast<Pixel>(0x4321);
    this->s_.ctx.alpha = 0x90;
    uint8_t data[64];
    for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(0x9d * i + 0x31);
    const Pixel bg = static_cast<Pixel>(0x2222);
    for (bool blended : {false, true}) {
        for (int type = 2; type <= 12; ++type) {
            // Whole, inside the clip rectangle at (4, 3).
            this->s_.SetClip(0, 0, this->kW - 1, this->kH - 1);
            this->Fill(bg);
            this->Draw(blended, 4, 3, 3, 2, type, data);
            uint32_t whole[2][3];
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) whole[y][x] = this->At(4 + x, 3 + y);
            // Clip rectangles that cut one pixel off each side (the first crosses the right edge).
            const int clips[4][4] = {{4, 3, 5, 4}, {5, 3, 6, 4}, {4, 3, 6, 3}, {4, 4, 6, 4}};
            for (const auto& c : clips) {
                this->s_.Reset();
                this->Fill(bg);
                this->s_.SetClip(c[0], c[1], c[2], c[3]);
                this->Draw(blended, 4, 3, 3, 2, type, data);
                for (int y = 0; y < this->kH; ++y)
                    for (int x = 0; x < this->kW; ++x) {
                        const bool in = x >= c[0] && x <= c[2] && y >= c[1] && y <= c[3];
                        EXPECT_EQ(this->At(x, y), in ? whole[y - 3][x - 4] : bg)
                            << "type " << type << " blended " << blended << " at " << x << "," << y;
                    }
            }
        }
    }
}

// Sizes of 0 or less draw nothing; huge sizes whose rows do not fit are refused before any read;
// positions far outside the buffer draw nothing.
TYPED_TEST(ImagesTest, HostileSizesAndPositions) {
    const uint32_t px[4] = {0xff102030u, 0xff102030u, 0xff102030u, 0xff102030u};
    for (int w : {0, -1, INT_MIN}) this->Draw(false, 0, 0, w, 2, 5, px);
    for (int h : {0, -5, INT_MIN}) this->Draw(false, 0, 0, 2, h, 5, px);
    this->Draw(false, 0, 0, INT_MAX, 1, 5, px);        // 8 GB rows
    this->Draw(false, 0, 0, 1 << 20, 1 << 20, 6, px);  // 1 TB in all
    this->Draw(false, 0, 0, 2, 2, 13, px);
    this->Draw(false, 0, 0, 2, 2, -1, px);
    this->Draw(false, 0, 0, 2, 2, 1, px);
    this->Draw(false, 0, 0, 2, 2, 6, px, nullptr);  // indexed without a table
    this->s_.ctx.origin_x = INT_MAX;
    this->Draw(false, INT_MAX, 0, 2, 2, 5, px);
    this->s_.ctx.origin_x = INT_MIN;
    this->Draw(false, INT_MIN, INT_MIN, 2, 2, 5, px);
    this->s_.ctx.origin_x = 0;
    this->Draw(false, -1, -1, 2, 2, 5, px);  // only (0, 0) shows
    EXPECT_EQ(this->s_.Written(), (PixelSet{{0, 0}}));
    // A wide image mostly left of the buffer: only its last columns are read and written.
    for (int i = 1; i < 16; ++i) this->palette_[i] = static_cast<typename TypeParam::Pixel>(i);
    const std::vector<uint8_t> wide8(100001, 5), wide4(100001, 0x55);
    this->s_.Reset();
    this->Draw(false, -99999, 2, 100001, 1, 6, wide8.data());  // 8-bit: columns 99999, 100000
    this->Draw(false, -199999, 3, 200001, 1, 7, wide4.data());  // 4-bit: 100001 bytes a row
    EXPECT_EQ(this->s_.Written(), (PixelSet{{0, 2}, {1, 2}, {0, 3}, {1, 3}}));
    // No palette: indexed sources draw nothing.
    this->s_.Reset();
    this->s_.ctx.palette_table = nullptr;
    const uint8_t idx[1] = {1};
    this->Draw(false, 0, 0, 1, 1, 6, idx);
    EXPECT_TRUE(this->s_.Written().empty());
}

// The 16-bit-lane forms that the vectorised loops use give what the rules give.
TYPED_TEST(ImagesTest, LaneFormsAgreeWithTheRules) {
    using F = TypeParam;
    using Pixel = typename F::Pixel;
    Lcg rng(7);
    auto pixel = [&rng] { return static_cast<Pixel>((uint64_t{rng.Next()} << 16) ^ rng.Next()); };
    for (int k = 0; k < 600; ++k) {
        // Extremes first: every channel 0 or all ones on either side.
        const Pixel s = k == 0 ? Pixel{0} : k == 1 ? static_cast<Pixel>(~Pixel{0}) : pixel();
        const Pixel d = k == 0 ? static_cast<Pixel>(~Pixel{0}) : k == 1 ? Pixel{0} : pixel();
        for (uint32_t w = 0; w < 256; ++w)
            ASSERT_EQ(F::MixColorLanes(s, d, static_cast<uint16_t>(w)), F::MixColor(s, d, w))
                << std::hex << +s << " " << +d << " w " << std::dec << w;
    }
    for (int k = 0; k < 100000; ++k) {
        const uint32_t v = k < 256 ? 0x01010101u * static_cast<uint32_t>(k) : rng.Next() ^ (rng.Next() << 16);
        const auto ar = static_cast<uint16_t>(v >> 16), gb = static_cast<uint16_t>(v);
        ASSERT_EQ(vfw::ImageSource32::ToHalves<F>(ar, gb), vfw::ImageSource32::To<F>(v)) << std::hex << v;
        ASSERT_EQ(vfw::ImageSource32::KeyedHalves(ar, gb), vfw::ImageSource32::Keyed(v)) << std::hex << v;
    }
}

// ---- through the painter ----

template <class F>
class PainterImagesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vfw::VfwCreateAllocator()); }
};
TYPED_TEST_SUITE(PainterImagesTest, Formats);

template <class F>
vfw::FormatPainter<F>* AsPainter(vfw::IPainter* p) {
    return static_cast<vfw::FormatPainter<F>*>(p);
}

TYPED_TEST(PainterImagesTest, RasterPositionRules) {
    using F = TypeParam;
    PaintedSurface ps(F::kCode, 1, 16, 16);
    vfw::IPainter* p = ps.painter;
    const auto& ctx = AsPainter<F>(p)->Context();
    const uint32_t px = 0xff102030u;
    p->SetRasterPos(2, 6);
    EXPECT_EQ(p->DrawBitmap(0, 0, 5, -3, 5, nullptr), 0);
    EXPECT_EQ(ctx.raster_x, 7);
    EXPECT_EQ(ctx.raster_y, 3);
    EXPECT_EQ(ps.CountNot(ps.Pixel(15, 15)), 0);
    EXPECT_EQ(p->DrawBitmapPal(0, 0, -1, 1, 6, nullptr, nullptr), 0);
    EXPECT_EQ(ctx.raster_x, 6);
    EXPECT_EQ(ctx.raster_y, 4);
    // With data: drawn at the raster position plus the origin, the position stays.
    p->SetOrigin(1, 1);
    EXPECT_EQ(p->DrawBitmap(1, 1, 5, 5, 5, &px), 0);
    EXPECT_EQ(p->DrawBitmap(1, 1, 9, 9, 5, &px), 0);
    EXPECT_EQ(ctx.raster_x, 6);
    EXPECT_EQ(ctx.raster_y, 4);
    EXPECT_EQ(ps.CountNot(ps.Pixel(0, 0)), 1);
    EXPECT_NE(ps.Pixel(7, 5), ps.Pixel(0, 0));
    // Raster positions wrap instead of overflowing.
    p->SetRasterPos(INT_MAX, INT_MIN);
    p->DrawBitmap(0, 0, 1, -1, 5, nullptr);
    EXPECT_EQ(ctx.raster_x, INT_MIN);
    EXPECT_EQ(ctx.raster_y, INT_MAX);
}

TYPED_TEST(PainterImagesTest, IndexTableSelectsThePaletteEntry) {
    using F = TypeParam;
    PaintedSurface ps(F::kCode, 1, 8, 8);
    vfw::IPainter* p = ps.painter;
    void* out = nullptr;
    ASSERT_EQ(vfw::CreatePalette(16, vfw::IID_PALETTE, &out), vfw::MCOM_OK);
    auto* palette = static_cast<vfw::Palette*>(static_cast<vfw::IPalette*>(out));
    palette->SetEntry(5, 0xff0000ffu);
    palette->SetEntry(9, 0xff00ff00u);
    const uint8_t five = 5;
    // Without a palette nothing is drawn.
    p->DrawBitmap(1, 1, 0, 0, 6, &five);
    EXPECT_EQ(ps.CountNot(ps.Pixel(0, 0)), 0);
    p->SetPalette(palette);
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = i;
    table[5] = 9;
    p->SetRasterPos(2, 2);
    p->DrawBitmapPal(1, 1, 0, 0, 6, &five, table);
    const uint32_t green = Is1555<F> ? 0x83e0u : Is565<F> ? 0x07e0u : 0xff00ff00u;
    EXPECT_EQ(ps.Pixel(2, 2), green);
    // DrawBitmap uses the identity table; an index past the palette draws nothing.
    p->SetRasterPos(3, 2);
    p->DrawBitmap(1, 1, 0, 0, 6, &five);
    EXPECT_EQ(ps.Pixel(3, 2), Is1555<F> ? 0x801fu : Is565<F> ? 0x001fu : 0xff0000ffu);
    table[5] = 16;
    p->SetRasterPos(4, 2);
    p->DrawBitmapPal(1, 1, 0, 0, 6, &five, table);
    // DrawBitmapPal refuses the 24-bit and coverage types.
    const uint8_t white[3] = {255, 255, 255};
    p->Enable(vfw::CAP_BLEND);
    p->DrawBitmapPal(1, 1, 0, 0, 4, white, table);
    p->DrawBitmapPal(1, 1, 0, 0, 10, white, table);
    EXPECT_EQ(ps.CountNot(ps.Pixel(0, 0)), 2);
    palette->Release();
}

// The image entry follows CAP_BLEND: coverage masks draw only with it.
TYPED_TEST(PainterImagesTest, CoverageMasksNeedBlending) {
    using F = TypeParam;
    PaintedSurface ps(F::kCode, 1, 8, 8);
    vfw::IPainter* p = ps.painter;
    const uint32_t bg = ps.Pixel(0, 0);
    p->SetColor(255, 255, 255, 255);
    const uint8_t cover[2] = {255, 255};
    p->DrawBitmap(2, 1, 0, 0, 10, cover);
    EXPECT_EQ(ps.CountNot(bg), 0);
    p->Enable(vfw::CAP_BLEND | vfw::CAP_LINE_SMOOTH);
    p->DrawBitmap(2, 1, 0, 0, 10, cover);
    EXPECT_EQ(ps.CountNot(bg), 2);
    p->Disable(vfw::CAP_BLEND);
    p->SetRasterPos(0, 3);
    p->DrawBitmap(2, 1, 0, 0, 10, cover);
    EXPECT_EQ(ps.CountNot(bg), 2);
}

}  // namespace
