// vfw_font_tool: makes the engine's fixed-cell font files from any font FreeType opens (TTF, OTF,
// TTC, BDF, PCF), and .prl preload lists from text.
//
//   vfw_font_tool raw-nff FONT OUT --cell WxH [options]   1-bit cells
//   vfw_font_tool gray FONT OUT --cell WxH --bits B [options]
//   vfw_font_tool prl TEXT OUT [--encoding utf-8|gbk]
//   vfw_font_tool bdf FONT OUT --cell WxH [options]       a BDF font with GBK codes
//
// Both tables are written: the single-byte table (codes 32..127) and the double-byte table in GBK
// position order (GB2312's rows only unless --gbk). The pen of a raw-nff cell is its top-left
// corner, so glyphs are drawn on a baseline at the font's ascender (or the row --baseline gives),
// centred in the cell's width; gray records carry each glyph's own left, rise and advance.
// Single-byte glyphs wider than their cell (a 16-pixel M in an 8-pixel cell) are drawn narrower,
// all at the one pixel width that makes the widest fit, rather than cut.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "text/FontFiles.h"
#include "tolva.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kSbcsCount = 96;
constexpr int32_t kGbkCount = 23940;
// GB2312 ends at 0xF7FE, whose GBK position is the last one the smaller table needs.
constexpr int32_t kGb2312Count = (0xF7 - 0x81) * 190 + 63 + (0xFE - 0x80) + 1;

const char kUsage[] =
    "usage: vfw_font_tool raw-nff FONT OUT --cell WxH [--sbcs-cell WxH] [--size PX] [--baseline ROW]\n"
    "                          [--face N] [--gbk]\n"
    "       vfw_font_tool gray FONT OUT --cell WxH --bits B [--sbcs-cell WxH] [--sbcs-bits B]\n"
    "                          [--size PX] [--baseline ROW] [--face N] [--gbk]\n"
    "       vfw_font_tool prl TEXT OUT [--encoding utf-8|gbk]\n"
    "       vfw_font_tool bdf FONT OUT --cell WxH [--sbcs-cell WxH] [--size PX] [--baseline ROW]\n"
    "                          [--face N] [--gbk] [--sbcs-only]\n"
    "\n"
    "raw-nff  writes a 1-bit font file (NATIVE and DYNAMIC faces)\n"
    "gray     writes a gray font file of 1, 2, 4 or 8 bits per pixel (GRAYTYPE faces)\n"
    "prl      writes the preload list of the characters of a UTF-8 (default) or GBK text; the engine\n"
    "         finds it next to the font file, named after it with .prl appended (f.nff.prl)\n"
    "bdf      writes a BDF text font (BDFTYPE faces) whose ENCODING lines hold GBK codes; each glyph\n"
    "         keeps its own box and advance, the cell is the font's line box\n"
    "\n"
    "--cell WxH       cell of the double-byte table, in pixels\n"
    "--sbcs-cell WxH  cell of the single-byte table (default: half the width, the same height)\n"
    "--bits B         bits per pixel of the double-byte table; --sbcs-bits for the other (default B)\n"
    "--size PX        FreeType pixel size (default: the largest whose line fits the cell height)\n"
    "--baseline ROW   cell row the baseline lies on (default: the font's ascender); fonts whose\n"
    "                 ascender leaves room above their ideographs fill the cell better with it\n"
    "--face N         face index in a collection (default 0)\n"
    "--gbk            fill every GBK position, not only GB2312's\n"
    "--sbcs-only      only the single-byte characters (codes 32..127)\n";

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "vfw_font_tool: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void Usage(const std::string& message) {
    std::fprintf(stderr, "vfw_font_tool: %s\n\n%s", message.c_str(), kUsage);
    std::exit(2);
}

bool ParseInt(const char* s, int32_t min, int32_t max, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < min || v > max) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool ParseCell(const char* s, int32_t* w, int32_t* h) {
    const char* x = std::strchr(s, 'x');
    if (!x) return false;
    const std::string width(s, x);
    return ParseInt(width.c_str(), 1, 256, w) && ParseInt(x + 1, 1, 256, h);
}

Bytes ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Fail("cannot open " + path + ": " + std::strerror(errno));
    Bytes data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) Fail("cannot read " + path);
    return data;
}

void WriteFile(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot create " + path + ": " + std::strerror(errno));
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) Fail("cannot write " + path);
}

// The Unicode character of a GBK code (one or two bytes), or 0 when it has none.
uint32_t GbkToUnicode(uint32_t code) {
    char bytes[3] = {0, 0, 0};
    if (code < 0x80) {
        bytes[0] = static_cast<char>(code);
    } else {
        bytes[0] = static_cast<char>(code >> 8);
        bytes[1] = static_cast<char>(code & 0xFF);
    }
    TOLVA_WCHAR wide[4] = {};
    const int32_t n = Tolva_To_Wide(936, 0, bytes, static_cast<int32_t>(std::strlen(bytes)), wide, 4);
    if (n != 1 || wide[0] == 0xFFFD || (wide[0] >= 0xD800 && wide[0] <= 0xDFFF)) return 0;
    return wide[0];
}

// The GBK code of double-byte position `index`.
uint32_t CodeOfIndex(int32_t index) {
    const uint32_t lead = 0x81 + static_cast<uint32_t>(index / 190);
    const uint32_t column = static_cast<uint32_t>(index % 190);
    return lead << 8 | (column < 63 ? 0x40 + column : 0x80 + column - 63);
}

bool IsGb2312(uint32_t code) {
    const uint32_t lead = code >> 8, trail = code & 0xFF;
    return lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
}

struct TableCells {
    int32_t width, height, count, bits;
};

struct Options {
    std::string font, out;
    TableCells sbcs{0, 0, kSbcsCount, 1}, dbcs{0, 0, 0, 1};
    int32_t size = 0, face = 0;
    int32_t baseline = -1;  // -1: the font's ascender
    bool gray = false, gbk = false;
    bool sbcs_only = false;  // no double-byte characters
};

// A glyph rendered into a cell: coverage 0..255 per pixel, and the values a gray record keeps.
struct CellGlyph {
    std::vector<uint8_t> coverage;
    int32_t left = 0, rise = 0, advance = 0;
    bool present = false;
    bool clipped = false;  // some inked pixel fell outside the cell
};

class Renderer {
public:
    Renderer(const Options& o) {
        if (FT_Init_FreeType(&library_)) Fail("FreeType does not start");
        if (FT_New_Face(library_, o.font.c_str(), o.face, &face_)) Fail("FreeType cannot open " + o.font);
        const int32_t line = std::max(o.sbcs.height, o.dbcs.height);
        if (o.size) {
            if (!SetSize(o.size)) Fail("the font has no size " + std::to_string(o.size));
        } else if (FT_IS_SCALABLE(face_)) {
            int32_t size = line + 1;
            while (--size > 1 && (!SetSize(size) || Ascender() - Descender() > line)) {
            }
            if (size <= 1) Fail("no size of the font fits a cell of height " + std::to_string(line));
        } else {
            // Bitmap fonts: the largest strike that fits the cell, else the smallest.
            int best = -1;
            for (int i = 0; i < face_->num_fixed_sizes; ++i) {
                const int h = face_->available_sizes[i].height;
                if ((h <= line && (best < 0 || h > face_->available_sizes[best].height)) ||
                    (best < 0 && i == face_->num_fixed_sizes - 1)) {
                    best = i;
                }
            }
            if (best < 0 || FT_Select_Size(face_, best)) Fail("the font has no usable size");
        }
        baseline_ = o.baseline >= 0 ? o.baseline : Ascender();
        std::printf("%s: pixel size %d, ascender %d, baseline row %d\n", o.font.c_str(),
                    static_cast<int>(face_->size->metrics.y_ppem), Ascender(), baseline_);
    }
    ~Renderer() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // mono: FreeType's 1-bit rendering (coverage 0 or 255), else its 8-bit anti-aliased one.
    // Raw-nff cells (proportional = false) put the glyph on the baseline, centred by its advance;
    // gray cells hold the glyph's bitmap from the cell's top-left, placed by the record's values.
    CellGlyph Render(uint32_t unicode, int32_t width, int32_t height, bool mono, bool proportional) {
        CellGlyph g;
        g.coverage.assign(static_cast<size_t>(width) * height, 0);
        const FT_UInt index = FT_Get_Char_Index(face_, unicode);
        if (!index) return g;
        const FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(face_, index, flags)) return g;
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& b = slot->bitmap;
        const int32_t advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        int32_t x0 = 0, y0 = 0;
        if (proportional) {
            g.left = slot->bitmap_left;
            g.rise = height - (baseline_ - slot->bitmap_top);
            g.advance = advance;
        } else {
            x0 = slot->bitmap_left + std::max(0, (width - advance) / 2);
            y0 = baseline_ - slot->bitmap_top;
        }
        for (int32_t r = 0; r < static_cast<int32_t>(b.rows); ++r) {
            const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
            for (int32_t c = 0; c < static_cast<int32_t>(b.width); ++c) {
                const int32_t x = x0 + c, y = y0 + r;
                uint8_t v;
                if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
                    v = (row[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0;
                } else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    v = static_cast<uint8_t>(b.num_grays == 256 ? row[c] : row[c] * 255 / (b.num_grays - 1));
                } else {
                    continue;  // colour bitmaps have no place in these files
                }
                if (x < 0 || y < 0 || x >= width || y >= height) {
                    g.clipped = g.clipped || v != 0;
                    continue;
                }
                g.coverage[static_cast<size_t>(y) * width + x] = v;
            }
        }
        g.present = true;
        return g;
    }

    // The pixel width of the renderings that follow; their height stays the font's. A narrower
    // width scales the font before hinting, so stems still fall on whole pixels. Bitmap strikes
    // keep their own.
    void SetPixelWidth(int32_t pixels) {
        if (FT_IS_SCALABLE(face_)) FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(pixels), face_->size->metrics.y_ppem);
    }

    // Sets and returns the largest pixel width, at most the font's height, at which the advance
    // and the ink of every single-byte character fit `cell_width`. One width serves the whole
    // table, so its letters keep their proportions to one another. Hinting rounds each glyph on
    // its own, so each width is tried rather than worked out.
    int32_t FitSingleByteWidth(int32_t cell_width, bool mono) {
        const int32_t height = static_cast<int32_t>(face_->size->metrics.y_ppem);
        if (!FT_IS_SCALABLE(face_)) return height;
        const FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        int32_t width = height;
        for (; width > 1; --width) {
            SetPixelWidth(width);
            int64_t widest = 0;
            for (uint32_t code = 32; code < 127; ++code) {
                const FT_UInt index = FT_Get_Char_Index(face_, code);
                if (!index || FT_Load_Glyph(face_, index, flags)) continue;
                const FT_GlyphSlot slot = face_->glyph;
                widest = std::max<int64_t>({widest, (slot->advance.x + 32) >> 6, slot->bitmap.width});
            }
            if (widest <= cell_width) return width;
        }
        SetPixelWidth(width);
        return width;
    }

    int32_t Baseline() const { return baseline_; }
    int32_t PixelSize() const { return static_cast<int32_t>(face_->size->metrics.y_ppem); }

private:
    bool SetSize(int32_t pixels) { return FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) == 0; }
    int32_t Ascender() const { return static_cast<int32_t>((face_->size->metrics.ascender + 63) >> 6); }
    int32_t Descender() const { return static_cast<int32_t>(face_->size->metrics.descender >> 6); }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int32_t baseline_ = 0;
};

// Packs coverage at `bits` per pixel, the first pixel in the high bits, rounding to the nearest level.
void Pack(const CellGlyph& g, int32_t width, int32_t height, int32_t bits, uint8_t* out) {
    const uint32_t row_bytes = vfw::GrayRowBytes(width, bits);
    const uint32_t top = (1u << bits) - 1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * row_bytes;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t level = (g.coverage[static_cast<size_t>(y) * width + x] * top + 127) / 255;
            const int32_t bit = x * bits;
            row[bit >> 3] |= static_cast<uint8_t>(level << (8 - bits - (bit & 7)));
        }
    }
}

void ReportWidth(const Renderer& renderer, int32_t width, int32_t cell_width) {
    if (width < renderer.PixelSize()) {
        std::printf("single-byte glyphs drawn %d pixels wide and %d high to fit %d-pixel cells\n",
                    static_cast<int>(width), static_cast<int>(renderer.PixelSize()), static_cast<int>(cell_width));
    }
}

void MakeFont(const Options& o) {
    vfw::FontFileLayout layout;
    const bool made = o.gray ? vfw::MakeGrayLayout(o.sbcs.width, o.sbcs.height, o.sbcs.count, o.sbcs.bits,
                                                   o.dbcs.width, o.dbcs.height, o.dbcs.count, o.dbcs.bits, &layout)
                             : vfw::MakeRawNffLayout(o.sbcs.width, o.sbcs.height, o.sbcs.count, o.dbcs.width,
                                                     o.dbcs.height, o.dbcs.count, &layout);
    if (!made) Fail("the cells make a file larger than 4 GiB");
    Bytes file(layout.end, 0);
    if (o.gray) {
        uint8_t header[vfw::kGrayHeaderSize];
        vfw::WriteGrayHeader(layout, header);
        std::memcpy(file.data(), header, sizeof header);
    } else {
        uint8_t header[vfw::kRawNffHeaderSize];
        vfw::WriteRawNffHeader(layout, header);
        std::memcpy(file.data(), header, sizeof header);
    }
    Renderer renderer(o);
    int32_t drawn[2] = {0, 0};
    int32_t clipped = 0;
    for (int32_t table = 0; table < 2; ++table) {
        const TableCells& t = table == vfw::kSbcsTable ? o.sbcs : o.dbcs;
        const bool mono = !o.gray || t.bits == 1;
        if (table == vfw::kSbcsTable) {
            ReportWidth(renderer, renderer.FitSingleByteWidth(t.width, mono), t.width);
        } else {
            renderer.SetPixelWidth(renderer.PixelSize());
        }
        for (int32_t index = 0; index < t.count; ++index) {
            const uint32_t code = table == vfw::kSbcsTable ? static_cast<uint32_t>(32 + index) : CodeOfIndex(index);
            if (table == vfw::kDbcsTable && !o.gbk && !IsGb2312(code)) continue;
            const uint32_t unicode = code == 127 ? 0 : GbkToUnicode(code);
            if (!unicode) continue;
            const CellGlyph g = renderer.Render(unicode, t.width, t.height, mono, o.gray);
            if (!g.present) continue;
            uint64_t at = 0;
            vfw::FontRecordOffset(layout, table, index, &at);
            uint8_t* record = file.data() + at;
            if (o.gray) {
                vfw::WriteGrayRecordHeader(g.left, g.rise, g.advance, record);
                record += vfw::kGrayRecordHeaderSize;
            }
            Pack(g, t.width, t.height, o.gray ? t.bits : 1, record);
            ++drawn[table];
            clipped += g.clipped;
        }
    }
    WriteFile(o.out, file);
    std::printf("%s: %d single-byte and %d double-byte glyphs, %llu bytes\n", o.out.c_str(), drawn[0], drawn[1],
                static_cast<unsigned long long>(file.size()));
    if (clipped) std::printf("%d glyphs were cut by their cell: a larger cell or a smaller --size keeps them whole\n", clipped);
}

// A BDF font of the same characters as the cell fonts. The font box is the double-byte cell with
// the baseline at its row; a glyph's box is its inked part from FreeType's bitmap origin, so its
// offsets are FreeType's left bearing and the height of its bottom row over the baseline.
void MakeBdf(const Options& o) {
    Renderer renderer(o);
    const int32_t baseline = renderer.Baseline();
    const int32_t size = std::max(1, renderer.PixelSize());
    std::string chars;
    int32_t count = 0;
    const auto add = [&](uint32_t code, const TableCells& t) {
        const uint32_t unicode = code == 127 ? 0 : GbkToUnicode(code);
        if (!unicode) return;
        const CellGlyph g = renderer.Render(unicode, t.width, t.height, true, true);
        if (!g.present) return;
        int32_t w = 0, h = 0;
        for (int32_t y = 0; y < t.height; ++y) {
            for (int32_t x = 0; x < t.width; ++x) {
                if (g.coverage[static_cast<size_t>(y) * t.width + x]) {
                    w = std::max(w, x + 1);
                    h = std::max(h, y + 1);
                }
            }
        }
        const int32_t top = g.rise - t.height + baseline;  // rows of the bitmap above the baseline
        char text[160];
        std::snprintf(text, sizeof text, "STARTCHAR U+%04X\nENCODING %u\nSWIDTH %d 0\nDWIDTH %d 0\nBBX %d %d %d %d\nBITMAP\n",
                      unicode, code, g.advance * 1000 / size, g.advance, w, h, w && h ? g.left : 0,
                      w && h ? top - h : 0);
        chars += text;
        for (int32_t y = 0; w && y < h; ++y) {
            for (int32_t x = 0; x < w; x += 8) {
                unsigned byte = 0;
                for (int32_t k = 0; k < 8 && x + k < w; ++k) {
                    if (g.coverage[static_cast<size_t>(y) * t.width + x + k]) byte |= 0x80u >> k;
                }
                std::snprintf(text, sizeof text, "%02X", byte);
                chars += text;
            }
            chars += "\n";
        }
        chars += "ENDCHAR\n";
        ++count;
    };
    ReportWidth(renderer, renderer.FitSingleByteWidth(o.sbcs.width, true), o.sbcs.width);
    for (uint32_t code = 32; code < 128; ++code) add(code, o.sbcs);
    renderer.SetPixelWidth(renderer.PixelSize());
    for (int32_t index = 0; index < o.dbcs.count; ++index) {
        const uint32_t code = CodeOfIndex(index);
        if (o.gbk || IsGb2312(code)) add(code, o.dbcs);
    }
    const int32_t descent = o.dbcs.height - baseline;
    char head[512];
    std::snprintf(head, sizeof head,
                  "STARTFONT 2.1\nFONT -vfw-converted-medium-r-normal--%d-%d-75-75-p-0-gbk-0\nSIZE %d 75 75\n"
                  "FONTBOUNDINGBOX %d %d 0 %d\nSTARTPROPERTIES 2\nFONT_ASCENT %d\nFONT_DESCENT %d\nENDPROPERTIES\n"
                  "CHARS %d\n",
                  size, size * 10, size, o.dbcs.width, o.dbcs.height, -descent, baseline, descent, count);
    const std::string font = head + chars + "ENDFONT\n";
    WriteFile(o.out, Bytes(font.begin(), font.end()));
    std::printf("%s: %d glyphs, %zu bytes\n", o.out.c_str(), count, font.size());
}

// UTF-8 to Unicode characters; a malformed sequence is an error with its byte offset.
std::vector<uint32_t> DecodeUtf8(const Bytes& text) {
    std::vector<uint32_t> out;
    size_t i = 0;
    if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) i = 3;  // byte order mark
    while (i < text.size()) {
        const uint32_t b = text[i];
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + extra >= text.size()) {
            Fail("the text is not UTF-8 (byte " + std::to_string(i) + "); use --encoding gbk for GBK text");
        }
        uint32_t c = extra ? b & (0x3F >> extra) : b;
        for (int k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) Fail("the text is not UTF-8 (byte " + std::to_string(i + k) + ")");
            c = c << 6 | (text[i + k] & 0x3F);
        }
        out.push_back(c);
        i += 1 + extra;
    }
    return out;
}

// The list holds each character with a table index once, in the order of its first use.
void MakePreloadList(const std::string& in, const std::string& out, bool utf8) {
    const Bytes text = ReadFile(in);
    std::vector<uint32_t> codes;
    size_t unknown = 0;
    if (utf8) {
        std::map<uint32_t, uint32_t> to_gbk;
        for (int32_t index = 0; index < kGbkCount; ++index) {
            const uint32_t code = CodeOfIndex(index);
            if (const uint32_t u = GbkToUnicode(code)) to_gbk.emplace(u, code);
        }
        for (uint32_t c : DecodeUtf8(text)) {
            if (c < 0x80) {
                codes.push_back(c);
            } else if (auto it = to_gbk.find(c); it != to_gbk.end()) {
                codes.push_back(it->second);
            } else {
                ++unknown;
            }
        }
    } else {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] < 0x80) {
                codes.push_back(text[i]);
            } else if (i + 1 < text.size()) {
                codes.push_back(uint32_t{text[i]} << 8 | text[i + 1]);
                ++i;
            }
        }
    }
    Bytes list;
    size_t listed = 0;
    std::vector<bool> seen(kSbcsCount + kGbkCount, false);
    for (uint32_t code : codes) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
        int32_t index = -1;
        const auto visit = [](void* context, int32_t table, int32_t i) {
            *static_cast<int32_t*>(context) = table == vfw::kSbcsTable ? i : kSbcsCount + i;
        };
        vfw::WalkPreloadList(code < 0x80 ? bytes + 1 : bytes, code < 0x80 ? 1 : 2, visit, &index);
        if (index < 0) continue;  // line ends, controls and codes without a position are passed over
        if (seen[index]) continue;
        seen[index] = true;
        ++listed;
        list.insert(list.end(), code < 0x80 ? bytes + 1 : bytes, bytes + 2);
    }
    list.push_back('\n');
    WriteFile(out, list);
    std::printf("%s: %zu characters", out.c_str(), listed);
    if (unknown) std::printf(", %zu without a GBK code left out", unknown);
    std::printf("\n");
}

Options ParseFontOptions(int argc, char** argv, bool gray) {
    if (argc < 4) Usage("FONT and OUT are needed");
    Options o;
    o.gray = gray;
    o.font = argv[2];
    o.out = argv[3];
    bool cell = false, sbcs_cell = false, bits = false, sbcs_bits = false;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--gbk") {
            o.gbk = true;
            continue;
        }
        if (a == "--sbcs-only") {
            o.sbcs_only = true;
            continue;
        }
        if (i + 1 >= argc) Usage(a + " needs a value");
        const char* v = argv[++i];
        if (a == "--cell") {
            if (!ParseCell(v, &o.dbcs.width, &o.dbcs.height)) Usage("bad cell " + std::string(v) + " (WxH, 1 to 256)");
            cell = true;
        } else if (a == "--sbcs-cell") {
            if (!ParseCell(v, &o.sbcs.width, &o.sbcs.height)) Usage("bad cell " + std::string(v) + " (WxH, 1 to 256)");
            sbcs_cell = true;
        } else if (gray && (a == "--bits" || a == "--sbcs-bits")) {
            int32_t b = 0;
            if (!ParseInt(v, 1, 8, &b) || (b & (b - 1))) Usage("bits must be 1, 2, 4 or 8, not " + std::string(v));
            (a == "--bits" ? o.dbcs.bits : o.sbcs.bits) = b;
            (a == "--bits" ? bits : sbcs_bits) = true;
        } else if (a == "--size") {
            if (!ParseInt(v, 1, 1024, &o.size)) Usage("bad pixel size " + std::string(v));
        } else if (a == "--baseline") {
            if (!ParseInt(v, 0, 256, &o.baseline)) Usage("bad baseline row " + std::string(v));
        } else if (a == "--face") {
            if (!ParseInt(v, 0, 65535, &o.face)) Usage("bad face index " + std::string(v));
        } else {
            Usage("unknown option " + a);
        }
    }
    if (!cell) Usage("--cell WxH is needed");
    if (gray && !bits) Usage("--bits is needed");
    if (!sbcs_cell) {
        o.sbcs.width = std::max(1, (o.dbcs.width + 1) / 2);
        o.sbcs.height = o.dbcs.height;
    }
    if (!sbcs_bits) o.sbcs.bits = gray ? o.dbcs.bits : 1;
    o.dbcs.count = o.sbcs_only ? 0 : o.gbk ? kGbkCount : kGb2312Count;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    if (command == "raw-nff" || command == "gray") {
        MakeFont(ParseFontOptions(argc, argv, command == "gray"));
    } else if (command == "bdf") {
        MakeBdf(ParseFontOptions(argc, argv, false));
    } else if (command == "prl") {
        if (argc != 4 && argc != 6) Usage("prl needs TEXT and OUT");
        bool utf8 = true;
        if (argc == 6) {
            const std::string e = argv[5];
            if (std::strcmp(argv[4], "--encoding") || (e != "utf-8" && e != "gbk")) Usage("--encoding utf-8|gbk");
            utf8 = e == "utf-8";
        }
        MakePreloadList(argv[2], argv[3], utf8);
    } else {
        Usage("unknown command " + command);
    }
    return 0;
}
