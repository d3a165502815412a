// Transformed images (RoutineTable entry 4): the box, the point mapped back, the bilinear formula,
// skipped points and samples, clipping, hostile matrices and sizes, and the painter operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "RasterTestSupport.h"
#include "support/PaintedSurface.h"
#include "platform/Memory.h"
#include "render/FormatPainter.h"
#include "render/raster/Transformed.h"

namespace rastertest {
namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;
using vfw::TransformedImage;

// A sample 0xAARRGGBB as the painter of F writes it, worked out from the channels.
template <class F>
typename F::Pixel Expected(uint32_t s) {
    const uint32_t r = (s >> 16) & 0xff, g = (s >> 8) & 0xff, b = s & 0xff;
    if constexpr (F::kCode == vfw::PIXEL_ARGB1555) {
        return static_cast<uint16_t>(0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else if constexpr (F::kCode == vfw::PIXEL_RGB565) {
        return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    } else {
        return s;
    }
}

constexpr int32_t Fix(double v) { return static_cast<int32_t>(v * 65536.0); }

TransformedImage Image(int32_t w, int32_t h, int32_t type, const void* data, std::vector<int32_t> m,
                       std::vector<int32_t> inv) {
    TransformedImage img;
    img.width = w;
    img.height = h;
    img.type = type;
    img.data = data;
    for (int i = 0; i < 4; ++i) {
        img.matrix[i] = m[static_cast<size_t>(i)];
        img.inverse[i] = inv[static_cast<size_t>(i)];
    }
    return img;
}

const std::vector<int32_t> kIdentity = {Fix(1), 0, 0, Fix(1)};

using Expectation = std::map<std::pair<int, int>, uint32_t>;  // (x, y) -> written pixel

// Every written pixel must be in `want` with its value, and every pixel of `want` written.
template <class Pixel>
::testing::AssertionResult WrittenExactly(const TestSurface<Pixel>& s, const Expectation& want) {
    for (const auto& p : s.Written()) {
        const auto it = want.find(p);
        if (it == want.end())
            return ::testing::AssertionFailure() << "unexpected write at (" << p.first << "," << p.second << ")";
        if (s.At(p.first, p.second) != static_cast<Pixel>(it->second))
            return ::testing::AssertionFailure() << "(" << p.first << "," << p.second << ") is 0x" << std::hex
                                                 << +s.At(p.first, p.second) << ", expected 0x" << it->second;
    }
    for (const auto& [p, v] : want)
        if (s.At(p.first, p.second) == kSentinel<Pixel> && static_cast<Pixel>(v) != kSentinel<Pixel>)
            return ::testing::AssertionFailure() << "missing (" << p.first << "," << p.second << ")";
    return ::testing::AssertionSuccess();
}

// The rule, pixel by pixel over the whole surface: a pixel is in the box when its offset times 65536
// lies between the smallest and the largest mapped corner (both included). Corners, determinants
// and single products fit 64 bits; a sum of two products that does not lies far outside the source.
// `probe`: only list the pixels whose points fall inside the source (value 0), reading nothing.
template <class F>
Expectation Model(const TestSurface<typename F::Pixel>& s, const TransformedImage& img, bool probe = false) {
    Expectation out;
    const int bytes = img.type == 4 ? 3 : 4;
    const auto* data = static_cast<const uint8_t*>(img.data);
    auto load = [&](int64_t x, int64_t y) -> uint32_t {
        const uint8_t* p = data + static_cast<size_t>((y * img.width + x) * bytes);
        if (bytes == 3) return 0xff000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    const int64_t w = img.width, h = img.height;
    const int64_t m0 = img.matrix[0], m1 = img.matrix[1], m2 = img.matrix[2], m3 = img.matrix[3];
    const int64_t n0 = img.inverse[0], n1 = img.inverse[1], n2 = img.inverse[2], n3 = img.inverse[3];
    if (m0 * m3 == m1 * m2 || n0 * n3 == n1 * n2) return out;
    const int64_t xs[4] = {0, m0 * w, m2 * h, m0 * w + m2 * h}, ys[4] = {0, m1 * w, m3 * h, m1 * w + m3 * h};
    const int64_t min_x = *std::min_element(xs, xs + 4), max_x = *std::max_element(xs, xs + 4);
    const int64_t min_y = *std::min_element(ys, ys + 4), max_y = *std::max_element(ys, ys + 4);
    const int x0 = std::max<int>(s.ctx.clip_x0, 0), y0 = std::max<int>(s.ctx.clip_y0, 0);
    const int x1 = std::min<int>(s.ctx.clip_x1, s.Width() - 1), y1 = std::min<int>(s.ctx.clip_y1, s.Height() - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int64_t i = int64_t{x} - s.ctx.raster_x, j = int64_t{y} - s.ctx.raster_y;
            if (i * 65536 < min_x || i * 65536 > max_x || j * 65536 < min_y || j * 65536 > max_y) continue;
            int64_t u, v;
            if (__builtin_add_overflow(n0 * i, n2 * j, &u) || __builtin_add_overflow(n1 * i, n3 * j, &v)) continue;
            if (u < 0 || v < 0 || u >= w * 65536 || v >= h * 65536) continue;
            if (probe) {
                out[{x, y}] = 0;
                continue;
            }
            const int64_t sx = u / 65536, sy = v / 65536;
            const uint32_t fx = static_cast<uint32_t>((u / 256) % 256), fy = static_cast<uint32_t>((v / 256) % 256);
            const int64_t rx = sx + 1 < w ? sx + 1 : sx, dy = sy + 1 < h ? sy + 1 : sy;
            const uint32_t p00 = load(sx, sy), p10 = load(rx, sy), p01 = load(sx, dy), p11 = load(rx, dy);
            uint32_t sample = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint64_t c00 = (p00 >> shift) & 0xff, c10 = (p10 >> shift) & 0xff;
                const uint64_t c01 = (p01 >> shift) & 0xff, c11 = (p11 >> shift) & 0xff;
                const uint64_t sum = c00 * (256 - fx) * (256 - fy) + c10 * fx * (256 - fy) + c01 * (256 - fx) * fy +
                                     c11 * fx * fy;
                sample |= static_cast<uint32_t>(sum >> 16) << shift;
            }
            if ((sample >> 24) != 0) out[{x, y}] = Expected<F>(sample);
        }
    return out;
}

template <class F>
class TransformedTest : public ::testing::Test {
protected:
    using Pixel = typename F::Pixel;
    static void Draw(TestSurface<Pixel>& s, const TransformedImage& img) { vfw::raster::DrawTransformed<F>(s.ctx, img); }
};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(TransformedTest, Formats);

TYPED_TEST(TransformedTest, IdentityReproducesTheSourceExceptAlphaZero) {
    using F = TypeParam;
    // 32-bit words; alpha 0 is skipped whatever the colour, opaque black is drawn.
    const uint32_t argb[3][5] = {
        {0xff102030, 0x00ffffff, 0x80ff8040, 0xff000000, 0x01abcdef},
        {0x00000000, 0xfffefdfc, 0x7f00ff00, 0xff0000ff, 0x00123456},
        {0xff800000, 0xff008000, 0xff000080, 0x40404040, 0xffffffff},
    };
    // The same shape as 3-byte pixels: every one is drawn opaque, black included.
    uint8_t rgb[3][5][3];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) rgb[y][x][c] = static_cast<uint8_t>(argb[y][x] >> (16 - 8 * c));
    for (int type : {5, 4}) {
        TestSurface<typename F::Pixel> s(12, 8);
        s.ctx.raster_x = 3;
        s.ctx.raster_y = 2;
        s.ctx.origin_x = 5;  // not added to a transformed image
        s.ctx.origin_y = -7;
        this->Draw(s, Image(5, 3, type, type == 5 ? static_cast<const void*>(argb) : rgb, kIdentity, kIdentity));
        Expectation want;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint32_t p = type == 5 ? argb[y][x] : (argb[y][x] | 0xff000000u);
                if (p >> 24) want[{3 + x, 2 + y}] = Expected<F>(p);
            }
        EXPECT_TRUE(WrittenExactly(s, want)) << "type " << type;
        EXPECT_EQ(want.size(), type == 5 ? 12u : 15u);
    }
}

// A 2 x 2 image scaled by 2 (inverse 0.5): destination column i samples u = i / 2, so odd columns and
// rows sit half-way (fx, fy = 128) and each byte is the floor of the mean of its neighbours.
TYPED_TEST(TransformedTest, BilinearFormulaOnATwoByTwoImage) {
    using F = TypeParam;
    const uint32_t src[4] = {0xff004080, 0xffff4101,   // p00, p10
                             0x801000ff, 0x00000000};  // p01, p11 (transparent)
    TestSurface<typename F::Pixel> s(8, 8);
    this->Draw(s, Image(2, 2, 5, src, {Fix(2), 0, 0, Fix(2)}, {Fix(0.5), 0, 0, Fix(0.5)}));
    // Rows of the 4 x 4 result (0 = not drawn). Worked out by hand:
    //   (1,0) = (p00 + p10) / 2   per byte: a 510/2, r 255/2, g 129/2, b 129/2
    //   (0,1) = (p00 + p01) / 2   a 383/2, r 16/2, g 64/2, b 383/2
    //   (1,1) = (p00 + p10 + p01 + p11) / 4   a 638/4, r 271/4, g 129/4, b 384/4
    //   (2,1) = (p10 + p11) / 2, and again at (3,1): the last column is its own right neighbour
    //   (1,2) = (p01 + p11) / 2, and again at (1,3): the last row is its own lower neighbour
    //   samples of p11 alone have alpha 0 and are not drawn; column 4 and row 4 map to u, v = 2.
    const uint32_t rows[4][4] = {
        {0xff004080, 0xff7f4040, 0xffff4101, 0xffff4101},
        {0xbf0820bf, 0x9f432060, 0x7f7f2000, 0x7f7f2000},
        {0x801000ff, 0x4008007f, 0, 0},
        {0x801000ff, 0x4008007f, 0, 0},
    };
    Expectation want;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (rows[y][x]) want[{x, y}] = Expected<F>(rows[y][x]);
    EXPECT_TRUE(WrittenExactly(s, want));

    // A quarter-pixel step (inverse 0.25): fx = 64 at column 1, 128 at 2, 192 at 3 of row 0:
    //   (3 p00 + p10) / 4 = a 255, r 255/4, g 257/4, b 385/4;  (p00 + 3 p10) / 4 = r 765/4, g 259/4, b 131/4.
    s.Reset();
    this->Draw(s, Image(2, 2, 5, src, {Fix(4), 0, 0, Fix(4)}, {Fix(0.25), 0, 0, Fix(0.25)}));
    EXPECT_EQ(s.At(1, 0), Expected<F>(0xff3f4060));
    EXPECT_EQ(s.At(2, 0), Expected<F>(0xff7f4040));
    EXPECT_EQ(s.At(3, 0), Expected<F>(0xffbf4020));
}

// Quarter turns about the raster position: every source pixel lands on one destination pixel, none
// is lost at the box's edges and nothing else is written.
TYPED_TEST(TransformedTest, QuarterTurnsPlaceEverySourcePixel) {
    using F = TypeParam;
    const int w = 4, h = 3;
    std::vector<uint32_t> src;
    for (int i = 0; i < w * h; ++i) src.push_back(0xff000000u | static_cast<uint32_t>(0x10203 * (i + 1)));
    const int one = Fix(1);
    const struct {
        int degrees;
        std::vector<int32_t> m, inv;
        int ux, vx, uy, vy;  // destination offset = (ux u + vx v, uy u + vy v)
    } turns[] = {
        {90, {0, one, -one, 0}, {0, -one, one, 0}, 0, -1, 1, 0},
        {180, {-one, 0, 0, -one}, {-one, 0, 0, -one}, -1, 0, 0, -1},
        {270, {0, -one, one, 0}, {0, one, -one, 0}, 0, 1, -1, 0},
    };
    for (const auto& t : turns) {
        TestSurface<typename F::Pixel> s(12, 12);
        s.ctx.raster_x = 6;
        s.ctx.raster_y = 5;
        this->Draw(s, Image(w, h, 5, src.data(), t.m, t.inv));
        Expectation want;
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u)
                want[{6 + t.ux * u + t.vx * v, 5 + t.uy * u + t.vy * v}] = Expected<F>(src[size_t(v * w + u)]);
        EXPECT_TRUE(WrittenExactly(s, want)) << t.degrees << " degrees";
        EXPECT_EQ(s.Written().size(), size_t(w * h)) << t.degrees << " degrees";
    }
}

// Rotations and scales (30 degrees at 1.5 among them), inverses exact or a little off, clip
// rectangles and raster positions anywhere around the surface, both source types: the routine's
// per-row runs agree with the pixel-by-pixel model.
TYPED_TEST(TransformedTest, AgreesWithThePixelByPixelModel) {
    using F = TypeParam;
    Lcg rng(0x7a5f);
    std::vector<uint32_t> argb(7 * 5);
    std::vector<uint8_t> rgb(7 * 5 * 3);
    for (auto& p : argb) {
        const uint32_t high = rng.Next();
        p = (high << 17) ^ rng.Next();
    }
    for (size_t i = 0; i < argb.size(); i += 4) argb[i] &= 0x00ffffffu;  // some transparent pixels
    for (auto& b : rgb) b = static_cast<uint8_t>(rng.Next());
    TestSurface<typename F::Pixel> s(24, 18);
    for (int n = 0; n < 400; ++n) {
        s.Reset();
        const double angle = n == 0 ? std::numbers::pi / 6 : rng.Range(0, 359) * std::numbers::pi / 180;
        const double scale = n == 0 ? 1.5 : rng.Range(3, 40) / 10.0;
        const double sx = scale * (rng.Range(0, 3) == 0 ? -1 : 1), sy = scale;
        const double m[4] = {sx * std::cos(angle), sx * std::sin(angle), -sy * std::sin(angle), sy * std::cos(angle)};
        const double det = m[0] * m[3] - m[1] * m[2];
        const int off = rng.Range(0, 2) == 0 ? rng.Range(-300, 300) : 0;  // an inverse slightly off
        const std::vector<int32_t> fm = {Fix(m[0]), Fix(m[1]), Fix(m[2]), Fix(m[3])};
        const std::vector<int32_t> fi = {Fix(m[3] / det) + off, Fix(-m[1] / det), Fix(-m[2] / det), Fix(m[0] / det) - off};
        s.ctx.raster_x = rng.Range(-10, 33);
        s.ctx.raster_y = rng.Range(-10, 27);
        s.SetClip(rng.Range(-3, 12), rng.Range(-3, 9), rng.Range(8, 27), rng.Range(6, 21));
        const int type = rng.Range(0, 1) ? 5 : 4;
        const TransformedImage img = Image(7, 5, type, type == 5 ? static_cast<const void*>(argb.data()) : rgb.data(), fm, fi);
        this->Draw(s, img);
        ASSERT_TRUE(WrittenExactly(s, Model<F>(s, img))) << "case " << n;
    }
}

// Degenerate and hostile geometry: extreme 16.16 entries, raster positions at the int32 ends, huge
// sizes over small data. The model still decides the pixels where it can; in every case nothing is
// written outside the clip rectangle and no source byte outside the image is read (sanitizers).
TYPED_TEST(TransformedTest, DegenerateAndHostileGeometry) {
    using F = TypeParam;
    const uint32_t src[6] = {0xff112233, 0xff445566, 0xff778899, 0xffaabbcc, 0xffddeeff, 0xff010203};
    TestSurface<typename F::Pixel> s(10, 8);
    // Singular forward or inverse matrices draw nothing.
    const std::vector<std::vector<int32_t>> singular = {
        {0, 0, 0, 0}, {Fix(1), Fix(1), Fix(1), Fix(1)}, {Fix(0.5), 0, 0, 0}, {0, Fix(2), 0, Fix(-3)}};
    for (const auto& m : singular) {
        this->Draw(s, Image(3, 2, 5, src, m, kIdentity));
        this->Draw(s, Image(3, 2, 5, src, kIdentity, m));
    }
    // Sizes below 1, other types, no data.
    for (auto [w, h] : {std::pair{0, 2}, std::pair{3, 0}, std::pair{-3, 2}, std::pair{INT32_MIN, INT32_MIN}})
        this->Draw(s, Image(w, h, 5, src, kIdentity, kIdentity));
    for (int type : {0, 1, 2, 3, 6, 8, 10, 12, -1, INT32_MAX}) this->Draw(s, Image(3, 2, type, src, kIdentity, kIdentity));
    this->Draw(s, Image(3, 2, 5, nullptr, kIdentity, kIdentity));
    // Images larger than memory can hold are refused before anything is read.
    this->Draw(s, Image(INT32_MAX, INT32_MAX, 5, src, kIdentity, kIdentity));
    this->Draw(s, Image(INT32_MAX, INT32_MAX, 4, src, kIdentity, kIdentity));
    EXPECT_TRUE(s.Written().empty());

    // Extreme entries and positions: a small table crossed with itself.
    const int32_t entries[] = {INT32_MIN, INT32_MAX, -Fix(1), Fix(1), 1, -1, 0, Fix(1000), -Fix(0.001)};
    const int32_t positions[] = {INT32_MIN, INT32_MAX, -1, 4, INT32_MAX - 5};
    Lcg rng(0xbad);
    for (int n = 0; n < 3000; ++n) {
        s.Reset();
        std::vector<int32_t> m(4), inv(4);
        for (auto& e : m) e = entries[rng.Range(0, 8)];
        for (auto& e : inv) e = entries[rng.Range(0, 8)];
        s.ctx.raster_x = positions[rng.Range(0, 4)];
        s.ctx.raster_y = positions[rng.Range(0, 4)];
        s.SetClip(rng.Range(-2, 4), rng.Range(-2, 4), rng.Range(3, 12), rng.Range(3, 10));
        const TransformedImage img = Image(3, 2, 5, src, m, inv);
        this->Draw(s, img);
        ASSERT_TRUE(WrittenExactly(s, Model<F>(s, img))) << "case " << n;
    }
    // A source claimed to be 2^20 x 2^20 (it is not: nothing may be read) under the largest entries
    // at the farthest positions, where the mapped-back points are sums of two products near 2^62.
    const int32_t ends[] = {INT32_MIN, INT32_MAX};
    int empty_cases = 0;
    for (int k = 0; k < 256; ++k) {
        s.Reset();
        s.SetClip(0, 0, 9, 7);
        std::vector<int32_t> m = {ends[k & 1], 0, 0, ends[(k >> 1) & 1]};
        std::vector<int32_t> inv = {ends[(k >> 2) & 1], ends[(k >> 3) & 1], ends[(k >> 4) & 1], ends[(k >> 5) & 1]};
        s.ctx.raster_x = ends[(k >> 6) & 1];
        s.ctx.raster_y = ends[(k >> 7) & 1];
        const TransformedImage img = Image(1 << 20, 1 << 20, 5, src, m, inv);
        if (!Model<F>(s, img, true).empty()) continue;  // would read the claimed image
        ++empty_cases;
        this->Draw(s, img);
        ASSERT_TRUE(s.Written().empty()) << "case " << k;
    }
    EXPECT_GT(empty_cases, 100);

    // A source claimed one row high and far wider than its data (a row of 2^30 bytes still fits a
    // 32-bit address space): read only where the identity maps the clip rectangle (columns 0 to 4,
    // and column 5 as their right neighbour).
    s.Reset();
    s.ctx.raster_x = s.ctx.raster_y = 0;
    s.SetClip(0, 0, 4, 7);
    this->Draw(s, Image(1 << 28, 1, 5, src, kIdentity, kIdentity));
    Expectation row;
    for (int x = 0; x < 5; ++x) row[{x, 0}] = Expected<F>(src[x]);
    EXPECT_TRUE(WrittenExactly(s, row));
}

TEST(TransformedFixedPoint, FloatsBecome1616TruncatedAndHeldAtTheLimits) {
    const struct {
        float in;
        int32_t out;
    } cases[] = {
        {1.0f, 65536},        {0.5f, 32768},           {-1.5f, -98304},   {1.0f / 3, 21845},
        {-1.0f / 3, -21845},  {1e-5f, 0},              {-1e-5f, 0},       {32767.5f, 2147450880},
        {32768.0f, INT32_MAX}, {-32768.0f, INT32_MIN}, {1e30f, INT32_MAX}, {-1e30f, INT32_MIN},
        {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {FLT_MAX, INT32_MAX}, {FLT_MIN, 0},
    };
    for (const auto& c : cases) {
        int32_t got = 12345;
        EXPECT_TRUE(vfw::ToFixed16(c.in, &got)) << c.in;
        EXPECT_EQ(got, c.out) << c.in;
    }
    int32_t got = 12345;
    EXPECT_FALSE(vfw::ToFixed16(std::numeric_limits<float>::quiet_NaN(), &got));
    const float ok[4] = {1, 0, 0, 1}, nan[4] = {1, 0, NAN, 1};
    TransformedImage img;
    EXPECT_TRUE(vfw::MakeTransformedImage(2, 2, 5, ok, ok, ok, &img));
    EXPECT_FALSE(vfw::MakeTransformedImage(2, 2, 5, ok, nan, ok, &img));
    EXPECT_FALSE(vfw::MakeTransformedImage(2, 2, 5, ok, ok, nan, &img));
    EXPECT_FALSE(vfw::MakeTransformedImage(2, 2, 5, ok, nullptr, ok, &img));
}

// ---- the painter operation (slot 31)

class TransformedPainter : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { ASSERT_TRUE(vfw::VfwCreateAllocator()); }
    static const vfw::RasterContext& Ctx(const PaintedSurface& s) {
        switch (s.surface->Format()) {
            case vfw::PIXEL_ARGB1555: return static_cast<vfw::Painter1555*>(s.painter)->Context();
            case vfw::PIXEL_RGB565: return static_cast<vfw::Painter565*>(s.painter)->Context();
            default: return static_cast<vfw::Painter8888*>(s.painter)->Context();
        }
    }
};

TEST_P(TransformedPainter, DrawsAtTheRasterPositionWhateverTheCapabilities) {
    PaintedSurface s(GetParam(), 1, 8, 6);
    const uint32_t src[4] = {0xff204060, 0xff806040, 0x00ffffff, 0xff0000ff};  // 2 x 2, one transparent
    const float identity[4] = {1, 0, 0, 1};
    const uint32_t background = s.Pixel(0, 0);
    s.painter->SetRasterPos(3, 2);
    s.painter->SetOrigin(1, 1);  // not added
    s.painter->Enable(vfw::CAP_BLEND | vfw::CAP_LINE_SMOOTH | vfw::CAP_ALPHA_MODE);
    s.painter->SetColor(0, 0, 0, 0);  // painter alpha 0: an unmixed image does not care
    EXPECT_EQ(s.painter->DrawBitmapTransformed(2, 2, 7, 9, 5, src, identity, identity), 0);
    EXPECT_EQ(Ctx(s).raster_x, 3) << "drawing leaves the raster position";
    EXPECT_EQ(Ctx(s).raster_y, 2);
    auto expect = [&](uint32_t argb) -> uint32_t {
        switch (GetParam()) {
            case vfw::PIXEL_ARGB1555: return Expected<Format1555>(argb);
            case vfw::PIXEL_RGB565: return Expected<Format565>(argb);
            default: return Expected<Format8888>(argb);
        }
    };
    EXPECT_EQ(s.Pixel(3, 2), expect(src[0]));
    EXPECT_EQ(s.Pixel(4, 2), expect(src[1]));
    EXPECT_EQ(s.Pixel(3, 3), background) << "alpha 0 is not drawn";
    EXPECT_EQ(s.Pixel(4, 3), expect(src[3]));
    EXPECT_EQ(s.CountNot(background), 3);
}

TEST_P(TransformedPainter, NullDataMovesTheRasterPositionAndBadMatricesDrawNothing) {
    PaintedSurface s(GetParam(), 1, 8, 6);
    const uint32_t src[1] = {0xffffffff};
    const float identity[4] = {1, 0, 0, 1}, nan[4] = {NAN, 0, 0, 1}, singular[4] = {1, 2, 2, 4};
    const uint32_t background = s.Pixel(0, 0);
    s.painter->SetRasterPos(1, 1);
    EXPECT_EQ(s.painter->DrawBitmapTransformed(1, 1, 5, -3, 5, nullptr, identity, identity), 0);
    EXPECT_EQ(Ctx(s).raster_x, 6);
    EXPECT_EQ(Ctx(s).raster_y, -2);
    EXPECT_EQ(s.painter->DrawBitmapTransformed(1, 1, 5, -3, 5, nullptr, nullptr, nullptr), 0) << "no matrix needed";
    s.painter->SetRasterPos(INT32_MAX, INT32_MIN);
    s.painter->DrawBitmapTransformed(0, 0, 1, -1, 4, nullptr, nullptr, nullptr);
    EXPECT_EQ(Ctx(s).raster_x, INT32_MIN) << "the position wraps as 32-bit sums do";
    EXPECT_EQ(Ctx(s).raster_y, INT32_MAX);

    s.painter->SetRasterPos(2, 2);
    EXPECT_EQ(s.painter->DrawBitmapTransformed(1, 1, 0, 0, 5, src, nullptr, identity), vfw::MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s.painter->DrawBitmapTransformed(1, 1, 0, 0, 5, src, identity, nullptr), vfw::MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s.painter->DrawBitmapTransformed(1, 1, 0, 0, 5, src, nan, identity), 0);
    EXPECT_EQ(s.painter->DrawBitmapTransformed(1, 1, 0, 0, 5, src, identity, nan), 0);
    EXPECT_EQ(s.painter->DrawBitmapTransformed(1, 1, 0, 0, 5, src, singular, identity), 0);
    EXPECT_EQ(s.painter->DrawBitmapTransformed(1, 1, 0, 0, 2, src, identity, identity), 0) << "type 2";
    EXPECT_EQ(s.CountNot(background), 0);
    EXPECT_EQ(Ctx(s).raster_x, 2);
    s.painter->DrawBitmapTransformed(1, 1, 0, 0, 5, src, identity, identity);
    EXPECT_EQ(s.CountNot(background), 1) << "the same painter draws with good arguments";
}

const int32_t kFormats[] = {vfw::PIXEL_ARGB1555, vfw::PIXEL_RGB565, vfw::PIXEL_ARGB8888};
INSTANTIATE_TEST_SUITE_P(Formats, TransformedPainter, ::testing::ValuesIn(kFormats));

}  // namespace
}  // namespace rastertest
