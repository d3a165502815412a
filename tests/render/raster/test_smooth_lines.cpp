// Anti-aliased line strips and separate lines: the weights of the thin line against a model built
// from the drawing rule, full colour on axis lines, the ARGB1555 darkest grey, the written alpha, the
// clip rectangle shrunk by half + 1, the band the wide lines cover, their symmetry, strips and the
// stipple, and the painter's binding.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "../../support/PaintedSurface.h"
#include "LineModel.h"
#include "RasterTestSupport.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/raster/SmoothLines.h"

namespace rastertest {
namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

// ---- an independent model of one pixel's mix ----

// Channel layout of a format: bit position and width of red, green and blue.
template <class F>
struct Layout;
template <>
struct Layout<Format565> {
    static constexpr int kPos[3] = {11, 5, 0}, kBits[3] = {5, 6, 5};
};
template <>
struct Layout<Format1555> {
    static constexpr int kPos[3] = {10, 5, 0}, kBits[3] = {5, 5, 5};
};
template <>
struct Layout<Format8888> {
    static constexpr int kPos[3] = {16, 8, 0}, kBits[3] = {8, 8, 8};
};

// colour * (256 - a) + pixel * a over 256, channels widened to 8 bits and narrowed back; then the
// written alpha (bit set / 0xff) and the ARGB1555 darkest grey.
template <class F>
typename F::Pixel ModelMix(uint32_t color, uint32_t pixel, uint32_t a) {
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const int pos = Layout<F>::kPos[c], bits = Layout<F>::kBits[c];
        const uint32_t mask = (1u << bits) - 1;
        const uint32_t cv = ((color >> pos) & mask) << (8 - bits), pv = ((pixel >> pos) & mask) << (8 - bits);
        out |= (((cv * (256 - a) + pv * a) >> 8) >> (8 - bits)) << pos;
    }
    if constexpr (F::kCode == vfw::PIXEL_ARGB1555) return static_cast<uint16_t>(out == 0 ? 0x0421 : out | 0x8000);
    else if constexpr (F::kCode == vfw::PIXEL_ARGB8888) return out | 0xff000000u;
    else return static_cast<uint16_t>(out);
}

// A buffer of model pixels beside a test surface, both filled the same way.
template <class F>
struct Model {
    using Pixel = typename F::Pixel;
    int w, h;
    std::vector<Pixel> px;
    Model(int width, int height) : w(width), h(height), px(static_cast<size_t>(width * height)) {}
    Pixel& At(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }

    // The thin anti-aliased segment between two points inside the shrunk rectangle: the walked pixels
    // of the Bresenham walk, the offset H of the ideal line from each, worked out from the geometry,
    // the weight a = |H| * floor(65536 / major) >> 8 (128 on a tie), the walked pixel with weight
    // 1 - a and the pixel on the line's side with weight a.
    void Thin(int xa, int ya, int xb, int yb, uint32_t color) {
        if (xb < xa) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        const int dx = xb - xa, dy = yb - ya, ady = std::abs(dy), ystep = dy < 0 ? -1 : 1;
        const bool steep = dx < ady;
        const int major = steep ? ady : dx;
        for (const Step& s : BresenhamSteps(xa, ya, xb, yb)) {
            const int i = steep ? std::abs(s.y - ya) : s.x - xa;    // steps along the major axis
            const int k = steep ? s.x - xa : std::abs(s.y - ya);    // steps taken on the minor axis
            const int H = steep ? i * dx - k * ady : i * ady - k * dx;
            const int ah = std::abs(H);
            const uint32_t a = 2 * ah == major ? 128u : static_cast<uint32_t>(ah * (65536 / major)) >> 8;
            At(s.x, s.y) = ModelMix<F>(color, At(s.x, s.y), a);
            if (a == 0) continue;
            const int side = H >= 0 ? 1 : -1;
            const int nx = steep ? s.x + side : s.x, ny = steep ? s.y : s.y + side * ystep;
            At(nx, ny) = ModelMix<F>(color, At(nx, ny), 256 - a);
        }
    }
};

template <class Pixel>
void Put(TestSurface<Pixel>& s, int x, int y, Pixel v) {
    std::memcpy(s.buffer_.pixels + static_cast<ptrdiff_t>(y) * s.buffer_.stride + x * static_cast<int>(sizeof(Pixel)), &v,
                sizeof v);
}

template <class F>
class SmoothLinesTest : public ::testing::Test {
protected:
    using Pixel = typename F::Pixel;
    static void Strip(TestSurface<Pixel>& s, const std::vector<int16_t>& v) {
        vfw::SmoothRoutinesFor<F>().line_strip(s.ctx, static_cast<int32_t>(v.size() / 2), v.data());
    }
    static void Lines(TestSurface<Pixel>& s, const std::vector<int16_t>& v) {
        vfw::SmoothRoutinesFor<F>().lines(s.ctx, static_cast<int32_t>(v.size() / 2), v.data());
    }
    // Fills the buffer (and the model) with one value, or with a varied pattern when `value` is 0.
    static void Fill(TestSurface<Pixel>& s, Model<F>* m, Pixel value, uint64_t seed = 0) {
        Lcg rng(seed);
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x) {
                const Pixel v = seed ? static_cast<Pixel>(rng.Next() * 0x9e3779b9u) : value;
                Put(s, x, y, v);
                if (m) m->At(x, y) = v;
            }
    }
    static Pixel White() { return F::kCode == vfw::PIXEL_ARGB8888 ? Pixel(0xffffffffu) : Pixel(0xffff); }
};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(SmoothLinesTest, Formats);

TEST(SmoothLinesWorked, ShallowSegmentWeighsBothPixelsOfEveryStep) {
    // (0,0) -> (4,1): major 4, minor 1, reciprocal 16384. H runs 0, 1, 2 (a tie), -1, 0: weights
    // a = 0, 64, 128, 64, 0. White over black: 255 * 192 >> 8 = 0xbf, 255 * 64 >> 8 = 0x3f,
    // 255 * 128 >> 8 = 0x7f.
    TestSurface<Pixel32> s(12, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) Put<Pixel32>(s, x, y, 0);
    s.ctx.color = 0x00ffffff;
    s.ctx.origin_x = 3;
    s.ctx.origin_y = 3;
    const int16_t v[4] = {0, 0, 4, 1};
    vfw::SmoothRoutinesFor<Format8888>().lines(s.ctx, 2, v);
    const struct {
        int x, y;
        uint32_t value;
    } expected[] = {{3, 3, 0xffffffff}, {4, 3, 0xffbfbfbf}, {4, 4, 0xff3f3f3f}, {5, 3, 0xff7f7f7f},
                    {5, 4, 0xff7f7f7f}, {6, 3, 0xff3f3f3f}, {6, 4, 0xffbfbfbf}, {7, 4, 0xffffffff}};
    int written = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) written += s.At(x, y) != 0;
    EXPECT_EQ(written, 8);
    for (const auto& e : expected) EXPECT_EQ(s.At(e.x, e.y), e.value) << e.x << "," << e.y;
}

TYPED_TEST(SmoothLinesTest, ThinSegmentsMatchTheModel) {
    // Every slope and direction, ties (even majors with odd minors), over varied pixels, in one strip
    // so that joints are mixed twice, and as separate lines.
    using Pixel = typename TestFixture::Pixel;
    std::vector<std::vector<int>> segments = {{2, 2, 30, 2},  {2, 2, 2, 20},  {2, 2, 20, 20}, {2, 20, 20, 2},
                                              {3, 3, 7, 4},   {7, 4, 3, 3},   {3, 3, 4, 7},   {30, 3, 2, 20},
                                              {2, 21, 37, 2}, {5, 10, 11, 13}, {10, 2, 12, 21}};
    Lcg rng(11);
    for (int i = 0; i < 150; ++i)
        segments.push_back({rng.Range(2, 37), rng.Range(2, 27), rng.Range(2, 37), rng.Range(2, 27)});
    for (const auto& g : segments) {
        if (g[0] == g[2] && g[1] == g[3]) continue;
        TestSurface<Pixel> s(40, 30);
        Model<TypeParam> m(40, 30);
        TestFixture::Fill(s, &m, 0, 5 + g[0] * 7 + g[1]);
        const auto color = static_cast<Pixel>(rng.Next() * 0x2545f491u);
        s.ctx.color = color;
        TestFixture::Lines(s, {int16_t(g[0]), int16_t(g[1]), int16_t(g[2]), int16_t(g[3])});
        m.Thin(g[0], g[1], g[2], g[3], color);
        int wrong = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (s.At(x, y) != m.At(x, y) && ++wrong <= 3)
                    ADD_FAILURE() << "segment " << g[0] << "," << g[1] << " -> " << g[2] << "," << g[3] << ": pixel ("
                                  << x << "," << y << ") is 0x" << std::hex << +s.At(x, y) << ", model 0x"
                                  << +m.At(x, y);
        EXPECT_TRUE(s.WrittenOutside(0, 0, 39, 29).empty());
    }
    // A strip through several points: each joint is mixed by both of its segments.
    const std::vector<int16_t> strip = {3, 3, 30, 9, 12, 25, 36, 24, 36, 4};
    TestSurface<Pixel> s(40, 30);
    Model<TypeParam> m(40, 30);
    TestFixture::Fill(s, &m, 0, 99);
    s.ctx.color = static_cast<Pixel>(0x12345678u);
    TestFixture::Strip(s, strip);
    for (size_t i = 0; i + 3 < strip.size(); i += 2)
        m.Thin(strip[i], strip[i + 1], strip[i + 2], strip[i + 3], static_cast<Pixel>(0x12345678u));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(s.At(x, y), m.At(x, y)) << x << "," << y;
}

TYPED_TEST(SmoothLinesTest, AxisAndDiagonalLinesWriteFullColourAndLeaveNeighboursAlone) {
    // H stays 0: the line's pixels take the colour exactly and nothing beside them is written. Odd
    // widths cover w whole rows (columns) centred on the line.
    using Pixel = typename TestFixture::Pixel;
    const Pixel color = TypeParam::kCode == vfw::PIXEL_ARGB8888 ? Pixel(0x00123456u) : Pixel(0x1234);
    const Pixel full = ModelMix<TypeParam>(color, 0, 0);
    const struct {
        int xa, ya, xb, yb, w;
    } cases[] = {{4, 9, 30, 9, 1},  {30, 9, 4, 9, 1}, {9, 4, 9, 25, 1}, {9, 25, 9, 4, 1}, {4, 4, 22, 22, 1},
                 {4, 22, 22, 4, 1}, {6, 9, 30, 9, 3}, {9, 5, 9, 25, 3}, {7, 9, 30, 9, 5}, {12, 7, 12, 22, 5}};
    for (const auto& c : cases) {
        TestSurface<Pixel> s(40, 30);
        s.ctx.color = color;
        s.ctx.line_width = c.w;
        TestFixture::Lines(s, {int16_t(c.xa), int16_t(c.ya), int16_t(c.xb), int16_t(c.yb)});
        PixelSet expected;
        for (const Step& st : BresenhamSteps(c.xa, c.ya, c.xb, c.yb))
            for (int k = -(c.w / 2); k <= c.w / 2; ++k)
                expected.insert(c.xa == c.xb ? std::make_pair(st.x + k, st.y) : std::make_pair(st.x, st.y + k));
        EXPECT_TRUE(PixelsAre(s, expected, full)) << c.xa << "," << c.ya << " -> " << c.xb << "," << c.yb << " w" << c.w;
    }
}

TEST(SmoothLines1555, ResultsWithoutColourBitsBecomeTheDarkestGrey) {
    // Black over black, and black over the faintest blue (whose mixes round to 0): every written
    // pixel is 0x0421, end points (weight 0) included, and the alpha bit stays clear.
    for (const uint16_t background : {uint16_t{0x8000}, uint16_t{0x0001}, uint16_t{0x0000}}) {
        TestSurface<Pixel16> s(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) Put<Pixel16>(s, x, y, background);
        s.ctx.color = 0x8000;
        const int16_t v[4] = {3, 4, 33, 17};
        vfw::SmoothRoutinesFor<Format1555>().lines(s.ctx, 2, v);
        int grey = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint16_t p = s.At(x, y);
                if (p == 0x0421) ++grey;
                else EXPECT_EQ(p, background) << x << "," << y;
            }
        EXPECT_EQ(s.At(3, 4), 0x0421);
        EXPECT_EQ(s.At(33, 17), 0x0421);
        EXPECT_GT(grey, 31);  // the walk's 31 pixels and some neighbours
    }
}

TEST(SmoothLinesAlpha, WrittenPixelsAreOpaqueWhateverTheAlphaMode) {
    // The colour's own alpha is ignored: ARGB8888 writes 0xff, ARGB1555 sets the bit, on the mixed
    // neighbours as on the full-colour end points (ARGB1555 results that lose every colour bit are
    // the darkest grey instead).
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        TestSurface<Pixel32> s(40, 30);
        TestSurface<Pixel16> t(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                Put<Pixel32>(s, x, y, 0x00000000u);
                Put<Pixel16>(t, x, y, 0x0000);
            }
        s.ctx.color = 0x00ff8000u;
        t.ctx.color = 0x7c10;
        s.ctx.alpha_mode = t.ctx.alpha_mode = mode;
        const int16_t v[4] = {3, 4, 33, 17};
        vfw::SmoothRoutinesFor<Format8888>().lines(s.ctx, 2, v);
        vfw::SmoothRoutinesFor<Format1555>().lines(t.ctx, 2, v);
        EXPECT_EQ(s.At(3, 4), 0xffff8000u);
        EXPECT_EQ(t.At(3, 4), 0xfc10);
        int mixed = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                if (s.At(x, y) != 0) {
                    EXPECT_EQ(s.At(x, y) >> 24, 0xffu) << x << "," << y;
                }
                if (t.At(x, y) != 0 && t.At(x, y) != 0x0421) {  // faint mixes that round to black are grey
                    EXPECT_TRUE(t.At(x, y) & 0x8000) << x << "," << y;
                }
                mixed += s.At(x, y) != 0 && s.At(x, y) != 0xffff8000u;
            }
        EXPECT_GT(mixed, 0);
    }
}

TYPED_TEST(SmoothLinesTest, ClipRectangleIsShrunkByHalfPlusOne) {
    // A horizontal line across the whole clip rectangle: on the row margin - 1 inside it draws
    // nothing; on the row margin its walk runs from column x0 + margin to x1 - margin.
    using Pixel = typename TestFixture::Pixel;
    const struct {
        int x0, y0, x1, y1;
    } clips[] = {{0, 0, 39, 29}, {5, 4, 30, 20}};
    for (const auto& c : clips)
        for (int w = 1; w <= 6; ++w) {
            const int margin = (w & 1) + (w >> 1) + 1;
            for (int row : {c.y0 + margin - 1, c.y0 + margin, c.y1 - margin, c.y1 - margin + 1}) {
                TestSurface<Pixel> s(40, 30);
                s.SetClip(c.x0, c.y0, c.x1, c.y1);
                s.ctx.color = TestFixture::White();
                s.ctx.line_width = w;
                TestFixture::Lines(s, {-100, int16_t(row), 200, int16_t(row)});
                const bool inside = row >= c.y0 + margin && row <= c.y1 - margin;
                EXPECT_TRUE(s.OnlyInside(c.x0, c.y0, c.x1, c.y1));
                PixelSet on_row;
                for (const auto& p : s.Written())
                    if (p.second == row) on_row.insert(p);
                PixelSet expected;
                if (inside)
                    for (int x = c.x0 + margin; x <= c.x1 - margin; ++x) expected.insert({x, row});
                EXPECT_EQ(on_row, expected) << "width " << w << " row " << row;
                if (!inside) {
                    EXPECT_TRUE(s.Written().empty());
                }
            }
        }
}

TYPED_TEST(SmoothLinesTest, NothingIsWrittenOutsideTheClipRectangleCutToTheBuffer) {
    using Pixel = typename TestFixture::Pixel;
    const struct {
        int x0, y0, x1, y1;
    } clips[] = {{0, 0, 39, 29}, {5, 4, 30, 20}, {-20, -20, 100, 100}, {10, 10, 10, 10}, {6, 6, 9, 9},
                 {20, 5, 10, 25}, {-30, 2, 35, 200}};
    Lcg rng(3);
    std::vector<int16_t> v;
    for (int i = 0; i < 120; ++i) v.push_back(static_cast<int16_t>(rng.Range(-60, 100)));
    v.insert(v.end(), {-32768, -32768, 32767, 32767, 32767, -32768, -32768, 32767, 5, 5, 5, 5});
    for (const auto& c : clips)
        for (int w : {1, 2, 3, 4, 5, 6, 9, 40, INT_MAX, INT_MIN, 0})
            for (bool stippled : {false, true}) {
                TestSurface<Pixel> s(40, 30);
                s.SetClip(c.x0, c.y0, c.x1, c.y1);
                s.ctx.color = TestFixture::White();
                s.ctx.line_width = w;
                s.ctx.stipple_enabled = stippled;
                s.ctx.stipple_pattern = 0x3c3c;
                TestFixture::Lines(s, v);
                TestFixture::Strip(s, v);
                EXPECT_TRUE(s.OnlyInside(std::max(c.x0, 0), std::max(c.y0, 0), std::min(c.x1, 39), std::min(c.y1, 29)))
                    << "clip " << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1 << " width " << w;
            }
    // Hostile calls: far origins, null vertices, counts of every size.
    TestSurface<Pixel> s(40, 30);
    s.ctx.color = TestFixture::White();
    for (int32_t origin : {INT_MAX, INT_MIN, 40000, -40000}) {
        s.ctx.origin_x = origin;
        s.ctx.origin_y = ~origin;
        TestFixture::Lines(s, v);
        TestFixture::Strip(s, v);
    }
    s.ctx.origin_x = s.ctx.origin_y = 0;
    for (int32_t count : {INT_MIN, -1, 0, 1, 2, INT_MAX}) {
        vfw::SmoothRoutinesFor<TypeParam>().lines(s.ctx, count, nullptr);
        vfw::SmoothRoutinesFor<TypeParam>().line_strip(s.ctx, count, nullptr);
    }
    vfw::SmoothRoutinesFor<TypeParam>().lines(s.ctx, 1, v.data());
    EXPECT_TRUE(s.Written().empty());
}

// Twice the distance of the centre of pixel (x, y) from the ideal line of segment (a, b), along the
// minor axis, in units of 1 / major; -1 when the pixel lies outside the segment's major range.
int TwiceMinorDistance(int xa, int ya, int xb, int yb, int x, int y) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const int dx = xb - xa, dy = yb - ya, ady = std::abs(dy), ystep = dy < 0 ? -1 : 1;
    if (dx < ady) {  // steep: rows are the major axis
        const int i = (y - ya) * ystep;
        if (i < 0 || i > ady) return -1;
        return std::abs(2 * ((x - xa) * ady - i * dx));
    }
    const int i = x - xa;
    if (i < 0 || i > dx) return -1;
    return std::abs(2 * ((y - ya) * ystep * dx - i * ady));
}

TYPED_TEST(SmoothLinesTest, WideLinesCoverTheirBandAndNothingBeyondIt) {
    // Every pixel whose centre lies in the band of w pixels across the ideal line is written, and
    // every written pixel overlaps the band: |distance| < (w + 1) / 2.
    using Pixel = typename TestFixture::Pixel;
    Lcg rng(21);
    for (int w = 1; w <= 7; ++w)
        for (int n = 0; n < 40; ++n) {
            const int m = (w & 1) + (w >> 1) + 1;
            int g[4] = {rng.Range(m, 47 - m), rng.Range(m, 39 - m), rng.Range(m, 47 - m), rng.Range(m, 39 - m)};
            if (n == 0) g[1] = g[3];  // one horizontal and one vertical line per width
            if (n == 1) g[0] = g[2];
            if (g[0] == g[2] && g[1] == g[3]) continue;
            TestSurface<Pixel> s(48, 40);
            s.ctx.color = TestFixture::White();
            s.ctx.line_width = w;
            TestFixture::Lines(s, {int16_t(g[0]), int16_t(g[1]), int16_t(g[2]), int16_t(g[3])});
            const int major = std::max(std::abs(g[2] - g[0]), std::abs(g[3] - g[1]));
            for (int y = -4; y < 44; ++y)
                for (int x = -4; x < 52; ++x) {
                    const int d = TwiceMinorDistance(g[0], g[1], g[2], g[3], x, y);
                    const bool written = s.At(x, y) != kSentinel<Pixel>;
                    if (d >= 0 && d <= w * major) {
                        EXPECT_TRUE(written) << "w" << w << " " << g[0] << "," << g[1] << " -> " << g[2] << ","
                                             << g[3] << ": missing (" << x << "," << y << ")";
                    }
                    if (written) {
                        EXPECT_TRUE(d >= 0 && d < (w + 1) * major)
                            << "w" << w << " " << g[0] << "," << g[1] << " -> " << g[2] << "," << g[3] << ": stray ("
                            << x << "," << y << ")";
                    }
                }
        }
}

TYPED_TEST(SmoothLinesTest, ReversedAndMirroredLinesGiveMirroredPixels) {
    using Pixel = typename TestFixture::Pixel;
    constexpr int kSize = 33, kLast = kSize - 1;
    Lcg rng(8);
    for (int w = 1; w <= 6; ++w) {
        const int m = (w & 1) + (w >> 1) + 1;
        std::vector<std::vector<int>> segments = {
            {m, m, m + 8, m + 1}, {m, m, m + 8, m + 3}, {m + 2, m, m + 5, m + 12}, {m, kLast - m, kLast - m, m + 6}};
        for (int n = 0; n < 25; ++n)
            segments.push_back({rng.Range(m, kLast - m), rng.Range(m, kLast - m), rng.Range(m, kLast - m),
                                rng.Range(m, kLast - m)});
        for (const auto& g : segments) {
            if (g[0] == g[2] && g[1] == g[3]) continue;
            const auto draw = [&](int xa, int ya, int xb, int yb) {
                auto s = std::make_unique<TestSurface<Pixel>>(kSize, kSize);
                s->ctx.color = static_cast<Pixel>(0x7edcba98u);
                s->ctx.line_width = w;
                TestFixture::Lines(*s, {int16_t(xa), int16_t(ya), int16_t(xb), int16_t(yb)});
                return s;
            };
            const auto a = draw(g[0], g[1], g[2], g[3]);
            const auto reversed = draw(g[2], g[3], g[0], g[1]);
            const auto mirror_x = draw(kLast - g[0], g[1], kLast - g[2], g[3]);
            const auto mirror_y = draw(g[0], kLast - g[1], g[2], kLast - g[3]);
            // Exact diagonals are walked as shallow lines, with their runs down the columns, like
            // the plain drawers: the transposed line is then the same walk, not its transpose.
            const bool diagonal = std::abs(g[2] - g[0]) == std::abs(g[3] - g[1]);
            const auto transposed = diagonal ? draw(g[0], g[1], g[2], g[3]) : draw(g[1], g[0], g[3], g[2]);
            int wrong = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const Pixel p = a->At(x, y);
                    const bool same = reversed->At(x, y) == p && mirror_x->At(kLast - x, y) == p &&
                                      mirror_y->At(x, kLast - y) == p &&
                                      (diagonal ? transposed->At(x, y) : transposed->At(y, x)) == p;
                    if (!same && ++wrong <= 2)
                        ADD_FAILURE() << "w" << w << " " << g[0] << "," << g[1] << " -> " << g[2] << "," << g[3]
                                      << ": pixel (" << x << "," << y << ")";
                }
        }
    }
}

TYPED_TEST(SmoothLinesTest, RepeatedPointsBreakTheStrip) {
    // A, B, B, C, D draws A-B and C-D but not B-C, exactly as the two separate segments.
    using Pixel = typename TestFixture::Pixel;
    TestSurface<Pixel> strip(40, 30), lines(40, 30);
    strip.ctx.color = lines.ctx.color = static_cast<Pixel>(0x3456789au);
    TestFixture::Strip(strip, {3, 3, 20, 9, 20, 9, 30, 25, 8, 20});
    TestFixture::Lines(lines, {3, 3, 20, 9, 30, 25, 8, 20});
    EXPECT_FALSE(strip.Written().empty());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(strip.At(x, y), lines.At(x, y)) << x << "," << y;
}

TYPED_TEST(SmoothLinesTest, StippleDrawsWholeStepsAndRestartsPerStripAndPerCall) {
    // Pattern 0x0001: the first step and every 17th after it, with all of the step's pixels, as the
    // unstippled line has them. Each strip starts afresh; separate lines run on across their pairs.
    using Pixel = typename TestFixture::Pixel;
    const auto columns = [](const TestSurface<Pixel>& s, int y0, int y1) {
        std::set<int> xs;
        for (const auto& p : s.Written())
            if (p.second >= y0 && p.second <= y1) xs.insert(p.first);
        return xs;
    };
    for (int w : {1, 3, 4}) {
        TestSurface<Pixel> dotted(64, 40), solid(64, 40);
        dotted.ctx.color = solid.ctx.color = TestFixture::White();
        dotted.ctx.line_width = solid.ctx.line_width = w;
        dotted.ctx.stipple_enabled = 1;
        dotted.ctx.stipple_pattern = 0x0001;
        TestFixture::Strip(dotted, {4, 6, 60, 9});
        TestFixture::Strip(dotted, {4, 20, 60, 24});  // a second strip: the pattern restarts
        TestFixture::Strip(solid, {4, 6, 60, 9});
        TestFixture::Strip(solid, {4, 20, 60, 24});
        EXPECT_EQ(columns(dotted, 0, 14), (std::set<int>{4, 21, 38, 55}));
        EXPECT_EQ(columns(dotted, 15, 39), (std::set<int>{4, 21, 38, 55}));
        for (const auto& p : dotted.Written()) EXPECT_EQ(dotted.At(p.first, p.second), solid.At(p.first, p.second));

        TestSurface<Pixel> pairs(64, 40);
        pairs.ctx.color = TestFixture::White();
        pairs.ctx.line_width = w;
        pairs.ctx.stipple_enabled = 1;
        pairs.ctx.stipple_pattern = 0x0001;
        // The first pair has 11 steps (0 .. 10); the second continues at step 11, drawing 17 and 34.
        TestFixture::Lines(pairs, {4, 6, 14, 8, 4, 20, 40, 24});
        EXPECT_EQ(columns(pairs, 0, 14), (std::set<int>{4}));
        EXPECT_EQ(columns(pairs, 15, 39), (std::set<int>{10, 27}));
    }
}

TEST(SmoothLinesPainter, LineSmoothWithoutBlendBindsTheAntiAliasedLines) {
    // (2,2) -> (30,12): at its second step H = 10 of 28, so the pixel below (3,2) gets a share of the
    // colour. Plain and blended lines plot the walk only.
    ASSERT_TRUE(vfw::VfwCreateAllocator());
    for (int32_t format : {vfw::PIXEL_ARGB1555, vfw::PIXEL_RGB565, vfw::PIXEL_ARGB8888}) {
        PaintedSurface ps(format, 1, 40, 40);
        ASSERT_NE(ps.painter, nullptr);
        vfw::IPainter* p = ps.painter;
        p->SetBackgroundColor(0, 0, 0, 0);
        p->SetColor(255, 255, 255, 255);
        const int16_t v[4] = {2, 2, 30, 12};
        const uint32_t background = 0;
        const struct {
            uint32_t caps;
            bool smooth;
        } cases[] = {{vfw::CAP_LINE_SMOOTH, true}, {vfw::CAP_LINE_SMOOTH | vfw::CAP_BLEND, false}, {0, false}};
        for (const auto& c : cases)
            for (int32_t type : {vfw::PRIM_LINES, vfw::PRIM_LINE_STRIP}) {
                p->Clear(1);
                p->Enable(c.caps);
                p->DrawPrimitive(v, 0, type, 0, 2);
                p->Disable(c.caps);
                EXPECT_NE(ps.Pixel(2, 2), background);
                EXPECT_EQ(ps.Pixel(3, 3) != background, c.smooth) << "format " << format << " caps " << c.caps;
            }
    }
}

}  // namespace
}  // namespace rastertest
