// The text layer on a recording fixed-cell engine: measuring with scales, tabs and new lines,
// alignment, boxes, effects and their colours, blending per glyph, indexed colours, and the pixels
// a 1-bit glyph leaves on a real painter.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "layers/Canvas.h"
#include "render/PixelFormat.h"
#include "support/PaintedSurface.h"
#include "text/TextFakes.h"
#include "text/TextLayout.h"
#include "vfw.h"

namespace {

using namespace vfw;
using texttest::FakeFontEngine;
using texttest::PlacedBitmap;
using texttest::RecordingPainter;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int32_t Length(const std::string& s) { return static_cast<int32_t>(s.size()); }

// Two GB2312 characters.
const std::string kChinese = "\xD6\xD0\xCE\xC4";

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        face_ = NewComponent<FakeFontEngine>();
        ASSERT_NE(face_, nullptr);
        InitTextContext(&context_, face_);
        InitDrawStyle(&style_);
        std::memset(&canvas_, 0, sizeof canvas_);
        canvas_.painter = &painter_;
        canvas_.style = &style_;
    }
    void TearDown() override {
        if (face_) face_->Release();
    }

    TextSize Measure(const std::string& text) {
        TextSize size{0xEEEE, 0xEEEE};
        EXPECT_EQ(MeasureText(&context_, Bytes(text), Length(text), &size), 0) << text;
        return size;
    }
    int32_t Draw(const std::string& text, int32_t x, int32_t y, int32_t alignment = 1) {
        return DrawString(&canvas_, &context_, Bytes(text), Length(text), x, y, 0, alignment);
    }
    std::vector<std::pair<int32_t, int32_t>> Corners() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const PlacedBitmap& b : painter_.bitmaps) out.push_back({b.x, b.y});
        return out;
    }

    FakeFontEngine* face_ = nullptr;
    TextContext context_{};
    DrawStyle style_{};
    RecordingPainter painter_;
    ::Canvas canvas_;
};

TEST_F(TextLayoutTest, ContextDefaults) {
    TextContext c;
    std::memset(&c, 0xAB, sizeof c);
    InitTextContext(&c, face_);
    EXPECT_EQ(c.face, static_cast<void*>(static_cast<IFontEngine*>(face_)));
    EXPECT_EQ(c.codec, Gb2312TextCodec());
    EXPECT_EQ(c.text_index, 0x403);
    EXPECT_EQ(c.back_index, 0x400);
    EXPECT_EQ(c.reserved8, 0x402);
    EXPECT_EQ(c.reserved10 | c.reserved11 | c.scale | c.flags, 0);
    EXPECT_EQ(c.text_color, 3u);
    EXPECT_EQ(c.outline_color, 0u);
    EXPECT_EQ(c.box_color, 2u);
    EXPECT_EQ(c.shadow_color, 2u);
    EXPECT_EQ(c.direction, 2u);
    EXPECT_EQ(TextCodecFor("GB2312"), Gb2312TextCodec());
    EXPECT_EQ(TextCodecFor("gb2312"), nullptr);
    EXPECT_EQ(TextCodecFor(nullptr), nullptr);
}

// Worked out by hand from the measuring rules on 8x16 Latin and 16x16 Chinese cells ('T' is an
// 8x32 cell). The tallest cell is never reset between lines, so each line adds the tallest so far.
TEST_F(TextLayoutTest, MeasuringTable) {
    struct Case {
        std::string text;
        uint8_t scale;
        uint32_t direction;
        uint16_t width, height;
    };
    const Case cases[] = {
        {"AB", 0, 2, 16, 16},
        {"A\nB", 0, 2, 8, 32},
        {"A\n", 0, 2, 8, 32},
        {"\tA", 0, 2, 40, 16},          // the tab takes the advance of the slot's first record
        {"AB\rC", 0, 2, 16, 16},        // a carriage return closes the line without adding height
        {"AB", 1, 2, 8, 8},
        {"AB", 2, 2, 8, 16},
        {"AB", 3, 2, 16, 32},
        {"AB", 4, 2, 32, 16},
        {"AB", 5, 2, 32, 32},
        {"AB", 6, 2, 0, 0},
        {"AB", 255, 2, 0, 0},
        {"T\nA", 0, 2, 8, 64},          // 32 + 32: the second line keeps the first one's height
        {"A\nT", 0, 2, 8, 48},
        {"A\nT\nA", 0, 2, 8, 80},
        {kChinese + "A", 0, 2, 40, 16},
        {"A\xB0", 0, 2, 8, 16},         // a lead byte at the end is dropped
        {std::string("A\0B", 3), 0, 2, 16, 16},
        {"xA", 0, 2, 16, 16},           // no glyph: the record as it stands is measured
        {"AB", 0, 1, 8, 32},            // vertical: advances run down the column
        {"A\nB", 0, 1, 16, 16},
        {"AB", 1, 1, 4, 16},
        {"AB", 2, 1, 4, 32},
        {"AB", 3, 1, 8, 64},
        {"AB", 4, 1, 16, 32},
        {"", 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        context_.scale = c.scale;
        context_.direction = c.direction;
        const TextSize size = Measure(c.text);
        EXPECT_EQ(size.width, c.width) << "'" << c.text << "' scale " << int(c.scale) << " dir " << c.direction;
        EXPECT_EQ(size.height, c.height) << "'" << c.text << "' scale " << int(c.scale) << " dir " << c.direction;
    }
}

// Sizes wrap at 16 bits rather than overflowing: 8193 glyphs of 8 pixels are 65544 = 8 (mod 65536).
TEST_F(TextLayoutTest, MeasuredSizesWrapAtSixteenBits) {
    EXPECT_EQ(Measure(std::string(8193, 'A')).width, 8);
    face_->advance = INT_MAX;
    context_.scale = 5;  // 2 x INT_MAX per glyph, summed without overflow
    const TextSize size = Measure("AAA");
    EXPECT_EQ(size.width, static_cast<uint16_t>(3 * 2 * static_cast<int64_t>(INT_MAX)));
}

TEST_F(TextLayoutTest, MeasuringCallsTheEngineInOrderAndGivesTheSlotBack) {
    context_.direction = 1;
    Measure("A\tB");
    EXPECT_EQ(face_->calls, (std::vector<std::string>{"create", "colour 0", "encoding GB2312", "direction 1",
                                                      "load 41", "load 42", "free"}));
}

// Every code counts one single-byte cell, controls included; no glyph is loaded.
TEST_F(TextLayoutTest, CellsCountCodes) {
    const struct {
        std::string text;
        uint16_t width;
    } cases[] = {{kChinese + "A", 24}, {"A\n\t", 24}, {"A\xB0", 8}, {"", 0}};
    for (const auto& c : cases) {
        face_->calls.clear();
        TextSize size{};
        ASSERT_EQ(MeasureTextCells(&context_, Bytes(c.text), Length(c.text), &size), 0);
        EXPECT_EQ(size.width, c.width) << c.text;
        EXPECT_EQ(size.height, 16) << c.text;
        EXPECT_TRUE(face_->CallsOf({"load"}).empty()) << c.text;
    }
}

TEST_F(TextLayoutTest, MissingPiecesAnswerWithoutTouchingAnything) {
    TextSize size{7, 7};
    const uint8_t* text = Bytes("AB");
    EXPECT_EQ(MeasureText(nullptr, text, 2, &size), -1);
    EXPECT_EQ(MeasureText(&context_, text, 2, nullptr), -1);
    EXPECT_EQ(MeasureText(&context_, nullptr, 2, &size), -1);
    EXPECT_EQ(MeasureText(&context_, text, -1, &size), -1);
    EXPECT_EQ(MeasureTextCells(&context_, text, INT_MIN, &size), -1);
    EXPECT_EQ(DrawString(nullptr, &context_, text, 2, 0, 0, 0, 1), -1);
    canvas_.style = nullptr;
    EXPECT_EQ(DrawString(&canvas_, &context_, text, 2, 0, 0, 0, 1), -1);
    canvas_.style = &style_;
    EXPECT_EQ(DrawString(&canvas_, &context_, text, -5, 0, 0, 0, 1), -1);
    EXPECT_EQ(size.width, 7);
    TextContext faceless = context_;
    faceless.face = nullptr;
    EXPECT_EQ(MeasureText(&faceless, text, 2, &size), -5);
    EXPECT_EQ(MeasureTextCells(&faceless, text, 2, &size), -5);
    EXPECT_EQ(DrawString(&canvas_, &faceless, text, 2, 0, 0, 0, 1), -5);
    EXPECT_TRUE(face_->calls.empty());
    EXPECT_TRUE(painter_.calls.empty());
    // A face without glyph slots measures (0, 0) and draws nothing.
    face_->no_slot = true;
    EXPECT_EQ(MeasureText(&context_, text, 2, &size), 0);
    EXPECT_EQ(size.width + size.height, 0);
    EXPECT_EQ(DrawString(&canvas_, &context_, text, 2, 0, 0, 0, 2), 0);
    EXPECT_TRUE(painter_.calls.empty());
}

// The pen starts at the bitmap offset from (x, y); right alignment moves it left by the width,
// centring by half of it; a new line starts at x whatever the alignment.
TEST_F(TextLayoutTest, AlignmentAndNewLines) {
    struct Case {
        const char* what;
        std::string text;
        int32_t alignment;
        int32_t offset_x;
        std::vector<std::pair<int32_t, int32_t>> corners;
        int32_t advance = 0;  // of every glyph; 0: the cell's
    };
    const Case cases[] = {
        {"left", "ABCDE", 1, 0, {{100, 50}, {108, 50}, {116, 50}, {124, 50}, {132, 50}}},
        {"right", "ABCDE", 2, 0, {{60, 50}, {68, 50}, {76, 50}, {84, 50}, {92, 50}}},
        {"centre", "ABCDE", 3, 0, {{80, 50}, {88, 50}, {96, 50}, {104, 50}, {112, 50}}},
        {"right of the offset", "ABCDE", 2, 7, {{67, 50}, {75, 50}, {83, 50}, {91, 50}, {99, 50}}},
        {"other alignments", "AB", 0x17, 0, {{100, 50}, {108, 50}}},
        {"centre after a tab of the wide cell", "A" + kChinese.substr(0, 2) + "\tA", 3, 0,
         {{52, 50}, {60, 50}, {140, 50}}},
        {"centre of an odd width: half rounded down", "ABC", 3, 0, {{93, 50}, {98, 50}, {103, 50}}, 5},
        {"second line at x", "AB\nCD", 2, 7, {{91, 50}, {99, 50}, {100, 66}, {108, 66}}},
        {"return to x", "AB\rC", 1, 7, {{107, 50}, {115, 50}, {100, 50}}},
        {"no glyph: the pen still moves", "AxB", 1, 0, {{100, 50}, {116, 50}}},
    };
    for (const Case& c : cases) {
        painter_.bitmaps.clear();
        style_.bitmap_x = c.offset_x;
        face_->advance = c.advance;
        EXPECT_EQ(Draw(c.text, 100, 50, c.alignment), 0) << c.what;
        EXPECT_EQ(Corners(), c.corners) << c.what;
    }
}

TEST_F(TextLayoutTest, VerticalTextMovesDownAndNewColumnsStartAtY) {
    context_.direction = 1;
    face_->offset_x = 2;
    face_->offset_y = -3;
    EXPECT_EQ(Draw("AB\nC", 10, 20), 0);
    EXPECT_EQ(Corners(), (std::vector<std::pair<int32_t, int32_t>>{{12, 17}, {12, 33}, {20, 17}}));
}

// Shadow: twice in the shadow colour at (+1, +1) and (+1, 0), then the text; outline: the eight
// neighbours in the outline colour, then the text; effects 4 to 15 draw nothing.
TEST_F(TextLayoutTest, EffectsDrawInOrderAndColour) {
    context_.text_color = 0xFF0000AA;
    context_.shadow_color = 0xFF0000BB;
    context_.outline_color = 0xFF0000CC;
    const uint32_t t = 0xFF0000AA, s = 0xFF0000BB, o = 0xFF0000CC;
    auto at = [](int32_t x, int32_t y, uint32_t colour) { return PlacedBitmap{x, y, 8, 16, 9, colour, false}; };
    struct Case {
        uint8_t effect;
        std::vector<PlacedBitmap> bitmaps;
    };
    const Case cases[] = {
        {0, {at(10, 20, t), at(18, 20, t)}},
        {1, {at(11, 21, s), at(11, 20, s), at(10, 20, t), at(19, 21, s), at(19, 20, s), at(18, 20, t)}},
        {2, {at(9, 19, o), at(10, 19, o), at(11, 19, o), at(9, 20, o), at(11, 20, o), at(9, 21, o), at(10, 21, o),
             at(11, 21, o), at(10, 20, t), at(17, 19, o), at(18, 19, o), at(19, 19, o), at(17, 20, o), at(19, 20, o),
             at(17, 21, o), at(18, 21, o), at(19, 21, o), at(18, 20, t)}},
        {4, {}},
        {15, {}},
        {0x11, {at(11, 21, s), at(11, 20, s), at(10, 20, t), at(19, 21, s), at(19, 20, s), at(18, 20, t)}},
    };
    for (const Case& c : cases) {
        painter_.bitmaps.clear();
        face_->calls.clear();
        context_.flags = c.effect;
        EXPECT_EQ(Draw("AB", 10, 20), 0);
        EXPECT_EQ(painter_.bitmaps, c.bitmaps) << "effect " << int(c.effect);
        // Every glyph is loaded whether drawn or not.
        EXPECT_EQ(face_->CallsOf({"load"}), (std::vector<std::string>{"load 41", "load 42"})) << int(c.effect);
    }
    // Effect 3 is the outline too.
    painter_.bitmaps.clear();
    context_.flags = 3;
    Draw("A", 10, 20);
    EXPECT_EQ(painter_.bitmaps.size(), 9u);
}

// A glyph that carries its own colour (format 5) is made again after every colour change; one the
// painter colours (format 9) is not.
TEST_F(TextLayoutTest, ColourCarryingGlyphsAreReloadedAfterEachColourChange) {
    context_.text_color = 0xA;
    context_.shadow_color = 0xB;
    context_.flags = 1;
    const struct {
        int32_t format;
        std::vector<std::string> calls;
    } cases[] = {
        {kGlyphArgb8888, {"colour a", "load 41", "colour b", "load 41", "colour a", "load 41"}},
        {kGlyphMono1, {"colour a", "load 41", "colour b", "colour a"}},
    };
    for (const auto& c : cases) {
        face_->calls.clear();
        face_->sbcs_format = c.format;
        EXPECT_EQ(Draw("A", 0, 0), 0);
        EXPECT_EQ(face_->CallsOf({"colour", "load"}), c.calls) << c.format;
    }
}

// Blending follows each glyph: off for 1-bit glyphs, on for coverage and colour glyphs.
TEST_F(TextLayoutTest, BlendingIsSwitchedPerGlyph) {
    face_->sbcs_format = kGlyphMono1;
    face_->dbcs_format = kGlyphCoverage8;
    painter_.caps = CAP_BLEND;
    EXPECT_EQ(Draw("A" + kChinese.substr(0, 2) + "B", 0, 0), 0);
    ASSERT_EQ(painter_.bitmaps.size(), 3u);
    EXPECT_FALSE(painter_.bitmaps[0].blend);
    EXPECT_TRUE(painter_.bitmaps[1].blend);
    EXPECT_EQ(painter_.bitmaps[1].format, kGlyphCoverage8);
    EXPECT_FALSE(painter_.bitmaps[2].blend);
}

// The box: its colour, the state changes around the reserved primitive calls and the canvas's own
// settings put back; then the text colour.
TEST_F(TextLayoutTest, BoxesChangeThePainterStateAndPutTheCanvasSettingsBack) {
    context_.text_color = 0xA;
    context_.outline_color = 0xC;
    context_.box_color = 0xD;
    const std::vector<std::string> primitive = {"r17", "r23", "r23", "r23", "r23", "r18"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        uint8_t flags;
        int32_t line_width;
        uint8_t cap3, cap5, cap6, pushed;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"outlined", 0x20, 3, 1, 0, 0, 0,
         join(join({"argb d", "project 5,6", "push", "width 1", "disable 8"}, primitive),
              {"width 3", "enable 8", "pop", "argb a"})},
        {"outlined, width 0, stipple off, state held", 0x20, 0, 0, 1, 1, 1,
         join(join({"argb d", "project 5,6", "push", "width 1", "disable 8"}, primitive), {"argb a"})},
        {"filled", 0x40, 3, 1, 1, 1, 0,
         join(join({"argb c", "project 5,6", "push", "disable 20", "disable 40"}, primitive),
              {"enable 40", "enable 20", "pop", "argb a"})},
        {"filled wins over outlined", 0x60, 3, 0, 0, 0, 1,
         join(join({"argb c", "project 5,6", "push", "disable 20", "disable 40"}, primitive), {"argb a"})},
        {"no box", 0x00, 3, 1, 1, 1, 0, {"argb a"}},
    };
    for (const Case& c : cases) {
        painter_.calls.clear();
        context_.flags = c.flags;
        style_.line_width = c.line_width;
        style_.caps[3] = c.cap3;
        style_.caps[5] = c.cap5;
        style_.caps[6] = c.cap6;
        style_.state_pushed = c.pushed;
        EXPECT_EQ(Draw("", 5, 6), 0) << c.what;
        EXPECT_EQ(painter_.calls, c.calls) << c.what;
    }
}

// Indexed colours come from the canvas's colour table: a text index without colour (0x400) draws
// nothing; the background index switches the filled box on or off and the outlined box off; the
// context's colour and flags are put back.
TEST_F(TextLayoutTest, IndexedColoursAndTheContextPutBack) {
    ColorTableEntry entries[3] = {{0, 0x400, 4, {}}, {1, static_cast<int32_t>(0xFF112233), 1, {}},
                                  {2, static_cast<int32_t>(0xFF445566), 1, {}}};
    ColorTable table{3, 3, -1, entries};
    canvas_.colors = &table;
    context_.text_color = 0x77;
    context_.outline_color = 0xC;
    struct Case {
        const char* what;
        uint16_t text_index, back_index;
        uint8_t flags;
        size_t bitmaps;
        uint32_t colour;
        bool filled_box, any_box;
    };
    const Case cases[] = {
        {"no text colour", 0, 1, 0x00, 0, 0, false, false},
        {"no background: no box", 1, 0, 0x60, 2, 0xFF112233, false, false},
        {"a background: the filled box", 2, 1, 0x20, 2, 0xFF445566, true, true},
    };
    for (const Case& c : cases) {
        painter_.calls.clear();
        painter_.bitmaps.clear();
        context_.text_index = c.text_index;
        context_.back_index = c.back_index;
        context_.flags = c.flags;
        EXPECT_EQ(DrawStringIndexed(nullptr, &canvas_, &context_, Bytes("AB"), 2, 0, 0, 1), 0) << c.what;
        ASSERT_EQ(painter_.bitmaps.size(), c.bitmaps) << c.what;
        for (const PlacedBitmap& b : painter_.bitmaps) EXPECT_EQ(b.colour, c.colour) << c.what;
        const auto& calls = painter_.calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "argb c") == 1, c.filled_box) << c.what;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "r17") == 1, c.any_box) << c.what;
        EXPECT_EQ(context_.text_color, 0x77u) << c.what;
        EXPECT_EQ(context_.flags, c.flags) << c.what;
    }
}

// Extreme positions, offsets and advances stay defined (the sanitizer builds check): pen sums wrap
// at 16 bits and bitmap corners at 32.
TEST_F(TextLayoutTest, ExtremeValuesWrapInsteadOfOverflowing) {
    face_->advance = INT_MAX;
    face_->offset_x = INT_MIN;
    face_->offset_y = INT_MAX;
    style_.bitmap_x = INT_MAX;
    style_.bitmap_y = INT_MIN;
    context_.flags = 0x62;
    for (int32_t v : {INT_MIN, -1, 0, INT_MAX}) {
        for (int32_t alignment : {1, 2, 3}) {
            EXPECT_EQ(Draw("A\tB\nC" + kChinese, v, v, alignment), 0);
        }
    }
    // The bitmap offset INT_MAX is pen -1 as 16 bits; plus the glyph offset INT_MIN it wraps at 32
    // bits, and from raster position 1 the corner is INT_MIN.
    painter_.bitmaps.clear();
    context_.flags = 0;
    Draw("A", 1, 1);
    ASSERT_EQ(painter_.bitmaps.size(), 1u);
    EXPECT_EQ(painter_.bitmaps[0].x, INT_MIN);
}

// What a person sees: a 1-bit glyph on an ARGB8888 painter, at raster position plus bitmap offset
// plus the glyph's offset, in the text colour, with the shadow under it one pixel right and down.
TEST_F(TextLayoutTest, RealPixelsOfOneBitGlyphs) {
    PaintedSurface target(PIXEL_ARGB8888, 1, 32, 40);
    ASSERT_NE(target.painter, nullptr);
    canvas_.painter = target.painter;
    style_.bitmap_x = 2;
    style_.bitmap_y = 1;
    face_->offset_x = 1;
    face_->offset_y = 3;
    context_.text_color = 0xFF00FF00;
    context_.shadow_color = 0xFF0000FF;
    const uint32_t kText = 0xFF00FF00, kShadow = 0xFF0000FF;
    auto bit = [](int col, int row) {
        return col >= 0 && col < 8 && row >= 0 && row < 16 && (texttest::kGlyphBits[row] & (0x80 >> col)) != 0;
    };
    for (uint8_t effect : {0, 1}) {
        const SurfaceBuffer* b = target.surface->Buffer(0);
        std::memset(b->pixels, 0, static_cast<size_t>(b->stride) * b->height);
        context_.flags = effect;
        ASSERT_EQ(Draw("A", 4, 5), 0);
        const int left = 4 + 2 + 1, top = 5 + 1 + 3;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 32; ++x) {
                uint32_t want = 0;
                if (bit(x - left, y - top)) {
                    want = kText;
                } else if (effect == 1 && (bit(x - left - 1, y - top - 1) || bit(x - left - 1, y - top))) {
                    want = kShadow;
                }
                ASSERT_EQ(target.Pixel(x, y), want) << "effect " << int(effect) << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
