// Mixed fonts on member fonts the tests write (a BDF font with 'A', a raw-nff font with every
// single-byte cell and the double-byte code 0x8140): which member answers, DY and line height, the
// list's grammar, forwarding, shared members, and lists that name themselves or each other.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "support/EnvValue.h"
#include "text/FontFiles.h"
#include "text/FontManager.h"
#include "text/FontSet.h"
#include "text/GlyphCache.h"
#include "text/MixedFontEngine.h"
#include "text/TextLayout.h"

namespace {

using namespace vfw;

constexpr Result kNoGlyph = MCOM_E_NO_MEMORY;

// Font box 8 12 0 -2: 'A' is 6 wide with offsetY 1 and cellHeight 12.
const char kLatinBdf[] =
    "STARTFONT 2.1\nFONTBOUNDINGBOX 8 12 0 -2\nSTARTPROPERTIES 0\nENDPROPERTIES\nCHARS 1\n"
    "STARTCHAR A\nENCODING 65\nDWIDTH 8 0\nBBX 6 9 1 0\nBITMAP\n30\n48\n84\n84\nFC\n84\n84\n84\n84\nENDCHAR\nENDFONT\n";

// Every engine the build's maker is asked for, as "TYPE file", in order.
std::string g_made;
IFontEngine* CountingMaker(FontEngineType type, const char* file, FontEngineEnv env) {
    g_made += std::string(g_made.empty() ? "" : "|") + FontEngineTypeName(type) + " " + file;
    return MakeBuiltInFontEngine(type, file, env);
}

class MixedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        char pattern[] = "/tmp/vfw_mix_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        font_dir_.emplace("VFW_FONT_DIR", dir_);
        caches_ = GlyphCacheRegistry::Create();
        ASSERT_NE(caches_, nullptr);
        Write("latin.bdf", kLatinBdf);
        // 8x16 single-byte cells for codes 32..127 and one 16x16 double-byte cell (0x8140).
        FontFileLayout l;
        ASSERT_TRUE(MakeRawNffLayout(8, 16, 96, 16, 16, 1, &l));
        std::string nff(static_cast<size_t>(l.end), '\x5a');
        uint8_t header[kRawNffHeaderSize];
        WriteRawNffHeader(l, header);
        std::memcpy(nff.data(), header, sizeof header);
        Write("n.nff", nff);
        Write("hz16.nff", nff);
    }
    void TearDown() override {
        Close();
        GlyphCacheRegistry::Destroy(caches_);
        font_dir_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary | std::ios::trunc) << text;
    }

    // The mixed face of a list file in a new file table, with a slot.
    void Open(const char* list) {
        Close();
        // A registry keeps its caches after their engines go, bound to those engines: each face
        // starts afresh, as each engine root does.
        GlyphCacheRegistry::Destroy(caches_);
        caches_ = GlyphCacheRegistry::Create();
        ASSERT_NE(caches_, nullptr);
        files_ = FontFileTable::Create();
        ASSERT_NE(files_, nullptr);
        g_made.clear();
        engine_ = GetOrCreateEngine(files_, "MIXTYPE", list, FontEngineEnv{caches_}, &CountingMaker);
        ASSERT_NE(engine_, nullptr);
        ASSERT_EQ(engine_->CreateGlyphSlot(&slot_), MCOM_OK);
    }
    void Close() {
        if (slot_) engine_->FreeGlyphSlot(slot_);
        slot_ = nullptr;
        if (engine_) engine_->Release();
        engine_ = nullptr;
        if (files_) FontFileTable::Destroy(files_);
        files_ = nullptr;
    }

    // "width offsetY cellHeight" of the code's glyph, or "none".
    std::string Glyph(uint32_t code) {
        if (engine_->LoadGlyph(slot_, code) != MCOM_OK) return "none";
        const GlyphRecord& r = slot_->record;
        return std::to_string(r.width) + " " + std::to_string(r.offsetY) + " " + std::to_string(r.cellHeight);
    }

    std::string dir_;
    std::optional<EnvValue> font_dir_;
    GlyphCacheRegistry* caches_ = nullptr;
    FontFileTable* files_ = nullptr;
    IFontEngine* engine_ = nullptr;
    GlyphSlot* slot_ = nullptr;
};

struct Case {
    const char* what;
    const char* list;
    const char* a;      // 'A': in both members
    const char* z;      // 'z': in the fixed-cell font only
    const char* hanzi;  // 0x8140: in the fixed-cell font only
    const char* made = nullptr;  // the engines made, when the case says
};

TEST_F(MixedTest, TheFirstMemberWithTheGlyphAnswersMovedByItsAdjuster) {
    const Case cases[] = {
        {"Latin from BDF unchanged, the rest moved 2 down with line height 18",
         "BDFTYPE latin.bdf;\nDYNAMIC hz16.nff 2 18;\n", "6 1 12", "8 2 18", "16 2 18"},
        {"the other order takes Latin from the fixed-cell font", "DYNAMIC hz16.nff 2 18;\nBDFTYPE latin.bdf;\n",
         "8 2 18", "8 2 18", "16 2 18"},
        {"text after ; is ignored", "NATIVE n.nff 0 16; comment 5 5\n", "8 0 16", "8 0 16", "16 0 16"},
        {"missing numbers count 0", "NATIVE n.nff\n", "8 0 0", "8 0 0", "16 0 0"},
        {"tokens past the fourth are ignored, DY may be negative", "NATIVE n.nff -3 20 99 99\n", "8 -3 20", "8 -3 20",
         "16 -3 20"},
        {"BDF members take no numbers; short and commented lines are skipped",
         ";NATIVE n.nff 1 1\nBDFTYPE\n   \nBDFTYPE latin.bdf 7 7\n", "6 1 12", "none", "none"},
        {"a type without an engine or a file that does not load is skipped",
         "TRUETYPE n.nff 1 1\nNATIVE missing.nff 1 1\nBDFTYPE latin.bdf\n", "6 1 12", "none", "none"},
        {"runs of spaces and CR LF line ends", "  NATIVE   n.nff   4   17  \r\n", "8 4 17", "8 4 17", "16 4 17"},
    };
    for (const Case& c : cases) {
        Write("face.mix", c.list);
        Open("face.mix");
        EXPECT_EQ(Glyph('A'), c.a) << c.what;
        EXPECT_EQ(Glyph('z'), c.z) << c.what;
        EXPECT_EQ(Glyph(0x8140), c.hanzi) << c.what;
        EXPECT_EQ(Glyph(0xB0A1), "none") << c.what;
    }
}

TEST_F(MixedTest, AGlyphNoMemberHasLeavesTheRecordAsItWas) {
    Write("face.mix", "BDFTYPE latin.bdf\nNATIVE n.nff 2 18\n");
    Open("face.mix");
    ASSERT_EQ(Glyph(0x8140), "16 2 18");
    const GlyphRecord before = slot_->record;
    EXPECT_EQ(engine_->LoadGlyph(slot_, 0xB0A1), kNoGlyph);
    EXPECT_EQ(std::memcmp(&before, &slot_->record, sizeof before), 0);
}

// The text layer measures a mixed face by its winning members: 'A' (BDF, 8), 0x8140 and 'z' (the
// fixed-cell font, 16 and 8) along the line; across it the tallest cell, the imposed 18.
TEST_F(MixedTest, TextMeasuresByTheMemberOfEachCharacter) {
    Write("face.mix", "BDFTYPE latin.bdf\nDYNAMIC hz16.nff 2 18\n");
    Open("face.mix");
    TextContext context{};
    InitTextContext(&context, engine_);
    const uint8_t text[] = {'A', 0x81, 0x40, 'z'};
    TextSize size{};
    ASSERT_EQ(MeasureText(&context, text, sizeof text, &size), 0);
    EXPECT_EQ(size.width, 32);
    EXPECT_EQ(size.height, 18);
}

TEST_F(MixedTest, OperationsGoToEveryMemberAndTheRecordFollowsTheFirst) {
    Write("face.mix", "NATIVE n.nff 2 18\nBDFTYPE latin.bdf\n");
    Open("face.mix");
    // The first member's horizontal single-byte template, adjusted.
    EXPECT_EQ(slot_->record.width, 8);
    EXPECT_EQ(slot_->record.advanceX, 8);
    EXPECT_EQ(slot_->record.offsetY, 2);
    EXPECT_EQ(slot_->record.cellHeight, 18);
    struct Op {
        const char* what;
        Result (*run)(IFontEngine*, GlyphSlot*);
        Result answer;  // the members' answers ORed
    };
    const Op ops[] = {
        {"horizontal", [](IFontEngine* e, GlyphSlot* s) { return e->SetDirection(s, kDirectionHorizontal); }, MCOM_OK},
        {"vertical: the BDF member refuses",
         [](IFontEngine* e, GlyphSlot* s) { return e->SetDirection(s, kDirectionVertical); }, MCOM_E_BAD_ARGUMENT},
        {"GB2312", [](IFontEngine* e, GlyphSlot* s) { return e->SelectEncoding(s, "GB2312"); }, MCOM_OK},
        {"another encoding: the fixed-cell member refuses",
         [](IFontEngine* e, GlyphSlot* s) { return e->SelectEncoding(s, "UTF-8"); }, MCOM_E_BAD_ARGUMENT},
        {"reserved", [](IFontEngine* e, GlyphSlot* s) { return e->ReservedFontOp(s, 7); }, MCOM_E_NOT_SUPPORTED},
        {"colour, not forwarded", [](IFontEngine* e, GlyphSlot* s) { return e->SetGlyphColour(s, 0xFF0000FFu); },
         MCOM_OK},
    };
    for (const Op& op : ops) EXPECT_EQ(op.run(engine_, slot_), op.answer) << op.what;
    // The last direction was vertical: the fixed-cell template turned, its line height imposed again.
    EXPECT_EQ(slot_->record.advanceX, 0);
    EXPECT_EQ(slot_->record.advanceY, 16);
    EXPECT_EQ(slot_->record.cellWidth, 8);
    EXPECT_EQ(slot_->record.cellHeight, 18);
    EXPECT_EQ(engine_->LoadGlyph(nullptr, 'A'), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(engine_->SetDirection(nullptr, kDirectionHorizontal), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(engine_->FreeGlyphSlot(nullptr), MCOM_E_BAD_ARGUMENT);
}

TEST_F(MixedTest, ListsThatNameThemselvesOrEachOtherLoadOnce) {
    Write("self.mix", "MIXTYPE self.mix\nBDFTYPE latin.bdf\n");
    Write("a.mix", "MIXTYPE b.mix\nNATIVE n.nff 1 20\n");
    Write("b.mix", "MIXTYPE a.mix\nBDFTYPE latin.bdf\n");
    std::string chain;
    for (int k = 0; k < 10; ++k) {
        std::string list = "NATIVE n.nff " + std::to_string(k) + " 30\n";
        if (k < 9) list = "MIXTYPE l" + std::to_string(k + 1) + ".mix\n" + list;
        Write("l" + std::to_string(k) + ".mix", list);
    }
    std::string deep;
    for (int k = 0; k < kMixNestingMax; ++k) deep += "MIXTYPE l" + std::to_string(k) + ".mix|";
    deep += "NATIVE n.nff";
    const Case cases[] = {
        {"itself: the line is skipped", "self.mix", "6 1 12", "none", "none", "MIXTYPE self.mix|BDFTYPE latin.bdf"},
        // a.mix loads b.mix, whose line naming a.mix is skipped: a = [b = [BDF], NATIVE].
        {"a names b names a, loaded from a", "a.mix", "6 1 12", "8 1 20", "16 1 20",
         "MIXTYPE a.mix|MIXTYPE b.mix|BDFTYPE latin.bdf|NATIVE n.nff"},
        // b = [a = [NATIVE], BDF].
        {"a names b names a, loaded from b", "b.mix", "8 1 20", "8 1 20", "16 1 20",
         "MIXTYPE b.mix|MIXTYPE a.mix|NATIVE n.nff|BDFTYPE latin.bdf"},
        // Lists nest kMixNestingMax deep: l7 skips l8, so its own fixed-cell line (DY 7) answers; the
        // fixed-cell engine is made once and shared by every list.
        {"a chain deeper than the nesting limit", "l0.mix", "8 7 30", "8 7 30", "16 7 30", deep.c_str()},
    };
    for (const Case& c : cases) {
        Open(c.list);
        EXPECT_EQ(g_made, c.made) << c.what;
        EXPECT_EQ(Glyph('A'), c.a) << c.what;
        EXPECT_EQ(Glyph('z'), c.z) << c.what;
        EXPECT_EQ(Glyph(0x8140), c.hanzi) << c.what;
    }
    static_assert(kMixNestingMax == 8, "the chain case above is worked out for 8");
}

TEST_F(MixedTest, ListsNamingOneFileShareItsEngine) {
    Write("one.mix", "BDFTYPE latin.bdf\n");
    Write("two.mix", "NATIVE missing.nff\nBDFTYPE latin.bdf\n");
    Open("one.mix");
    IFontEngine* two = GetOrCreateEngine(files_, "MIXTYPE", "two.mix", FontEngineEnv{caches_});
    ASSERT_NE(two, nullptr);
    GlyphSlot* slot = nullptr;
    ASSERT_EQ(two->CreateGlyphSlot(&slot), MCOM_OK);
    ASSERT_EQ(engine_->LoadGlyph(slot_, 'A'), MCOM_OK);
    ASSERT_EQ(two->LoadGlyph(slot, 'A'), MCOM_OK);
    // One BDF engine: both records point at its one bitmap.
    EXPECT_EQ(slot->record.bits, slot_->record.bits);
    EXPECT_EQ(files_->Count(), 3);
    two->FreeGlyphSlot(slot);
    two->Release();
}

TEST_F(MixedTest, AListWithoutMembersGivesNoSlot) {
    Write("empty.mix", "; nothing here\n\nTRUETYPE x.ttf\n");
    for (const char* list : {"empty.mix", "missing.mix"}) {
        FontFileTable* files = FontFileTable::Create();
        IFontEngine* engine = GetOrCreateEngine(files, "MIXTYPE", list, FontEngineEnv{caches_});
        ASSERT_NE(engine, nullptr) << list;
        GlyphSlot* slot = reinterpret_cast<GlyphSlot*>(&files);
        EXPECT_EQ(engine->CreateGlyphSlot(&slot), kNoGlyph) << list;
        EXPECT_EQ(slot, nullptr) << list;
        engine->Release();
        FontFileTable::Destroy(files);
    }
}

struct LineCase {
    const char* line;
    bool member;
    const char* type;  // the type token up to its end
    const char* file;
    bool shift;
    int32_t dy, line_height;
};

TEST_F(MixedTest, ListLinesSplitIntoTypeFileAndNumbers) {
    const LineCase cases[] = {
        {"BDFTYPE latin.bdf;", true, "BDFTYPE", "latin.bdf", false, 0, 0},
        {"DYNAMIC hz16.nff 2 18;", true, "DYNAMIC", "hz16.nff", true, 2, 18},
        {"GRAYTYPE g.gry/1/1 5 5", true, "GRAYTYPE", "g.gry/1/1", false, 0, 0},
        {"NATIVE a.nff 0 16; comment", true, "NATIVE", "a.nff", true, 0, 16},
        {"NATIVEX a.nff 99999999999 -99999999999", true, "NATIVEX", "a.nff", true, INT32_MAX, INT32_MIN},
        {"MIXTYPE other.mix 4 4", true, "MIXTYPE", "other.mix", false, 0, 0},
        {"NATIVE a.nff x3 3x", true, "NATIVE", "a.nff", true, 0, 3},
        {"NATIVE", false, nullptr, nullptr, false, 0, 0},
        {";NATIVE a.nff", false, nullptr, nullptr, false, 0, 0},
        {"NATIVE ;a.nff", false, nullptr, nullptr, false, 0, 0},
        {"", false, nullptr, nullptr, false, 0, 0},
    };
    for (const LineCase& c : cases) {
        std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
        MixListLine parsed{};
        ASSERT_EQ(ReadMixListLine(line.data(), &parsed), c.member) << c.line;
        if (!c.member) continue;
        EXPECT_STREQ(parsed.type, c.type) << c.line;
        EXPECT_STREQ(parsed.file, c.file) << c.line;
        EXPECT_EQ(parsed.adjuster.shift, c.shift) << c.line;
        EXPECT_EQ(parsed.adjuster.dy, c.dy) << c.line;
        EXPECT_EQ(parsed.adjuster.line_height, c.line_height) << c.line;
    }
}

}  // namespace
