// The triangle rasteriser and its groupings: spans, the clipping rule, 64-bit set-up, and the
// ownership of shared diagonals in convex fans and strips (plain and edge-exact entries).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "RasterTestSupport.h"
#include "render/raster/RoutineSets.h"
#include "render/raster/Triangles.h"

namespace rastertest {
namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

struct V {
    long long x, y;
};

// The rasteriser as the rule states it: sort, walk every edge row by row from its upper point with
// quotient, remainder and error, all rows from T.y to B.y - 1, then the three clipping cases.
struct ModelEdge {
    long long x, q, r, err, dy, sign;
    ModelEdge(V u, V l) {
        dy = l.y - u.y;
        const long long dx = l.x - u.x;
        q = dx / dy;
        r = std::llabs(dx - q * dy);
        err = dy >> 1;
        x = u.x;
        sign = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    }
    void Next() {
        err -= r;
        x += q;
        if (err < 0) {
            x += sign;
            err += dy;
        }
    }
};

void AddTriangle(PixelSet& out, V a, V b, V c, int x0, int y0, int x1, int y1) {
    if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) == 0) return;
    std::vector<V> v = {a, b, c};
    std::stable_sort(v.begin(), v.end(), [](const V& p, const V& q) { return p.y < q.y; });
    const V T = v[0], M = v[1], B = v[2];
    const long long min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
    if (T.y >= y1 || B.y <= y0 || min_x >= x1 || max_x <= x0) return;
    const bool inside = y0 < T.y && B.y < y1 && x0 < min_x && max_x < x1;
    const bool long_left = (M.x - T.x) * (B.y - T.y) - (M.y - T.y) * (B.x - T.x) > 0;
    ModelEdge long_edge(T, B);
    ModelEdge short_edge = M.y > T.y ? ModelEdge(T, M) : ModelEdge(M, B);
    for (long long row = T.y; row < B.y; ++row) {
        if (row == M.y && M.y > T.y) short_edge = ModelEdge(M, B);
        const long long l = long_left ? long_edge.x : short_edge.x, r = long_left ? short_edge.x : long_edge.x;
        if (inside) {
            for (long long x = l; x < r; ++x) out.insert({int(x), int(row)});
        } else if (y0 < row && row < y1) {
            for (long long x = std::max<long long>(l, x0); x < std::min<long long>(r, x1); ++x)
                out.insert({int(x), int(row)});
        }
        long_edge.Next();
        short_edge.Next();
    }
}

template <class F>
class TrianglesTest : public ::testing::Test {
protected:
    using Pixel = typename F::Pixel;
    static constexpr Pixel kColor = static_cast<Pixel>(0x00013579u);  // written as is by every format
};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(TrianglesTest, Formats);

void Run(vfw::PrimitiveRoutine routine, vfw::RasterContext& ctx, const std::vector<int16_t>& v) {
    routine(ctx, static_cast<int32_t>(v.size() / 2), v.data());
}

PixelSet Rows(std::initializer_list<std::vector<int>> spans) {  // {row, from, to (excluded)}
    PixelSet s;
    for (const auto& sp : spans)
        for (int x = sp[1]; x < sp[2]; ++x) s.insert({x, sp[0]});
    return s;
}

TYPED_TEST(TrianglesTest, RightTriangleFillsHalfOpenSpans) {
    // (0,0), (4,0), (0,4) moved to (2,2): rows 2..5 with [2,6), [2,5), [2,4), [2,3).
    TestSurface<typename TestFixture::Pixel> s(16, 12);
    s.ctx.color = TestFixture::kColor;
    s.ctx.origin_x = 2;
    s.ctx.origin_y = 2;
    Run(vfw::PlainRoutinesFor<TypeParam>().triangles, s.ctx, {0, 0, 4, 0, 0, 4});
    EXPECT_TRUE(PixelsAre(s, Rows({{2, 2, 6}, {3, 2, 5}, {4, 2, 4}, {5, 2, 3}}), TestFixture::kColor));
}

TYPED_TEST(TrianglesTest, TriangleTouchingTheFirstClipRowLosesThatRow) {
    TestSurface<typename TestFixture::Pixel> s(16, 12);
    s.ctx.color = TestFixture::kColor;
    s.ctx.origin_x = 2;
    Run(vfw::PlainRoutinesFor<TypeParam>().triangles, s.ctx, {0, 0, 4, 0, 0, 4});
    EXPECT_TRUE(PixelsAre(s, Rows({{1, 2, 5}, {2, 2, 4}, {3, 2, 3}}), TestFixture::kColor));
}

TYPED_TEST(TrianglesTest, FillsNeverTouchTheFirstAndLastClipRowNorTheLastColumn) {
    // A triangle far larger than the 16 x 12 clip rectangle covers it all but row 0, row 11 and
    // column 15.
    TestSurface<typename TestFixture::Pixel> s(16, 12);
    s.ctx.color = TestFixture::kColor;
    Run(vfw::PlainRoutinesFor<TypeParam>().triangles, s.ctx, {-10, -10, 40, -10, -10, 40});
    PixelSet expected;
    for (int y = 1; y <= 10; ++y)
        for (int x = 0; x <= 14; ++x) expected.insert({x, y});
    EXPECT_TRUE(PixelsAre(s, expected, TestFixture::kColor));
}

TYPED_TEST(TrianglesTest, DegenerateTrianglesDrawNothing) {
    const std::vector<std::vector<int16_t>> cases = {
        {3, 1, 3, 5, 3, 9},   // all x equal
        {1, 4, 6, 4, 11, 4},  // all y equal
        {1, 1, 4, 3, 7, 5},   // collinear
        {2, 2, 2, 2, 9, 9},   // two equal vertices
    };
    for (const auto& v : cases) {
        TestSurface<typename TestFixture::Pixel> s(16, 12);
        s.ctx.color = TestFixture::kColor;
        Run(vfw::PlainRoutinesFor<TypeParam>().triangles, s.ctx, v);
        EXPECT_TRUE(s.Written().empty());
    }
}

TYPED_TEST(TrianglesTest, RandomTrianglesMatchTheModelInsideAndAcrossTheClipRectangle) {
    // Clip 3..35 x 2..26 inside a 40 x 30 buffer; vertices from -10 to 50 give triangles strictly
    // inside, partly outside and wholly outside, with and without an origin.
    Lcg rng(11);
    for (int i = 0; i < 300; ++i) {
        const int ox = (i % 3 == 0) ? rng.Range(-5, 5) : 0, oy = (i % 3 == 0) ? rng.Range(-5, 5) : 0;
        const bool small = i % 2 == 0;
        const int lo = small ? 4 : -10, hi_x = small ? 34 : 50, hi_y = small ? 25 : 40;
        std::vector<int16_t> v;
        for (int k = 0; k < 3; ++k) {
            v.push_back(int16_t(rng.Range(lo, hi_x)));
            v.push_back(int16_t(rng.Range(lo, hi_y)));
        }
        TestSurface<typename TestFixture::Pixel> s(40, 30);
        s.SetClip(3, 2, 35, 26);
        s.ctx.color = TestFixture::kColor;
        s.ctx.origin_x = ox;
        s.ctx.origin_y = oy;
        Run(vfw::PlainRoutinesFor<TypeParam>().triangles, s.ctx, v);
        PixelSet expected;
        AddTriangle(expected, {v[0] + ox, v[1] + oy}, {v[2] + ox, v[3] + oy}, {v[4] + ox, v[5] + oy}, 3, 2, 35, 26);
        EXPECT_TRUE(PixelsAre(s, expected, TestFixture::kColor))
            << v[0] << "," << v[1] << " " << v[2] << "," << v[3] << " " << v[4] << "," << v[5] << " origin " << ox
            << "," << oy;
    }
}

TYPED_TEST(TrianglesTest, CoordinatesAtTheInt16LimitsWithAFarOrigin) {
    // Edges 65535 long: cross products and edge set-up beyond 32 bits, and rows far above the clip
    // rectangle that the walk must skip exactly.
    struct Case {
        std::vector<int16_t> v;
        int ox, oy;
    };
    const std::vector<Case> cases = {
        {{-32768, -32768, 32767, -32768, -32768, 32767}, 32760, 32760},
        {{-32768, -32768, 32767, -32768, -32768, 32767}, 32790, 32770},  // hypotenuse across the buffer
        {{32767, 32767, -32768, 32767, 32767, -32768}, -32755, -32750},
        {{-32768, 32767, 32767, -32768, 32767, 32767}, -32760, -32757},
        {{-32768, -32768, 32767, 32767, -32768, 32767}, 32778, 32768},   // steep long edges
    };
    for (const Case& c : cases) {
        TestSurface<typename TestFixture::Pixel> s(24, 20);
        s.ctx.color = TestFixture::kColor;
        s.ctx.origin_x = c.ox;
        s.ctx.origin_y = c.oy;
        Run(vfw::PlainRoutinesFor<TypeParam>().triangles, s.ctx, c.v);
        PixelSet expected;
        AddTriangle(expected, {c.v[0] + c.ox, c.v[1] + c.oy}, {c.v[2] + c.ox, c.v[3] + c.oy},
                    {c.v[4] + c.ox, c.v[5] + c.oy}, 0, 0, 23, 19);
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(PixelsAre(s, expected, TestFixture::kColor)) << "origin " << c.ox << "," << c.oy;
    }
}

TEST(EdgeWalkTest, SkipEqualsStepping) {
    // (dx, dy): both signs, exact multiples (remainder 0), dy = 1, odd and even dy, the longest edges.
    const std::vector<std::pair<int, int>> edges = {{0, 5},      {7, 3},      {-7, 3},     {9, 3},    {-9, 3},
                                                    {1, 1},      {-1, 1},     {5, 8},      {-5, 8},   {3, 7},
                                                    {65535, 65535}, {-65535, 65535}, {65535, 1}, {1, 65535},
                                                    {-40000, 65535}, {12345, 54321}};
    for (const auto& [dx, dy] : edges) {
        ModelEdge model({100, -50}, {100 + dx, -50 + dy});
        for (int k = 0; k <= dy; ++k) {
            if (k == 0 || k == 1 || k == dy / 2 || k == dy - 1 || k == dy || k % 997 == 0) {
                vfw::raster::EdgeWalk e(100, -50, 100 + dx, -50 + dy);
                e.Skip(k);
                ASSERT_EQ(e.x, model.x) << "dx " << dx << " dy " << dy << " k " << k;
                ASSERT_EQ(e.err, model.err) << "dx " << dx << " dy " << dy << " k " << k;
                if (k == dy) {
                    ASSERT_EQ(e.x, 100 + dx) << "the walk ends on the lower end point";
                }
            }
            model.Next();
        }
    }
}

// ---- groupings ----

template <class F>
void CheckGrouping(vfw::PrimitiveRoutine routine, const std::vector<int16_t>& v,
                   const std::vector<std::vector<int>>& triangles, const char* name) {
    using Pixel = typename F::Pixel;
    TestSurface<Pixel> s(40, 30);
    s.ctx.color = 0x2468;
    Run(routine, s.ctx, v);
    PixelSet expected;
    for (const auto& t : triangles)
        AddTriangle(expected, {v[2 * t[0]], v[2 * t[0] + 1]}, {v[2 * t[1]], v[2 * t[1] + 1]},
                    {v[2 * t[2]], v[2 * t[2] + 1]}, 0, 0, 39, 29);
    EXPECT_TRUE(PixelsAre(s, expected, Pixel(0x2468))) << name;
}

TYPED_TEST(TrianglesTest, GroupingsDrawTheirTriangles) {
    const auto& plain = vfw::PlainRoutinesFor<TypeParam>();
    // Seven scattered vertices (overlaps are fine: every triangle writes the same colour).
    const std::vector<int16_t> v = {2, 2, 20, 4, 8, 18, 30, 10, 36, 26, 14, 27, 3, 25};
    CheckGrouping<TypeParam>(plain.triangles, v, {{0, 1, 2}, {3, 4, 5}}, "triangles, leftover ignored");
    CheckGrouping<TypeParam>(plain.fan, v, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}}, "fan");
    CheckGrouping<TypeParam>(plain.strip, v, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 6}}, "strip");
    CheckGrouping<TypeParam>(plain.quads, v, {{0, 1, 2}, {0, 2, 3}}, "quads, leftover ignored");
    const std::vector<int16_t> eight = {2, 2, 20, 4, 8, 18, 3, 12, 22, 14, 36, 12, 30, 26, 18, 25};
    CheckGrouping<TypeParam>(plain.quads, eight, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}, "two quads");
    for (const vfw::PrimitiveRoutine r : {plain.triangles, plain.fan, plain.strip, plain.quads}) {
        TestSurface<typename TestFixture::Pixel> s(40, 30);
        s.ctx.color = 0x2468;
        r(s.ctx, 2, v.data());
        r(s.ctx, 0, v.data());
        r(s.ctx, -3, v.data());
        EXPECT_TRUE(s.Written().empty()) << "fewer than three vertices";
    }
    TestSurface<typename TestFixture::Pixel> s(40, 30);
    plain.quads(s.ctx, 3, v.data());
    EXPECT_TRUE(s.Written().empty()) << "quads need a whole group of four";
}

// ---- shared diagonals ----

// Convex hull, counter-clockwise in y-down coordinates as seen on screen, collinear points dropped.
std::vector<V> Hull(std::vector<V> p) {
    std::sort(p.begin(), p.end(), [](const V& a, const V& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end(), [](const V& a, const V& b) { return a.x == b.x && a.y == b.y; }),
            p.end());
    if (p.size() < 3) return {};
    auto cross = [](const V& o, const V& a, const V& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<V> h(2 * p.size());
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
    return h.size() >= 3 ? h : std::vector<V>{};
}

// Where the sample point (x + 1/2, y) of a pixel lies against a convex polygon: 1 strictly inside,
// -1 strictly outside, 0 on its outline. Doubled coordinates keep it in integers.
int Classify(const std::vector<V>& poly, int x, int y) {
    const long long sx = 2LL * x + 1, sy = 2LL * y;
    bool on = false;
    int orientation = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const V& p = poly[i];
        const V& q = poly[(i + 1) % poly.size()];
        const long long c = (2 * q.x - 2 * p.x) * (sy - 2 * p.y) - (2 * q.y - 2 * p.y) * (sx - 2 * p.x);
        const int sign = c > 0 ? 1 : (c < 0 ? -1 : 0);
        if (sign == 0) {
            on = true;
            continue;
        }
        if (orientation == 0) orientation = sign;
        else if (sign != orientation) return -1;
    }
    return on ? 0 : 1;
}

std::vector<int16_t> Flatten(const std::vector<V>& p) {
    std::vector<int16_t> v;
    for (const V& q : p) {
        v.push_back(int16_t(q.x));
        v.push_back(int16_t(q.y));
    }
    return v;
}

template <class F>
void CheckExactCover(const std::vector<V>& poly, const std::vector<V>& order, bool fan, int seed) {
    using Pixel = typename F::Pixel;
    const int W = 64, H = 48;
    // Coverage count, one triangle at a time through the plain triangle routine.
    std::vector<int> count(W * H, 0);
    const size_t triangles = order.size() - 2;
    for (size_t t = 0; t < triangles; ++t) {
        const V a = fan ? order[0] : order[t], b = order[t + 1], c = order[t + 2];
        TestSurface<Pixel> s(W, H);
        s.ctx.color = 1;
        const std::vector<int16_t> v = Flatten({a, b, c});
        vfw::PlainRoutinesFor<F>().triangles(s.ctx, 3, v.data());
        for (const auto& p : s.Written()) ++count[p.second * W + p.first];
    }
    PixelSet covered;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int n = count[y * W + x];
            const int where = Classify(poly, x, y);
            ASSERT_LE(n, 1) << "pixel (" << x << "," << y << ") covered twice, seed " << seed;
            if (where > 0) {
                ASSERT_EQ(n, 1) << "interior pixel (" << x << "," << y << ") missed, seed " << seed;
            }
            if (where < 0) {
                ASSERT_EQ(n, 0) << "outside pixel (" << x << "," << y << ") covered, seed " << seed;
            }
            if (n) covered.insert({x, y});
        }
    }
    // The whole run in one call, plain and edge-exact, covers exactly that union.
    const std::vector<int16_t> v = Flatten(order);
    const vfw::PrimitiveRoutine plain = fan ? vfw::PlainRoutinesFor<F>().fan : vfw::PlainRoutinesFor<F>().strip;
    const vfw::PrimitiveRoutine edge = fan ? vfw::EdgeRoutinesFor<F>().fan : vfw::EdgeRoutinesFor<F>().strip;
    for (const vfw::PrimitiveRoutine r : {plain, edge}) {
        TestSurface<Pixel> s(W, H);
        s.ctx.color = 1;
        r(s.ctx, static_cast<int32_t>(order.size()), v.data());
        ASSERT_TRUE(PixelsAre(s, covered, Pixel(1))) << "seed " << seed;
    }
}

TYPED_TEST(TrianglesTest, ConvexFansAndStripsCoverEveryPixelOnce) {
    // Each pixel is sampled at (x + 1/2, y): strictly inside the polygon means covered once,
    // strictly outside means not covered, on the outline either, never twice.
    int tested = 0;
    for (int seed = 1; tested < 60; ++seed) {
        Lcg rng(seed);
        std::vector<V> points;
        const int n = rng.Range(3, 12);
        for (int i = 0; i < n; ++i) points.push_back({rng.Range(2, 60), rng.Range(2, 44)});
        const std::vector<V> poly = Hull(points);
        if (poly.empty()) continue;
        ++tested;
        CheckExactCover<TypeParam>(poly, poly, true, seed);
        // Zig-zag strip over the same polygon: v0, v1, v(n-1), v2, v(n-2), ...
        std::vector<V> strip;
        for (size_t lo = 0, hi = poly.size() - 1, i = 0; lo <= hi; ++i) strip.push_back(i % 2 == 0 ? poly[lo++] : poly[hi--]);
        CheckExactCover<TypeParam>(poly, strip, false, seed);
    }
}

TYPED_TEST(TrianglesTest, ConvexQuadsCoverEveryPixelOnce) {
    // A quad is the fan (a, b, c), (a, c, d); its plain and edge-exact entries agree.
    const std::vector<std::vector<int16_t>> quads = {
        {5, 5, 40, 3, 50, 30, 9, 40}, {30, 2, 60, 20, 31, 44, 3, 21}, {10, 10, 50, 10, 50, 30, 10, 30}};
    for (const auto& q : quads) {
        std::vector<V> poly;
        for (size_t i = 0; i < 4; ++i) poly.push_back({q[2 * i], q[2 * i + 1]});
        CheckExactCover<TypeParam>(poly, poly, true, 0);
        TestSurface<typename TestFixture::Pixel> a(64, 48), b(64, 48);
        a.ctx.color = b.ctx.color = 7;
        vfw::PlainRoutinesFor<TypeParam>().quads(a.ctx, 4, q.data());
        vfw::EdgeRoutinesFor<TypeParam>().quads(b.ctx, 4, q.data());
        EXPECT_FALSE(a.Written().empty());
        EXPECT_EQ(a.Written(), b.Written());
    }
}

TEST(TriangleFamilyTest, SixteenBitFormatsShareOnePolygonSet) {
    const auto& a = vfw::PlainRoutinesFor<Format1555>();
    const auto& b = vfw::PlainRoutinesFor<Format565>();
    const auto& c = vfw::PlainRoutinesFor<Format8888>();
    EXPECT_EQ(a.triangles, b.triangles);
    EXPECT_EQ(a.fan, b.fan);
    EXPECT_EQ(a.strip, b.strip);
    EXPECT_EQ(a.quads, b.quads);
    EXPECT_EQ(a.points, b.points);
    EXPECT_NE(a.triangles, c.triangles);  // 32-bit pixels have their own
}

}  // namespace
}  // namespace rastertest
