// Plain line strips and separate lines: the walk, the widths, the strip breaks, the clipping to the
// shrunk clip rectangle, the stipple and the colour each format writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "LineModel.h"
#include "RasterTestSupport.h"
#include "render/raster/RoutineSets.h"
#include "render/raster/SegmentDrawers.h"

namespace rastertest {
namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

// A colour that every format's line completion leaves as it is.
template <class F>
typename F::Pixel OpaqueColor() {
    if constexpr (F::kCode == vfw::PIXEL_ARGB1555) return 0x9234;
    else if constexpr (F::kCode == vfw::PIXEL_RGB565) return 0x1234;
    else return 0xff123456u;
}

template <class F>
class LinesTest : public ::testing::Test {
protected:
    using Pixel = typename F::Pixel;

    static void Strip(TestSurface<Pixel>& s, const std::vector<int16_t>& v) {
        vfw::PlainRoutinesFor<F>().line_strip(s.ctx, static_cast<int32_t>(v.size() / 2), v.data());
    }
    static void Lines(TestSurface<Pixel>& s, const std::vector<int16_t>& v) {
        vfw::PlainRoutinesFor<F>().lines(s.ctx, static_cast<int32_t>(v.size() / 2), v.data());
    }
    static void Prepare(TestSurface<Pixel>& s, int width) {
        s.ctx.color = OpaqueColor<F>();
        s.ctx.line_width = width;
    }
};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(LinesTest, Formats);

TYPED_TEST(LinesTest, Width1SegmentPlotsTheWalkWithBothEndPoints) {
    // (0,0) -> (4,2): err starts at 2; moved by the origin (3,3). Drawn in either direction.
    const PixelSet expected = {{3, 3}, {4, 3}, {5, 4}, {6, 4}, {7, 5}};
    for (const auto& v : {std::vector<int16_t>{0, 0, 4, 2}, std::vector<int16_t>{4, 2, 0, 0}}) {
        TestSurface<typename TestFixture::Pixel> s(16, 12);
        TestFixture::Prepare(s, 1);
        s.ctx.origin_x = 3;
        s.ctx.origin_y = 3;
        TestFixture::Strip(s, v);
        EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>()));
    }
}

TYPED_TEST(LinesTest, Width1MatchesAnIndependentWalk) {
    // Segments inside the shrunk rectangle 1..38 x 1..28, so no clipping: every kind of slope,
    // both directions, plus random ones.
    std::vector<std::vector<int>> segments = {
        {5, 5, 20, 5},  {5, 5, 5, 20},  {5, 5, 20, 20}, {5, 20, 20, 5}, {20, 5, 5, 20},
        {1, 1, 38, 28}, {38, 1, 1, 28}, {3, 4, 7, 28},  {3, 28, 7, 1},  {10, 10, 11, 11},
        {1, 14, 38, 15}, {2, 2, 3, 2},
    };
    Lcg rng(7);
    for (int i = 0; i < 120; ++i)
        segments.push_back({rng.Range(1, 38), rng.Range(1, 28), rng.Range(1, 38), rng.Range(1, 28)});
    for (const auto& g : segments) {
        if (g[0] == g[2] && g[1] == g[3]) continue;
        TestSurface<typename TestFixture::Pixel> s(40, 30);
        TestFixture::Prepare(s, 1);
        TestFixture::Lines(s, {int16_t(g[0]), int16_t(g[1]), int16_t(g[2]), int16_t(g[3])});
        PixelSet expected;
        AddSegment(expected, g[0], g[1], g[2], g[3], 1);
        EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>()))
            << "segment " << g[0] << "," << g[1] << " -> " << g[2] << "," << g[3];
    }
}

// Draws one width-1 segment on a cleared surface and compares it with the model's walk.
template <class F>
::testing::AssertionResult Width1AsTheWalk(TestSurface<typename F::Pixel>& s, int xa, int ya, int xb, int yb) {
    s.Reset();
    const std::vector<int16_t> v = {int16_t(xa), int16_t(ya), int16_t(xb), int16_t(yb)};
    vfw::PlainRoutinesFor<F>().lines(s.ctx, 2, v.data());
    PixelSet expected;
    if (xa != xb || ya != yb) AddSegment(expected, xa, ya, xb, yb, 1);  // a lone point draws nothing
    ::testing::AssertionResult r = PixelsAre(s, expected, OpaqueColor<F>());
    if (!r) r << "\nsegment " << xa << "," << ya << " -> " << xb << "," << yb;
    return r;
}

TYPED_TEST(LinesTest, Width1SlopesOfEveryRunKindMatchTheWalk) {
    // A plain segment is drawn a run at a time: rows (dx >= 2 ady), columns (ady >= 2 dx) or
    // diagonal runs (slopes between), with short, medium and long runs, runs that are all equal
    // (the remainder is 0) and with a single run between the first and the last. Each shape is
    // drawn falling and rising, from both ends, at two places. No clipping: the surface's shrunk
    // rectangle is 1..126 x 1..94.
    struct Shape {
        int dx, dy;
    };
    const std::vector<Shape> shapes = {
        {1, 0}, {2, 0}, {125, 0}, {0, 1}, {0, 2}, {0, 93}, {1, 1}, {2, 2}, {93, 93},                 // axes, 45°
        {2, 1}, {5, 2}, {3, 1}, {7, 2}, {9, 2}, {15, 2}, {40, 7}, {100, 11}, {120, 9}, {35, 2},      // rows
        {125, 7}, {125, 3}, {125, 1}, {64, 4}, {98, 3},
        {3, 2}, {5, 3}, {5, 4}, {7, 5}, {9, 8}, {90, 60}, {93, 80}, {93, 85}, {125, 90}, {60, 59},   // diagonal, shallow
        {1, 2}, {2, 5}, {1, 3}, {2, 7}, {2, 9}, {2, 15}, {7, 40}, {11, 93}, {9, 90}, {2, 35},       // columns
        {5, 93}, {1, 93}, {4, 64},
        {2, 3}, {3, 5}, {4, 5}, {5, 7}, {8, 9}, {60, 90}, {80, 93}, {85, 93}, {59, 60},             // diagonal, steep
    };
    TestSurface<typename TestFixture::Pixel> s(128, 96);
    TestFixture::Prepare(s, 1);
    for (const Shape& sh : shapes) {
        for (const int ysign : {1, -1}) {
            const int dy = ysign * sh.dy;
            const int y_lo = 1 + (dy < 0 ? -dy : 0), y_hi = 94 - (dy > 0 ? dy : 0);
            for (const auto& [x0, y0] : {std::pair<int, int>{1, y_lo}, std::pair<int, int>{126 - sh.dx, y_hi}}) {
                EXPECT_TRUE(Width1AsTheWalk<TypeParam>(s, x0, y0, x0 + sh.dx, y0 + dy));
                EXPECT_TRUE(Width1AsTheWalk<TypeParam>(s, x0 + sh.dx, y0 + dy, x0, y0));
            }
        }
    }
}

TYPED_TEST(LinesTest, Width1RandomSegmentsMatchTheWalk) {
    // Thousands of segments anywhere in the shrunk rectangle, a quarter of them close to a 45°
    // slope, where runs are short and the run kind changes; the lone point draws nothing.
    TestSurface<typename TestFixture::Pixel> s(128, 96);
    TestFixture::Prepare(s, 1);
    Lcg rng(2024);
    for (int i = 0; i < 3000; ++i) {
        const int xa = rng.Range(1, 126), ya = rng.Range(1, 94);
        int xb = rng.Range(1, 126), yb = rng.Range(1, 94);
        if (i % 4 == 0) {
            const int d = rng.Range(-40, 40);
            xb = std::clamp(xa + d + rng.Range(-3, 3), 1, 126);
            yb = std::clamp(ya + (rng.Range(0, 1) ? d : -d), 1, 94);
        }
        ASSERT_TRUE(Width1AsTheWalk<TypeParam>(s, xa, ya, xb, yb)) << "case " << i;
    }
}

// The run lengths of long lines come from fixed-point arithmetic that is only worth checking where
// no test surface reaches: denominators up to the 16-bit limit, with as many runs as the walk can
// have (full = den - 1). Each carry and the closing count must match integer division exactly.
TEST(RunCarryTest, CarriesMatchIntegerDivisionUpToThe16BitLimit) {
    std::vector<int32_t> dens;
    for (int32_t d = 1; d <= 600; ++d) dens.push_back(d);
    for (int32_t d : {1021, 4096, 32767, 32768, 32769, 40000, 65533, 65534, 65535}) dens.push_back(d);
    Lcg rng(77);
    for (int i = 0; i < 40; ++i) dens.push_back(rng.Range(601, 65535));
    for (const int32_t den : dens) {
        // rem and r at their ends and in between: r = den - 1 carries at almost every run.
        const int32_t picks[][2] = {
            {0, den - 1}, {den - 1, den - 1}, {den - 1, 1}, {rng.Range(0, den - 1), rng.Range(0, den - 1)}};
        for (const auto& [rem, r] : picks) {
            vfw::raster::RunPlan plan{};
            plan.rem = rem;
            plan.r = r;
            plan.den = den;
            plan.full = den - 1;
            vfw::raster::RunCarry carry(plan);
            int64_t carries = 0;
            int mismatches = 0;
            for (int32_t k = 1; k <= plan.full; ++k) {
                carries += carry.Next();
                mismatches += carries != (rem + int64_t{k} * r) / den;
            }
            ASSERT_EQ(mismatches, 0) << "den " << den << " rem " << rem << " r " << r;
            ASSERT_EQ(carry.Carries(plan, plan.full), (rem + int64_t{plan.full} * r) / den) << "den " << den;
            ASSERT_EQ(carry.Carries(plan, 0), rem / den) << "den " << den;
        }
    }
}

// Plans take floor(a / b) from the reciprocal of b. The product falls just below the quotient when it
// is an integer, so every b of the walk's range is checked at and beside multiples of it, up to the
// largest numerator a plan forms.
TEST(RunPlanTest, QuotientsFromTheReciprocalMatchIntegerDivision) {
    int mismatches = 0;
    for (int32_t b = 1; b < (1 << 17); ++b) {
        const double inv = 1.0 / static_cast<double>(b);
        for (int32_t k : {0, 1, 2, 3, 7, (1 << 18) / b - 1}) {
            for (int32_t a = k * b - 1; a <= k * b + 1; ++a) {
                if (a < 0 || a >= (1 << 18)) continue;
                mismatches += vfw::raster::QuotientByInverse(a, b, inv) != a / b;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// A plan hands its reciprocal to the run carry, which then must step exactly as from its own
// division: the same carries over every run, for both kinds of plan.
TEST(RunPlanTest, CarriesFromThePlansReciprocalMatchIntegerDivision) {
    Lcg rng(91);
    for (int i = 0; i < 3000; ++i) {
        const int32_t major = rng.Range(2, 65535);
        const int32_t minor = i % 2 ? rng.Range(1, major / 2 > 0 ? major / 2 : 1) : rng.Range(major / 2 + 1, major - 1);
        if (minor < 1 || minor >= major) continue;
        const vfw::raster::RunPlan plan = vfw::raster::PlanRuns(major, minor);
        ASSERT_NE(plan.inv_den, 0.0);
        vfw::raster::RunCarry carry(plan);
        int64_t carries = 0;
        for (int32_t k = 1; k <= plan.full; ++k) {
            carries += carry.Next();
            ASSERT_EQ(carries, (plan.rem + int64_t{k} * plan.r) / plan.den) << major << " " << minor << " run " << k;
        }
    }
}

// The 32-bit-halves form of the high product, which builds without a 128-bit type use, against
// values worked out by hand and against random products.
TEST(RunCarryTest, PortableHighProductMatches) {
    struct Case {
        uint64_t a, b, high;
    };
    const Case cases[] = {
        {0, ~uint64_t{0}, 0},
        {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0} - 1},   // (2^64 - 1)^2 = 2^128 - 2^65 + 1
        {uint64_t{1} << 32, uint64_t{1} << 32, 1},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0},                      // (2^32 - 1)^2 < 2^64
        {uint64_t{1} << 63, 6, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(vfw::raster::MulHigh64Portable(c.a, c.b), c.high) << c.a << " * " << c.b;
    Lcg rng(5);
    for (int i = 0; i < 10000; ++i) {
        const uint64_t a = uint64_t{rng.Next()} << 32 | rng.Next(), b = uint64_t{rng.Next()} << 32 | rng.Next();
        ASSERT_EQ(vfw::raster::MulHigh64Portable(a, b), vfw::raster::MulHigh64(a, b)) << a << " * " << b;
    }
}

TYPED_TEST(LinesTest, Width1LongSegmentsMatchTheWalk) {
    // Long lines: hundreds of runs of one kind, whose lengths must add up to the segment.
    struct Case {
        int xa, ya, xb, yb;
    };
    const std::vector<Case> cases = {
        {1, 1, 598, 398}, {1, 398, 598, 1}, {1, 1, 598, 299}, {598, 1, 1, 201}, {1, 1, 598, 3},
        {1, 1, 397, 398}, {598, 398, 201, 1}, {1, 398, 299, 1}, {300, 1, 301, 398}, {5, 1, 597, 398},
        {1, 1, 598, 20},  {1, 1, 41, 398},   {20, 398, 1, 1},  {1, 1, 380, 398},  {598, 1, 1, 2},  {1, 1, 583, 19},
    };
    TestSurface<typename TestFixture::Pixel> s(600, 400);
    TestFixture::Prepare(s, 1);
    for (const Case& c : cases) EXPECT_TRUE(Width1AsTheWalk<TypeParam>(s, c.xa, c.ya, c.xb, c.yb));
}

TYPED_TEST(LinesTest, WiderLinesPlotTheRunOfTheirWidthAtEveryStep) {
    // 2 and 3 have their own drawers, 4 and more share one with the true width (12 > 9 included).
    // Ends inside the rectangle shrunk by half the width; the runs never leave the clip rectangle
    // except for the width-2 shift, which the expected set cuts as the routine must.
    for (const int w : {2, 3, 4, 5, 6, 9, 12}) {
        const int half = (w & 1) + (w >> 1);
        Lcg rng(100 + w);
        for (int i = 0; i < 40; ++i) {
            const int xa = rng.Range(half, 47 - half), ya = rng.Range(half, 39 - half);
            const int xb = rng.Range(half, 47 - half), yb = rng.Range(half, 39 - half);
            if (xa == xb && ya == yb) continue;
            TestSurface<typename TestFixture::Pixel> s(48, 40);
            TestFixture::Prepare(s, w);
            TestFixture::Lines(s, {int16_t(xa), int16_t(ya), int16_t(xb), int16_t(yb)});
            PixelSet expected;
            AddSegment(expected, xa, ya, xb, yb, w);
            EXPECT_TRUE(PixelsAre(s, CutTo(expected, 0, 0, 47, 39), OpaqueColor<TypeParam>()))
                << "width " << w << ": " << xa << "," << ya << " -> " << xb << "," << yb;
        }
    }
}

TYPED_TEST(LinesTest, OddWideRunsGetTheirExtraPixelOnTheTravelSide) {
    // Width 5: two on each side plus one more below (falling or level), above (rising) or right
    // (steep), worked out by hand for one step of each kind.
    struct Case {
        std::vector<int16_t> v;
        PixelSet expected;
    };
    const std::vector<Case> cases = {
        {{6, 6, 8, 6}, {{6, 4}, {6, 5}, {6, 6}, {6, 7}, {6, 8}, {6, 9}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8},
                        {7, 9}, {8, 4}, {8, 5}, {8, 6}, {8, 7}, {8, 8}, {8, 9}}},
        {{6, 6, 7, 5}, {{6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 7}, {6, 8}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6},
                        {7, 7}}},
        {{6, 6, 6, 7}, {{4, 6}, {5, 6}, {6, 6}, {7, 6}, {8, 6}, {9, 6}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7},
                        {9, 7}}},
    };
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(16, 14);
        TestFixture::Prepare(s, 5);
        TestFixture::Lines(s, c.v);
        EXPECT_TRUE(PixelsAre(s, c.expected, OpaqueColor<TypeParam>()));
    }
}

TYPED_TEST(LinesTest, RisingWidth2LineIsCutAtTheClipRectangle) {
    // Clip 0..15 x 0..11 inside a 16 x 14 buffer, shrunk to 1..14 x 1..10. The walk of
    // (2,10) -> (8,7) is (2,10) (3,10) (4,9) (5,9) (6,8) (7,8) (8,7); a rising width-2 line is
    // walked one row lower, each pixel with the one below it. The first two steps would reach
    // row 12, under the clip rectangle: those pixels are not written.
    TestSurface<typename TestFixture::Pixel> s(16, 14);
    s.SetClip(0, 0, 15, 11);
    TestFixture::Prepare(s, 2);
    TestFixture::Strip(s, {2, 10, 8, 7});
    const PixelSet expected = {{2, 11}, {3, 11}, {4, 10}, {5, 10}, {6, 9}, {7, 9}, {8, 8},
                               {4, 11}, {5, 11}, {6, 10}, {7, 10}, {8, 9}};
    EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>()));
}

TYPED_TEST(LinesTest, Width4StripKeepsItsCentreTwoPixelsInside) {
    // Clip 0..15 x 0..11 shrunk by 2: a vertical line through everything is clamped to rows 2..9,
    // a horizontal one to columns 2..13; the runs of 5 reach the clip border and stop there.
    using Pixel = typename TestFixture::Pixel;
    {
        TestSurface<Pixel> s(16, 12);
        TestFixture::Prepare(s, 4);
        TestFixture::Strip(s, {5, -10, 5, 20});
        PixelSet expected;
        for (int y = 2; y <= 9; ++y)
            for (int x = 3; x <= 7; ++x) expected.insert({x, y});
        EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>()));
    }
    {
        TestSurface<Pixel> s(16, 12);
        TestFixture::Prepare(s, 4);
        TestFixture::Strip(s, {-10, 6, 30, 6});
        PixelSet expected;
        for (int x = 2; x <= 13; ++x)
            for (int y = 4; y <= 8; ++y) expected.insert({x, y});
        EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>()));
    }
}

TYPED_TEST(LinesTest, RepeatedPointsBreakTheStrip) {
    const int16_t A[2] = {1, 1}, B[2] = {10, 1}, C[2] = {1, 5}, D[2] = {10, 5};
    auto strip = [](std::initializer_list<const int16_t*> pts) {
        std::vector<int16_t> v;
        for (const int16_t* p : pts) v.insert(v.end(), {p[0], p[1]});
        return v;
    };
    struct Case {
        const char* name;
        std::vector<int16_t> v;
        std::vector<std::vector<int>> segments;  // what must be drawn, nothing else
    };
    const std::vector<Case> cases = {
        {"A B B C D: no B-C", strip({A, B, B, C, D}), {{1, 1, 10, 1}, {1, 5, 10, 5}}},
        {"A A B C: the pair at the start", strip({A, A, B, C}), {{10, 1, 1, 5}}},
        {"A B B: a pair at the end", strip({A, B, B}), {{1, 1, 10, 1}}},
        {"A B C D: no break", strip({A, B, C, D}), {{1, 1, 10, 1}, {10, 1, 1, 5}, {1, 5, 10, 5}}},
    };
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(16, 12);
        TestFixture::Prepare(s, 1);
        TestFixture::Strip(s, c.v);
        PixelSet expected;
        for (const auto& g : c.segments) AddSegment(expected, g[0], g[1], g[2], g[3], 1);
        EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>())) << c.name;
    }
}

TYPED_TEST(LinesTest, SegmentsAreClippedToTheShrunkRectangle) {
    // Clip 0..15 x 0..11, width 1: shrunk to 1..14 x 1..10. Crossings worked out by hand with the
    // truncating formulas.
    struct Case {
        const char* name;
        std::vector<int16_t> v;
        std::vector<int> clipped;  // empty: nothing drawn
    };
    const std::vector<Case> cases = {
        // left boundary X = 1: y = 2 + 7 * 6 / 14 = 5
        {"left", {-5, 2, 9, 9}, {1, 5, 9, 9}},
        // rising through the left boundary: y = 9 + (-7 * 5) / 13 = 9 - 2 (toward zero, not -3)
        {"left, rising, truncates toward zero", {-4, 9, 9, 2}, {1, 7, 9, 2}},
        // top boundary Y = 1: x = 10 + (-7 * 5) / 14 = 10 - 2 (toward zero, not -3)
        {"top, negative slope truncates toward zero", {10, -4, 3, 10}, {8, 1, 3, 10}},
        // corner: left first, y = -10 + 20 * 5 / 14 = -3, then top, x = 1 + 9 * 4 / 13 = 3
        {"corner, two moves of one end", {-4, -10, 10, 10}, {3, 1, 10, 10}},
        // bottom boundary for the second end: Y = 10: x = 2 + 10 * 8 / 12 = 8
        {"second end", {2, 2, 12, 14}, {2, 2, 8, 10}},
        {"vertical clamps y", {5, -3, 5, 20}, {5, 1, 5, 10}},
        {"horizontal clamps x", {-30, 7, 40, 7}, {1, 7, 14, 7}},
        {"both ends above", {-5, -5, 20, -1}, {}},
        {"both right of the rectangle", {15, 2, 30, 9}, {}},
        // (0,2) -> (2,0) only touches the corner (1,1): both ends land on it, nothing is drawn
        {"clipped to one point", {0, 2, 2, 0}, {}},
    };
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(16, 12);
        TestFixture::Prepare(s, 1);
        TestFixture::Strip(s, c.v);
        PixelSet expected;
        if (!c.clipped.empty()) AddSegment(expected, c.clipped[0], c.clipped[1], c.clipped[2], c.clipped[3], 1);
        EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>())) << c.name;
    }
}

TYPED_TEST(LinesTest, SeparateLinesTakePairsAndIgnoreAnOddLastVertex) {
    TestSurface<typename TestFixture::Pixel> s(16, 12);
    TestFixture::Prepare(s, 1);
    TestFixture::Lines(s, {1, 1, 10, 1, /* a repeated pair */ 4, 4, 4, 4, 1, 9, 9, 3, /* odd */ 14, 10});
    PixelSet expected;
    AddSegment(expected, 1, 1, 10, 1, 1);
    AddSegment(expected, 1, 9, 9, 3, 1);
    EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>()));
}

TYPED_TEST(LinesTest, TooFewVerticesOrNoWidthDrawNothing) {
    struct Case {
        int width;
        std::vector<int16_t> v;
    };
    const std::vector<Case> cases = {{1, {}}, {1, {3, 3}}, {0, {1, 1, 10, 8}}, {-1, {1, 1, 10, 8}},
                                     {-7, {1, 1, 10, 8}}};
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(16, 12);
        TestFixture::Prepare(s, c.width);
        TestFixture::Strip(s, c.v);
        TestFixture::Lines(s, c.v);
        EXPECT_TRUE(s.Written().empty()) << "width " << c.width << ", " << c.v.size() / 2 << " vertices";
    }
}

TYPED_TEST(LinesTest, Stipple0001PlotsEverySeventeenthPixel) {
    TestSurface<typename TestFixture::Pixel> s(48, 4);
    TestFixture::Prepare(s, 1);
    s.ctx.stipple_enabled = 1;
    s.ctx.stipple_pattern = 0x0001;
    s.ctx.stipple_mask = 0x0400;  // left over from earlier drawing: the strip resets it
    TestFixture::Strip(s, {1, 1, 46, 1});
    EXPECT_TRUE(PixelsAre(s, {{1, 1}, {18, 1}, {35, 1}}, OpaqueColor<TypeParam>()));
}

TYPED_TEST(LinesTest, StippleRunsOnAlongTheStripAndAcrossPairs) {
    // Model: the mask starts at 0 once per call and advances before every step of every segment.
    struct Case {
        const char* name;
        bool strip;
        int width;
        uint16_t pattern;
        std::vector<int16_t> v;
    };
    const std::vector<Case> cases = {
        {"strip, three segments", true, 1, 0x0f0f, {2, 2, 30, 9, 30, 25, 5, 20}},
        {"strip, width 3", true, 3, 0x3333, {4, 4, 40, 12, 10, 30}},
        {"strip, width 6", true, 6, 0x00ff, {8, 8, 40, 20, 12, 28}},
        {"separate lines run on across pairs", false, 1, 0x0003, {2, 2, 20, 2, 2, 5, 20, 9, 3, 30, 3, 12}},
        {"separate lines, width 2", false, 2, 0x1111, {2, 20, 40, 10, 40, 30, 30, 3}},
        {"pattern 0 draws nothing", true, 1, 0x0000, {2, 2, 30, 9}},
    };
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(48, 36);
        TestFixture::Prepare(s, c.width);
        s.ctx.stipple_enabled = 1;
        s.ctx.stipple_pattern = c.pattern;
        s.ctx.stipple_mask = 0x1234;
        if (c.strip) TestFixture::Strip(s, c.v);
        else TestFixture::Lines(s, c.v);

        PixelSet expected;
        uint16_t mask = 0;
        const size_t n = c.v.size() / 2;
        for (size_t i = 0; i + 1 < n; i += c.strip ? 1 : 2) {
            AddSegment(expected, c.v[2 * i], c.v[2 * i + 1], c.v[2 * i + 2], c.v[2 * i + 3], c.width, true, c.pattern,
                       &mask);
        }
        EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>())) << c.name;
        EXPECT_EQ(s.ctx.stipple_mask, mask) << c.name << ": the mask stays where the walk left it";
    }
}

TYPED_TEST(LinesTest, StippleIsOffForPattern0xffffOrWhenDisabled) {
    for (const auto& [enabled, pattern] : {std::pair<int, int>{1, 0xffff}, std::pair<int, int>{0, 0x0001}}) {
        TestSurface<typename TestFixture::Pixel> s(48, 4);
        TestFixture::Prepare(s, 1);
        s.ctx.stipple_enabled = static_cast<uint8_t>(enabled);
        s.ctx.stipple_pattern = static_cast<uint16_t>(pattern);
        s.ctx.stipple_mask = 0x0040;
        TestFixture::Strip(s, {1, 1, 46, 1});
        PixelSet expected;
        AddSegment(expected, 1, 1, 46, 1, 1);
        EXPECT_TRUE(PixelsAre(s, expected, OpaqueColor<TypeParam>()));
        EXPECT_EQ(s.ctx.stipple_mask, 0x0040) << "an unstippled line leaves the mask alone";
    }
}

TYPED_TEST(LinesTest, ClipRectangleLargerThanTheBufferIsCutToTheBuffer) {
    // The clip rectangle says 0..40 x 0..30 but the buffer is 16 x 12: the line is clipped against
    // the shrunk clip rectangle as usual and its pixels beyond the buffer are dropped.
    for (const int w : {1, 2, 5}) {
        TestSurface<typename TestFixture::Pixel> s(16, 12);
        s.SetClip(0, 0, 40, 30);
        TestFixture::Prepare(s, w);
        TestFixture::Strip(s, {4, 3, 30, 22, 6, 20});
        PixelSet expected;
        AddSegment(expected, 4, 3, 30, 22, w);
        AddSegment(expected, 30, 22, 6, 20, w);
        EXPECT_TRUE(PixelsAre(s, CutTo(expected, 0, 0, 15, 11), OpaqueColor<TypeParam>())) << "width " << w;
    }
}

// ---- colour ----

struct ColorCase {
    int format;
    bool alpha_mode;
    uint32_t color;
    uint32_t written;
};

template <class F>
void CheckLineColor(const ColorCase& c) {
    TestSurface<typename F::Pixel> s(8, 8);
    s.ctx.color = c.color;
    s.ctx.alpha_mode = c.alpha_mode ? 1 : 0;
    const std::vector<int16_t> v = {1, 1, 6, 1};
    vfw::PlainRoutinesFor<F>().line_strip(s.ctx, 2, v.data());
    vfw::PlainRoutinesFor<F>().lines(s.ctx, 2, v.data());
    EXPECT_EQ(s.At(3, 1), static_cast<typename F::Pixel>(c.written))
        << "format " << c.format << " alpha mode " << c.alpha_mode << " colour 0x" << std::hex << c.color;
}

TEST(LineColorTest, EachFormatCompletesTheAlphaOfLines) {
    const std::vector<ColorCase> cases = {
        {vfw::PIXEL_ARGB1555, false, 0x1234, 0x9234},          // alpha bit set
        {vfw::PIXEL_ARGB1555, true, 0x1234, 0x1234},           // kept as set
        {vfw::PIXEL_ARGB1555, true, 0x9234, 0x9234},
        {vfw::PIXEL_RGB565, false, 0x1234, 0x1234},            // no alpha: as is
        {vfw::PIXEL_RGB565, true, 0xf234, 0xf234},
        {vfw::PIXEL_ARGB8888, false, 0x00123456, 0xff123456},  // alpha 0xff
        {vfw::PIXEL_ARGB8888, false, 0x80123456, 0xff123456},
        {vfw::PIXEL_ARGB8888, true, 0x40123456, 0x40123456},   // alpha as set
    };
    for (const ColorCase& c : cases) {
        if (c.format == vfw::PIXEL_ARGB1555) CheckLineColor<Format1555>(c);
        else if (c.format == vfw::PIXEL_RGB565) CheckLineColor<Format565>(c);
        else CheckLineColor<Format8888>(c);
    }
}

}  // namespace
}  // namespace rastertest
