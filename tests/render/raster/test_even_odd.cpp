// The even-odd polygon filler: vertex rows (local extremes, horizontal edges), crossings against the
// exact geometry, the scratch limits, clipping, colour, the caller's array, and pattern spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "RasterTestSupport.h"
#include "platform/Memory.h"
#include "render/PatternImage.h"
#include "render/raster/RoutineSets.h"

namespace rastertest {
namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

template <class F>
typename F::Pixel FillColor() {  // left as is by every format's completion
    if constexpr (F::kCode == vfw::PIXEL_ARGB1555) return 0x8421;
    else if constexpr (F::kCode == vfw::PIXEL_RGB565) return 0x0421;
    else return 0xff010203u;
}

template <class F>
class EvenOddTest : public ::testing::Test {
protected:
    using Pixel = typename F::Pixel;
    static void Fill(TestSurface<Pixel>& s, const std::vector<int16_t>& v) {
        s.ctx.color = FillColor<F>();
        vfw::PlainRoutinesFor<F>().even_odd(s.ctx, static_cast<int32_t>(v.size() / 2), v.data());
    }
};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(EvenOddTest, Formats);

PixelSet Block(int x0, int y0, int x1, int y1) {
    PixelSet s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) s.insert({x, y});
    return s;
}

TYPED_TEST(EvenOddTest, ShapesWorkedOutByHand) {
    struct Case {
        const char* name;
        std::vector<int16_t> v;
        PixelSet expected;
    };
    std::vector<Case> cases;
    // The square fills its outline too: top and bottom edges are horizontal spans, the sides are
    // end-vertex and local-extreme crossings.
    cases.push_back({"square", {0, 0, 10, 0, 10, 10, 0, 10}, Block(0, 0, 10, 10)});
    cases.push_back({"square, other winding", {0, 10, 10, 10, 10, 0, 0, 0}, Block(0, 0, 10, 10)});
    {
        // Diamond: the top and bottom vertices are local extremes (two crossings, one pixel); the
        // side vertices are not. Crossings round half up: |x - 5| + |y - 5| <= 5 exactly.
        PixelSet d;
        for (int y = 0; y <= 10; ++y)
            for (int x = 0; x <= 10; ++x)
                if (std::abs(x - 5) + std::abs(y - 5) <= 5) d.insert({x, y});
        cases.push_back({"diamond", {5, 0, 10, 5, 5, 10, 0, 5}, d});
    }
    {
        // A notch from the top: (8,8) is a local extreme (both neighbours above), so row 8 has
        // crossings 2, 8, 8, 14 and fills 2..14. Rows 2..7 fill [2, j] and [16 - j, 14]. On row 12
        // the start of the closing edge is found extreme by skipping (14,12), which lies on the row.
        PixelSet n = Block(2, 8, 14, 12);
        for (int j = 2; j <= 7; ++j) {
            for (int x = 2; x <= j; ++x) n.insert({x, j});
            for (int x = 16 - j; x <= 14; ++x) n.insert({x, j});
        }
        cases.push_back({"notch", {2, 2, 8, 8, 14, 2, 14, 12, 2, 12}, n});
    }
    {
        // A step: (14,6) starts an edge going down after the horizontal edge from (10,6), whose
        // earlier neighbour (10,2) is above: no extreme, no extra crossing.
        PixelSet st = Block(2, 2, 10, 5);
        const PixelSet low = Block(2, 6, 14, 12);
        st.insert(low.begin(), low.end());
        cases.push_back({"step", {2, 2, 10, 2, 10, 6, 14, 6, 14, 12, 2, 12}, st});
    }
    {
        // Two towers: each tower top is a horizontal edge whose far end starts an edge going down;
        // that start is a local extreme only when the tower's other corner, on the same row, is
        // skipped. Rows 2..5 keep the gap 6..8; the floor between the towers closes row 6.
        PixelSet c = Block(2, 2, 5, 5);
        const PixelSet right = Block(9, 2, 12, 5), low = Block(2, 6, 12, 10);
        c.insert(right.begin(), right.end());
        c.insert(low.begin(), low.end());
        cases.push_back({"towers", {2, 10, 2, 2, 5, 2, 5, 6, 9, 6, 9, 2, 12, 2, 12, 10}, c});
    }
    {
        // A bow tie: the crossing edges leave two wedges meeting at the middle pixel of row 5.
        PixelSet b;
        for (int y = 0; y <= 10; ++y) {
            const int reach = std::abs(y - 5);  // wedges |x - 5| <= |y - 5| around the centre column
            for (int x = 5 - reach; x <= 5 + reach; ++x) b.insert({x, y});
        }
        cases.push_back({"bow tie", {0, 0, 10, 0, 0, 10, 10, 10}, b});
    }
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(16, 14);
        TestFixture::Fill(s, c.v);
        EXPECT_TRUE(PixelsAre(s, c.expected, FillColor<TypeParam>())) << c.name;
    }
}

TYPED_TEST(EvenOddTest, StarLeavesItsCentreEmpty) {
    // Pentagram through the points of a pentagon around (20,20): the tips are covered once, the
    // inner pentagon twice, so it stays empty.
    TestSurface<typename TestFixture::Pixel> s(40, 40);
    TestFixture::Fill(s, {20, 5, 29, 32, 6, 15, 34, 15, 11, 32});
    for (int y = 18; y <= 22; ++y)
        for (int x = 18; x <= 22; ++x) EXPECT_EQ(s.At(x, y), kSentinel<typename TestFixture::Pixel>) << x << "," << y;
    for (const auto& [x, y] : {std::pair{20, 8}, {31, 16}, {9, 16}, {13, 29}, {27, 29}})
        EXPECT_EQ(s.At(x, y), FillColor<TypeParam>()) << "tip pixel " << x << "," << y;
}

// ---- against the exact geometry ----

struct P {
    long long x, y;
};

std::vector<P> ConvexHull(std::vector<P> p) {
    std::sort(p.begin(), p.end(), [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end(), [](const P& a, const P& b) { return a.x == b.x && a.y == b.y; }), p.end());
    if (p.size() < 3) return {};
    auto cross = [](const P& o, const P& a, const P& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<P> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h.size() >= 3 ? h : std::vector<P>{};
}

// On a row through no vertex, a convex polygon meets the row between exact crossings L <= R; each
// crossing rounds half up, so x is filled exactly when L - 1/2 < x <= R + 1/2. (Device coordinates.)
template <class Pixel>
::testing::AssertionResult MatchesGeometry(const TestSurface<Pixel>& s, const std::vector<P>& poly, Pixel color) {
    long long min_y = poly[0].y, max_y = poly[0].y;
    for (const P& p : poly) {
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    for (int j = -TestSurface<Pixel>::kGuard; j < s.Height() + TestSurface<Pixel>::kGuard; ++j) {
        const bool vertex_row = std::any_of(poly.begin(), poly.end(), [&](const P& p) { return p.y == j; });
        const bool inside_rows = j >= 0 && j < s.Height() && j > min_y && j < max_y;
        if (vertex_row && j >= 0 && j < s.Height()) continue;  // checked by the hand-worked shapes
        // Crossings as fractions num / den, den > 0.
        std::vector<std::pair<long long, long long>> xs;
        for (size_t i = 0; i < poly.size(); ++i) {
            P a = poly[i], b = poly[(i + 1) % poly.size()];
            if (!(std::min(a.y, b.y) < j && j < std::max(a.y, b.y))) continue;
            if (b.y < a.y) std::swap(a, b);
            xs.push_back({a.x * (b.y - a.y) + (b.x - a.x) * (j - a.y), b.y - a.y});
        }
        for (int x = -TestSurface<Pixel>::kGuard; x < s.Width() + TestSurface<Pixel>::kGuard; ++x) {
            bool filled = false;
            if (inside_rows && xs.size() == 2 && x >= 0 && x < s.Width()) {
                auto lo = xs[0], hi = xs[1];
                if (lo.first * hi.second > hi.first * lo.second) std::swap(lo, hi);
                filled = (2LL * x + 1) * lo.second > 2 * lo.first && (2LL * x - 1) * hi.second <= 2 * hi.first;
            }
            const Pixel got = s.At(x, j);
            if (filled && got != color) return ::testing::AssertionFailure() << "(" << x << "," << j << ") not filled";
            if (!filled && got != kSentinel<Pixel>)
                return ::testing::AssertionFailure() << "(" << x << "," << j << ") filled";
        }
    }
    return ::testing::AssertionSuccess();
}

TYPED_TEST(EvenOddTest, ConvexPolygonsMatchTheExactCrossings) {
    int tested = 0;
    for (int seed = 1; tested < 80; ++seed) {
        Lcg rng(seed);
        std::vector<P> pts;
        const int n = rng.Range(3, 14);
        for (int i = 0; i < n; ++i) pts.push_back({rng.Range(-6, 45), rng.Range(-6, 37)});
        const std::vector<P> poly = ConvexHull(pts);
        if (poly.empty()) continue;
        ++tested;
        std::vector<int16_t> v;
        for (const P& p : poly) v.insert(v.end(), {int16_t(p.x), int16_t(p.y)});
        TestSurface<typename TestFixture::Pixel> s(40, 32);
        TestFixture::Fill(s, v);
        EXPECT_TRUE(MatchesGeometry(s, poly, FillColor<TypeParam>())) << "seed " << seed;
    }
}

TYPED_TEST(EvenOddTest, LongEdgesAndFarOriginsUse64BitCrossings) {
    // Edges spanning the whole int16 range: 2 dx |j - yl| reaches 2^33. The origin brings a long
    // edge across the buffer; vertex sums leave the int16 range without wrapping.
    struct Case {
        std::vector<int16_t> v;
        int ox, oy;
    };
    const std::vector<Case> cases = {
        {{-32768, 32767, 32767, -20000, 32767, 32767}, 0, -6363},
        {{-32768, -32768, 32767, -30001, -32768, 32767}, 32780, 32000},
        {{32767, 32767, -32768, 32767, 32767, -32768, 30000, -32768}, -32750, -32760},
        {{-32768, 0, 0, -32768, 32767, 0, 0, 32767}, 20, 16},
    };
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(40, 32);
        s.ctx.origin_x = c.ox;
        s.ctx.origin_y = c.oy;
        TestFixture::Fill(s, c.v);
        std::vector<P> poly;
        for (size_t i = 0; i < c.v.size(); i += 2) poly.push_back({c.v[i] + c.ox, c.v[i + 1] + c.oy});
        EXPECT_FALSE(s.Written().empty());
        EXPECT_TRUE(MatchesGeometry(s, poly, FillColor<TypeParam>())) << "origin " << c.ox << "," << c.oy;
    }
}

TYPED_TEST(EvenOddTest, FillIsCutToTheClipRectangleInclusive) {
    TestSurface<typename TestFixture::Pixel> s(16, 14);
    s.SetClip(3, 2, 8, 9);
    TestFixture::Fill(s, {0, 0, 10, 0, 10, 10, 0, 10});
    EXPECT_TRUE(PixelsAre(s, Block(3, 2, 8, 9), FillColor<TypeParam>()));
}

TYPED_TEST(EvenOddTest, VertexCountLimitsFollowTheScratchSize) {
    // A square with extra vertices along its top edge (collinear, horizontal): it fills the same.
    auto square = [](int n) {
        std::vector<int16_t> v;
        for (int i = 0; i < n - 3; ++i) v.insert(v.end(), {int16_t(i * 10 / (n - 3)), 0});
        v.insert(v.end(), {10, 0, 10, 10, 0, 10});
        return v;
    };
    struct Case {
        int scratch_size;
        int n;
        bool draws;
    };
    const std::vector<Case> cases = {
        {vfw::kScratchSize, 3, true},    {vfw::kScratchSize, 2559, true}, {vfw::kScratchSize, 2560, false},
        {64, 7, true},                   {64, 8, false},                  {24, 3, false},
    };
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(16, 14);
        s.ctx.scratch_size = c.scratch_size;
        const std::vector<int16_t> v = c.n == 3 ? std::vector<int16_t>{0, 0, 10, 0, 10, 10} : square(c.n);
        ASSERT_EQ(v.size(), 2u * c.n);
        TestFixture::Fill(s, v);
        EXPECT_EQ(!s.Written().empty(), c.draws) << "scratch " << c.scratch_size << ", " << c.n << " vertices";
        if (c.draws && c.n > 3) {
            EXPECT_TRUE(PixelsAre(s, Block(0, 0, 10, 10), FillColor<TypeParam>()));
        }
    }
    TestSurface<typename TestFixture::Pixel> s(16, 14);
    TestFixture::Fill(s, {0, 0, 10, 10});
    EXPECT_TRUE(s.Written().empty()) << "two vertices";
}

TYPED_TEST(EvenOddTest, EveryRowCrossingEveryEdgeFitsTheScratchBuffer) {
    // 2559 vertices zig-zagging between rows 1 and 12: each row between meets nearly every edge.
    std::vector<int16_t> v;
    for (int i = 0; i < 2558; ++i) v.insert(v.end(), {int16_t(i / 2 - 600), int16_t(i % 2 ? 12 : 1)});
    v.insert(v.end(), {-600, 13});
    TestSurface<typename TestFixture::Pixel> s(16, 14);
    TestFixture::Fill(s, v);
    EXPECT_TRUE(s.WrittenOutside(0, 0, 15, 13).empty());
    EXPECT_FALSE(s.Written().empty());
}

TYPED_TEST(EvenOddTest, TheCallersVerticesAreNeverWritten) {
    TestSurface<typename TestFixture::Pixel> s(16, 14);
    s.ctx.origin_x = 3;
    s.ctx.origin_y = 2;
    const std::vector<int16_t> v = {0, 0, 10, 0, 10, 10, 0, 10};
    std::vector<int16_t> copy = v;
    TestFixture::Fill(s, copy);
    EXPECT_EQ(copy, v);
    EXPECT_TRUE(PixelsAre(s, CutTo(Block(3, 2, 13, 12), 0, 0, 15, 13), FillColor<TypeParam>()));
}

TEST(EvenOddColorTest, EachFormatCompletesTheAlphaOfFills) {
    struct Case {
        int format;
        bool alpha_mode;
        uint32_t color, written;
    };
    const std::vector<Case> cases = {
        {vfw::PIXEL_ARGB1555, false, 0x1234, 0x9234}, {vfw::PIXEL_ARGB1555, true, 0x1234, 0x1234},
        {vfw::PIXEL_RGB565, false, 0x1234, 0x1234},   {vfw::PIXEL_RGB565, true, 0x9234, 0x9234},
        {vfw::PIXEL_ARGB8888, false, 0x00123456, 0xff123456}, {vfw::PIXEL_ARGB8888, true, 0x7f123456, 0x7f123456},
    };
    const std::vector<int16_t> v = {1, 1, 6, 1, 6, 6, 1, 6};
    for (const Case& c : cases) {
        if (c.format == vfw::PIXEL_ARGB8888) {
            TestSurface<uint32_t> s(8, 8);
            s.ctx.color = c.color;
            s.ctx.alpha_mode = c.alpha_mode;
            vfw::PlainRoutinesFor<Format8888>().even_odd(s.ctx, 4, v.data());
            EXPECT_EQ(s.At(3, 3), c.written);
        } else {
            TestSurface<uint16_t> s(8, 8);
            s.ctx.color = c.color;
            s.ctx.alpha_mode = c.alpha_mode;
            const auto& set = c.format == vfw::PIXEL_ARGB1555 ? vfw::PlainRoutinesFor<Format1555>()
                                                               : vfw::PlainRoutinesFor<Format565>();
            set.even_odd(s.ctx, 4, v.data());
            EXPECT_EQ(s.At(3, 3), c.written) << "format " << c.format << " alpha mode " << c.alpha_mode;
        }
    }
}

// ---- pattern spans ----

class PatternSpanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vfw::VfwCreateAllocator());
        // 32 x 32 ARGB8888 tile, every pixel different.
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < 32; ++c) tile_[r * 32 + c] = 0xff000000u | (r << 19) | (c << 11) | (r + c);
        ASSERT_EQ(image_.SetImage(32, 32, vfw::PIXEL_ARGB8888, tile_), vfw::MCOM_OK);
    }

    // Fills the rectangle (3,2)..(70,40) with the pattern and checks every pixel against the rule:
    // row j mod 32, column (x - 3) mod 32, over columns max(3, x0) .. min(70, x1) - 1.
    template <class F>
    void Check(int x0, int x1) {
        using Pixel = typename F::Pixel;
        TestSurface<Pixel> s(80, 48);
        s.SetClip(x0, 0, x1, 47);
        s.ctx.color = 0x1;
        s.ctx.pattern_enabled = 1;
        s.ctx.pattern = &image_;
        const std::vector<int16_t> v = {3, 2, 70, 2, 70, 40, 3, 40};
        vfw::PlainRoutinesFor<F>().even_odd(s.ctx, 4, v.data());
        const auto* rows = static_cast<const Pixel*>(image_.PatternRows(F::kCode));
        ASSERT_NE(rows, nullptr);
        PixelSet expected;
        for (int y = 2; y <= 40; ++y)
            for (int x = std::max(3, x0); x < std::min(70, x1); ++x) expected.insert({x, y});
        const PixelSet got = s.Written();
        ASSERT_EQ(got, expected) << "F " << F::kCode << " clip " << x0 << ".." << x1;
        for (const auto& [x, y] : got) {
            ASSERT_EQ(s.At(x, y), rows[(y % 32) * 32 + (x - 3) % 32]) << x << "," << y;
        }
    }

    uint32_t tile_[32 * 32];
    vfw::PatternImage image_;
};

TEST_F(PatternSpanTest, PatternSpansCopyTheTileAndLeaveOutTheRightEnd) {
    for (const auto& [x0, x1] : {std::pair{0, 79}, {10, 79}, {0, 50}, {35, 66}}) {
        Check<Format8888>(x0, x1);
        Check<Format1555>(x0, x1);
        Check<Format565>(x0, x1);
    }
}

TEST_F(PatternSpanTest, PatternNeedsTheCapabilityAndAPatternWithRows) {
    // Disabled: plain spans in the colour. Enabled with an image that has no rows: nothing.
    const std::vector<int16_t> v = {1, 1, 6, 1, 6, 6, 1, 6};
    {
        TestSurface<uint32_t> s(8, 8);
        s.ctx.color = 0xff0000ffu;
        s.ctx.pattern = &image_;
        vfw::PlainRoutinesFor<Format8888>().even_odd(s.ctx, 4, v.data());
        EXPECT_TRUE(PixelsAre(s, Block(1, 1, 6, 6), 0xff0000ffu));
    }
    {
        TestSurface<uint32_t> s(8, 8);
        s.ctx.color = 0xff0000ffu;
        s.ctx.pattern_enabled = 1;  // but no pattern bound: plain
        vfw::PlainRoutinesFor<Format8888>().even_odd(s.ctx, 4, v.data());
        EXPECT_TRUE(PixelsAre(s, Block(1, 1, 6, 6), 0xff0000ffu));
    }
    {
        vfw::PatternImage empty;
        TestSurface<uint32_t> s(8, 8);
        s.ctx.color = 0xff0000ffu;
        s.ctx.pattern_enabled = 1;
        s.ctx.pattern = &empty;
        vfw::PlainRoutinesFor<Format8888>().even_odd(s.ctx, 4, v.data());
        EXPECT_TRUE(s.Written().empty());
    }
}

}  // namespace
}  // namespace rastertest
