// The fixed-cell font files: raw-nff (1-bit cells), gray (1, 2, 4 or 8 bits per pixel with a small
// header per record) and the .prl preload lists. The readers work on bytes the caller already holds
// (a header, a record, a list) and never read past them; whatever the header says, a layout is only
// handed out when every record lies inside the file and every size fits the caller's budget, so the
// caller may allocate and seek by it without checking again. The writers lay out the same files for
// the font tool and for test fixtures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw {

enum FontTable : int32_t { kSbcsTable = 0, kDbcsTable = 1 };

inline constexpr size_t kRawNffHeaderSize = 32;
inline constexpr size_t kGrayHeaderSize = 40;
inline constexpr size_t kGrayRecordHeaderSize = 4;

// One character table of a font file.
struct FontTableLayout {
    int32_t width = 0;        // cell width, pixels
    int32_t height = 0;       // cell height, rows
    int32_t count = 0;        // records in the file
    int32_t bits = 1;         // bits per pixel (always 1 in raw-nff)
    int32_t format = 9;       // glyph format of the bitmap: 9 (1 bit), 12 (2), 11 (4), 10 (8)
    uint32_t row_bytes = 0;   // bytes of one bitmap row
    uint32_t record_size = 0; // bytes of one record (gray: 4 + row_bytes * height)
    uint64_t offset = 0;      // file offset of record 0
};

struct FontFileLayout {
    FontTableLayout table[2];  // kSbcsTable, kDbcsTable
    uint64_t end = 0;          // offset just past the last record
};

// The budget a reader keeps to: no record may be larger than max_record bytes, and the records
// together may not end past max_file bytes (the whole file is read into memory by some engines).
struct FontReadLimits {
    uint64_t max_record;
    uint64_t max_file;
};

// raw-nff header: "raw-nff" + one byte, then six 32-bit little-endian values (sbcs width, height,
// count; dbcs width, height, count). Single-byte records start at 32, double-byte records at 32 + P
// with P the single-byte records' size rounded up to a multiple of 4. False (and *out untouched) for
// a short header, another signature, a negative value, a size that overflows, a table ending past
// file_length, or a record or file over the limits. A longer file is accepted: NATIVE's exact-length
// rule is RawNffLengthMatches.
bool ReadRawNffHeader(const uint8_t* header, size_t size, uint64_t file_length, const FontReadLimits& limits,
                      FontFileLayout* out);
bool RawNffLengthMatches(const FontFileLayout& layout, uint64_t file_length);

// Gray header: 8 bytes not examined, then sbcs width, height, count, bits and dbcs width, height,
// count, bits; records from 40 on, the double-byte ones right after the single-byte ones. Refused as
// raw-nff headers are, and for bits other than 1, 2, 4 or 8.
bool ReadGrayHeader(const uint8_t* header, size_t size, uint64_t file_length, const FontReadLimits& limits,
                    FontFileLayout* out);

// Row length for a width at a number of bits per pixel, the first pixel in the high bits of a byte.
uint32_t GrayRowBytes(int32_t width, int32_t bits);

// File offset of record `index` of a table, or false when the index is outside the table.
bool FontRecordOffset(const FontFileLayout& layout, int32_t table, int32_t index, uint64_t* offset);

// A gray record seen through its header. `bits` points at height rows of row_bytes each, all inside
// the record.
struct GrayGlyph {
    int32_t left;     // x of the bitmap from the pen
    int32_t rise;     // from the cell's bottom row up to the bitmap's top
    int32_t advance;  // pen movement after the glyph
    const uint8_t* bits;
};
// False when fewer than the table's record size bytes are given.
bool ReadGrayRecord(const uint8_t* record, size_t size, const FontTableLayout& table, GrayGlyph* out);

// The characters of a preload list (GB2312/GBK bytes) that have a table index, in order: visit is
// called with the table and the index. A byte below 0x80 is one character (an index when 32..127); a
// byte with bit 7 set leads a two-byte character; a lead byte in the last position has no index.
// Never reads past size. Returns the number of visits.
using PreloadVisitor = void (*)(void* context, int32_t table, int32_t index);
size_t WalkPreloadList(const uint8_t* text, size_t size, PreloadVisitor visit, void* context);

// Writers. A layout for the given cells (false when a value is negative, bits are not 1, 2, 4 or 8,
// or the file would not fit 32 bits); the caller makes a zeroed buffer of layout.end bytes, writes
// the header and fills each record at its offset.
bool MakeRawNffLayout(int32_t sbcs_width, int32_t sbcs_height, int32_t sbcs_count, int32_t dbcs_width,
                      int32_t dbcs_height, int32_t dbcs_count, FontFileLayout* out);
bool MakeGrayLayout(int32_t sbcs_width, int32_t sbcs_height, int32_t sbcs_count, int32_t sbcs_bits,
                    int32_t dbcs_width, int32_t dbcs_height, int32_t dbcs_count, int32_t dbcs_bits,
                    FontFileLayout* out);
void WriteRawNffHeader(const FontFileLayout& layout, uint8_t (&header)[kRawNffHeaderSize]);
void WriteGrayHeader(const FontFileLayout& layout, uint8_t (&header)[kGrayHeaderSize]);
// The 4-byte header of a gray record (values outside -128..127 are clamped).
void WriteGrayRecordHeader(int32_t left, int32_t rise, int32_t advance, uint8_t* record);

}  // namespace vfw
