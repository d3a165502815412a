// The font tool on fonts of the system's font packages: its files read back with the engine's
// readers (and its BDF fonts with the engine's parser), and their glyphs are FreeType's own
// renderings at the same size.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "text/BdfFontEngine.h"
#include "text/FontFiles.h"

namespace {

using namespace vfw;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const char* const kLatinFont = VFW_LATIN_FONT;
const char* const kChineseFont = VFW_CHINESE_FONT;

// A file that cannot be opened leaves the stream failed, so the iterator range is empty and an
// empty vector comes back rather than an error.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A coverage picture (0..255 per pixel) cut down to the box of its nonzero pixels.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;

    // Scans for the bounding box of nonzero pixels and copies just that box, so two glyphs compare
    // equal whatever blank margin or cell position surrounds their ink. With no ink at all x1
    // stays -1 and the result is a 0x0 picture with no pixels, which equals any other blank
    // picture.
    Picture Trimmed() const {
        int32_t x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (!pixels[y * width + x]) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
        Picture t;
        if (x1 < 0) return t;
        t.width = x1 - x0 + 1;
        t.height = y1 - y0 + 1;
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x) t.pixels.push_back(pixels[y * width + x]);
        }
        return t;
    }
    // Compares width, height and every pixel, so a trimmed picture also matches the other's box
    // size, not only its ink.
    bool operator==(const Picture&) const = default;
};

// Failures show the picture itself: one line per row, '.' for 0, else the level's last digit.
void PrintTo(const Picture& p, std::ostream* out) {
    for (int32_t y = 0; y < p.height; ++y) {
        *out << "\n";
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t v = p.pixels[y * p.width + x];
            *out << (v ? static_cast<char>('0' + v % 10) : '.');
        }
    }
}

// Cell bits of a record at `bits` per pixel (the first pixel in the high bits), as coverage levels.
Picture CellPicture(const uint8_t* rows, int32_t width, int32_t height, int32_t bits) {
    Picture p{width, height, {}};
    // Rows are addressed with the engine's own row size, so any padding at the end of a row is
    // skipped exactly as the engine reads it.
    const uint32_t row_bytes = GrayRowBytes(width, bits);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t bit = x * bits;
            const uint8_t byte = rows[y * row_bytes + bit / 8];
            // A pixel never straddles two bytes for the widths used here (1, 2, 4, 8). For bits 4,
            // pixel 0 shifts right by 4 and takes the high nibble, pixel 1 shifts by 0 and takes
            // the low nibble, each masked with 0xF.
            p.pixels.push_back(static_cast<uint8_t>((byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1)));
        }
    }
    return p;
}

// One FreeType rendering as the tests compare it: its picture, its bearing from the pen, its top
// above the baseline and its rounded advance, all in pixels.
struct FreeTypeGlyph {
    Picture picture;  // levels at `bits` per pixel
    int32_t left = 0, top = 0, advance = 0;
};

// `width` narrows the font's pixels (0: as wide as high).
FreeTypeGlyph Render(const char* font, int32_t face_index, int32_t pixels, uint32_t unicode, int32_t bits,
                     int32_t width = 0) {
    FreeTypeGlyph g;
    FT_Library library;
    FT_Face face;
    // These checks use EXPECT rather than ASSERT because ASSERT macros can only return from void
    // functions; a failure is recorded and the rendering continues.
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, font, face_index, &face), 0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, width, pixels), 0);
    // One bit per pixel asks FreeType for a mono bitmap; any other depth takes its 8-bit
    // antialiased coverage and scales it down below.
    const FT_Int32 target = bits == 1 ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    EXPECT_EQ(FT_Load_Char(face, unicode, FT_LOAD_RENDER | target), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    g.picture.width = b.width;
    g.picture.height = b.rows;
    const uint32_t top_level = (1u << bits) - 1;
    for (uint32_t y = 0; y < b.rows; ++y) {
        for (uint32_t x = 0; x < b.width; ++x) {
            const uint8_t* row = b.buffer + y * b.pitch;
            // Mono rows hold eight pixels per byte, first pixel in the high bit. Gray coverage
            // 0..255 is scaled to 0..2^bits-1 with rounding: at bits 4, coverage 128 gives
            // (128*15+127)/255 = 8; at bits 8 every value maps to itself.
            const uint32_t c = bits == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : (row[x] * top_level + 127) / 255;
            g.picture.pixels.push_back(static_cast<uint8_t>(c));
        }
    }
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    // The advance is in 26.6 fixed point, so adding 32 before shifting rounds to the nearest
    // pixel: 416 (6.5 px) becomes 448 >> 6 = 7.
    g.advance = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    // Each call opens and frees its own library and face, so renderings share no FreeType state.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return g;
}

// The pixel width of a single-byte table's font: the largest, up to its height, at which the
// advance and the ink of every code 32..126 fit the cell.
int32_t SingleByteWidth(const char* font, int32_t pixels, int32_t cell_width, int32_t bits) {
    FT_Library library;
    FT_Face face;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, font, 0, &face), 0);
    // Starts at square pixels and narrows one pixel width at a time until every printable ASCII
    // glyph fits: at height 13 and cell 12, a 13-pixel advance for some letter forces a retry at
    // width 12, and so on. If nothing fits the loop stops at 1 and returns 1.
    int32_t width = pixels;
    for (bool fits = false; !fits && width > 1;) {
        EXPECT_EQ(FT_Set_Pixel_Sizes(face, width, pixels), 0);
        fits = true;
        for (uint32_t code = 32; code < 127; ++code) {
            // A load flag of 0 is FreeType's default normal target, so this matches what Render
            // uses for every depth other than 1.
            EXPECT_EQ(FT_Load_Char(face, code, FT_LOAD_RENDER | (bits == 1 ? FT_LOAD_TARGET_MONO : 0)), 0);
            // Both the rounded advance and the rendered bitmap's width must fit; a glyph whose ink
            // overhangs its advance can still force a narrower width.
            fits = fits && (face->glyph->advance.x + 32) >> 6 <= cell_width &&
                   static_cast<int32_t>(face->glyph->bitmap.width) <= cell_width;
        }
        if (!fits) --width;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return width;
}

class FontTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The fonts come from system font packages and are not built by the project, so their
        // absence fails every test at once with a hint instead of a later, obscure failure.
        ASSERT_TRUE(fs::exists(kLatinFont)) << kLatinFont << " is missing: run tools/setup.sh --test";
        ASSERT_TRUE(fs::exists(kChineseFont)) << kChineseFont << " is missing: run tools/setup.sh --test";
        // The directory name carries the process id so that test runs in parallel do not write
        // into one another's files.
        dir_ = fs::temp_directory_path() / ("vfw_font_tool_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The tool runs through the shell with its output discarded, and the result is its exit code,
    // or -1 when it did not exit normally, such as on a signal. std::system returns a wait status,
    // which is why the W macros unpack it.
    int Run(const std::string& arguments) {
        const std::string command = std::string(VFW_FONT_TOOL) + " " + arguments + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

// Double-byte position of a GBK code.
int32_t DbcsIndex(uint32_t code) {
    const uint32_t lead = code >> 8, trail = code & 0xFF;
    return static_cast<int32_t>((lead - 0x81) * 190 + (trail < 0x80 ? trail - 0x40 : trail - 0x80 + 63));
}

struct Probe {
    int32_t table;
    uint32_t code;     // the engine's code: ASCII, or GBK
    uint32_t unicode;  // the same character for FreeType
    const char* font;
};
// BaselineRowPlacesGlyphsOnThatRow takes kProbes[3] by position, so reordering this list changes
// which glyph it checks.
const Probe kProbes[] = {
    {kSbcsTable, 'A', 'A', kLatinFont},      {kSbcsTable, 'g', 'g', kLatinFont},
    {kSbcsTable, '@', '@', kLatinFont},      {kDbcsTable, 0xC4E3, 0x4F60, kChineseFont},  // 你
    {kDbcsTable, 0xBAC3, 0x597D, kChineseFont},                                          // 好
    {kDbcsTable, 0xA1A1, 0x3000, kChineseFont},                                          // ideographic space
};

uint64_t RecordAt(const FontFileLayout& l, const Probe& p) {
    uint64_t at = 0;
    // Single-byte records are indexed from the space character, so 'A' (65) is record 33;
    // double-byte codes go through DbcsIndex.
    const int32_t index = p.table == kSbcsTable ? static_cast<int32_t>(p.code) - 32 : DbcsIndex(p.code);
    // When the offset cannot be found the failure is recorded and 0 is returned, which points the
    // caller at the file's start.
    EXPECT_TRUE(FontRecordOffset(l, p.table, index, &at));
    return at;
}

TEST_F(FontTool, RawNffCellsHoldFreeTypeMonoGlyphsAndPassTheExactLengthCheck) {
    for (const char* font : {kLatinFont, kChineseFont}) {
        SCOPED_TRACE(font);
        const fs::path out = dir_ / "f.nff";
        ASSERT_EQ(Run(std::string("raw-nff ") + font + " " + out.string() + " --cell 16x16 --sbcs-cell 12x16 --size 13"),
                  0);
        const Bytes file = ReadAll(out);
        FontFileLayout l;
        // The header is checked against the file's real size, and the length check then requires
        // the size to match the layout exactly, with no bytes missing or left over.
        ASSERT_TRUE(ReadRawNffHeader(file.data(), file.size(), file.size(), {UINT64_MAX, UINT64_MAX}, &l));
        EXPECT_TRUE(RawNffLengthMatches(l, file.size()));
        EXPECT_EQ(l.table[kSbcsTable].count, 96);
        EXPECT_EQ(l.table[kSbcsTable].width, 12);
        // The double-byte table reaches the GBK code 0xF7FE. Its offset of 32 plus 96 records of
        // 32 bytes fits 12-pixel rows held in two bytes over 16 rows.
        EXPECT_EQ(l.table[kDbcsTable].count, DbcsIndex(0xF7FE) + 1);
        EXPECT_EQ(l.table[kDbcsTable].offset, 32u + 96 * 32);
        const int32_t sbcs_width = SingleByteWidth(font, 13, 12, 1);
        for (const Probe& p : kProbes) {
            if (p.font != font) continue;
            SCOPED_TRACE(p.code);
            const FontTableLayout& t = l.table[p.table];
            const Picture cell = CellPicture(file.data() + RecordAt(l, p), t.width, t.height, 1);
            // Single-byte glyphs are compared with FreeType drawn at the same narrowed width the
            // tool must choose for a 12-pixel cell; double-byte glyphs use square pixels.
            const int32_t width = p.table == kSbcsTable ? sbcs_width : 0;
            // Trimming compares the ink alone, so this checks the glyph shapes but not where the
            // tool places them in the cell.
            EXPECT_EQ(cell.Trimmed(), Render(font, 0, 13, p.unicode, 1, width).picture.Trimmed());
        }
    }
}

// A 16-pixel font in 8-pixel single-byte cells: M, W, m, w are wider than the cell. The whole table
// is drawn at one narrower pixel width and every glyph lies whole in its cell: a raw-nff glyph centred by its
// advance, a gray glyph at the cell's left with its own bearing and advance.
TEST_F(FontTool, SingleByteGlyphsWiderThanTheirCellAreNarrowedNotCut) {
    const struct {
        const char* command;
        const char* font;
        int32_t size, width, height, baseline, bits;
    } cases[] = {
        {"raw-nff", kChineseFont, 16, 8, 20, 15, 1},
        {"raw-nff", kLatinFont, 16, 8, 20, 15, 1},
        {"gray", kChineseFont, 24, 12, 28, 22, 4},
        {"gray", kLatinFont, 16, 8, 20, 15, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.font + " " + std::to_string(c.size));
        const bool gray = std::string(c.command) == "gray";
        const fs::path out = dir_ / "f";
        // Only --cell is given, at twice the wanted width, and the assertion below shows the
        // single-byte cell comes out as half that width.
        ASSERT_EQ(Run(std::string(c.command) + " " + c.font + " " + out.string() + " --sbcs-only --cell " +
                      std::to_string(2 * c.width) + "x" + std::to_string(c.height) + " --size " +
                      std::to_string(c.size) + " --baseline " + std::to_string(c.baseline) +
                      (gray ? " --bits " + std::to_string(c.bits) : "")),
                  0);
        const Bytes file = ReadAll(out);
        FontFileLayout l;
        ASSERT_TRUE(gray ? ReadGrayHeader(file.data(), file.size(), file.size(), {UINT64_MAX, UINT64_MAX}, &l)
                         : ReadRawNffHeader(file.data(), file.size(), file.size(), {UINT64_MAX, UINT64_MAX}, &l));
        const FontTableLayout& t = l.table[kSbcsTable];
        ASSERT_EQ(t.width, c.width);
        const int32_t pixel_width = SingleByteWidth(c.font, c.size, c.width, c.bits);
        // Proves each case really needed narrowing; at full width some glyph would not fit the
        // cell.
        EXPECT_LT(pixel_width, c.size);
        // Space is skipped, since it has no ink to place.
        for (uint32_t code = 33; code < 127; ++code) {
            SCOPED_TRACE(static_cast<char>(code));
            const FreeTypeGlyph ft = Render(c.font, 0, c.size, code, c.bits, pixel_width);
            const Probe p{kSbcsTable, code, code, c.font};
            const uint8_t* bits = file.data() + RecordAt(l, p);
            int32_t x0 = 0, y0 = 0;
            if (gray) {
                GrayGlyph g{};
                ASSERT_TRUE(ReadGrayRecord(bits, t.record_size, t, &g));
                EXPECT_EQ(g.left, ft.left);
                EXPECT_EQ(g.advance, ft.advance);
                EXPECT_LE(g.advance, c.width);
                // Rise counts from the cell's bottom to the glyph's top row: with height 20,
                // baseline 15 and a FreeType top of 12, the top row is 3 and the rise is 17.
                EXPECT_EQ(g.rise, c.height - (c.baseline - ft.top));
                // A gray record's bitmap starts at the cell's top-left, so x0 and y0 stay 0 and
                // the cell is read from the record's own bits.
                bits = g.bits;
            } else {
                // Raw glyphs are centred by advance: in an 8-pixel cell an advance of 6 shifts by
                // 1 and an advance of 7 by 0. An advance wider than the cell gives no negative
                // shift.
                x0 = ft.left + std::max(0, (c.width - ft.advance) / 2);
                y0 = c.baseline - ft.top;
            }
            Picture want{c.width, c.height, std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height, 0)};
            for (int32_t y = 0; y < ft.picture.height; ++y) {
                for (int32_t x = 0; x < ft.picture.width; ++x) {
                    const uint8_t v = ft.picture.pixels[y * ft.picture.width + x];
                    if (!v) continue;
                    // Every ink pixel must land inside the cell; one outside would mean the tool
                    // clipped the glyph, which this test rules out.
                    ASSERT_TRUE(x0 + x >= 0 && x0 + x < c.width && y0 + y >= 0 && y0 + y < c.height) << x << "," << y;
                    want.pixels[(y0 + y) * c.width + x0 + x] = v;
                }
            }
            // Comparing the whole cell, blanks included, also checks that the tool wrote nothing
            // beyond the FreeType glyph.
            EXPECT_EQ(CellPicture(bits, c.width, c.height, c.bits), want);
        }
    }
}

TEST_F(FontTool, GrayRecordsHoldFreeTypeCoverageAndItsPlacement) {
    for (int32_t bits : {8, 4, 2}) {
        SCOPED_TRACE(bits);
        const fs::path latin = dir_ / "l.gry", chinese = dir_ / "c.gry";
        const std::string cells = " --cell 16x16 --sbcs-cell 10x16 --size 14 --bits " + std::to_string(bits);
        ASSERT_EQ(Run(std::string("gray ") + kLatinFont + " " + latin.string() + cells), 0);
        ASSERT_EQ(Run(std::string("gray ") + kChineseFont + " " + chinese.string() + cells), 0);
        std::map<std::string, int32_t> baseline_rises;
        const int32_t latin_width = SingleByteWidth(kLatinFont, 14, 10, bits);
        const int32_t chinese_width = SingleByteWidth(kChineseFont, 14, 10, bits);
        for (const Probe& p : kProbes) {
            SCOPED_TRACE(p.code);
            // Both files are written once per depth, then reread for each probe from the file of
            // that probe's font.
            const Bytes file = ReadAll(p.font == kLatinFont ? latin : chinese);
            FontFileLayout l;
            ASSERT_TRUE(ReadGrayHeader(file.data(), file.size(), file.size(), {UINT64_MAX, UINT64_MAX}, &l));
            const FontTableLayout& t = l.table[p.table];
            EXPECT_EQ(t.bits, bits);
            const uint64_t at = RecordAt(l, p);
            GrayGlyph g{};
            ASSERT_TRUE(ReadGrayRecord(file.data() + at, t.record_size, t, &g));
            // Single-byte probes are rendered at the narrowed width their 10-pixel cells require,
            // found separately for each font and depth.
            const int32_t width = p.table == kDbcsTable ? 0 : p.font == kLatinFont ? latin_width : chinese_width;
            const FreeTypeGlyph ft = Render(p.font, 0, 14, p.unicode, bits, width);
            EXPECT_EQ(g.left, ft.left);
            EXPECT_EQ(g.advance, ft.advance);
            // The bitmap starts at the cell's top-left; every FreeType pixel that fits the cell is there.
            const Picture cell = CellPicture(g.bits, t.width, t.height, bits);
            for (int32_t y = 0; y < t.height; ++y) {
                for (int32_t x = 0; x < t.width; ++x) {
                    // Cell pixels beyond FreeType's bitmap must be blank, while FreeType pixels
                    // falling beyond the cell are not checked, as they cannot be stored there.
                    const bool inside = x < ft.picture.width && y < ft.picture.height;
                    const uint8_t want = inside ? ft.picture.pixels[y * ft.picture.width + x] : 0;
                    ASSERT_EQ(cell.pixels[y * t.width + x], want) << x << "," << y;
                }
            }
            // The bitmap's top lies rise rows above the cell's bottom and FreeType's top rows above
            // the baseline: every glyph of a font puts the baseline at one height of the cell.
            const int32_t baseline_rise = g.rise - ft.top;
            // The map is keyed by font path, so the first probe of each font sets the height that
            // the font's later probes must repeat.
            auto [it, first] = baseline_rises.emplace(p.font, baseline_rise);
            if (!first) {
                EXPECT_EQ(baseline_rise, it->second);
            }
        }
    }
}

// --baseline moves the baseline to a chosen cell row: a raw-nff glyph's top row lies FreeType's top
// rows above it, and a gray record's rise counts from the cell's bottom to the same top.
TEST_F(FontTool, BaselineRowPlacesGlyphsOnThatRow) {
    const Probe& you = kProbes[3];  // 你, whose top FreeType gives below
    // FreeType's rendering does not depend on the baseline option, so one rendering serves both
    // runs.
    const FreeTypeGlyph ft = Render(kChineseFont, 0, 16, you.unicode, 1);
    for (int32_t baseline : {13, 15}) {
        SCOPED_TRACE(baseline);
        const fs::path nff = dir_ / "f.nff", gry = dir_ / "f.gry";
        const std::string options = " --cell 16x16 --size 16 --baseline " + std::to_string(baseline);
        ASSERT_EQ(Run(std::string("raw-nff ") + kChineseFont + " " + nff.string() + options), 0);
        ASSERT_EQ(Run(std::string("gray ") + kChineseFont + " " + gry.string() + options + " --bits 8"), 0);

        const Bytes raw = ReadAll(nff);
        FontFileLayout l;
        ASSERT_TRUE(ReadRawNffHeader(raw.data(), raw.size(), raw.size(), {UINT64_MAX, UINT64_MAX}, &l));
        const Picture cell = CellPicture(raw.data() + RecordAt(l, you), 16, 16, 1);
        // Counts blank rows from the top to find the first row with ink; a blank cell would give
        // 16.
        int32_t top = 0;
        while (top < 16 && std::all_of(cell.pixels.begin() + top * 16, cell.pixels.begin() + top * 16 + 16,
                                       [](uint8_t v) { return v == 0; })) {
            ++top;
        }
        // With baseline 13 and a FreeType top of 11 the ink starts at row 2; moving the baseline
        // to 15 moves it to row 4.
        EXPECT_EQ(top, baseline - ft.top);

        const Bytes gray = ReadAll(gry);
        // The layout read from the raw file is overwritten here by the gray file's header.
        ASSERT_TRUE(ReadGrayHeader(gray.data(), gray.size(), gray.size(), {UINT64_MAX, UINT64_MAX}, &l));
        GrayGlyph g{};
        ASSERT_TRUE(ReadGrayRecord(gray.data() + RecordAt(l, you), l.table[kDbcsTable].record_size,
                                   l.table[kDbcsTable], &g));
        // The rise is measured from the cell's bottom, so it is 16 minus the raw glyph's top row.
        EXPECT_EQ(g.rise, 16 - (baseline - ft.top));
    }
}

TEST_F(FontTool, PreloadListsFromUtf8AndGbkTextHoldEachIndexedCharacterOnce) {
    const fs::path utf8 = dir_ / "u.txt", gbk = dir_ / "g.txt", out = dir_ / "f.prl";
    std::ofstream(utf8, std::ios::binary) << "Hi \xE4\xBD\xA0\xE5\xA5\xBD\r\n\xE4\xBD\xA0 i\xF0\x9F\x98\x80";
    std::ofstream(gbk, std::ios::binary) << "Hi \xC4\xE3\xBA\xC3\r\n\xC4\xE3 i\x81\x30";
    // Both texts must give this same list, written as GBK codes: each character kept once in
    // first-seen order, with repeats, the carriage return and each text's last character left out.
    const Bytes want = {'H', 'i', ' ', 0xC4, 0xE3, 0xBA, 0xC3, '\n'};
    ASSERT_EQ(Run("prl " + utf8.string() + " " + out.string()), 0);
    EXPECT_EQ(ReadAll(out), want);
    // The output path is reused, so the second run must replace the first file with the same
    // bytes.
    ASSERT_EQ(Run("prl " + gbk.string() + " " + out.string() + " --encoding gbk"), 0);
    EXPECT_EQ(ReadAll(out), want);
}

TEST_F(FontTool, BadInputIsRefusedWithAnErrorAndNoFile) {
    const fs::path text = dir_ / "t.txt", out = dir_ / "o";
    // These bytes are neither a font nor valid UTF-8, so they serve as bad input both for font
    // commands and for prl.
    std::ofstream(text, std::ios::binary) << "\xC4\xE3";  // GBK, not UTF-8
    const std::string latin = kLatinFont;
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"", 2},
        {"convert " + latin + " " + out.string(), 2},
        {"raw-nff " + latin + " " + out.string(), 2},                          // no cell
        {"raw-nff " + latin + " " + out.string() + " --cell 16", 2},           // not WxH
        {"raw-nff " + latin + " " + out.string() + " --cell 0x16", 2},
        {"raw-nff " + latin + " " + out.string() + " --cell 16x16 --size", 2},
        {"raw-nff " + latin + " " + out.string() + " --cell 16x16 --baseline -1", 2},
        {"gray " + latin + " " + out.string() + " --cell 16x16", 2},           // no bits
        {"gray " + latin + " " + out.string() + " --cell 16x16 --bits 3", 2},
        {"raw-nff " + text.string() + " " + out.string() + " --cell 16x16", 1},  // not a font
        {"raw-nff " + (dir_ / "none.ttf").string() + " " + out.string() + " --cell 16x16", 1},
        {"prl " + text.string() + " " + out.string(), 1},                      // not UTF-8
        {"prl " + (dir_ / "none.txt").string() + " " + out.string(), 1},
        {"prl " + text.string() + " " + out.string() + " --encoding latin1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run(c.arguments), c.status);
        // The output path is the same for every case, so this also proves no earlier case left a
        // partial file behind.
        EXPECT_FALSE(fs::exists(out));
    }
}

// BDF glyphs keep FreeType's own box: the bitmap, the left bearing, the advance, and the top row
// placed from the baseline row given.
TEST_F(FontTool, BdfGlyphsAreFreeTypeMonoGlyphsWithTheirOwnBoxes) {
    // The allocator is created before the engine's BDF parser is used.
    ASSERT_TRUE(VfwCreateAllocator());
    for (const char* font : {kLatinFont, kChineseFont}) {
        SCOPED_TRACE(font);
        for (const bool sbcs_only : {false, true}) {
            const fs::path out = dir_ / "f.bdf";
            ASSERT_EQ(Run(std::string("bdf ") + font + " " + out.string() +
                          " --cell 16x16 --sbcs-cell 16x16 --size 13 --baseline 12" + (sbcs_only ? " --sbcs-only" : "")),
                      0);
            const Bytes file = ReadAll(out);
            BdfGlyphTable table;
            // The parser's own result is not checked; each probe is looked up in the table
            // instead, and missing glyphs show up there.
            ParseBdfText(reinterpret_cast<const char*>(file.data()), file.size(), &table);
            for (const Probe& p : kProbes) {
                if (p.font != font) continue;
                SCOPED_TRACE(p.code);
                const GlyphRecord* r = table.Find(p.code);
                // With --sbcs-only the file holds no double-byte glyphs, so those codes must be
                // absent rather than blank.
                if (sbcs_only && p.table == kDbcsTable) {
                    EXPECT_EQ(r, nullptr);
                    continue;
                }
                ASSERT_NE(r, nullptr);
                // BDF glyphs keep square pixels, even single-byte ones, since the 16-pixel
                // single-byte cell needs no narrowing.
                const FreeTypeGlyph ft = Render(font, 0, 13, p.unicode, 1);
                EXPECT_EQ(r->advanceX, ft.advance);
                EXPECT_EQ(r->cellHeight, 16);
                // A glyph without bits, such as the ideographic space, becomes an empty picture,
                // which equals FreeType's trimmed blank rendering.
                const Picture picture = r->bits ? CellPicture(r->bits, r->width, r->height, 1) : Picture{};
                EXPECT_EQ(picture.Trimmed(), ft.picture.Trimmed());
                // Offsets describe where the bitmap sits, so they are checked only for glyphs that
                // have one.
                if (!r->bits) continue;
                EXPECT_EQ(r->offsetX, ft.left);
                // The baseline sits at row 12, so a FreeType top of 10 puts the bitmap's first row
                // at 2.
                EXPECT_EQ(r->offsetY, 12 - ft.top);
            }
        }
    }
}

}  // namespace
