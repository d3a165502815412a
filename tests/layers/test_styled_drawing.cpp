// Styled strokes, brush fills and ellipses: pixels on real painters of the three formats, checked
// against small models written from the drawing rules, and a recording painter for what pixels do
// not show (corners handed to the filler, batch sizes, state put back from the style).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "layers/StyledDrawing.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/Palette.h"
#include "render/PixelFormat.h"
#include "render/VertexArray.h"
#include "support/PaintedSurface.h"

using namespace vfw;

namespace {

using PixelSet = std::set<std::pair<int64_t, int64_t>>;  // (x, y)

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

// Palette colours, opaque so that every format writes them the same way.
constexpr uint32_t kInk1 = 0xffff0000u;
constexpr uint32_t kInk2 = 0xff00ff00u;
constexpr uint32_t kInk3 = 0xff0000ffu;

// Creates the array through the component factory and returns nullptr if that fails. The caller
// owns the result and must Release it. The format is set before the capacity, and the capacity
// caps how many vertices one draw can take from the array.
VertexArray* NewArray(int32_t capacity) {
    IComponent* out = nullptr;
    if (CreateVertexArray(&out) != MCOM_OK) return nullptr;
    auto* array = static_cast<VertexArray*>(static_cast<IVertexArray*>(out));
    array->SetFormat(VERTEX_XY);
    array->SetCapacity(capacity);
    return array;
}

// Every test starts from InitDrawStyle's defaults and then overrides only the fields it exercises,
// so any field a test leaves alone keeps its initialised value.
DrawStyle DefaultStyle() {
    DrawStyle s;
    InitDrawStyle(&s);
    return s;
}

// A surface with a painter whose palette holds 0 (background), kInk1, kInk2 and kInk3, and a
// vertex array like the canvases' one.
struct Target : PaintedSurface {
    // Released in the destructor. Palette entries 1 to 3 hold kInk1 to kInk3, so a style colour
    // index n paints kInk n. For example, SolidPen(w, 1) is checked with PaintedIn(kInk1).
    Palette* palette = nullptr;
    VertexArray* array = nullptr;
    // Kept so that Value can translate ARGB colours into what this surface stores, which is how
    // pixels are compared with the expected colours.
    int32_t format;

    // Buffer 1 of the base surface has size w x h. The models assume the default kW x kH; only the
    // hostile-argument test uses another size, and it compares no pixels against models. The
    // vertex array gets the same batch capacity that the drawing functions are tested against.
    explicit Target(int32_t f, int32_t w = kW, int32_t h = kH) : PaintedSurface(f, 1, w, h), format(f) {
        void* out = nullptr;
        EXPECT_EQ(CreatePalette(4, IID_PALETTE, &out), MCOM_OK);
        palette = static_cast<Palette*>(static_cast<IPalette*>(out));
        palette->SetEntry(0, 0);
        palette->SetEntry(1, kInk1);
        palette->SetEntry(2, kInk2);
        palette->SetEntry(3, kInk3);
        painter->SetPalette(palette);
        painter->SetBackgroundIndex(0);
        painter->Clear(1);
        array = NewArray(kStyledBatchVertices);
    }
    // Only the palette and array are released here. Either may be null if creation failed, hence
    // the checks.
    ~Target() {
        if (array) array->Release();
        if (palette) palette->Release();
    }
    // Converts an ARGB colour with the same conversion the 565 and 1555 formats store. ARGB8888
    // keeps the value as is, so equality with Pixel works in every format.
    uint32_t Value(uint32_t argb) const {
        if (format == PIXEL_RGB565) return ArgbTo565(argb);
        if (format == PIXEL_ARGB1555) return ArgbTo1555(argb);
        return argb;
    }
    // The pixels that are not background.
    PixelSet Painted() const {
        PixelSet s;
        // Background is whatever palette entry 0 (ARGB 0) becomes in this format. Every other
        // value counts as painted, including colours no test asked for.
        const uint32_t bg = Value(0);
        for (int y = 0; y < surface->Buffer(0)->height; ++y)
            for (int x = 0; x < surface->Buffer(0)->width; ++x)
                if (Pixel(x, y) != bg) s.insert({x, y});
        return s;
    }
    // Filters Painted by exact stored value. Asking for ARGB 0 therefore always gives an empty
    // set, because background pixels are never in Painted.
    PixelSet PaintedIn(uint32_t argb) const {
        PixelSet s;
        for (const auto& p : Painted())
            if (Pixel(static_cast<int>(p.first), static_cast<int>(p.second)) == Value(argb)) s.insert(p);
        return s;
    }
};

// Drops points outside [0, w) x [0, h). Point-ellipse models produce off-surface points, while
// LineSpan output is already inside, so clipping it changes nothing.
PixelSet Clipped(const PixelSet& in, int64_t w = kW, int64_t h = kH) {
    PixelSet out;
    for (const auto& p : in)
        if (p.first >= 0 && p.first < w && p.second >= 0 && p.second < h) out.insert(p);
    return out;
}

// Both corners are inclusive and the set is empty when x0 > x1 or y0 > y1. For example, Rect(10,
// 20, 40, 21) holds 31 x 2 = 62 pixels.
PixelSet Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    PixelSet s;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) s.insert({x, y});
    return s;
}

// ---- models written from the rules

// What the painter's width-1 separate line from (x0, y) to (x1, y), x0 <= x1, paints on a kW x kH
// surface: lines are clipped to the clip rectangle shrunk by one pixel (clamping x for a horizontal
// line), and a line whose clipped ends coincide draws nothing.
void LineSpan(PixelSet& out, int64_t x0, int64_t x1, int64_t y) {
    // Rows 0 and kH - 1 and spans lying wholly left of column 1 or right of kW - 2 draw nothing.
    // For example, x0 = -5, x1 = 0 returns here because x1 < 1.
    if (y < 1 || y > kH - 2 || x1 < 1 || x0 > kW - 2 || x0 == x1) return;
    x0 = std::max<int64_t>(x0, 1);
    x1 = std::min<int64_t>(x1, kW - 2);
    // Clamping can collapse a span to one pixel, which also draws nothing. For example, x0 = 62,
    // x1 = 70 clamps to 62..62 and returns.
    if (x0 == x1) return;
    for (int64_t x = x0; x <= x1; ++x) out.insert({x, y});
}

// The filled ellipse: box corner (left, top), size w x h > 0, drawn as horizontal lines. Literal
// midpoint walk, both span families on every step.
PixelSet ModelFilledEllipse(int64_t left, int64_t top, int64_t w, int64_t h) {
    // right and bottom are inclusive, so the box covers exactly w columns and h rows.
    const int64_t right = left + w - 1, bottom = top + h - 1;
    PixelSet s;
    // Boxes under 3 pixels either way become one span per row across the whole box. The row loop
    // is bounded only to keep it short, and LineSpan discards rows outside 1..kH-2. For example,
    // (10, 10, 2, 5) gives columns 10..11 on rows 10..14.
    if (w < 3 || h < 3) {
        for (int64_t y = std::max<int64_t>(top, 0); y <= std::min<int64_t>(bottom, kH); ++y) LineSpan(s, left, right, y);
        return s;
    }
    // The half-axes are rounded down, and each span runs from left + a - half to right - a + half.
    // With odd w = 9, a = 4 and both ends meet on one centre column. With even w = 10 there are
    // two centre columns, left + 4 and left + 5.
    const int64_t a = (w - 1) / 2, b = (h - 1) / 2;
    // t is a row's distance from the centre and half is its scaled half-width. The row is mirrored
    // above (top + b - t) and below (bottom - b + t). For odd h these coincide when t = 0.
    auto span = [&](int64_t t, int64_t half) {
        LineSpan(s, left + a - half, right - a + half, top + b - t);
        LineSpan(s, left + a - half, right - a + half, bottom - b + t);
    };
    // This is a midpoint circle walk on radius b, with every half-width scaled by a / b using
    // truncating division. Trace for b = 3: at (0,3), d = -3; then at (1,3), d = 3; then at (2,2),
    // d = 5, y becomes 1, and the loop ends at x = 3.
    int64_t x = 0, y = b, d = 3 - 2 * b;
    while (x <= y) {
        // Both families are emitted at every step: row x with half-width y*a/b, and row y with
        // half-width x*a/b. Rows can repeat, and the set merges them, so only the widest span for
        // a row shows.
        span(x, y * a / b);
        span(y, x * a / b);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    return s;
}

// The point ellipse: every point of the literal walk, in drawing order.
std::vector<std::pair<int64_t, int64_t>> ModelPointEllipse(int64_t cx, int64_t cy, int64_t rx, int64_t ry) {
    // Negative radii are treated as their size. The walk runs on the larger radius r, and the
    // smaller axis is scaled by m / r.
    rx = std::abs(rx), ry = std::abs(ry);
    const int64_t r = std::max(rx, ry), m = std::min(rx, ry);
    auto map = [&](int64_t u, int64_t v) -> std::pair<int64_t, int64_t> {
        if (r == 0) return {cx, cy};
        // Truncating division keeps mirrored offsets equal in size. For example, with rx = 20 and
        // ry = 9, walk point (0, 20) maps to (cx, cy + 9) and (0, -20) maps to (cx, cy - 9). When
        // r is 0, every point is the centre.
        return rx >= ry ? std::pair{cx + u, cy + v * m / r} : std::pair{cx + u * m / r, cy + v};
    };
    std::vector<std::pair<int64_t, int64_t>> out;
    int64_t x = 0, y = r, d = 3 - 2 * r;
    while (x <= y) {
        // All eight reflections are pushed at each step, including repeats where x is 0 or x
        // equals y. The batch test compares its vertex total with this vector's size, so the
        // repeats must stay.
        for (auto [u, v] : {std::pair{x, y}, {-x, y}, {x, -y}, {-x, -y}, {y, x}, {-y, x}, {y, -x}, {-y, -x}})
            out.push_back(map(u, v));
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    return out;
}

// ---- a painter that records what reaches it

struct RecordingPainter final : IPainter {
    // A snapshot of the painter state at the moment of a draw. This lets tests check how state was
    // set during drawing separately from the state left afterwards.
    struct Draw {
        int32_t type;
        std::vector<std::pair<int, int>> v;
        int32_t color;
        int32_t width;
        int32_t stipple;
        uint32_t caps;
    };
    std::vector<Draw> draws;
    // Each call copies exactly 128 words from the passed pointer. The pattern test reads them as
    // 32 rows of 4 words.
    std::vector<std::vector<uint16_t>> tables;  // what Reserved14 received, 128 words each
    // The initial values are sentinels that no tested code sets, so a field still holding one
    // shows that the setter was never called.
    int32_t color = -1, width = -100, stipple = -100;
    float point_size = -100.0f;
    uint32_t caps = 0;

    // v holds n interleaved x, y pairs. The current colour, width, stipple and caps are copied
    // now, so later state restoration cannot change what a recorded draw saw.
    void Record(int32_t type, const int16_t* v, int32_t n) {
        Draw d{type, {}, color, width, stipple, caps};
        for (int32_t i = 0; i < n; ++i) d.v.push_back({v[2 * i], v[2 * i + 1]});
        draws.push_back(std::move(d));
    }

    // Refcounting is inert because every recorder lives on the stack. QueryInterface refuses every
    // interface.
    Result QueryInterface(const InterfaceId*, void**) override { return MCOM_E_NO_INTERFACE; }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void Destroy(uint32_t) override {}
    int32_t Reserved4() override { return 0; }
    int32_t Reserved5() override { return 0; }
    int32_t SelectBuffer(int32_t) override { return 0; }
    int32_t SetPalette(IPalette*) override { return 0; }
    int32_t GetPalette(IPalette**) override { return 0; }
    int32_t CopyFromBuffer(int32_t, int32_t, int32_t, int32_t, ISurface*, int32_t, int32_t, int32_t) override { return 0; }
    int32_t CopyToBuffer(int32_t, int32_t, int32_t, int32_t, ISurface*, int32_t, int32_t, int32_t) override { return 0; }
    // The comma operator stores the value and still returns 0, as all setters here do.
    int32_t SetPointSize(float size) override { return point_size = size, 0; }
    int32_t SetLineWidth(int32_t w, int32_t) override { return width = w, 0; }
    int32_t SetLineStipple(int32_t, int32_t pattern) override { return stipple = pattern, 0; }
    int32_t Reserved14(const void* table) override {
        const auto* words = static_cast<const uint16_t*>(table);
        tables.emplace_back(words, words + 128);
        return 0;
    }
    // Enable sets bits and Disable clears them in the single caps mask. Tests preload this mask to
    // see whether drawing both sets and clears the flags.
    int32_t Enable(uint32_t c) override { return caps |= c, 0; }
    int32_t Disable(uint32_t c) override { return caps &= ~c, 0; }
    int32_t Reserved17() override { return 0; }
    int32_t Reserved18() override { return 0; }
    int32_t SetColorARGB(uint32_t) override { return 0; }
    int32_t SetColor(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetColorIndex(int32_t index) override { return color = index, 0; }
    int32_t Reserved22() override { return 0; }
    int32_t Reserved23() override { return 0; }
    int32_t Reserved24() override { return 0; }
    int32_t Reserved25() override { return 0; }
    int32_t Reserved26() override { return 0; }
    int32_t Reserved27() override { return 0; }
    int32_t SetRasterPos(int32_t, int32_t) override { return 0; }
    int32_t DrawBitmap(int32_t, int32_t, int32_t, int32_t, int32_t, const void*) override { return 0; }
    int32_t DrawBitmapPal(int32_t, int32_t, int32_t, int32_t, int32_t, const void*, const void*) override { return 0; }
    int32_t DrawBitmapTransformed(int32_t, int32_t, int32_t, int32_t, int32_t, const void*, const float*,
                                  const float*) override {
        return 0;
    }
    int32_t BindPattern(IImage*, int32_t) override { return 0; }
    int32_t Reserved33(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved34(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved35(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved36(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved37(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved38(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved39(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved40(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved41(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved42(intptr_t, intptr_t) override { return 0; }
    int32_t ProjectPoint(float, float, float, int32_t*, int32_t*, int32_t*) override { return 0; }
    int32_t UnprojectPoint(int32_t, int32_t, int32_t, float*, float*, float*) override { return 0; }
    int32_t SetClipRect(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t Reserved46(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved47(intptr_t, intptr_t) override { return 0; }
    int32_t SetBackgroundColor(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetBackgroundIndex(int32_t) override { return 0; }
    int32_t Reserved50(intptr_t, intptr_t) override { return 0; }
    int32_t Clear(uint32_t) override { return 0; }
    int32_t PushState() override { return 0; }
    int32_t PopState() override { return 0; }
    int32_t CreateVertexArray(IComponent**) override { return 0; }
    // Only the type, the vertex pointer and the count are used, and count pairs are read from v.
    int32_t DrawPrimitive(const int16_t* v, int32_t, int32_t type, int32_t, int32_t count) override {
        Record(type, v, count);
        return 0;
    }
    int32_t DrawVertexArray(IVertexArray* array, int32_t type, int32_t, int32_t) override {
        // The downcast assumes the array was made by NewArray. It reads the positions and current
        // vertex count straight from the concrete array.
        const auto* va = static_cast<VertexArray*>(array);
        Record(type, va->Positions(), va->VertexCount());
        return 0;
    }
    int32_t SetOrigin(int32_t, int32_t) override { return 0; }
    int32_t Reserved58(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved59(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved60(intptr_t, intptr_t) override { return 0; }
};

// The tests here run once per pixel format. SetUp creates the allocator before each one, while the
// plain TESTs below call VfwCreateAllocator themselves.
class StyledDrawing : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { ASSERT_TRUE(VfwCreateAllocator()); }
};

const int32_t kFormats[] = {PIXEL_ARGB1555, PIXEL_RGB565, PIXEL_ARGB8888};
INSTANTIATE_TEST_SUITE_P(Formats, StyledDrawing, ::testing::ValuesIn(kFormats));

// Returns a style with only the pen width and the solid pen colour index changed from the
// defaults.
DrawStyle SolidPen(int32_t width, int32_t color) {
    DrawStyle s = DefaultStyle();
    s.pen_width = width;
    s.pen_solid = color;
    return s;
}

// ---- strokes

TEST_P(StyledDrawing, WideSolidPensCoverTheRectangleAroundStraightSegments) {
    // Offsets from the centre line, worked out from ((w & 1) ^ 1) - w / 2 and w / 2.
    const struct {
        // Worked values: width 4 gives (1 ^ 0... that is, ((4 & 1) ^ 1) - 2 = -1 and hi = 2. Width
        // 8 gives 1 - 4 = -3 and hi = 4. Width 5 gives 0 - 2 = -2 and hi = 2.
        int32_t width, lo, hi;
    } cases[] = {{2, 0, 1}, {3, -1, 1}, {4, -1, 2}, {5, -2, 2}, {8, -3, 4}};
    for (const auto& c : cases) {
        for (bool horizontal : {true, false}) {
            // A new target for each case, so no pixels carry over between widths or directions.
            Target t(GetParam());
            const DrawStyle style = SolidPen(c.width, 1);
            // Drawn right to left / bottom to top: the rectangle does not depend on the direction.
            const int16_t h[] = {40, 20, 10, 20};
            const int16_t v[] = {20, 40, 20, 10};
            ASSERT_EQ(StrokeStyledPoints(t.painter, &style, t.array, horizontal ? h : v, 2), MCOM_OK);
            // The rectangle covers the segment's length exactly, with no extension past its ends.
            // For example, width 3 horizontal covers rows 19..21 over columns 10..40, which is 93
            // pixels.
            const PixelSet want = horizontal ? Rect(10, 20 + c.lo, 40, 20 + c.hi) : Rect(20 + c.lo, 10, 20 + c.hi, 40);
            EXPECT_EQ(t.PaintedIn(kInk1), want) << "width " << c.width << (horizontal ? " horizontal" : " vertical");
            // Equal counts mean that no pixel outside the expected set was painted in any colour.
            EXPECT_EQ(t.Painted().size(), want.size());
        }
    }
}

TEST(StyledStroke, DiagonalSegmentsAreHexagonsAroundTheSegment) {
    ASSERT_TRUE(VfwCreateAllocator());
    // Width 4: lo = -1, hi = 2. The segment swept by the square [-1, 2] x [-1, 2].
    const int16_t down[] = {20, 15, 10, 10};  // to the lower right once ordered by x
    const int16_t up[] = {10, 15, 20, 10};
    // The corners come from the square [-1, 2] placed at both ends, (10, 10) and (20, 15). The
    // first three are (10-1, 10-1) = (9, 9), (10+2, 9) = (12, 9) and (20+2, 15-1) = (22, 14). The
    // rest follow the same way around the hull.
    const std::vector<std::pair<int, int>> want_down = {{9, 9}, {12, 9}, {22, 14}, {22, 17}, {19, 17}, {9, 12}};
    const std::vector<std::pair<int, int>> want_up = {{9, 14}, {19, 9}, {22, 9}, {22, 12}, {12, 17}, {9, 17}};
    for (const auto& [points, want] : {std::pair{down, want_down}, std::pair{up, want_up}}) {
        RecordingPainter p;
        const DrawStyle style = SolidPen(4, 2);
        VertexArray* array = NewArray(kStyledBatchVertices);
        ASSERT_NE(array, nullptr);
        ASSERT_EQ(StrokeStyledPoints(&p, &style, array, points, 2), MCOM_OK);
        // A wide diagonal is expected as one even-odd polygon in the pen colour. It is drawn at
        // width 1 with polygon patterning off, so only the hexagon's own outline shapes it.
        ASSERT_EQ(p.draws.size(), 1u);
        EXPECT_EQ(p.draws[0].type, PRIM_EVEN_ODD);
        EXPECT_EQ(p.draws[0].color, 2);
        EXPECT_EQ(p.draws[0].width, 1);
        EXPECT_EQ(p.draws[0].caps & CAP_POLYGON_PATTERN, 0u);
        EXPECT_EQ(p.draws[0].v, want);
        array->Release();
    }
}

TEST_P(StyledDrawing, WideDiagonalCoversItsCentreLineAndStaysInsideTheHexagon) {
    Target t(GetParam());
    // With these end points, columns advance twice as fast as rows (dx = 30, dy = 15).
    const DrawStyle style = SolidPen(5, 1);  // lo = -2, hi = 2
    const int16_t pts[] = {10, 10, 40, 25};
    ASSERT_EQ(StrokeStyledPoints(t.painter, &style, t.array, pts, 2), MCOM_OK);
    const PixelSet painted = t.Painted();
    // The centre line (Bresenham from (10,10) to (40,25)) is covered: sample every pixel of it.
    for (int x = 10, err = 15, y = 10; x <= 40; ++x) {
        EXPECT_TRUE(painted.count({x, y})) << x << "," << y;
        err -= 15;
        if (err < 0) ++y, err += 30;
    }
    // Nothing outside the hexagon (-2..2 around both ends, convex): test against its six edges.
    const std::pair<int, int> hex[] = {{8, 8}, {12, 8}, {42, 23}, {42, 27}, {38, 27}, {8, 12}};
    for (const auto& [x, y] : painted) {
        for (int i = 0; i < 6; ++i) {
            const auto [ax, ay] = hex[i];
            const auto [bx, by] = hex[(i + 1) % 6];
            // With y growing downward and this vertex order, inside points give a positive cross
            // product and points on an edge give 0. For example, edge 0 and pixel (10, 10) give 4
            // * 2 - 0 = 8.
            const long cross = long(bx - ax) * (y - ay) - long(by - ay) * (x - ax);
            EXPECT_GE(cross, 0) << "pixel " << x << "," << y << " outside edge " << i;
        }
    }
}

TEST_P(StyledDrawing, TwoColourDashDrawsTheInvertedPatternInTheSecondColour) {
    // In the first pass pen_solid is 0, and the test expects no second-colour pixels at all.
    for (bool two_colour : {false, true}) {
        Target t(GetParam());
        DrawStyle style = DefaultStyle();
        style.pen_width = 1;
        style.dashed = 1;
        style.dash_pattern = 0x0f0f;
        style.pen_dash = 1;
        style.pen_solid = two_colour ? 2 : 0;
        const int16_t pts[] = {2, 5, 60, 5};
        ASSERT_EQ(StrokeStyledPoints(t.painter, &style, t.array, pts, 2), MCOM_OK);
        // The stipple bit of pixel k of a strip: 1 << (k mod 17), none at state 16.
        PixelSet first, second;
        // k runs over x = 2..60 inclusive. The state cycles through 17 values, so pixels at k =
        // 16, 33 and 50 fall in neither set. k = 17 restarts at bit 0, which 0x0f0f contains.
        for (int k = 0; k <= 58; ++k) {
            const int state = k % 17;
            const uint32_t bit = state < 16 ? 1u << state : 0u;
            if (bit & 0x0f0f) first.insert({2 + k, 5});
            // The second colour uses the complement of the dash pattern within 16 bits, so
            // together the two sets cover every pixel whose state is below 16.
            if (bit & ~0x0f0fu & 0xffff) second.insert({2 + k, 5});
        }
        EXPECT_EQ(t.PaintedIn(kInk1), first);
        EXPECT_EQ(t.PaintedIn(kInk2), two_colour ? second : PixelSet{});
        EXPECT_EQ(t.Painted().size(), first.size() + (two_colour ? second.size() : 0));
    }
}

TEST(StyledStroke, StripsSplitAtRepeatedPoints) {
    ASSERT_TRUE(VfwCreateAllocator());
    RecordingPainter p;
    DrawStyle style = DefaultStyle();
    style.pen_width = 1;
    style.pen_solid = 3;
    VertexArray* array = NewArray(kStyledBatchVertices);
    // A B B C D E E: strips A-B and C-D-E; the last repeat ends the run.
    const int16_t pts[] = {0, 0, 5, 0, 5, 0, 9, 9, 12, 9, 14, 2, 14, 2};
    ASSERT_EQ(StrokeStyledPoints(&p, &style, array, pts, 7), MCOM_OK);
    ASSERT_EQ(p.draws.size(), 2u);
    EXPECT_EQ(p.draws[0].type, PRIM_LINE_STRIP);
    EXPECT_EQ(p.draws[0].v, (std::vector<std::pair<int, int>>{{0, 0}, {5, 0}}));
    EXPECT_EQ(p.draws[1].v, (std::vector<std::pair<int, int>>{{9, 9}, {12, 9}, {14, 2}}));
    EXPECT_EQ(p.draws[1].color, 3);
    // A solid thin strip is expected with a full 0xffff stipple and the stipple cap off.
    EXPECT_EQ(p.draws[1].stipple, 0xffff);
    EXPECT_EQ(p.draws[1].caps & CAP_LINE_STIPPLE, 0u);
    array->Release();
}

TEST(StyledStroke, LongStripsGoInBatchesThatShareTheirEndPoints) {
    ASSERT_TRUE(VfwCreateAllocator());
    RecordingPainter p;
    const DrawStyle style = SolidPen(1, 1);
    VertexArray* array = NewArray(kStyledBatchVertices);
    std::vector<int16_t> pts;
    // y equals i and never repeats, so all 5000 points form one strip. The x values cycle through
    // 0..96 to give varied directions.
    for (int i = 0; i < 5000; ++i) pts.insert(pts.end(), {static_cast<int16_t>(i % 97), static_cast<int16_t>(i)});
    ASSERT_EQ(StrokeStyledPoints(&p, &style, array, pts.data(), 5000), MCOM_OK);
    // 5000 points: 0..2047, 2047..4094, 4094..4999.
    ASSERT_EQ(p.draws.size(), 3u);
    EXPECT_EQ(p.draws[0].v.size(), 2048u);
    EXPECT_EQ(p.draws[1].v.front(), p.draws[0].v.back());
    EXPECT_EQ(p.draws[2].v.front(), p.draws[1].v.back());
    EXPECT_EQ(p.draws[2].v.back(), (std::pair<int, int>{4999 % 97, 4999}));
    EXPECT_EQ(p.draws[2].v.size(), 906u);
    array->Release();
}

TEST(StyledState, DrawingPutsWidthStippleAndPointSizeBackFromTheStyle) {
    ASSERT_TRUE(VfwCreateAllocator());
    for (bool caps_on : {false, true}) {
        DrawStyle style = DefaultStyle();
        style.line_width = 7;
        style.line_stipple = 0x1234;
        style.point_size = 2.5f;
        // The check below expects the line-stipple and polygon-pattern flags to follow these two
        // style entries after every draw.
        style.caps[3] = caps_on;
        style.caps[6] = caps_on;
        style.outline = 1;
        style.outline_color = 2;
        style.brush_fill = 1;
        const int16_t square[] = {2, 2, 20, 2, 20, 20, 2, 20};
        auto check = [&](const RecordingPainter& p, const char* what) {
            EXPECT_EQ(p.width, 7) << what;
            EXPECT_EQ(p.stipple, 0x1234) << what;
            EXPECT_EQ(p.point_size, 2.5f) << what;
            EXPECT_EQ(p.caps & (CAP_LINE_STIPPLE | CAP_POLYGON_PATTERN),
                      caps_on ? CAP_LINE_STIPPLE | CAP_POLYGON_PATTERN : 0u)
                << what;
        };
        VertexArray* array = NewArray(kStyledBatchVertices);
        for (int pen = 0; pen < 3; ++pen) {  // wide solid, thin dashed, two-colour dash
            RecordingPainter p;
            // The mask starts opposite to what the style asks for, so the check passes only if
            // drawing really sets or clears each flag.
            p.caps = caps_on ? 0 : CAP_LINE_STIPPLE | CAP_POLYGON_PATTERN;
            DrawStyle s = style;
            // pen 0 is a width-6 solid pen. pen 1 is a thin dashed pen with no second colour. pen
            // 2 is a thin two-colour dash.
            s.pen_width = pen == 0 ? 6 : 1;
            s.dashed = pen != 0;
            s.dash_pattern = 0xcccc;
            s.pen_dash = 1;
            s.pen_solid = pen == 1 ? 0 : 2;
            // The return value is not checked here; this test is about state only.
            StrokeStyledPoints(&p, &s, array, square, 4);
            ASSERT_FALSE(p.draws.empty());
            if (pen > 0) {
                EXPECT_EQ(p.draws[0].stipple, 0xcccc);
                EXPECT_NE(p.draws[0].caps & CAP_LINE_STIPPLE, 0u);
                EXPECT_EQ(p.draws[0].width, 1);
            }
            if (pen == 2) {
                // The second pass of a two-colour dash is expected to use the 16-bit complement of
                // 0xcccc.
                EXPECT_EQ(p.draws[1].stipple, 0x3333);
            }
            check(p, "stroke");
        }
        {
            RecordingPainter p;
            FillStyledPoints(&p, &style, array, square, 4);
            ASSERT_EQ(p.draws.size(), 2u);  // the fill and the closed outline
            // The four corners plus the first corner again to close the outline gives 5 vertices.
            EXPECT_EQ(p.draws[1].v.size(), 5u);
            check(p, "fill with outline");
        }
        {
            RecordingPainter p;
            // During the fill, lines are expected at width 1 with stipple off, whatever the style
            // says. check then expects the style's values to be restored.
            FillStyledEllipse(&p, &style, array, 0, 0, 30, 20, 1);
            ASSERT_FALSE(p.draws.empty());
            EXPECT_EQ(p.draws[0].width, 1);
            EXPECT_EQ(p.draws[0].caps & CAP_LINE_STIPPLE, 0u);
            check(p, "ellipse");
        }
        {
            RecordingPainter p;
            DrawPointEllipse(&p, &style, array, 10, 10, 5, 5, 1);
            ASSERT_FALSE(p.draws.empty());
            EXPECT_EQ(p.point_size, 2.5f);
        }
        array->Release();
    }
}

// ---- fills

TEST_P(StyledDrawing, PolygonFillWithAndWithoutOutline) {
    for (bool outline : {false, true}) {
        // A fresh target per pass, so the outline pass starts on a clear surface.
        Target t(GetParam());
        DrawStyle style = DefaultStyle();
        style.brush_fill = 1;
        style.outline = outline;
        style.outline_color = 2;
        const int16_t square[] = {5, 5, 15, 5, 15, 15, 5, 15};
        ASSERT_EQ(FillStyledPoints(t.painter, &style, t.array, square, 4), MCOM_OK);
        // The even-odd filler covers 5..15 both ways; the outline repaints the ring.
        const PixelSet all = Rect(5, 5, 15, 15);
        const PixelSet inner = Rect(6, 6, 14, 14);
        PixelSet ring;
        // ring is the 11 x 11 square minus the 9 x 9 interior, which is 121 - 81 = 40 pixels.
        std::set_difference(all.begin(), all.end(), inner.begin(), inner.end(), std::inserter(ring, ring.end()));
        EXPECT_EQ(t.Painted(), all);
        // With an outline, the ring is repainted in the outline colour, so only the interior keeps
        // the fill colour.
        EXPECT_EQ(t.PaintedIn(kInk1), outline ? inner : all);
        EXPECT_EQ(t.PaintedIn(kInk2), outline ? ring : PixelSet{});
    }
}

TEST(StyledFill, PatternBrushesHandTheirTableOverAndFillSolid) {
    ASSERT_TRUE(VfwCreateAllocator());
    DrawStyle style = DefaultStyle();
    style.brush_fill = 3;
    const uint8_t hatch[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    std::copy(hatch, hatch + 8, style.pattern2);
    style.has_pattern2 = 1;
    const int16_t tri[] = {4, 4, 30, 6, 12, 28};

    RecordingPainter p;
    VertexArray* array = NewArray(kStyledBatchVertices);
    ASSERT_EQ(FillStyledPoints(&p, &style, array, tri, 3), MCOM_OK);
    ASSERT_EQ(p.tables.size(), 1u);
    // Each table row is the 8-byte hatch repeated every 8 rows, with the byte copied into both
    // halves of each word. For example, row 9 uses hatch[1] = 0x42, so its words are 0x4242.
    for (int r = 0; r < 32; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(p.tables[0][r * 4 + k], hatch[r % 8] * 0x0101) << r << "," << k;
    // The pattern travels only through Reserved14, and the fill itself is one even-odd polygon in
    // the brush colour.
    ASSERT_EQ(p.draws.size(), 1u);
    EXPECT_EQ(p.draws[0].type, PRIM_EVEN_ODD);
    EXPECT_EQ(p.draws[0].color, 3);
    array->Release();

    // On a real painter the patterned fill is the plain one.
    Target patterned(PIXEL_RGB565), plain(PIXEL_RGB565);
    FillStyledPoints(patterned.painter, &style, patterned.array, tri, 3);
    style.has_pattern2 = 0;
    FillStyledPoints(plain.painter, &style, plain.array, tri, 3);
    EXPECT_FALSE(plain.Painted().empty());
    EXPECT_EQ(patterned.PaintedIn(kInk3), plain.PaintedIn(kInk3));
}

// ---- ellipses

TEST_P(StyledDrawing, FilledEllipsesFollowTheMidpointWalkAndAreFourFoldSymmetric) {
    Target t(GetParam());
    const DrawStyle style = DefaultStyle();
    // Counts the cases checked so that the final test can confirm none was skipped; 30 * 26 = 780.
    int checked = 0;
    for (int w = 1; w <= 30; w += 1) {
        for (int h = 1; h <= 26; h += 1) {
            t.painter->Clear(1);
            // Boxes at (3, 2) of at most 30 x 26 end by column 32 and row 27. That keeps every
            // span inside the 1..62 and 1..46 limits, so no clipping breaks the symmetry.
            ASSERT_EQ(FillStyledEllipse(t.painter, &style, t.array, 3, 2, w, h, 1), MCOM_OK);
            const PixelSet got = t.PaintedIn(kInk1);
            ASSERT_EQ(got, ModelFilledEllipse(3, 2, w, h)) << w << "x" << h;
            ASSERT_EQ(t.Painted().size(), got.size());
            // Mirror images about the box's centre lines (left + right = 2 * 3 + w - 1).
            for (const auto& [x, y] : got) {
                // The horizontal mirror is x' = left + right - x = 3 + (3 + w - 1) - x. The
                // vertical mirror is y' = 2 + (2 + h - 1) - y, written as 4 + h - 1 - y.
                ASSERT_TRUE(got.count({6 + w - 1 - x, y})) << w << "x" << h << " at " << x << "," << y;
                ASSERT_TRUE(got.count({x, 4 + h - 1 - y})) << w << "x" << h << " at " << x << "," << y;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 30 * 26);
}

TEST_P(StyledDrawing, EllipseSizesNegativeSmallAndZero) {
    Target t(GetParam());
    const DrawStyle style = DefaultStyle();
    const struct {
        int32_t x, y, w, h;
        PixelSet want;
    } cases[] = {
        // Negative sizes extend left and up from the corner, which stays in the box.
        {30, 20, -9, -7, ModelFilledEllipse(22, 14, 9, 7)},
        {30, 20, 9, -7, ModelFilledEllipse(30, 14, 9, 7)},
        {30, 20, -9, 7, ModelFilledEllipse(22, 20, 9, 7)},
        // Under 3 pixels either way: every row of the box, left to right (lines stay one pixel off
        // the clip edges; a one-pixel line has no length and draws nothing).
        {10, 10, 2, 5, Rect(10, 10, 11, 14)},
        {10, 10, 12, 1, Rect(10, 10, 21, 10)},
        {10, 10, -12, -2, Rect(1, 9, 10, 10)},
        {10, 10, 1, 5, {}},
        // Nothing at all.
        {10, 10, 0, 9, {}},
        {10, 10, 9, 0, {}},
        {10, 10, INT_MIN, 0, {}},
    };
    // The same target is cleared between cases, so each comparison sees only that case's pixels.
    for (const auto& c : cases) {
        t.painter->Clear(1);
        // Colour index 2, so the pixels are compared in kInk2. Worked case (10, 10, -12, -2): the
        // box spans columns -1..10 and rows 9..10, and clamping to column 1 gives Rect(1, 9, 10,
        // 10).
        ASSERT_EQ(FillStyledEllipse(t.painter, &style, t.array, c.x, c.y, c.w, c.h, 2), MCOM_OK);
        EXPECT_EQ(t.PaintedIn(kInk2), Clipped(c.want)) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(t.Painted().size(), Clipped(c.want).size());
    }
}

TEST_P(StyledDrawing, PointEllipsesMatchTheWalkAndCirclesAreEightFoldSymmetric) {
    Target t(GetParam());
    const DrawStyle style = DefaultStyle();
    const struct {
        int32_t cx, cy, rx, ry;
    } cases[] = {{30, 22, 17, 17}, {30, 22, 20, 9}, {30, 22, 6, 19}, {30, 22, -12, 5}, {30, 22, 0, 0}, {3, 4, 25, 25}};
    for (const auto& c : cases) {
        t.painter->Clear(1);
        ASSERT_EQ(DrawPointEllipse(t.painter, &style, t.array, c.cx, c.cy, c.rx, c.ry, 3), MCOM_OK);
        PixelSet want;
        for (const auto& p : ModelPointEllipse(c.cx, c.cy, c.rx, c.ry)) want.insert(p);
        const PixelSet got = t.PaintedIn(kInk3);
        EXPECT_EQ(got, Clipped(want)) << c.rx << "," << c.ry;
        EXPECT_EQ(t.Painted().size(), got.size());
        // Symmetry is checked only for the circles centred at column 30. Those stay fully on the
        // surface, while the corner circle loses its mirror points to clipping.
        if (c.rx == c.ry && c.cx == 30) {
            for (const auto& [x, y] : got) {
                const int64_t u = x - c.cx, v = y - c.cy;
                // The four maps are the two axis mirrors and the two diagonal swaps. Because each
                // is required for every pixel, any sequence of them stays in the set, which gives
                // all eight octant images.
                for (auto [su, sv] : {std::pair{-u, v}, {u, -v}, {v, u}, {-v, -u}})
                    EXPECT_TRUE(got.count({c.cx + su, c.cy + sv})) << "radius " << c.rx << " at " << x << "," << y;
            }
        }
    }
}

TEST(StyledEllipse, HugeEllipsesDrawTheirVisibleArcExactly) {
    // Far larger than the int16 range: only the steps with visible rows are walked, from wherever
    // they begin.
    ASSERT_TRUE(VfwCreateAllocator());
    Target t(PIXEL_RGB565);
    const DrawStyle style = DefaultStyle();
    const struct {
        int32_t x, y, w, h;
    } filled[] = {
        {32 - 600, -10, 1201, 80021},  // a tall ellipse whose top reaches into the surface
        // A circle of radius 200000 whose rows 0..47 lie 60000 to 60047 below its centre and whose
        // right edge passes near column 32 there (190788 is about sqrt(200000^2 - 60000^2)).
        {32 - 190788 - 200000, -60000 - 200000, 400001, 400001},
    };
    for (const auto& c : filled) {
        t.painter->Clear(1);
        ASSERT_EQ(FillStyledEllipse(t.painter, &style, t.array, c.x, c.y, c.w, c.h, 1), MCOM_OK);
        const PixelSet want = ModelFilledEllipse(c.x, c.y, c.w, c.h);
        // The bounds ensure the visible part is a real arc, neither almost empty nor the whole
        // surface, so the equality check has something to compare.
        EXPECT_GT(want.size(), 100u);
        EXPECT_LT(want.size(), size_t{kW} * kH);
        EXPECT_EQ(t.PaintedIn(kInk1), want) << c.w << "x" << c.h;
    }
    const struct {
        int32_t cx, cy, rx, ry;
    } points[] = {
        {30, 40005, 40000, 40000},    // the top arc of a circle
        {30, 40005, 90000, 40000},    // of a flat ellipse
        {30, 90005, 40000, 90000},    // of a tall one
        {32 - 190788, -60000, 200000, 200000},  // the right side of a circle, far from its top
        {-60000, 32 - 190788, 200000, 200000},  // the bottom side
    };
    for (const auto& c : points) {
        t.painter->Clear(1);
        ASSERT_EQ(DrawPointEllipse(t.painter, &style, t.array, c.cx, c.cy, c.rx, c.ry, 2), MCOM_OK);
        PixelSet want;
        for (const auto& p : ModelPointEllipse(c.cx, c.cy, c.rx, c.ry)) want.insert(p);
        // More than 20 visible points guards against a case whose arc misses the surface and would
        // pass trivially.
        EXPECT_GT(Clipped(want).size(), 20u);
        EXPECT_EQ(t.PaintedIn(kInk2), Clipped(want)) << c.cx << "," << c.cy << " " << c.rx << "," << c.ry;
    }
}

TEST(StyledBatches, NoDrawPassesMoreThanTheBatchOfVertices) {
    ASSERT_TRUE(VfwCreateAllocator());
    const DrawStyle style = DefaultStyle();
    // The capacities are the default, one larger and one smaller. limit is their minimum, so a
    // bigger array must not enlarge batches and a smaller one must cap them. With 101, line pairs
    // allow at most 100 vertices.
    for (int32_t capacity : {kStyledBatchVertices, 5000, 101}) {
        VertexArray* array = NewArray(capacity);
        const size_t limit = static_cast<size_t>(std::min(capacity, kStyledBatchVertices));
        {
            RecordingPainter p;
            // 5001 rows need at least 10002 line vertices in total. More than one draw proves the
            // fill was split into batches.
            ASSERT_EQ(FillStyledEllipse(&p, &style, array, 0, 0, 3000, 5001, 1), MCOM_OK);
            size_t total = 0;
            for (const auto& d : p.draws) {
                EXPECT_EQ(d.type, PRIM_LINES);
                EXPECT_LE(d.v.size(), limit);
                // An even count per draw means no line's two end points are split across batches.
                EXPECT_EQ(d.v.size() % 2, 0u);
                total += d.v.size();
            }
            // Every row at least once: 5001 rows, two vertices each.
            EXPECT_GE(total, 2u * 5001u);
            EXPECT_GT(p.draws.size(), 1u);
        }
        {
            RecordingPainter p;
            ASSERT_EQ(DrawPointEllipse(&p, &style, array, 0, 0, 3000, 3000, 1), MCOM_OK);
            size_t total = 0;
            for (const auto& d : p.draws) {
                EXPECT_EQ(d.type, PRIM_POINTS);
                EXPECT_LE(d.v.size(), limit);
                total += d.v.size();
            }
            // The total equals the model's vector size, repeats included, so every walk point is
            // sent even where octants meet.
            EXPECT_EQ(total, ModelPointEllipse(0, 0, 3000, 3000).size());
        }
        array->Release();
    }
}

// ---- hostile arguments

TEST_P(StyledDrawing, HostileArgumentsDrawInsideTheSurfaceAndReturn) {
    Target t(GetParam(), 16, 16);
    DrawStyle style = DefaultStyle();
    // Five points at the corners of the int16 range and the origin, far outside the 16 x 16
    // surface.
    const int16_t extreme[] = {-32768, -32768, 32767, 32767, 32767, -32768, 0, 0, -32768, 32767};
    // A null painter, style or array is expected to give MCOM_E_BAD_ARGUMENT and to paint nothing,
    // as checked just below.
    EXPECT_EQ(StrokeStyledPoints(nullptr, &style, t.array, extreme, 5), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(StrokeStyledPoints(t.painter, nullptr, t.array, extreme, 5), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(StrokeStyledPoints(t.painter, &style, nullptr, extreme, 5), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(FillStyledPoints(t.painter, &style, nullptr, extreme, 5), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(FillStyledEllipse(t.painter, nullptr, t.array, 0, 0, 5, 5, 1), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(DrawPointEllipse(nullptr, &style, t.array, 0, 0, 5, 5, 1), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(t.Painted().size(), 0u);
    // Widths from INT_MIN to INT_MAX, each solid and dashed, with an outline set so that fills
    // also stroke. Each call is only expected to return MCOM_OK.
    for (int32_t width : {INT_MIN, -1, 0, 1, 2, 3, 1000, INT_MAX}) {
        for (uint8_t dashed : {0, 1}) {
            style.pen_width = width;
            style.dashed = dashed;
            style.dash_pattern = 0x5555;
            style.pen_solid = 1;
            style.pen_dash = 2;
            style.outline = 1;
            style.outline_color = 3;
            EXPECT_EQ(StrokeStyledPoints(t.painter, &style, t.array, extreme, 5), MCOM_OK);
            // A null point list is expected to return MCOM_OK even with a count of INT_MAX, and so
            // is a count of INT_MIN.
            EXPECT_EQ(StrokeStyledPoints(t.painter, &style, t.array, nullptr, INT_MAX), MCOM_OK);
            EXPECT_EQ(StrokeStyledPoints(t.painter, &style, t.array, extreme, INT_MIN), MCOM_OK);
            EXPECT_EQ(FillStyledPoints(t.painter, &style, t.array, extreme, 5), MCOM_OK);
            EXPECT_EQ(FillStyledPoints(t.painter, &style, t.array, nullptr, INT_MAX), MCOM_OK);
        }
    }
    // The values reach past the int16 range (±70000) and include INT_MIN and INT_MIN + 1. Sizes
    // and positions are crossed in both orders.
    const int32_t values[] = {INT_MIN, INT_MIN + 1, -70000, -1, 0, 1, 70000, INT_MAX};
    for (int32_t a : values) {
        for (int32_t b : values) {
            EXPECT_EQ(FillStyledEllipse(t.painter, &style, t.array, a, b, b, a, 1), MCOM_OK);
            EXPECT_EQ(FillStyledEllipse(t.painter, &style, t.array, 0, 0, a, b, 1), MCOM_OK);
            EXPECT_EQ(DrawPointEllipse(t.painter, &style, t.array, a, b, b, a, 2), MCOM_OK);
            EXPECT_EQ(DrawPointEllipse(t.painter, &style, t.array, 5, 5, a, b, 2), MCOM_OK);
        }
    }
    // An array without room draws nothing through it.
    VertexArray* tiny = NewArray(1);
    t.painter->Clear(1);
    style.pen_width = 1;
    style.dashed = 0;
    EXPECT_EQ(StrokeStyledPoints(t.painter, &style, tiny, extreme, 5), MCOM_OK);
    EXPECT_EQ(FillStyledEllipse(t.painter, &style, tiny, 0, 0, 9, 9, 1), MCOM_OK);
    EXPECT_EQ(t.Painted().size(), 0u);
    tiny->Release();
}

}  // namespace
