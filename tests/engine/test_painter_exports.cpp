// The painter-access exports through the ordinal table on a started engine, called from a paint
// callback on an ARGB1555 offscreen slot of GUIDE: what reaches the painter, what the canvas's
// style records, what reaches the pixels, and what the exports refuse.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/ExportTable.h"
#include "layers/Canvas.h"
#include "layers/Offscreen.h"
#include "platform/Memory.h"
#include "render/FormatPainter.h"
#include "render/Palette.h"
#include "render/Surface.h"
#include "render/VertexArray.h"
#include "support/EngineFixture.h"
#include "vfw.h"

using namespace vfw;

namespace {

// The function an ordinal resolves to, as the host would bind it.
template <class Fn>
Fn Ordinal(uint32_t ordinal) {
    // Looks the ordinal up in the engine's table and casts its function to the signature the
    // caller names, as a host binding the export would; an unknown ordinal gives null.
    const OrdinalEntry* e = FindOrdinal(ordinal);
    return e ? reinterpret_cast<Fn>(e->function) : nullptr;
}

using Fn1 = int32_t (*)(Canvas*, int32_t);
using Fn2 = int32_t (*)(Canvas*, int32_t, int32_t);
using Fn3 = int32_t (*)(Canvas*, int32_t, int32_t, int32_t);
using Fn4 = int32_t (*)(Canvas*, int32_t, int32_t, int32_t, int32_t);
using Fn6 = int32_t (*)(Canvas*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using PointsFn = int32_t (*)(Canvas*, int32_t, const int16_t*);
using FanExFn = int32_t (*)(Canvas*, int32_t, const int16_t*, int32_t);
using ImagesFn = int32_t (*)(Canvas*, int32_t, int32_t, void**);
using BindFn = int32_t (*)(Canvas*, void*, int32_t);
using PixelsFn = int32_t (*)(Canvas*, int32_t, int32_t, const void*);
using AuxFn = int32_t (*)(Canvas*, int32_t, const int32_t*);
using ColorsFn = int32_t (*)(Canvas*, int32_t, const uint32_t*);

// Width and height in pixels of the offscreen slot; Drawn, ClearSlot and the pattern pixels all
// use it.
constexpr int32_t kSide = 32;

// The work for the current paint; InPaint sets it only for the span of one synchronous update, and
// SetUp and TearDown clear it so a closure with dangling captures never runs.
std::function<void(Canvas*)> g_work;
// Paint callback placed in the canvas spec: runs the work for any code but 3, only while one is
// set, and always answers 0.
int32_t RunWork(Canvas* c, int32_t, int32_t code) {
    if (code != 3 && g_work) g_work(c);
    return 0;
}

// The slot is ARGB1555, so while it is the selected target the painter is a Painter1555 and these
// casts read its raster context and capability bits.
const RasterContext& ContextOf(Canvas* c) { return static_cast<Painter1555*>(c->painter)->Context(); }
uint32_t CapsOf(Canvas* c) { return static_cast<Painter1555*>(c->painter)->Capabilities(); }

// Copies the first 20 bytes of the style record so tests can check single bytes by index (0 to 19)
// and compare whole records before and after a call.
std::vector<uint8_t> StyleBytes(const Canvas* c) {
    const auto* p = reinterpret_cast<const uint8_t*>(c->style);
    return std::vector<uint8_t>(p, p + 20);
}

class PainterExportTest : public ::testing::Test {
protected:
    // The engine must start before the region, offscreen slot and palette can be made; the slot
    // number lands in slot_ and the palette holds 16 entries.
    void SetUp() override {
        g_work = nullptr;
        ASSERT_EQ(root_.Start(), VFW_OK);
        region_ = VFW_Create_Region(0, 0, 64, 64, 1);
        ASSERT_NE(region_, nullptr);
        ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_GUIDE, kSide, kSide, &slot_), VFW_OK);
        void* palette = nullptr;
        ASSERT_EQ(CreatePalette(16, IID_PALETTE, &palette), MCOM_OK);
        // The factory hands back a void* to the IPalette interface, so it is cast to that first
        // and then down to Palette.
        palette_ = static_cast<Palette*>(static_cast<IPalette*>(palette));
    }
    void TearDown() override {
        g_work = nullptr;
        Exit();
    }
    // The palette goes back to the engine's allocator before the engine ends.
    void Exit() {
        // Clearing palette_ lets a test call Exit itself and TearDown call it again without a
        // second Release.
        if (palette_) palette_->Release();
        palette_ = nullptr;
        VFW_Exit();
    }

    // Runs `work` once in a paint of the region's GUIDE canvas, drawing on the offscreen slot with
    // `colors` as the canvas's colour table, and waits for it.
    void InPaint(std::function<void(Canvas*)> work, ColorTable* colors = nullptr) {
        // One spec with RunWork as its callback, and a list that holds only that spec.
        CanvasSpec spec{&RunWork, 200, 1, 0, {0, 0, 0}};
        CanvasSpecList list{1, &spec};
        // With no table passed, the canvas gets no colour table, so c->colors stays null.
        ASSERT_EQ(VFW_Attach_Region(region_, &list, colors), VFW_OK);
        // The slot is copied for the closure; ran is taken by reference, which holds because
        // g_work is cleared before InPaint returns.
        const int32_t slot = slot_;
        bool ran = false;
        g_work = [slot, &ran, work = std::move(work)](Canvas* c) {
            ran = true;
            // Selecting the slot points the painter at the offscreen, so drawing lands in the
            // pixels that Pixel reads. A failed ASSERT here leaves only this closure, skipping the
            // work.
            ASSERT_EQ(VFW_Select_Target(c, slot), VFW_OK);
            ASSERT_NE(c->painter, nullptr);
            ASSERT_NE(c->style, nullptr);
            work(c);
            // Target 0 is selected again once the work is done, before the paint ends.
            VFW_Select_Target(c, 0);
        };
        // With VFW_UPDATE_SYNC the update waits for the paint, so on return the work has run and
        // its pixels are in the slot.
        ASSERT_EQ(VFW_Update_Region(region_, &list, VFW_UPDATE_SYNC), VFW_OK);
        g_work = nullptr;
        ASSERT_TRUE(ran) << "the paint ran";
    }

    // Reads the 16-bit pixel from buffer 0; stride is in bytes and each pixel takes 2, so (3, 2)
    // with a 64-byte stride starts at byte 134. memcpy avoids relying on the pointer's alignment.
    uint16_t Pixel(int x, int y) {
        auto* s = static_cast<Surface*>(EngineOffscreenTable()->SurfaceOf(slot_));
        const SurfaceBuffer* b = s->Buffer(0);
        uint16_t v = 0;
        std::memcpy(&v, b->pixels + y * b->stride + 2 * x, sizeof v);
        return v;
    }
    // Every non-zero pixel in row-major order, so two draws can be compared exactly.
    std::vector<std::pair<int, int>> Drawn() {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (Pixel(x, y) != 0) out.push_back({x, y});
        return out;
    }
    // Zeroes stride times height bytes of buffer 0 so the next check sees only the next draw.
    void ClearSlot() {
        auto* s = static_cast<Surface*>(EngineOffscreenTable()->SurfaceOf(slot_));
        const SurfaceBuffer* b = s->Buffer(0);
        std::memset(b->pixels, 0, static_cast<size_t>(b->stride) * b->height);
    }

    // Starts the engine in SetUp; Exit stops it.
    enginetest::EngineRoot root_;
    Region* region_ = nullptr;
    int32_t slot_ = 0;
    Palette* palette_ = nullptr;
};

// Host capability bits from the table of 16: the painter capabilities each sets and the style bytes
// it writes; bits that stand for nothing and bits 16-31 change nothing.
TEST_F(PainterExportTest, CapabilityBitsEnableAndDisableTheirPainterCapabilityAndStyleByte) {
    // mask goes to enable (95) and disable (96); caps are the painter bits expected to follow it,
    // bytes the style indices expected to become 1 and then 0.
    const struct {
        int32_t mask;
        uint32_t caps;
        std::vector<int> bytes;
    } cases[] = {
        {0x2001, CAP_POLYGON_PATTERN | CAP_BLEND, {0, 6}},
        {0x10000, 0, {}},
        {static_cast<int32_t>(0xFFFF0E00u), 0, {}},
        {0x8000, CAP_ALPHA_MODE, {19}},  // the byte after the state-pushed byte
        {0x0104, CAP_LINE_STIPPLE | CAP_POLYGON_PATTERN, {3, 6}},
        {0x5002, 0x10000 | 0x20000 | 0x800, {11, 16, 17}},
        {0x00F8, 0x20 | CAP_LINE_SMOOTH | CAP_POLYGON_EDGES | 0x2 | 0x200, {1, 2, 4, 5, 9}},
    };
    auto enable = Ordinal<Fn1>(95);
    auto disable = Ordinal<Fn1>(96);
    ASSERT_TRUE(enable && disable);
    InPaint([&](Canvas* c) {
        for (const auto& k : cases) {
            // Expectations are built from the state before the call, so earlier rows leave no
            // trace in later ones.
            const uint32_t caps0 = CapsOf(c);
            const std::vector<uint8_t> style0 = StyleBytes(c);
            EXPECT_EQ(enable(c, k.mask), VFW_OK);
            EXPECT_EQ(CapsOf(c), caps0 | k.caps) << std::hex << k.mask;
            std::vector<uint8_t> want = style0;
            for (int b : k.bytes) want[b] = 1;
            EXPECT_EQ(StyleBytes(c), want) << std::hex << k.mask;
            EXPECT_EQ(disable(c, k.mask), VFW_OK);
            EXPECT_EQ(CapsOf(c), caps0 & ~k.caps) << std::hex << k.mask;
            // Disable clears the listed bytes and caps even if they were set before enable.
            for (int b : k.bytes) want[b] = 0;
            EXPECT_EQ(StyleBytes(c), want) << std::hex << k.mask;
        }
    });
}

// Type n switches capability 0x1000 shifted left by n and style byte 12 + n; type 2 gives 0x4000
// and byte 14. The third argument (77, then 0) changes nothing the test sees.
TEST_F(PainterExportTest, FeatureTypesZeroToThreeSwitchCapabilitiesFrom0x1000AndStyleBytesFrom12) {
    const struct {
        int32_t type;
        uint32_t cap;
        int byte;
    } cases[] = {{0, 0x1000, 12}, {1, 0x2000, 13}, {2, 0x4000, 14}, {3, 0x8000, 15}};
    auto disable = Ordinal<Fn2>(92);
    auto enable = Ordinal<Fn2>(93);
    ASSERT_TRUE(enable && disable);
    InPaint([&](Canvas* c) {
        for (const auto& k : cases) {
            const uint32_t caps0 = CapsOf(c);
            std::vector<uint8_t> want = StyleBytes(c);
            EXPECT_EQ(enable(c, k.type, 77), VFW_OK);
            want[k.byte] = 1;
            EXPECT_EQ(CapsOf(c), caps0 | k.cap) << k.type;
            EXPECT_EQ(StyleBytes(c), want) << k.type;
            EXPECT_EQ(disable(c, k.type, 77), VFW_OK);
            want[k.byte] = 0;
            EXPECT_EQ(CapsOf(c), caps0 & ~k.cap) << k.type;
            EXPECT_EQ(StyleBytes(c), want) << k.type;
        }
        // Type 2 is left on, so a refused disable that still cleared it would show in the checks
        // after the loop.
        enable(c, 2, 0);
        const uint32_t caps = CapsOf(c);
        const std::vector<uint8_t> style = StyleBytes(c);
        // Any type outside 0 to 3, including both int32 limits, is refused by both exports and
        // changes neither caps nor style.
        for (int32_t bad : {4, -1, INT_MIN, INT_MAX}) {
            EXPECT_EQ(disable(c, bad, 0), VFW_E_HANDLE) << bad;
            EXPECT_EQ(enable(c, bad, 0), VFW_E_HANDLE) << bad;
        }
        EXPECT_EQ(CapsOf(c), caps);
        EXPECT_EQ(StyleBytes(c), style);
    });
}

// Width (98) and stipple (99) reach both painter and style; push (80) and pop (79) flip one style
// flag; the bitmap offset (123) is recorded in the style with its sign.
TEST_F(PainterExportTest, LineSetUpStateAndBitmapOffsetReachPainterAndStyle) {
    InPaint([&](Canvas* c) {
        EXPECT_EQ(Ordinal<Fn2>(98)(c, 5, 0), VFW_OK);
        EXPECT_EQ(ContextOf(c).line_width, 5);
        EXPECT_EQ(c->style->line_width, 5);
        EXPECT_EQ(Ordinal<Fn1>(99)(c, 0x0F0F), VFW_OK);
        EXPECT_EQ(ContextOf(c).stipple_pattern, 0x0F0F);
        EXPECT_EQ(c->style->line_stipple, 0x0F0F);

        // Popping with nothing pushed still answers VFW_OK and leaves the flag at 0.
        EXPECT_EQ(Ordinal<Fn2>(79)(c, 0, 0), VFW_OK);
        EXPECT_EQ(c->style->state_pushed, 0);
        EXPECT_EQ(Ordinal<Fn2>(80)(c, 0, 0), VFW_OK);
        EXPECT_EQ(c->style->state_pushed, 1);
        EXPECT_EQ(Ordinal<Fn2>(79)(c, 0, 0), VFW_OK);
        EXPECT_EQ(c->style->state_pushed, 0);

        EXPECT_EQ(Ordinal<Fn2>(123)(c, 7, -3), VFW_OK);
        EXPECT_EQ(c->style->bitmap_x, 7);
        EXPECT_EQ(c->style->bitmap_y, -3);
    });
}

// The origin is kept as 16-bit values and given to the painter through the canvas's routine;
// reapplying gives the painter the kept origin again.
TEST_F(PainterExportTest, OriginIsKeptWithTheCanvasAndAppliedAgain) {
    InPaint([&](Canvas* c) {
        // Only the low 16 bits are kept: 0x10006 becomes 6. The third argument (99) is not used.
        EXPECT_EQ(Ordinal<Fn3>(122)(c, 5, 0x10006, 99), VFW_OK);
        EXPECT_EQ(c->origin_x, 5);
        EXPECT_EQ(c->origin_y, 6);
        EXPECT_EQ(ContextOf(c).origin_x, 5);
        EXPECT_EQ(ContextOf(c).origin_y, 6);
        // The painter's origin is reset directly, bypassing the canvas, so only the kept values
        // can bring 5 and 6 back.
        c->painter->SetOrigin(0, 0);
        // Reapply takes four arguments that do not affect the origin it gives the painter.
        EXPECT_EQ(Ordinal<Fn4>(89)(c, 1, 2, 3, 4), VFW_OK);
        EXPECT_EQ(ContextOf(c).origin_x, 5);
        EXPECT_EQ(ContextOf(c).origin_y, 6);
        Ordinal<Fn3>(122)(c, 0, 0, 0);
    });
}

// Host indices reach the painter through the canvas's colour table; a direct index (bit 0x400)
// needs no table entry. Indices that name nothing answer -1 and keep the colour.
TEST_F(PainterExportTest, ColorIndicesMapThroughTheColorTableOrDirectly) {
    // The comments give each colour's ARGB1555 value as the painter stores it.
    ASSERT_EQ(palette_->SetEntry(3, 0xFF0000FFu), MCOM_OK);  // blue: ARGB1555 0x801F
    ASSERT_EQ(palette_->SetEntry(5, 0xFFFF0000u), MCOM_OK);  // red: 0xFC00
    ASSERT_EQ(palette_->SetEntry(9, 0xFF00FF00u), MCOM_OK);  // green: 0x83E0
    // A host index i names entries[i], whose first field is the palette index: host 0 gives
    // palette 9 (green), host 1 palette 5 (red), host 2 is the free entry.
    ColorTableEntry entries[3] = {{9, 0, 1, {}}, {5, 0, 2, {}}, {3, 0, 0, {}}};  // entry 2 is free
    ColorTable table{3, 2, 0, entries};
    auto set_index = Ordinal<Fn1>(101);
    auto set_background = Ordinal<Fn1>(103);
    ASSERT_TRUE(set_index && set_background);
    InPaint(
        [&](Canvas* c) {
            c->painter->SetPalette(palette_);
            const struct {
                int32_t host;
                uint32_t color;
            } good[] = {{0, 0x83E0}, {1, 0xFC00}, {0x403, 0x801F}, {0x405, 0xFC00}};
            for (const auto& k : good) {
                // The colour is reset to black each time, so the check sees only this call's
                // result.
                c->painter->SetColor(0, 0, 0, 255);
                EXPECT_EQ(set_index(c, k.host), VFW_OK) << k.host;
                EXPECT_EQ(ContextOf(c).color, k.color) << k.host;
            }
            // 2 is the free entry, 3 lies past the three entries, and 0x3FF has no direct bit; -1
            // and INT_MIN are refused too.
            for (int32_t bad : {2, 3, 0x3FF, -1, INT_MIN}) {
                EXPECT_EQ(set_index(c, bad), VFW_E_HANDLE) << bad;
                EXPECT_EQ(set_background(c, bad), VFW_E_HANDLE) << bad;
                // The last good index was 0x405 (red, 0xFC00); refused calls of either export
                // leave it.
                EXPECT_EQ(ContextOf(c).color, 0xFC00u) << bad;
            }
            // The background shows in a clear.
            EXPECT_EQ(set_background(c, 0x403), VFW_OK);
            // The clear fills with the background set just before, so both corners of the slot
            // read blue 0x801F after the paint.
            EXPECT_EQ(VFW_Clear(c, 2), VFW_OK);
            // The palette is detached before the paint ends, so the painter keeps no pointer to
            // the test's palette.
            c->painter->SetPalette(nullptr);
        },
        &table);
    EXPECT_EQ(Pixel(0, 0), 0x801F);
    EXPECT_EQ(Pixel(kSide - 1, kSide - 1), 0x801F);
}

// With no colour table attached, a direct index still maps through the palette while plain index 0
// is refused.
TEST_F(PainterExportTest, DirectIndexNeedsNoColorTable) {
    ASSERT_EQ(palette_->SetEntry(5, 0xFFFF0000u), MCOM_OK);
    InPaint([&](Canvas* c) {
        ASSERT_EQ(c->colors, nullptr);
        c->painter->SetPalette(palette_);
        EXPECT_EQ(Ordinal<Fn1>(101)(c, 0x405), VFW_OK);
        EXPECT_EQ(ContextOf(c).color, 0xFC00u);
        EXPECT_EQ(Ordinal<Fn1>(101)(c, 0), VFW_E_HANDLE);
        c->painter->SetPalette(nullptr);
    });
}

// A pattern made by the image store, bound and filled with pixels, shows in an even-odd fill once
// the pattern capability is on: row j of the fill copies pattern row j mod 32 from its left end.
TEST_F(PainterExportTest, BoundPatternShowsInEvenOddFillsWithThePatternCapability) {
    void* images[2] = {nullptr, nullptr};
    // With a null canvas, ordinal 116 fills two distinct, non-null handles from the image store.
    ASSERT_EQ(Ordinal<ImagesFn>(116)(nullptr, 2, 0, images), VFW_OK);
    ASSERT_NE(images[0], nullptr);
    ASSERT_NE(images[1], nullptr);
    ASSERT_NE(images[0], images[1]);
    std::vector<uint16_t> pixels(kSide * kSide);
    for (int r = 0; r < kSide; ++r)
        for (int col = 0; col < kSide; ++col) pixels[r * kSide + col] = static_cast<uint16_t>(0x8000 | (r << 5) | col);
    // Corners (2,3), (9,3), (9,8), (2,8) as x, y pairs.
    const int16_t square[] = {2, 3, 9, 3, 9, 8, 2, 8};
    InPaint([&](Canvas* c) {
        EXPECT_EQ(Ordinal<BindFn>(117)(c, images[0], 0), VFW_OK);
        EXPECT_EQ(c->pattern, images[0]);
        EXPECT_EQ(ContextOf(c).pattern, images[0]);
        EXPECT_EQ(Ordinal<PixelsFn>(118)(c, kSide, kSide, pixels.data()), VFW_OK);
        // Mask 0x1 turns on the pattern capability; the fill colour below is white, so pixels
        // showing that colour would mean the pattern was not used.
        EXPECT_EQ(Ordinal<Fn1>(95)(c, 0x1), VFW_OK);
        VFW_Set_Color(c, 255, 255, 255, 255);
        EXPECT_EQ(VFW_Fill_Even_Odd(c, 4, square), VFW_OK);
    });
    // Rows 3 to 8 and columns 2 to 8 are covered; pixel (x, y) must hold pattern row y, column x -
    // 2, so (5, 4) reads 0x8083. Column 9 is left out of the check.
    for (int y = 3; y <= 8; ++y)
        for (int x = 2; x < 9; ++x) EXPECT_EQ(Pixel(x, y), 0x8000 | (y << 5) | (x - 2)) << x << "," << y;
    // Left of the square and below it stay untouched.
    EXPECT_EQ(Pixel(1, 5), 0);
    EXPECT_EQ(Pixel(5, 9), 0);

    // Without the capability the same fill is solid.
    ClearSlot();
    InPaint([&](Canvas* c) {
        EXPECT_EQ(Ordinal<Fn1>(96)(c, 0x1), VFW_OK);
        VFW_Set_Color(c, 255, 0, 0, 255);
        VFW_Fill_Even_Odd(c, 4, square);
    });
    // Pattern off and colour red, so the middle of the square reads 0xFC00.
    EXPECT_EQ(Pixel(5, 5), 0xFC00);
}

// Binding accepts only handles from the image store or null; a refused bind keeps the bound
// pattern in both canvas and painter.
TEST_F(PainterExportTest, PatternsOutsideTheStoreAreRefusedAndNullUnbinds) {
    void* image = nullptr;
    ASSERT_EQ(Ordinal<ImagesFn>(116)(nullptr, 1, 0, &image), VFW_OK);
    ASSERT_NE(image, nullptr);
    uint16_t pixels[kSide * kSide] = {};
    InPaint([&](Canvas* c) {
        auto bind = Ordinal<BindFn>(117);
        EXPECT_EQ(bind(c, image, 0), VFW_OK);
        int32_t not_an_image = 0;
        // The address of a local int is not an image, so it is refused.
        EXPECT_EQ(bind(c, &not_an_image, 0), VFW_E_HANDLE);
        EXPECT_EQ(c->pattern, image);
        EXPECT_EQ(ContextOf(c).pattern, image);
        EXPECT_EQ(bind(nullptr, image, 0), VFW_E_HANDLE);
        EXPECT_EQ(bind(c, nullptr, 0), VFW_OK);
        EXPECT_EQ(c->pattern, nullptr);
        EXPECT_EQ(ContextOf(c).pattern, nullptr);
        // Without a bound pattern the pixels go nowhere.
        EXPECT_EQ(Ordinal<PixelsFn>(118)(c, kSide, kSide, pixels), VFW_OK);
    });
    // Images live until shut-down: a new engine knows none of the old ones.
    Exit();
    // The handle made before the restart is bound on a zeroed canvas, and the call must answer
    // VFW_E_HANDLE.
    ASSERT_EQ(root_.Start(), VFW_OK);
    Canvas bare;
    std::memset(&bare, 0, sizeof bare);
    EXPECT_EQ(Ordinal<BindFn>(117)(&bare, image, 0), VFW_E_HANDLE);
}

// After Exit, ordinal 116 answers VFW_E_NOT_STARTED and writes nothing: the sentinel 1 would show
// any write. TearDown then calls Exit again.
TEST_F(PainterExportTest, CreateImagesNeedsARunningEngine) {
    Exit();
    void* image = reinterpret_cast<void*>(1);
    EXPECT_EQ(Ordinal<ImagesFn>(116)(nullptr, 1, 0, &image), VFW_E_NOT_STARTED);
    EXPECT_EQ(image, reinterpret_cast<void*>(1));
}

// Fans and quad strips draw what the painter draws for those primitive types from the same
// points; the fan of a square covers its middle.
TEST_F(PainterExportTest, FansAndQuadStripsAreDrawn) {
    // The exports take x, y and a third value per point; fan_xy, strip_xy and line_xy hold the
    // same points as x, y pairs.
    const int16_t fan[] = {2, 2, 0, 20, 2, 0, 20, 20, 0, 2, 20, 0};
    const int16_t fan_xy[] = {2, 2, 20, 2, 20, 20, 2, 20};
    const int16_t strip[] = {1, 1, 0, 1, 9, 0, 12, 3, 0, 12, 11, 0, 25, 1, 0, 28, 14, 0};
    const int16_t strip_xy[] = {1, 1, 1, 9, 12, 3, 12, 11, 25, 1, 28, 14};
    const int16_t line_xy[] = {1, 30, 30, 25, 4, 12};
    const int16_t line[] = {1, 30, 7, 30, 25, 7, 4, 12, 7};
    const struct {
        const char* name;
        // draw goes through the export under test; reference draws the same points another way, on
        // a cleared slot.
        std::function<int32_t(Canvas*)> draw;
        std::function<void(Canvas*)> reference;
    } cases[] = {
        {"Fill_Fan", [&](Canvas* c) { return Ordinal<PointsFn>(112)(c, 4, fan); },
         [&](Canvas* c) { c->painter->DrawPrimitive(fan_xy, 0, PRIM_TRIANGLE_FAN, 0, 4); }},
        {"Fill_Fan_Ex", [&](Canvas* c) { return Ordinal<FanExFn>(110)(c, 4, fan, 12345); },
         [&](Canvas* c) { c->painter->DrawPrimitive(fan_xy, 0, PRIM_TRIANGLE_FAN, 0, 4); }},
        {"Fill_Quad_Strip", [&](Canvas* c) { return Ordinal<PointsFn>(121)(c, 6, strip); },
         [&](Canvas* c) { c->painter->DrawPrimitive(strip_xy, 0, PRIM_QUAD_STRIP, 0, 6); }},
        {"Draw_Line_Strip_Direct", [&](Canvas* c) { return Ordinal<PointsFn>(113)(c, 3, line_xy); },
         [&](Canvas* c) { VFW_Draw_Line_Strip(c, 3, line); }},
    };
    // Each case is drawn twice on a cleared slot and the two lists of lit pixels must match; the
    // non-empty check stops two blank draws from passing.
    for (const auto& k : cases) {
        ClearSlot();
        InPaint([&](Canvas* c) {
            VFW_Set_Color(c, 0, 255, 0, 255);
            EXPECT_EQ(k.draw(c), VFW_OK) << k.name;
        });
        const auto drawn = Drawn();
        ClearSlot();
        InPaint([&](Canvas* c) {
            VFW_Set_Color(c, 0, 255, 0, 255);
            k.reference(c);
        });
        EXPECT_FALSE(drawn.empty()) << k.name;
        EXPECT_EQ(drawn, Drawn()) << k.name;
    }
    // The fan of the square from (2,2) to (20,20) must light its middle (11,11) and leave (25,25)
    // dark.
    ClearSlot();
    InPaint([&](Canvas* c) {
        VFW_Set_Color(c, 0, 255, 0, 255);
        Ordinal<PointsFn>(112)(c, 4, fan);
    });
    EXPECT_NE(Pixel(11, 11), 0);
    EXPECT_EQ(Pixel(25, 25), 0);
}

// Exports that read host memory refuse null pointers and negative counts without reading or
// drawing; canvases without a painter or style are refused too.
TEST_F(PainterExportTest, HostPointersAndCountsThatCannotBeReadAnswerMinusOne) {
    const int16_t points[] = {1, 1, 0, 20, 1, 0, 20, 20, 0};
    const int32_t aux[] = {1, 2};
    const uint32_t colors[] = {0xFF00FF00u};
    void* images[1] = {nullptr};
    // Names of calls not refused are collected, so one failure lists every offender.
    std::vector<std::string> wrong;
    InPaint([&](Canvas* c) {
        // Any drawing would now be white and non-zero, so Drawn shows it.
        VFW_Set_Color(c, 255, 255, 255, 255);
        const struct {
            const char* name;
            std::function<int32_t()> call;
        } calls[] = {
            {"Fill_Fan null", [&] { return Ordinal<PointsFn>(112)(c, 3, nullptr); }},
            {"Fill_Fan -1", [&] { return Ordinal<PointsFn>(112)(c, -1, points); }},
            {"Fill_Fan_Ex null", [&] { return Ordinal<FanExFn>(110)(c, 3, nullptr, 0); }},
            {"Fill_Fan_Ex INT_MIN", [&] { return Ordinal<FanExFn>(110)(c, INT_MIN, points, 0); }},
            {"Fill_Quad_Strip null", [&] { return Ordinal<PointsFn>(121)(c, 4, nullptr); }},
            {"Fill_Quad_Strip -2", [&] { return Ordinal<PointsFn>(121)(c, -2, points); }},
            {"Line_Strip_Direct null", [&] { return Ordinal<PointsFn>(113)(c, 2, nullptr); }},
            {"Line_Strip_Direct -1", [&] { return Ordinal<PointsFn>(113)(c, -1, points); }},
            {"Set_Aux_Array null", [&] { return Ordinal<AuxFn>(119)(c, 1, nullptr); }},
            {"Set_Aux_Array -1", [&] { return Ordinal<AuxFn>(119)(c, -1, aux); }},
            {"Set_Color_Array null", [&] { return Ordinal<ColorsFn>(120)(c, 1, nullptr); }},
            {"Set_Color_Array -1", [&] { return Ordinal<ColorsFn>(120)(c, -1, colors); }},
            {"Create_Images null", [&] { return Ordinal<ImagesFn>(116)(c, 1, 0, nullptr); }},
            {"Create_Images -1", [&] { return Ordinal<ImagesFn>(116)(c, -1, 0, images); }},
            {"Set_Pattern_Pixels null", [&] { return Ordinal<PixelsFn>(118)(c, 32, 32, nullptr); }},
            {"Set_Pattern_Pixels -1", [&] { return Ordinal<PixelsFn>(118)(c, -1, 32, points); }},
        };
        for (const auto& k : calls) {
            if (k.call() != VFW_E_HANDLE) wrong.push_back(k.name);
        }
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    // Refused calls draw nothing and leave the output slot of Create_Images null.
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(images[0], nullptr);
}

// Every export here refuses a null canvas and a canvas without a painter; one without a style is
// refused only when needs_style is true.
TEST_F(PainterExportTest, CanvasesWithoutPainterOrStyleAreRefusedAndKeepTheirStyle) {
    InPaint([&](Canvas* c) {
        Canvas no_style = *c;
        no_style.style = nullptr;
        Canvas no_painter = *c;
        // no_painter still shares c's style pointer, so an export writing the style before
        // checking the painter would change c's style and fail the check after the loop.
        no_painter.painter = nullptr;
        const std::vector<uint8_t> style = StyleBytes(c);
        const struct {
            uint32_t ordinal;
            std::function<int32_t(Canvas*)> call;
            bool needs_style;
        } calls[] = {
            {79, [](Canvas* k) { return Ordinal<Fn2>(79)(k, 0, 0); }, true},
            {80, [](Canvas* k) { return Ordinal<Fn2>(80)(k, 0, 0); }, true},
            {81, [](Canvas* k) { return Ordinal<Fn2>(81)(k, 1, 2); }, false},
            {82, [](Canvas* k) { return Ordinal<Fn3>(82)(k, 1, 2, 3); }, false},
            {83, [](Canvas* k) { return Ordinal<Fn3>(83)(k, 1, 2, 3); }, false},
            {84, [](Canvas* k) { return Ordinal<Fn4>(84)(k, 1, 2, 3, 4); }, false},
            {86, [](Canvas* k) { return Ordinal<Fn1>(86)(k, 1); }, false},
            {87, [](Canvas* k) { return Ordinal<Fn1>(87)(k, 1); }, false},
            {88, [](Canvas* k) { return Ordinal<Fn6>(88)(k, 1, 2, 3, 4, 5, 6); }, false},
            {89, [](Canvas* k) { return Ordinal<Fn4>(89)(k, 1, 2, 3, 4); }, false},
            {91, [](Canvas* k) { return Ordinal<Fn1>(91)(k, 1); }, false},
            {92, [](Canvas* k) { return Ordinal<Fn2>(92)(k, 1, 0); }, true},
            {93, [](Canvas* k) { return Ordinal<Fn2>(93)(k, 1, 0); }, true},
            {94, [](Canvas* k) { return Ordinal<Fn2>(94)(k, 1, 2); }, false},
            {95, [](Canvas* k) { return Ordinal<Fn1>(95)(k, 0xFFFF); }, true},
            {96, [](Canvas* k) { return Ordinal<Fn1>(96)(k, 0xFFFF); }, true},
            {97, [](Canvas* k) { return Ordinal<Fn2>(97)(k, 1, 2); }, false},
            {98, [](Canvas* k) { return Ordinal<Fn2>(98)(k, 4, 0); }, true},
            {99, [](Canvas* k) { return Ordinal<Fn1>(99)(k, 0x1234); }, true},
            {100, [](Canvas* k) { return Ordinal<Fn2>(100)(k, 1, 2); }, false},
            {101, [](Canvas* k) { return Ordinal<Fn1>(101)(k, 0x401); }, false},
            {103, [](Canvas* k) { return Ordinal<Fn1>(103)(k, 0x401); }, false},
            {115, [](Canvas* k) { return Ordinal<Fn2>(115)(k, 1, 2); }, false},
            {123, [](Canvas* k) { return Ordinal<Fn2>(123)(k, 3, 4); }, true},
        };
        for (const auto& k : calls) {
            EXPECT_EQ(k.call(nullptr), VFW_E_HANDLE) << k.ordinal;
            EXPECT_EQ(k.call(&no_painter), VFW_E_HANDLE) << k.ordinal;
            EXPECT_EQ(k.call(&no_style), k.needs_style ? VFW_E_HANDLE : VFW_OK) << k.ordinal;
        }
        EXPECT_EQ(StyleBytes(c), style);
        // Width and bitmap offset keep their first values (1 and 0), although calls here tried 4
        // and 3.
        EXPECT_EQ(c->style->line_width, 1);
        EXPECT_EQ(c->style->bitmap_x, 0);
        // The reserved forwards keep no state of their own: with a style they answer 0 and change it not.
        for (const auto& k : calls) {
            if (!k.needs_style) {
                EXPECT_EQ(k.call(c), VFW_OK) << k.ordinal;
            }
        }
        EXPECT_EQ(StyleBytes(c), style);
    });
}

// The streams start again with each call; the canvas's own array (positions only) takes nothing
// into them, so they are checked on an array that has both.
TEST_F(PainterExportTest, AuxAndColorArraysFillTheirStreamsFromTheStart) {
    // A separate array with position, colour and aux streams, since the canvas's own array has
    // positions only.
    IComponent* made = nullptr;
    ASSERT_EQ(CreateVertexArray(&made), MCOM_OK);
    auto* array = static_cast<VertexArray*>(static_cast<IVertexArray*>(made));
    ASSERT_EQ(array->SetFormat(VERTEX_XY | VERTEX_COLOR4 | VERTEX_AUX), MCOM_OK);
    ASSERT_EQ(array->SetCapacity(4), MCOM_OK);
    // 300000 does not fit 16 bits and must come back intact; count 2 fills all 16 bytes of the
    // four values.
    const int32_t aux[] = {1, -2, 300000, 4};
    const uint32_t colors[] = {0x11223344u, 0x55667788u};
    InPaint([&](Canvas* c) {
        Canvas mine = *c;
        mine.vertex_array = array;
        EXPECT_EQ(Ordinal<AuxFn>(119)(&mine, 2, aux), VFW_OK);
        ASSERT_EQ(array->StreamBytes(VertexArray::kAux), sizeof aux);
        EXPECT_EQ(std::memcmp(array->StreamStart(VertexArray::kAux), aux, sizeof aux), 0);
        EXPECT_EQ(Ordinal<ColorsFn>(120)(&mine, 2, colors), VFW_OK);
        EXPECT_EQ(array->StreamBytes(VertexArray::kAux), 0u) << "a new Begin";
        ASSERT_EQ(array->StreamBytes(VertexArray::kColor), 8u);
        // Each colour lands with its top byte last: 0x11223344 becomes 0x22, 0x33, 0x44, 0x11.
        const uint8_t rgba[] = {0x22, 0x33, 0x44, 0x11, 0x66, 0x77, 0x88, 0x55};
        EXPECT_EQ(std::memcmp(array->StreamStart(VertexArray::kColor), rgba, sizeof rgba), 0);
        mine.vertex_array = nullptr;
        // With no vertex array on the canvas, both exports refuse.
        EXPECT_EQ(Ordinal<AuxFn>(119)(&mine, 2, aux), VFW_E_HANDLE);
        EXPECT_EQ(Ordinal<ColorsFn>(120)(&mine, 2, colors), VFW_E_HANDLE);
        // On the canvas's own array they answer 0.
        EXPECT_EQ(Ordinal<AuxFn>(119)(c, 2, aux), VFW_OK);
        EXPECT_EQ(Ordinal<ColorsFn>(120)(c, 2, colors), VFW_OK);
    });
    // The array is released once the paint is over.
    array->Release();
}

}  // namespace
