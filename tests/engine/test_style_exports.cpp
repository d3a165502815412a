// Clip, pens, brushes, styled strokes and fills, points, rectangle fills and copies, ellipses: the
// exports called through the ordinal table from paint callbacks of a started engine, checked on the
// pixels of their targets and on the DrawStyle they keep.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/Layer.h"
#include "layers/LayerManager.h"
#include "layers/Offscreen.h"
#include "layers/StyledDrawing.h"
#include "render/Painter.h"
#include "render/Palette.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "render/VertexArray.h"
#include "support/EngineFixture.h"
#include "support/PaintedSurface.h"
#include "vfw.h"

using namespace vfw;

namespace {

using PixelSet = std::set<std::pair<int, int>>;  // (x, y)

// Every export of this file by its ordinal, as a host binds it.
template <class F>
F Bind(uint32_t ordinal) {
    // Looks the export up in the ordinal table and casts it to the exact function-pointer type of
    // the named export, so every test below calls through the table a host uses rather than
    // through the linked symbol.
    return reinterpret_cast<F>(VFW_Get_Proc_By_Ordinal(ordinal));
}
// These lookups run during static initialization, before any fixture's SetUp has started the
// engine; the first test checks that each one resolves to its export.
const auto SetClip = Bind<decltype(&VFW_Set_Clip)>(57);
const auto SetClipDirect = Bind<decltype(&VFW_Set_Clip_Direct)>(58);
const auto SetPen = Bind<decltype(&VFW_Set_Pen)>(59);
const auto SetPenDotted = Bind<decltype(&VFW_Set_Pen_Dotted)>(60);
const auto StrokePoints = Bind<decltype(&VFW_Stroke_Points)>(61);
const auto StrokePointsWith = Bind<decltype(&VFW_Stroke_Points_With)>(62);
const auto SetBrush = Bind<decltype(&VFW_Set_Brush)>(63);
const auto FillPoints = Bind<decltype(&VFW_Fill_Points)>(64);
const auto FillPointsWith = Bind<decltype(&VFW_Fill_Points_With)>(65);
const auto FillPointsSolidWith = Bind<decltype(&VFW_Fill_Points_Solid_With)>(66);
const auto DrawPoint = Bind<decltype(&VFW_Draw_Point)>(67);
const auto CopyRect = Bind<decltype(&VFW_Copy_Rect)>(68);
const auto CopyFromTarget = Bind<decltype(&VFW_Copy_From_Target)>(69);
const auto FillRect = Bind<decltype(&VFW_Fill_Rect)>(70);
const auto SetBrushHalftone = Bind<decltype(&VFW_Set_Brush_Halftone)>(72);
const auto FillPointsHalftoneWith = Bind<decltype(&VFW_Fill_Points_Halftone_With)>(73);
const auto CopyTarget = Bind<decltype(&VFW_Copy_Target)>(151);
const auto FillEllipse = Bind<decltype(&VFW_Fill_Ellipse)>(48);
const auto DrawCircle = Bind<decltype(&VFW_Draw_Circle)>(50);
const auto DrawEllipse = Bind<decltype(&VFW_Draw_Ellipse)>(51);

// Painter palette: index 0 is the cleared background (opaque, as the even-odd filler writes it);
// the canvas's colour table maps host index h to painter index h + 1 for h = 0..2, host index 3 is
// a free entry.
constexpr uint32_t kInks[] = {0xff000000u, 0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffff00u};
// Equals the length of kInks and the palette size; loops from 1 to kInkCount skip the background
// ink.
constexpr int32_t kInkCount = 5;
// SetUp marks this host entry's state 0, so it is the one colour-table entry that does not map to
// a painter index.
constexpr int32_t kFreeHost = 3;
// 0x404 names painter index 4 (kInks[4]) directly, without the colour table; host entries only
// reach indices 1 to 3.
constexpr int32_t kDirect4 = 0x400 | 4;  // painter index 4 named directly

// Both offscreen slots and every Reference surface share this size, so their pixel sets compare
// coordinate for coordinate.
constexpr int32_t kW = 64;  // offscreen slots, in FIXED's ARGB8888
constexpr int32_t kH = 48;

// The (x, y) of every pixel of `colour` in one buffer of a 32-bit surface.
PixelSet PixelsIn(ISurface* s, int32_t buffer, uint32_t colour) {
    // Compares whole 32-bit values, alpha included, so only exact palette colours count.
    PixelSet out;
    const SurfaceBuffer* b = static_cast<Surface*>(s)->Buffer(buffer);
    for (int y = 0; y < b->height; ++y) {
        for (int x = 0; x < b->width; ++x) {
            uint32_t v = 0;
            // memcpy reads the 4 bytes at y * stride + x * 4 without assuming the row data is
            // aligned for uint32_t.
            std::memcpy(&v, b->pixels + y * b->stride + x * 4, 4);
            if (v == colour) out.insert({x, y});
        }
    }
    return out;
}

PixelSet Painted(ISurface* s, int32_t buffer = 0) {
    // Union of the pixels of inks 1 to 4, so background index 0 and any colour outside the palette
    // count as unpainted.
    PixelSet all;
    for (int32_t i = 1; i < kInkCount; ++i) {
        const PixelSet p = PixelsIn(s, buffer, kInks[i]);
        all.insert(p.begin(), p.end());
    }
    return all;
}

PixelSet Rect(int x0, int y0, int x1, int y1) {
    // Both corners inclusive: Rect(2, 3, 7, 8) holds 6 x 6 = 36 pixels; x1 < x0 or y1 < y0 gives
    // an empty set.
    PixelSet s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) s.insert({x, y});
    return s;
}

std::vector<uint8_t> StyleBytes(const DrawStyle* s) {
    // Raw bytes of the whole DrawStyle, so a comparison catches a change in any field, not only
    // the ones named in the tests.
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    return std::vector<uint8_t>(p, p + sizeof *s);
}

// A global because RunWork is passed as a plain function pointer in CanvasSpec and cannot capture
// the test's lambda.
std::function<void(Canvas*)> g_work;
int32_t RunWork(Canvas* c, int32_t, int32_t code) {
    // Runs the pending work for every callback code except 3, and always returns 0.
    if (code != 3 && g_work) g_work(c);
    return 0;
}

class StyleExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared first so a callback from engine start-up cannot run a previous test's work.
        g_work = nullptr;
        ASSERT_EQ(root_.Start(), VFW_OK);
        // The region's origin (10, 20) is what the FIXED layer 0 cases expect the canvas clip and
        // copies to add.
        region_ = VFW_Create_Region(10, 20, 100, 50, 7);
        ASSERT_NE(region_, nullptr);
        // Host entry h maps to painter index h + 1 with state 1; entry 3 is then set to state 0 to
        // make it the free one.
        for (int32_t i = 0; i < 4; ++i) entries_[i] = ColorTableEntry{i + 1, 0, 1, {0, 0, 0}};
        entries_[kFreeHost].state = 0;
        colors_ = ColorTable{4, 3, 0, entries_};
        void* out = nullptr;
        // Five entries, filled with kInks so index i is kInks[i]; Reference surfaces share this
        // palette, so both sides write the same ARGB values.
        ASSERT_EQ(CreatePalette(kInkCount, IID_PALETTE, &out), MCOM_OK);
        palette_ = static_cast<IPalette*>(out);
        for (int32_t i = 0; i < kInkCount; ++i) palette_->SetEntry(i, kInks[i]);
        // Two FIXED offscreen slots of kW x kH; their ids go into slot_a_ and slot_b_ for
        // selection by VFW_Select_Target.
        for (int32_t* t : {&slot_a_, &slot_b_}) ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_FIXED, kW, kH, t), VFW_OK);
    }
    void TearDown() override {
        g_work = nullptr;
        // The engine is exited before the fixture's own palette reference is released.
        VFW_Exit();
        if (palette_) palette_->Release();
    }

    // Runs `work` once in a paint of the region's canvas on `layer_id` and waits for it.
    void InPaint(int32_t layer_id, std::function<void(Canvas*)> work) {
        // Only the layer id varies between tests: 50 for the offscreen-slot cases, 300 for the
        // canvas on FIXED layer 0.
        CanvasSpec spec{&RunWork, layer_id, 1, 0, {0, 0, 0}};
        CanvasSpecList list{1, &spec};
        // Attached anew on each call, so a test may call InPaint once per case, even with a
        // different layer id.
        ASSERT_EQ(VFW_Attach_Region(region_, &list, &colors_), VFW_OK);
        // Set only after the attach and cleared after the update, so only the paint inside this
        // synchronous update runs the work.
        g_work = std::move(work);
        // VFW_UPDATE_SYNC returns after the paint, so locals the work captured by reference are
        // still alive while it runs.
        ASSERT_EQ(VFW_Update_Region(region_, &list, VFW_UPDATE_SYNC), VFW_OK);
        g_work = nullptr;
    }
    // Selects an offscreen slot with the test palette, cleared to index 0.
    void OnSlot(Canvas* c, int32_t slot) {
        // An ASSERT here returns only from OnSlot, not from the calling lambda, which then goes on
        // with its checks.
        ASSERT_EQ(VFW_Select_Target(c, slot), VFW_OK);
        Ready(c);
    }
    void Ready(Canvas* c) {
        c->painter->SetPalette(palette_);
        c->painter->SetBackgroundIndex(0);
        // Clears to background index 0 (kInks[0]), so Painted of a freshly readied target is
        // empty.
        c->painter->Clear(1);
    }
    // Surface behind an offscreen slot id, read directly for the pixel checks.
    static ISurface* SlotSurface(int32_t slot) { return EngineOffscreenTable()->SurfaceOf(slot); }
    // Surface of layer 0 of the FIXED group, where the canvas of layer id 300 draws.
    static ISurface* FixedSurface() { return EngineLayerManager()->FindLayer(VFW_GROUP_FIXED, 0)->SurfaceObject(); }

    enginetest::EngineRoot root_;
    Region* region_ = nullptr;
    ColorTableEntry entries_[4] = {};
    ColorTable colors_{};
    IPalette* palette_ = nullptr;
    int32_t slot_a_ = 0;
    int32_t slot_b_ = 0;
};

// The same drawing done straight by the styled-drawing functions on a surface of its own.
struct Reference : PaintedSurface {
    IVertexArray* array = nullptr;
    DrawStyle style;
    explicit Reference(IPalette* palette) : PaintedSurface(PIXEL_ARGB8888, 1, kW, kH) {
        painter->SetPalette(palette);
        IComponent* a = nullptr;
        EXPECT_EQ(painter->CreateVertexArray(&a), MCOM_OK);
        array = static_cast<IVertexArray*>(a);
        array->SetFormat(VERTEX_XY);
        // One vertex batch of XY vertices, the size the styled-drawing functions draw with.
        array->SetCapacity(kStyledBatchVertices);
        // Starts from the default style; each case then sets only the fields its export is
        // expected to use.
        InitDrawStyle(&style);
    }
    ~Reference() {
        if (array) array->Release();
    }
};

TEST(StyleExportOrdinals, EveryOrdinalResolvesToItsExport) {
    const std::pair<uint32_t, void*> served[] = {
        {48, reinterpret_cast<void*>(&VFW_Fill_Ellipse)},       {50, reinterpret_cast<void*>(&VFW_Draw_Circle)},
        {51, reinterpret_cast<void*>(&VFW_Draw_Ellipse)},       {57, reinterpret_cast<void*>(&VFW_Set_Clip)},
        {58, reinterpret_cast<void*>(&VFW_Set_Clip_Direct)},    {59, reinterpret_cast<void*>(&VFW_Set_Pen)},
        {60, reinterpret_cast<void*>(&VFW_Set_Pen_Dotted)},     {61, reinterpret_cast<void*>(&VFW_Stroke_Points)},
        {62, reinterpret_cast<void*>(&VFW_Stroke_Points_With)}, {63, reinterpret_cast<void*>(&VFW_Set_Brush)},
        {64, reinterpret_cast<void*>(&VFW_Fill_Points)},        {65, reinterpret_cast<void*>(&VFW_Fill_Points_With)},
        {66, reinterpret_cast<void*>(&VFW_Fill_Points_Solid_With)},
        {67, reinterpret_cast<void*>(&VFW_Draw_Point)},         {68, reinterpret_cast<void*>(&VFW_Copy_Rect)},
        {69, reinterpret_cast<void*>(&VFW_Copy_From_Target)},   {70, reinterpret_cast<void*>(&VFW_Fill_Rect)},
        {72, reinterpret_cast<void*>(&VFW_Set_Brush_Halftone)},
        {73, reinterpret_cast<void*>(&VFW_Fill_Points_Halftone_With)},
        {151, reinterpret_cast<void*>(&VFW_Copy_Target)},
    };
    // Compares each ordinal's table entry with the linked export's address and streams the ordinal
    // on failure.
    for (const auto& [ordinal, function] : served) EXPECT_EQ(VFW_Get_Proc_By_Ordinal(ordinal), function) << ordinal;
}

TEST_F(StyleExportTest, FillRectFillsTheRectangleOfItsCornersBothIncluded) {
    // Each case gives corners, host colour, the expected pixel set and its ink; host h fills
    // kInks[h + 1].
    const struct {
        int32_t left, top, right, bottom, host;
        PixelSet pixels;
        uint32_t ink;
    } cases[] = {
        {2, 3, 7, 8, 0, Rect(2, 3, 7, 8), kInks[1]},
        {7, 8, 2, 3, 1, Rect(2, 3, 7, 8), kInks[2]},  // corners in any order
        {5, 5, 5, 9, 2, Rect(5, 5, 5, 9), kInks[3]},  // one column
        {-10, 40, 100, 60, kDirect4, Rect(0, 40, kW - 1, kH - 1), kInks[4]},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, Rect(0, 0, kW - 1, kH - 1), kInks[1]},
    };
    // Layer id 50: the work selects slot A and draws there, unaffected by the region's origin.
    InPaint(50, [&](Canvas* c) {
        OnSlot(c, slot_a_);
        for (const auto& k : cases) {
            // Cleared per case so Painted sees only this case's fill.
            c->painter->Clear(1);
            ASSERT_EQ(FillRect(c, k.left, k.top, k.right, k.bottom, k.host), VFW_OK);
            // Painted equal to the set shows that no other ink appeared; the next check shows that
            // every pixel has this case's ink.
            EXPECT_EQ(Painted(SlotSurface(slot_a_)), k.pixels) << k.left << "," << k.top << " " << k.right << ","
                                                                << k.bottom;
            EXPECT_EQ(PixelsIn(SlotSurface(slot_a_), 0, k.ink), k.pixels);
        }
        // Host indices that do not map (a free entry, past the table, negative) fill in index 0.
        for (int32_t host : {kFreeHost, 4, -1}) {
            c->painter->Clear(1);
            // A 10 x 10 fill in ink 1 first, so the unmapped fill is visible as background pixels
            // inside it.
            ASSERT_EQ(FillRect(c, 0, 0, 9, 9, 0), VFW_OK);
            ASSERT_EQ(FillRect(c, 2, 2, 5, 5, host), VFW_OK);
            EXPECT_EQ(PixelsIn(SlotSurface(slot_a_), 0, kInks[0]).count({3, 3}), 1u) << host;
            // The 4 x 4 inner square goes back to index 0, leaving 100 - 16 = 84 painted pixels.
            EXPECT_EQ(Painted(SlotSurface(slot_a_)).size(), 100u - 16u) << host;
        }
    });
}

TEST_F(StyleExportTest, PenPatternsZeroAndAllOnesMakeASolidPenAnyOtherADashedOne) {
    const struct {
        uint16_t pattern;
        bool dashed;
    } cases[] = {{0, false}, {0xFFFF, false}, {0x0F0F, true}, {0x8000, true}};
    InPaint(50, [&](Canvas* c) {
        OnSlot(c, slot_a_);
        DrawStyle* s = c->style;
        for (const auto& k : cases) {
            // Sentinel values in every pen field, so the checks show which fields SetPen writes
            // and which it leaves.
            s->pen_flags = 0xFFFF;
            s->dash_pattern = 0x1234;
            s->pen_solid = s->pen_dash = 77;
            // Host 1 maps to index 2, width 5. A solid pattern sets pen_solid to 2, clears
            // pen_dash and pen_flags and keeps dash_pattern; a dashed one sets pen_dash to 2,
            // clears pen_solid and stores the pattern with flags 0xFFFE.
            ASSERT_EQ(SetPen(c, 1, 5, &k.pattern), VFW_OK);
            EXPECT_EQ(s->pen_width, 5);
            EXPECT_EQ(s->dashed, k.dashed ? 1 : 0) << k.pattern;
            EXPECT_EQ(s->pen_solid, k.dashed ? 0 : 2) << k.pattern;
            EXPECT_EQ(s->pen_dash, k.dashed ? 2 : 0) << k.pattern;
            EXPECT_EQ(s->dash_pattern, k.dashed ? k.pattern : 0x1234) << k.pattern;
            EXPECT_EQ(s->pen_flags, k.dashed ? 0xFFFE : 0) << k.pattern;
        }
        // The dotted pen keeps the solid colour: after a solid pen it is a two-colour dash.
        const uint16_t solid = 0xFFFF;
        // Host 0 gives pen_solid 1, which the dotted pen below keeps.
        ASSERT_EQ(SetPen(c, 0, 1, &solid), VFW_OK);
        // Set to show that the dotted pen replaces the flags with 0x0004.
        s->pen_flags = 0x0001;
        // The free host entry maps to index 0, so pen_dash becomes 0 while pen_solid stays 1 from
        // the solid pen.
        ASSERT_EQ(SetPenDotted(c, kFreeHost, 9), VFW_OK);
        EXPECT_EQ(s->dash_pattern, 0xCCCC);
        EXPECT_EQ(s->pen_dash, 0);
        EXPECT_EQ(s->pen_solid, 1);
        EXPECT_EQ(s->pen_width, 9);
        EXPECT_EQ(s->pen_flags, 0x0004);
        EXPECT_EQ(s->dashed, 1);
    });
}

TEST_F(StyleExportTest, BrushesMapTheirColoursAndFlagPatternsWithAnyBitSet) {
    const uint8_t empty[8] = {};
    const uint8_t hatch[8] = {0, 0, 0, 0, 0, 0, 0, 0x10};
    InPaint(50, [&](Canvas* c) {
        OnSlot(c, slot_a_);
        DrawStyle* s = c->style;
        // Fill host 0 gives 1; 0x10001 is read as 16 bits, so host 1 gives index 2; outline-off 0
        // turns the outline on; 0x10002 likewise gives host 2 and index 3; hatch has one bit set,
        // so has_pattern1 is 1, and the all-zero second pattern leaves has_pattern2 at 0.
        ASSERT_EQ(SetBrush(c, hatch, 0, empty, 0x10000 | 1, 0, 0x10000 | 2), VFW_OK);
        EXPECT_EQ(s->brush_fill, 1);
        EXPECT_EQ(s->brush_second, 2) << "the second colour is a 16-bit index";
        EXPECT_EQ(s->outline, 1);
        EXPECT_EQ(s->outline_color, 3);
        EXPECT_EQ(s->has_pattern1, 1);
        EXPECT_EQ(s->has_pattern2, 0);
        EXPECT_EQ(std::memcmp(s->pattern1, hatch, 8), 0);
        // Null patterns leave the style's as they are; a nonzero outline-off leaves its colour.
        ASSERT_EQ(SetBrush(c, nullptr, kDirect4, nullptr, 0, 1, 0), VFW_OK);
        EXPECT_EQ(s->brush_fill, 4);
        EXPECT_EQ(s->outline, 0);
        EXPECT_EQ(s->outline_color, 3);
        EXPECT_EQ(s->has_pattern1, 1);
        EXPECT_EQ(std::memcmp(s->pattern1, hatch, 8), 0);
        const uint16_t pair[2] = {2, 0};
        // The pair {2, 0} gives fill 3 and second colour 1, the last argument (host 1) gives
        // outline colour 2, and both patterns are set to the alternating bytes 0xAA and 0x55.
        ASSERT_EQ(SetBrushHalftone(c, 0, 0, pair, 0, 0, 0, 0, 1), VFW_OK);
        EXPECT_EQ(s->brush_fill, 3);
        EXPECT_EQ(s->brush_second, 1);
        EXPECT_EQ(s->outline_color, 2);
        EXPECT_EQ(std::vector<uint8_t>(s->pattern1, s->pattern1 + 8), std::vector<uint8_t>(8, 0xAA));
        EXPECT_EQ(std::vector<uint8_t>(s->pattern2, s->pattern2 + 8), std::vector<uint8_t>(8, 0x55));
        EXPECT_EQ(s->has_pattern1 + s->has_pattern2, 2);
    });
}

// Strokes and fills draw what the styled-drawing functions draw with the style the exports
// describe, and the temporary pens and brushes leave every byte of the style as it was.
TEST_F(StyleExportTest, StrokesAndFillsWithTemporaryPensAndBrushesKeepTheWholeStyle) {
    // Five (x, y) points each; star's edges cross, so its fill depends on the even-odd rule.
    const int16_t zigzag[] = {2, 30, 12, 4, 22, 30, 40, 10, 60, 44};
    const int16_t star[] = {30, 2, 40, 40, 4, 14, 56, 14, 20, 40};
    const uint16_t dash = 0x3C3C;
    const uint16_t solid = 0xFFFF;
    const uint16_t pair[2] = {1, 0};
    const uint8_t hatch[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each case: the export, and the style (from a default one) the same drawing is made with.
    const struct {
        const char* name;
        std::function<int32_t(Canvas*)> draw;
        std::function<void(DrawStyle*)> style;
        bool fill;
        const int16_t* points;
    } cases[] = {
        {"dashed pen", [&](Canvas* c) { return StrokePointsWith(c, zigzag, 5, 7, 1, 1, &dash); },
         [](DrawStyle* s) { s->pen_width = 1, s->dash_pattern = 0x3C3C, s->pen_dash = 2, s->dashed = 1; }, false,
         zigzag},
        {"wide solid pen", [&](Canvas* c) { return StrokePointsWith(c, zigzag, 5, 0, 2, 4, &solid); },
         [](DrawStyle* s) { s->pen_width = 4, s->pen_solid = 3; }, false, zigzag},
        {"brush with outline",
         [&](Canvas* c) { return FillPointsWith(c, star, 5, 3, 0, 0, 2, hatch, nullptr); },
         [&](DrawStyle* s) {
             // Matches FillPointsWith below: fill host 0 as index 1, outline on in index 3 (host
             // 2), hatch as the first pattern, no second pattern.
             s->brush_fill = 1, s->outline = 1, s->outline_color = 3, s->has_pattern1 = 1;
             std::memcpy(s->pattern1, hatch, 8);
         },
         true, star},
        {"solid brush", [&](Canvas* c) { return FillPointsSolidWith(c, star, 5, 0, kDirect4, 1, 0); },
         [](DrawStyle* s) { s->brush_fill = 4; }, true, star},
        {"halftone brush",
         [&](Canvas* c) { return FillPointsHalftoneWith(c, star, 5, 0, 0, 0, pair, 0, 0, 0, 0, 1); },
         [](DrawStyle* s) {
             // Matches the pair {1, 0}: fill index 2 and second colour 1, outline in index 2 from
             // the last argument, and both alternating patterns.
             s->brush_fill = 2, s->brush_second = 1, s->outline = 1, s->outline_color = 2;
             s->has_pattern1 = s->has_pattern2 = 1;
             std::memset(s->pattern1, 0xAA, 8);
             std::memset(s->pattern2, 0x55, 8);
         },
         true, star},
    };
    for (const auto& k : cases) {
        // A fresh reference surface per case; it is drawn before the paint, outside the engine.
        Reference ref(palette_);
        k.style(&ref.style);
        if (k.fill) FillStyledPoints(ref.painter, &ref.style, ref.array, k.points, 5);
        else StrokeStyledPoints(ref.painter, &ref.style, ref.array, k.points, 5);
        const PixelSet expected = Painted(ref.surface);
        // Guards against a reference that draws nothing, which would make the comparisons below
        // pass on two empty sets.
        ASSERT_FALSE(expected.empty()) << k.name;
        InPaint(50, [&](Canvas* c) {
            OnSlot(c, slot_a_);
            // A style unlike the temporary one in every field the pens and brushes set.
            const uint16_t other = 0x00FF;
            // Pen host 2, width 3, pattern 0x00FF and a brush in host 2 differ from every case's
            // temporary pen and brush, so any field left changed shows up in the byte comparison.
            ASSERT_EQ(SetPen(c, 2, 3, &other), VFW_OK);
            ASSERT_EQ(SetBrush(c, nullptr, 2, nullptr, 2, 1, 1), VFW_OK);
            const std::vector<uint8_t> before = StyleBytes(c->style);
            ASSERT_EQ(k.draw(c), VFW_OK) << k.name;
            EXPECT_EQ(StyleBytes(c->style), before) << k.name;
            // Compared ink by ink, so the exports must match the reference in colour as well as in
            // shape.
            for (int32_t i = 1; i < kInkCount; ++i) {
                EXPECT_EQ(PixelsIn(SlotSurface(slot_a_), 0, kInks[i]), PixelsIn(ref.surface, 0, kInks[i]))
                    << k.name << ", ink " << i;
            }
            // The style's own pen and brush draw through 61 and 64.
            c->painter->Clear(1);
            // Default style plus the case's fields, so 61 and 64 draw from a style equal to the
            // reference's and with count 5 must give the same pixel set.
            InitDrawStyle(c->style);
            k.style(c->style);
            ASSERT_EQ(k.fill ? FillPoints(c, k.points, 5, 0) : StrokePoints(c, k.points, 5, 0), VFW_OK);
            EXPECT_EQ(Painted(SlotSurface(slot_a_)), expected) << k.name << " from the style";
        });
    }
}

// On layer 0 of FIXED the canvas's clip adds the region's origin (10, 20); the direct clip does not.
TEST_F(StyleExportTest, SetClipAddsTheRegionOriginOnFixedLayerZeroAndTheDirectClipNever) {
    const struct {
        const char* where;
        int32_t layer_id;
        bool fixed;
        bool direct;
        // Clip (2, 3)-(9, 5) covers 8 x 3 pixels; on FIXED layer 0 the canvas clip moves it by
        // (10, 20) to (12, 23)-(19, 25).
        PixelSet clipped;  // in surface pixels, for the clip (2, 3)-(9, 5)
    } cases[] = {
        {"FIXED layer 0", 300, true, false, Rect(12, 23, 19, 25)},
        {"FIXED layer 0, direct", 300, true, true, Rect(2, 3, 9, 5)},
        {"offscreen slot", 50, false, false, Rect(2, 3, 9, 5)},
        {"offscreen slot, direct", 50, false, true, Rect(2, 3, 9, 5)},
    };
    for (const auto& k : cases) {
        InPaint(k.layer_id, [&](Canvas* c) {
            // On FIXED the canvas keeps the target it already has; only the palette and background
            // are set and the target cleared.
            if (!k.fixed) OnSlot(c, slot_a_);
            else Ready(c);
            ISurface* s = k.fixed ? FixedSurface() : SlotSurface(slot_a_);
            ASSERT_EQ((k.direct ? SetClipDirect : SetClip)(c, 2, 3, 9, 5), VFW_OK);
            // A fill far past every edge paints exactly the clip rectangle.
            ASSERT_EQ(FillRect(c, -1000, -1000, 1000, 1000, 0), VFW_OK);
            // Reads the buffer the canvas currently draws to, since the FIXED surface may hold
            // more than buffer 0.
            EXPECT_EQ(PixelsIn(s, c->buffer_index, kInks[1]), k.clipped) << k.where;
            // Leaves the canvas with a wide direct clip and a cleared target when the paint ends.
            SetClipDirect(c, 0, 0, 799, 479);
            c->painter->Clear(1);
        });
    }
}

TEST_F(StyleExportTest, CopyRectCopiesWithinTheCanvasTarget) {
    InPaint(50, [&](Canvas* c) {
        OnSlot(c, slot_a_);
        // Red 4 x 4 square (2, 2)-(5, 5), then a green 2 x 2 square at (3, 3)-(4, 4) inside it.
        ASSERT_EQ(FillRect(c, 2, 2, 5, 5, 0), VFW_OK);
        ASSERT_EQ(FillRect(c, 3, 3, 4, 4, 1), VFW_OK);
        // Right and bottom are excluded: 4 x 3 pixels from (2, 3).
        ASSERT_EQ(CopyRect(c, 2, 3, 6, 6, 0, 20, 30), VFW_OK);
        PixelSet red = Rect(2, 2, 5, 5);
        for (const auto& p : Rect(3, 3, 4, 4)) red.erase(p);
        for (const auto& p : Rect(20, 30, 23, 32)) red.insert(p);
        red.erase({21, 30}), red.erase({22, 30}), red.erase({21, 31}), red.erase({22, 31});
        EXPECT_EQ(PixelsIn(SlotSurface(slot_a_), 0, kInks[1]), red);
        EXPECT_EQ(PixelsIn(SlotSurface(slot_a_), 0, kInks[2]), (PixelSet{{3, 3}, {4, 3}, {3, 4}, {4, 4}, {21, 30},
                                                                        {22, 30}, {21, 31}, {22, 31}}));
    });
}

// Mode 1 copies from the other target into the canvas (with the region's origin on FIXED layer 0);
// other modes do the same except on FIXED layer 0, where the canvas's rectangle goes to the other.
TEST_F(StyleExportTest, CopyFromTargetCopiesByModeAndRefusesTargetsWithoutSurface) {
    const struct {
        const char* where;
        int32_t layer_id;
        int32_t mode;
        bool into_other;
        // The region's origin is (10, 20), so the FIXED cases add offset to x and twice offset to
        // y.
        int32_t offset;  // the region's origin on FIXED layer 0
    } cases[] = {
        {"slot, mode 1", 50, 1, false, 0},
        {"slot, mode 0", 50, 0, false, 0},
        {"FIXED, mode 1", 300, 1, false, 10},
        {"FIXED, mode 2", 300, 2, true, 10},
    };
    for (const auto& k : cases) {
        InPaint(k.layer_id, [&](Canvas* c) {
            // Slot B holds a green square at (1, 1)-(4, 4).
            OnSlot(c, slot_b_);
            // Slot B gets ink 2 (host 1) at (1, 1)-(4, 4), a 4 x 4 green square.
            ASSERT_EQ(FillRect(c, 1, 1, 4, 4, 1), VFW_OK);
            if (k.layer_id == 50) OnSlot(c, slot_a_);
            else (VFW_Select_Target(c, 0), Ready(c));
            ISurface* mine = k.layer_id == 50 ? SlotSurface(slot_a_) : FixedSurface();
            const int32_t buffer = c->buffer_index;
            if (k.into_other) {
                // Blue (host 2) rectangle in the canvas; mode 2 on FIXED sends the canvas's
                // rectangle (2, 3)-(6, 7), 4 x 4 pixels, to slot B at (30, 31).
                ASSERT_EQ(FillRect(c, 2, 3, 5, 6, 2), VFW_OK);  // lands at (12, 23)-(15, 26)
                ASSERT_EQ(CopyFromTarget(c, slot_b_, 2, 3, 6, 7, 30, 31, k.mode), VFW_OK);
                EXPECT_EQ(PixelsIn(SlotSurface(slot_b_), 0, kInks[3]), Rect(30, 31, 33, 34)) << k.where;
            } else {
                // The 4 x 4 from slot B at (1, 1) is the whole green square; it lands at (2,
                // 3)-(5, 6), or at (12, 23)-(15, 26) on FIXED with mode 1.
                ASSERT_EQ(CopyFromTarget(c, slot_b_, 2, 3, 6, 7, 1, 1, k.mode), VFW_OK);
                EXPECT_EQ(PixelsIn(mine, buffer, kInks[2]), Rect(2 + k.offset, 3 + 2 * k.offset, 5 + k.offset,
                                                               6 + 2 * k.offset))
                    << k.where;
            }
            // Targets without a surface: a free slot, VIEW's missing third layer, outside 0..12.
            int32_t free_slot = 0;
            // Created and then deleted, so free_slot is an id that currently has no surface.
            ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_FIXED, 4, 4, &free_slot), VFW_OK);
            VFW_Delete_Offscreen(free_slot);
            for (int32_t other : {free_slot, 13, -1, INT_MIN}) {
                // Each refusal answers VFW_E_HANDLE; 13 is just past the range 0..12.
                EXPECT_EQ(CopyFromTarget(c, other, 0, 0, 4, 4, 0, 0, 1), VFW_E_HANDLE) << other;
            }
            if (k.layer_id == 50) {
                // Target 2 is checked only from the slot canvas on layer id 50.
                EXPECT_EQ(CopyFromTarget(c, 2, 0, 0, 4, 4, 0, 0, 1), VFW_E_HANDLE);
            }
            c->painter->Clear(1);
        });
    }
}

TEST_F(StyleExportTest, CopyTargetCopiesBetweenAnyTwoTargetsOfTheCanvas) {
    InPaint(50, [&](Canvas* c) {
        OnSlot(c, slot_b_);
        // All of slot B in blue (host 2), so a copy into it shows as red on blue.
        ASSERT_EQ(FillRect(c, 0, 0, kW - 1, kH - 1, 2), VFW_OK);
        OnSlot(c, slot_a_);
        // A red 4 x 3 rectangle (10, 10)-(13, 12) in slot A.
        ASSERT_EQ(FillRect(c, 10, 10, 13, 12, 0), VFW_OK);
        // From the canvas's own target into another one, then back from another.
        ASSERT_EQ(CopyTarget(c, slot_a_, slot_b_, 10, 10, 4, 3, 40, 20), VFW_OK);
        EXPECT_EQ(PixelsIn(SlotSurface(slot_b_), 0, kInks[1]), Rect(40, 20, 43, 22));
        // 3 x 2 from (39, 19) of slot B: row 19 is all blue, row 20 is blue at x 39 and red at 40
        // and 41. At (0, 0) of slot A this gives blue (0..2, 0) and (0, 1), and red (1, 1) and (2,
        // 1).
        ASSERT_EQ(CopyTarget(c, slot_b_, slot_a_, 39, 19, 3, 2, 0, 0), VFW_OK);
        EXPECT_EQ(PixelsIn(SlotSurface(slot_a_), 0, kInks[3]), (PixelSet{{0, 0}, {1, 0}, {2, 0}, {0, 1}}));
        PixelSet red = Rect(10, 10, 13, 12);
        red.insert({1, 1});
        red.insert({2, 1});
        EXPECT_EQ(PixelsIn(SlotSurface(slot_a_), 0, kInks[1]), red);
        // 13 is outside the target range; the next call refuses target 2 as the destination.
        EXPECT_EQ(CopyTarget(c, 13, slot_a_, 0, 0, 4, 4, 0, 0), VFW_E_HANDLE);
        EXPECT_EQ(CopyTarget(c, slot_a_, 2, 0, 0, 4, 4, 0, 0), VFW_E_HANDLE);
        ::Canvas groupless;
        // A zeroed canvas answers VFW_E_NOT_STARTED, unlike a null canvas, which answers
        // VFW_E_HANDLE.
        std::memset(&groupless, 0, sizeof groupless);
        EXPECT_EQ(CopyTarget(&groupless, slot_a_, slot_b_, 0, 0, 4, 4, 0, 0), VFW_E_NOT_STARTED);
    });
}

TEST_F(StyleExportTest, DrawPointDrawsOnePixelUnlessTheColourIsIndexZeroAndRemembersThePlace) {
    const struct {
        int32_t x, y, host;
        PixelSet pixels;
    } cases[] = {
        {7, 9, 0, {{7, 9}}},
        {0, 0, kDirect4, {{0, 0}}},
        {5, 6, kFreeHost, {}},  // maps to index 0: nothing drawn
        {0x10005, -1, 1, {}},   // 16 bits: (5, -1), outside the slot
    };
    InPaint(50, [&](Canvas* c) {
        OnSlot(c, slot_a_);
        for (const auto& k : cases) {
            c->painter->Clear(1);
            ASSERT_EQ(DrawPoint(c, k.x, k.y, k.host), VFW_OK);
            EXPECT_EQ(Painted(SlotSurface(slot_a_)), k.pixels) << k.x << "," << k.y;
            // last_x and last_y are compared as int16_t, so 0x10005 is expected to be stored as 5
            // even though no pixel is drawn.
            EXPECT_EQ(c->style->last_x, static_cast<int16_t>(k.x));
            EXPECT_EQ(c->style->last_y, static_cast<int16_t>(k.y));
        }
    });
}

TEST_F(StyleExportTest, EllipsesAndCirclesDrawWhatTheStyledFunctionsDraw) {
    const struct {
        const char* name;
        std::function<int32_t(Canvas*)> draw;
        std::function<void(Reference&)> expect;
    } cases[] = {
        {"filled ellipse", [](Canvas* c) { return FillEllipse(c, 5, 4, 40, 22, 1); },
         [](Reference& r) { FillStyledEllipse(r.painter, &r.style, r.array, 5, 4, 40, 22, 2); }},
        {"filled ellipse up and left", [](Canvas* c) { return FillEllipse(c, 60, 40, -13, -30, kDirect4); },
         [](Reference& r) { FillStyledEllipse(r.painter, &r.style, r.array, 60, 40, -13, -30, 4); }},
        {"ellipse", [](Canvas* c) { return DrawEllipse(c, 30, 24, 25, 12, 0); },
         [](Reference& r) { DrawPointEllipse(r.painter, &r.style, r.array, 30, 24, 25, 12, 1); }},
        {"circle", [](Canvas* c) { return DrawCircle(c, 30, 24, 20, 2); },
         [](Reference& r) { DrawPointEllipse(r.painter, &r.style, r.array, 30, 24, 20, 20, 3); }},
    };
    for (const auto& k : cases) {
        Reference ref(palette_);
        k.expect(ref);
        const PixelSet expected = Painted(ref.surface);
        // More than 40 pixels, so each shape is clearly drawn and not just a few points.
        ASSERT_GT(expected.size(), 40u) << k.name;
        InPaint(50, [&](Canvas* c) {
            OnSlot(c, slot_a_);
            ASSERT_EQ(k.draw(c), VFW_OK);
            for (int32_t i = 1; i < kInkCount; ++i) {
                EXPECT_EQ(PixelsIn(SlotSurface(slot_a_), 0, kInks[i]), PixelsIn(ref.surface, 0, kInks[i]))
                    << k.name << ", ink " << i;
            }
        });
    }
}

// -1 for a missing canvas, painter, style or array, for null host pointers and negative counts;
// such calls change neither the style nor a pixel.
TEST_F(StyleExportTest, BadCanvasesNullPointersAndNegativeCountsAnswerMinusOneAndChangeNothing) {
    const int16_t pts[] = {1, 1, 20, 1, 20, 20};
    const uint16_t dash = 0xF0F0;
    const uint16_t pair[2] = {1, 2};
    // Every export on a canvas, with good arguments.
    const std::vector<std::pair<const char*, std::function<int32_t(Canvas*)>>> all = {
        {"Set_Clip", [](Canvas* c) { return SetClip(c, 0, 0, 9, 9); }},
        {"Set_Clip_Direct", [](Canvas* c) { return SetClipDirect(c, 0, 0, 9, 9); }},
        {"Set_Pen", [&](Canvas* c) { return SetPen(c, 0, 1, &dash); }},
        {"Set_Pen_Dotted", [](Canvas* c) { return SetPenDotted(c, 0, 1); }},
        {"Stroke_Points", [&](Canvas* c) { return StrokePoints(c, pts, 3, 0); }},
        {"Stroke_Points_With", [&](Canvas* c) { return StrokePointsWith(c, pts, 3, 0, 1, 1, &dash); }},
        {"Set_Brush", [](Canvas* c) { return SetBrush(c, nullptr, 1, nullptr, 1, 0, 1); }},
        {"Set_Brush_Halftone", [&](Canvas* c) { return SetBrushHalftone(c, 0, 0, pair, 0, 0, 0, 0, 1); }},
        {"Fill_Points", [&](Canvas* c) { return FillPoints(c, pts, 3, 0); }},
        {"Fill_Points_With", [&](Canvas* c) { return FillPointsWith(c, pts, 3, 0, 1, 0, 1, nullptr, nullptr); }},
        {"Fill_Points_Solid_With", [&](Canvas* c) { return FillPointsSolidWith(c, pts, 3, 0, 1, 0, 1); }},
        {"Fill_Points_Halftone_With",
         [&](Canvas* c) { return FillPointsHalftoneWith(c, pts, 3, 0, 0, 0, pair, 0, 0, 0, 0, 1); }},
        {"Draw_Point", [](Canvas* c) { return DrawPoint(c, 1, 1, 1); }},
        {"Fill_Rect", [](Canvas* c) { return FillRect(c, 0, 0, 9, 9, 1); }},
        {"Copy_Rect", [](Canvas* c) { return CopyRect(c, 0, 0, 4, 4, 0, 8, 8); }},
        {"Copy_From_Target", [this](Canvas* c) { return CopyFromTarget(c, slot_b_, 0, 0, 4, 4, 0, 0, 1); }},
        {"Fill_Ellipse", [](Canvas* c) { return FillEllipse(c, 0, 0, 9, 9, 1); }},
        {"Draw_Ellipse", [](Canvas* c) { return DrawEllipse(c, 9, 9, 5, 3, 1); }},
        {"Draw_Circle", [](Canvas* c) { return DrawCircle(c, 9, 9, 5, 1); }},
    };
    // Host pointers the exports would read.
    const std::vector<std::pair<const char*, std::function<int32_t(Canvas*)>>> bad_pointers = {
        {"Set_Pen null pattern", [](Canvas* c) { return SetPen(c, 0, 1, nullptr); }},
        {"Stroke_Points null", [](Canvas* c) { return StrokePoints(c, nullptr, 3, 0); }},
        {"Stroke_Points -1", [&](Canvas* c) { return StrokePoints(c, pts, -1, 0); }},
        {"Stroke_Points INT_MIN", [&](Canvas* c) { return StrokePoints(c, pts, INT_MIN, 0); }},
        {"Stroke_Points_With null", [&](Canvas* c) { return StrokePointsWith(c, nullptr, 3, 0, 1, 1, &dash); }},
        {"Stroke_Points_With -3", [&](Canvas* c) { return StrokePointsWith(c, pts, -3, 0, 1, 1, &dash); }},
        {"Stroke_Points_With null pattern", [&](Canvas* c) { return StrokePointsWith(c, pts, 3, 0, 1, 1, nullptr); }},
        {"Set_Brush_Halftone null", [](Canvas* c) { return SetBrushHalftone(c, 0, 0, nullptr, 0, 0, 0, 0, 1); }},
        {"Fill_Points null", [](Canvas* c) { return FillPoints(c, nullptr, 3, 0); }},
        {"Fill_Points -1", [&](Canvas* c) { return FillPoints(c, pts, -1, 0); }},
        {"Fill_Points_With null", [](Canvas* c) { return FillPointsWith(c, nullptr, 3, 0, 1, 0, 1, nullptr, nullptr); }},
        {"Fill_Points_With -1", [&](Canvas* c) { return FillPointsWith(c, pts, -1, 0, 1, 0, 1, nullptr, nullptr); }},
        {"Fill_Points_Solid_With null", [](Canvas* c) { return FillPointsSolidWith(c, nullptr, 3, 0, 1, 0, 1); }},
        {"Fill_Points_Solid_With -1", [&](Canvas* c) { return FillPointsSolidWith(c, pts, -1, 0, 1, 0, 1); }},
        {"Fill_Points_Halftone_With null",
         [&](Canvas* c) { return FillPointsHalftoneWith(c, nullptr, 3, 0, 0, 0, pair, 0, 0, 0, 0, 1); }},
        {"Fill_Points_Halftone_With null pair",
         [&](Canvas* c) { return FillPointsHalftoneWith(c, pts, 3, 0, 0, 0, nullptr, 0, 0, 0, 0, 1); }},
        {"Fill_Points_Halftone_With -1",
         [&](Canvas* c) { return FillPointsHalftoneWith(c, pts, -1, 0, 0, 0, pair, 0, 0, 0, 0, 1); }},
    };
    // Every export with good arguments and a null canvas answers VFW_E_HANDLE.
    for (const auto& [name, call] : all) EXPECT_EQ(call(nullptr), VFW_E_HANDLE) << name;
    // CopyTarget takes part only here, since it is not in the list above.
    EXPECT_EQ(CopyTarget(nullptr, 0, 0, 0, 0, 1, 1, 0, 0), VFW_E_HANDLE);
    InPaint(50, [&](Canvas* c) {
        OnSlot(c, slot_a_);
        // Existing pixels, so the final comparison can see a change made by any refused call.
        ASSERT_EQ(FillRect(c, 30, 30, 40, 40, 2), VFW_OK);
        const PixelSet pixels = Painted(SlotSurface(slot_a_));
        const std::vector<uint8_t> style = StyleBytes(c->style);
        for (const auto& [name, call] : bad_pointers) {
            // Each refused call must also leave every byte of the style as it was.
            EXPECT_EQ(call(c), VFW_E_HANDLE) << name;
            EXPECT_EQ(StyleBytes(c->style), style) << name;
        }
        // The same canvas without one of the pieces it draws with: only the exports that need none
        // of the missing ones go on.
        ::Canvas copy = *c;
        for (const char* missing : {"painter", "style", "array"}) {
            ::Canvas broken = copy;
            if (std::string(missing) == "painter") broken.painter = nullptr;
            if (std::string(missing) == "style") broken.style = nullptr;
            if (std::string(missing) == "array") broken.vertex_array = nullptr;
            for (const auto& [name, call] : all) {
                const std::string n = name;
                // Pen and brush setters need only the style, clip and copy exports only the
                // painter, Fill_Rect everything but the style, and every other export all three. A
                // call whose missing piece it does not need is not made.
                const bool pen_or_brush = n.rfind("Set_Pen", 0) == 0 || n.rfind("Set_Brush", 0) == 0;
                const bool painter_only = n.rfind("Set_Clip", 0) == 0 || n.rfind("Copy_", 0) == 0;
                const bool needs = pen_or_brush      ? std::string(missing) == "style"
                                   : painter_only    ? std::string(missing) == "painter"
                                   : n == "Fill_Rect" ? std::string(missing) != "style"
                                                      : true;
                if (needs) {
                    EXPECT_EQ(call(&broken), VFW_E_HANDLE) << name << " without " << missing;
                }
            }
        }
        // After all the refused calls, the pixels and the style are the same as before them.
        EXPECT_EQ(Painted(SlotSurface(slot_a_)), pixels);
        EXPECT_EQ(StyleBytes(c->style), style);
    });
}

}  // namespace
