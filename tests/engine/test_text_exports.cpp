// The text exports through the ordinal table on a started engine whose font set holds recording
// engines: contexts, measuring, the blend restore after drawing, indexed colours, and contexts whose
// face is not (or no longer) a face of the running engine.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "support/EngineFixture.h"
#include "text/FontSet.h"
#include "text/TextFakes.h"
#include "text/TextLayout.h"
#include "vfw.h"

using namespace vfw;
using texttest::FakeFontEngine;
using texttest::RecordingPainter;

namespace {

#define BY_ORDINAL(ordinal, function) reinterpret_cast<decltype(&function)>(VFW_Get_Proc_By_Ordinal(ordinal))

const char kTwoChineseAndA[] = "\xD6\xD0\xCE\xC4" "A";

class TextExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(root_.Start(), VFW_OK);
        song_ = AddFace("Song");
        hei_ = AddFace("Hei");
        ASSERT_TRUE(song_ && hei_);
        InitDrawStyle(&style_);
        std::memset(&canvas_, 0, sizeof canvas_);
        canvas_.painter = &painter_;
        canvas_.style = &style_;
    }

    // A recording engine kept alive by the font set alone, as the faces of the <FontSet> are.
    FakeFontEngine* AddFace(const char* name) {
        FakeFontEngine* face = NewComponent<FakeFontEngine>();
        if (!face) return nullptr;
        const bool put = EngineFontSet()->Put(name, face);
        face->Release();
        return put ? face : nullptr;
    }

    enginetest::EngineRoot root_;
    FakeFontEngine* song_ = nullptr;
    FakeFontEngine* hei_ = nullptr;
    DrawStyle style_{};
    RecordingPainter painter_;
    ::Canvas canvas_;
};

TEST(TextExportsStopped, ContextsNeedAStartedEngine) {
    TextContext context;
    std::memset(&context, 0xAB, sizeof context);
    const TextContext before = context;
    EXPECT_EQ(BY_ORDINAL(127, VFW_Init_Text_Context)("Song", &context), VFW_E_NOT_STARTED);
    EXPECT_EQ(BY_ORDINAL(128, VFW_Set_Text_Face)(&context, "Song"), VFW_E_NOT_STARTED);
    EXPECT_EQ(std::memcmp(&context, &before, sizeof context), 0);
}

TEST_F(TextExportTest, InitSetFaceAndDirection) {
    TextContext context;
    std::memset(&context, 0xAB, sizeof context);
    const TextContext untouched = context;
    // Unknown faces, missing names and missing contexts change nothing.
    EXPECT_EQ(BY_ORDINAL(127, VFW_Init_Text_Context)("song", &context), VFW_E_HANDLE);
    EXPECT_EQ(BY_ORDINAL(127, VFW_Init_Text_Context)(nullptr, &context), VFW_E_HANDLE);
    EXPECT_EQ(BY_ORDINAL(127, VFW_Init_Text_Context)("Song", nullptr), VFW_E_HANDLE);
    EXPECT_EQ(BY_ORDINAL(128, VFW_Set_Text_Face)(&context, "Kai"), VFW_E_HANDLE);
    EXPECT_EQ(std::memcmp(&context, &untouched, sizeof context), 0);

    ASSERT_EQ(BY_ORDINAL(127, VFW_Init_Text_Context)("Song", &context), VFW_OK);
    EXPECT_EQ(context.face, static_cast<void*>(static_cast<IFontEngine*>(song_)));
    EXPECT_EQ(context.codec, Gb2312TextCodec());
    EXPECT_EQ(context.text_index, 0x403);
    EXPECT_EQ(context.back_index, 0x400);
    EXPECT_EQ(context.reserved8, 0x402);
    EXPECT_EQ(context.reserved10 | context.reserved11 | context.scale | context.flags, 0);
    EXPECT_EQ(context.text_color, 3u);
    EXPECT_EQ(context.outline_color, 0u);
    EXPECT_EQ(context.box_color, 2u);
    EXPECT_EQ(context.shadow_color, 2u);
    EXPECT_EQ(context.direction, 2u);

    // A new face replaces face and codec only.
    context.text_color = 0x1234;
    context.scale = 3;
    context.codec = nullptr;
    ASSERT_EQ(BY_ORDINAL(128, VFW_Set_Text_Face)(&context, "Hei"), VFW_OK);
    EXPECT_EQ(context.face, static_cast<void*>(static_cast<IFontEngine*>(hei_)));
    EXPECT_EQ(context.codec, Gb2312TextCodec());
    EXPECT_EQ(context.text_color, 0x1234u);
    EXPECT_EQ(context.scale, 3);

    // The direction is stored as it comes.
    for (int32_t d : {1, 2, 7, INT_MIN}) {
        EXPECT_EQ(BY_ORDINAL(129, VFW_Set_Text_Direction)(&context, d), VFW_OK);
        EXPECT_EQ(context.direction, static_cast<uint32_t>(d));
    }
    EXPECT_EQ(BY_ORDINAL(129, VFW_Set_Text_Direction)(nullptr, 1), VFW_E_HANDLE);
}

TEST_F(TextExportTest, MeasuringTurnsTheSizeByNinetyDegrees) {
    TextContext context;
    ASSERT_EQ(VFW_Init_Text_Context("Song", &context), VFW_OK);
    struct Case {
        const char* what;
        decltype(&VFW_Measure_Text) measure;
        const char* text;
        int32_t rotation;
        int32_t width, height;
    };
    const Case cases[] = {
        {"text", BY_ORDINAL(130, VFW_Measure_Text), "A\nB", 0, 8, 32},
        {"text turned", BY_ORDINAL(130, VFW_Measure_Text), "A\nB", 90, 32, 8},
        {"text at 180", BY_ORDINAL(130, VFW_Measure_Text), "A\nB", 180, 8, 32},
        {"cells", BY_ORDINAL(171, VFW_Measure_Text_Cells), kTwoChineseAndA, 0, 24, 16},
        {"cells turned", BY_ORDINAL(171, VFW_Measure_Text_Cells), kTwoChineseAndA, 90, 16, 24},
    };
    for (const Case& c : cases) {
        int32_t out[2] = {-7, -7};
        EXPECT_EQ(c.measure(&context, c.text, static_cast<int32_t>(std::strlen(c.text)), c.rotation, out), VFW_OK)
            << c.what;
        EXPECT_EQ(out[0], c.width) << c.what;
        EXPECT_EQ(out[1], c.height) << c.what;
    }
}

// The layout switches blending per glyph; after each drawing export the painter blends exactly when
// the canvas's style says so, whatever the glyphs were.
TEST_F(TextExportTest, DrawingPutsTheCanvasBlendSettingBack) {
    TextContext context;
    ASSERT_EQ(VFW_Init_Text_Context("Song", &context), VFW_OK);
    context.text_index = 0x401;
    const std::string text = std::string("A") + kTwoChineseAndA;
    const struct {
        const char* what;
        std::function<int32_t()> draw;
    } exports[] = {
        {"131", [&] { return BY_ORDINAL(131, VFW_Draw_Text)(&canvas_, &context, text.c_str(), 6, 0, 0, 0); }},
        {"132", [&] { return BY_ORDINAL(132, VFW_Draw_Text_Indexed)(&canvas_, &context, text.c_str(), 6, 0, 0, 1); }},
        {"133", [&] { return BY_ORDINAL(133, VFW_Draw_Text_Reserved)(&canvas_, &context, text.c_str(), 6, 0, 0, 9); }},
    };
    for (const auto& e : exports) {
        for (uint8_t blend : {0, 1}) {
            for (int32_t last_format : {kGlyphMono1, kGlyphCoverage8}) {
                style_.caps[0] = blend;
                // The text ends with a single-byte glyph.
                song_->sbcs_format = last_format;
                song_->dbcs_format = kGlyphMono1 + kGlyphCoverage8 - last_format;
                painter_.caps = blend ? 0 : CAP_BLEND;
                EXPECT_EQ(e.draw(), VFW_OK) << e.what;
                EXPECT_EQ(painter_.caps & CAP_BLEND, blend ? CAP_BLEND : 0u)
                    << e.what << " blend " << int(blend) << " format " << last_format;
            }
        }
    }
}

// Ordinal 131 draws left-aligned (no measuring); ordinal 132 takes the low byte of its alignment and
// the colours of the canvas's colour table, and leaves the context as it found it.
TEST_F(TextExportTest, IndexedDrawingAlignsByTheLowByteAndKeepsTheContext) {
    TextContext context;
    ASSERT_EQ(VFW_Init_Text_Context("Song", &context), VFW_OK);
    ColorTableEntry entries[2] = {{0, 0x400, 4, {}}, {3, static_cast<int32_t>(0xFF102030), 1, {}}};
    ColorTable table{2, 2, -1, entries};
    canvas_.colors = &table;
    context.text_index = 1;
    context.back_index = 0;
    context.flags = 0x40;
    EXPECT_EQ(BY_ORDINAL(132, VFW_Draw_Text_Indexed)(&canvas_, &context, "AB", 2, 100, 5, 0x302), VFW_OK);
    ASSERT_EQ(painter_.bitmaps.size(), 2u);
    EXPECT_EQ(painter_.bitmaps[0].x, 84);
    EXPECT_EQ(painter_.bitmaps[0].colour, 0xFF102030u);
    EXPECT_EQ(context.flags, 0x40);
    EXPECT_EQ(context.text_color, 3u);
    EXPECT_EQ(song_->CallsOf({"create"}).size(), 2u);  // the draw's slot and the measuring one

    song_->calls.clear();
    painter_.bitmaps.clear();
    context.flags = 0;
    EXPECT_EQ(BY_ORDINAL(131, VFW_Draw_Text)(&canvas_, &context, "AB", 2, 100, 5, 0), VFW_OK);
    ASSERT_EQ(painter_.bitmaps.size(), 2u);
    EXPECT_EQ(painter_.bitmaps[0].x, 100);
    EXPECT_EQ(painter_.bitmaps[0].colour, 3u);
    EXPECT_EQ(song_->CallsOf({"create"}).size(), 1u);
}

// A context is used only with a face of the running engine and the codec the engine gave it: one
// kept past shut-down, never filled, or pointing elsewhere answers -5 and reaches no engine. Missing
// pointers and negative lengths answer -1.
TEST_F(TextExportTest, ContextsWithoutALiveFaceAnswerWithoutDrawing) {
    TextContext good;
    ASSERT_EQ(VFW_Init_Text_Context("Song", &good), VFW_OK);
    TextContext faceless = good;
    faceless.face = nullptr;
    TextContext foreign_face = good;
    foreign_face.face = reinterpret_cast<void*>(uintptr_t{0x10});  // never read
    TextContext foreign_codec = good;
    foreign_codec.codec = &good;
    int32_t out[2] = {-7, -7};
    for (TextContext* c : {&faceless, &foreign_face, &foreign_codec}) {
        EXPECT_EQ(VFW_Measure_Text(c, "A", 1, 0, out), VFW_E_NOT_STARTED);
        EXPECT_EQ(VFW_Measure_Text_Cells(c, "A", 1, 0, out), VFW_E_NOT_STARTED);
        EXPECT_EQ(VFW_Draw_Text(&canvas_, c, "A", 1, 0, 0, 0), VFW_E_NOT_STARTED);
        EXPECT_EQ(VFW_Draw_Text_Indexed(&canvas_, c, "A", 1, 0, 0, 0), VFW_E_NOT_STARTED);
    }
    const struct {
        const char* what;
        int32_t got;
    } missing[] = {
        {"measure without context", VFW_Measure_Text(nullptr, "A", 1, 0, out)},
        {"measure without out", VFW_Measure_Text(&good, "A", 1, 0, nullptr)},
        {"measure without text", VFW_Measure_Text(&good, nullptr, 1, 0, out)},
        {"measure a negative length", VFW_Measure_Text(&good, "A", -1, 0, out)},
        {"cells at INT_MIN", VFW_Measure_Text_Cells(&good, "A", INT_MIN, 0, out)},
        {"draw without canvas", VFW_Draw_Text(nullptr, &good, "A", 1, 0, 0, 0)},
        {"draw without context", VFW_Draw_Text(&canvas_, nullptr, "A", 1, 0, 0, 0)},
        {"draw without text", VFW_Draw_Text(&canvas_, &good, nullptr, 1, 0, 0, 0)},
        {"draw a negative length", VFW_Draw_Text_Indexed(&canvas_, &good, "A", -3, 0, 0, 0)},
        {"reserved without context", VFW_Draw_Text_Reserved(&canvas_, nullptr, "A", 1, 0, 0, 0)},
    };
    for (const auto& m : missing) EXPECT_EQ(m.got, VFW_E_HANDLE) << m.what;
    ::Canvas bare = canvas_;
    bare.painter = nullptr;
    EXPECT_EQ(VFW_Draw_Text(&bare, &good, "A", 1, 0, 0, 0), VFW_E_HANDLE);
    EXPECT_EQ(out[0], -7);
    EXPECT_TRUE(song_->calls.empty());
    EXPECT_TRUE(painter_.bitmaps.empty());

    ASSERT_EQ(VFW_Exit(), VFW_OK);
    EXPECT_EQ(VFW_Measure_Text(&good, "A", 1, 0, out), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Draw_Text(&canvas_, &good, "A", 1, 0, 0, 0), VFW_E_NOT_STARTED);
    EXPECT_EQ(out[0], -7);
}

}  // namespace
