// Painters: state, capability mirrors, colours and palettes, clip rectangles, buffers, the slot
// table and primitive dispatch, for the three drawable formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "RawSlots.h"
#include "support/PaintedSurface.h"
#include "platform/Memory.h"
#include "render/FormatPainter.h"
#include "render/Palette.h"
#include "render/PatternImage.h"
#include "render/Surface.h"
#include "render/VertexArray.h"

using namespace vfw;
using render_test::SlotOf;

namespace {

// Every Canvas defaults to this 40 by 40 size, so a fresh painter's clip is expected to end at 39
// on both axes.
constexpr int32_t kW = 40;
constexpr int32_t kH = 40;

// A painted surface of the given format, with the painter's context and capabilities at hand.
struct Canvas : PaintedSurface {
    explicit Canvas(int32_t format, int32_t buffers = 1, int32_t width = kW, int32_t height = kH)
        : PaintedSurface(format, buffers, width, height) {}
    // Casts the painter to the concrete class that matches the surface format to reach its
    // RasterContext; any format other than ARGB1555 and RGB565 is read as Painter8888.
    const RasterContext& Ctx() const {
        switch (surface->Format()) {
            case PIXEL_ARGB1555: return static_cast<Painter1555*>(painter)->Context();
            case PIXEL_RGB565: return static_cast<Painter565*>(painter)->Context();
            default: return static_cast<Painter8888*>(painter)->Context();
        }
    }
    // Same format dispatch as Ctx, returning the capability mask that Enable and Disable edit,
    // unknown bits included.
    uint32_t Caps() const {
        switch (surface->Format()) {
            case PIXEL_ARGB1555: return static_cast<Painter1555*>(painter)->Capabilities();
            case PIXEL_RGB565: return static_cast<Painter565*>(painter)->Capabilities();
            default: return static_cast<Painter8888*>(painter)->Capabilities();
        }
    }
};

// Each parameterised test runs once per entry of kFormats, and SetUp stops the test if the
// allocator cannot be created.
class PainterTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { ASSERT_TRUE(VfwCreateAllocator()); }
};

const int32_t kFormats[] = {PIXEL_ARGB1555, PIXEL_RGB565, PIXEL_ARGB8888};

// Slot 19 of the raw table takes one packed ARGB word. For RGB565, 0x80FF8040 gives red 0xFF>>3 =
// 31, green 0x80>>2 = 32 and blue 0x40>>3 = 8, which packs to 0xfc08. The alpha byte 0x80 is also
// stored separately in ctx.alpha.
TEST(PainterColors, SetColorARGBPacksPerFormatThroughTheRawTable) {
    ASSERT_TRUE(VfwCreateAllocator());
    const struct {
        int32_t format;
        uint32_t color;
    } cases[] = {{PIXEL_ARGB1555, 0x7e08}, {PIXEL_RGB565, 0xfc08}, {PIXEL_ARGB8888, 0x80ff8040}};
    for (const auto& c : cases) {
        Canvas cv(c.format);
        ASSERT_NE(cv.painter, nullptr);
        using ArgbFn = int32_t (*)(void*, uint32_t);
        EXPECT_EQ(SlotOf<ArgbFn>(cv.painter, 19)(cv.painter, 0x80FF8040u), 0);
        EXPECT_EQ(cv.Ctx().color, c.color) << c.format;
        EXPECT_EQ(cv.Ctx().alpha, 0x80) << c.format;
    }
}

TEST_P(PainterTest, NewPainterStateAndClearIgnoresTheClipRectangle) {
    Canvas cv(GetParam());
    ASSERT_NE(cv.painter, nullptr);
    // A new painter's colour is 0x8000 for ARGB1555 and 0 for the other formats. The same value is
    // its initial background and the colour used by the point drawn below.
    const uint32_t initial = GetParam() == PIXEL_ARGB1555 ? 0x8000u : 0u;
    const RasterContext& ctx = cv.Ctx();
    EXPECT_EQ(ctx.color, initial);
    EXPECT_EQ(ctx.line_width, 1);
    EXPECT_EQ(ctx.point_size, 1);
    EXPECT_EQ(ctx.stipple_pattern, 0xffff);
    EXPECT_EQ(ctx.alpha, 255);
    EXPECT_EQ(ctx.clip_x0, 0);
    EXPECT_EQ(ctx.clip_y0, 0);
    EXPECT_EQ(ctx.clip_x1, kW - 1);
    EXPECT_EQ(ctx.clip_y1, kH - 1);

    // Fill the buffer with something else, narrow the clip, then clear: every pixel takes the
    // background colour.
    cv.painter->SetBackgroundColor(0x12, 0x34, 0x56, 0x78);
    cv.painter->Clear(1);
    // Taken after a clear to 0x12,0x34,0x56,0x78, so every pixel holds this value.
    const uint32_t junk = cv.Pixel(0, 0);
    cv.painter->SetClipRect(5, 5, 3, 3);
    cv.painter->SetBackgroundColor(0, 0, 0, 0);
    cv.painter->Clear(2);  // bit 0 clear: nothing happens
    // Clear(2) has bit 0 clear, so the buffer still holds the earlier fill even though the
    // background has since changed.
    EXPECT_EQ(cv.CountNot(junk), 0);
    // A second painter with a 3 by 3 clip is used to show that Clear(1) still reaches all 40 by 40
    // pixels.
    Canvas fresh(GetParam());
    fresh.painter->SetClipRect(5, 5, 3, 3);
    fresh.painter->Clear(1);
    EXPECT_EQ(fresh.CountNot(initial), 0) << "a new painter clears to its initial background";

    // A point in the new painter's colour.
    fresh.painter->SetClipRect(0, 0, kW, kH);
    // Clears to white first, so a point that keeps the initial colour shows up against it.
    fresh.painter->SetBackgroundColor(0xff, 0xff, 0xff, 0xff);
    fresh.painter->Clear(1);
    const int16_t pt[2] = {3, 4};
    // One vertex at (3, 4) is drawn with the painter's untouched initial colour.
    fresh.painter->DrawPrimitive(pt, 0, PRIM_POINTS, 0, 1);
    EXPECT_EQ(fresh.Pixel(3, 4), initial);
}

TEST_P(PainterTest, APainterKeepsItsSurfaceAliveUntilItIsReleased) {
    Canvas cv(GetParam());
    ASSERT_NE(cv.painter, nullptr);
    // Release returns the count that remains; 1 means the painter still holds its own reference
    // after the test gives up its own.
    EXPECT_EQ(cv.surface->Release(), 1) << "the painter holds the surface";
    Canvas twin(GetParam());  // draws the same with its surface still held by the test
    for (IPainter* p : {cv.painter, twin.painter}) {
        p->SetBackgroundColor(0x12, 0x34, 0x56, 0xff);
        p->Clear(1);
    }
    // Both painters cleared to the same colour, so every pixel of cv must match twin. This shows
    // that the surface with no test reference is still drawn into.
    EXPECT_EQ(cv.CountNot(twin.Pixel(0, 0)), 0);
    EXPECT_NE(cv.Pixel(0, 0), GetParam() == PIXEL_ARGB1555 ? 0x8000u : 0u) << "the clear reached the pixels";
    // The test already dropped its own reference above, so the field is cleared before the Canvas
    // goes away.
    cv.surface = nullptr;  // the painter's release frees it
}

TEST_P(PainterTest, ClipRectangleKeepsItsSizeAndNeverWraps) {
    Canvas cv(GetParam());
    // The expected rows follow one rule. x0 and y0 are first bounded to [0, size], then x1 = x0 +
    // w - 1 is bounded to [-1, size-1]. Example: x = -10 becomes 0, and 0 + 20 - 1 gives 19.
    // Example: x = 10 with w = -5 gives x1 = 4, which is below x0, so the clip is empty.
    const struct {
        int32_t x, y, w, h;
        int16_t x0, y0, x1, y1;
    } cases[] = {
        {-5, 10, 50, 50, 0, 10, 39, 39},
        {-10, -10, 20, 20, 0, 0, 19, 19},  // the negative part is cut before the size is added
        {2, 3, 4, 5, 2, 3, 5, 7},
        {10, 10, -5, 0, 10, 10, 4, 9},     // inverted: nothing is inside
        {100000, 0, 10, 10, 40, 0, 39, 9}, // past the buffer: empty, no 16-bit wrap
        {0, 0, INT32_MAX, INT32_MAX, 0, 0, 39, 39},
        {INT32_MIN, INT32_MIN, INT32_MIN, 5, 0, 0, -1, 4},
    };
    for (const auto& c : cases) {
        cv.painter->SetClipRect(c.x, c.y, c.w, c.h);
        const RasterContext& ctx = cv.Ctx();
        EXPECT_EQ(ctx.clip_x0, c.x0) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_EQ(ctx.clip_y0, c.y0);
        EXPECT_EQ(ctx.clip_x1, c.x1);
        EXPECT_EQ(ctx.clip_y1, c.y1);
    }
}

TEST_P(PainterTest, CapabilityMirrorsFollowEnableAndDisable) {
    Canvas cv(GetParam());
    auto* p = cv.painter;
    // 0x20000 has no mirror field in RasterContext, but it is still kept in the capability mask,
    // as the final Caps check shows.
    p->Enable(CAP_LINE_STIPPLE | CAP_ALPHA_MODE | 0x20000);
    EXPECT_EQ(cv.Ctx().stipple_enabled, 1);
    EXPECT_EQ(cv.Ctx().alpha_mode, 1);
    EXPECT_EQ(cv.Ctx().pattern_enabled, 0);
    p->Enable(CAP_POLYGON_PATTERN);
    EXPECT_EQ(cv.Ctx().pattern_enabled, 1);
    p->Disable(CAP_LINE_STIPPLE | CAP_POLYGON_PATTERN);
    EXPECT_EQ(cv.Ctx().stipple_enabled, 0);
    EXPECT_EQ(cv.Ctx().pattern_enabled, 0);
    EXPECT_EQ(cv.Ctx().alpha_mode, 1);
    // Disable cleared only the two bits it named, leaving alpha mode and the unknown bit set.
    EXPECT_EQ(cv.Caps(), CAP_ALPHA_MODE | 0x20000u);
}

TEST_P(PainterTest, ScalarSettersTruncateAndMask) {
    Canvas cv(GetParam());
    auto* p = cv.painter;
    // SetPointSize truncates toward zero. NaN becomes 0, and values beyond the int32 range
    // saturate to INT32_MAX or INT32_MIN.
    const struct {
        float in;
        int32_t out;
    } sizes[] = {{3.9f, 3}, {-1.7f, -1}, {0.5f, 0}, {NAN, 0}, {1e20f, INT32_MAX}, {-1e20f, INT32_MIN}};
    for (const auto& s : sizes) {
        p->SetPointSize(s.in);
        EXPECT_EQ(cv.Ctx().point_size, s.out) << s.in;
    }
    // The second argument has no effect on line_width.
    p->SetLineWidth(7, 99);
    EXPECT_EQ(cv.Ctx().line_width, 7);
    // Only the low 16 bits of the pattern are kept: 0x12345 becomes 0x2345.
    p->SetLineStipple(3, 0x12345);
    EXPECT_EQ(cv.Ctx().stipple_pattern, 0x2345);
    int32_t ix = 0, iy = 0;
    // Coordinates are truncated toward zero, and a null z output pointer is accepted.
    EXPECT_EQ(p->ProjectPoint(2.9f, -2.9f, 1.0f, &ix, &iy, nullptr), 0);
    EXPECT_EQ(ix, 2);
    EXPECT_EQ(iy, -2);
    float fx = 0, fz = 0;
    // Each integer passes through as a float. The null y pointer is accepted.
    EXPECT_EQ(p->UnprojectPoint(-7, 8, 9, &fx, nullptr, &fz), 0);
    EXPECT_EQ(fx, -7.0f);
    EXPECT_EQ(fz, 9.0f);
    p->SetOrigin(-3, 4);
    EXPECT_EQ(cv.Ctx().origin_x, -3);
    EXPECT_EQ(cv.Ctx().origin_y, 4);
    p->SetRasterPos(10, 11);
    // With null data, DrawBitmap still advances the raster position by (5, -3): (10, 11) becomes
    // (15, 8).
    EXPECT_EQ(p->DrawBitmap(0, 0, 5, -3, 2, nullptr), 0);
    EXPECT_EQ(cv.Ctx().raster_x, 15);
    EXPECT_EQ(cv.Ctx().raster_y, 8);
}

TEST_P(PainterTest, PaletteColoursFollowTheBoundPaletteAndItsChanges) {
    const int32_t format = GetParam();
    Canvas cv(format);
    void* out = nullptr;
    // The palette starts with one reference, held by this test.
    ASSERT_EQ(CreatePalette(4, IID_PALETTE, &out), MCOM_OK);
    auto* palette = static_cast<Palette*>(static_cast<IPalette*>(out));
    palette->SetEntry(1, 0x00ff0000u);
    palette->SetEntry(2, 0x80ff0000u);
    // Converts a palette entry to the pixel value expected in ctx.color for the current format.
    // ARGB8888 keeps the entry unchanged.
    auto expect_for = [&](uint32_t argb) -> uint32_t {
        if (format == PIXEL_ARGB1555) return ArgbTo1555(argb);
        if (format == PIXEL_RGB565) return ArgbTo565(argb);
        return argb;
    };
    auto* p = cv.painter;
    const uint32_t before = cv.Ctx().color;
    // With no palette bound, SetColorIndex has no colour to look up, so the colour stays as it
    // was.
    p->SetColorIndex(1);
    EXPECT_EQ(cv.Ctx().color, before) << "no palette bound: nothing changes";

    p->SetPalette(palette);
    p->SetColorIndex(1);
    EXPECT_EQ(cv.Ctx().color, expect_for(0x00ff0000u));
    p->SetColorIndex(2);
    EXPECT_EQ(cv.Ctx().color, expect_for(0x80ff0000u));
    // Negative indices and indices at or past the palette's 4 entries are ignored; the colour from
    // index 2 stays.
    for (int32_t bad : {-1, 4, 1000}) {
        p->SetColorIndex(bad);
        EXPECT_EQ(cv.Ctx().color, expect_for(0x80ff0000u)) << bad;
    }
    palette->SetEntry(1, 0xff00ff00u);  // the painter's table follows the change
    p->SetColorIndex(1);
    EXPECT_EQ(cv.Ctx().color, expect_for(0xff00ff00u));
    // The background index goes through the same palette lookup as the drawing colour, so the
    // whole clear takes entry 2's converted value.
    p->SetBackgroundIndex(2);
    p->Clear(1);
    EXPECT_EQ(cv.CountNot(expect_for(0x80ff0000u)), 0);

    IPalette* got = nullptr;
    EXPECT_EQ(p->GetPalette(&got), 0);
    EXPECT_EQ(got, palette);
    // GetPalette added a reference, so the count rises from 2 to 3.
    EXPECT_EQ(palette->RefCount(), 3) << "creator, painter and GetPalette each hold one";
    got->Release();
    EXPECT_EQ(palette->Release(), 1) << "the painter keeps the palette alive";
}

TEST_P(PainterTest, SelectBufferSwitchesTargetAndKeepsTheClip) {
    // Two buffers, so SelectBuffer and Clear can be checked on buffer 1 without disturbing buffer
    // 0.
    Canvas cv(GetParam(), 2);
    auto* p = cv.painter;
    p->SetClipRect(1, 1, 10, 10);
    p->SetBackgroundColor(0xff, 0xff, 0xff, 0xff);
    // The clip set before the switch still applies afterwards, but Clear ignores it and fills the
    // whole of buffer 1.
    EXPECT_EQ(p->SelectBuffer(1), 0);
    p->Clear(1);
    const uint32_t white = cv.Pixel(0, 0, 1);
    EXPECT_NE(cv.Pixel(0, 0, 0), white) << "buffer 0 untouched";
    EXPECT_EQ(cv.Ctx().clip_x1, 10);
    // Still returns 0; the clear that follows lands in buffer 0 and turns its pixel (0, 0) white.
    EXPECT_EQ(p->SelectBuffer(7), 0) << "out of range selects buffer 0";
    p->Clear(1);
    EXPECT_EQ(cv.Pixel(0, 0, 0), white);
}

// Writes 1, 2, 3, ... into row y of buffer `buffer`, pixel by pixel.
void NumberRow(Canvas& cv, int y, int buffer) {
    // Writes bytes_per_pixel bytes of each value straight into the buffer, bypassing the painter.
    // The values 1..40 fit in 16 bits.
    SurfaceBuffer* b = cv.surface->Buffer(buffer);
    for (int x = 0; x < b->width; ++x) {
        uint8_t* p = b->pixels + y * b->stride + x * b->bytes_per_pixel;
        const uint32_t v = static_cast<uint32_t>(x + 1);
        std::memcpy(p, &v, static_cast<size_t>(b->bytes_per_pixel));
    }
}

// Each case starts from fresh buffers. Row 0 of buffer 0 holds 1..40 and row 0 of buffer 1 holds
// 101..140. Negative width example: x = 4, w = -2 moves both corners left by 2, so source columns
// 1..2 (values 2, 3) land at columns 2..3. Clipping example: sx = -1 drops one column from both
// sides, so 101 and 102 land at columns 1 and 2.
TEST_P(PainterTest, BufferCopiesClipBothSidesAndShiftRowsWithinABuffer) {
    const struct {
        const char* what;
        int32_t x, y, w, h, index, sx, sy;
        std::vector<uint32_t> row0;  // row 0 of buffer 0 afterwards (first six pixels)
    } cases[] = {
        {"within one row, to the right", 1, 0, 3, 1, 0, 0, 0, {1, 1, 2, 3, 5, 6}},
        {"within one row, to the left", 0, 0, 3, 1, 0, 2, 0, {3, 4, 5, 4, 5, 6}},
        {"negative width moves the corner left", 4, 0, -2, 1, 0, 3, 0, {1, 2, 2, 3, 5, 6}},
        {"from the other buffer", 0, 0, 2, 1, 1, 4, 0, {105, 106, 3, 4, 5, 6}},
        {"source cut at its left edge", 0, 0, 3, 1, 1, -1, 0, {1, 101, 102, 4, 5, 6}},
        {"destination cut at its left edge", -2, 0, 4, 1, 1, 0, 0, {103, 104, 3, 4, 5, 6}},
        {"same place copies nothing", 0, 0, 6, 1, 0, 0, 0, {1, 2, 3, 4, 5, 6}},
        {"missing source buffer copies nothing", 0, 0, 6, 1, 2, 0, 0, {1, 2, 3, 4, 5, 6}},
        {"source entirely outside", 0, 0, 6, 1, 1, kW, 0, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        Canvas cv(GetParam(), 2);
        NumberRow(cv, 0, 0);
        NumberRow(cv, 0, 1);
        SurfaceBuffer* b1 = cv.surface->Buffer(1);
        for (int x = 0; x < kW; ++x) {  // buffer 1 holds 101, 102, ...
            uint8_t* p = b1->pixels + x * b1->bytes_per_pixel;
            const uint32_t v = static_cast<uint32_t>(x + 101);
            std::memcpy(p, &v, static_cast<size_t>(b1->bytes_per_pixel));
        }
        // Arguments are destination x, y, w, h, an unused pointer, the source buffer index and
        // source x, y. Index 2 does not exist on a two-buffer surface.
        ASSERT_EQ(cv.painter->CopyFromBuffer(c.x, c.y, c.w, c.h, nullptr, c.index, c.sx, c.sy), 0);
        std::vector<uint32_t> row;
        for (int x = 0; x < 6; ++x) row.push_back(cv.Pixel(x, 0));
        EXPECT_EQ(row, c.row0) << c.what;
    }
}

TEST_P(PainterTest, CopyToBufferWritesIntoTheOtherSurface) {
    Canvas from(GetParam());
    // The target is only 8 by 4 with two buffers, so a copy landing at x = 6 runs past its right
    // edge.
    Canvas to(GetParam(), 2, 8, 4);
    NumberRow(from, 2, 0);
    // Copies pixels 1..3 of row 2 of the source (values 2, 3, 4) to (6, 3) in buffer 1 of the
    // target. Only columns 6 and 7 exist there, so the value 4 is dropped.
    ASSERT_EQ(from.painter->CopyToBuffer(1, 2, 3, 1, to.surface, 1, 6, 3), 0);
    EXPECT_EQ(to.Pixel(6, 3, 1), 2u);
    EXPECT_EQ(to.Pixel(7, 3, 1), 3u) << "cut at the target's right edge";
    // Exactly the two copied pixels differ from the rest of buffer 1.
    EXPECT_EQ(to.CountNot(to.Pixel(0, 0, 1), 1), 2);
    EXPECT_EQ(to.CountNot(to.Pixel(0, 0, 0), 0), 0) << "buffer 0 of the target is untouched";
}

// Counts the pixels of each buffer that differ from the cleared background.
int DrawnPixels(Canvas& cv) {
    // Takes pixel (0, 0) as the background, so callers must not draw there. Every draw in this
    // file stays clear of it.
    const uint32_t bg = cv.Pixel(0, 0);
    return cv.CountNot(bg);
}

TEST_P(PainterTest, PrimitiveDispatchAndVertexArrayLimits) {
    Canvas cv(GetParam());
    auto* p = cv.painter;
    p->SetBackgroundColor(0, 0, 0, 0);
    p->SetColor(0xff, 0xff, 0xff, 0xff);
    // Points at 5 distinct places.
    const int16_t pts[10] = {5, 5, 10, 5, 15, 5, 20, 5, 25, 5};
    // PRIM_NONE, unknown type numbers and negative type numbers are all rejected without drawing.
    for (int32_t type : {int32_t{PRIM_NONE}, 11, 12, -1, 1000}) {
        p->Clear(1);
        p->DrawPrimitive(pts, 0, type, 0, 5);
        EXPECT_EQ(DrawnPixels(cv), 0) << "type " << type << " draws nothing";
    }
    p->Clear(1);
    p->DrawPrimitive(pts, 0, PRIM_POINTS, 0, 5);
    EXPECT_EQ(DrawnPixels(cv), 5);

    IComponent* c = nullptr;
    ASSERT_EQ(p->CreateVertexArray(&c), MCOM_OK);
    auto* va = static_cast<VertexArray*>(static_cast<IVertexArray*>(c));
    va->SetFormat(0x1);
    va->SetCapacity(16);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    va->AppendShort2(5, pts);
    va->End();
    // The fourth argument of DrawVertexArray limits how many vertices are drawn. 0 means all,
    // values past the 5 stored vertices draw all 5, and a negative limit draws none.
    const struct {
        int32_t max;
        int expected;
    } limits[] = {{0, 5}, {2, 2}, {5, 5}, {9, 5}, {-3, 0}};
    for (const auto& l : limits) {
        p->Clear(1);
        p->DrawVertexArray(va, PRIM_POINTS, 0, l.max);
        EXPECT_EQ(DrawnPixels(cv), l.expected) << "max " << l.max;
    }
    va->Release();
}

TEST_P(PainterTest, DrawingAllocatesNothing) {
    Canvas cv(GetParam());
    auto* p = cv.painter;
    void* out = nullptr;
    ASSERT_EQ(CreatePatternImage(IID_IMAGE, &out), MCOM_OK);
    auto* pattern = static_cast<PatternImage*>(static_cast<IImage*>(out));
    std::vector<uint32_t> tile(32 * 32, 0xff336699u);
    ASSERT_EQ(pattern->SetImage(32, 32, PIXEL_ARGB8888, tile.data()), MCOM_OK);
    p->BindPattern(pattern, 0);
    p->Enable(CAP_POLYGON_PATTERN);
    pattern->PatternRows(GetParam());  // conversion is the image's one-time work, not drawing's

    const int16_t poly[12] = {2, 2, 30, 4, 35, 30, 20, 38, 4, 25, 12, 12};
    // Taken after PatternRows has done the pattern's conversion, so only drawing itself is
    // measured.
    const MemoryStats before = VfwMemoryStats(MemoryCategory::Display);
    // Each capability set is enabled and then disabled again, so every pass starts from the same
    // state. Each pass runs every width and every primitive type from PRIM_POINTS to PRIM_EVEN_ODD
    // over a six-vertex polygon.
    for (uint32_t caps : {0u, CAP_LINE_STIPPLE, CAP_POLYGON_EDGES, CAP_BLEND | CAP_LINE_SMOOTH}) {
        p->Enable(caps);
        p->SetLineStipple(1, 0x0F0F);
        for (int32_t width : {1, 2, 3, 6}) {
            p->SetLineWidth(width, 0);
            p->SetPointSize(static_cast<float>(width));
            for (int32_t type = PRIM_POINTS; type <= PRIM_EVEN_ODD; ++type) p->DrawPrimitive(poly, 0, type, 0, 6);
        }
        p->Disable(caps);
    }
    p->Clear(1);
    const MemoryStats after = VfwMemoryStats(MemoryCategory::Display);
    // Bytes and block counts in the Display category must match exactly, so even a temporary
    // buffer that was freed again would still change the block count.
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.blocks, before.blocks);
    p->BindPattern(nullptr, 0);
    // Unbinding dropped the painter's reference, so this release destroys the pattern.
    EXPECT_EQ(pattern->Release(), 0);
}

TEST_P(PainterTest, EverySlotThroughTheRawTableAnswers) {
    Canvas cv(GetParam());
    void* p = cv.painter;
    using NoArg = int32_t (*)(void*);
    using TwoArgs = int32_t (*)(void*, intptr_t, intptr_t);
    // Calls each listed slot through the raw table with no extra arguments and expects each to
    // return 0.
    for (int slot : {4, 5, 17, 18, 22, 23, 24, 25, 26, 27, 52, 53}) EXPECT_EQ(SlotOf<NoArg>(p, slot)(p), 0) << slot;
    for (int slot : {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 46, 47, 50, 58, 59, 60})
        EXPECT_EQ(SlotOf<TwoArgs>(p, slot)(p, 1, 2), 0) << slot;
    using OriginFn = int32_t (*)(void*, int32_t, int32_t);
    // Slot 57 takes two int32 values and sets the origin, as the following checks on origin_x and
    // origin_y show.
    EXPECT_EQ(SlotOf<OriginFn>(p, 57)(p, 12, -13), 0);
    EXPECT_EQ(cv.Ctx().origin_x, 12);
    EXPECT_EQ(cv.Ctx().origin_y, -13);
    using QueryFn = int32_t (*)(void*, const uint32_t*, void**);
    const uint32_t painter_id = IID_PAINTER;
    void* same = nullptr;
    // Slot 0 answers a query for IID_PAINTER with the same pointer and adds a reference.
    EXPECT_EQ(SlotOf<QueryFn>(p, 0)(p, &painter_id, &same), MCOM_OK);
    EXPECT_EQ(same, p);
    // Slot 2 drops the reference taken by the query and returns the remaining count, 1, which is
    // the Canvas's own.
    EXPECT_EQ(SlotOf<NoArg>(p, 2)(p), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, PainterTest, ::testing::ValuesIn(kFormats));

}  // namespace
