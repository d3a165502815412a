// The outline font engine on a TrueType font the test writes (boxes on the pixel grid at 16 pixels,
// so every glyph is known to the pixel), and on a Chinese font of the system against FreeType
// rendering directly: the attribute, the baseline, the records, the shared size caches, their
// eviction order and entries lent to slots, FreeType's memory and an empty glyph for a glyph that
// FreeType cannot load.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/Memory.h"
#include "support/EnvValue.h"
#include "text/FftFontEngine.h"
#include "text/FontManager.h"
#include "text/OutlineFontStore.h"

namespace {

using namespace vfw;
using Bytes = std::vector<uint8_t>;

// ---- a TrueType font of boxes ----

struct Box {
    // Corners in font units, x0,y0 the lower left and x1,y1 the upper right; GlyphData takes the
    // glyph's bounding box from the minimum and maximum over all boxes, holes included.
    int16_t x0, y0, x1, y1;
    bool hole;  // wound the other way: cuts out of the boxes before it
};
// A glyph with no boxes writes no glyf data, so its loca entry has zero length and FreeType sees a
// glyph without an outline; advance is in font units and goes to hmtx.
struct TtGlyph {
    std::vector<Box> boxes;
    uint16_t advance;
    bool corrupt;  // claims more contours than its data holds
};

// TrueType is big-endian: the high byte goes first, and only the low 16 bits of v are written.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// Builds one simple-glyph entry of the glyf table: header, contour end points, no instructions,
// one flag per point, then all x deltas and then all y deltas.
Bytes GlyphData(const TtGlyph& g) {
    Bytes d;
    // The corrupt glyph declares 0x7FFF contours, a zero box and a single end point, then ends, so
    // its outline cannot be read.
    if (g.corrupt) {
        Put16(d, 0x7FFF);
        for (int i = 0; i < 4; ++i) Put16(d, 0);
        Put16(d, 0);
        return d;
    }
    if (g.boxes.empty()) return d;
    int16_t x0 = INT16_MAX, y0 = INT16_MAX, x1 = INT16_MIN, y1 = INT16_MIN;
    for (const Box& b : g.boxes) {
        x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    }
    Put16(d, static_cast<uint32_t>(g.boxes.size()));
    for (int16_t v : {x0, y0, x1, y1}) Put16(d, static_cast<uint16_t>(v));
    // Each box is four points, so contour i ends at point 4i+3; for the Han glyph's two boxes that
    // gives 3 and 7.
    for (size_t i = 0; i < g.boxes.size(); ++i) Put16(d, static_cast<uint32_t>(i * 4 + 3));
    Put16(d, 0);  // no instructions
    std::vector<std::pair<int16_t, int16_t>> points;
    for (const Box& b : g.boxes) {
        // Clockwise (y up) fills; the reverse cuts a hole.
        std::vector<std::pair<int16_t, int16_t>> p = {{b.x0, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}, {b.x1, b.y0}};
        if (b.hole) std::reverse(p.begin(), p.end());
        points.insert(points.end(), p.begin(), p.end());
    }
    for (size_t i = 0; i < points.size(); ++i) d.push_back(0x01);  // on the curve, 16-bit deltas
    // Coordinates are stored as deltas from the previous point, starting from 0, so each loop
    // keeps its own running value.
    int16_t last = 0;
    for (const auto& p : points) Put16(d, static_cast<uint16_t>(p.first - last)), last = p.first;
    last = 0;
    for (const auto& p : points) Put16(d, static_cast<uint16_t>(p.second - last)), last = p.second;
    return d;
}

// The table checksum is the wrapping sum of big-endian 32-bit words, with the last word padded
// with zero bytes.
uint32_t Checksum(const Bytes& t) {
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = (v << 8) | (i + k < t.size() ? t[i + k] : 0);
        sum += v;
    }
    return sum;
}

// units_per_EM 2048, ascender 1921, descender -434, line gap 0: FreeType's height is 2355. `map`
// gives (code, glyph index) pairs in ascending code order.
Bytes TrueTypeFont(const std::vector<TtGlyph>& glyphs, const std::vector<std::pair<uint16_t, uint16_t>>& map) {
    // The glyph count goes into hhea's numberOfHMetrics and maxp's numGlyphs, so every glyph has a
    // full hmtx record.
    const uint16_t n = static_cast<uint16_t>(glyphs.size());
    Bytes glyf, loca;
    // Long loca offsets: each glyph is padded to four bytes, and the final entry marks the end of
    // the last glyph. Glyph 0 is empty, so loca starts 0, 0.
    for (const TtGlyph& g : glyphs) {
        Put32(loca, static_cast<uint32_t>(glyf.size()));
        Bytes d = GlyphData(g);
        d.resize((d.size() + 3) & ~size_t{3}, 0);
        glyf.insert(glyf.end(), d.begin(), d.end());
    }
    Put32(loca, static_cast<uint32_t>(glyf.size()));

    Bytes head;
    // head: version, font revision, checksum adjustment left 0, the magic number, flags 3 and 2048
    // units per em.
    Put32(head, 0x00010000), Put32(head, 0x00010000), Put32(head, 0), Put32(head, 0x5F0F3CF5);
    Put16(head, 0x0003), Put16(head, 2048);
    for (int i = 0; i < 4; ++i) Put32(head, 0);                                    // created, modified
    Put16(head, 0), Put16(head, static_cast<uint16_t>(-512)), Put16(head, 2048), Put16(head, 2048);  // box
    // The 1 in this row selects the long loca format, which matches the Put32 offsets written
    // above.
    Put16(head, 0), Put16(head, 8), Put16(head, 2), Put16(head, 1), Put16(head, 0);  // long loca

    Bytes hhea;
    Put32(hhea, 0x00010000), Put16(hhea, 1921), Put16(hhea, static_cast<uint16_t>(-434)), Put16(hhea, 0);
    // hhea goes on: advanceWidthMax 2048, both side bearings 0, xMaxExtent 2048, caret rise 1 and
    // run 0. The caret offset and four reserved words follow, then metric format 0 and n metrics.
    Put16(hhea, 2048), Put16(hhea, 0), Put16(hhea, 0), Put16(hhea, 2048), Put16(hhea, 1), Put16(hhea, 0);
    for (int i = 0; i < 5; ++i) Put16(hhea, 0);
    Put16(hhea, 0), Put16(hhea, n);

    Bytes maxp;
    // maxp 1.0: n glyphs, at most 16 points and 4 contours (enough for a glyph of up to four
    // boxes), no composites, 2 zones; the remaining eight limits are 0.
    Put32(maxp, 0x00010000), Put16(maxp, n), Put16(maxp, 16), Put16(maxp, 4), Put16(maxp, 0), Put16(maxp, 0);
    Put16(maxp, 2);
    for (int i = 0; i < 8; ++i) Put16(maxp, 0);

    Bytes hmtx;
    // The left side bearing is the first box's x0, which for each glyph of BoxFont is also its
    // leftmost edge; a glyph without boxes gets 0.
    for (const TtGlyph& g : glyphs) Put16(hmtx, g.advance), Put16(hmtx, g.boxes.empty() ? 0 : g.boxes[0].x0);

    // Format 4, one segment per code and the closing 0xFFFF.
    const uint16_t segs = static_cast<uint16_t>(map.size() + 1);
    // log becomes floor(log2(segs)). For BoxFont's three codes segs is 4, so log is 2, searchRange
    // 8, entrySelector 2 and rangeShift 0.
    uint16_t log = 0;
    while ((2u << log) <= segs) ++log;
    Bytes cmap;
    // The cmap header has one subtable, platform 3 encoding 1 (Unicode BMP), at offset 12: a
    // 4-byte header plus one 8-byte record.
    Put16(cmap, 0), Put16(cmap, 1), Put16(cmap, 3), Put16(cmap, 1), Put32(cmap, 12);
    // Length is 14 header bytes, 2 bytes of padding and four arrays of 2*segs bytes, which gives
    // 16 + 8*segs.
    Put16(cmap, 4), Put16(cmap, 16u + 8u * segs), Put16(cmap, 0), Put16(cmap, 2u * segs);
    Put16(cmap, 2u << log), Put16(cmap, log), Put16(cmap, 2u * segs - (2u << log));
    for (const auto& m : map) Put16(cmap, m.first);
    // 0xFFFF closes the endCode array, and the 0 after it is the reserved pad that comes before
    // startCode.
    Put16(cmap, 0xFFFF), Put16(cmap, 0);
    for (const auto& m : map) Put16(cmap, m.first);
    Put16(cmap, 0xFFFF);
    // idDelta is glyph minus code modulo 65536. For 'A' (0x41) to glyph 1 it is 0xFFC0, and 0x41 +
    // 0xFFC0 wraps to 1.
    for (const auto& m : map) Put16(cmap, static_cast<uint16_t>(m.second - m.first));
    // The closing segment's delta of 1 makes 0xFFFF wrap to glyph 0. A code outside every segment
    // also gets glyph 0, which is why 'Z' shows glyph 0.
    Put16(cmap, 1);
    for (size_t i = 0; i < segs; ++i) Put16(cmap, 0);

    Bytes name, post;
    // An empty name table (format 0, no records, strings at offset 6) and a post table of version
    // 3.0 with no glyph names.
    Put16(name, 0), Put16(name, 0), Put16(name, 6);
    Put32(post, 0x00030000);
    for (int i = 0; i < 7; ++i) Put32(post, 0);

    // Tags are listed in ascending order, as the table directory needs for its binary search.
    const std::vector<std::pair<const char*, const Bytes*>> tables = {
        {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
        {"loca", &loca}, {"maxp", &maxp}, {"name", &name}, {"post", &post}};
    Bytes font;
    // Offset table for 9 tables: searchRange 128 is 16 times 8, the largest power of two not above
    // 9; entrySelector is 3 and rangeShift is 9*16-128 = 16.
    Put32(font, 0x00010000), Put16(font, static_cast<uint16_t>(tables.size())), Put16(font, 128), Put16(font, 3);
    Put16(font, static_cast<uint16_t>(tables.size() * 16 - 128));
    // Table data begins after the 12-byte header and the 16-byte records. Each offset advances by
    // the previous table's length rounded up to four, while the record keeps the unpadded length.
    uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
    for (const auto& t : tables) {
        font.insert(font.end(), t.first, t.first + 4);
        Put32(font, Checksum(*t.second)), Put32(font, offset), Put32(font, static_cast<uint32_t>(t.second->size()));
        offset += static_cast<uint32_t>((t.second->size() + 3) & ~size_t{3});
    }
    // The tables are written in the same order and with the same padding as the offsets above
    // assume.
    for (const auto& t : tables) {
        font.insert(font.end(), t.second->begin(), t.second->end());
        font.resize((font.size() + 3) & ~size_t{3}, 0);
    }
    return font;
}

// 128 units a pixel at 16 pixels. Glyph 0 is empty and 8 pixels wide; 'A' is an 8x8 square one
// pixel right of the pen, standing on the baseline; 'B' cannot be loaded; U+4E2D is a 12x15 box
// from x 2 and 2 pixels below the baseline to 13 above, with a 4x4 hole.
constexpr uint16_t kHan = 0x4E2D;   // 中
constexpr uint32_t kHanGbk = 0xD6D0;
Bytes BoxFont() {
    // The map lists codes in ascending order, as TrueTypeFont requires: 0x41, 0x42, 0x4E2D.
    return TrueTypeFont({{{}, 1024, false},
                         {{{128, 0, 1152, 1024, false}}, 2048, false},
                         {{}, 2048, true},
                         {{{256, -256, 1792, 1664, false}, {768, 512, 1280, 1024, true}}, 2048, false}},
                        {{'A', 1}, {'B', 2}, {kHan, 3}});
}

// What Shows demands of a record. offset_y counts down from the cell top to the bitmap's top, so
// it is the baseline minus the glyph's top in pixels. Bits are row-major with 255 for full
// coverage.
struct Expected {
    int32_t width, height, advance, offset_x, offset_y;
    Bytes bits;  // packed rows of `width` bytes
};

// The baseline of the box font at 16 pixels: (2355 - 434) * 16 / 2048 = 15.
constexpr int32_t kBoxBaseline = 15;
// The 1024-unit square is 8 pixels from y 0 to 8, so its top is 15 - 8 = 7 below the cell top; the
// advance is 2048 / 128 = 16.
Expected SquareA() { return {8, 8, 16, 1, kBoxBaseline - 8, Bytes(64, 255)}; }
// The box runs 256..1792 units, which is x 2..14 pixels, 12 wide, and -256..1664 units, which is y
// -2..13, 15 high, so offset_y is 15 - 13 = 2.
Expected HanBox() {
    Expected e{12, 15, 16, 2, kBoxBaseline - 13, Bytes(12 * 15, 255)};
    // The hole spans x 6..10 and y 4..8 pixels: columns 4..7, rows 13-8 = 5 to 13-4-1 = 8.
    for (int r = 5; r <= 8; ++r)
        for (int c = 4; c <= 7; ++c) e.bits[static_cast<size_t>(r * 12 + c)] = 0;
    return e;
}

::testing::AssertionResult Shows(const GlyphRecord& g, const Expected& e) {
    // Outline glyphs must report no vertical advance and no cell width; any other difference
    // prints the whole record.
    if (g.width != e.width || g.height != e.height || g.advanceX != e.advance || g.offsetX != e.offset_x ||
        g.offsetY != e.offset_y || g.format != kGlyphCoverage8 || g.advanceY != 0 || g.cellWidth != 0) {
        return ::testing::AssertionFailure()
               << "record " << g.width << "x" << g.height << " advance " << g.advanceX << "," << g.advanceY
               << " offset " << g.offsetX << "," << g.offsetY << " cell width " << g.cellWidth << " format " << g.format;
    }
    // An empty Expected compares no bytes, yet the record must still point at some bits; the
    // unloadable glyph's null bits are checked in their own test.
    if (!g.bits) return ::testing::AssertionFailure() << "no bits";
    if (!std::equal(e.bits.begin(), e.bits.end(), g.bits)) return ::testing::AssertionFailure() << "other bits";
    return ::testing::AssertionSuccess();
}

// Each test gets a fresh allocator, a temporary directory holding f.ttf that serves as
// VFW_FONT_DIR, and its own store.
class FftTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        // mkdtemp replaces the X characters in place, so pattern then names the created directory.
        char pattern[] = "/tmp/vfw_fft_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        font_dir_.emplace("VFW_FONT_DIR", dir_);
        WriteFile("f.ttf", BoxFont());
        store_ = OutlineFontStore::Create();
        ASSERT_NE(store_, nullptr);
        ASSERT_NE(store_->Library(), nullptr);
    }
    void TearDown() override {
        // Teardown runs in order: slots are freed through the engine that made them, engines are
        // released, and only then is the store they share destroyed.
        for (auto& [engine, slot] : slots_) engine->FreeGlyphSlot(slot);
        slots_.clear();
        for (IFontEngine* e : engines_) e->Release();
        engines_.clear();
        OutlineFontStore::Destroy(store_);
        font_dir_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void WriteFile(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Made through the build's maker, as the font set makes it; released by TearDown.
    IFontEngine* Make(const char* attribute) {
        // A store is passed here; RefusedAttributes shows that the maker returns no engine without
        // one.
        IFontEngine* e = MakeBuiltInFontEngine(FontEngineType::Fft, attribute, FontEngineEnv{nullptr, store_});
        if (e) engines_.push_back(e);
        return e;
    }
    GlyphSlot* Slot(IFontEngine* e) {
        GlyphSlot* s = nullptr;
        // EXPECT rather than ASSERT, because ASSERT only works in functions returning void; on
        // failure the caller gets null.
        EXPECT_EQ(e->CreateGlyphSlot(&s), MCOM_OK);
        if (s) slots_.emplace_back(e, s);
        return s;
    }
    // A record whose bits point into this buffer was rendered now; bits pointing anywhere else
    // come from a cache entry.
    static const uint8_t* OwnBuffer(GlyphSlot* s) { return reinterpret_cast<FftGlyphSlot*>(s)->buffer; }

    std::string dir_;
    std::optional<EnvValue> font_dir_;
    OutlineFontStore* store_ = nullptr;
    std::vector<IFontEngine*> engines_;
    std::vector<std::pair<IFontEngine*, GlyphSlot*>> slots_;
};

// ---- the attribute ----

TEST(FftAttribute, SplitsIntoTagFileSizeAndExtras) {
    // The limits the split accepts: a 19-character tag and a 259-character file pass, and one
    // character more is refused.
    const std::string tag19(19, 't'), file259(259, 'f');
    struct Case {
        std::string attribute;
        bool ok;
        const char* tag = "";
        const char* file = "";
        int32_t w = 0, h = 0, dx = 0, dy = 0;
    } cases[] = {
        {"ui/f.ttf/16/16", true, "ui", "f.ttf", 16, 16, 0, 0},
        {"ui/f.ttf/16/16/1/-2", true, "ui", "f.ttf", 16, 16, 1, -2},
        {"ui/f.ttf/16/16/3", true, "ui", "f.ttf", 16, 16, 3, 0},
        {"ui/f.ttf/ 12/+9x/ -4/\t7", true, "ui", "f.ttf", 12, 9, -4, 7},
        {"ui/f.ttf/x/", true, "ui", "f.ttf", 0, 0, 0, 0},
        {"ui/f.ttf/99999999999/-99999999999", true, "ui", "f.ttf", INT32_MAX, INT32_MIN, 0, 0},
        {"//16/16", true, "", "", 16, 16, 0, 0},
        {tag19 + "/f.ttf/8/8", true, tag19.c_str(), "f.ttf", 8, 8, 0, 0},
        {"t/" + file259 + "/8/8", true, "t", file259.c_str(), 8, 8, 0, 0},
        {"ui/f.ttf/16", false},
        {"ui/f.ttf", false},
        {"ui", false},
        {"", false},
        {tag19 + "t/f.ttf/8/8", false},
        {"t/" + file259 + "f/8/8", false},
    };
    // The cases show lenient numbers. Leading blanks and a sign are taken, trailing characters are
    // ignored, a field without digits reads 0, values beyond int32 clamp to its limits, and
    // missing extras are 0. Fewer than four fields are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        FftFontAttribute a;
        ASSERT_EQ(SplitFftFontAttribute(c.attribute.c_str(), &a), c.ok);
        if (!c.ok) continue;
        EXPECT_STREQ(a.tag, c.tag);
        EXPECT_STREQ(a.file, c.file);
        EXPECT_EQ(a.width, c.w);
        EXPECT_EQ(a.height, c.h);
        EXPECT_EQ(a.dx, c.dx);
        EXPECT_EQ(a.dy, c.dy);
    }
    FftFontAttribute a;
    EXPECT_FALSE(SplitFftFontAttribute(nullptr, &a));
}

// FftBaseline computes (height + descender) * ppem / units. 1921 * 24 / 2048 = 22.5 gives 22, and
// (100 - 300) * 16 / 1000 = -3.2 gives -3. With zero units the ascender argument is returned. The
// last two rows overflow int32 (65534 * 65535) and come back clamped.
TEST(FftBaselineRule, AscenderPlusLineGapInPixelsTruncatedTowardZero) {
    struct Case {
        int32_t height, descender, ppem, units, ascender, baseline;
    } cases[] = {
        {2355, -434, 16, 2048, 99, 15},     // 1921 * 16 / 2048 = 15.0
        {2355, -434, 24, 2048, 99, 22},     // 22.5
        {1000, -300, 16, 1000, 99, 11},     // 11.2
        {100, -300, 16, 1000, 99, -3},      // -3.2 toward zero
        {1000, -300, 16, 0, 13, 13},        // no design units: the size's ascender
        {32767, 32767, 65535, 1, 0, INT32_MAX},
        {-32768, -32768, 65535, 1, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FftBaseline(c.height, c.descender, c.ppem, c.units, c.ascender), c.baseline)
            << c.height << " " << c.descender << " " << c.ppem << " " << c.units;
    }
}

// ---- loading ----

TEST_F(FftTest, RefusedAttributesAndFilesMakeNoEngineAndNoCache) {
    // 400 bytes of text are not a font, so loading this file has to fail.
    WriteFile("text.ttf", Bytes(400, 'x'));
    // The refusals are too few fields, a missing file, a non-font, zero width, negative height and
    // two oversized sizes.
    for (const char* attribute : {"t/f.ttf/16", "t/missing.ttf/16/16", "t/text.ttf/16/16", "t/f.ttf/0/16",
                                  "t/f.ttf/16/-1", "t/f.ttf/2147483647/2147483647", "t/f.ttf/4000/4000"}) {
        EXPECT_EQ(Make(attribute), nullptr) << attribute;
    }
    EXPECT_EQ(MakeBuiltInFontEngine(FontEngineType::Fft, "t/f.ttf/16/16", FontEngineEnv{nullptr, nullptr}), nullptr);
    // None of the refused makes left a size cache behind; the first accepted engine creates
    // exactly one.
    EXPECT_EQ(store_->SizeCacheCount(), 0);
    IFontEngine* e = Make("t/f.ttf/16/16");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(store_->SizeCacheCount(), 1);
}

TEST_F(FftTest, InterfaceAnswersAndTheSlotStartsAsTheCell) {
    IFontEngine* e = Make("t/f.ttf/16/20");
    ASSERT_NE(e, nullptr);
    GlyphSlot* s = Slot(e);
    ASSERT_NE(s, nullptr);
    const GlyphRecord& g = s->record;
    EXPECT_EQ(g.width, 16);
    EXPECT_EQ(g.height, 20);
    EXPECT_EQ(g.advanceX, 16);
    EXPECT_EQ(g.cellHeight, 20);
    EXPECT_EQ(g.format, kGlyphCoverage8);
    EXPECT_EQ(g.bits, OwnBuffer(s));
    // With a 16x20 cell this is 17 * 21 * 4 = 1428 bytes.
    EXPECT_EQ(reinterpret_cast<FftGlyphSlot*>(s)->buffer_size, 17u * 21u * 4u);
    // Only the name "GB2312" is accepted; "GBK" and null are refused, while every direction value
    // below is accepted.
    EXPECT_EQ(e->SelectEncoding(s, "GB2312"), MCOM_OK);
    EXPECT_EQ(e->SelectEncoding(s, "GBK"), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(e->SelectEncoding(s, nullptr), MCOM_E_BAD_ARGUMENT);
    for (int32_t d : {kDirectionVertical, kDirectionHorizontal, 0, -7}) EXPECT_EQ(e->SetDirection(s, d), MCOM_OK);
    EXPECT_EQ(e->ReservedFontOp(s, 0), MCOM_E_NOT_SUPPORTED);
    EXPECT_EQ(e->SetGlyphColour(s, 0xFF123456u), MCOM_OK);
    EXPECT_EQ(reinterpret_cast<FftGlyphSlot*>(s)->colour, 0xFF123456u);
    EXPECT_EQ(e->LoadGlyph(nullptr, 'A'), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(e->CreateGlyphSlot(nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(e->FreeGlyphSlot(nullptr), MCOM_E_BAD_ARGUMENT);
    // Slot 8 through the raw table, as a host calls it.
    using LoadFn = Result (*)(IFontEngine*, GlyphSlot*, uint32_t);
    // Entry 8 of the engine's function table is called with the engine as its first argument; the
    // width of 8 afterwards shows that it loaded 'A'.
    void** table = *reinterpret_cast<void***>(e);
    EXPECT_EQ(reinterpret_cast<LoadFn>(table[8])(e, s, 'A'), MCOM_OK);
    EXPECT_EQ(g.width, 8);
}

// ---- glyphs ----

TEST_F(FftTest, GlyphsOfTheBoxFontToThePixel) {
    IFontEngine* e = Make("t/f.ttf/16/16");
    ASSERT_NE(e, nullptr);
    GlyphSlot* s = Slot(e);
    // A glyph-0 answer has no bitmap, its top sits on the baseline, and its advance is 1024 units,
    // which is 8 pixels.
    const Expected empty{0, 0, 8, 0, kBoxBaseline, {}};
    struct Case {
        uint32_t code;
        Expected glyph;
    } cases[] = {
        {'A', SquareA()},
        {kHanGbk, HanBox()},  // GBK 0xD6D0 is U+4E2D
        {'Z', empty},         // not in the face: glyph 0
        {0xB0A1, empty},      // 啊 (U+554A), not in the face either
    };
    // On pass 0 each glyph is rendered into the slot's buffer and stored; on pass 1 the record
    // must point into the cache.
    for (int pass = 0; pass < 2; ++pass) {  // rendered, then from the cache
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.code << " pass " << pass);
            ASSERT_EQ(e->LoadGlyph(s, c.code), MCOM_OK);
            EXPECT_TRUE(Shows(s->record, c.glyph));
            EXPECT_EQ(s->record.cellHeight, 16);
            EXPECT_EQ(s->record.bits == OwnBuffer(s), pass == 0);
        }
    }
    // The same key returns the engine's existing cache. It is keyed by Unicode values, not GBK
    // codes, and the glyph-0 misses 'Z' and U+554A are kept too.
    SizeCache* cache = store_->GetOrCreateSizeCache("t", "f.ttf", 16, 16);
    uint16_t codes[8];
    ASSERT_EQ(cache->SortedCodes(codes, 8), 4);
    EXPECT_EQ(std::vector<uint16_t>(codes, codes + 4), (std::vector<uint16_t>{'A', 'Z', kHan, 0x554A}));
}

// A code is converted as its one or two bytes, whatever else it holds, and each converted answer
// belongs to its whole code: codes that share a last byte or a first byte show their own glyphs,
// the first time and again.
TEST_F(FftTest, CodesShowTheCharacterOfTheirBytes) {
    IFontEngine* e = Make("t/f.ttf/16/16");
    ASSERT_NE(e, nullptr);
    GlyphSlot* s = Slot(e);
    const Expected empty{0, 0, 8, 0, kBoxBaseline, {}};
    struct Case {
        uint32_t code;
        Expected glyph;
    } cases[] = {
        {'A', SquareA()},
        {0x4142, SquareA()},             // "AB": its first character
        {0xD641, empty},                 // a character of another first byte, not in the face
        {kHanGbk, HanBox()},
        {0x10000 + kHanGbk, HanBox()},   // only the two low bytes count
        {kHanGbk & 0xFF, empty},         // an empty string: the face's glyph 0
        {0x4100, SquareA()},             // "A" and the string's end
    };
    // On pass 1 each code comes from the cache under its converted character, so 0x4142 and 0x4100
    // reuse 'A' and 0x1D6D0 reuses 中.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.code << " pass " << pass);
            ASSERT_EQ(e->LoadGlyph(s, c.code), MCOM_OK);
            EXPECT_TRUE(Shows(s->record, c.glyph));
        }
    }
}

TEST_F(FftTest, AMissAfterAHitDrawsTheNewGlyph) {
    IFontEngine* e = Make("t/f.ttf/16/16");
    ASSERT_NE(e, nullptr);
    GlyphSlot* s = Slot(e);
    ASSERT_EQ(e->LoadGlyph(s, 'A'), MCOM_OK);
    ASSERT_EQ(e->LoadGlyph(s, 'A'), MCOM_OK);
    // 'A' is now drawn from a cache entry; the miss that follows has to switch the record back to
    // the slot's own buffer.
    ASSERT_NE(s->record.bits, OwnBuffer(s));
    ASSERT_EQ(e->LoadGlyph(s, kHanGbk), MCOM_OK);
    EXPECT_EQ(s->record.bits, OwnBuffer(s));
    EXPECT_TRUE(Shows(s->record, HanBox()));
}

// plain, wide and moved share the key a/f.ttf/16/16, while other_tag and other_size get their own
// caches, which makes 3.
TEST_F(FftTest, ExtrasMoveTheGlyphAndFacesOfOneKeyShareTheirCache) {
    IFontEngine* plain = Make("a/f.ttf/16/16/0/0");
    IFontEngine* wide = Make("a/f.ttf/16/16/2/0");
    IFontEngine* moved = Make("a/f.ttf/16/16/-3/5");
    IFontEngine* other_tag = Make("b/f.ttf/16/16");
    IFontEngine* other_size = Make("a/f.ttf/16/17");
    ASSERT_TRUE(plain && wide && moved && other_tag && other_size);
    EXPECT_EQ(store_->SizeCacheCount(), 3);
    struct Case {
        IFontEngine* engine;
        int32_t dx, dy;
        bool hit;
    } cases[] = {{plain, 0, 0, false}, {wide, 2, 0, true}, {moved, -3, 5, true}, {other_tag, 0, 0, false}};
    for (const Case& c : cases) {
        GlyphSlot* s = Slot(c.engine);
        ASSERT_EQ(c.engine->LoadGlyph(s, 'A'), MCOM_OK);
        Expected a = SquareA();
        a.advance += c.dx;
        a.offset_y += c.dy;
        EXPECT_TRUE(Shows(s->record, a)) << c.dx << " " << c.dy;
        EXPECT_EQ(s->record.bits != OwnBuffer(s), c.hit) << c.dx << " " << c.dy;
    }
    EXPECT_EQ(store_->GetOrCreateSizeCache("a", "f.ttf", 16, 16)->Count(), 1);
}

TEST_F(FftTest, AGlyphFreeTypeCannotLoadIsEmptyWithTheCellsAdvance) {
    // Glyph 'B' is the corrupt one. Loading 'A' first in each pass shows that a failed load clears
    // bits the slot held, and the advance is the cell width 16 plus dx 1.
    IFontEngine* e = Make("t/f.ttf/16/16/1/0");
    ASSERT_NE(e, nullptr);
    GlyphSlot* s = Slot(e);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(e->LoadGlyph(s, 'A'), MCOM_OK);
        ASSERT_NE(s->record.bits, nullptr);
        EXPECT_EQ(e->LoadGlyph(s, 'B'), MCOM_OK);
        const GlyphRecord& g = s->record;
        EXPECT_EQ(g.bits, nullptr);
        EXPECT_EQ(g.width, 0);
        EXPECT_EQ(g.height, 0);
        EXPECT_EQ(g.advanceX, 16 + 1);
        EXPECT_EQ(g.cellHeight, 16);
    }
    // Not kept: only 'A' is in the cache.
    EXPECT_EQ(store_->GetOrCreateSizeCache("t", "f.ttf", 16, 16)->Count(), 1);
}

// ---- the size cache ----

GlyphRecord RecordOf(uint16_t code) {
    // advanceX carries the code, so a found entry can be traced back to the code it was stored
    // under.
    GlyphRecord r{};
    r.width = 1;
    r.height = 1;
    r.advanceX = code;
    r.format = kGlyphCoverage8;
    return r;
}

TEST(SizeCacheOrder, EvictsTheOldestInsertionWhateverWasLookedUp) {
    ASSERT_TRUE(VfwCreateAllocator());
    SizeCache* cache = SizeCache::Create("t", "f", 16, 16);
    ASSERT_NE(cache, nullptr);
    // A model: codes by age; the cache must also keep them sorted.
    std::deque<uint16_t> ages;
    // The lambda mirrors the cache: a code inserted again moves to the young end, and past
    // kCapacity the oldest drops.
    auto insert = [&](uint16_t code) {
        const uint8_t bit = static_cast<uint8_t>(code);
        ASSERT_TRUE(cache->Insert(code, RecordOf(code), &bit, 1));
        auto at = std::find(ages.begin(), ages.end(), code);
        if (at != ages.end()) ages.erase(at);
        ages.push_back(code);
        if (ages.size() > SizeCache::kCapacity) ages.pop_front();
    };
    // 1024 codes in a scattered order: (i * 389) mod 1024 is a permutation; spread over 16 bits.
    for (uint16_t i = 0; i < 1024; ++i) insert(static_cast<uint16_t>(((i * 389u) % 1024u) * 61u + 7u));
    // first is i = 0, code 7, and second is i = 1, code 389*61+7 = 23736; third below is i = 2,
    // code 47465.
    const uint16_t first = ages.front();
    const uint16_t second = ages[1];
    // Find hands out a reference that must be released.
    SizeCacheEntry* looked = cache->Find(first);  // lookups do not count as use
    ASSERT_NE(looked, nullptr);
    EXPECT_EQ(looked->Record().advanceX, first);
    looked->Release();
    insert(second);  // inserted again: the youngest
    insert(5);       // the 1025th code: the first goes
    // second moved to the young end, so after 5 has pushed out first, 65535 pushes out the next
    // oldest, which is third.
    insert(65535);   // then the third
    const uint16_t third = static_cast<uint16_t>(((2u * 389u) % 1024u) * 61u + 7u);
    EXPECT_EQ(cache->Find(first), nullptr);
    EXPECT_EQ(cache->Find(third), nullptr);
    for (uint16_t code : {second, uint16_t{5}, uint16_t{65535}}) {
        SizeCacheEntry* entry = cache->Find(code);
        ASSERT_NE(entry, nullptr) << code;
        EXPECT_EQ(entry->Record().advanceX, code);
        EXPECT_EQ(entry->Record().bits[0], static_cast<uint8_t>(code));
        entry->Release();
    }
    std::vector<uint16_t> by_age(SizeCache::kCapacity), sorted(SizeCache::kCapacity);
    // CodesByAge lists codes oldest first and must match the model exactly; SortedCodes returns
    // the same set in ascending order.
    ASSERT_EQ(cache->CodesByAge(by_age.data(), SizeCache::kCapacity), SizeCache::kCapacity);
    EXPECT_EQ(by_age, std::vector<uint16_t>(ages.begin(), ages.end()));
    ASSERT_EQ(cache->SortedCodes(sorted.data(), SizeCache::kCapacity), SizeCache::kCapacity);
    std::vector<uint16_t> model(ages.begin(), ages.end());
    std::sort(model.begin(), model.end());
    EXPECT_EQ(sorted, model);
    SizeCache::Destroy(cache);
    // Destroying the cache must free every block it took from the Core category.
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).blocks, 0);
}

TEST_F(FftTest, AnEntryLentToASlotOutlivesItsEviction) {
    IFontEngine* e = Make("t/f.ttf/16/16");
    ASSERT_NE(e, nullptr);
    GlyphSlot* s = Slot(e);
    ASSERT_EQ(e->LoadGlyph(s, 'A'), MCOM_OK);
    ASSERT_EQ(e->LoadGlyph(s, 'A'), MCOM_OK);  // now drawn from the entry
    const SizeCacheEntry* lent = reinterpret_cast<FftGlyphSlot*>(s)->entry;
    ASSERT_NE(lent, nullptr);
    ASSERT_EQ(s->record.bits, lent->Record().bits);
    // Two references: the cache's and the slot's.
    EXPECT_EQ(lent->RefCount(), 2);
    SizeCache* cache = store_->GetOrCreateSizeCache("t", "f.ttf", 16, 16);
    const uint8_t other[64] = {};
    // kCapacity new codes, none of them 'A', push every older entry out of the cache.
    for (uint16_t code = 0x3000; code < 0x3000 + SizeCache::kCapacity; ++code) {
        ASSERT_TRUE(cache->Insert(code, RecordOf(code), other, 64));
    }
    EXPECT_EQ(cache->Find('A'), nullptr);
    // Evicted, the entry lives on through the slot's reference, so the record's bits stay valid.
    EXPECT_EQ(lent->RefCount(), 1);  // the slot's
    EXPECT_TRUE(Shows(s->record, SquareA()));
}

// ---- FreeType's memory and a real font ----

TEST(FftMemory, FreeTypeTakesItsMemoryFromTheEngineAllocatorAndGivesItAllBack) {
    ASSERT_TRUE(VfwCreateAllocator());
    // The font's directory becomes VFW_FONT_DIR, and the attribute names the file within it.
    const EnvValue fonts("VFW_FONT_DIR", std::filesystem::path(VFW_CHINESE_FONT).parent_path().string());
    const std::string attribute = "cn/" + std::filesystem::path(VFW_CHINESE_FONT).filename().string() + "/16/16";
    OutlineFontStore* store = OutlineFontStore::Create();
    ASSERT_NE(store, nullptr);
    IFontEngine* e = MakeFftFontEngine(attribute.c_str(), store);
    ASSERT_NE(e, nullptr);
    GlyphSlot* s = nullptr;
    ASSERT_EQ(e->CreateGlyphSlot(&s), MCOM_OK);
    EXPECT_EQ(e->LoadGlyph(s, kHanGbk), MCOM_OK);
    // Something is allocated under the FreeType category while the engine lives; after everything
    // is destroyed, nothing may remain in it or in Core.
    EXPECT_GT(VfwMemoryStats(MemoryCategory::FreeType).blocks, 0);
    e->FreeGlyphSlot(s);
    e->Release();
    OutlineFontStore::Destroy(store);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::FreeType).blocks, 0);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).blocks, 0);
}

TEST(FftRealFont, GlyphsAreFreeTypesOwnRendering) {
    ASSERT_TRUE(VfwCreateAllocator());
    const std::filesystem::path font = VFW_CHINESE_FONT;
    ASSERT_TRUE(std::filesystem::exists(font)) << font;
    const EnvValue fonts("VFW_FONT_DIR", font.parent_path().string());
    OutlineFontStore* store = OutlineFontStore::Create();
    ASSERT_NE(store, nullptr);
    const std::string attribute = "cn/" + font.filename().string() + "/16/16";
    IFontEngine* e = MakeFftFontEngine(attribute.c_str(), store);
    ASSERT_NE(e, nullptr);
    GlyphSlot* s = nullptr;
    ASSERT_EQ(e->CreateGlyphSlot(&s), MCOM_OK);

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, font.c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 16 * 64, 16 * 64, 300, 300), 0);
    // The reference face ends up at 16 pixels per em, the engine's 16/16 size.
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 16, 16), 0);
    // The same rule as FftBaseline with nonzero units, truncated by integer division.
    const int32_t baseline = (face->height + face->descender) * face->size->metrics.y_ppem / face->units_per_EM;

    // GBK codes with their Unicode values.
    const std::pair<uint32_t, uint32_t> codes[] = {{'A', 'A'},        {'g', 'g'},        {' ', ' '},
                                                   {0xD6D0, 0x4E2D},  {0xB0A1, 0x554A},  {0xA3A1, 0xFF01},
                                                   {0xB9FA, 0x56FD},  {0x8140, 0x4E02}};
    // Pass 1 must give the same answers from the engine's cache.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [code, unicode] : codes) {
            SCOPED_TRACE(testing::Message() << std::hex << code << " pass " << pass);
            ASSERT_EQ(FT_Load_Char(face, unicode, FT_LOAD_DEFAULT), 0);
            ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
            const FT_Bitmap& b = face->glyph->bitmap;
            ASSERT_EQ(b.pixel_mode, FT_PIXEL_MODE_GRAY);
            ASSERT_EQ(e->LoadGlyph(s, code), MCOM_OK);
            const GlyphRecord& g = s->record;
            EXPECT_EQ(g.width, static_cast<int32_t>(b.width));
            EXPECT_EQ(g.height, static_cast<int32_t>(b.rows));
            // Metrics are 26.6 fixed point; shifting by 6 drops the fraction bits.
            EXPECT_EQ(g.advanceX, face->glyph->metrics.horiAdvance >> 6);
            EXPECT_EQ(g.offsetX, face->glyph->metrics.horiBearingX >> 6);
            EXPECT_EQ(g.offsetY, baseline - (face->glyph->metrics.horiBearingY >> 6));
            EXPECT_EQ(g.format, kGlyphCoverage8);
            ASSERT_NE(g.bits, nullptr);
            bool same = true;
            // The engine packs rows width bytes apart, while FreeType's rows are pitch bytes
            // apart, so the rows are compared one by one.
            for (unsigned r = 0; r < b.rows; ++r) {
                same = same && std::memcmp(g.bits + r * b.width, b.buffer + r * b.pitch, b.width) == 0;
            }
            EXPECT_TRUE(same);
            // The double-byte characters must have ink; more than 10 pixels rules out an empty
            // glyph-0 answer, which the space legitimately is.
            if (code > 0x80) {
                int ink = 0;
                for (unsigned i = 0; i < b.width * b.rows; ++i) ink += g.bits[i] != 0;
                EXPECT_GT(ink, 10);
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    e->FreeGlyphSlot(s);
    e->Release();
    OutlineFontStore::Destroy(store);
}

// ---- threads ----

// Threads on two faces of one cache load the same characters while another thread fills the cache
// past its capacity over and over, so entries are evicted while slots draw from them.
TEST_F(FftTest, ThreadsShareFacesAndCacheWhileEntriesAreEvicted) {
    // Extras of 0/0 give the same key as none, so both faces share one cache.
    IFontEngine* faces[2] = {Make("t/f.ttf/16/16"), Make("t/f.ttf/16/16/0/0")};
    ASSERT_TRUE(faces[0] && faces[1]);
    SizeCache* cache = store_->GetOrCreateSizeCache("t", "f.ttf", 16, 16);
    constexpr int kReaders = 4;
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    // Each round inserts kCapacity codes, replacing the whole cache up to four times; stop only
    // cuts short rounds still left once the readers are done.
    std::thread evictor([&] {
        const uint8_t bits[4] = {};
        for (int round = 0; round < 4 && !stop; ++round) {
            for (uint16_t code = 0x3000; code < 0x3000 + SizeCache::kCapacity; ++code) {
                cache->Insert(code, RecordOf(code), bits, 4);
            }
        }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
        // Each reader has its own slot and alternates 中 and 'A', starting by its number, and
        // counts every failed load or wrong record.
        readers.emplace_back([&, t] {
            IFontEngine* e = faces[t % 2];
            GlyphSlot* s = nullptr;
            if (e->CreateGlyphSlot(&s) != MCOM_OK) {
                ++wrong;
                return;
            }
            for (int i = 0; i < 300; ++i) {
                const bool han = (i + t) % 2 != 0;
                if (e->LoadGlyph(s, han ? kHanGbk : 'A') != MCOM_OK || !Shows(s->record, han ? HanBox() : SquareA())) {
                    ++wrong;
                }
            }
            e->FreeGlyphSlot(s);
        });
    }
    // The readers are joined before stop is set, so the evictor runs during all their loads.
    for (std::thread& r : readers) r.join();
    stop = true;
    evictor.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
