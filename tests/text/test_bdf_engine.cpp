// The BDF engine: records worked out from the lines that make them (the 'A' example, widths, rows,
// boxes, codes), the failure rules, lookup on a font file the test writes, and the slot operations.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Memory.h"
#include "support/EnvValue.h"
#include "text/BdfFontEngine.h"
#include "text/FontManager.h"
#include "text/FontSet.h"

namespace {

using namespace vfw;

// The code the engine returns from LoadGlyph when a code has no record, as the lookup tests below
// expect.
constexpr Result kNoGlyph = MCOM_E_NO_MEMORY;

// Font box 8 12 0 -2 with FONT_ASCENT 10. An empty chars argument gives a header without CHARS.
std::string Header(const char* chars = "CHARS 8\n") {
    return std::string("STARTFONT 2.1\nFONT -test-fixed-medium-r-normal--12-120-75-75-c-80-gb2312.1980-0\n"
                       "SIZE 12 75 75\nFONTBOUNDINGBOX 8 12 0 -2\nSTARTPROPERTIES 2\nFONT_ASCENT 10\n"
                       "FONT_DESCENT 2\nENDPROPERTIES\n") +
           chars;
}

// Font box 8 12 0 -2, so offsetY = (12 - 2) - (yo + h) = 10 - 9 = 1 and cellHeight 12.
const char kLetterA[] =
    "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 6 9 1 0\nBITMAP\n30\n48\n84\n84\nFC\n84\n84\n84\n84\n"
    "ENDCHAR\n";
// In Records order: code 65, width 6, height 9, advanceX 8, advanceY 0, offsetX 1, offsetY 1,
// cellWidth 0, cellHeight 12, then the nine row bytes.
const char kA[] = "65 6 9 8 0 1 1 0 12 30488484fc84848484";

// A one-row character: code, DWIDTH text (none: the defaults), box and rows.
std::string Char(const char* code, const char* dwidth, const char* bbx = "1 1 0 0", const char* rows = "80\n") {
    // Every character is named c, so only the code, widths, box and rows tell them apart.
    std::string s = std::string("STARTCHAR c\nENCODING ") + code + "\n";
    // A null dwidth writes no DWIDTH line, so the character keeps whatever DWIDTH came before
    // STARTCHAR.
    if (dwidth) s += std::string("DWIDTH ") + dwidth + "\n";
    return s + "BBX " + bbx + "\nBITMAP\n" + rows + "ENDCHAR\n";
}

// Every record in table order: code (or none), width, height, advanceX, advanceY, offsetX, offsetY,
// cellWidth, cellHeight and the bits in hex (- for none); records apart by '|'.
std::string Records(const BdfGlyphTable& t) {
    std::string out;
    for (int32_t i = 0; i < t.Count(); ++i) {
        const GlyphRecord& r = t.At(i);
        if (i) out += "|";
        out += t.CodeAt(i) == kBdfNoCode ? "none" : std::to_string(t.CodeAt(i));
        char text[96];
        std::snprintf(text, sizeof text, " %d %d %d %d %d %d %d %d ", r.width, r.height, r.advanceX, r.advanceY,
                      r.offsetX, r.offsetY, r.cellWidth, r.cellHeight);
        out += text;
        if (!r.bits) out += "-";
        // Row bytes are (width + 7) / 8, so width 6 reads one byte per row and width 16 reads two;
        // a record with no bits prints "-".
        for (int32_t k = 0; r.bits && k < (r.width + 7) / 8 * r.height; ++k) {
            std::snprintf(text, sizeof text, "%02x", r.bits[k]);
            out += text;
        }
        // Every record is checked to be one-bit mono.
        EXPECT_EQ(r.format, kGlyphMono1);
    }
    return out;
}

class BdfTest : public ::testing::Test {
protected:
    // Each test starts with VfwCreateAllocator having succeeded.
    void SetUp() override { ASSERT_TRUE(VfwCreateAllocator()); }
};

struct ParseCase {
    const char* what;
    std::string text;
    const char* records;
};

TEST_F(BdfTest, RecordsFollowTheLinesThatMakeThem) {
    const std::string big = "COMMENT" + std::string(252, ' ');  // 259 characters: the rest is a line of its own
    // Expected offsetY is box height plus box y offset, minus (yo + h). With box 12 and -2, a 1x1
    // row at 0 gives 10 - 1 = 9 and the space gives 10. With no STARTPROPERTIES the box counts as
    // 0, so 'A' gives 0 - 9 = -9 and cellHeight 0. In the short-row case, "F" becomes 00 00 and
    // "AB" becomes ab 00. Records with equal keys appear in reverse parse order: for code 65, the
    // advance-5 record comes first, and among the none codes, the one read from 4294967296
    // precedes the one read from -1.
    const ParseCase cases[] = {
        {"the letter A", Header() + kLetterA + "ENDFONT\n", kA},
        {"a space has no bits and still advances",
         Header() + "STARTCHAR space\nENCODING 32\nDWIDTH 4 0\nBBX 0 0 0 0\nBITMAP\nENDCHAR\n", "32 0 0 4 0 0 10 0 12 -"},
        {"widths before STARTCHAR are the defaults; a character's own replace them",
         Header() + "SWIDTH 600 0\nDWIDTH 7 1\n" + Char("66", nullptr) + Char("67", "9 0"),
         "66 1 1 7 1 0 9 0 12 80|67 1 1 9 0 0 9 0 12 80"},
        {"advances are truncated toward zero",
         Header() + Char("1", "7.9 -0.5", "0 0 0 0", "") + Char("2", "-7.9 0", "0 0 0 0", "") +
             Char("3", "1.5e1 0", "0 0 0 0", ""),
         "1 0 0 7 0 0 10 0 12 -|2 0 0 -7 0 0 10 0 12 -|3 0 0 15 0 0 10 0 12 -"},
        {"hex digits in either case", Header() + Char("5", "8 0", "8 2 0 0", "3C\n3c\n"), "5 8 2 8 0 0 8 0 12 3c3c"},
        {"a short row leaves zeros and rows past the box are not taken",
         Header() + Char("6", "8 0", "16 3 0 0", "F\nAB\n1234\nFFFF\n") + Char("7", "8 0", "4 1 0 0", "FFEE\n"),
         "6 16 3 8 0 0 7 0 12 0000ab001234|7 4 1 8 0 0 9 0 12 ff"},
        {"without CHARS there is no room", Header("") + kLetterA, ""},
        {"characters beyond CHARS are dropped", Header("CHARS 1\n") + kLetterA + Char("66", "8 0"), kA},
        {"keywords the table lacks are ignored",
         Header() + "VVECTOR 1 2\nFONT_ASCENT 3\n" + kLetterA + "DWIDTH1 3 4\nENDCHAR\nFOO\n", kA},
        {"two characters with one code are both kept", Header() + Char("65", "4 0") + Char("65", "5 0"),
         "65 1 1 5 0 0 9 0 12 80|65 1 1 4 0 0 9 0 12 80"},
        {"without STARTPROPERTIES the font box is 0",
         std::string("STARTFONT 2.1\nFONTBOUNDINGBOX 8 12 0 -2\nCHARS 1\n") + kLetterA,
         "65 6 9 8 0 1 -9 0 0 30488484fc84848484"},
        {"STARTFONT clears what came before it",
         std::string("FONTBOUNDINGBOX 8 12 0 -2\nSTARTFONT 2.1\nSTARTPROPERTIES 0\nENDPROPERTIES\nCHARS 1\n") +
             Char("1", "2 0"),
         "1 1 1 2 0 0 -1 0 0 80"},
        {"a negative or overlong ENCODING matches no code and sorts last",
         Header() + Char("-1", "1 0") + Char("4294967296", "2 0") + Char("4294967295", "3 0"),
         "4294967295 1 1 3 0 0 9 0 12 80|none 1 1 2 0 0 9 0 12 80|none 1 1 1 0 0 9 0 12 80"},
        {"records are sorted by code", Header() + Char("45217", "1 0") + Char("65", "2 0") + Char("33088", "3 0"),
         "65 1 1 2 0 0 9 0 12 80|33088 1 1 3 0 0 9 0 12 80|45217 1 1 1 0 0 9 0 12 80"},
        {"a negative box or one over the budget refuses its character",
         Header() + Char("1", "1 0", "-1 4 0 0") + Char("2", "1 0", "100000 100000 0 0") + Char("3", "1 0"),
         "3 1 1 1 0 0 9 0 12 80"},
        {"a line longer than a read arrives in pieces", Header("") + big + "CHARS 1\n" + kLetterA, kA},
        {"carriage returns and a last line without its end",
         Header() + "STARTCHAR A\r\nENCODING 65\r\nDWIDTH 8 0\r\nBBX 6 9 1 0\r\nBITMAP\r\n30\r\n48\r\n84\r\n84\r\nFC\r\n"
                    "84\r\n84\r\n84\r\n84\r\nENDCHAR",
         kA},
        {"ENDCHAR outside a character hands on nothing", Header() + kLetterA + "ENDCHAR\nENCODING 66\nENDCHAR\n", kA},
        {"property lines are not keywords", Header("") + "STARTPROPERTIES 1\nCHARS 4\nENDPROPERTIES\n" + kLetterA, ""},
    };
    for (const ParseCase& c : cases) {
        // A fresh table for each case, so no records carry over.
        BdfGlyphTable table;
        ParseBdfText(c.text.data(), c.text.size(), &table);
        EXPECT_EQ(Records(table), c.records) << c.what;
    }
}

// The index answers as the search does: codes at the edges of its 256-code rows, codes that share
// a row with others or have one of their own, one code twice, codes beyond 16 bits (searched), and
// codes nearby that have no record. Expected: the last record of the code in table order.
TEST_F(BdfTest, TheIndexFindsWhatTheSearchFinds) {
    // 13 codes under CHARS 20, so none is dropped for lack of room.
    const char* codes[] = {"0", "255", "256", "65", "65", "41377", "41378", "41634", "65535", "65536", "74565",
                           "4294967295", "-1"};
    std::string text = Header("CHARS 20\n");
    // Advances are 1-based by position, so the two 65 records advance 4 and 5.
    for (size_t i = 0; i < std::size(codes); ++i) text += Char(codes[i], std::to_string(i + 1).c_str());
    BdfGlyphTable table;
    ParseBdfText(text.data(), text.size(), &table);
    ASSERT_EQ(table.Count(), static_cast<int32_t>(std::size(codes)));
    // A linear scan that keeps the last match in table order; for 65 that is the advance-4 record,
    // since equal codes sit in reverse parse order.
    auto expected = [&](uint32_t code) -> const GlyphRecord* {
        const GlyphRecord* found = nullptr;
        for (int32_t i = 0; i < table.Count(); ++i)
            if (table.CodeAt(i) == code) found = &table.At(i);
        return found;
    };
    const uint32_t queries[] = {0,     1,     64,    65,    66,    254,   255,   256,   257,        512,
                                41376, 41377, 41378, 41379, 41633, 41634, 41635, 65534, 65535,      65536,
                                65537, 74565, 74566, 0xFFFFFFFFu, 0xFFFFFFFEu};
    // Before BuildIndex, Find answers by searching; the same queries are repeated after it to
    // compare the indexed answers.
    for (uint32_t q : queries) EXPECT_EQ(table.Find(q), expected(q)) << "searched " << q;
    table.BuildIndex();
    for (uint32_t q : queries) EXPECT_EQ(table.Find(q), expected(q)) << "indexed " << q;
    // Both copies of 65 are kept; the one found advances by what the search gave.
    ASSERT_NE(table.Find(65), nullptr);
    // 4 is the first 65 parsed (codes[3]), which the reverse ordering places last.
    EXPECT_EQ(table.Find(65)->advanceX, 4);
}

TEST_F(BdfTest, TheParserMovesThroughItsStates) {
    struct Step {
        const char* line;
        BdfState after;
    };
    // STARTCHAR inside properties changes nothing. With BBX 8 2, BITMAP takes exactly two rows
    // before returning to Character; with BBX 0 0, BITMAP opens no row state at all.
    const Step steps[] = {
        {"STARTFONT 2.1", BdfState::Global},        {"STARTPROPERTIES 1", BdfState::Properties},
        {"STARTCHAR x", BdfState::Properties},      {"ENDPROPERTIES", BdfState::Global},
        {"STARTCHAR x", BdfState::Character},       {"BBX 8 2 0 0", BdfState::Character},
        {"BITMAP", BdfState::BitmapRows},           {"FF", BdfState::BitmapRows},
        {"FF", BdfState::Character},                {"ENDCHAR", BdfState::Global},
        {"STARTCHAR y", BdfState::Character},       {"BBX 0 0 0 0", BdfState::Character},
        {"BITMAP", BdfState::Character},            {"ENDFONT", BdfState::End},
    };
    BdfGlyphTable table;
    BdfParser parser(&table);
    for (const Step& s : steps) {
        char line[64];
        // Each step is passed as a writable copy in a local buffer.
        std::snprintf(line, sizeof line, "%s", s.line);
        parser.Line(line);
        EXPECT_EQ(parser.State(), s.after) << s.line;
    }
}

// Each test gets its own temporary directory as VFW_FONT_DIR and its own file table; TearDown
// undoes these in reverse order.
class BdfEngineTest : public BdfTest {
protected:
    void SetUp() override {
        BdfTest::SetUp();
        char pattern[] = "/tmp/vfw_bdf_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Kept in an optional so TearDown can restore the variable before the directory is
        // removed.
        font_dir_.emplace("VFW_FONT_DIR", dir_);
        files_ = FontFileTable::Create();
        ASSERT_NE(files_, nullptr);
    }
    void TearDown() override {
        // The slot came from the engine, so it is freed before the engine is released.
        if (slot_) engine_->FreeGlyphSlot(slot_);
        if (engine_) engine_->Release();
        FontFileTable::Destroy(files_);
        font_dir_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void Open(const std::string& file, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the engine opens it by its bare name.
        std::ofstream(dir_ + "/" + file, std::ios::binary) << text;
        engine_ = GetOrCreateEngine(files_, "BDFTYPE", file.c_str(), FontEngineEnv{nullptr});
        ASSERT_NE(engine_, nullptr);
        ASSERT_EQ(engine_->CreateGlyphSlot(&slot_), MCOM_OK);
    }

    std::string dir_;
    std::optional<EnvValue> font_dir_;
    FontFileTable* files_ = nullptr;
    IFontEngine* engine_ = nullptr;
    GlyphSlot* slot_ = nullptr;
};

TEST_F(BdfEngineTest, LookupFindsEveryCodeOfAFontWrittenOutOfOrder) {
    // 200 characters in a scrambled order; each advances by a value of its own.
    std::string text = Header("CHARS 200\n");
    for (int i = 0; i < 200; ++i) {
        // 73 and 200 share no factor, so (i * 73) % 200 visits 0..199 once each, in scrambled
        // order: i = 1, 2, 3 give 73, 146, 19.
        const int code = 0xB0A1 + (i * 73) % 200;
        text += Char(std::to_string(code).c_str(), std::to_string(code % 50).c_str());
    }
    // No newline after ENDFONT, so the last line ends at end of file.
    Open("cjk.bdf", text + "ENDFONT");
    // Starts one below the first code and ends one past the last, to check both edges.
    for (int code = 0xB0A1 - 1; code <= 0xB0A1 + 200; ++code) {
        const bool inside = code >= 0xB0A1 && code < 0xB0A1 + 200;
        // A sentinel: if the load fails and leaves the slot alone, advanceX stays -1.
        slot_->record.advanceX = -1;
        ASSERT_EQ(engine_->LoadGlyph(slot_, static_cast<uint32_t>(code)), inside ? MCOM_OK : kNoGlyph) << code;
        // Found: the record of the code; not found: the slot as it was.
        EXPECT_EQ(slot_->record.advanceX, inside ? code % 50 : -1) << code;
    }
}

TEST_F(BdfEngineTest, TheSlotStartsEmptyAndTakesACopyOfTheRecord) {
    Open("a.bdf", Header() + kLetterA);
    // Before any load, the slot holds zeros, no bits, and the mono format.
    EXPECT_EQ(slot_->record.width, 0);
    EXPECT_EQ(slot_->record.cellHeight, 0);
    EXPECT_EQ(slot_->record.bits, nullptr);
    EXPECT_EQ(slot_->record.format, kGlyphMono1);
    ASSERT_EQ(engine_->LoadGlyph(slot_, 'A'), MCOM_OK);
    const GlyphRecord& r = slot_->record;
    EXPECT_EQ(r.width, 6);
    EXPECT_EQ(r.height, 9);
    EXPECT_EQ(r.advanceX, 8);
    EXPECT_EQ(r.offsetX, 1);
    EXPECT_EQ(r.offsetY, 1);
    EXPECT_EQ(r.cellHeight, 12);
    ASSERT_NE(r.bits, nullptr);
    const uint8_t rows[9] = {0x30, 0x48, 0x84, 0x84, 0xFC, 0x84, 0x84, 0x84, 0x84};
    EXPECT_EQ(std::memcmp(r.bits, rows, sizeof rows), 0);
}

TEST_F(BdfEngineTest, OperationsAnswerAsTheEngineAllows) {
    Open("a.bdf", Header() + kLetterA);
    EXPECT_EQ(engine_->SelectEncoding(slot_, "GB2312"), MCOM_OK);
    EXPECT_EQ(engine_->SelectEncoding(slot_, "anything"), MCOM_OK);
    EXPECT_EQ(engine_->SetDirection(slot_, kDirectionHorizontal), MCOM_OK);
    // Any value other than horizontal, INT32_MIN included, is refused.
    EXPECT_EQ(engine_->SetDirection(slot_, kDirectionVertical), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(engine_->SetDirection(slot_, INT32_MIN), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(engine_->ReservedFontOp(slot_, 0), MCOM_E_NOT_SUPPORTED);
    EXPECT_EQ(engine_->SetGlyphColour(slot_, 0xFF123456u), MCOM_OK);
    // Null slot pointers are refused on each operation.
    EXPECT_EQ(engine_->LoadGlyph(nullptr, 'A'), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(engine_->CreateGlyphSlot(nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(engine_->FreeGlyphSlot(nullptr), MCOM_E_BAD_ARGUMENT);
    // Vertical text keeps the horizontal records.
    ASSERT_EQ(engine_->LoadGlyph(slot_, 'A'), MCOM_OK);
    EXPECT_EQ(slot_->record.advanceX, 8);
    // cellWidth stays 0, as in the parsed record.
    EXPECT_EQ(slot_->record.cellWidth, 0);
}

TEST_F(BdfEngineTest, AMissingFileGivesAnEngineWithoutGlyphs) {
    // A missing file still gives an engine, but one with no records.
    engine_ = GetOrCreateEngine(files_, "BDFTYPE", "none.bdf", FontEngineEnv{nullptr});
    ASSERT_NE(engine_, nullptr);
    ASSERT_EQ(engine_->CreateGlyphSlot(&slot_), MCOM_OK);
    // Codes at both ends of the range, along with common ones, all miss.
    for (uint32_t code : {0u, 32u, 65u, 0xB0A1u, 0xFFFFFFFFu}) EXPECT_EQ(engine_->LoadGlyph(slot_, code), kNoGlyph);
}

}  // namespace
