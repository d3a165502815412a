/*
 * Reads BDF font text line by line and turns it into a sorted table of one-bit glyph records
 * served through the IFontEngine component. BdfParser splits each line into tokens, dispatches the
 * first token through kKeywords, and keeps a state (global, properties, character, bitmap rows)
 * that decides which keywords act and whether any other line is a bitmap row. Each finished
 * character goes to a BdfListener; BdfGlyphTable is that listener here, copying bitmaps and
 * inserting records in code order. After the whole file is read, BuildIndex adds a two-level
 * lookup for codes below 0x10000, and Find answers every other code by binary search.
 */
#include "text/BdfFontEngine.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Component.h"
#include "text/AttributeText.h"
#include "text/FixedCellEngines.h"
#include "tolva.h"

namespace vfw {
namespace {

constexpr MemoryCategory kCategory = MemoryCategory::Core;

// Missing arguments read as the empty string, so every handler may ask for any index without
// checking count.
const char* Arg(char* const* args, int count, int i) { return i < count ? args[i] : ""; }

int32_t Integer(char* const* args, int count, int i) { return ReadTextDecimal(Arg(args, count, i)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits, optional fraction and exponent; reading stops at the first other character.
double Number(const char* p) {
    // Example: "-1.5e2" gives mantissa 15 and exponent -1 + 2 = 1, so the value is -150.
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    double mantissa = 0;
    int64_t exponent = 0;
    for (; IsDigit(*p); ++p) mantissa = mantissa * 10 + (*p - '0');
    if (*p == '.') {
        for (++p; IsDigit(*p); ++p) {
            mantissa = mantissa * 10 + (*p - '0');
            --exponent;
        }
    }
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        const bool down = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        int64_t e = 0;
        for (; IsDigit(*q); ++q) {
            // The exponent stops growing once it reaches 100000, so a long run of digits cannot
            // overflow; pow already turns such exponents into zero or infinity.
            if (e < 100000) e = e * 10 + (*q - '0');
        }
        exponent += down ? -e : e;
    }
    // Zero stays zero whatever the exponent (never 0 times infinity).
    const double v = mantissa == 0 ? 0 : mantissa * std::pow(10.0, static_cast<double>(exponent));
    return negative ? -v : v;
}

void Pair(char* const* args, int count, double (&out)[2]) {
    out[0] = Number(Arg(args, count, 0));
    out[1] = Number(Arg(args, count, 1));
}

// Truncated toward zero, held to 32 bits.
int32_t Truncate(double v) {
    if (std::isnan(v)) return 0;
    // The limits are checked as doubles before the cast, because converting a double outside the
    // int32 range to int32 is undefined.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// At spaces into at most kBdfMaxTokens tokens; a double quote switches quoting, and spaces inside
// quotes do not split (the quotes stay). Text after the last token that fits is dropped.
int Tokenize(char* line, char* (&tokens)[kBdfMaxTokens]) {
    int count = 0;
    char* p = line;
    while (*p && count < kBdfMaxTokens) {
        while (*p == ' ') ++p;
        if (!*p) break;
        tokens[count++] = p;
        bool quoted = false;
        for (; *p && (quoted || *p != ' '); ++p) {
            if (*p == '"') quoted = !quoted;
        }
        // The terminator written over the ending space turns each token into a string in place:
        // the line is modified and the tokens point into it.
        if (*p) *p++ = '\0';
    }
    return count;
}

int CompareCodes(const void* key, const void* element) {
    // Compared rather than subtracted: the difference of two 64-bit codes does not fit the int
    // result.
    const uint64_t a = *static_cast<const uint64_t*>(key);
    const uint64_t b = *static_cast<const uint64_t*>(element);
    return (a > b) - (a < b);
}

}  // namespace

// Searched in this order for the first token of a line.
const BdfParser::Keyword BdfParser::kKeywords[20] = {
    {"STARTFONT", &BdfParser::StartFont},
    {"COMMENT", &BdfParser::Comment},
    {"CONTENTVERSION", &BdfParser::ContentVersion},
    {"FONT", &BdfParser::Font},
    {"SIZE", &BdfParser::Size},
    {"FONTBOUNDINGBOX", &BdfParser::FontBoundingBox},
    {"METRICSSET", &BdfParser::MetricsSet},
    {"SWIDTH", &BdfParser::SWidth},
    {"DWIDTH", &BdfParser::DWidth},
    {"SWIDTH1", &BdfParser::SWidth1},
    {"DWIDTH1", &BdfParser::DWidth1},
    {"STARTPROPERTIES", &BdfParser::StartProperties},
    {"ENDPROPERTIES", &BdfParser::EndProperties},
    {"CHARS", &BdfParser::Chars},
    {"STARTCHAR", &BdfParser::StartChar},
    {"ENCODING", &BdfParser::Encoding},
    {"BBX", &BdfParser::Bbx},
    {"BITMAP", &BdfParser::Bitmap},
    {"ENDCHAR", &BdfParser::EndChar},
    {"ENDFONT", &BdfParser::EndFont},
};

void BdfParser::Line(char* line) {
    char* tokens[kBdfMaxTokens];
    const int count = Tokenize(line, tokens);
    // Inside properties, every line except ENDPROPERTIES goes to the listener without keyword
    // dispatch, empty lines included.
    if (state_ == BdfState::Properties) {
        if (count > 0 && std::strcmp(tokens[0], "ENDPROPERTIES") == 0) {
            EndProperties(tokens + 1, count - 1);
        } else {
            listener_->OnProperty(tokens, count);
        }
        return;
    }
    // strcmp matches whole tokens only, so SWIDTH and SWIDTH1 never take each other's lines.
    if (count > 0) {
        for (const Keyword& k : kKeywords) {
            if (std::strcmp(tokens[0], k.word) == 0) {
                (this->*k.run)(tokens + 1, count - 1);
                return;
            }
        }
    }
    // A line that is not a keyword counts as a bitmap row only in BitmapRows, where an empty line
    // is an all-zero row; in every other state it is ignored.
    if (state_ == BdfState::BitmapRows) BitmapRow(count > 0 ? tokens[0] : "");
}

void BdfParser::StartFont(char* const* args, int count) {
    // Starting a font clears everything learned so far, including the font-level widths that later
    // characters copy.
    font_ = BdfFontInfo{};
    font_.version = Number(Arg(args, count, 0));
    state_ = BdfState::Global;
}

// Comments carry nothing the engine uses.
void BdfParser::Comment(char* const*, int) {}

void BdfParser::ContentVersion(char* const* args, int count) { font_.content_version = Integer(args, count, 0); }

void BdfParser::Font(char* const* args, int count) {
    std::snprintf(font_.name, sizeof font_.name, "%s", Arg(args, count, 0));
}

void BdfParser::Size(char* const* args, int count) {
    font_.point_size = Integer(args, count, 0);
    font_.x_resolution = Integer(args, count, 1);
    font_.y_resolution = Integer(args, count, 2);
}

void BdfParser::FontBoundingBox(char* const* args, int count) {
    font_.box = {Integer(args, count, 0), Integer(args, count, 1), Integer(args, count, 2), Integer(args, count, 3)};
}

void BdfParser::MetricsSet(char* const* args, int count) { font_.metrics_set = Integer(args, count, 0); }

void BdfParser::SWidth(char* const* args, int count) { Pair(args, count, CurrentWidths().swidth); }
void BdfParser::DWidth(char* const* args, int count) { Pair(args, count, CurrentWidths().dwidth); }
void BdfParser::SWidth1(char* const* args, int count) { Pair(args, count, CurrentWidths().swidth1); }
void BdfParser::DWidth1(char* const* args, int count) { Pair(args, count, CurrentWidths().dwidth1); }

void BdfParser::StartProperties(char* const*, int) {
    state_ = BdfState::Properties;
    listener_->OnFontInfo(font_);
}

void BdfParser::EndProperties(char* const*, int) {
    if (state_ == BdfState::Properties) state_ = BdfState::Global;
}

void BdfParser::Chars(char* const* args, int count) {
    font_.chars = Integer(args, count, 0);
    listener_->OnCharCount(font_.chars);
}

void BdfParser::StartChar(char* const* args, int count) {
    // A bitmap left over from a character that had no ENDCHAR is freed here.
    DropBitmap();
    char_ = BdfCharacter{};
    // Each character starts from the font-level widths, so a character without its own DWIDTH
    // keeps the font's advance.
    char_.widths = font_.widths;
    std::snprintf(char_.name, sizeof char_.name, "%s", Arg(args, count, 0));
    refused_ = false;
    state_ = BdfState::Character;
}

// The character keywords act only inside a character: outside one there is nothing to describe, and
// an ENDCHAR there would hand on a character twice.
void BdfParser::Encoding(char* const* args, int count) {
    if (!InCharacter()) return;
    const char* p = Arg(args, count, 0);
    // Any encoding that begins with '-' gets kBdfNoCode.
    if (*p == '-') {
        char_.code = kBdfNoCode;
        return;
    }
    uint64_t code = 0;
    // Reading stops once the code reaches kBdfNoCode, and any value at or above it is held there,
    // so an oversized number also becomes kBdfNoCode.
    for (; IsDigit(*p) && code < kBdfNoCode; ++p) code = code * 10 + static_cast<uint64_t>(*p - '0');
    char_.code = code < kBdfNoCode ? code : kBdfNoCode;
}

void BdfParser::Bbx(char* const* args, int count) {
    if (!InCharacter()) return;
    // A second BBX replaces the first bitmap and ends any bitmap rows in progress.
    DropBitmap();
    char_.box = {Integer(args, count, 0), Integer(args, count, 1), Integer(args, count, 2), Integer(args, count, 3)};
    state_ = BdfState::Character;
    const BdfBox& b = char_.box;
    // Negative sizes refuse the character, so ENDCHAR hands nothing on; a zero width or height
    // passes, but with no bitmap.
    refused_ = b.width < 0 || b.height < 0;
    if (refused_ || b.width == 0 || b.height == 0) return;
    // Rows are padded to whole bytes and computed in 64 bits. Width 10 and height 12 give 2 bytes
    // a row and 24 bytes in all, and even the largest int32 sizes cannot overflow before the
    // kBdfBitmapMax check.
    const uint64_t row = (static_cast<uint64_t>(b.width) + 7) / 8;
    const uint64_t size = row * static_cast<uint64_t>(b.height);
    if (size > kBdfBitmapMax) {
        refused_ = true;
        return;
    }
    bitmap_ = static_cast<uint8_t*>(VfwAlloc(kCategory, static_cast<size_t>(size)));
    if (!bitmap_) {
        refused_ = true;
        return;
    }
    // Zeroed so that short or missing hex rows read as blank pixels.
    std::memset(bitmap_, 0, static_cast<size_t>(size));
    row_bytes_ = static_cast<size_t>(row);
}

void BdfParser::Bitmap(char* const*, int) {
    // Without an allocated bitmap (refused, or an empty box), the rows that follow are never
    // collected: outside BitmapRows they are unknown lines and are ignored.
    if (!InCharacter() || !bitmap_) return;
    rows_ = 0;
    state_ = BdfState::BitmapRows;
}

void BdfParser::EndChar(char* const*, int) {
    if (!InCharacter()) return;
    state_ = BdfState::Global;
    if (!refused_) {
        // The listener sees the bitmap only during this call: DropBitmap frees it right after, so
        // the listener must copy whatever it keeps.
        char_.bitmap = bitmap_;
        listener_->OnCharacter(char_);
    }
    DropBitmap();
}

void BdfParser::EndFont(char* const*, int) { state_ = BdfState::End; }

// Whole bytes from pairs of hex digits at the token's start; a short row leaves the rest 0. The
// bitmap never grows past its box: after the last row the state goes back to the character.
void BdfParser::BitmapRow(const char* token) {
    // Reached without a bitmap, or after the last row: the state returns to Character and the line
    // is dropped.
    if (!bitmap_ || rows_ >= char_.box.height) {
        state_ = BdfState::Character;
        return;
    }
    uint8_t* row = bitmap_ + static_cast<size_t>(rows_) * row_bytes_;
    for (size_t i = 0; i < row_bytes_; ++i) {
        // The high digit is checked first, so a token that ends after an odd digit, or at its
        // terminator, stops without reading past it. Example: "FF8" for a 2-byte row stores 0xFF
        // and leaves the second byte 0x00.
        const int high = HexDigit(token[2 * i]);
        if (high < 0) break;
        const int low = HexDigit(token[2 * i + 1]);
        if (low < 0) break;
        row[i] = static_cast<uint8_t>(high << 4 | low);
    }
    if (++rows_ == char_.box.height) state_ = BdfState::Character;
}

void BdfParser::DropBitmap() {
    if (bitmap_) VfwFree(kCategory, bitmap_);
    bitmap_ = nullptr;
    row_bytes_ = 0;
    rows_ = 0;
}

namespace {

void FeedLine(void* context, char* line) { static_cast<BdfParser*>(context)->Line(line); }

}  // namespace

void ParseBdfText(const char* text, size_t size, BdfListener* listener) {
    // Without a listener nothing is read; the parser lives only for this call.
    if (!listener) return;
    BdfParser parser(listener);
    SplitTextLines(text, size, &FeedLine, &parser);
}

BdfGlyphTable::~BdfGlyphTable() {
    for (int32_t i = 0; i < count_; ++i) {
        // Each record owns the copy of its bits made in OnCharacter.
        if (glyphs_[i].record.bits) VfwFree(kCategory, const_cast<uint8_t*>(glyphs_[i].record.bits));
    }
    if (glyphs_) VfwFree(kCategory, glyphs_);
    if (index_) VfwFree(kCategory, index_);
}

// Only the box reported when properties begin is used for later records; a file without
// STARTPROPERTIES leaves font_box_ as it was constructed.
void BdfGlyphTable::OnFontInfo(const BdfFontInfo& info) { font_box_ = info.box; }

// Properties describe the font to other programs; the records need none of them.
void BdfGlyphTable::OnProperty(char* const*, int) {}

// The first CHARS fixes the room; a count beyond kMaxRoom or below 1 gives none.
void BdfGlyphTable::OnCharCount(int32_t count) {
    // Once room exists, later CHARS lines are ignored; while there is no room, OnCharacter drops
    // every character.
    if (glyphs_ || count <= 0 || count > kMaxRoom) return;
    glyphs_ = static_cast<Glyph*>(VfwAlloc(kCategory, sizeof(Glyph) * static_cast<size_t>(count)));
    if (glyphs_) room_ = count;
}

void BdfGlyphTable::OnCharacter(const BdfCharacter& c) {
    // count_ < room_ also keeps the memmove below inside the allocation.
    if (count_ >= room_) return;
    Glyph g{};
    GlyphRecord& r = g.record;
    r.width = c.box.width;
    r.height = c.box.height;
    r.advanceX = Truncate(c.widths.dwidth[0]);
    r.advanceY = Truncate(c.widths.dwidth[1]);
    // offsetX is the box x unchanged. For offsetY, a font box of height 16 and y -4 puts the
    // font's top 12 above the baseline, and a glyph with y -2 and height 10 has its top 8 above
    // it, so offsetY is 4. It is summed in 64 bits and then held to int32.
    r.offsetX = c.box.x;
    // From the top of the font box down to the top of the glyph.
    r.offsetY = SaturateInt32(int64_t{font_box_.height} + font_box_.y - (int64_t{c.box.y} + c.box.height));
    r.cellWidth = 0;
    r.cellHeight = font_box_.height;
    r.format = kGlyphMono1;
    g.code = c.code;
    if (c.bitmap && c.box.width > 0 && c.box.height > 0) {
        const size_t size = (static_cast<size_t>(c.box.width) + 7) / 8 * static_cast<size_t>(c.box.height);
        auto* bits = static_cast<uint8_t*>(VfwAlloc(kCategory, size));
        // When the copy cannot be allocated, the glyph is left out entirely rather than stored
        // without bits.
        if (!bits) return;
        std::memcpy(bits, c.bitmap, size);
        r.bits = bits;
    }
    // The insertion keeps glyphs_ sorted by code, which Find and BuildIndex rely on; when the
    // search returns nothing, for example on an empty table, the glyph goes first.
    int32_t at = 0;
    int32_t last = 0;
    if (const void* near = Tolva_Search_Near(&g.code, glyphs_, static_cast<uint32_t>(count_), sizeof(Glyph),
                                             &CompareCodes, &last)) {
        at = static_cast<int32_t>(static_cast<const Glyph*>(near) - glyphs_) + (last > 0 ? 1 : 0);
    }
    std::memmove(static_cast<void*>(glyphs_ + at + 1), glyphs_ + at, sizeof(Glyph) * static_cast<size_t>(count_ - at));
    glyphs_[at] = g;
    ++count_;
}

void BdfGlyphTable::BuildIndex() {
    // Built once, after all characters: records added later would shift the indices stored here.
    if (index_ || count_ <= 0) return;
    static_assert(kMaxRoom < 0xffff, "record index + 1 fits an entry");
    constexpr uint64_t kIndexed = 0x10000;
    bool used[256] = {};
    // Codes are sorted, so both loops stop at the first code of 0x10000 or more. Row 0 maps a high
    // byte to a row, and row 1 stays zero for unused high bytes. Each used high byte gets its own
    // row, whose entries hold record index + 1, with 0 meaning no record. Example: codes 0x41 and
    // 0x4E2D give 4 rows, index[0] = 2 and index[0x4E] = 3.
    int32_t rows = 2;
    for (int32_t i = 0; i < count_ && glyphs_[i].code < kIndexed; ++i) {
        bool& u = used[glyphs_[i].code >> 8];
        rows += u ? 0 : 1;
        u = true;
    }
    auto* index = static_cast<uint16_t*>(VfwAlloc(kCategory, sizeof(uint16_t) * 256 * static_cast<size_t>(rows)));
    // On failure index_ stays null and Find keeps using the search.
    if (!index) return;
    std::memset(index, 0, sizeof(uint16_t) * 256 * static_cast<size_t>(rows));
    int32_t next = 2;
    for (int32_t hi = 0; hi < 256; ++hi) index[hi] = static_cast<uint16_t>(used[hi] ? next++ : 1);
    // In code order, so that the last of records with the same code stays, as the search finds it.
    for (int32_t i = 0; i < count_ && glyphs_[i].code < kIndexed; ++i) {
        const auto code = static_cast<uint32_t>(glyphs_[i].code);
        index[size_t{index[code >> 8]} * 256 + (code & 0xffu)] = static_cast<uint16_t>(i + 1);
    }
    index_ = index;
}

const GlyphRecord* BdfGlyphTable::Find(uint32_t code) const {
    // Every glyph drawn asks: two loads where the index covers the code.
    if (index_ && code < 0x10000) {
        const uint32_t at = index_[size_t{index_[code >> 8]} * 256 + (code & 0xffu)];
        return at ? &glyphs_[at - 1].record : nullptr;
    }
    const uint64_t key = code;
    // A code outside the table's range is answered without the search: a mixed face asks its Latin
    // member first for every Chinese character.
    if (count_ <= 0 || key < glyphs_[0].code || key > glyphs_[count_ - 1].code) return nullptr;
    // The binary search runs on every glyph drawn: inline and without a branch a step (a compare
    // callback costs more than the search, and its branches mispredict on scattered codes).
    const Glyph* base = glyphs_;
    // The search ends on the last record whose code is at most key, so among duplicates the last
    // one wins. Example: for codes 10 to 50 in steps of 10 and key 40, n = 5 moves base to 30, n =
    // 3 moves it to 40, and n = 2 keeps it there.
    for (size_t n = static_cast<size_t>(count_); n > 1;) {
        const size_t half = n / 2;
        base = base[half].code <= key ? base + half : base;
        n -= half;
    }
    return base->code == key ? &base->record : nullptr;
}

namespace {

class BdfFontEngine final : public ComponentImpl<BdfFontEngine, IFontEngine> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    BdfFontEngine() = default;
    ~BdfFontEngine() = default;

    void Load(const char* file) {
        char path[kFontPathSize];
        // A file name that yields no path leaves the table empty.
        if (!RawNffFontPath(file, path)) return;
        BdfParser parser(&table_);
        ReadTextFileLines(path, &FeedLine, &parser);
        // Indexed only after every line has been read, since the insertions in OnCharacter move
        // records.
        table_.BuildIndex();
    }

    Result CreateGlyphSlot(GlyphSlot** out) override {
        if (!out) return MCOM_E_BAD_ARGUMENT;
        auto* slot = static_cast<GlyphSlot*>(VfwAlloc(kCategory, sizeof(GlyphSlot)));
        *out = slot;
        if (!slot) return MCOM_E_NO_MEMORY;
        *slot = GlyphSlot{};
        slot->record.format = kGlyphMono1;
        return MCOM_OK;
    }

    Result SelectEncoding(GlyphSlot*, const char*) override { return MCOM_OK; }

    // The records are horizontal; vertical text keeps using them.
    Result SetDirection(GlyphSlot*, int32_t direction) override {
        return direction == kDirectionHorizontal ? MCOM_OK : MCOM_E_BAD_ARGUMENT;
    }

    Result ReservedFontOp(GlyphSlot*, int32_t) override { return MCOM_E_NOT_SUPPORTED; }

    Result LoadGlyph(GlyphSlot* slot, uint32_t code) override {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        const GlyphRecord* found = table_.Find(code);
        // A code with no record reports MCOM_E_NO_MEMORY and leaves the slot as it was.
        if (!found) return MCOM_E_NO_MEMORY;
        // The copy shares the table's bits pointer: the table frees those bits when it is
        // destroyed, while FreeGlyphSlot frees only the slot.
        slot->record = *found;
        return MCOM_OK;
    }

    Result FreeGlyphSlot(GlyphSlot* slot) override {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        VfwFree(kCategory, slot);
        return MCOM_OK;
    }

    Result SetGlyphColour(GlyphSlot*, uint32_t) override { return MCOM_OK; }

private:
    BdfGlyphTable table_;
};

}  // namespace

IFontEngine* MakeBdfFontEngine(const char* file) {
    if (!file) return nullptr;
    BdfFontEngine* engine = NewComponent<BdfFontEngine>();
    // Returned even when loading read nothing; such an engine finds no glyph.
    if (engine) engine->Load(file);
    return engine;
}

}  // namespace vfw
