// Image exports and image runs through the ordinal table on a started engine, drawn from a paint
// callback onto an ARGB8888 offscreen slot whose pixels the test reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/Offscreen.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/Palette.h"
#include "render/Surface.h"
#include "support/EngineFixture.h"
#include "vfw.h"

using namespace vfw;

namespace {

// The export served under an ordinal, typed as the function it must be.
#define BY_ORDINAL(ordinal, function) reinterpret_cast<decltype(&function)>(VFW_Get_Proc_By_Ordinal(ordinal))

constexpr int32_t kSide = 16;
constexpr uint32_t kBlank = 0;

// Painter palette: index i is an opaque colour that names i, so a pixel tells which index drew it.
uint32_t PaletteColor(int32_t i) { return 0xff000000u | (0x10u * static_cast<uint32_t>(i)) << 8 | 0x05u; }

std::function<void(Canvas*)> g_work;
int32_t RunWork(Canvas* c, int32_t, int32_t code) {
    if (code != 3 && g_work) g_work(c);
    return 0;
}

// Counts PushState and PopState on one painter while it lives: the painters keep no state stack, so
// the calls are seen by replacing those two slots of a copy of its table.
class StateCallCounter {
public:
    static constexpr int kSlots = 61;  // IPainter's slots; two words before them (offset, type)
    explicit StateCallCounter(IPainter* painter) : painter_(painter) {
        std::memcpy(&original_, static_cast<void*>(painter_), sizeof original_);
        std::copy(original_ - 2, original_ + kSlots, table_);
        table_[2 + 52] = reinterpret_cast<void*>(&Push);
        table_[2 + 53] = reinterpret_cast<void*>(&Pop);
        void** patched = table_ + 2;
        std::memcpy(static_cast<void*>(painter_), &patched, sizeof patched);
        pushes = pops = 0;
    }
    ~StateCallCounter() { std::memcpy(static_cast<void*>(painter_), &original_, sizeof original_); }
    StateCallCounter(const StateCallCounter&) = delete;
    StateCallCounter& operator=(const StateCallCounter&) = delete;

    static inline int pushes = 0;
    static inline int pops = 0;

private:
    static int32_t Push(IPainter*) { return ++pushes, 0; }
    static int32_t Pop(IPainter*) { return ++pops, 0; }
    IPainter* painter_;
    void** original_ = nullptr;
    void* table_[2 + kSlots] = {};
};

class ImageExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_work = nullptr;
        ASSERT_EQ(root_.Start(), VFW_OK);
        region_ = VFW_Create_Region(0, 0, 100, 50, 7);
        ASSERT_NE(region_, nullptr);
        // Slots take the format of the named group's layer 0: FIXED's is ARGB8888.
        ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_FIXED, kSide, kSide, &slot_), VFW_OK);
        void* out = nullptr;
        ASSERT_EQ(CreatePalette(256, IID_PALETTE, &out), MCOM_OK);
        palette_ = static_cast<Palette*>(static_cast<IPalette*>(out));
        for (int32_t i = 1; i < 256; ++i) palette_->SetEntry(i, PaletteColor(i));
        // The canvas's table: host index i is painter index i + 1 for i < 8; entry 5 is free.
        for (int32_t i = 0; i < 8; ++i) entries_[i] = {i + 1, 0, static_cast<uint8_t>(i == 5 ? 0 : 1), {0, 0, 0}};
        colors_ = {8, 8, -1, entries_};
    }
    void TearDown() override {
        g_work = nullptr;
        if (palette_) palette_->Release();
    }

    // Runs `work` in a paint of the region's VIEW canvas, drawing on the slot with the palette.
    void InPaint(std::function<void(Canvas*)> work) {
        CanvasSpec spec{&RunWork, 50, 1, 0, {0, 0, 0}};
        CanvasSpecList list{1, &spec};
        ASSERT_EQ(VFW_Attach_Region(region_, &list, &colors_), VFW_OK);
        g_work = [this, work](Canvas* c) {
            VFW_Select_Target(c, slot_);
            c->painter->SetPalette(palette_);
            work(c);
            VFW_Select_Target(c, 0);
        };
        ASSERT_EQ(VFW_Update_Region(region_, &list, VFW_UPDATE_SYNC), VFW_OK);
        g_work = nullptr;
    }

    uint32_t Pixel(int x, int y) const {
        auto* s = static_cast<Surface*>(EngineOffscreenTable()->SurfaceOf(slot_));
        const SurfaceBuffer* b = s->Buffer(0);
        uint32_t v;
        std::memcpy(&v, b->pixels + y * b->stride + x * 4, 4);
        return v;
    }
    // The pixels that are not blank, as (x, y, value).
    std::vector<std::vector<uint32_t>> Drawn() const {
        std::vector<std::vector<uint32_t>> out;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (Pixel(x, y) != kBlank) out.push_back({uint32_t(x), uint32_t(y), Pixel(x, y)});
        return out;
    }
    void ClearSlot() {
        auto* s = static_cast<Surface*>(EngineOffscreenTable()->SurfaceOf(slot_));
        const SurfaceBuffer* b = s->Buffer(0);
        std::memset(b->pixels, 0, static_cast<size_t>(b->stride) * b->height);
    }

    enginetest::EngineRoot root_;
    Region* region_ = nullptr;
    int32_t slot_ = 0;
    Palette* palette_ = nullptr;
    ColorTableEntry entries_[8] = {};
    ColorTable colors_{};
};

using Pixels = std::vector<std::vector<uint32_t>>;

// One-bit images: the most significant bit is the leftmost pixel, rows start on a byte; set bits
// take the foreground, clear bits the background (40) or stay as they were (41).
TEST_F(ImageExportTest, OneBitImagesReadTheHighBitFirstAndMapBothIndices) {
    const uint8_t bits[4] = {0xa0, 0x40, 0x01, 0x80};  // 10 x 2: 1010000001 / 0000000110
    const uint32_t fg = PaletteColor(3), bg = PaletteColor(2), direct = PaletteColor(0x21);
    const struct {
        const char* name;
        std::function<int32_t(Canvas*)> draw;
        uint32_t set, clear;
    } cases[] = {
        {"40", [&](Canvas* c) { return BY_ORDINAL(40, VFW_Draw_Mono_Bitmap)(c, bits, 2, 3, 10, 2, 2, 1); }, fg, bg},
        {"40 direct and unmapped",
         [&](Canvas* c) { return BY_ORDINAL(40, VFW_Draw_Mono_Bitmap)(c, bits, 2, 3, 10, 2, 0x421, 5); }, direct,
         kBlank},
        {"41", [&](Canvas* c) { return BY_ORDINAL(41, VFW_Draw_Mono_Bitmap_Transparent)(c, bits, 2, 3, 10, 2, 2); },
         fg, kBlank},
    };
    const char* rows[2] = {"1010000001", "0000000110"};
    for (const auto& k : cases) {
        ClearSlot();
        int32_t r = -99;
        InPaint([&](Canvas* c) { r = k.draw(c); });
        EXPECT_EQ(r, VFW_OK) << k.name;
        Pixels expected;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                if (y < 3 || y > 4 || x < 2 || x > 11) continue;
                const uint32_t v = rows[y - 3][x - 2] == '1' ? k.set : k.clear;
                if (v != kBlank) expected.push_back({uint32_t(x), uint32_t(y), v});
            }
        EXPECT_EQ(Drawn(), expected) << k.name;
    }
}

// 4- and 8-bit images: pixel value i goes through the canvas's table, a given table, or the i-th of
// 16 host indices; values that name no colour (a free entry, an index past the table) are not drawn.
TEST_F(ImageExportTest, IndexedImagesMapEveryValueThroughTheirTable) {
    const uint8_t nibbles[3] = {0x01, 0x25, 0x9f};  // 6 x 1: 0 1 2 5 9 15
    const uint8_t bytes[6] = {0, 1, 2, 5, 9, 200};
    ColorTableEntry other_entries[16] = {};
    for (int32_t i = 0; i < 16; ++i) other_entries[i] = {40 + i, 0, 2, {0, 0, 0}};
    ColorTable other{16, 16, -1, other_entries};
    uint16_t indices[16] = {};
    for (int32_t i = 0; i < 16; ++i) indices[i] = static_cast<uint16_t>(i == 15 ? 0x400 | 0x77 : (i * 3) % 8);
    auto via_canvas = [](int32_t v) { return v < 8 && v != 5 ? PaletteColor(v + 1) : kBlank; };
    auto via_other = [](int32_t v) { return v < 16 ? PaletteColor(40 + v) : kBlank; };
    auto via_indices = [&](int32_t v) {
        return v == 15 ? PaletteColor(0x77) : via_canvas((v * 3) % 8);
    };
    const int32_t values[6] = {0, 1, 2, 5, 9, 15};
    const int32_t byte_values[6] = {0, 1, 2, 5, 9, 200};
    const struct {
        const char* name;
        std::function<int32_t(Canvas*)> draw;
        const int32_t* values;
        std::function<uint32_t(int32_t)> color;
    } cases[] = {
        {"42", [&](Canvas* c) { return BY_ORDINAL(42, VFW_Draw_Bitmap4)(c, nibbles, 4, 7, 6, 1); }, values, via_canvas},
        {"43", [&](Canvas* c) { return BY_ORDINAL(43, VFW_Draw_Bitmap4_Palette)(c, nibbles, 4, 7, 6, 1, &other); },
         values, via_other},
        {"44", [&](Canvas* c) { return BY_ORDINAL(44, VFW_Draw_Bitmap4_Indexed)(c, nibbles, 4, 7, 6, 1, indices); },
         values, via_indices},
        {"45", [&](Canvas* c) { return BY_ORDINAL(45, VFW_Draw_Bitmap8)(c, bytes, 4, 7, 6, 1); }, byte_values,
         via_canvas},
        {"46", [&](Canvas* c) { return BY_ORDINAL(46, VFW_Draw_Bitmap8_Palette)(c, bytes, 4, 7, 6, 1, &other); },
         byte_values, via_other},
    };
    for (const auto& k : cases) {
        ClearSlot();
        int32_t r = -99;
        InPaint([&](Canvas* c) { r = k.draw(c); });
        EXPECT_EQ(r, VFW_OK) << k.name;
        Pixels expected;
        for (uint32_t i = 0; i < 6; ++i)
            if (k.color(k.values[i]) != kBlank) expected.push_back({4 + i, 7, k.color(k.values[i])});
        EXPECT_EQ(Drawn(), expected) << k.name;
    }
}

// 16-, 24- and 32-bit images: ARGB1555 words (5-bit channels widen by a shift of 3), R G B bytes
// and 0xAARRGGBB words, each with its key (0, black, alpha 0) left undrawn.
TEST_F(ImageExportTest, DirectImagesDrawTheirPixelsAndSkipTheirKey) {
    const uint16_t words[3] = {0xfc00, 0x0000, 0x83e0};
    const uint8_t rgb[9] = {0x10, 0x20, 0x30, 0, 0, 0, 0xff, 0x80, 0x01};
    const uint32_t argb[3] = {0xff102030u, 0x00ffffffu, 0xff0000ffu};
    const struct {
        const char* name;
        std::function<int32_t(Canvas*)> draw;
        uint32_t first, last;
    } cases[] = {
        {"124", [&](Canvas* c) { return BY_ORDINAL(124, VFW_Draw_Bitmap16)(c, words, 1, 2, 3, 1); }, 0xfff80000u,
         0xff00f800u},
        {"125", [&](Canvas* c) { return BY_ORDINAL(125, VFW_Draw_Bitmap24)(c, rgb, 1, 2, 3, 1); }, 0xff102030u,
         0xffff8001u},
        {"126", [&](Canvas* c) { return BY_ORDINAL(126, VFW_Draw_Bitmap32)(c, argb, 1, 2, 3, 1); }, 0xff102030u,
         0xff0000ffu},
    };
    for (const auto& k : cases) {
        ClearSlot();
        int32_t r = -99;
        InPaint([&](Canvas* c) { r = k.draw(c); });
        EXPECT_EQ(r, VFW_OK) << k.name;
        EXPECT_EQ(Drawn(), (Pixels{{1, 2, k.first}, {3, 2, k.last}})) << k.name;
    }
}

// A 24-bit image through a matrix: at the raster position the bitmap offset moved from (x, y),
// without the origin. A quarter turn (u, v) -> (-v, u) puts the 2 x 1 image's pixels one above the
// other: pixel corners are mapped back, so the turned image's column is the one whose left edge is
// the position. A singular matrix and missing matrices draw nothing.
TEST_F(ImageExportTest, TransformedImagesTurnAboutTheirPositionMovedByTheBitmapOffset) {
    const uint8_t rgb[6] = {0x10, 0x20, 0x30, 0xff, 0x80, 0x01};
    const float identity[4] = {1, 0, 0, 1};
    const float turn[4] = {0, 1, -1, 0}, back[4] = {0, -1, 1, 0};
    const float flat[4] = {1, 0, 1, 0};
    const auto draw = BY_ORDINAL(1001, VFW_Draw_Bitmap24_Transformed);
    ASSERT_NE(draw, nullptr);
    const struct {
        const char* name;
        const float* m;
        const float* inverse;
        int32_t answer;
        Pixels drawn;
    } cases[] = {
        {"identity", identity, identity, VFW_OK, {{6, 4, 0xff102030u}, {7, 4, 0xffff8001u}}},
        {"quarter turn", turn, back, VFW_OK, {{6, 4, 0xff102030u}, {6, 5, 0xffff8001u}}},
        {"singular", flat, flat, VFW_OK, {}},
        {"no matrix", nullptr, identity, VFW_E_HANDLE, {}},
        {"no inverse", identity, nullptr, VFW_E_HANDLE, {}},
    };
    for (const auto& k : cases) {
        ClearSlot();
        int32_t r = -99;
        InPaint([&](Canvas* c) {
            c->style->bitmap_x = 2;
            c->style->bitmap_y = 1;
            c->painter->SetOrigin(40, 40);  // the transformed image ignores the origin
            r = draw(c, rgb, 4, 3, 2, 1, k.m, k.inverse);
            c->painter->SetOrigin(0, 0);
            c->style->bitmap_x = c->style->bitmap_y = 0;
        });
        EXPECT_EQ(r, k.answer) << k.name;
        EXPECT_EQ(Drawn(), k.drawn) << k.name;
    }
}

// Every image export: the bitmap offset of the style moves the image, and the indexed ones push
// and pop the painter state around the call unless style byte 18 says the host has pushed it.
TEST_F(ImageExportTest, BitmapOffsetMovesEveryImageAndIndexedOnesPushUnlessTheHostHasPushed) {
    const uint8_t ones[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const uint8_t nib[8] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    const uint8_t idx[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const uint32_t white[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    const uint16_t indices[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const struct {
        const char* name;
        std::function<int32_t(Canvas*, int32_t, int32_t)> draw;
        bool pushes;
    } cases[] = {
        {"40", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Mono_Bitmap(c, ones, x, y, 2, 2, 1, 0); }, true},
        {"41", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Mono_Bitmap_Transparent(c, ones, x, y, 2, 2, 1); },
         true},
        {"42", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Bitmap4(c, nib, x, y, 2, 2); }, true},
        {"43", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Bitmap4_Palette(c, nib, x, y, 2, 2, &colors_); },
         true},
        {"44", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Bitmap4_Indexed(c, nib, x, y, 2, 2, indices); },
         true},
        {"45", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Bitmap8(c, idx, x, y, 2, 2); }, true},
        {"46", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Bitmap8_Palette(c, idx, x, y, 2, 2, &colors_); },
         true},
        {"124", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Bitmap16(c, white, x, y, 2, 2); }, false},
        {"125", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Bitmap24(c, white, x, y, 2, 2); }, false},
        {"126", [&](Canvas* c, int32_t x, int32_t y) { return VFW_Draw_Bitmap32(c, white, x, y, 2, 2); }, false},
    };
    for (const auto& k : cases) {
        for (uint8_t host_pushed : {0, 1}) {
            ClearSlot();
            int32_t r = -99, pushes = -1, pops = -1;
            InPaint([&](Canvas* c) {
                c->style->bitmap_x = 5;
                c->style->bitmap_y = -2;
                c->style->state_pushed = host_pushed;
                {
                    StateCallCounter counter(c->painter);
                    r = k.draw(c, 3, 6);
                    pushes = StateCallCounter::pushes;
                    pops = StateCallCounter::pops;
                }
                c->style->bitmap_x = c->style->bitmap_y = 0;
                c->style->state_pushed = 0;
            });
            const std::string what = std::string(k.name) + (host_pushed ? " host pushed" : "");
            EXPECT_EQ(r, VFW_OK) << what;
            const int expected = k.pushes && !host_pushed ? 1 : 0;
            EXPECT_EQ(pushes, expected) << what;
            EXPECT_EQ(pops, expected) << what;
            std::vector<std::vector<int>> at;
            for (const auto& p : Drawn()) at.push_back({int(p[0]), int(p[1])});
            EXPECT_EQ(at, (std::vector<std::vector<int>>{{8, 4}, {9, 4}, {8, 5}, {9, 5}})) << what;
        }
    }
}

// What the image exports refuse: they answer -1, read nothing, draw nothing and leave the painter
// state alone.
TEST_F(ImageExportTest, BadArgumentsAnswerMinusOneAndDrawNothing) {
    const uint8_t data[64] = {0xff, 0xff, 0xff, 0xff};
    using Call = std::function<int32_t(Canvas*, const void*, int32_t, int32_t)>;
    const struct {
        const char* name;
        int32_t bits;
        Call call;
    } exports[] = {
        {"40", 1, [](Canvas* c, const void* d, int32_t w, int32_t h) { return VFW_Draw_Mono_Bitmap(c, d, 0, 0, w, h, 1, 2); }},
        {"41", 1, [](Canvas* c, const void* d, int32_t w, int32_t h) {
             return VFW_Draw_Mono_Bitmap_Transparent(c, d, 0, 0, w, h, 1);
         }},
        {"42", 4, [](Canvas* c, const void* d, int32_t w, int32_t h) { return VFW_Draw_Bitmap4(c, d, 0, 0, w, h); }},
        {"43", 4, [this](Canvas* c, const void* d, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap4_Palette(c, d, 0, 0, w, h, &colors_);
         }},
        {"44", 4, [](Canvas* c, const void* d, int32_t w, int32_t h) {
             static const uint16_t indices[16] = {1};
             return VFW_Draw_Bitmap4_Indexed(c, d, 0, 0, w, h, indices);
         }},
        {"45", 8, [](Canvas* c, const void* d, int32_t w, int32_t h) { return VFW_Draw_Bitmap8(c, d, 0, 0, w, h); }},
        {"46", 8, [this](Canvas* c, const void* d, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap8_Palette(c, d, 0, 0, w, h, &colors_);
         }},
        {"124", 16, [](Canvas* c, const void* d, int32_t w, int32_t h) { return VFW_Draw_Bitmap16(c, d, 0, 0, w, h); }},
        {"125", 24, [](Canvas* c, const void* d, int32_t w, int32_t h) { return VFW_Draw_Bitmap24(c, d, 0, 0, w, h); }},
        {"126", 32, [](Canvas* c, const void* d, int32_t w, int32_t h) { return VFW_Draw_Bitmap32(c, d, 0, 0, w, h); }},
    };
    std::vector<std::string> wrong;
    InPaint([&](Canvas* c) {
        Canvas bare = *c;
        bare.painter = nullptr;
        Canvas styleless = *c;
        styleless.style = nullptr;
        c->style->state_pushed = 0;  // a drawing call would push
        StateCallCounter counter(c->painter);
        for (const auto& e : exports) {
            const struct {
                const char* why;
                Canvas* canvas;
                const void* data;
                int32_t w, h;
            } bad[] = {
                {"null canvas", nullptr, data, 2, 2},
                {"no painter", &bare, data, 2, 2},
                {"no style", &styleless, data, 2, 2},
                {"null data", c, nullptr, 2, 2},
                {"negative width", c, data, -1, 2},
                {"negative height", c, data, 2, INT_MIN},
                {"more than 2^31 bytes", c, data, INT_MAX, INT_MAX},
                {"rows of more than 2^31 bytes", c, data, INT_MAX, 1},
            };
            for (const auto& b : bad) {
                // A row of INT_MAX pixels of 8 bits or less fits in one block: only its rows are
                // clipped to what is visible.
                if (std::string(b.why).rfind("rows", 0) == 0 && e.bits <= 8) continue;
                const int32_t r = e.call(b.canvas, b.data, b.w, b.h);
                if (r != VFW_E_HANDLE) wrong.push_back(std::string(e.name) + " " + b.why + ": " + std::to_string(r));
            }
        }
        // The given table and the index array are pointers too.
        if (VFW_Draw_Bitmap4_Palette(c, data, 0, 0, 2, 2, nullptr) != VFW_E_HANDLE) wrong.push_back("43 null table");
        if (VFW_Draw_Bitmap8_Palette(c, data, 0, 0, 2, 2, nullptr) != VFW_E_HANDLE) wrong.push_back("46 null table");
        if (VFW_Draw_Bitmap4_Indexed(c, data, 0, 0, 2, 2, nullptr) != VFW_E_HANDLE) wrong.push_back("44 null indices");
        if (StateCallCounter::pushes || StateCallCounter::pops) wrong.push_back("state pushed or popped");
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    EXPECT_TRUE(Drawn().empty());
}

// ---- image runs ----

ImageRun Item(const void* data, int32_t w, int32_t h, int32_t kind, int8_t dx, int8_t dy, uint16_t foreground = 0) {
    ImageRun r{};
    r.data = data;
    r.width = w;
    r.height = h;
    r.kind = kind;
    r.offset_x = dx;
    r.offset_y = dy;
    r.foreground = foreground;
    return r;
}

// Each kind draws through its bitmap export at the run's position plus its offsets, with its own
// colour table installed for it alone; the outputs get the largest right and bottom extent.
TEST_F(ImageExportTest, ImageRunsDrawEachKindAtItsOffsetsAndReportTheirExtent) {
    const uint8_t mono[1] = {0x80};      // kind 0: 1 x 1, set
    const uint8_t nibble[1] = {0x30};    // kind 1: 1 x 1, value 3
    const uint8_t byte[1] = {4};         // kind 2: 1 x 1, value 4
    const uint32_t argb[1] = {0xff123456u};
    ColorTableEntry item_entries[8] = {};
    for (int32_t i = 0; i < 8; ++i) item_entries[i] = {100 + i, 0, 1, {0, 0, 0}};
    ColorTable item_colors{8, 8, -1, item_entries};
    ImageRun records[4] = {Item(mono, 1, 1, VFW_IMAGE_RUN_MONO, 0, 0, 2), Item(nibble, 1, 1, VFW_IMAGE_RUN_4BIT, 3, -2),
                           Item(byte, 1, 1, VFW_IMAGE_RUN_8BIT, -4, 5), Item(argb, 1, 1, VFW_IMAGE_RUN_32BIT, 6, 1)};
    records[1].colors = &item_colors;
    ImageRun* items[4] = {};
    ASSERT_EQ(BY_ORDINAL(137, VFW_Create_Image_Runs)(records, 4, items), VFW_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->next, items[i + 1]) << "linked in order";
    EXPECT_EQ(items[3]->next, nullptr);

    int32_t r = -99, w = -1, h = -1;
    ColorTable saved_by_host{};
    ColorTable* colors_after = nullptr;
    ColorTable* saved_after = nullptr;
    InPaint([&](Canvas* c) {
        c->saved_colors = &saved_by_host;
        r = BY_ORDINAL(135, VFW_Draw_Image_Runs)(c, items[0], 6, 4, 0, &w, &h);
        colors_after = c->colors;
        saved_after = c->saved_colors;
    });
    EXPECT_EQ(r, VFW_OK);
    EXPECT_EQ(Drawn(), (Pixels{{9, 2, PaletteColor(103)},   // kind 1 through the item's table
                               {6, 4, PaletteColor(3)},     // kind 0, foreground 2 through the canvas's
                               {12, 5, 0xff123456u},        // kind 3
                               {2, 9, PaletteColor(5)}}));  // kind 2, value 4 through the canvas's
    EXPECT_EQ(w, 7) << "offset 6 + width 1";
    EXPECT_EQ(h, 6) << "offset 5 + height 1";
    EXPECT_EQ(colors_after, &colors_) << "the canvas's table is back";
    EXPECT_EQ(saved_after, &saved_by_host) << "the host's pushed table is kept";
    EXPECT_EQ(VFW_Delete_Image_Runs(items[0]), VFW_OK);
}

// Extents: only items that reach right of or below the position count; negative offsets with
// small images give 0, and 0 is the least.
TEST_F(ImageExportTest, ImageRunExtentsTakeTheLargestRightAndBottom) {
    const uint32_t px[200] = {};
    const struct {
        std::vector<ImageRun> records;
        int32_t w, h;
    } cases[] = {
        {{Item(px, 10, 3, 3, 0, 0)}, 10, 3},
        {{Item(px, 2, 2, 3, -5, -5)}, 0, 0},
        {{Item(px, 4, 1, 3, 10, 0), Item(px, 20, 9, 3, -8, 2)}, 14, 11},
        {{Item(px, 1, 1, 3, 127, -128), Item(px, 0, 0, 3, 0, 0)}, 128, 0},
    };
    for (const auto& k : cases) {
        std::vector<ImageRun*> items(k.records.size());
        ASSERT_EQ(VFW_Create_Image_Runs(k.records.data(), int32_t(k.records.size()), items.data()), VFW_OK);
        int32_t w = -1, h = -1;
        InPaint([&](Canvas* c) { VFW_Draw_Image_Runs(c, items[0], 0, 0, 0, &w, &h); });
        EXPECT_EQ(std::vector<int32_t>({w, h}), std::vector<int32_t>({k.w, k.h}));
        EXPECT_EQ(VFW_Delete_Image_Runs(items[0]), VFW_OK);
    }
}

// Create, palette and delete: one item from a record, chains from an array, the palette set on
// every item from the first named on, and deletion of an item with every item after it; a deleted
// item is no longer followed.
TEST_F(ImageExportTest, ImageRunsAreCreatedPalettedAndDeletedAlongTheirLinks) {
    const uint8_t nibble[1] = {0x10};
    ImageRun* single = nullptr;
    const ImageRun record = Item(nibble, 1, 1, VFW_IMAGE_RUN_4BIT, 0, 0);
    ASSERT_EQ(BY_ORDINAL(136, VFW_Create_Image_Run)(&record, &single), VFW_OK);
    ASSERT_NE(single, nullptr);
    EXPECT_NE(single, &record) << "a copy";
    EXPECT_EQ(single->data, nibble);

    const ImageRun records[3] = {record, record, record};
    ImageRun* chain[3] = {};
    ASSERT_EQ(VFW_Create_Image_Runs(records, 3, chain), VFW_OK);
    ColorTableEntry e[2] = {{0, 0, 1, {0, 0, 0}}, {60, 0, 1, {0, 0, 0}}};
    ColorTable t{2, 2, -1, e};
    ASSERT_EQ(BY_ORDINAL(143, VFW_Set_Image_Run_Palette)(chain[1], &t), VFW_OK);
    EXPECT_EQ(chain[0]->colors, nullptr);
    EXPECT_EQ(chain[1]->colors, &t);
    EXPECT_EQ(chain[2]->colors, &t);

    ASSERT_EQ(BY_ORDINAL(138, VFW_Delete_Image_Runs)(chain[1]), VFW_OK);
    EXPECT_EQ(chain[0]->next, chain[1]) << "the link before is the host's to mend";
    // Drawing the chain stops at the deleted item; deleting or paletting it again is refused.
    int32_t r = -99, w = -1, h = -1;
    InPaint([&](Canvas* c) { r = VFW_Draw_Image_Runs(c, chain[0], 0, 0, 0, &w, &h); });
    EXPECT_EQ(r, VFW_OK);
    EXPECT_EQ(Drawn(), (Pixels{{0, 0, PaletteColor(2)}}));
    EXPECT_EQ(VFW_Delete_Image_Runs(chain[1]), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Set_Image_Run_Palette(chain[2], &t), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Delete_Image_Runs(chain[0]), VFW_OK);
    EXPECT_EQ(VFW_Delete_Image_Runs(single), VFW_OK);
}

// A chain the host closed into a circle is walked once around: each item is drawn once, however
// many other items the list holds.
TEST_F(ImageExportTest, ACircularChainIsDrawnOnceAndDeletedWhole) {
    const uint8_t mono[1] = {0x80};
    const ImageRun records[2] = {Item(mono, 1, 1, VFW_IMAGE_RUN_MONO, 0, 0, 1), Item(mono, 1, 1, 0, 1, 0, 1)};
    ImageRun* others[6] = {};
    const ImageRun six[6] = {records[0], records[0], records[0], records[0], records[0], records[0]};
    ASSERT_EQ(VFW_Create_Image_Runs(six, 6, others), VFW_OK);
    ImageRun* chain[2] = {};
    ASSERT_EQ(VFW_Create_Image_Runs(records, 2, chain), VFW_OK);
    chain[1]->next = chain[0];
    int pushes = -1;
    InPaint([&](Canvas* c) {
        c->style->state_pushed = 0;  // each item's export pushes once
        StateCallCounter counter(c->painter);
        EXPECT_EQ(VFW_Draw_Image_Runs(c, chain[0], 0, 0, 0, nullptr, nullptr), VFW_OK);
        pushes = StateCallCounter::pushes;
    });
    EXPECT_EQ(pushes, 2) << "one bitmap export per item";
    EXPECT_EQ(Drawn(), (Pixels{{0, 0, PaletteColor(2)}, {1, 0, PaletteColor(2)}}));
    EXPECT_EQ(VFW_Delete_Image_Runs(chain[1]), VFW_OK);
    EXPECT_EQ(VFW_Delete_Image_Runs(chain[0]), VFW_E_HANDLE) << "deleted with the chain";
    EXPECT_EQ(VFW_Delete_Image_Runs(others[0]), VFW_OK);
}

// Null pointers, negative sizes and counts, kinds outside 0..3 and pointers that are not items:
// -1 without reading them, nothing created or drawn.
TEST_F(ImageExportTest, ImageRunExportsRefuseWhatTheyCannotUse) {
    const uint8_t px[4] = {0xff};
    ImageRun* out = nullptr;
    ImageRun bad_records[] = {Item(px, -1, 1, 0, 0, 0), Item(px, 1, INT_MIN, 0, 0, 0), Item(px, 1, 1, 4, 0, 0),
                              Item(px, 1, 1, -1, 0, 0)};
    for (const ImageRun& b : bad_records) EXPECT_EQ(VFW_Create_Image_Run(&b, &out), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Create_Image_Run(nullptr, &out), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Create_Image_Run(&bad_records[0], nullptr), VFW_E_HANDLE);
    EXPECT_EQ(out, nullptr);
    ImageRun* items[4] = {};
    const ImageRun good = Item(px, 1, 1, 0, 0, 0);
    EXPECT_EQ(VFW_Create_Image_Runs(&good, -1, items), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Create_Image_Runs(&good, INT_MIN, items), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Create_Image_Runs(nullptr, 1, items), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Create_Image_Runs(&good, 1, nullptr), VFW_E_HANDLE);
    const ImageRun mixed[2] = {good, bad_records[2]};
    EXPECT_EQ(VFW_Create_Image_Runs(mixed, 2, items), VFW_E_HANDLE) << "all or none";
    EXPECT_EQ(items[0], nullptr);
    EXPECT_EQ(VFW_Create_Image_Runs(&good, 0, items), VFW_OK);

    ImageRun not_an_item = good;
    ColorTable t{};
    EXPECT_EQ(VFW_Delete_Image_Runs(nullptr), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Delete_Image_Runs(&not_an_item), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Set_Image_Run_Palette(&not_an_item, &t), VFW_E_HANDLE);
    ASSERT_EQ(VFW_Create_Image_Run(&good, &out), VFW_OK);
    EXPECT_EQ(VFW_Set_Image_Run_Palette(out, nullptr), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Set_Image_Run_Palette(nullptr, &t), VFW_E_HANDLE);
    int32_t w = -1;
    std::vector<int32_t> answers;
    InPaint([&](Canvas* c) {
        Canvas bare = *c;
        bare.painter = nullptr;
        answers = {VFW_Draw_Image_Runs(c, nullptr, 0, 0, 0, &w, &w), VFW_Draw_Image_Runs(c, &not_an_item, 0, 0, 0, &w, &w),
                   VFW_Draw_Image_Runs(nullptr, out, 0, 0, 0, &w, &w), VFW_Draw_Image_Runs(&bare, out, 0, 0, 0, &w, &w)};
    });
    EXPECT_EQ(answers, std::vector<int32_t>(4, VFW_E_HANDLE));
    EXPECT_EQ(w, -1);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(VFW_Delete_Image_Runs(out), VFW_OK);
}

// Without a started engine the image-run exports answer -5; items left at shut-down are freed
// with the list.
TEST(ImageRunLifetime, RunsNeedTheEngineAndDieWithIt) {
    const uint8_t px[1] = {0};
    const ImageRun good = Item(px, 1, 1, 0, 0, 0);
    ImageRun* out = nullptr;
    EXPECT_EQ(VFW_Create_Image_Run(&good, &out), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Create_Image_Runs(&good, 1, &out), VFW_E_NOT_STARTED);
    ImageRun fake = good;
    EXPECT_EQ(VFW_Delete_Image_Runs(&fake), VFW_E_NOT_STARTED);
    ColorTable t{};
    EXPECT_EQ(VFW_Set_Image_Run_Palette(&fake, &t), VFW_E_NOT_STARTED);
    {
        enginetest::EngineRoot root;
        ASSERT_EQ(root.Start(), VFW_OK);
        const MemoryStats before = VfwMemoryStats(MemoryCategory::Core);
        ASSERT_EQ(VFW_Create_Image_Run(&good, &out), VFW_OK);
        ASSERT_EQ(VFW_Create_Image_Run(&good, &out), VFW_OK);
        EXPECT_GT(VfwMemoryStats(MemoryCategory::Core).blocks, before.blocks);
        EXPECT_EQ(VFW_Exit(), VFW_OK);
        EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).blocks, 0) << "every engine block is back, the items too";
    }
    EXPECT_EQ(VFW_Delete_Image_Runs(out), VFW_E_NOT_STARTED);
}

}  // namespace
