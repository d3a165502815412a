// Hostile input for every routine of every format: nothing may be written outside the clip
// rectangle cut to the buffer, whatever the counts, coordinates, origin, clip rectangle, width or
// point size, and the sanitizers must stay quiet.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "RasterTestSupport.h"
#include "render/raster/RoutineSets.h"

namespace rastertest {
namespace {

using vfw::Format1555;
using vfw::Format565;
using vfw::Format8888;

// Pairs a routine with the name that FirstEscape returns and that the tests below compare against
// "points" and "even-odd" to make their exceptions.
struct NamedRoutine {
    const char* name;
    vfw::PrimitiveRoutine routine;
};

// Twelve routines: eight plain and four edge ones, always in this order, so FirstEscape reports
// the earliest routine in this list that escapes.
template <class F>
std::vector<NamedRoutine> AllRoutines() {
    const vfw::PlainRoutines& p = vfw::PlainRoutinesFor<F>();
    const vfw::EdgeRoutines& e = vfw::EdgeRoutinesFor<F>();
    return {{"line strip", p.line_strip}, {"lines", p.lines},       {"triangles", p.triangles},
            {"strip", p.strip},           {"fan", p.fan},           {"quads", p.quads},
            {"points", p.points},         {"even-odd", p.even_odd}, {"edge triangles", e.triangles},
            {"edge strip", e.strip},      {"edge fan", e.fan},      {"edge quads", e.quads}};
}

// Inclusive corners as handed to SetClip; nothing requires x0 <= x1 or that the rectangle overlaps
// the buffer.
struct Clip {
    int x0, y0, x1, y1;
};

// One combination tried by FirstEscape: width goes to line_width, point_size to point_size, and
// stipple switches on the fixed pattern 0x5a5a.
struct Settings {
    Clip clip;
    int32_t ox, oy;
    int32_t width;
    int32_t point_size;
    bool stipple;
};

// The clip rectangles and vertex sets below are built around this buffer's last column 15 and last
// row 11.
constexpr int kW = 16, kH = 12;

// Runs every routine of F on its own fresh surface; returns the first routine that wrote outside
// the clip rectangle cut to the buffer, or an empty string.
template <class F>
std::string FirstEscape(const Settings& st, int32_t count, const int16_t* v) {
    // The allowed rectangle is the clip cut to the buffer. For example, clip
    // -100,-100..32767,32767 gives 0,0..15,11, while the inverted clip 10,8..3,2 leaves ax0 = 10
    // above ax1 = 3, a rectangle that holds no pixel.
    const int ax0 = std::max(st.clip.x0, 0), ay0 = std::max(st.clip.y0, 0);
    const int ax1 = std::min(st.clip.x1, kW - 1), ay1 = std::min(st.clip.y1, kH - 1);
    TestSurface<typename F::Pixel> s(kW, kH);
    for (const NamedRoutine& r : AllRoutines<F>()) {
        // One surface serves all twelve routines. Each routine starts from Reset and has its whole
        // context set again, and the check runs right after its call, so a stray write is charged
        // to the routine that made it.
        s.Reset();
        s.SetClip(st.clip.x0, st.clip.y0, st.clip.x1, st.clip.y1);
        s.ctx.color = 0x00ff00ffu;
        s.ctx.origin_x = st.ox;
        s.ctx.origin_y = st.oy;
        s.ctx.line_width = st.width;
        s.ctx.point_size = st.point_size;
        s.ctx.stipple_enabled = st.stipple ? 1 : 0;
        s.ctx.stipple_pattern = 0x5a5a;
        r.routine(s.ctx, count, v);
        if (!s.OnlyInside(ax0, ay0, ax1, ay1)) return r.name;
    }
    return {};
}

template <class F>
class HostileTest : public ::testing::Test {};

using Formats = ::testing::Types<Format1555, Format565, Format8888>;
TYPED_TEST_SUITE(HostileTest, Formats);

// 10 clips x 8 origins x 4 vertex sets x 13 width/size pairs give 4160 cases per format, each run
// through all twelve routines.
TYPED_TEST(HostileTest, NoRoutineWritesOutsideTheClipRectangleAndBuffer) {
    const std::vector<Clip> clips = {
        {0, 0, 15, 11},                       // the buffer
        {3, 2, 12, 9},                        // inside
        {10, 8, 3, 2},                        // inverted
        {5, 0, 4, 11},                        // empty, one column short
        {7, 5, 7, 5},                         // one pixel
        {0, 6, 15, 6},                        // one row
        {-100, -100, 32767, 32767},           // larger than the buffer
        {-50, -50, -10, -10},                 // wholly left of and above the buffer
        {-32768, -32768, 32767, 32767},       // everything
        {14, 10, 40, 30},                     // the corner of the buffer and beyond
    };
    struct Origin {
        int32_t x, y;
    };
    // Origins at the int32 limits, added to vertices at the int16 limits, give positions far
    // outside both ranges.
    const std::vector<Origin> origins = {{0, 0},           {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN},
                                         {INT32_MAX, INT32_MIN}, {32768, -32768},   {INT32_MIN + 5, 7},
                                         {32760, 32760},   {-32762, -32765}};
    // Each set holds 8 vertices (16 numbers), so the count passed below is 8.
    const std::vector<std::vector<int16_t>> vertex_sets = {
        {-32768, -32768, 32767, 32767, 32767, -32768, -32768, 32767, 0, 0, 5, 5, -32768, 0, 32767, 5},
        {0, 0, 15, 11, 15, 0, 0, 11, 7, 5, 8, 6, 1, 10, 14, 1},
        {7, 5, 7, 5, 7, 5, 8, 5, -1, -1, 16, 12, 7, 5, 7, 5},
        {-32768, 32767, -32768, 32767, 32767, -32768, 5, 5, 32767, 32767, -3, 4, 6, -32768, 6, 32767},
    };
    // The width and the point size of one pair always go together; stipple is switched on for the
    // pairs at odd indices.
    const std::vector<std::pair<int32_t, int32_t>> widths_and_sizes = {
        {0, 0},     {-1, -5},   {1, 1},     {2, 2},         {3, 3},         {4, 4},           {5, 17},
        {9, 1000},  {10, 65535}, {33, 99999}, {1000, INT32_MAX}, {INT32_MAX, INT32_MIN}, {INT32_MIN, 2},
    };
    for (const Clip& clip : clips) {
        for (const Origin& o : origins) {
            for (size_t vs = 0; vs < vertex_sets.size(); ++vs) {
                for (size_t k = 0; k < widths_and_sizes.size(); ++k) {
                    const Settings st{clip, o.x, o.y, widths_and_sizes[k].first, widths_and_sizes[k].second, k % 2 == 1};
                    const std::vector<int16_t>& v = vertex_sets[vs];
                    const std::string escaped = FirstEscape<TypeParam>(st, static_cast<int32_t>(v.size() / 2), v.data());
                    ASSERT_TRUE(escaped.empty())
                        << escaped << ": clip " << clip.x0 << "," << clip.y0 << ".." << clip.x1 << "," << clip.y1
                        << " origin " << o.x << "," << o.y << " vertices #" << vs << " width " << st.width << " size "
                        << st.point_size;
                }
            }
        }
    }
}

TYPED_TEST(HostileTest, RandomSmallGeometryStaysInside) {
    // Coordinates around the buffer's edges, any clip rectangle, widths and sizes near the
    // rectangle's size: the cases where a run or a shifted walk could step over the border.
    Lcg rng(2024);
    for (int i = 0; i < 1500; ++i) {
        // x1 and y1 are offsets from x0 and y0 that may be negative, so inverted and one-pixel
        // rectangles come up as well as ones reaching past the buffer.
        Clip clip{rng.Range(-4, 18), rng.Range(-4, 14), 0, 0};
        clip.x1 = clip.x0 + rng.Range(-3, 22);
        clip.y1 = clip.y0 + rng.Range(-3, 18);
        // Widths and sizes from -1 to 12 are close to the buffer's own 16 x 12, so runs and walks
        // end near the border.
        const Settings st{clip, rng.Range(-3, 3), rng.Range(-3, 3), rng.Range(-1, 12), rng.Range(-1, 12),
                          rng.Range(0, 1) == 1};
        std::vector<int16_t> v;
        // With n = 0 the vector stays empty and v.data() may be null, so the routines must rely on
        // the count alone.
        const int n = rng.Range(0, 9);
        for (int k = 0; k < n; ++k) v.insert(v.end(), {int16_t(rng.Range(-8, 24)), int16_t(rng.Range(-8, 20))});
        const std::string escaped = FirstEscape<TypeParam>(st, n, v.data());
        ASSERT_TRUE(escaped.empty()) << escaped << " in random case " << i;
    }
}

// Negative counts down to INT32_MIN, zero, and one vertex: of these cases only a single point is a
// complete primitive.
TYPED_TEST(HostileTest, NegativeAndTinyCountsDrawNothing) {
    const std::vector<int16_t> v = {1, 1, 14, 10, 14, 1, 1, 10};
    for (const int32_t count : {INT32_MIN, -1000, -1, 0, 1}) {
        for (const NamedRoutine& r : AllRoutines<TypeParam>()) {
            TestSurface<typename TypeParam::Pixel> s(kW, kH);
            s.ctx.color = 0x1234;
            s.ctx.line_width = 3;
            s.ctx.point_size = 3;
            r.routine(s.ctx, count, v.data());
            // "points" with count 1 must write something, which also shows that the surface and
            // the colour here can draw.
            if (count == 1 && std::string(r.name) == "points") {
                EXPECT_FALSE(s.Written().empty()) << "one point is a point";
                continue;
            }
            EXPECT_TRUE(s.Written().empty()) << r.name << " with count " << count;
        }
    }
}

// Each kind spoils exactly one field of the buffer or the context on an otherwise valid surface,
// then draws the same 5 vertices.
TYPED_TEST(HostileTest, MissingOrMismatchedPixelsDrawNothing) {
    using Pixel = typename TypeParam::Pixel;
    const std::vector<int16_t> v = {1, 1, 14, 10, 14, 1, 1, 10, 7, 7};
    enum Kind { kNullBuffer, kNullPixels, kWrongPixelSize, kOddStride, kZeroSize, kNullScratch };
    for (const Kind kind : {kNullBuffer, kNullPixels, kWrongPixelSize, kOddStride, kZeroSize, kNullScratch}) {
        for (const NamedRoutine& r : AllRoutines<TypeParam>()) {
            TestSurface<Pixel> s(kW, kH);
            s.ctx.color = 0x1234;
            s.ctx.line_width = 2;
            s.ctx.point_size = 3;
            switch (kind) {
                case kNullBuffer: s.ctx.buffer = nullptr; break;
                case kNullPixels: s.buffer_.pixels = nullptr; break;
                // The size is swapped to the other supported width (2 becomes 4 and 4 becomes 2),
                // so it no longer matches Pixel.
                case kWrongPixelSize: s.buffer_.bytes_per_pixel = sizeof(Pixel) == 2 ? 4 : 2; break;
                case kOddStride: s.buffer_.stride += 1; break;
                case kZeroSize: s.buffer_.width = 0; break;
                case kNullScratch: s.ctx.scratch = nullptr; break;
            }
            r.routine(s.ctx, 5, v.data());
            // For kNullScratch the other routines are not checked; only even-odd must then draw
            // nothing.
            if (kind == kNullScratch && std::string(r.name) != "even-odd") continue;  // only the filler needs it
            EXPECT_TRUE(s.Written().empty()) << r.name << " kind " << kind;
        }
    }
}

}  // namespace
}  // namespace rastertest
