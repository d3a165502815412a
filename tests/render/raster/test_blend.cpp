// The blended routine set: lines, polygons and even-odd spans that mix the colour (or the pattern
// pixel) into the buffer with the painter alpha. Expected pixels come from a small model of the
// mix written from its rule below, and from the geometry of the plain walks (LineModel.h), counting
// how many times each pixel is mixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "LineModel.h"
#include "RasterTestSupport.h"
#include "platform/Memory.h"
#include "render/FormatPainter.h"
#include "render/PatternImage.h"
#include "render/raster/BlendedSegmentDrawers.h"
#include "render/raster/RoutineSets.h"
#include "../support/PaintedSurface.h"

namespace {

using namespace rastertest;
using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

// mix(s, d, w) = (s * w + d * (255 - w)) >> 8 per 8-bit channel; 5-bit channels enter as c << 3 and
// 6-bit green as g << 2, and keep the top bits of the result. Written pixels get the alpha bits set.
uint32_t MixChannelModel(uint32_t s, uint32_t d, uint32_t w) { return (s * w + d * (255 - w)) / 256; }

template <class F>
struct Model;

template <>
struct Model<Format1555> {
    static uint32_t Mix(uint32_t s, uint32_t d, uint32_t w) {
        uint32_t out = 0x8000;
        for (int shift : {10, 5, 0}) {
            const uint32_t c = MixChannelModel(((s >> shift) & 31) * 8, ((d >> shift) & 31) * 8, w) / 8;
            out |= c << shift;
        }
        return out;
    }
};
template <>
struct Model<Format565> {
    static uint32_t Mix(uint32_t s, uint32_t d, uint32_t w) {
        const uint32_t r = MixChannelModel(((s >> 11) & 31) * 8, ((d >> 11) & 31) * 8, w) / 8;
        const uint32_t g = MixChannelModel(((s >> 5) & 63) * 4, ((d >> 5) & 63) * 4, w) / 4;
        const uint32_t b = MixChannelModel((s & 31) * 8, (d & 31) * 8, w) / 8;
        return (r << 11) | (g << 5) | b;
    }
};
template <>
struct Model<Format8888> {
    static uint32_t Mix(uint32_t s, uint32_t d, uint32_t w) {
        uint32_t out = 0xff000000u;
        for (int shift : {16, 8, 0}) out |= MixChannelModel((s >> shift) & 255, (d >> shift) & 255, w) << shift;
        return out;
    }
};

// A colour per format whose repeated mixes over the sentinel never settle (so a pixel mixed twice
// shows), with its alpha bits clear to show that the routines set them.
template <class F>
constexpr uint32_t kColor = 0;
template <>
constexpr uint32_t kColor<Format1555> = 0x7c1f;  // red and blue, alpha bit clear
template <>
constexpr uint32_t kColor<Format565> = 0xf81f;
template <>
constexpr uint32_t kColor<Format8888> = 0x40ff20e0u;  // alpha 0x40

constexpr uint32_t kAlpha = 160;

using Counts = std::map<std::pair<int, int>, int>;

template <class F>
class BlendTest : public ::testing::Test {
protected:
    using Pixel = typename F::Pixel;

    void Prepare(TestSurface<Pixel>& s, int width = 1) {
        s.ctx.color = kColor<F>;
        s.ctx.alpha = static_cast<uint8_t>(kAlpha);
        s.ctx.line_width = width;
    }

    // The sentinel mixed n times.
    static Pixel MixedTimes(int n) {
        uint32_t v = kSentinel<Pixel>;
        for (int i = 0; i < n; ++i) v = Model<F>::Mix(kColor<F>, v, kAlpha);
        return static_cast<Pixel>(v);
    }

    // Exactly the pixels of `expected` are written, each mixed as many times as it says.
    static ::testing::AssertionResult MixedAsCounted(const TestSurface<Pixel>& s, const Counts& expected) {
        PixelSet want;
        for (const auto& [p, n] : expected) want.insert(p);
        const PixelSet got = s.Written();
        if (got != want) {
            PixelSet missing, extra;
            std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::inserter(missing, missing.end()));
            std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::inserter(extra, extra.end()));
            return ::testing::AssertionFailure() << "missing:" << Describe(missing) << "\nextra:" << Describe(extra);
        }
        for (const auto& [p, n] : expected) {
            if (s.At(p.first, p.second) != MixedTimes(n)) {
                return ::testing::AssertionFailure() << "pixel (" << p.first << "," << p.second << ") is 0x" << std::hex
                                                     << +s.At(p.first, p.second) << ", mixed " << std::dec << n
                                                     << " times it would be 0x" << std::hex << +MixedTimes(n);
            }
        }
        return ::testing::AssertionSuccess();
    }
};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(BlendTest, Formats);

// ---- thin lines and the joints of a strip ----

struct StripCase {
    const char* name;
    std::vector<int16_t> v;  // (x, y) pairs
};

// The joint rule: every segment mixes its end point and a later segment of a piece never its
// start; the first segment of a piece, drawn right to left, leaves out its own start (its walk's
// last pixel). Vertex pairs that repeat a point break the strip into pieces.
Counts ModelStrip(const std::vector<int16_t>& v) {
    Counts c;
    const size_t n = v.size() / 2;
    bool later = false;
    size_t i = 1;
    int cx = v[0], cy = v[1];
    while (i < n) {
        const int ex = v[2 * i], ey = v[2 * i + 1];
        if (ex == cx && ey == cy) {
            if (i + 1 >= n) break;
            cx = v[2 * (i + 1)];
            cy = v[2 * (i + 1) + 1];
            later = false;
            i += 2;
            continue;
        }
        for (const Step& s : BresenhamSteps(cx, cy, ex, ey)) {
            if (s.x == cx && s.y == cy && (later || ex < cx)) continue;  // the start: left out
            ++c[{s.x, s.y}];
        }
        later = true;
        cx = ex;
        cy = ey;
        ++i;
    }
    return c;
}

TYPED_TEST(BlendTest, StripJointsAreMixedOnce) {
    using Pixel = typename TypeParam::Pixel;
    const StripCase cases[] = {
        {"A-B-C left to right", {1, 1, 9, 4, 17, 2}},
        {"second segment reordered", {1, 1, 12, 5, 3, 12}},
        {"first segment reordered (V)", {14, 1, 3, 7, 14, 14}},
        {"steep segments", {4, 1, 6, 12, 2, 18}},
        {"U shape", {2, 2, 14, 2, 14, 14, 2, 14}},
        {"broken strip A-B-B-C-D", {1, 2, 8, 2, 8, 2, 3, 8, 12, 14}},
        {"vertical then back", {5, 2, 5, 12, 5, 12, 9, 3}},
    };
    for (const StripCase& k : cases) {
        TestSurface<Pixel> s(20, 20);
        this->Prepare(s);
        vfw::BlendedRoutinesFor<TypeParam>().line_strip(s.ctx, static_cast<int32_t>(k.v.size() / 2), k.v.data());
        const Counts model = ModelStrip(k.v);
        EXPECT_TRUE(this->MixedAsCounted(s, model)) << k.name;
        // No joint is mixed twice: in these strips no pixel is covered by two segments except at
        // joints, so every count is one.
        for (const auto& [p, n] : model) EXPECT_EQ(n, 1) << k.name << " (" << p.first << "," << p.second << ")";
    }
}

TYPED_TEST(BlendTest, JointOfATwoSegmentStripIsMixedOnceInEveryDirection) {
    // A fixed joint B and C around it on all sides: B keeps a single mix whichever segment's walk
    // starts or ends there.
    using Pixel = typename TypeParam::Pixel;
    const int bx = 10, by = 10;
    const int ends[][2] = {{2, 3}, {18, 4}, {3, 17}, {17, 16}, {10, 2}, {10, 18}, {2, 10}, {18, 10}};
    for (const auto& a : ends) {
        for (const auto& c : ends) {
            if (&a == &c) continue;
            TestSurface<Pixel> s(21, 21);
            this->Prepare(s);
            const int16_t v[] = {static_cast<int16_t>(a[0]), static_cast<int16_t>(a[1]), bx, by,
                                 static_cast<int16_t>(c[0]), static_cast<int16_t>(c[1])};
            vfw::BlendedRoutinesFor<TypeParam>().line_strip(s.ctx, 3, v);
            EXPECT_EQ(s.At(bx, by), this->MixedTimes(1)) << "A (" << a[0] << "," << a[1] << ") C (" << c[0] << ","
                                                         << c[1] << ")";
        }
    }
}

TYPED_TEST(BlendTest, SeparateLinesAreFirstSegments) {
    // Each pair draws as the first segment of a strip: left to right it mixes every pixel, right
    // to left it leaves out its start.
    using Pixel = typename TypeParam::Pixel;
    TestSurface<Pixel> s(20, 20);
    this->Prepare(s);
    const int16_t v[] = {2, 3, 12, 7, /* reversed: */ 15, 9, 4, 14, /* odd vertex ignored */ 1, 1};
    vfw::BlendedRoutinesFor<TypeParam>().lines(s.ctx, 5, v);
    Counts expected;
    for (const Step& p : BresenhamSteps(2, 3, 12, 7)) ++expected[{p.x, p.y}];
    for (const Step& p : BresenhamSteps(15, 9, 4, 14))
        if (!(p.x == 15 && p.y == 9)) ++expected[{p.x, p.y}];
    EXPECT_TRUE(this->MixedAsCounted(s, expected));
}

TYPED_TEST(BlendTest, ZeroLengthSegmentThatLosesItsPixelDrawsNothing) {
    using Pixel = typename TypeParam::Pixel;
    struct Case {
        bool joint;
        int expected_pixels;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case& k : cases) {
        for (bool stippled : {false, true}) {
            TestSurface<Pixel> s(10, 10);
            vfw::raster::LineStyle<Pixel> style;
            ASSERT_TRUE(vfw::raster::OpenWriteArea(s.ctx, style.area));
            style.color = static_cast<Pixel>(kColor<TypeParam>);
            style.alpha = kAlpha;
            uint16_t mask = 0;
            const auto draw = vfw::raster::ChooseBlendedSegmentDrawer<TypeParam>(1, stippled, true);
            draw(style, 4, 5, 4, 5, mask, vfw::raster::JointRef{4, 5, k.joint});
            EXPECT_EQ(static_cast<int>(s.Written().size()), k.expected_pixels) << k.joint << stippled;
            // A left-out pixel takes no stipple bit.
            EXPECT_EQ(mask, stippled && k.expected_pixels == 1 ? 1 : 0);
        }
    }
}

TYPED_TEST(BlendTest, ClippedStripKeepsItsJointsAndStaysInside) {
    using Pixel = typename TypeParam::Pixel;
    TestSurface<Pixel> s(24, 24);
    s.SetClip(3, 4, 18, 20);
    this->Prepare(s);
    // Leaves the clip rectangle and comes back: the joints inside are mixed once, nothing is
    // written outside.
    const int16_t v[] = {-5, 6, 10, 10, 30, 12, 12, 16, 6, 40};
    vfw::BlendedRoutinesFor<TypeParam>().line_strip(s.ctx, 5, v);
    EXPECT_TRUE(s.OnlyInside(4, 5, 17, 19));  // shrunk by the half width, 1
    EXPECT_EQ(s.At(10, 10), this->MixedTimes(1));
    for (const auto& p : s.Written()) {
        const Pixel px = s.At(p.first, p.second);
        EXPECT_TRUE(px == this->MixedTimes(1) || px == this->MixedTimes(2)) << p.first << "," << p.second;
    }
}

TYPED_TEST(BlendTest, JointOfASegmentClippedToItsEndIsMixedByTheNext) {
    // (0,5)-(4,5) keeps nothing but its end point inside the shrunk rectangle (x >= 4) and draws
    // nothing; the next segment then mixes its start (4,5) itself.
    using Pixel = typename TypeParam::Pixel;
    TestSurface<Pixel> s(16, 10);
    s.SetClip(3, 0, 15, 9);
    this->Prepare(s);
    const int16_t v[] = {0, 5, 4, 5, 10, 5};
    vfw::BlendedRoutinesFor<TypeParam>().line_strip(s.ctx, 3, v);
    Counts expected;
    for (int x = 4; x <= 10; ++x) expected[{x, 5}] = 1;
    EXPECT_TRUE(this->MixedAsCounted(s, expected));
}

// ---- wide lines ----

TYPED_TEST(BlendTest, WideLinesMixEveryRunOncePerStep) {
    using Pixel = typename TypeParam::Pixel;
    struct Case {
        int w;
        int xa, ya, xb, yb;
    } cases[] = {
        {2, 4, 5, 20, 9},  {2, 4, 16, 20, 6}, {2, 8, 3, 11, 19}, {3, 4, 6, 20, 12}, {3, 6, 4, 9, 20},
        {4, 5, 14, 21, 6}, {5, 4, 8, 21, 12}, {5, 7, 20, 12, 5}, {6, 8, 5, 14, 20}, {12, 9, 9, 16, 15},
    };
    for (const Case& k : cases) {
        for (bool reversed : {false, true}) {
            TestSurface<Pixel> s(26, 26);
            this->Prepare(s, k.w);
            const int16_t v[] = {static_cast<int16_t>(reversed ? k.xb : k.xa), static_cast<int16_t>(reversed ? k.yb : k.ya),
                                 static_cast<int16_t>(reversed ? k.xa : k.xb), static_cast<int16_t>(reversed ? k.ya : k.yb)};
            vfw::BlendedRoutinesFor<TypeParam>().line_strip(s.ctx, 2, v);
            PixelSet covered;
            AddSegment(covered, k.xa, k.ya, k.xb, k.yb, k.w);
            // The runs of one segment never overlap (one per column or row of the walk), so every
            // covered pixel is mixed exactly once.
            Counts expected;
            for (const auto& p : covered) expected[p] = 1;
            EXPECT_TRUE(this->MixedAsCounted(s, expected)) << "w " << k.w << " (" << k.xa << "," << k.ya << ")-("
                                                           << k.xb << "," << k.yb << ")" << (reversed ? " reversed" : "");
        }
    }
}

TYPED_TEST(BlendTest, StippledWideLinesMixOnlyTheDrawnSteps) {
    using Pixel = typename TypeParam::Pixel;
    TestSurface<Pixel> s(30, 20);
    this->Prepare(s, 3);
    s.ctx.stipple_enabled = 1;
    s.ctx.stipple_pattern = 0x0f0f;
    const int16_t v[] = {3, 4, 26, 12};
    vfw::BlendedRoutinesFor<TypeParam>().line_strip(s.ctx, 2, v);
    PixelSet covered;
    uint16_t mask = 0;
    AddSegment(covered, 3, 4, 26, 12, 3, true, 0x0f0f, &mask);
    Counts expected;
    for (const auto& p : covered) expected[p] = 1;
    EXPECT_TRUE(this->MixedAsCounted(s, expected));
}

// ---- polygons ----

TYPED_TEST(BlendTest, TrianglesFansStripsAndQuadsMixEverySpanPixelOnce) {
    // The rectangle (2,2)-(12,10) cut into two triangles along a diagonal, by every grouping: the
    // spans are [left, right) on rows 2..9, and the shared diagonal belongs to one triangle only.
    using Pixel = typename TypeParam::Pixel;
    struct Case {
        const char* name;
        std::vector<int16_t> v;
        vfw::PrimitiveRoutine vfw::BlendedRoutines::*routine;
    } cases[] = {
        {"fan", {2, 2, 12, 2, 12, 10, 2, 10}, &vfw::BlendedRoutines::fan},
        {"fan, other diagonal", {12, 2, 12, 10, 2, 10, 2, 2}, &vfw::BlendedRoutines::fan},
        {"strip", {2, 2, 12, 2, 2, 10, 12, 10}, &vfw::BlendedRoutines::strip},
        {"quads", {2, 2, 12, 2, 12, 10, 2, 10}, &vfw::BlendedRoutines::quads},
        {"triangles", {2, 2, 12, 2, 12, 10, 2, 2, 12, 10, 2, 10}, &vfw::BlendedRoutines::triangles},
    };
    for (const Case& k : cases) {
        TestSurface<Pixel> s(16, 14);
        this->Prepare(s);
        (vfw::BlendedRoutinesFor<TypeParam>().*k.routine)(s.ctx, static_cast<int32_t>(k.v.size() / 2), k.v.data());
        Counts expected;
        for (int y = 2; y <= 9; ++y)
            for (int x = 2; x <= 11; ++x) expected[{x, y}] = 1;
        EXPECT_TRUE(this->MixedAsCounted(s, expected)) << k.name;
    }
}

TYPED_TEST(BlendTest, ClippedTriangleMixesOnlyInsideTheFillRows) {
    using Pixel = typename TypeParam::Pixel;
    TestSurface<Pixel> s(20, 20);
    s.SetClip(2, 3, 14, 15);
    this->Prepare(s);
    // (0,0), (30,0), (0,30): row y spans [0, 30 - y); polygon fills leave out the first and last row
    // of the clip rectangle and its last column.
    const int16_t v[] = {0, 0, 30, 0, 0, 30};
    vfw::BlendedRoutinesFor<TypeParam>().triangles(s.ctx, 3, v);
    Counts expected;
    for (int y = 4; y <= 14; ++y)
        for (int x = 2; x < std::min(14, 30 - y); ++x) expected[{x, y}] = 1;
    EXPECT_TRUE(this->MixedAsCounted(s, expected));
}

// ---- even-odd spans ----

// The diamond |x - 10| + |y - 10| <= 8 as an even-odd polygon: no horizontal edge, so no span
// is drawn twice.
const int16_t kDiamond[] = {10, 2, 18, 10, 10, 18, 2, 10};

TYPED_TEST(BlendTest, EvenOddSpansAreMixed) {
    using Pixel = typename TypeParam::Pixel;
    TestSurface<Pixel> s(22, 22);
    this->Prepare(s);
    vfw::BlendedRoutinesFor<TypeParam>().even_odd(s.ctx, 4, kDiamond);
    Counts expected;
    for (int y = 2; y <= 18; ++y)
        for (int x = 2; x <= 18; ++x)
            if (std::abs(x - 10) + std::abs(y - 10) <= 8) expected[{x, y}] = 1;
    EXPECT_TRUE(this->MixedAsCounted(s, expected));
}

TYPED_TEST(BlendTest, EvenOddStarLeavesItsCentreAndStaysInTheClip) {
    using Pixel = typename TypeParam::Pixel;
    TestSurface<Pixel> s(40, 40);
    s.SetClip(0, 0, 30, 33);
    this->Prepare(s);
    const int16_t star[] = {20, 2, 31, 36, 2, 14, 38, 14, 9, 36};
    vfw::BlendedRoutinesFor<TypeParam>().even_odd(s.ctx, 5, star);
    EXPECT_EQ(s.At(20, 20), kSentinel<Pixel>);
    EXPECT_NE(s.At(20, 5), kSentinel<Pixel>);
    EXPECT_TRUE(s.OnlyInside(0, 0, 30, 33));
    for (const auto& p : s.Written()) {
        const Pixel px = s.At(p.first, p.second);
        EXPECT_TRUE(px == this->MixedTimes(1) || px == this->MixedTimes(2)) << p.first << "," << p.second;
    }
}

TYPED_TEST(BlendTest, PatternSpansMixThePatternPixel) {
    using Pixel = typename TypeParam::Pixel;
    ASSERT_TRUE(vfw::VfwCreateAllocator());
    // A 32 x 32 ARGB8888 tile, every pixel different.
    std::vector<uint32_t> tile(32 * 32);
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 32; ++c) tile[r * 32 + c] = 0xff000000u | (r << 19) | (c << 11) | (r * 7 + c);
    vfw::PatternImage image;
    ASSERT_EQ(image.SetImage(32, 32, vfw::PIXEL_ARGB8888, tile.data()), vfw::MCOM_OK);
    const auto* rows = static_cast<const Pixel*>(image.PatternRows(TypeParam::kCode));
    ASSERT_NE(rows, nullptr);

    TestSurface<Pixel> s(22, 22);
    this->Prepare(s);
    s.ctx.pattern_enabled = 1;
    s.ctx.pattern = &image;
    vfw::BlendedRoutinesFor<TypeParam>().even_odd(s.ctx, 4, kDiamond);
    // Row y spans [left, right) with left = 2 + |y - 10|: the pattern's first column at the left
    // end, the right end left out.
    PixelSet expected;
    for (int y = 2; y <= 18; ++y) {
        const int left = 2 + std::abs(y - 10), right = 18 - std::abs(y - 10);
        for (int x = left; x < right; ++x) expected.insert({x, y});
    }
    ASSERT_EQ(s.Written(), expected);
    for (const auto& [x, y] : expected) {
        const int left = 2 + std::abs(y - 10);
        const uint32_t src = rows[(y % 32) * 32 + (x - left)];
        EXPECT_EQ(s.At(x, y), static_cast<Pixel>(Model<TypeParam>::Mix(src, kSentinel<Pixel>, kAlpha))) << x << "," << y;
    }
}

// ---- hostile input ----

TYPED_TEST(BlendTest, HostileInputStaysInsideTheClipRectangleAndBuffer) {
    // Extreme clip rectangles, origins, vertices and widths, then random small geometry around the
    // buffer's edges: no blended routine writes outside the clip rectangle cut to the buffer.
    using Pixel = typename TypeParam::Pixel;
    const vfw::BlendedRoutines& b = vfw::BlendedRoutinesFor<TypeParam>();
    const vfw::PrimitiveRoutine routines[] = {b.line_strip, b.lines, b.triangles, b.strip, b.fan, b.quads, b.even_odd};
    constexpr int kW = 16, kH = 12;
    const auto run = [&](int x0, int y0, int x1, int y1, int32_t ox, int32_t oy, int32_t width, bool stipple,
                         const std::vector<int16_t>& v) {
        TestSurface<Pixel> s(kW, kH);
        for (size_t r = 0; r < std::size(routines); ++r) {
            s.Reset();
            s.SetClip(x0, y0, x1, y1);
            this->Prepare(s, width);
            s.ctx.origin_x = ox;
            s.ctx.origin_y = oy;
            s.ctx.stipple_enabled = stipple ? 1 : 0;
            s.ctx.stipple_pattern = 0x5a5a;
            routines[r](s.ctx, static_cast<int32_t>(v.size() / 2), v.data());
            const int ax0 = std::max(x0, 0), ay0 = std::max(y0, 0), ax1 = std::min(x1, kW - 1), ay1 = std::min(y1, kH - 1);
            if (!s.OnlyInside(ax0, ay0, ax1, ay1)) return static_cast<int>(r);
        }
        return -1;
    };
    const int clips[][4] = {{0, 0, 15, 11},   {3, 2, 12, 9},          {10, 8, 3, 2},
                            {7, 5, 7, 5},     {-100, -100, 32767, 32767}, {-32768, -32768, 32767, 32767},
                            {14, 10, 40, 30}, {-50, -50, -10, -10}};
    const int32_t origins[][2] = {{0, 0}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {32768, -32768}, {-32762, -32765}};
    const std::vector<std::vector<int16_t>> vertex_sets = {
        {-32768, -32768, 32767, 32767, 32767, -32768, -32768, 32767, 0, 0, 5, 5, -32768, 0, 32767, 5},
        {0, 0, 15, 11, 15, 0, 0, 11, 7, 5, 8, 6, 1, 10, 14, 1},
        {7, 5, 7, 5, 7, 5, 8, 5, -1, -1, 16, 12, 7, 5, 7, 5},
    };
    const int32_t widths[] = {0, -1, 1, 2, 3, 4, 9, 1000, INT32_MAX, INT32_MIN};
    for (const auto& c : clips)
        for (const auto& o : origins)
            for (size_t vs = 0; vs < vertex_sets.size(); ++vs)
                for (size_t k = 0; k < std::size(widths); ++k) {
                    const int escaped = run(c[0], c[1], c[2], c[3], o[0], o[1], widths[k], k % 2 == 1, vertex_sets[vs]);
                    ASSERT_EQ(escaped, -1) << "clip " << c[0] << "," << c[1] << ".." << c[2] << "," << c[3] << " origin "
                                           << o[0] << "," << o[1] << " vertices #" << vs << " width " << widths[k];
                }
    Lcg rng(77);
    for (int i = 0; i < 600; ++i) {
        const int x0 = rng.Range(-4, 18), y0 = rng.Range(-4, 14);
        const int x1 = x0 + rng.Range(-3, 22), y1 = y0 + rng.Range(-3, 18);
        const int32_t ox = rng.Range(-3, 3), oy = rng.Range(-3, 3), width = rng.Range(-1, 12);
        const bool stipple = rng.Range(0, 1) == 1;
        std::vector<int16_t> v;
        const int n = rng.Range(0, 9);
        for (int k = 0; k < n; ++k) v.insert(v.end(), {int16_t(rng.Range(-8, 24)), int16_t(rng.Range(-8, 20))});
        ASSERT_EQ(run(x0, y0, x1, y1, ox, oy, width, stipple, v), -1) << "random case " << i;
    }
}

// ---- through the painter ----

TEST(BlendExampleTest, HalfRedOverBlackIsTheWorkedExample) {
    // ARGB1555, alpha 128, red 0x7c00 over 0x8000: red (248 * 128 + 0 * 127) >> 8 = 124, narrowed
    // to 15: 0xbc00, in both alpha modes.
    ASSERT_TRUE(vfw::VfwCreateAllocator());
    for (bool alpha_mode : {false, true}) {
        PaintedSurface ps(vfw::PIXEL_ARGB1555, 1, 12, 8);
        ASSERT_NE(ps.painter, nullptr);
        ps.painter->Clear(1);  // background 0x8000
        ps.painter->SetColor(255, 0, 0, 128);
        ps.painter->Enable(vfw::CAP_BLEND | (alpha_mode ? vfw::CAP_ALPHA_MODE : 0));
        const int16_t v[] = {2, 3, 9, 3};
        ps.painter->DrawPrimitive(v, 0, vfw::PRIM_LINE_STRIP, 0, 2);
        for (int x = 2; x <= 9; ++x) EXPECT_EQ(ps.Pixel(x, 3), 0xbc00u) << x << " mode " << alpha_mode;
        EXPECT_EQ(ps.CountNot(0x8000), 8);
    }
}

template <class F>
class BlendPainterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vfw::VfwCreateAllocator()); }
};
TYPED_TEST_SUITE(BlendPainterTest, Formats);

// What each primitive writes over a known background: a mix with the alpha bits set in both alpha
// modes, whatever the colour's own alpha and the background's.
TYPED_TEST(BlendPainterTest, WrittenAlphaIsSetInBothModes) {
    using F = TypeParam;
    // Background with its alpha clear (ARGB1555 bit, ARGB8888 byte 0x00).
    const uint32_t bg = F::kCode == vfw::PIXEL_ARGB8888 ? 0x00204060u : 0x1234u;
    struct Prim {
        int32_t type;
        std::vector<int16_t> v;
        int x, y;  // a pixel it mixes once
    } prims[] = {
        {vfw::PRIM_LINE_STRIP, {2, 2, 12, 2}, 5, 2},
        {vfw::PRIM_LINES, {2, 4, 12, 6}, 2, 4},
        {vfw::PRIM_TRIANGLES, {2, 8, 12, 8, 2, 14}, 3, 9},
        {vfw::PRIM_TRIANGLE_FAN, {2, 8, 12, 8, 12, 14, 2, 14}, 8, 12},
        {vfw::PRIM_TRIANGLE_STRIP, {2, 8, 12, 8, 2, 14, 12, 14}, 8, 12},
        {vfw::PRIM_QUADS, {2, 8, 12, 8, 12, 14, 2, 14}, 8, 12},
        {vfw::PRIM_QUAD_STRIP, {2, 8, 12, 8, 2, 14, 12, 14}, 8, 12},
        {vfw::PRIM_POLYGON, {2, 8, 12, 8, 12, 14, 2, 14}, 8, 12},
        {vfw::PRIM_EVEN_ODD, {6, 8, 10, 12, 6, 16, 2, 12}, 6, 12},
    };
    for (bool alpha_mode : {false, true}) {
        for (const Prim& p : prims) {
            PaintedSurface ps(F::kCode, 1, 16, 18);
            ASSERT_NE(ps.painter, nullptr);
            ps.painter->SetBackgroundColor(0, 0, 0, 0);
            // Fill the background by hand: Clear would complete the alpha.
            const vfw::SurfaceBuffer* b = ps.surface->Buffer(0);
            for (int y = 0; y < b->height; ++y)
                for (int x = 0; x < b->width; ++x) {
                    auto* px = reinterpret_cast<typename F::Pixel*>(b->pixels + y * b->stride) + x;
                    *px = static_cast<typename F::Pixel>(bg);
                }
            ps.painter->SetColor(0xe0, 0x30, 0xa8, 0x60);
            ps.painter->Enable(vfw::CAP_BLEND | (alpha_mode ? vfw::CAP_ALPHA_MODE : 0));
            ps.painter->DrawPrimitive(p.v.data(), 0, p.type, 0, static_cast<int32_t>(p.v.size() / 2));
            const uint32_t color = vfw::PackColor<F>(0xe0, 0x30, 0xa8, 0x60);
            EXPECT_EQ(ps.Pixel(p.x, p.y), Model<F>::Mix(color, bg, 0x60))
                << "type " << p.type << " mode " << alpha_mode;
            EXPECT_EQ(ps.Pixel(0, 0), bg);
        }
    }
}

TYPED_TEST(BlendPainterTest, BlendTakesPrecedenceOverSmoothLinesAndEdges) {
    using F = TypeParam;
    const uint32_t color = vfw::PackColor<F>(0x20, 0xc0, 0x80, 0x50);
    struct Case {
        uint32_t caps;
        int32_t type;
        std::vector<int16_t> v;
        int x, y;
        bool blended;
    } cases[] = {
        {vfw::CAP_BLEND | vfw::CAP_LINE_SMOOTH, vfw::PRIM_LINE_STRIP, {2, 3, 12, 3}, 7, 3, true},
        {vfw::CAP_BLEND | vfw::CAP_LINE_SMOOTH, vfw::PRIM_LINES, {2, 3, 12, 3}, 7, 3, true},
        {vfw::CAP_BLEND | vfw::CAP_POLYGON_EDGES, vfw::PRIM_TRIANGLE_FAN, {2, 2, 12, 2, 12, 8, 2, 8}, 7, 5, true},
        {vfw::CAP_LINE_SMOOTH, vfw::PRIM_POINTS, {7, 3}, 7, 3, false},  // points have no blended form
        {vfw::CAP_BLEND, vfw::PRIM_POINTS, {7, 3}, 7, 3, false},
        {0, vfw::PRIM_LINE_STRIP, {2, 3, 12, 3}, 7, 3, false},
    };
    for (const Case& k : cases) {
        PaintedSurface ps(F::kCode, 1, 16, 12);
        ASSERT_NE(ps.painter, nullptr);
        ps.painter->SetBackgroundColor(0, 0, 0, 0);
        ps.painter->Clear(1);
        ps.painter->SetColor(0x20, 0xc0, 0x80, 0x50);
        ps.painter->Enable(k.caps);
        ps.painter->DrawPrimitive(k.v.data(), 0, k.type, 0, static_cast<int32_t>(k.v.size() / 2));
        const uint32_t bg = ps.Pixel(0, 0);
        const uint32_t expected = k.blended ? Model<F>::Mix(color, bg, 0x50) : static_cast<uint32_t>(F::CompleteOpaque(color, false));
        if (!k.blended && k.type == vfw::PRIM_POINTS) {
            EXPECT_EQ(ps.Pixel(k.x, k.y), color) << "caps " << k.caps;  // points: the colour as is
        } else {
            EXPECT_EQ(ps.Pixel(k.x, k.y), expected) << "caps " << k.caps << " type " << k.type;
        }
    }
    // Disabling CAP_BLEND draws plain again.
    PaintedSurface ps(F::kCode, 1, 16, 12);
    ps.painter->Enable(vfw::CAP_BLEND | vfw::CAP_LINE_SMOOTH);
    ps.painter->Disable(vfw::CAP_BLEND | vfw::CAP_LINE_SMOOTH);
    ps.painter->SetColor(0x20, 0xc0, 0x80, 0x50);
    const int16_t v[] = {2, 3, 12, 3};
    ps.painter->DrawPrimitive(v, 0, vfw::PRIM_LINE_STRIP, 0, 2);
    EXPECT_EQ(ps.Pixel(7, 3), static_cast<uint32_t>(F::CompleteOpaque(color, false)));
}

}  // namespace
