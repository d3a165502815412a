// Rectangle copies between buffers (CopyFromBuffer, CopyToBuffer) in every direction, against a
// model of the copy rule: the offsets (i, j) of the rectangle, after negative sizes move its corners,
// for which both the destination and the source pixel lie inside their buffers, take the source
// pixel as it was before the call. Within one buffer that is a true move, whichever way the
// rectangles overlap.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/raster/RasterTestSupport.h"
#include "support/PaintedSurface.h"
#include "platform/Memory.h"
#include "render/Surface.h"

using namespace vfw;

namespace {

// Pixels of one buffer, read or written as 32-bit values whatever the pixel size.
std::vector<uint32_t> Snapshot(const PaintedSurface& s, int buffer) {
    const SurfaceBuffer* b = s.surface->Buffer(buffer);
    std::vector<uint32_t> v;
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) v.push_back(s.Pixel(x, y, buffer));
    return v;
}

// Numbers every pixel of the buffer: `base` + 16 y + x (distinct within and across buffers).
void Number(PaintedSurface& s, int buffer, uint32_t base) {
    SurfaceBuffer* b = s.surface->Buffer(buffer);
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) {
            const uint32_t v = base + static_cast<uint32_t>(16 * y + x);
            std::memcpy(b->pixels + y * b->stride + x * b->bytes_per_pixel, &v,
                        static_cast<size_t>(b->bytes_per_pixel));
        }
}

struct Rect {
    int32_t x, y, w, h, sx, sy;
};

// The model: `to` after copying from `from` (both as snapshots of width tw / fw).
std::vector<uint32_t> Model(std::vector<uint32_t> to, int tw, int th, const std::vector<uint32_t>& from, int fw,
                            int fh, Rect r) {
    int64_t x = r.x, y = r.y, w = r.w, h = r.h, sx = r.sx, sy = r.sy;
    if (w < 0) x += w, sx += w, w = -w;
    if (h < 0) y += h, sy += h, h = -h;
    for (int dy = 0; dy < th; ++dy)
        for (int dx = 0; dx < tw; ++dx) {
            const int64_t i = dx - x, j = dy - y;
            if (i < 0 || i >= w || j < 0 || j >= h) continue;
            const int64_t fx = sx + i, fy = sy + j;
            if (fx < 0 || fx >= fw || fy < 0 || fy >= fh) continue;
            to[static_cast<size_t>(dy * tw + dx)] = from[static_cast<size_t>(fy * fw + fx)];
        }
    return to;
}

class BufferCopies : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { ASSERT_TRUE(VfwCreateAllocator()); }
};

// A 4 x 4 buffer whose rows are 0x10.., 0x20.., 0x30.., 0x40.. moved by one pixel each way.
TEST_P(BufferCopies, MovesWithinOneBufferInEveryDirection) {
    const struct {
        const char* what;
        Rect r;
        uint32_t rows[4][4];
    } cases[] = {
        // The row A B C D becomes A A B C: the overlap is copied from its right end.
        {"right", {1, 0, 3, 1, 0, 0}, {{0x10, 0x10, 0x11, 0x12}, {0x20, 0x21, 0x22, 0x23}, {0x30, 0x31, 0x32, 0x33}, {0x40, 0x41, 0x42, 0x43}}},
        {"left", {0, 0, 3, 4, 1, 0}, {{0x11, 0x12, 0x13, 0x13}, {0x21, 0x22, 0x23, 0x23}, {0x31, 0x32, 0x33, 0x33}, {0x41, 0x42, 0x43, 0x43}}},
        {"up", {0, 0, 4, 3, 0, 1}, {{0x20, 0x21, 0x22, 0x23}, {0x30, 0x31, 0x32, 0x33}, {0x40, 0x41, 0x42, 0x43}, {0x40, 0x41, 0x42, 0x43}}},
        // Rows overlapping downward: each row takes the one above it as it was, not a copy of the
        // first row repeated.
        {"down", {0, 1, 4, 3, 0, 0}, {{0x10, 0x11, 0x12, 0x13}, {0x10, 0x11, 0x12, 0x13}, {0x20, 0x21, 0x22, 0x23}, {0x30, 0x31, 0x32, 0x33}}},
        {"down and right", {1, 1, 3, 3, 0, 0}, {{0x10, 0x11, 0x12, 0x13}, {0x20, 0x10, 0x11, 0x12}, {0x30, 0x20, 0x21, 0x22}, {0x40, 0x30, 0x31, 0x32}}},
        {"up and left", {0, 0, 3, 3, 1, 1}, {{0x21, 0x22, 0x23, 0x13}, {0x31, 0x32, 0x33, 0x23}, {0x41, 0x42, 0x43, 0x33}, {0x40, 0x41, 0x42, 0x43}}},
        {"same place copies nothing", {0, 0, 4, 4, 0, 0}, {{0x10, 0x11, 0x12, 0x13}, {0x20, 0x21, 0x22, 0x23}, {0x30, 0x31, 0x32, 0x33}, {0x40, 0x41, 0x42, 0x43}}},
    };
    for (const auto& c : cases) {
        PaintedSurface s(GetParam(), 1, 4, 4);
        Number(s, 0, 0x10);  // row y holds 0x10 + 16 y + x
        ASSERT_EQ(s.painter->CopyFromBuffer(c.r.x, c.r.y, c.r.w, c.r.h, nullptr, 0, c.r.sx, c.r.sy), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(s.Pixel(x, y), c.rows[y][x]) << c.what << " at " << x << "," << y;
    }
}

TEST_P(BufferCopies, NegativeSizesMoveBothCornersAndBothClipsCutEachOther) {
    const struct {
        const char* what;
        Rect r;
        // Pixels of buffer 0 (6 x 5, numbered 0x100 + 16 y + x) that take buffer 1's pixels (0x200 +
        // ...): destination (x, y) <- source (sx, sy) for the listed pairs; all others stay.
        std::vector<std::vector<int>> copied;  // {x, y, sx, sy}
    } cases[] = {
        {"negative width and height", {3, 3, -2, -2, 4, 2}, {{1, 1, 2, 0}, {2, 1, 3, 0}, {1, 2, 2, 1}, {2, 2, 3, 1}}},
        {"destination cut left and top", {-1, -2, 2, 3, 0, 0}, {{0, 0, 1, 2}}},
        {"destination cut right and bottom", {5, 4, 3, 3, 0, 0}, {{5, 4, 0, 0}}},
        {"source cut left and top", {2, 2, 2, 2, -1, -1}, {{3, 3, 0, 0}}},
        {"source cut right and bottom", {0, 0, 3, 3, 4, 3}, {{0, 0, 4, 3}, {1, 0, 5, 3}, {0, 1, 4, 4}, {1, 1, 5, 4}}},
        {"cut on both sides", {-1, 0, 4, 1, 4, 0}, {{0, 0, 5, 0}}},
        {"nothing left", {0, 0, 6, 5, 6, 0}, {}},
        {"zero width", {0, 0, 0, 5, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        PaintedSurface s(GetParam(), 2, 6, 5);
        Number(s, 0, 0x100);
        Number(s, 1, 0x200);
        const auto source = Snapshot(s, 1);
        ASSERT_EQ(s.painter->CopyFromBuffer(c.r.x, c.r.y, c.r.w, c.r.h, nullptr, 1, c.r.sx, c.r.sy), 0);
        std::vector<uint32_t> want(30);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) want[static_cast<size_t>(y * 6 + x)] = 0x100u + 16u * y + x;
        for (const auto& p : c.copied) want[static_cast<size_t>(p[1] * 6 + p[0])] = 0x200u + 16u * p[3] + p[2];
        EXPECT_EQ(Snapshot(s, 0), want) << c.what;
        EXPECT_EQ(Snapshot(s, 1), source) << c.what << ": the source is untouched";
    }
}

// Random rectangles, within one buffer, across buffers and between surfaces of different sizes, in
// both directions of the copy, against the model.
TEST_P(BufferCopies, AgreeWithTheModelForRandomRectangles) {
    PaintedSurface a(GetParam(), 2, 6, 5);
    PaintedSurface other(GetParam(), 1, 4, 3);
    rastertest::Lcg rng(0xc0b1e5);
    for (int n = 0; n < 3000; ++n) {
        Number(a, 0, 0x100);
        Number(a, 1, 0x200);
        Number(other, 0, 0x300);
        // Source corners near the destination's, so that rectangles within one buffer overlap.
        Rect r{rng.Range(-3, 6), rng.Range(-3, 5), rng.Range(-7, 7), rng.Range(-6, 6), 0, 0};
        r.sx = r.x + rng.Range(-3, 3);
        r.sy = r.y + rng.Range(-3, 3);
        const int kind = rng.Range(0, 3);
        const auto a0 = Snapshot(a, 0), a1 = Snapshot(a, 1), o = Snapshot(other, 0);
        std::vector<uint32_t> want_a0 = a0, want_a1 = a1, want_o = o;
        switch (kind) {
            case 0:  // within the current buffer
                a.painter->CopyFromBuffer(r.x, r.y, r.w, r.h, nullptr, 0, r.sx, r.sy);
                want_a0 = Model(a0, 6, 5, a0, 6, 5, r);
                break;
            case 1:  // from the second buffer of the painter's own surface
                a.painter->CopyFromBuffer(r.x, r.y, r.w, r.h, a.surface, 1, r.sx, r.sy);
                want_a0 = Model(a0, 6, 5, a1, 6, 5, r);
                break;
            case 2:  // from a smaller surface
                a.painter->CopyFromBuffer(r.x, r.y, r.w, r.h, other.surface, 0, r.sx, r.sy);
                want_a0 = Model(a0, 6, 5, o, 4, 3, r);
                break;
            default:  // into a smaller surface: (x, y) is the source rectangle, (sx, sy) the target
                a.painter->CopyToBuffer(r.x, r.y, r.w, r.h, other.surface, 0, r.sx, r.sy);
                want_o = Model(o, 4, 3, a0, 6, 5, {r.sx, r.sy, r.w, r.h, r.x, r.y});
                break;
        }
        ASSERT_EQ(Snapshot(a, 0), want_a0) << "case " << n << " kind " << kind << ": " << r.x << "," << r.y << " "
                                          << r.w << "x" << r.h << " from " << r.sx << "," << r.sy;
        ASSERT_EQ(Snapshot(a, 1), want_a1) << "case " << n;
        ASSERT_EQ(Snapshot(other, 0), want_o) << "case " << n << " kind " << kind;
    }
}

TEST_P(BufferCopies, MissingBuffersAndOtherPixelSizesCopyNothing) {
    PaintedSurface a(GetParam(), 2, 6, 5);
    PaintedSurface one(GetParam(), 1, 6, 5);
    // A surface of the other pixel size: copies never convert, so nothing moves.
    PaintedSurface other_size(GetParam() == PIXEL_ARGB8888 ? PIXEL_RGB565 : PIXEL_ARGB8888, 1, 6, 5);
    Number(a, 0, 0x100);
    Number(a, 1, 0x200);
    Number(one, 0, 0x300);
    Number(other_size, 0, 0x400);
    const auto a0 = Snapshot(a, 0), a1 = Snapshot(a, 1), o = Snapshot(one, 0), w = Snapshot(other_size, 0);
    for (int32_t index : {-1, 2, 7, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(a.painter->CopyFromBuffer(0, 0, 6, 5, nullptr, index, 1, 1), 0) << index;
        EXPECT_EQ(a.painter->CopyToBuffer(0, 0, 6, 5, nullptr, index, 1, 1), 0) << index;
    }
    a.painter->CopyFromBuffer(0, 0, 6, 5, one.surface, 1, 0, 0);  // `one` has no buffer 1
    a.painter->CopyToBuffer(0, 0, 6, 5, one.surface, 1, 0, 0);
    a.painter->CopyFromBuffer(0, 0, 6, 5, other_size.surface, 0, 0, 0);
    a.painter->CopyToBuffer(0, 0, 6, 5, other_size.surface, 0, 0, 0);
    EXPECT_EQ(Snapshot(a, 0), a0);
    EXPECT_EQ(Snapshot(a, 1), a1);
    EXPECT_EQ(Snapshot(one, 0), o);
    EXPECT_EQ(Snapshot(other_size, 0), w);
}

// The two 16-bit formats share a pixel size: a copy between them moves the stored words as they are.
TEST(BufferCopiesAcrossFormats, SixteenBitCopiesNeverConvert) {
    ASSERT_TRUE(VfwCreateAllocator());
    PaintedSurface to(PIXEL_ARGB1555, 1, 4, 1);
    PaintedSurface from(PIXEL_RGB565, 1, 4, 1);
    Number(from, 0, 0xf800);
    to.painter->CopyFromBuffer(0, 0, 4, 1, from.surface, 0, 0, 0);
    EXPECT_EQ(Snapshot(to, 0), (std::vector<uint32_t>{0xf800, 0xf801, 0xf802, 0xf803}));
}

// Sizes and positions at the ends of the int32 range: the model says what survives, and the
// sanitizers watch the arithmetic and every access.
TEST_P(BufferCopies, ExtremeSizesAndPositionsAgreeWithTheModel) {
    const Rect cases[] = {
        {0, 0, INT32_MAX, INT32_MAX, 0, 0},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        {INT32_MAX, 0, INT32_MIN, 5, 3, 0},
        {2, 1, INT32_MAX, INT32_MAX, INT32_MIN, 0},
        {-3, -2, INT32_MAX, 3, 0, 0},
        {0, 0, -INT32_MAX, -INT32_MAX, 1, 1},
        {1, 1, INT32_MIN, 1, INT32_MAX, 0},
    };
    for (const Rect& r : cases) {
        PaintedSurface a(GetParam(), 2, 6, 5);
        Number(a, 0, 0x100);
        Number(a, 1, 0x200);
        const auto a0 = Snapshot(a, 0), a1 = Snapshot(a, 1);
        a.painter->CopyFromBuffer(r.x, r.y, r.w, r.h, nullptr, 1, r.sx, r.sy);
        EXPECT_EQ(Snapshot(a, 0), Model(a0, 6, 5, a1, 6, 5, r)) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        Number(a, 0, 0x100);
        a.painter->CopyFromBuffer(r.x, r.y, r.w, r.h, nullptr, 0, r.sx, r.sy);
        EXPECT_EQ(Snapshot(a, 0), Model(a0, 6, 5, a0, 6, 5, r)) << "within one buffer";
        Number(a, 0, 0x100);
        a.painter->CopyToBuffer(r.x, r.y, r.w, r.h, nullptr, 1, r.sx, r.sy);
        EXPECT_EQ(Snapshot(a, 1), Model(a1, 6, 5, a0, 6, 5, {r.sx, r.sy, r.w, r.h, r.x, r.y})) << "to buffer 1";
    }
}

const int32_t kFormats[] = {PIXEL_ARGB1555, PIXEL_RGB565, PIXEL_ARGB8888};
INSTANTIATE_TEST_SUITE_P(Formats, BufferCopies, ::testing::ValuesIn(kFormats));

}  // namespace
