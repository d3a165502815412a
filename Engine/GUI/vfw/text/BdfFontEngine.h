// The BDF font engine (type BDFTYPE): a BDF 2.1 text font read by a small table-driven line parser,
// every glyph kept in memory as a record with a 1-bit bitmap, found by binary search on its code.
// Horizontal layout only. The parser tells a listener what it read, so reading and storing stay apart.
// Codes in ENCODING lines are the engine's character codes (GB2312/GBK: lead * 256 + trail).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Memory.h"
#include "text/FontEngine.h"
#include "text/GlyphRecord.h"
#include "text/TextFileLines.h"

namespace vfw {

inline constexpr int kBdfMaxTokens = 11;

// An ENCODING that no character code can match (negative or beyond 32 bits).
inline constexpr uint64_t kBdfNoCode = uint64_t{1} << 32;

// A glyph bitmap may take at most this much memory; a larger box refuses its character.
inline constexpr size_t kBdfBitmapMax = kAllocatorBudget / 64;

enum class BdfState : int32_t { Global = 0, Properties = 1, Character = 2, BitmapRows = 3, End = 4 };

struct BdfBox {
    int32_t width;
    int32_t height;
    int32_t x;
    int32_t y;
};

// SWIDTH, DWIDTH, SWIDTH1, DWIDTH1: each a pair of numbers.
struct BdfWidths {
    double swidth[2];
    double dwidth[2];
    double swidth1[2];
    double dwidth1[2];
};

struct BdfFontInfo {
    double version;
    int32_t content_version;
    char name[kTextLineMax + 1];  // FONT
    int32_t point_size;
    int32_t x_resolution;
    int32_t y_resolution;
    BdfBox box;  // FONTBOUNDINGBOX
    int32_t metrics_set;
    BdfWidths widths;  // the characters' defaults
    int32_t chars;
};

struct BdfCharacter {
    char name[kTextLineMax + 1];
    uint64_t code;  // kBdfNoCode: matches nothing
    BdfBox box;
    BdfWidths widths;
    // box.height rows of (box.width + 7) / 8 bytes, leftmost pixel in the top bit; null for an empty box.
    const uint8_t* bitmap;
};

// What the parser hands on. Not a component: the engine keeps its listener as a member.
class BdfListener {
public:
    virtual void OnFontInfo(const BdfFontInfo& info) = 0;        // at STARTPROPERTIES
    virtual void OnProperty(char* const* tokens, int count) = 0;  // each line inside the properties
    virtual void OnCharCount(int32_t count) = 0;                  // at CHARS
    virtual void OnCharacter(const BdfCharacter& c) = 0;          // at ENDCHAR

protected:
    ~BdfListener() = default;
};

class BdfParser {
public:
    explicit BdfParser(BdfListener* listener) : listener_(listener) {}
    ~BdfParser() { DropBitmap(); }
    BdfParser(const BdfParser&) = delete;
    BdfParser& operator=(const BdfParser&) = delete;

    // One line without its line end (the buffer is cut into tokens).
    void Line(char* line);
    BdfState State() const { return state_; }

    // A row of the keyword table: its handler gets the arguments after the keyword.
    struct Keyword {
        const char* word;
        void (BdfParser::*run)(char* const* args, int count);
    };

private:
    void StartFont(char* const* args, int count);
    void Comment(char* const* args, int count);
    void ContentVersion(char* const* args, int count);
    void Font(char* const* args, int count);
    void Size(char* const* args, int count);
    void FontBoundingBox(char* const* args, int count);
    void MetricsSet(char* const* args, int count);
    void SWidth(char* const* args, int count);
    void DWidth(char* const* args, int count);
    void SWidth1(char* const* args, int count);
    void DWidth1(char* const* args, int count);
    void StartProperties(char* const* args, int count);
    void EndProperties(char* const* args, int count);
    void Chars(char* const* args, int count);
    void StartChar(char* const* args, int count);
    void Encoding(char* const* args, int count);
    void Bbx(char* const* args, int count);
    void Bitmap(char* const* args, int count);
    void EndChar(char* const* args, int count);
    void EndFont(char* const* args, int count);

    static const Keyword kKeywords[20];

    bool InCharacter() const { return state_ == BdfState::Character || state_ == BdfState::BitmapRows; }
    // The font's defaults outside a character, the character's own inside one.
    BdfWidths& CurrentWidths() { return InCharacter() ? char_.widths : font_.widths; }
    void BitmapRow(const char* token);
    void DropBitmap();

    BdfListener* listener_;
    BdfState state_ = BdfState::Global;
    BdfFontInfo font_{};
    BdfCharacter char_{};
    bool refused_ = false;     // the character's box is negative or over kBdfBitmapMax
    uint8_t* bitmap_ = nullptr;
    size_t row_bytes_ = 0;
    int32_t rows_ = 0;         // rows of the bitmap filled so far
};

// Feeds bytes held in memory to a parser line by line, as the engine feeds a file.
void ParseBdfText(const char* text, size_t size, BdfListener* listener);

// The engine's store: the records sorted by code, with room for the count CHARS announced.
class BdfGlyphTable final : public BdfListener {
public:
    // Room is refused beyond this many records (more than every GBK code, within the platform's budget).
    static constexpr int32_t kMaxRoom = 32768;

    BdfGlyphTable() = default;
    ~BdfGlyphTable();
    BdfGlyphTable(const BdfGlyphTable&) = delete;
    BdfGlyphTable& operator=(const BdfGlyphTable&) = delete;

    void OnFontInfo(const BdfFontInfo& info) override;
    void OnProperty(char* const* tokens, int count) override;
    void OnCharCount(int32_t count) override;
    void OnCharacter(const BdfCharacter& c) override;

    // The record of the code, or null; of records with one code, the last in code order.
    const GlyphRecord* Find(uint32_t code) const;
    // Once the font is read: an index of the codes below 0x10000 that Find then answers from
    // without a search. Without memory for it Find keeps searching.
    void BuildIndex();
    int32_t Count() const { return count_; }
    int32_t Room() const { return room_; }
    // Record i in code order, and its code (kBdfNoCode for none).
    const GlyphRecord& At(int32_t i) const { return glyphs_[i].record; }
    uint64_t CodeAt(int32_t i) const { return glyphs_[i].code; }

private:
    struct Glyph {
        uint64_t code;  // first: the search compares it in place
        GlyphRecord record;  // bits owned by the table
    };
    Glyph* glyphs_ = nullptr;
    // Rows of 256 entries: row 0 gives, per high byte of a code, the row of its low bytes (row 1, all
    // 0, where no record has that high byte); those rows give record index + 1, 0 for none.
    uint16_t* index_ = nullptr;
    int32_t count_ = 0;
    int32_t room_ = 0;
    BdfBox font_box_{};  // as taken at STARTPROPERTIES
};

// Makes the engine and loads the BDF file named by the attribute (font folder, backslash, name). A
// file that cannot be opened gives an engine without glyphs. Null only without memory.
IFontEngine* MakeBdfFontEngine(const char* file);

}  // namespace vfw
