// The plane-transfer routines: per-format pixel rules into the RGB565 frame and into the 32-bit
// capture buffer, alpha limits, clipping, hostile requests and the capture's row flip.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TransferTestSupport.h"
#include "display/Transfer.h"

namespace transfertest {
namespace {

// ---- one pixel at a time: a 1x1 source onto a 1x1 destination

uint16_t OnePixel565(int32_t format, uint32_t s, uint32_t key, uint16_t d, int32_t alpha = 255) {
    // The 16-bit formats read two bytes, so the low half of s is kept in its own variable; only
    // ARGB8888 reads all four bytes of s itself.
    const uint16_t s16 = static_cast<uint16_t>(s);
    const void* src = format == kArgb8888 ? static_cast<const void*>(&s) : static_cast<const void*>(&s16);
    // The whole 1x1 source goes to (0,0) of a 1x1 frame that starts as d. The returned pixel is d
    // when the rules skip the source, and the converted or blended value when they draw it.
    GuardedFrame<uint16_t> frame(1, 1, d);
    vfw::BlitToRgb565(frame.pixels(), 1, 1, Request(0, 0, src, 1, 1, 0, 0, 1, 1, key, alpha, format));
    // A write outside the single pixel would disturb the guard around the frame even when the
    // pixel itself comes out right.
    EXPECT_TRUE(frame.GuardIntact());
    return frame.At(0, 0);
}

uint32_t OnePixel32(int32_t format, uint32_t s, uint32_t key, uint32_t d, int32_t alpha = 255) {
    const uint16_t s16 = static_cast<uint16_t>(s);
    const void* src = format == kArgb8888 ? static_cast<const void*>(&s) : static_cast<const void*>(&s16);
    // The request is the same as in OnePixel565, aimed at a 32-bit capture buffer, and the source
    // pointer is chosen the same way.
    GuardedFrame<uint32_t> frame(1, 1, d);
    vfw::BlitToArgb32(frame.pixels(), 1, 1, Request(0, 0, src, 1, 1, 0, 0, 1, 1, key, alpha, format));
    EXPECT_TRUE(frame.GuardIntact());
    return frame.At(0, 0);
}

// One row of the RGB565 table. The source is read at its format's width, 16 bits for RGB565 and
// ARGB1555. before is the frame pixel beforehand and after is the value expected there.
struct Pixel565Case {
    const char* what;
    int32_t format;
    uint32_t source;
    uint32_t key;
    uint16_t before;
    uint16_t after;
};

// Expected values worked out by hand from the pixel rules.
const Pixel565Case kPixel565Cases[] = {
    {"RGB565 copied", kRgb565, 0x1234, 0, 0xFFFF, 0x1234},
    {"RGB565 copied even when it equals the key", kRgb565, 0xF800, 0xFF0000, 0x0000, 0xF800},
    {"RGB565 black copied", kRgb565, 0x0000, 0, 0xFFFF, 0x0000},
    {"ARGB1555 0x7C00 (bit 15 clear) not drawn", kArgb1555, 0x7C00, 0, 0x1111, 0x1111},
    {"ARGB1555 0x0000 not drawn", kArgb1555, 0x0000, 0, 0x1111, 0x1111},
    {"ARGB1555 opaque red", kArgb1555, 0xFC00, 0, 0x1111, 0xF800},
    {"ARGB1555 opaque green: 5 bits to the top of 6, low bit 0", kArgb1555, 0x83E0, 0, 0x1111, 0x07C0},
    {"ARGB1555 opaque blue", kArgb1555, 0x801F, 0, 0x1111, 0x001F},
    {"ARGB1555 opaque white", kArgb1555, 0xFFFF, 0, 0x1111, 0xFFDF},
    {"ARGB1555 opaque black drawn with key 0", kArgb1555, 0x8000, 0, 0x1111, 0x0000},
    // Key 0xFF0707 masked: 0xF80000, as RGB565 0xF800 -- equal to the raw source value 0xF800.
    {"ARGB1555 equal to the key's RGB565 form not drawn", kArgb1555, 0xF800, 0xFF0707, 0x1111, 0x1111},
    {"ARGB1555 other than the key drawn", kArgb1555, 0xFC00, 0xFF0707, 0x1111, 0xF800},
    {"ARGB8888 opaque 0xFF8040", kArgb8888, 0xFFFF8040, 0, 0x0000, 0xFC08},
    {"ARGB8888 opaque black is the key colour: not drawn", kArgb8888, 0xFF000000, 0, 0xFFFF, 0xFFFF},
    {"ARGB8888 0xFF000001 drawn (blue 1 >> 3 = 0)", kArgb8888, 0xFF000001, 0, 0xFFFF, 0x0000},
    {"ARGB8888 alpha 0 not drawn", kArgb8888, 0x00123456, 0, 0x1111, 0x1111},
    {"ARGB8888 partial alpha with the key colour not drawn", kArgb8888, 0x80000000, 0, 0xFFFF, 0xFFFF},
    // Key 0x123456 masked: 0x103050. Only the masked colour is skipped.
    {"ARGB8888 equal to the masked key not drawn", kArgb8888, 0xFF103050, 0x123456, 0x1111, 0x1111},
    {"ARGB8888 equal to the unmasked key drawn", kArgb8888, 0xFF123456, 0x123456, 0x0000, 0x11AA},
    // R = 255*128 >> 8 = 127 -> 0x7800; B = 248*127 >> 8 = 123 -> 15.
    {"ARGB8888 0x80FF0000 over blue", kArgb8888, 0x80FF0000, 0, 0x001F, 0x780F},
    // Each channel 255*64 >> 8 = 63: R 56 << 8, G 60 << 3, B 7.
    {"ARGB8888 white at alpha 64 over black", kArgb8888, 0x40FFFFFF, 0, 0x0000, 0x39E7},
    // White frame expands to R 248, G 252, B 248: (255 + 248*254) >> 8 = 247, (255 + 252*254) >> 8 = 251.
    {"ARGB8888 alpha 1 over white darkens by truncation", kArgb8888, 0x01FFFFFF, 0, 0xFFFF, 0xF7DE},
    // B = 128*254 >> 8 = 127 -> 15.
    {"ARGB8888 alpha 254", kArgb8888, 0xFE000080, 0, 0x0000, 0x000F},
};

// Worked case from the table: ARGB8888 0xFFFF8040 keeps the top 5 bits of red (0xF8 << 8 =
// 0xF800), the top 6 of green (0x80 >> 2 = 0x20, << 5 = 0x0400) and the top 5 of blue (0x40 >> 3 =
// 8), giving 0xFC08. The key is masked to 0xF8F8F8 before any comparison, so 0xFF123456 with key
// 0x123456 is still drawn, as 0x11AA.
TEST(TransferTo565, PixelRules) {
    for (const auto& c : kPixel565Cases) {
        EXPECT_EQ(OnePixel565(c.format, c.source, c.key, c.before), c.after) << c.what;
    }
}

// The capture table. before and after are 32-bit, and every drawn pixel in it comes out with alpha
// byte 0xFF, blends included.
struct Pixel32Case {
    const char* what;
    int32_t format;
    uint32_t source;
    uint32_t key;
    uint32_t before;
    uint32_t after;
};

const Pixel32Case kPixel32Cases[] = {
    {"RGB565 white: channel low bits 0", kRgb565, 0xFFFF, 0, 0x00000000, 0xFFF8FCF8},
    {"RGB565 black, alpha byte 0xFF", kRgb565, 0x0000, 0, 0x12345678, 0xFF000000},
    {"RGB565 mid grey", kRgb565, 0x8410, 0, 0x00000000, 0xFF808080},
    {"RGB565 not keyed", kRgb565, 0xF800, 0xFF0000, 0x00000000, 0xFFF80000},
    {"ARGB1555 0x7C00 drawn: bit 15 is not tested", kArgb1555, 0x7C00, 0, 0x00000000, 0xFFF80000},
    {"ARGB1555 opaque black is the key 0 in 555 form", kArgb1555, 0x8000, 0, 0x12345678, 0x12345678},
    {"ARGB1555 0x0000 is the key", kArgb1555, 0x0000, 0, 0x12345678, 0x12345678},
    {"ARGB1555 green", kArgb1555, 0x03E0, 0, 0x00000000, 0xFF00F800},
    {"ARGB1555 blue", kArgb1555, 0x801F, 0, 0x00000000, 0xFF0000F8},
    // Key 0x00FF00 masked 0x00F800, in 555 form 0x03E0: bit 15 ignored.
    {"ARGB1555 keyed green with bit 15", kArgb1555, 0x83E0, 0x00FF00, 0x12345678, 0x12345678},
    {"ARGB1555 keyed green without bit 15", kArgb1555, 0x03E0, 0x00FF00, 0x12345678, 0x12345678},
    {"ARGB1555 next to the key", kArgb1555, 0x03E1, 0x00FF00, 0x00000000, 0xFF00F808},
    {"ARGB8888 opaque copied", kArgb8888, 0xFF123456, 0, 0x00000000, 0xFF123456},
    {"ARGB8888 opaque black not drawn", kArgb8888, 0xFF000000, 0, 0x12345678, 0x12345678},
    {"ARGB8888 0xFF000001 drawn", kArgb8888, 0xFF000001, 0, 0x12345678, 0xFF000001},
    {"ARGB8888 alpha 0 not drawn", kArgb8888, 0x00ABCDEF, 0, 0x12345678, 0x12345678},
    {"ARGB8888 masked key not drawn", kArgb8888, 0xFF103050, 0x123456, 0x12345678, 0x12345678},
    // R = 255*128 >> 8 = 127, B = 255*127 >> 8 = 126.
    {"ARGB8888 0x80FF0000 over blue", kArgb8888, 0x80FF0000, 0, 0xFF0000FF, 0xFF7F007E},
    {"ARGB8888 blend result is opaque", kArgb8888, 0x40FFFFFF, 0, 0x00000000, 0xFF3F3F3F},
};

// Worked case: RGB565 0x1234 widens to R 2 << 3 = 0x10, G 17 << 2 = 0x44 and B 20 << 3 = 0xA0,
// with the low bits left 0, so white 0xFFFF becomes 0xFFF8FCF8. ARGB1555 compares only its low 15
// bits with the key in 555 form. Key 0x00FF00 masks to 0x00F800, whose 555 form is 0x03E0, so both
// 0x83E0 and 0x03E0 are skipped.
TEST(TransferToArgb32, PixelRules) {
    for (const auto& c : kPixel32Cases) {
        EXPECT_EQ(OnePixel32(c.format, c.source, c.key, c.before), c.after) << c.what;
    }
}

// The pixel that the RGB565 frame takes from each format at alpha 255, and what the capture takes.
struct Drawn {
    // The format code and the raw source pixel; for the 16-bit formats only its low half is read.
    int32_t format;
    uint32_t source;
    // The expected RGB565 frame pixel and 32-bit capture pixel once the source is drawn.
    uint16_t frame;
    uint32_t capture;
};
// One drawable pixel per format, none equal to key 0 in any form, so only the alpha argument
// decides whether it lands.
const Drawn kDrawn[] = {
    {kRgb565, 0x1234, 0x1234, 0xFF1044A0},  // R 2 << 19, G 17 << 10, B 20 << 3
    {kArgb1555, 0xFC00, 0xF800, 0xFFF80000},
    {kArgb8888, 0xFFFF8040, 0xFC08, 0xFFFF8040},
};

// The alphas span both ends of int32 and the values around 0, 255 and 256. Every value of 0 or
// less must leave the destination alone. Every positive value, however large, must give exactly
// the alpha-255 result, so an out-of-range alpha neither wraps nor scales anything.
TEST(Transfer, AlphaIsLimitedAndZeroDrawsNothing) {
    // ARGB8888 follows its pixels' own alpha, and ARGB1555 is drawn as at 255 (see Transfer.h),
    // so every alpha above 0 draws the same value.
    const int32_t alphas[] = {INT32_MIN, -256, -1, 0, 1, 128, 254, 255, 256, 257, 1000, INT32_MAX};
    for (const auto& d : kDrawn) {
        for (int32_t alpha : alphas) {
            const bool drawn = alpha > 0;
            // 0x5555 and 0x55555555 differ from every expected drawn value, so a skipped draw can
            // be told apart from a drawn one.
            EXPECT_EQ(OnePixel565(d.format, d.source, 0, 0x5555, alpha), drawn ? d.frame : 0x5555)
                << "format " << d.format << " alpha " << alpha;
            EXPECT_EQ(OnePixel32(d.format, d.source, 0, 0x55555555, alpha), drawn ? d.capture : 0x55555555u)
                << "format " << d.format << " alpha " << alpha;
        }
    }
}

// Any format code other than the three handled ones must leave both destinations and their guards
// exactly as they were.
TEST(Transfer, OtherFormatsDrawNothing) {
    // Every bit set: any format that drew would change the destination.
    const uint32_t source[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Negative, zero, small and extreme codes, each expected to be none of the three handled
    // formats.
    for (int32_t format : {INT32_MIN, -1, 0, 2, 4, 6, 7, 8, 99, INT32_MAX}) {
        GuardedFrame<uint16_t> frame(2, 2, 0x1111);
        GuardedFrame<uint32_t> capture(2, 2, 0x11111111);
        const auto r = Request(0, 0, source, 2, 2, 0, 0, 2, 2, 0, 255, format);
        vfw::BlitToRgb565(frame.pixels(), 2, 2, r);
        vfw::BlitToArgb32(capture.pixels(), 2, 2, r);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 2; ++x) {
                EXPECT_EQ(frame.At(x, y), 0x1111) << "format " << format;
                EXPECT_EQ(capture.At(x, y), 0x11111111u) << "format " << format;
            }
        }
        EXPECT_TRUE(frame.GuardIntact());
        EXPECT_TRUE(capture.GuardIntact());
    }
}

// ---- clipping

constexpr int32_t kAllFormats[] = {kRgb565, kArgb1555, kArgb8888};

// Checks that exactly the destination rectangle (x, y, w, h) holds source pixels starting at
// (from_x, from_y) and every other pixel is untouched, in both routines.
struct ClipCase {
    // Inputs are the source surface size, the frame size, the destination position and the
    // requested source rectangle (sx, sy, sw, sh). The last six fields are the expected result,
    // and w or h of 0 means nothing is drawn.
    const char* what;
    int32_t src_w, src_h;
    int32_t frame_w, frame_h;
    int32_t dst_x, dst_y, sx, sy, sw, sh;
    // expected: destination rectangle and the source pixel at its top-left corner
    int32_t x, y, w, h, from_x, from_y;
};

const ClipCase kClipCases[] = {
    {"whole source at the origin", 4, 3, 8, 6, 0, 0, 0, 0, 4, 3, 0, 0, 4, 3, 0, 0},
    {"destination x -10 loses the 10 leftmost columns", 16, 2, 8, 2, -10, 0, 0, 0, 16, 2, 0, 0, 6, 2, 10, 0},
    {"destination y -2 loses the 2 top rows", 3, 5, 4, 4, 1, -2, 0, 0, 3, 5, 1, 0, 3, 3, 0, 2},
    {"source rectangle past the surface is cut to it", 4, 3, 8, 6, 1, 1, 2, 1, 10, 10, 1, 1, 2, 2, 2, 1},
    {"sub-rectangle: rows step by the source width", 5, 4, 8, 6, 0, 0, 1, 2, 3, 2, 0, 0, 3, 2, 1, 2},
    {"cut by the right and bottom of the frame", 4, 3, 8, 6, 6, 4, 0, 0, 4, 3, 6, 4, 2, 2, 0, 0},
    // The cut source rectangle is what lands on the destination position.
    {"source origin before the surface", 4, 3, 8, 6, 3, 2, -2, -1, 4, 3, 3, 2, 2, 2, 0, 0},
    {"both cuts at once", 6, 6, 4, 4, -1, -1, -1, 1, 9, 9, 0, 0, 4, 4, 1, 2},
    {"single pixel at the last corner", 2, 2, 5, 5, 4, 4, 1, 1, 1, 1, 4, 4, 1, 1, 1, 1},
    {"full-width rows on both sides", 5, 3, 5, 4, 0, 1, 0, 0, 5, 3, 0, 1, 5, 3, 0, 0},
    {"full-width rows cut by the bottom", 5, 3, 5, 4, 0, 2, 0, 0, 5, 3, 0, 2, 5, 2, 0, 0},
    {"zero width", 4, 3, 8, 6, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0},
    {"negative height", 4, 3, 8, 6, 0, 0, 0, 0, 4, -1, 0, 0, 0, 0, 0, 0},
    {"source rectangle right of the surface", 4, 3, 8, 6, 0, 0, 4, 0, 2, 2, 0, 0, 0, 0, 0, 0},
    {"destination right of the frame", 4, 3, 8, 6, 8, 0, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0},
    {"destination above the frame", 4, 3, 8, 6, 0, -3, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0},
};

TEST(Transfer, ClippingCases) {
    for (const auto& c : kClipCases) {
        for (int32_t format : kAllFormats) {
            SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(format));
            // PatternSource::Drawn565 and Captured give the value each source position should
            // produce, so the check below tells which source pixel landed where.
            const PatternSource src(format, c.src_w, c.src_h);
            const auto r = Request(c.dst_x, c.dst_y, src.pixels(), c.src_w, c.src_h, c.sx, c.sy, c.sw, c.sh, 0, 255,
                                   format);
            // Both destinations start at 0, and the expectation for every uncovered pixel is 0.
            GuardedFrame<uint16_t> frame(c.frame_w, c.frame_h, 0);
            GuardedFrame<uint32_t> capture(c.frame_w, c.frame_h, 0);
            vfw::BlitToRgb565(frame.pixels(), c.frame_w, c.frame_h, r);
            vfw::BlitToArgb32(capture.pixels(), c.frame_w, c.frame_h, r);
            for (int32_t y = 0; y < c.frame_h; ++y) {
                for (int32_t x = 0; x < c.frame_w; ++x) {
                    const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                    // (u, v) is the source position for frame (x, y): the expected top-left source
                    // pixel plus the offset from the expected rectangle's corner. It is only used
                    // when inside is true.
                    const int32_t u = c.from_x + x - c.x, v = c.from_y + y - c.y;
                    EXPECT_EQ(frame.At(x, y), inside ? PatternSource::Drawn565(u, v) : 0) << x << "," << y;
                    EXPECT_EQ(capture.At(x, y), inside ? PatternSource::Captured(u, v) : 0u) << x << "," << y;
                }
            }
            EXPECT_TRUE(frame.GuardIntact());
            EXPECT_TRUE(capture.GuardIntact());
        }
    }
}

// The clipping rule stated pixel by pixel: destination (dst_x + i, dst_y + j) shows source
// (cut x + i, cut y + j) where the cut rectangle is the source rectangle cut to the surface.
std::optional<std::pair<int64_t, int64_t>> SourceOf(const vfw::TransferRequest& r, int32_t x, int32_t y) {
    // All arithmetic is in 64 bits, so sx + sw or x - dst_x cannot wrap at the int32 extremes. For
    // example, sx 2 with sw INT32_MAX gives x1 = min(2 + 2147483647, 4) = 4.
    const int64_t x0 = std::max<int64_t>(r.sx, 0), y0 = std::max<int64_t>(r.sy, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{r.sx} + r.sw, r.src_width);
    const int64_t y1 = std::min<int64_t>(int64_t{r.sy} + r.sh, r.src_height);
    // (i, j) is the offset into the cut rectangle. A negative offset means the frame pixel shows
    // nothing, and so does one at or past the cut end, which covers any rectangle that ends at or
    // before its start, such as sw 0 or negative. Frame bounds are left to the callers, which only
    // ask for pixels inside the frame.
    const int64_t i = int64_t{x} - r.dst_x, j = int64_t{y} - r.dst_y;
    if (i < 0 || j < 0 || x0 + i >= x1 || y0 + j >= y1) return std::nullopt;
    return std::make_pair(x0 + i, y0 + j);
}

// Fixed-seed numbers (splitmix64): the same cases on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // Each call adds a fixed step to the state and mixes the result, so the sequence depends only
    // on the seed.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Both ends are included, and lo is added back after the modulo, so ranges such as -35..35
    // work. Every range used here is small, so hi - lo + 1 fits in int32.
    int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint64_t(hi - lo + 1)); }

private:
    uint64_t state_;
};

// Many placements against the pixel-by-pixel statement above; sources up to 30 wide so that the
// routines' block loops and their tails are both crossed.
TEST(Transfer, ClippingAgreesWithThePixelRule) {
    // A fixed seed keeps the 400 cases the same on every run, and the case number in the failure
    // message identifies the one to reproduce.
    Random rng(0xc11b);
    for (int n = 0; n < 400; ++n) {
        // Each format gets every third case.
        const int32_t format = kAllFormats[n % 3];
        const int32_t src_w = rng.Range(1, 30), src_h = rng.Range(1, 6);
        const int32_t frame_w = rng.Range(1, 34), frame_h = rng.Range(1, 7);
        const PatternSource src(format, src_w, src_h);
        // Positions and sizes reach past both sides of the surface and the frame, and include zero
        // and negative sizes. Cut, empty and wholly outside placements are therefore all in range.
        const auto r = Request(rng.Range(-35, 35), rng.Range(-8, 8), src.pixels(), src_w, src_h, rng.Range(-10, 32),
                               rng.Range(-3, 7), rng.Range(-2, 40), rng.Range(-2, 9), 0, 255, format);
        GuardedFrame<uint16_t> frame(frame_w, frame_h, 0);
        GuardedFrame<uint32_t> capture(frame_w, frame_h, 0);
        vfw::BlitToRgb565(frame.pixels(), frame_w, frame_h, r);
        vfw::BlitToArgb32(capture.pixels(), frame_w, frame_h, r);
        // Mismatches are counted rather than checked one by one, so a bad case reports once with
        // its parameters. The ASSERTs stop at the first bad case.
        int wrong = 0;
        for (int32_t y = 0; y < frame_h; ++y) {
            for (int32_t x = 0; x < frame_w; ++x) {
                const auto from = SourceOf(r, x, y);
                const uint16_t want = from ? PatternSource::Drawn565(from->first, from->second) : 0;
                const uint32_t want32 = from ? PatternSource::Captured(from->first, from->second) : 0;
                wrong += frame.At(x, y) != want;
                wrong += capture.At(x, y) != want32;
            }
        }
        ASSERT_EQ(wrong, 0) << "case " << n << ": format " << format << " source " << src_w << "x" << src_h
                            << " frame " << frame_w << "x" << frame_h << " dst " << r.dst_x << "," << r.dst_y
                            << " rect " << r.sx << "," << r.sy << " " << r.sw << "x" << r.sh;
        ASSERT_TRUE(frame.GuardIntact()) << "case " << n;
        ASSERT_TRUE(capture.GuardIntact()) << "case " << n;
    }
}

// ---- hostile requests: nothing is written outside the destination, nothing read outside the
// source (the source here really is 4x4; the sanitizers watch the reads).

struct HostileCase {
    // One hostile request: the destination position, whether the pixel pointer is passed as null,
    // and the surface size and source rectangle the request claims.
    const char* what;
    int32_t dst_x, dst_y;
    bool null_pixels;
    int32_t src_w, src_h, sx, sy, sw, sh;
};

constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;

// The expected picture still comes from SourceOf, so a hostile request with an in-range part must
// draw that part, not merely avoid stray writes. For example, source x -1 with width INT32_MAX at
// destination (1,1) puts source columns 0..3 at frame columns 1..4.
const HostileCase kHostileCases[] = {
    {"destination x INT32_MIN", kMin, 0, false, 4, 4, 0, 0, 4, 4},
    {"destination x INT32_MAX", kMax, 0, false, 4, 4, 0, 0, 4, 4},
    {"destination y INT32_MIN", 0, kMin, false, 4, 4, 0, 0, 4, 4},
    {"destination y INT32_MAX", 0, kMax, false, 4, 4, 0, 0, 4, 4},
    {"destination x INT32_MAX - 1", kMax - 1, kMax - 1, false, 4, 4, 0, 0, 4, 4},
    {"source x and width INT32_MAX", 0, 0, false, 4, 4, kMax, 0, kMax, 4},
    {"source x INT32_MIN, width INT32_MAX", 0, 0, false, 4, 4, kMin, kMin, kMax, kMax},
    {"source x -1, width INT32_MAX", 1, 1, false, 4, 4, -1, -1, kMax, kMax},
    {"source x 2, width INT32_MAX: the end passes INT32_MAX", 0, 0, false, 4, 4, 2, 2, kMax, kMax},
    {"source width INT32_MIN", 0, 0, false, 4, 4, 0, 0, kMin, 4},
    {"source rectangle INT32_MIN everywhere", kMin, kMin, false, 4, 4, kMin, kMin, kMin, kMin},
    {"source rectangle INT32_MAX everywhere", kMax, kMax, false, 4, 4, kMax, kMax, kMax, kMax},
    {"destination -3 with width INT32_MAX", -3, -3, false, 4, 4, 0, 0, kMax, kMax},
    {"destination INT32_MIN + 1 with width INT32_MAX", kMin + 1, 0, false, 4, 4, kMin + 1, 0, kMax, 4},
    {"surface width 0", 0, 0, false, 0, 4, 0, 0, 4, 4},
    {"surface width -4", 0, 0, false, -4, 4, 0, 0, 4, 4},
    {"surface height INT32_MIN", 0, 0, false, 4, kMin, 0, 0, 4, 4},
    // One row read only, so the huge pitch is never stepped.
    {"surface width INT32_MAX, one row used", 2, 1, false, kMax, 1, 0, 0, 4, 1},
    {"surface height INT32_MAX, rows 0-3 used", 1, 2, false, 4, kMax, 0, 0, 4, 4},
    {"null pixels", 0, 0, true, 4, 4, 0, 0, 4, 4},
};

TEST(Transfer, HostileRequestsStayInside) {
    constexpr int32_t kW = 6, kH = 5;
    for (const auto& c : kHostileCases) {
        for (int32_t format : kAllFormats) {
            SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(format));
            // The real source is always 4x4 whatever size the request claims, so any read beyond
            // that block is out of bounds.
            const PatternSource src(format, 4, 4);
            const auto r = Request(c.dst_x, c.dst_y, c.null_pixels ? nullptr : src.pixels(), c.src_w, c.src_h, c.sx,
                                   c.sy, c.sw, c.sh, 0, 255, format);
            GuardedFrame<uint16_t> frame(kW, kH, 0);
            GuardedFrame<uint32_t> capture(kW, kH, 0);
            vfw::BlitToRgb565(frame.pixels(), kW, kH, r);
            vfw::BlitToArgb32(capture.pixels(), kW, kH, r);
            EXPECT_TRUE(frame.GuardIntact());
            EXPECT_TRUE(capture.GuardIntact());
            for (int32_t y = 0; y < kH; ++y) {
                for (int32_t x = 0; x < kW; ++x) {
                    // A null pixel pointer must draw nothing at all, whatever the rectangle says.
                    const auto from = c.null_pixels ? std::nullopt : SourceOf(r, x, y);
                    EXPECT_EQ(frame.At(x, y), from ? PatternSource::Drawn565(from->first, from->second) : 0);
                    EXPECT_EQ(capture.At(x, y), from ? PatternSource::Captured(from->first, from->second) : 0u);
                }
            }
        }
    }
}

// The frame really holds 4x4 pixels, but each call claims a zero, negative or INT32_MIN width or
// height. Such a claim must stop both routines before any write.
TEST(Transfer, BadDestinationsWriteNothing) {
    const PatternSource src(kRgb565, 4, 4);
    const auto r = Request(0, 0, src.pixels(), 4, 4, 0, 0, 4, 4, 0, 255, kRgb565);
    struct Size {
        int32_t w, h;
    };
    for (const Size s : {Size{0, 4}, Size{4, 0}, Size{-1, 4}, Size{4, -1}, Size{kMin, kMin}}) {
        GuardedFrame<uint16_t> frame(4, 4, 0);
        GuardedFrame<uint32_t> capture(4, 4, 0);
        vfw::BlitToRgb565(frame.pixels(), s.w, s.h, r);
        vfw::BlitToArgb32(capture.pixels(), s.w, s.h, r);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                EXPECT_EQ(frame.At(x, y), 0) << s.w << "x" << s.h;
                EXPECT_EQ(capture.At(x, y), 0u) << s.w << "x" << s.h;
            }
        }
        EXPECT_TRUE(frame.GuardIntact());
        EXPECT_TRUE(capture.GuardIntact());
    }
    // A null destination is ignored.
    vfw::BlitToRgb565(nullptr, 4, 4, r);
    // Neither routine returns a status, so these two calls check only that the routines return.
    vfw::BlitToArgb32(nullptr, 4, 4, r);
}

// ---- long rows: runs of every kind of pixel across the routines' blocks, against the pixel rules
// stated one pixel at a time.

uint16_t Rule8888On565(uint32_t s, uint16_t d, uint32_t key) {
    // The skip test comes first. The 24-bit colour is compared with the key masked to 0xF8F8F8, so
    // only colours whose channels have their low three bits clear can match. Alpha 0 is skipped
    // whatever its colour, and the key colour is skipped at any alpha.
    const uint32_t a = s >> 24;
    if ((s & 0xFFFFFF) == (key & 0xF8F8F8) || a == 0) return d;
    // Alpha 255 is handled on its own because the blend divides by 256, so 255*255 >> 8 = 254
    // would lose a step. Here the channels are simply truncated to 5/6/5 bits.
    if (a == 255) return static_cast<uint16_t>(((s >> 8) & 0xF800) | ((s >> 5) & 0x07E0) | ((s & 0xFF) >> 3));
    // The frame pixel is widened with its low bits 0, so white becomes 248, 252, 248. It is
    // blended per channel as (src*a + dst*(255-a)) >> 8, then truncated back. White at alpha 1
    // over white gives (255 + 248*254) >> 8 = 247 for red, which truncates to 240, so a tiny alpha
    // darkens the frame.
    const uint32_t dst[3] = {static_cast<uint32_t>(d >> 11) << 3, static_cast<uint32_t>(d >> 3) & 0xFC,
                             static_cast<uint32_t>(d & 0x1F) << 3};
    const uint32_t src[3] = {(s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF};
    uint32_t c[3];
    for (int k = 0; k < 3; ++k) c[k] = (src[k] * a + dst[k] * (255 - a)) >> 8;
    return static_cast<uint16_t>(((c[0] & 0xF8) << 8) | ((c[1] & 0xFC) << 3) | (c[2] >> 3));
}

// The skip rules are the same as in the RGB565 rule. An opaque pixel is copied whole with its 0xFF
// alpha byte. A blend writes alpha 0xFF whatever the frame's alpha was and blends the bytes at
// shifts 0, 8 and 16. For example, 0x80FF0000 over 0xFF0000FF gives red 255*128 >> 8 = 127 and
// blue 255*127 >> 8 = 126.
uint32_t Rule8888On8888(uint32_t s, uint32_t d, uint32_t key) {
    const uint32_t a = s >> 24;
    if ((s & 0xFFFFFF) == (key & 0xF8F8F8) || a == 0) return d;
    if (a == 255) return s;
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a)) >> 8;
        out |= c << shift;
    }
    return out;
}

// The masked key is packed into 565 form and compared with the raw source, bit 15 included, and
// any pixel with bit 15 clear is skipped. A drawn pixel has red and green moved up one bit, so
// green's 5 bits fill the top of 6 with a 0 below. Bit 15 falls off the 16-bit result: 0x83E0
// becomes 0x107C0, stored as 0x07C0.
uint16_t Rule1555On565(uint16_t s, uint16_t d, uint32_t key) {
    const uint32_t k = key & 0xF8F8F8;
    const uint32_t key565 = ((k >> 8) & 0xF800) | ((k >> 5) & 0x07E0) | ((k >> 3) & 0x1F);
    if (s == key565 || !(s & 0x8000)) return d;
    return static_cast<uint16_t>(((s & 0xFFE0) << 1) | (s & 0x1F));
}

// Bit 15 plays no part here, neither in drawing nor in the key test, which compares the low 15
// bits with the masked key in 555 form (key 0x00FF00 gives 0x03E0). Each 5-bit channel goes to the
// top of its byte with low bits 0, and the alpha byte is 0xFF.
uint32_t Rule1555On8888(uint16_t s, uint32_t d, uint32_t key) {
    const uint32_t k = key & 0xF8F8F8;
    const uint32_t key555 = ((k >> 9) & 0x7C00) | ((k >> 6) & 0x03E0) | ((k >> 3) & 0x1F);
    if ((s & 0x7FFFu) == key555) return d;
    return 0xFF000000u | (((s >> 10) & 0x1Fu) << 19) | (((s >> 5) & 0x1Fu) << 11) | ((s & 0x1Fu) << 3);
}

// Runs of opaque, skipped (alpha 0 or key colour) and partly transparent pixels, with lengths
// around the block sizes a vectorised loop is likely to use.
std::vector<uint32_t> RunRow8888(int32_t width, uint32_t key) {
    // The run lengths cycle in this order and the last run is cut at width. The fixed seed makes
    // the row depend only on width and key.
    const int32_t lengths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 4, 64, 1, 6};
    Random rng(0x8888);
    std::vector<uint32_t> row;
    for (int run = 0; static_cast<int32_t>(row.size()) < width; ++run) {
        const int32_t n = lengths[run % std::size(lengths)];
        // The kinds are: 0, an opaque random colour; 1, alpha 0; 2, alpha 1..254; 3, the masked
        // key colour at alpha 255 or 128, which the rules skip either way.
        const int kind = static_cast<int>(rng.Next() % 4);
        for (int32_t i = 0; i < n && static_cast<int32_t>(row.size()) < width; ++i) {
            const uint32_t rgb = static_cast<uint32_t>(rng.Next()) & 0xFFFFFF;
            switch (kind) {
                case 0: row.push_back(0xFF000000u | rgb); break;
                case 1: row.push_back(rgb); break;  // alpha 0
                case 2: row.push_back(static_cast<uint32_t>(rng.Range(1, 254)) << 24 | rgb); break;
                default: row.push_back((rng.Next() & 1 ? 0xFF000000u : 0x80000000u) | (key & 0xF8F8F8)); break;
            }
        }
    }
    return row;
}

std::vector<uint16_t> RunRow1555(int32_t width, uint32_t key) {
    const int32_t lengths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 4, 64, 1, 6};
    // The key in 565 form, the value that Rule1555On565 skips.
    const uint32_t k = key & 0xF8F8F8;
    const auto key565 = static_cast<uint16_t>(((k >> 8) & 0xF800) | ((k >> 5) & 0x07E0) | ((k >> 3) & 0x1F));
    Random rng(0x1555);
    std::vector<uint16_t> row;
    for (int run = 0; static_cast<int32_t>(row.size()) < width; ++run) {
        const int32_t n = lengths[run % std::size(lengths)];
        // Kind 0 has bit 15 set and is drawn on the frame unless it equals key565. Kind 1 has bit
        // 15 clear: it is skipped on the frame but drawn on the capture unless its low 15 bits
        // match the key. Kind 2 is key565 itself, which with key 0 is 0, so also a bit-15-clear
        // pixel.
        const int kind = static_cast<int>(rng.Next() % 3);
        for (int32_t i = 0; i < n && static_cast<int32_t>(row.size()) < width; ++i) {
            const auto v = static_cast<uint16_t>(rng.Next());
            row.push_back(kind == 0 ? (v | 0x8000) : kind == 1 ? (v & 0x7FFF) : key565);
        }
    }
    return row;
}

// The row rules run through each build of the row loops: the one the processor picks and the
// portable one.
class TransferRowBuilds : public testing::TestWithParam<vfw::TransferRows> {
protected:
    // Selects the row-loop build under test before any transfer in the test runs.
    void SetUp() override { vfw::UseTransferRows(GetParam()); }
    // Sets the selection back to kBest so the tests after this one run on that build.
    void TearDown() override { vfw::UseTransferRows(vfw::TransferRows::kBest); }
};

// Each test below runs twice, named Best and Portable after the build it uses.
INSTANTIATE_TEST_SUITE_P(Transfer, TransferRowBuilds,
                         testing::Values(vfw::TransferRows::kBest, vfw::TransferRows::kPortable),
                         [](const testing::TestParamInfo<vfw::TransferRows>& info) {
                             return std::string(info.param == vfw::TransferRows::kBest ? "Best" : "Portable");
                         });

TEST_P(TransferRowBuilds, LongRowsFollowThePixelRules) {
    // Rows of 300 pixels span many blocks. The frame is 310 wide, so the columns right of the
    // drawn span, from 301 on, must keep their values.
    constexpr int32_t kWidth = 300, kRows = 3, kFrameWidth = 310;
    // Key 0 makes black the key colour. 0x123456 masks to 0x103050, so its unmasked value is not
    // special. 0xFF0000 is unchanged by the mask and its 565 form 0xF800 has bit 15 set, so the
    // 1555 key pixels pass the bit-15 test and are skipped only by the key.
    for (uint32_t key : {0x000000u, 0x123456u, 0xFF0000u}) {
        const auto row8888 = RunRow8888(kWidth, key);
        const auto row1555 = RunRow1555(kWidth, key);
        // Three rows, each shifted by 5 pixels against the one above.
        std::vector<uint32_t> src8888;
        std::vector<uint16_t> src1555;
        for (int32_t y = 0; y < kRows; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Row y starts 5 pixels further into the same run sequence, so the runs meet block
                // boundaries at different points on each row.
                src8888.push_back(row8888[static_cast<size_t>((x + 5 * y) % kWidth)]);
                src1555.push_back(row1555[static_cast<size_t>((x + 5 * y) % kWidth)]);
            }
        }
        for (int32_t shift = 0; shift < 4; ++shift) {
            SCOPED_TRACE("key " + std::to_string(key) + " shift " + std::to_string(shift));
            GuardedFrame<uint16_t> f8888(kFrameWidth, kRows, 0), f1555(kFrameWidth, kRows, 0);
            GuardedFrame<uint32_t> c8888(kFrameWidth, kRows, 0), c1555(kFrameWidth, kRows, 0);
            for (int32_t y = 0; y < kRows; ++y) {
                for (int32_t x = 0; x < kFrameWidth; ++x) {
                    // Frame pixels come from a multiplicative hash of x and y, so neighbouring
                    // destinations differ and a pixel written to the wrong column shows.
                    const auto v = static_cast<uint32_t>(x * 0x9E3779B1u + y * 0x85EBCA6Bu);
                    f8888.Set(x, y, static_cast<uint16_t>(v));
                    f1555.Set(x, y, static_cast<uint16_t>(v));
                    c8888.Set(x, y, v);
                    c1555.Set(x, y, v);
                }
            }
            // f1555 and c1555 were filled exactly like f8888 and c8888, so this one pair of copies
            // is the starting picture for both formats.
            const GuardedFrame<uint16_t> before16 = f8888;
            const GuardedFrame<uint32_t> before32 = c8888;
            // Source x = shift, destination x = shift + 1: neither is aligned to a block.
            const int32_t w = kWidth - shift;
            const auto r8888 =
                Request(shift + 1, 0, src8888.data(), kWidth, kRows, shift, 0, w, kRows, key, 255, kArgb8888);
            const auto r1555 =
                Request(shift + 1, 0, src1555.data(), kWidth, kRows, shift, 0, w, kRows, key, 255, kArgb1555);
            vfw::BlitToRgb565(f8888.pixels(), kFrameWidth, kRows, r8888);
            vfw::BlitToRgb565(f1555.pixels(), kFrameWidth, kRows, r1555);
            vfw::BlitToArgb32(c8888.pixels(), kFrameWidth, kRows, r8888);
            vfw::BlitToArgb32(c1555.pixels(), kFrameWidth, kRows, r1555);
            int wrong = 0;
            for (int32_t y = 0; y < kRows; ++y) {
                for (int32_t x = 0; x < kFrameWidth; ++x) {
                    // Destination x shift + 1 shows source column shift, so frame x shows source
                    // column x - 1. With shift 2, frame columns 3..300 are covered, and columns
                    // 0..2 and 301..309 keep their values.
                    const int32_t u = x - 1;  // source column
                    const bool covered = u >= shift && u < kWidth;
                    const size_t s = static_cast<size_t>(y * kWidth + u);
                    const uint16_t d16 = before16.At(x, y);
                    const uint32_t d32 = before32.At(x, y);
                    wrong += f8888.At(x, y) != (covered ? Rule8888On565(src8888[s], d16, key) : d16);
                    wrong += f1555.At(x, y) != (covered ? Rule1555On565(src1555[s], d16, key) : d16);
                    wrong += c8888.At(x, y) != (covered ? Rule8888On8888(src8888[s], d32, key) : d32);
                    wrong += c1555.At(x, y) != (covered ? Rule1555On8888(src1555[s], d32, key) : d32);
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_TRUE(f8888.GuardIntact() && f1555.GuardIntact() && c8888.GuardIntact() && c1555.GuardIntact());
        }
    }
}

// Every alpha from 0 to 255 against channel values at the ends and the middle of their range, over
// frame pixels of every kind, in one long row (so through the routines' block loops).
TEST_P(TransferRowBuilds, EveryAlphaFollowsTheBlendRule) {
    // 256 alphas times 8 channel triples give a 2048-pixel row. The three channels of a triple
    // come from rotated positions in this list, so each channel meets every value.
    const uint32_t channels[] = {0x00, 0x01, 0x07, 0x08, 0x7F, 0x80, 0xF8, 0xFF};
    // The six frame values repeat against groups of eight source pixels, so each alpha meets
    // several different frame pixels.
    const uint16_t frame565[] = {0x0000, 0xFFFF, 0x8410, 0x07E0, 0xF81F, 0x1234};
    const uint32_t frame32[] = {0x00000000, 0xFFFFFFFF, 0x80808080, 0x0000FF00, 0xFFFF00FF, 0x12345678};
    std::vector<uint32_t> src;
    for (uint32_t a = 0; a < 256; ++a)
        for (size_t i = 0; i < std::size(channels); ++i)
            src.push_back(a << 24 | channels[i] << 16 | channels[(i + 3) % 8] << 8 | channels[(i + 5) % 8]);
    const auto width = static_cast<int32_t>(src.size());
    GuardedFrame<uint16_t> frame(width, 1, 0);
    GuardedFrame<uint32_t> capture(width, 1, 0);
    for (int32_t x = 0; x < width; ++x) {
        frame.Set(x, 0, frame565[static_cast<size_t>(x) % std::size(frame565)]);
        capture.Set(x, 0, frame32[static_cast<size_t>(x) % std::size(frame32)]);
    }
    // 0x0FFF07 masked is 0x08F800: the colour of every fourth source pixel (i = 3).
    for (uint32_t key : {0x000000u, 0x0FFF07u}) {
        // Fresh copies are made per key, so both keys start from the same picture, which the rules
        // read back from frame and capture.
        GuardedFrame<uint16_t> f = frame;
        GuardedFrame<uint32_t> c = capture;
        const auto r = Request(0, 0, src.data(), width, 1, 0, 0, width, 1, key, 255, kArgb8888);
        vfw::BlitToRgb565(f.pixels(), width, 1, r);
        vfw::BlitToArgb32(c.pixels(), width, 1, r);
        int wrong = 0;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t s = src[static_cast<size_t>(x)];
            wrong += f.At(x, 0) != Rule8888On565(s, frame.At(x, 0), key);
            wrong += c.At(x, 0) != Rule8888On8888(s, capture.At(x, 0), key);
        }
        EXPECT_EQ(wrong, 0) << "key " << std::hex << key;
        EXPECT_TRUE(f.GuardIntact() && c.GuardIntact());
    }
}

// ---- the capture's row flip

TEST(CaptureFlipRows, ReversesTheRowOrder) {
    // The values 100*y + x encode row and column, so a flip that moved columns or missed a row
    // shows. The sizes cover an odd height (the middle row stays), an even height, a single row
    // (unchanged) and a single column.
    struct Case {
        int32_t width, height;
    };
    for (const Case c : {Case{3, 3}, Case{2, 4}, Case{5, 1}, Case{1, 2}}) {
        std::vector<uint32_t> rows;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) rows.push_back(static_cast<uint32_t>(100 * y + x));
        vfw::CaptureFlipRows(rows.data(), c.width, c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                EXPECT_EQ(rows[static_cast<size_t>(y * c.width + x)],
                          static_cast<uint32_t>(100 * (c.height - 1 - y) + x))
                    << c.width << "x" << c.height << " at " << x << "," << y;
    }
    // A zero height, a negative width and a null buffer must each leave memory alone; one stays 7
    // only if neither call on it wrote.
    uint32_t one = 7;
    vfw::CaptureFlipRows(&one, 1, 0);
    vfw::CaptureFlipRows(&one, -1, 5);
    vfw::CaptureFlipRows(nullptr, 4, 4);
    EXPECT_EQ(one, 7u);
}

}  // namespace
}  // namespace transfertest
