// The colour conversions, row by row, against values worked out by hand from the formulas.
#include <gtest/gtest.h>

#include "render/PixelFormat.h"

using namespace vfw;

namespace {

struct ArgbCase {
    uint32_t c;
    uint16_t to1555;          // with the alpha bit
    uint16_t to1555_no_alpha; // pattern and image data
    uint16_t to565;
};

// R, G, B are the byte channels; 5-bit channels keep the top five bits.
constexpr ArgbCase kArgbCases[] = {
    {0x00ff0000u, 0x7c00, 0x7c00, 0xf800},  // pure red, alpha 0: alpha bit clear
    {0x80ff0000u, 0xfc00, 0x7c00, 0xf800},  // any nonzero alpha sets bit 15
    {0xff00ff00u, 0x83e0, 0x03e0, 0x07e0},  // pure green
    {0x000000ffu, 0x001f, 0x001f, 0x001f},  // pure blue
    {0x12345678u, 0x994f, 0x194f, 0x32af},  // R 0x34 -> 6, G 0x56 -> 10 (565: 21), B 0x78 -> 15
    {0xffffffffu, 0xffff, 0x7fff, 0xffff},
    {0x01000000u, 0x8000, 0x0000, 0x0000},  // black with a tiny alpha
    {0x00080808u, 0x0421, 0x0421, 0x0841},  // the smallest grey step; 565 green 8 >> 2 = 2
    {0x00070707u, 0x0000, 0x0000, 0x0020},  // below one 5-bit step; 565 green 7 >> 2 = 1
};

TEST(PixelFormatTest, ArgbToSixteenBitRows) {
    for (const ArgbCase& t : kArgbCases) {
        EXPECT_EQ(ArgbTo1555(t.c), t.to1555) << std::hex << t.c;
        EXPECT_EQ(ArgbTo1555NoAlpha(t.c), t.to1555_no_alpha) << std::hex << t.c;
        EXPECT_EQ(ArgbTo565(t.c), t.to565) << std::hex << t.c;
    }
}

TEST(PixelFormatTest, PainterColoursFromChannels) {
    EXPECT_EQ(RgbTo1555(0x12, 0x34, 0x56), 0x08ca);  // 0x10 << 7 | 0x30 << 2 | 0x56 >> 3; alpha bit 0
    EXPECT_EQ(RgbTo565(0x12, 0x34, 0x56), 0x11aa);   // 0x10 << 8 | 0x34 << 3 | 0x0a
    EXPECT_EQ(RgbTo1555(255, 255, 255), 0x7fff);
    EXPECT_EQ(RgbTo565(255, 255, 255), 0xffff);
    EXPECT_EQ(RgbTo1555(0x1ff, 0x107, 0x100), 0x7c00) << "channels modulo 256";
    EXPECT_EQ(RgbaTo8888(0x112, 0x34, 0x56, 0x178), 0x78123456u) << "channels modulo 256";
    EXPECT_EQ(RgbaTo8888(1, 2, 3, 0), 0x00010203u);
}

struct SixteenCase {
    uint16_t d;
    uint16_t out;
};

TEST(PixelFormatTest, Rgb565ToArgb1555) {
    constexpr SixteenCase cases[] = {
        {0xffff, 0x7fff}, {0xf800, 0x7c00}, {0x07e0, 0x03e0},
        {0x0020, 0x0000},  // only the lowest green bit: lost
        {0x001f, 0x001f}, {0x1234, 0x0914},
    };
    for (const SixteenCase& t : cases) EXPECT_EQ(Pixel565To1555(t.d), t.out) << std::hex << t.d;
}

TEST(PixelFormatTest, Argb1555ToRgb565AndArgb8888) {
    struct Case {
        uint16_t d;
        uint16_t to565;
        uint32_t to8888;
    };
    constexpr Case cases[] = {
        {0xfc00, 0xf800, 0xfff80000u},  // alpha bit dropped for 565, alpha 0xff for 8888
        {0x03e0, 0x07c0, 0x0000f800u},  // lowest green bit of 565 is 0
        {0xffff, 0xffdf, 0xfff8f8f8u},
        {0x7fff, 0xffdf, 0x00f8f8f8u},
        {0x8000, 0x0000, 0xff000000u},
        {0x0001, 0x0001, 0x00000008u},
        {0x1234, 0x2454, 0x002088a0u},  // R 4, G 0x11, B 0x14
    };
    for (const Case& t : cases) {
        EXPECT_EQ(Pixel1555To565(t.d), t.to565) << std::hex << t.d;
        EXPECT_EQ(Pixel1555To8888(t.d), t.to8888) << std::hex << t.d;
    }
}

TEST(PixelFormatTest, Rgb565HasNoArgb8888Conversion) {
    for (uint16_t d : {0x0000, 0xffff, 0xf800, 0x1234}) EXPECT_EQ(Pixel565To8888(d), 0u);
}

TEST(PixelFormatTest, ThreeByteSources) {
    EXPECT_EQ(Rgb24To1555(0x12, 0x34, 0x56), 0x08ca);  // same as the painter colour rule
    EXPECT_EQ(Rgb24To565(0x12, 0x34, 0x56), 0x11aa);
    EXPECT_EQ(Rgb24To1555(0xff, 0, 0), 0x7c00);
    EXPECT_EQ(Rgb24To565(0, 0xff, 0), 0x07e0);
    EXPECT_EQ(Rgb24To8888(1, 2, 3), 0xff010203u);
    EXPECT_EQ(Rgb24To8888(0, 0, 0), 0xff000000u);
}

TEST(PixelFormatTest, HostColourEntriesAndSizes) {
    EXPECT_EQ(HostColorToEntry(0x00123456u), 0xff123456u);
    EXPECT_EQ(HostColorToEntry(0x01000000u), 0x01000000u);
    EXPECT_EQ(HostColorToEntry(0x80ff0000u), 0x80ff0000u);
    const int32_t bits[] = {0, 16, 16, 16, 32, 32, 8, 0, 0};
    for (int32_t f = 0; f < 9; ++f) EXPECT_EQ(BitsPerPixel(f), bits[f]) << f;
    EXPECT_EQ(BitsPerPixel(-1), 0);
    for (int32_t f = 0; f < 9; ++f) EXPECT_EQ(IsDrawableFormat(f), f == 1 || f == 3 || f == 5) << f;
}

}  // namespace

// mix(src, dst, w) = (src * w + dst * (255 - w)) >> 8 per 8-bit channel; 5-bit channels enter as
// c << 3, the 6-bit green as g << 2, and keep the top bits of the result.
TEST(PixelFormatTest, MixWeightsAndNarrowing) {
    // Red 0x7c00 over black at 128: (248 * 128) >> 8 = 124, narrowed to 15.
    EXPECT_EQ(Format1555::MixColor(0x7c00, 0x8000, 128), 15u << 10);
    // Full weight loses one unit of an 8-bit channel: (255 * 255) >> 8 = 254.
    EXPECT_EQ(Format8888::MixColor(0xffffffffu, 0, 255), 0xfefefeu);
    // Weight 0 keeps the destination minus the rounding: (200 * 255) >> 8 = 199.
    EXPECT_EQ(Format8888::MixColor(0, 0x80c8c8c8u, 0), 0xc7c7c7u);
    // RGB565 green: (63 << 2 = 252) * 255 >> 8 = 251 -> 62; blue 31 << 3 = 248 at 64 over 0 -> 62 -> 7.
    EXPECT_EQ(Format565::MixColor(0x07e0, 0, 255), 62u << 5);
    EXPECT_EQ(Format565::MixColor(0x001f, 0, 64), 7u);
    // Channels stay apart: red over blue at 128: red (255 * 128) >> 8 = 127, blue (255 * 127) >> 8 = 126.
    EXPECT_EQ(Format8888::MixColor(0x00ff0000u, 0x000000ffu, 128), (127u << 16) | 126u);
}
