// The fixed-cell engines NATIVE, DYNAMIC and GRAYTYPE on font files the tests write into a temporary
// font folder: table offsets, the length rule, attributes and paths, templates per direction, the
// glyphs each engine hands out, the shared caches and preload lists, and the font set loading them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "platform/Memory.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "text/CharCodes.h"
#include "text/FixedCellEngines.h"
#include "text/FontFiles.h"
#include "text/FontManager.h"
#include "text/GlyphCache.h"

namespace {

using namespace vfw;
using Bytes = std::vector<uint8_t>;

constexpr Result kNoGlyph = static_cast<Result>(0x80000001u);

// Byte k of the bitmap of record `index` of `table`: differs between neighbouring records.
uint8_t Pattern(int32_t table, int32_t index, size_t k) {
    return static_cast<uint8_t>(index * 7 + table * 101 + static_cast<int32_t>(k) * 13 + 1);
}

// The gray record header of a record; index 0 is the worked example (left -1, rise 12, advance 7).
struct Metrics {
    int32_t left, rise, advance;
};
Metrics GrayMetrics(int32_t index) { return {index % 4 - 1, 12 - index % 3, 7 + index % 2}; }

int32_t Clamp(int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// The code of a double-byte index (the inverse of the GBK position rule).
uint32_t DbcsCode(int32_t index) {
    const int32_t lead = 0x81 + index / 190;
    const int32_t rest = index % 190;
    return static_cast<uint32_t>(lead * 256 + (rest < 63 ? 0x40 + rest : 0x80 + rest - 63));
}

struct Font {
    const char* what;
    FontEngineType type;
};
const Font kAllEngines[] = {{"NATIVE", FontEngineType::Native},
                            {"DYNAMIC", FontEngineType::Dynamic},
                            {"GRAYTYPE", FontEngineType::Gray}};

class FixedCellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        char pattern[] = "/tmp/vfw_cells_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        font_dir_.emplace("VFW_FONT_DIR", dir_);
        caches_ = GlyphCacheRegistry::Create();
        ASSERT_NE(caches_, nullptr);
    }
    void TearDown() override {
        for (IFontEngine* e : engines_) e->Release();
        engines_.clear();
        GlyphCacheRegistry::Destroy(caches_);
        font_dir_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void WriteFile(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A raw-nff font with patterned records; `extra` bytes more (or fewer) than its layout needs.
    FontFileLayout WriteRawNff(const std::string& name, int32_t sw, int32_t sh, int32_t sc, int32_t dw, int32_t dh,
                               int32_t dc, int extra = 0, const char* signature = "raw-nff") const {
        FontFileLayout l;
        EXPECT_TRUE(MakeRawNffLayout(sw, sh, sc, dw, dh, dc, &l));
        Bytes b(static_cast<size_t>(l.end), 0);
        uint8_t header[kRawNffHeaderSize];
        WriteRawNffHeader(l, header);
        std::memcpy(header, signature, 7);
        std::memcpy(b.data(), header, sizeof header);
        for (int32_t t : {0, 1}) {
            for (int32_t i = 0; i < l.table[t].count; ++i) {
                const size_t at = static_cast<size_t>(l.table[t].offset + uint64_t{l.table[t].record_size} * i);
                for (size_t k = 0; k < l.table[t].record_size; ++k) b[at + k] = Pattern(t, i, k);
            }
        }
        b.resize(static_cast<size_t>(static_cast<int64_t>(b.size()) + extra), 0x5A);
        WriteFile(name, b);
        return l;
    }

    FontFileLayout WriteGray(const std::string& name, int32_t sw, int32_t sh, int32_t sc, int32_t sbits, int32_t dw,
                             int32_t dh, int32_t dc, int32_t dbits) const {
        FontFileLayout l;
        EXPECT_TRUE(MakeGrayLayout(sw, sh, sc, sbits, dw, dh, dc, dbits, &l));
        Bytes b(static_cast<size_t>(l.end), 0);
        uint8_t header[kGrayHeaderSize];
        WriteGrayHeader(l, header);
        std::memcpy(b.data(), header, sizeof header);
        for (int32_t t : {0, 1}) {
            for (int32_t i = 0; i < l.table[t].count; ++i) {
                uint8_t* r = b.data() + l.table[t].offset + uint64_t{l.table[t].record_size} * i;
                const Metrics m = GrayMetrics(i);
                WriteGrayRecordHeader(m.left, m.rise, m.advance, r);
                for (size_t k = 0; k + kGrayRecordHeaderSize < l.table[t].record_size; ++k) r[4 + k] = Pattern(t, i, k);
            }
        }
        WriteFile(name, b);
        return l;
    }

    // Made through the build's maker, with this test's caches; released by TearDown.
    IFontEngine* Make(FontEngineType type, const char* file) {
        IFontEngine* e = MakeBuiltInFontEngine(type, file, FontEngineEnv{caches_});
        if (e) engines_.push_back(e);
        return e;
    }
    IFontEngine* MakeSample(FontEngineType type) {
        if (type == FontEngineType::Gray) {
            WriteGray("s.gry", 8, 16, 96, 8, 16, 16, 200, 8);
            return Make(type, "s.gry");
        }
        WriteRawNff("s.nff", 8, 16, 96, 16, 16, 200);
        return Make(type, "s.nff");
    }

    GlyphCache* Cache(const std::string& key, int32_t table) const {
        for (int32_t i = 0; i < caches_->CacheCount(); ++i) {
            GlyphCache* c = caches_->CacheAt(i);
            if (key == c->Key() && c->Table() == table) return c;
        }
        return nullptr;
    }

    std::string dir_;
    std::optional<EnvValue> font_dir_;
    GlyphCacheRegistry* caches_ = nullptr;
    std::vector<IFontEngine*> engines_;
};

// The bits hand out the bitmap of record `index` as it was written (gray: after the record header).
::testing::AssertionResult BitsAre(const GlyphRecord& r, int32_t table, int32_t index, size_t bytes) {
    if (!r.bits) return ::testing::AssertionFailure() << "no bits";
    for (size_t k = 0; k < bytes; ++k) {
        if (r.bits[k] != Pattern(table, index, k)) {
            return ::testing::AssertionFailure() << "byte " << k << " of record " << index << " of table " << table;
        }
    }
    return ::testing::AssertionSuccess();
}

// The double-byte table starts after the single-byte records rounded up to 4 bytes.
TEST_F(FixedCellTest, RawNffTablesWhereTheirPaddedOffsetsSay) {
    struct Case {
        int32_t sw, sh, sc, dw, dh, dc;
        uint32_t sbcs_size, dbcs_size;
        uint64_t dbcs_offset;
    } cases[] = {
        {8, 16, 96, 16, 16, 3, 16, 32, 32 + 1536},
        {9, 11, 95, 12, 12, 3, 22, 24, 32 + 2092},  // 2090 rounded up
    };
    for (const Case& c : cases) {
        const FontFileLayout l = WriteRawNff("t.nff", c.sw, c.sh, c.sc, c.dw, c.dh, c.dc);
        ASSERT_EQ(l.table[kSbcsTable].record_size, c.sbcs_size);
        ASSERT_EQ(l.table[kDbcsTable].offset, c.dbcs_offset);
        for (FontEngineType type : {FontEngineType::Native, FontEngineType::Dynamic}) {
            SCOPED_TRACE(testing::Message() << FontEngineTypeName(type) << " " << c.sc << " cells");
            IFontEngine* e = MakeBuiltInFontEngine(type, "t.nff", FontEngineEnv{caches_});
            ASSERT_NE(e, nullptr);
            GlyphSlot* slot = nullptr;
            ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
            const struct {
                uint32_t code;
                int32_t table, index;
            } glyphs[] = {{' ', 0, 0}, {static_cast<uint32_t>(' ' + c.sc - 1), 0, c.sc - 1}, {0x8140, 1, 0},
                          {0x8142, 1, 2}};
            for (const auto& g : glyphs) {
                ASSERT_EQ(e->LoadGlyph(slot, g.code), MCOM_OK) << g.code;
                const GlyphRecord& r = slot->record;
                const bool single = g.table == 0;
                EXPECT_EQ(r.width, single ? c.sw : c.dw);
                EXPECT_EQ(r.height, single ? c.sh : c.dh);
                EXPECT_EQ(r.advanceX, r.width);
                EXPECT_EQ(r.cellHeight, r.height);
                EXPECT_EQ(r.format, kGlyphMono1);
                EXPECT_TRUE(BitsAre(r, g.table, g.index, single ? c.sbcs_size : c.dbcs_size)) << g.code;
            }
            EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
            e->Release();
            // The DYNAMIC caches stay in the registry; the next file is another font under the same key.
            GlyphCacheRegistry::Destroy(caches_);
            caches_ = GlyphCacheRegistry::Create();
        }
    }
}

// NATIVE needs the exact length; DYNAMIC takes a longer file. A shorter one would put the last record
// past the file's end, which no engine accepts. Other signatures, short headers and absent files fail.
TEST_F(FixedCellTest, WhichRawNffFilesLoad) {
    struct Case {
        const char* what;
        int extra;
        const char* signature;
        bool native, dynamic;
    } cases[] = {
        {"exact", 0, "raw-nff", true, true},
        {"one byte longer", 1, "raw-nff", false, true},
        {"one byte shorter", -1, "raw-nff", false, false},
        {"compressed variant", 0, "zlib-nff", false, false},
        {"other signature", 0, "raw-nfg", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRawNff("f.nff", 8, 16, 96, 16, 16, 5, c.extra, c.signature);
        EXPECT_EQ(Make(FontEngineType::Native, "f.nff") != nullptr, c.native);
        EXPECT_EQ(Make(FontEngineType::Dynamic, "f.nff") != nullptr, c.dynamic);
    }
    WriteFile("short.nff", Bytes{'r', 'a', 'w', '-', 'n', 'f', 'f', 0, 8, 0, 0, 0});
    WriteFile("short.gry", Bytes(39, 1));
    for (const Font& f : kAllEngines) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(Make(f.type, f.type == FontEngineType::Gray ? "short.gry" : "short.nff"), nullptr);
        EXPECT_EQ(Make(f.type, "absent"), nullptr);
        EXPECT_EQ(Make(f.type, nullptr), nullptr);
    }
}

TEST_F(FixedCellTest, GrayFilesNeedOneTwoFourOrEightBits) {
    for (int32_t bits : {0, 3, 16, -1}) {
        FontFileLayout l;
        ASSERT_TRUE(MakeGrayLayout(8, 16, 2, 8, 16, 16, 2, 8, &l));
        Bytes b(static_cast<size_t>(l.end), 0);
        uint8_t header[kGrayHeaderSize];
        WriteGrayHeader(l, header);
        std::memcpy(header + 36, &bits, 4);  // the double-byte table's bits
        std::memcpy(b.data(), header, sizeof header);
        WriteFile("b.gry", b);
        EXPECT_EQ(Make(FontEngineType::Gray, "b.gry"), nullptr) << bits;
    }
}

TEST(GrayFontAttribute, SplitsNameExtraAdvanceAndOffset) {
    struct Case {
        const char* attribute;
        const char* name;
        int32_t dx, dy;
    } cases[] = {
        {"f.gry/2/-1", "f.gry", 2, -1},
        {"f.gry", "f.gry", 0, 0},
        {"f.gry/3", "f.gry", 3, 0},
        {"f.gry/ +4x/\t-5y", "f.gry", 4, -5},
        {"f.gry//6", "f.gry", 0, 6},
        {"f.gry/x/y", "f.gry", 0, 0},
        {"f.gry/1/2/3", "f.gry", 1, 2},
        {"sub\\f.gry/99999999999/-99999999999", "sub\\f.gry", INT32_MAX, INT32_MIN},
        {"/1/1", "", 1, 1},
    };
    for (const Case& c : cases) {
        GrayFontAttribute a;
        ASSERT_TRUE(SplitGrayFontAttribute(c.attribute, &a)) << c.attribute;
        EXPECT_STREQ(a.name, c.name);
        EXPECT_EQ(a.dx, c.dx) << c.attribute;
        EXPECT_EQ(a.dy, c.dy) << c.attribute;
    }
    GrayFontAttribute a;
    EXPECT_FALSE(SplitGrayFontAttribute(nullptr, &a));
    const std::string fits(259, 'n');
    EXPECT_TRUE(SplitGrayFontAttribute((fits + "/1/1").c_str(), &a));
    EXPECT_FALSE(SplitGrayFontAttribute((fits + "n/1/1").c_str(), &a));
}

// NATIVE and DYNAMIC put a backslash after the font folder; GRAYTYPE puts nothing between.
TEST(FixedCellPaths, FolderAndFile) {
    const EnvValue fonts("VFW_FONT_DIR", "/fonts/here");
    char path[kFontPathSize];
    ASSERT_TRUE(RawNffFontPath("f.nff", path));
    EXPECT_STREQ(path, "/fonts/here/\\f.nff");
    ASSERT_TRUE(GrayFontPath("f.gry", path));
    EXPECT_STREQ(path, "/fonts/here/f.gry");
    const std::string longest(kFontPathSize - 1 - std::strlen("/fonts/here/"), 'x');
    EXPECT_TRUE(GrayFontPath(longest.c_str(), path));
    EXPECT_FALSE(RawNffFontPath(longest.c_str(), path));
    EXPECT_FALSE(GrayFontPath((longest + "x").c_str(), path));
}

// DX and DY come from the face's attribute; the file is the name alone, right after the folder.
TEST_F(FixedCellTest, GrayGlyphsPlaceTheirBitmapFromTheRecordHeader) {
    struct Case {
        int32_t bits;
        int32_t format;
        const char* attribute;
        int32_t dx, dy;
    } cases[] = {
        {8, 10, "f.gry", 0, 0},
        {4, 11, "f.gry/2/-1", 2, -1},
        {2, 12, "f.gry/0/3", 0, 3},
        {1, 9, "f.gry/-2", -2, 0},
        {8, 10, "f.gry/2147483647/2147483647", INT32_MAX, INT32_MAX},  // sums stop at the limit
        {8, 10, "f.gry/-2147483648/-2147483648", INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        const FontFileLayout l = WriteGray("f.gry", 7, 14, 96, c.bits, 16, 16, 4, c.bits);
        GlyphCacheRegistry::Destroy(caches_);
        caches_ = GlyphCacheRegistry::Create();
        IFontEngine* e = Make(FontEngineType::Gray, c.attribute);
        ASSERT_NE(e, nullptr);
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        for (int32_t index : {0, 1, 3}) {
            ASSERT_EQ(e->LoadGlyph(slot, DbcsCode(index)), MCOM_OK);
            const GlyphRecord& r = slot->record;
            const Metrics m = GrayMetrics(index);
            EXPECT_EQ(r.offsetX, m.left);
            EXPECT_EQ(r.offsetY, Clamp(int64_t{c.dy} + 16 - m.rise));
            EXPECT_EQ(r.advanceX, Clamp(int64_t{c.dx} + m.advance));
            EXPECT_EQ(r.advanceY, 0);
            EXPECT_EQ(r.width, 16);
            EXPECT_EQ(r.height, 16);
            EXPECT_EQ(r.cellHeight, 16);
            EXPECT_EQ(r.format, c.format);
            EXPECT_TRUE(BitsAre(r, 1, index, l.table[1].record_size - 4));
        }
        // The worked example: left -1, rise 12, advance 7 in a 16-row cell.
        if (c.dx == 0 && c.dy == 0) {
            ASSERT_EQ(e->LoadGlyph(slot, 0x8140), MCOM_OK);
            EXPECT_EQ(slot->record.offsetX, -1);
            EXPECT_EQ(slot->record.offsetY, 4);
            EXPECT_EQ(slot->record.advanceX, 7);
        }
        ASSERT_EQ(e->LoadGlyph(slot, 'B'), MCOM_OK);
        EXPECT_EQ(slot->record.offsetY, Clamp(int64_t{c.dy} + 14 - GrayMetrics(34).rise));
        EXPECT_EQ(slot->record.width, 7);
        EXPECT_TRUE(BitsAre(slot->record, 0, 34, l.table[0].record_size - 4));
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
    }
}

// A code without a place in a table changes nothing in the slot.
TEST_F(FixedCellTest, CodesWithoutAGlyphLeaveTheSlotAsItWas) {
    for (const Font& f : kAllEngines) {
        SCOPED_TRACE(f.what);
        IFontEngine* e = MakeSample(f.type);
        ASSERT_NE(e, nullptr);
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        ASSERT_EQ(e->LoadGlyph(slot, 0x8141), MCOM_OK);
        const size_t size = f.type == FontEngineType::Native ? sizeof(FixedCellSlot) : sizeof(CachedCellSlot);
        const Bytes before(reinterpret_cast<uint8_t*>(slot), reinterpret_cast<uint8_t*>(slot) + size);
        for (uint32_t code : {31u, 0u, 128u, 255u, 0x8041u, 0xFF40u, 0x817Fu, 0x81FFu, 0x813Fu, 0x10000u, UINT32_MAX}) {
            EXPECT_EQ(e->LoadGlyph(slot, code), kNoGlyph) << code;
            EXPECT_EQ(std::memcmp(before.data(), slot, size), 0) << code;
        }
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
    }
}

// Past the table's count: NATIVE answers without touching the slot; the file-backed engines have given
// the previous record back by then and hand out no bits.
TEST_F(FixedCellTest, IndicesPastTheTableHaveNoGlyph) {
    for (const Font& f : kAllEngines) {
        SCOPED_TRACE(f.what);
        IFontEngine* e = MakeSample(f.type);
        ASSERT_NE(e, nullptr);
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        ASSERT_EQ(e->LoadGlyph(slot, 'A'), MCOM_OK);
        const uint8_t* a_bits = slot->record.bits;
        EXPECT_EQ(e->LoadGlyph(slot, DbcsCode(200)), kNoGlyph);
        if (f.type == FontEngineType::Native) {
            EXPECT_EQ(slot->record.bits, a_bits);
            EXPECT_EQ(slot->record.width, 8);
        } else {
            EXPECT_EQ(slot->record.bits, nullptr);
            EXPECT_EQ(slot->record.width, 16);
            EXPECT_EQ(Cache(f.type == FontEngineType::Gray ? "s.gry" : "s.nff", 0)->Users('A' - 32), 0);
        }
        ASSERT_EQ(e->LoadGlyph(slot, DbcsCode(199)), MCOM_OK);
        EXPECT_TRUE(BitsAre(slot->record, 1, 199, 32));
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
    }
}

// Templates follow the direction; a bad direction changes nothing.
TEST_F(FixedCellTest, DirectionRebuildsTheTemplates) {
    for (const Font& f : kAllEngines) {
        SCOPED_TRACE(f.what);
        IFontEngine* e = MakeSample(f.type);
        ASSERT_NE(e, nullptr);
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        const auto* cells = reinterpret_cast<const FixedCellSlot*>(slot);
        EXPECT_EQ(cells->table, 0);
        EXPECT_EQ(slot->record.advanceX, 8);
        EXPECT_EQ(slot->record.cellHeight, 16);
        EXPECT_EQ(slot->record.bits, nullptr);

        ASSERT_EQ(e->SetDirection(slot, kDirectionVertical), MCOM_OK);
        ASSERT_EQ(e->LoadGlyph(slot, 'A'), MCOM_OK);
        const GlyphRecord& r = slot->record;
        EXPECT_EQ(r.advanceX, f.type == FontEngineType::Gray ? GrayMetrics('A' - 32).advance : 0);
        EXPECT_EQ(r.advanceY, 16);
        EXPECT_EQ(r.cellWidth, 8);
        EXPECT_EQ(r.cellHeight, 0);
        ASSERT_EQ(e->LoadGlyph(slot, DbcsCode(5)), MCOM_OK);
        EXPECT_EQ(r.advanceY, 16);
        EXPECT_EQ(r.cellWidth, 16);
        EXPECT_EQ(cells->table, 1);

        const size_t size = f.type == FontEngineType::Native ? sizeof(FixedCellSlot) : sizeof(CachedCellSlot);
        const Bytes before(reinterpret_cast<uint8_t*>(slot), reinterpret_cast<uint8_t*>(slot) + size);
        for (int32_t bad : {0, 3, -1, INT32_MIN, INT32_MAX}) {
            EXPECT_EQ(e->SetDirection(slot, bad), kNoGlyph) << bad;
            EXPECT_EQ(std::memcmp(before.data(), slot, size), 0) << bad;
        }
        // Back to horizontal: the current table's template becomes the record.
        ASSERT_EQ(e->SetDirection(slot, kDirectionHorizontal), MCOM_OK);
        EXPECT_EQ(r.advanceX, 16);
        EXPECT_EQ(r.advanceY, 0);
        EXPECT_EQ(r.cellWidth, 0);
        EXPECT_EQ(r.cellHeight, 16);
        EXPECT_EQ(r.bits, nullptr);
        EXPECT_EQ(cells->templates[0].advanceX, 8);
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
    }
}

TEST_F(FixedCellTest, TheFixedAnswers) {
    for (const Font& f : kAllEngines) {
        SCOPED_TRACE(f.what);
        IFontEngine* e = MakeSample(f.type);
        ASSERT_NE(e, nullptr);
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        EXPECT_EQ(e->SelectEncoding(slot, "GB2312"), MCOM_OK);
        for (const char* other : {"gb2312", "GBK", "GB2312 ", "", static_cast<const char*>(nullptr)}) {
            EXPECT_EQ(e->SelectEncoding(slot, other), kNoGlyph) << (other ? other : "null");
        }
        EXPECT_EQ(e->ReservedFontOp(slot, 0), static_cast<Result>(0x80000003u));
        EXPECT_EQ(e->SetGlyphColour(slot, 0xFF00FF00u), MCOM_OK);
        void* out = nullptr;
        for (InterfaceId id : {1u, 0x21u}) {
            ASSERT_EQ(e->QueryInterface(&id, &out), MCOM_OK);
            EXPECT_EQ(out, e);
            e->Release();
        }
        const InterfaceId other = 0x22;
        EXPECT_EQ(e->QueryInterface(&other, &out), static_cast<Result>(0x80000006u));
        // Null slots and out pointers are refused.
        EXPECT_EQ(e->CreateGlyphSlot(nullptr), kNoGlyph);
        EXPECT_EQ(e->LoadGlyph(nullptr, 'A'), kNoGlyph);
        EXPECT_EQ(e->SetDirection(nullptr, kDirectionVertical), kNoGlyph);
        EXPECT_EQ(e->FreeGlyphSlot(nullptr), kNoGlyph);
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
    }
}

// Loading one code twice through a slot lends the same block and counts one more hit; the first
// load's record went back before the second was taken, and the free gives the last one back.
TEST_F(FixedCellTest, TheSameCodeTwiceIsOneCacheHitMore) {
    for (const Font& f : {kAllEngines[1], kAllEngines[2]}) {
        SCOPED_TRACE(f.what);
        IFontEngine* e = MakeSample(f.type);
        ASSERT_NE(e, nullptr);
        GlyphCache* dbcs = Cache(f.type == FontEngineType::Gray ? "s.gry" : "s.nff", 1);
        ASSERT_NE(dbcs, nullptr);
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        ASSERT_EQ(e->LoadGlyph(slot, DbcsCode(7)), MCOM_OK);
        const uint8_t* first = slot->record.bits;
        const int32_t hits = dbcs->Hits(7);
        EXPECT_EQ(dbcs->Users(7), 1);
        ASSERT_EQ(e->LoadGlyph(slot, DbcsCode(7)), MCOM_OK);
        EXPECT_EQ(slot->record.bits, first);
        EXPECT_EQ(dbcs->Hits(7), hits + 1);
        EXPECT_EQ(dbcs->Users(7), 1);
        // A change of direction clears the bits but the record stays lent until the slot lets go.
        ASSERT_EQ(e->SetDirection(slot, kDirectionVertical), MCOM_OK);
        EXPECT_EQ(dbcs->Users(7), 1);
        ASSERT_EQ(e->LoadGlyph(slot, 'A'), MCOM_OK);
        EXPECT_EQ(dbcs->Users(7), 0);
        ASSERT_EQ(e->LoadGlyph(slot, DbcsCode(7)), MCOM_OK);
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
        EXPECT_EQ(dbcs->Users(7), 0);
    }
}

// Caches come from the registry by file text (GRAYTYPE: the name without DX and DY), one per table,
// and none for a table without records.
TEST_F(FixedCellTest, CachesAreSharedByFileName) {
    WriteGray("f.gry", 8, 16, 96, 4, 16, 16, 10, 4);
    IFontEngine* a = Make(FontEngineType::Gray, "f.gry/0/0");
    IFontEngine* b = Make(FontEngineType::Gray, "f.gry/1/1");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    ASSERT_EQ(caches_->CacheCount(), 2);
    EXPECT_STREQ(caches_->CacheAt(0)->Key(), "f.gry");
    EXPECT_EQ(caches_->CacheAt(0)->Table(), 0);
    EXPECT_EQ(caches_->CacheAt(1)->Table(), 1);
    GlyphSlot* sa = nullptr;
    GlyphSlot* sb = nullptr;
    ASSERT_EQ(a->CreateGlyphSlot(&sa), MCOM_OK);
    ASSERT_EQ(b->CreateGlyphSlot(&sb), MCOM_OK);
    ASSERT_EQ(a->LoadGlyph(sa, 0x8140), MCOM_OK);
    ASSERT_EQ(b->LoadGlyph(sb, 0x8140), MCOM_OK);
    EXPECT_EQ(sa->record.bits, sb->record.bits);
    EXPECT_EQ(caches_->CacheAt(1)->Users(0), 2);
    EXPECT_EQ(sb->record.advanceX, sa->record.advanceX + 1);
    EXPECT_EQ(sb->record.offsetY, sa->record.offsetY + 1);
    EXPECT_EQ(a->FreeGlyphSlot(sa), MCOM_OK);
    EXPECT_EQ(b->FreeGlyphSlot(sb), MCOM_OK);

    // A raw-nff file without double-byte records: one cache, and no double-byte glyphs.
    WriteRawNff("n.nff", 8, 16, 96, 16, 16, 0);
    IFontEngine* d = Make(FontEngineType::Dynamic, "n.nff");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(caches_->CacheCount(), 3);
    EXPECT_STREQ(caches_->CacheAt(2)->Key(), "n.nff");
    GlyphSlot* sd = nullptr;
    ASSERT_EQ(d->CreateGlyphSlot(&sd), MCOM_OK);
    EXPECT_EQ(d->LoadGlyph(sd, 0x8140), kNoGlyph);
    EXPECT_EQ(sd->record.bits, nullptr);
    EXPECT_EQ(d->LoadGlyph(sd, '~'), MCOM_OK);
    EXPECT_TRUE(BitsAre(sd->record, 0, '~' - 32, 16));
    EXPECT_EQ(d->FreeGlyphSlot(sd), MCOM_OK);

    // Without single-byte records there is no single-byte cache, and no engine.
    WriteRawNff("e.nff", 8, 16, 0, 16, 16, 4);
    EXPECT_EQ(Make(FontEngineType::Dynamic, "e.nff"), nullptr);
    EXPECT_EQ(caches_->CacheCount(), 3);
}

// A raw-nff face and a gray face may name the same file text as a cache key; the records differ in
// size, so the second engine does not borrow the first one's cache (it would read past its blocks).
TEST_F(FixedCellTest, ACacheOfOtherRecordsUnderTheSameKeyIsNotUsed) {
    WriteRawNff("x", 8, 16, 96, 16, 16, 4);
    ASSERT_NE(Make(FontEngineType::Dynamic, "x"), nullptr);
    WriteGray("x", 8, 16, 96, 8, 16, 16, 4, 8);
    EXPECT_EQ(Make(FontEngineType::Gray, "x/1/1"), nullptr);
}

// The file-backed engines read the list "<font path>.prl" into their caches while they load.
TEST_F(FixedCellTest, APreloadListWarmsTheCaches) {
    const std::string list = std::string("A\xB0\xA1") + "\r\n\x80\x41" + "z" + "\xB0";  // the last lead byte has no pair
    for (const Font& f : {kAllEngines[1], kAllEngines[2]}) {
        SCOPED_TRACE(f.what);
        const bool gray = f.type == FontEngineType::Gray;
        const std::string file = gray ? "p.gry" : "p.nff";
        if (gray) {
            WriteGray(file, 8, 16, 96, 1, 16, 16, 23940, 1);
        } else {
            WriteRawNff(file, 8, 16, 96, 16, 16, 23940);
        }
        WriteFile(file + ".prl", Bytes(list.begin(), list.end()));
        ASSERT_NE(Make(f.type, gray ? "p.gry/1/1" : "p.nff"), nullptr);
        GlyphCache* sbcs = Cache(file, 0);
        GlyphCache* dbcs = Cache(file, 1);
        ASSERT_TRUE(sbcs && dbcs);
        for (int32_t i = 0; i < 96; ++i) EXPECT_EQ(sbcs->IsCached(i), i == 'A' - 32 || i == 'z' - 32) << i;
        EXPECT_TRUE(dbcs->IsCached(DbcsIndex(0xB0A1)));
        EXPECT_EQ(dbcs->Users(DbcsIndex(0xB0A1)), 0);
        int32_t cached = 0;
        for (int32_t i = 0; i < dbcs->Count(); ++i) cached += dbcs->IsCached(i) ? 1 : 0;
        EXPECT_EQ(cached, 1);
    }
    // Without a list the engine loads with cold caches.
    WriteRawNff("q.nff", 8, 16, 96, 16, 16, 10);
    ASSERT_NE(Make(FontEngineType::Dynamic, "q.nff"), nullptr);
    EXPECT_FALSE(Cache("q.nff", 0)->IsCached('A' - 32));
}

// A record that cannot be read is not kept: the next load of the code reads the file again.
TEST_F(FixedCellTest, AFailedReadIsTriedAgain) {
    WriteRawNff("r.nff", 8, 16, 96, 16, 16, 1000);
    IFontEngine* e = Make(FontEngineType::Dynamic, "r.nff");
    ASSERT_NE(e, nullptr);
    const std::string path = dir_ + "/r.nff";
    const auto full = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, full - 32);  // the last record is gone from the open file
    GlyphSlot* slot = nullptr;
    ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
    EXPECT_EQ(e->LoadGlyph(slot, DbcsCode(999)), kNoGlyph);
    EXPECT_EQ(slot->record.bits, nullptr);
    EXPECT_FALSE(Cache("r.nff", 1)->IsCached(999));
    WriteRawNff("r.nff", 8, 16, 96, 16, 16, 1000);
    ASSERT_EQ(e->LoadGlyph(slot, DbcsCode(999)), MCOM_OK);
    EXPECT_TRUE(BitsAre(slot->record, 1, 999, 32));
    EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
}

// An engine that goes while the registry keeps the caches it made (a face whose file could not be
// entered in the file table) is no longer read through: the next engine over the same file reads
// the records it misses itself.
TEST_F(FixedCellTest, CachesOutliveTheirFirstEngineAndReadThroughTheNext) {
    struct Case {
        const char* what;
        FontEngineType type;
        const char* first;   // made and gone before the second
        const char* second;
    } cases[] = {
        {"DYNAMIC", FontEngineType::Dynamic, "d.nff", "d.nff"},
        {"GRAYTYPE", FontEngineType::Gray, "g.gry/1/0", "g.gry/0/2"},
    };
    const FontFileLayout raw = WriteRawNff("d.nff", 8, 16, 96, 16, 16, 40);
    const FontFileLayout gray = WriteGray("g.gry", 8, 16, 96, 8, 16, 16, 40, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool is_gray = c.type == FontEngineType::Gray;
        const FontFileLayout& l = is_gray ? gray : raw;
        const uint32_t header = is_gray ? 4 : 0;
        IFontEngine* first = MakeBuiltInFontEngine(c.type, c.first, FontEngineEnv{caches_});
        ASSERT_NE(first, nullptr);
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(first->CreateGlyphSlot(&slot), MCOM_OK);
        ASSERT_EQ(first->LoadGlyph(slot, DbcsCode(3)), MCOM_OK);
        EXPECT_EQ(first->FreeGlyphSlot(slot), MCOM_OK);
        EXPECT_EQ(first->Release(), 0);

        IFontEngine* second = Make(c.type, c.second);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(second->CreateGlyphSlot(&slot), MCOM_OK);
        const struct Load {
            uint32_t code;
            int32_t table, index;
        } loads[] = {{DbcsCode(3), 1, 3}, {DbcsCode(4), 1, 4}, {'B', 0, 'B' - 32}};  // cached, then two misses
        for (const Load& load : loads) {
            ASSERT_EQ(second->LoadGlyph(slot, load.code), MCOM_OK) << load.code;
            EXPECT_TRUE(BitsAre(slot->record, load.table, load.index, l.table[load.table].record_size - header));
        }
        EXPECT_EQ(second->FreeGlyphSlot(slot), MCOM_OK);
    }
}

int32_t OpenFiles() {
    int32_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Engines give back what they hold: the image, the slots, the cache references, the open file.
TEST_F(FixedCellTest, DestructionGivesEverythingBack) {
    WriteRawNff("s.nff", 8, 16, 96, 16, 16, 20);
    WriteGray("s.gry", 8, 16, 96, 8, 16, 16, 20, 8);
    WriteFile("s.gry.prl", Bytes{'A', 'B'});
    GlyphCacheRegistry::Destroy(caches_);
    const int64_t blocks = VfwMemoryStats(MemoryCategory::Core).blocks;
    const int32_t files = OpenFiles();
    caches_ = GlyphCacheRegistry::Create();
    for (const Font& f : kAllEngines) {
        IFontEngine* e = MakeBuiltInFontEngine(f.type, f.type == FontEngineType::Gray ? "s.gry/1" : "s.nff",
                                               FontEngineEnv{caches_});
        ASSERT_NE(e, nullptr) << f.what;
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        ASSERT_EQ(e->LoadGlyph(slot, 0x8141), MCOM_OK);
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
        EXPECT_EQ(e->Release(), 0);
    }
    EXPECT_EQ(OpenFiles(), files);
    for (int32_t i = 0; i < caches_->CacheCount(); ++i) {
        GlyphCache* c = caches_->CacheAt(i);
        for (int32_t r = 0; r < c->Count(); ++r) EXPECT_LE(c->Users(r), 0) << c->Key() << " " << r;
    }
    GlyphCacheRegistry::Destroy(caches_);
    caches_ = nullptr;
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).blocks, blocks);
    caches_ = GlyphCacheRegistry::Create();
}

// Every face type of this slice loads from a <FontSet> text; without caches the file-backed ones do not.
TEST_F(FixedCellTest, FacesOfEachTypeLoadThroughTheFontSet) {
    WriteRawNff("n.nff", 8, 16, 96, 16, 16, 4);
    WriteRawNff("d.nff", 8, 16, 96, 16, 16, 4);
    WriteGray("g.gry", 8, 16, 96, 8, 16, 16, 4, 8);
    const std::string text =
        "<FontSet><FontFace name=\"Song\" file=\"n.nff\" type=\"NATIVE\"/>"
        "<FontFace name=\"Hei\" file=\"d.nff\" type=\"DYNAMIC\"/>"
        "<FontFace name=\"Kai\" file=\"g.gry/1/0\" type=\"GRAYTYPE\"/></FontSet>";
    struct Case {
        bool with_caches;
        std::vector<const char*> present;
    } cases[] = {{true, {"Song", "Hei", "Kai"}}, {false, {"Song"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.with_caches);
        FontSet* faces = FontSet::Create();
        FontFileTable* files = FontFileTable::Create();
        ASSERT_TRUE(faces && files);
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        EXPECT_EQ(LoadFontSet(faces, files, buffer.data(), FontEngineEnv{c.with_caches ? caches_ : nullptr}), MCOM_OK);
        EXPECT_EQ(faces->Count(), static_cast<int32_t>(c.present.size()));
        for (const char* name : c.present) {
            IFontEngine* e = FindFace(faces, name);
            ASSERT_NE(e, nullptr) << name;
            GlyphSlot* slot = nullptr;
            ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
            ASSERT_EQ(e->LoadGlyph(slot, 0x8143), MCOM_OK) << name;
            EXPECT_TRUE(BitsAre(slot->record, 1, 3, 32)) << name;
            EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
        }
        FontFileTable::Destroy(files);
        FontSet::Destroy(faces);
    }
}

// A started engine makes the faces of its layer file with the root's caches.
TEST_F(FixedCellTest, AStartedEngineLoadsEachTypeFromItsLayerFile) {
    WriteRawNff("n.nff", 8, 16, 96, 16, 16, 4);
    WriteRawNff("d.nff", 8, 16, 96, 16, 16, 4);
    WriteGray("g.gry", 8, 16, 96, 4, 16, 16, 4, 4);
    enginetest::EngineRoot root(enginetest::StandardLayers() +
                                "<FontSet><FontFace name=\"Song\" file=\"n.nff\" type=\"NATIVE\"/>"
                                "<FontFace name=\"Hei\" file=\"d.nff\" type=\"DYNAMIC\"/>"
                                "<FontFace name=\"Kai\" file=\"g.gry/0/1\" type=\"GRAYTYPE\"/></FontSet>");
    ASSERT_EQ(root.Start(), VFW_OK);
    for (const char* name : {"Song", "Hei", "Kai"}) {
        IFontEngine* e = FindFace(EngineFontSet(), name);
        ASSERT_NE(e, nullptr) << name;
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        ASSERT_EQ(e->LoadGlyph(slot, 'a'), MCOM_OK) << name;
        EXPECT_TRUE(BitsAre(slot->record, 0, 'a' - 32, 4)) << name;
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
    }
    EXPECT_EQ(VFW_Exit(), VFW_OK);
}

// Threads drawing with one face read records of one open file: each thread's glyphs are always its
// records, whatever the others seek to meanwhile. The table is larger than a cache, so records are
// read again and again.
TEST_F(FixedCellTest, ThreadsShareOneFileBackedEngine) {
    constexpr int32_t kRecords = 2000;
    WriteRawNff("t.nff", 8, 16, 96, 16, 16, kRecords);
    IFontEngine* e = Make(FontEngineType::Dynamic, "t.nff");
    ASSERT_NE(e, nullptr);
    std::atomic<int32_t> wrong{0};
    std::atomic<int32_t> failed{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            GlyphSlot* slot = nullptr;
            if (e->CreateGlyphSlot(&slot) != MCOM_OK) {
                ++failed;
                return;
            }
            for (int32_t i = 0; i < 10000; ++i) {
                const int32_t index = (i * 613 + t * 97) % kRecords;
                if (e->LoadGlyph(slot, DbcsCode(index)) != MCOM_OK) {
                    ++failed;
                } else if (!BitsAre(slot->record, 1, index, 32)) {
                    ++wrong;
                }
            }
            e->FreeGlyphSlot(slot);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace
