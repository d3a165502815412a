// Points by size: the pixel, the 2 x 2 block, the disc, clipping and huge sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RasterTestSupport.h"
#include "render/raster/RoutineSets.h"

namespace rastertest {
namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

// The disc straight from the rule: the s x s square from (x - s/2, y - s/2), keeping the offsets
// with dx^2 + dy^2 <= s^2 / 4, cut to an inclusive rectangle.
PixelSet Disc(long long x, long long y, long long s, int x0, int y0, int x1, int y1) {
    PixelSet out;
    // Integer division sets the squared radius: s = 3 gives 2, which keeps the corners of the 3 x
    // 3 square, and s = 4 gives 4. Using long long keeps s * s from overflowing when s is near
    // INT32_MAX.
    const long long r2 = s * s / 4;
    // The square runs from x - s/2 to x - s/2 + s - 1, so s = 4 at x = 8 gives columns 6..9.
    // Clamping to the rectangle before the loops means a huge size only walks the visible part.
    const long long left = std::max<long long>(x - s / 2, x0), right = std::min<long long>(x - s / 2 + s - 1, x1);
    const long long top = std::max<long long>(y - s / 2, y0), bottom = std::min<long long>(y - s / 2 + s - 1, y1);
    for (long long py = top; py <= bottom; ++py)
        for (long long px = left; px <= right; ++px)
            if ((px - x) * (px - x) + (py - y) * (py - y) <= r2) out.insert({int(px), int(py)});
    return out;
}

// Typed fixture that draws points in one fixed colour through the plain routine set of format F.
template <class F>
class PointsTest : public ::testing::Test {
protected:
    using Pixel = typename F::Pixel;
    static constexpr Pixel kColor = static_cast<Pixel>(0x00004321u);
    // Sets the colour and size on the surface's context, then passes the flat list of x, y pairs
    // as v.size() / 2 vertices.
    static void Draw(TestSurface<Pixel>& s, int size, const std::vector<int16_t>& v) {
        s.ctx.color = kColor;
        s.ctx.point_size = size;
        vfw::PlainRoutinesFor<F>().points(s.ctx, static_cast<int32_t>(v.size() / 2), v.data());
    }
};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
// Each typed test runs once for each of the three pixel formats.
TYPED_TEST_SUITE(PointsTest, Formats);

TYPED_TEST(PointsTest, SmallSizesByHand) {
    struct Case {
        int size;
        PixelSet expected;
    };
    // Size 4 at (8,6): the 4 x 4 square (6,4)..(9,7) without offsets (-2,-2), (-2,-1), (-1,-2),
    // (-2,1) and (1,-2): 11 pixels.
    PixelSet four;
    for (int y = 4; y <= 7; ++y)
        for (int x = 6; x <= 9; ++x) four.insert({x, y});
    for (const auto& [dx, dy] : {std::pair{-2, -2}, {-2, -1}, {-1, -2}, {-2, 1}, {1, -2}}) four.erase({8 + dx, 6 + dy});
    ASSERT_EQ(four.size(), 11u);
    PixelSet three;
    for (int y = 5; y <= 7; ++y)
        for (int x = 7; x <= 9; ++x) three.insert({x, y});  // r^2 = 2: the whole 3 x 3 square
    const std::vector<Case> cases = {
        {0, {}},
        {-3, {}},
        {1, {{8, 6}}},
        {2, {{8, 6}, {9, 6}, {8, 7}, {9, 7}}},  // the vertex at the top-left
        {3, three},
        {4, four},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh surface, so pixels from an earlier size cannot make a later case
        // pass.
        TestSurface<typename TestFixture::Pixel> s(16, 12);
        TestFixture::Draw(s, c.size, {8, 6});
        EXPECT_TRUE(PixelsAre(s, c.expected, TestFixture::kColor)) << "size " << c.size;
    }
}

TYPED_TEST(PointsTest, DiscsMatchTheRuleForEverySizeAndEveryVertex) {
    for (int size = 3; size <= 17; ++size) {
        TestSurface<typename TestFixture::Pixel> s(48, 40);
        s.ctx.origin_x = 1;
        s.ctx.origin_y = -2;
        // With origin (1, -2) the vertices (10, 12) and (33, 27) land at (11, 10) and (34, 25),
        // which are the centres given to Disc below.
        TestFixture::Draw(s, size, {10, 12, 33, 27});
        PixelSet expected = Disc(11, 10, size, 0, 0, 47, 39);
        const PixelSet second = Disc(34, 25, size, 0, 0, 47, 39);
        expected.insert(second.begin(), second.end());
        EXPECT_TRUE(PixelsAre(s, expected, TestFixture::kColor)) << "size " << size;
    }
}

TYPED_TEST(PointsTest, PointsAreCutToTheClipRectangleIncludingItsEdges) {
    struct Case {
        int size;
        int x, y;
    };
    const std::vector<Case> cases = {{1, 2, 2}, {1, 13, 9}, {1, 1, 5}, {2, 13, 9}, {2, 1, 1}, {5, 2, 2},
                                     {7, 13, 9}, {6, 7, 1},  {9, 7, 5}, {30, 7, 5}};
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(16, 12);
        s.SetClip(2, 2, 13, 9);
        TestFixture::Draw(s, c.size, {int16_t(c.x), int16_t(c.y)});
        PixelSet expected;
        // Sizes 1 and 2 are squares anchored at the vertex and then cut: size 2 at (13, 9) covers
        // (13, 9)..(14, 10), and only (13, 9) survives the clip. Larger sizes follow the disc
        // rule.
        if (c.size <= 2) {
            for (int y = c.y; y < c.y + c.size; ++y)
                for (int x = c.x; x < c.x + c.size; ++x) expected.insert({x, y});
            expected = CutTo(expected, 2, 2, 13, 9);
        } else {
            expected = Disc(c.x, c.y, c.size, 2, 2, 13, 9);
        }
        EXPECT_TRUE(PixelsAre(s, expected, TestFixture::kColor)) << c.size << " at " << c.x << "," << c.y;
    }
}

TYPED_TEST(PointsTest, HugeSizesCoverOnlyTheClippedPart) {
    // Sizes whose squares need 64 bits; the disc's rim crosses the buffer in the last two cases.
    struct Case {
        int32_t size;
        int16_t x, y;
        int ox;
    };
    const std::vector<Case> cases = {
        {100000, 8, 6, 0},           {INT32_MAX, 8, 6, 0},           {2000000001, 8, 6, 0},
        {20000, 5, 6, -10000},       {65535, 20, 3, -32767},
    };
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(24, 16);
        s.SetClip(1, 1, 22, 14);
        s.ctx.origin_x = c.ox;
        TestFixture::Draw(s, c.size, {c.x, c.y});
        // The origin is added in long long because it is far outside the int16 range. For size
        // 20000 the centre column is 5 - 10000 = -9995 with radius 10000, so only the rim reaches
        // the buffer.
        const PixelSet expected = Disc(static_cast<long long>(c.x) + c.ox, c.y, c.size, 1, 1, 22, 14);
        // A non-empty expected set ensures that these sizes are really drawn. Without it, a
        // routine that drew nothing could still pass.
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(PixelsAre(s, expected, TestFixture::kColor)) << "size " << c.size;
    }
}

// Uses the plain routines directly, so the stored pixel is compared bit for bit with the context
// colour.
TEST(PointColorTest, PointsWriteTheColourAsIs) {
    {
        TestSurface<uint16_t> s(8, 8);
        s.ctx.color = 0x1234;  // no alpha bit added, with or without alpha mode
        const int16_t v[2] = {3, 3};
        vfw::PlainRoutinesFor<Format1555>().points(s.ctx, 1, v);
        EXPECT_EQ(s.At(3, 3), 0x1234);
    }
    {
        TestSurface<uint32_t> s(8, 8);
        // The top byte is 0, so an exact match means the routine does not force an opaque alpha
        // byte.
        s.ctx.color = 0x00123456;
        const int16_t v[2] = {3, 3};
        vfw::PlainRoutinesFor<Format8888>().points(s.ctx, 1, v);
        EXPECT_EQ(s.At(3, 3), 0x00123456u);
    }
}

}  // namespace
}  // namespace rastertest
