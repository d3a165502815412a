// The even-odd filler against its reference model (EvenOddReference.h): whole frames, guard band
// included, for thousands of generated polygons in every painter format, with plain and pattern
// spans, and for polygons with more edges active on a row than the filler's edge table holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EvenOddReference.h"
#include "RasterTestSupport.h"
#include "platform/Memory.h"
#include "render/PatternImage.h"
#include "render/raster/RoutineSets.h"

namespace rastertest {
namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

constexpr int kW = 100, kH = 76;  // buffer of the generated cases

struct Case {
    std::vector<int16_t> v;
    int32_t ox = 0, oy = 0;
    int x0 = 0, y0 = 0, x1 = kW - 1, y1 = kH - 1;  // clip rectangle
    int32_t scratch = vfw::kScratchSize;
    int width = kW, height = kH;
};

std::string Describe(const Case& c) {
    std::ostringstream out;
    out << c.v.size() / 2 << " vertices, origin " << c.ox << "," << c.oy << ", clip " << c.x0 << "," << c.y0 << ".."
        << c.x1 << "," << c.y1 << ", scratch " << c.scratch << ":";
    for (size_t i = 0; i < c.v.size() && i < 40; i += 2) out << " (" << c.v[i] << "," << c.v[i + 1] << ")";
    return out.str();
}

int16_t Clamp16(long long v) { return static_cast<int16_t>(std::clamp(v, -32768LL, 32767LL)); }

// Polygons of every kind the filler must get right: random (self-intersecting), stars, many
// horizontal and vertical edges with shared rows and repeated vertices, upright outlines, vertices on and next to
// the clip edges, coordinates across the whole int16 range with far origins, and tiny degenerate
// ones; clip rectangles inside, across and beyond the buffer; scratch buffers from the full size
// down to the smallest that still draws, which leaves the edge table little or no room.
Case Generate(uint64_t seed) {
    Lcg r(seed);
    Case c;
    const int n = r.Range(3, 60);
    switch (r.Range(0, 9)) {
        case 0: case 1: case 2: case 3: case 4: break;
        case 5: case 6: case 7:
            c.x0 = r.Range(-4, kW / 2);
            c.y0 = r.Range(-4, kH / 2);
            c.x1 = r.Range(c.x0, kW + 4);
            c.y1 = r.Range(c.y0, kH + 4);
            break;
        case 8: c.x0 = -30, c.y0 = -30, c.x1 = kW + 30, c.y1 = kH + 30; break;
        default:
            c.x0 = r.Range(-10, kW + 10);
            c.y0 = r.Range(-10, kH + 10);
            c.x1 = r.Range(-10, kW + 10);
            c.y1 = r.Range(-10, kH + 10);
            break;
    }
    if (r.Range(0, 3) == 0) {
        c.ox = r.Range(-30, 30);
        c.oy = r.Range(-30, 30);
    }
    const int kind = r.Range(0, 6);
    auto add = [&](long long x, long long y) { c.v.insert(c.v.end(), {Clamp16(x), Clamp16(y)}); };
    for (int k = 0; k < n; ++k) {
        switch (kind) {
            case 0: add(r.Range(-20, kW + 20), r.Range(-20, kH + 20)); break;
            case 1: break;  // star, below
            case 2: {
                // A coarse grid, and each vertex often on the row or column of the one before.
                long long x = 4 * r.Range(-3, kW / 4 + 3), y = 4 * r.Range(-3, kH / 4 + 3);
                const int how = r.Range(0, 2);
                if (k > 0 && how == 0) y = c.v[c.v.size() - 1];
                if (k > 0 && how == 1) x = c.v[c.v.size() - 2];
                add(x, y);
                break;
            }
            case 3: {
                const int xs[] = {c.x0 - 1, c.x0, c.x0 + 1, c.x1 - 1, c.x1, c.x1 + 1, r.Range(-5, kW + 5)};
                const int ys[] = {c.y0 - 1, c.y0, c.y0 + 1, c.y1 - 1, c.y1, c.y1 + 1, r.Range(-5, kH + 5)};
                add(xs[r.Range(0, 6)] - c.ox, ys[r.Range(0, 6)] - c.oy);
                break;
            }
            case 4: add(r.Range(-32768, 32767), r.Range(-32768, 32767)); break;
            case 6: {
                // Upright: x and y change in turn, so every edge is vertical or horizontal and long
                // runs of rows repeat their spans (often across the whole buffer).
                if (k == 0) {
                    add(r.Range(-10, kW + 10), r.Range(-10, kH + 10));
                } else if (k % 2 == 1) {
                    add(r.Range(-10, kW + 10), c.v[c.v.size() - 1]);
                } else {
                    add(c.v[c.v.size() - 2], r.Range(-10, kH + 10));
                }
                break;
            }
            default: {
                const int bx = r.Range(-3, kW), by = r.Range(-3, kH);
                add(bx + r.Range(0, 5), by + r.Range(0, 5));
                break;
            }
        }
    }
    if (kind == 1) {
        // Vertex k at angle phase + k pi (n - 1) / n: every edge spans almost half the circle.
        const double cx = r.Range(-10, kW + 10), cy = r.Range(-10, kH + 10), radius = r.Range(3, 90);
        const double phase = r.Range(0, 6283) / 1000.0, pi = 3.14159265358979323846;
        for (int k = 0; k < n; ++k) {
            const double a = phase + k * pi * (n - 1) / n;
            add(std::llround(cx + radius * std::cos(a)), std::llround(cy + radius * std::sin(a)));
        }
    }
    if (kind == 4) {
        // Far origins: bring a random vertex (or none) near the buffer.
        if (r.Range(0, 2) != 0) {
            const size_t k = 2 * static_cast<size_t>(r.Range(0, n - 1));
            c.ox = -c.v[k] + r.Range(-20, kW + 20);
            c.oy = -c.v[k + 1] + r.Range(-20, kH + 20);
        } else {
            c.ox = r.Range(-40000, 40000);
            c.oy = r.Range(-40000, 40000);
        }
    }
    switch (r.Range(0, 11)) {
        case 0: case 1: case 2: c.scratch = 8 * n + 8 + r.Range(0, 60); break;  // a small edge table
        case 3: c.scratch = 8 * n + 8 + r.Range(0, 8 * n); break;
        case 4: c.scratch = 8 * n; break;  // too small: nothing is drawn
        default: break;
    }
    return c;
}

template <class F>
typename F::Pixel Color() {
    if constexpr (sizeof(typename F::Pixel) == 2) return 0xeb5d;  // kept as is by every completion
    else return 0xff3c5a96u;
}

// Draws the case with the engine and with the reference model; every pixel of the block, guard
// band included, must agree. `painted` receives the number of pixels the model painted.
template <class F>
::testing::AssertionResult SameAsReference(const Case& c, vfw::PatternImage* pattern = nullptr,
                                           int* painted = nullptr) {
    using Pixel = typename F::Pixel;
    TestSurface<Pixel> s(c.width, c.height);
    s.SetClip(c.x0, c.y0, c.x1, c.y1);
    s.ctx.origin_x = c.ox;
    s.ctx.origin_y = c.oy;
    s.ctx.scratch_size = c.scratch;
    s.ctx.color = Color<F>();
    s.ctx.pattern = pattern;
    s.ctx.pattern_enabled = pattern != nullptr;
    const int32_t n = static_cast<int32_t>(c.v.size() / 2);
    vfw::PlainRoutinesFor<F>().even_odd(s.ctx, n, c.v.data());

    reference::Frame<Pixel> frame{c.width, c.height,
                                  std::vector<Pixel>(static_cast<size_t>(c.width) * c.height, kSentinel<Pixel>)};
    const reference::Setup setup{c.width, c.height, s.ctx.clip_x0, s.ctx.clip_y0, s.ctx.clip_x1, s.ctx.clip_y1,
                                 c.ox,    c.oy,     c.scratch};
    const Pixel* rows = pattern ? static_cast<const Pixel*>(pattern->PatternRows(F::kCode)) : nullptr;
    reference::EvenOdd(frame, setup, Color<F>(), pattern != nullptr, rows, n, c.v.data());

    if (painted) *painted = static_cast<int>(std::count_if(frame.pixels.begin(), frame.pixels.end(),
                                                            [](Pixel p) { return p != kSentinel<Pixel>; }));
    int wrong = 0;
    std::ostringstream out;
    for (int y = -TestSurface<Pixel>::kGuard; y < c.height + TestSurface<Pixel>::kGuard; ++y) {
        for (int x = -TestSurface<Pixel>::kGuard; x < c.width + TestSurface<Pixel>::kGuard; ++x) {
            const bool in_buffer = x >= 0 && x < c.width && y >= 0 && y < c.height;
            const Pixel want = in_buffer ? frame.At(x, y) : kSentinel<Pixel>;
            if (s.At(x, y) != want && wrong++ < 8)
                out << " (" << x << "," << y << ") 0x" << std::hex << +s.At(x, y) << " not 0x" << +want << std::dec;
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ:" << out.str() << "\n" << Describe(c);
}

class PatternImageFixture {
protected:
    void MakePattern() {
        ASSERT_TRUE(vfw::VfwCreateAllocator());
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < 32; ++c) tile_[r * 32 + c] = 0xff000000u | (r << 19) | (c << 11) | (r * 7 + c);
        ASSERT_EQ(image_.SetImage(32, 32, vfw::PIXEL_ARGB8888, tile_), vfw::MCOM_OK);
    }
    uint32_t tile_[32 * 32];
    vfw::PatternImage image_;
};

template <class F>
class EvenOddReferenceTest : public ::testing::Test, protected PatternImageFixture {};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(EvenOddReferenceTest, Formats);

TYPED_TEST(EvenOddReferenceTest, GeneratedPolygonsMatchTheReference) {
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        ASSERT_TRUE(SameAsReference<TypeParam>(Generate(seed))) << "seed " << seed;
    }
}

TYPED_TEST(EvenOddReferenceTest, GeneratedPolygonsWithPatternSpansMatchTheReference) {
    // Pattern spans take their phase from the unclipped left end and overlap where a horizontal
    // edge meets a filled span, so both the crossings and the drawing order must be the same.
    this->MakePattern();
    for (uint64_t seed = 10001; seed <= 11500; ++seed) {
        ASSERT_TRUE(SameAsReference<TypeParam>(Generate(seed), &this->image_)) << "seed " << seed;
    }
}

// Combs: `teeth` teeth side by side, each two edges from the back (row `back`) to a tip; with
// hundreds of teeth every row through them meets more edges than the edge table holds.
std::vector<int16_t> Comb(int teeth, int x_start, int pitch, int back, int bottom, int tip_lo, int tip_hi,
                          int slant) {
    std::vector<int16_t> v;
    for (int k = 0; k < teeth; ++k) {
        const int x = x_start + k * pitch;
        // Tip rows spread over tip_lo..tip_hi, so the number of active edges rises and falls.
        const int tip = tip_lo + (k * 37) % (tip_hi - tip_lo + 1);
        v.insert(v.end(), {int16_t(x), int16_t(back), int16_t(x + pitch / 2 + slant), int16_t(tip)});
    }
    v.insert(v.end(), {int16_t(x_start + teeth * pitch), int16_t(back), int16_t(x_start + teeth * pitch),
                       int16_t(bottom), int16_t(x_start), int16_t(bottom)});
    return v;
}

struct DenseCase {
    const char* name;
    std::vector<int16_t> v;
    int width, height;
    int32_t scratch;
};

std::vector<DenseCase> DenseCases() {
    std::vector<DenseCase> cases;
    // 500 teeth: all 1000 slanted tooth edges meet every row from 5 to 43 (the table holds 320 in
    // the full scratch buffer); below the back row only the two sides are left.
    cases.push_back({"comb, equal teeth", Comb(500, -1500, 6, 44, 70, 4, 4, 1), 120, 76, vfw::kScratchSize});
    // Tips spread over 2..60: the number of active edges passes the table size on the way down.
    cases.push_back({"comb, spread tips", Comb(400, -700, 4, 62, 74, 2, 60, -3), 120, 76, vfw::kScratchSize});
    // Teeth pointing down (back row above the tips).
    cases.push_back({"comb, hanging teeth", Comb(450, -900, 5, 3, -10, 8, 70, 2), 120, 76, vfw::kScratchSize});
    {
        // 2559 vertices zig-zagging between rows 1 and 12: each row meets nearly every edge.
        std::vector<int16_t> v;
        for (int i = 0; i < 2558; ++i) v.insert(v.end(), {int16_t(i / 2 - 600), int16_t(i % 2 ? 12 : 1)});
        v.insert(v.end(), {-600, 13});
        cases.push_back({"zig-zag, 2559 vertices", v, 40, 16, vfw::kScratchSize});
    }
    // The smallest scratch buffer that draws this comb leaves room for only a few table entries.
    {
        std::vector<int16_t> v = Comb(60, -20, 3, 50, 70, 5, 45, 1);
        const int32_t n = static_cast<int32_t>(v.size() / 2);
        cases.push_back({"comb, smallest scratch", v, 120, 76, 8 * n + 8});
    }
    return cases;
}

TYPED_TEST(EvenOddReferenceTest, RowsWithMoreEdgesThanTheTableMatchTheReference) {
    this->MakePattern();
    for (const DenseCase& d : DenseCases()) {
        Case c;
        c.v = d.v;
        c.width = d.width;
        c.height = d.height;
        c.x1 = d.width - 1;
        c.y1 = d.height - 1;
        c.scratch = d.scratch;
        int painted = 0;
        EXPECT_TRUE(SameAsReference<TypeParam>(c, nullptr, &painted)) << d.name;
        EXPECT_GT(painted, 0) << d.name;
        EXPECT_TRUE(SameAsReference<TypeParam>(c, &this->image_)) << d.name << ", pattern";
        c.x0 = 7, c.y0 = 5, c.x1 = d.width - 9, c.y1 = d.height - 4;
        c.ox = 3;
        EXPECT_TRUE(SameAsReference<TypeParam>(c)) << d.name << ", clipped";
    }
}

TEST(EvenOddReferenceModelTest, TheModelDrawsTheRulesItStandsFor) {
    // The model itself, on shapes worked out by hand (12 x 12 frame, colour 0xffff, 0 = untouched):
    // a square fills its outline, a diamond |x - 5| + |y - 5| <= 5, and a pattern span cut by the
    // clip rectangle keeps the phase of its left end.
    std::vector<uint16_t> rows(32 * 32);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint16_t>(i + 1);
    struct Shape {
        const char* name;
        std::vector<int16_t> v;
        int clip_x0;
        bool pattern;
        std::function<uint16_t(int, int)> want;
    };
    const std::vector<Shape> shapes = {
        {"square", {0, 0, 10, 0, 10, 10, 0, 10}, 0, false,
         [](int x, int y) -> uint16_t { return x <= 10 && y <= 10 ? 0xffff : 0; }},
        {"diamond", {5, 0, 10, 5, 5, 10, 0, 5}, 0, false,
         [](int x, int y) -> uint16_t { return std::abs(x - 5) + std::abs(y - 5) <= 5 ? 0xffff : 0; }},
        // Spans from -37 to 10, right end left out, cut to columns 4..: column x shows tile column
        // (x + 37) mod 32 of row y.
        {"square, pattern, clipped", {-37, 0, 10, 0, 10, 10, -37, 10}, 4, true,
         [&rows](int x, int y) -> uint16_t {
             return x >= 4 && x < 10 && y <= 10 ? rows[static_cast<size_t>(y * 32 + (x + 37) % 32)] : 0;
         }},
    };
    for (const Shape& sh : shapes) {
        reference::Frame<uint16_t> f{12, 12, std::vector<uint16_t>(144, 0)};
        const reference::Setup setup{12, 12, sh.clip_x0, 0, 11, 11, 0, 0, vfw::kScratchSize};
        reference::EvenOdd<uint16_t>(f, setup, 0xffff, sh.pattern, sh.pattern ? rows.data() : nullptr,
                                     static_cast<int32_t>(sh.v.size() / 2), sh.v.data());
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) EXPECT_EQ(f.At(x, y), sh.want(x, y)) << sh.name << " at " << x << "," << y;
    }
}

}  // namespace
}  // namespace rastertest
