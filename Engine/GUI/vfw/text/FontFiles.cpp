/*
 * Turns the headers of the two fixed-cell font file kinds into a FontFileLayout and writes them
 * back. Raw-nff files hold 1-bit cells, and gray-nff files hold 1, 2, 4 or 8 bits per pixel behind
 * a small per-record header. ReadHeader and MakeLayout both run MakeTable for each of the two
 * tables and then PlaceTables, which lays the tables end to end and checks them against the file's
 * length and the caller's limits. FontRecordOffset then finds a record, ReadGrayRecord splits a
 * gray record, and WalkPreloadList turns a text list into table indexes. All header numbers are
 * little-endian 32-bit.
 */
#include "text/FontFiles.h"

#include <cstdint>
#include <cstring>

#include "text/CharCodes.h"

namespace vfw {
namespace {

// Bytes 01 00 00 80 give 0x80000001, which is read as a negative int32, so callers must check the
// sign.
int32_t ReadInt32(const uint8_t* p) {
    const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return static_cast<int32_t>(v);
}

// The inverse of ReadInt32: the low byte goes first.
void WriteInt32(int32_t value, uint8_t* p) {
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// 0 marks a depth the tables do not accept, and MakeTable refuses it.
int32_t FormatOfBits(int32_t bits) {
    switch (bits) {
        case 1: return 9;
        case 2: return 12;
        case 4: return 11;
        case 8: return 10;
        default: return 0;
    }
}

// Record geometry of one table. Every value is at most 2^31, so a row (at most 2^31 bytes) times a
// height (below 2^31) stays below 2^62 and needs no check; only the table's total can overflow.
bool MakeTable(int32_t width, int32_t height, int32_t count, int32_t bits, bool gray, FontTableLayout* t) {
    // Negative geometry and unknown depths are refused before anything is stored.
    if (width < 0 || height < 0 || count < 0 || FormatOfBits(bits) == 0) return false;
    t->width = width;
    t->height = height;
    t->count = count;
    t->bits = bits;
    t->format = FormatOfBits(bits);
    // Width 12 at 1 bit gives a row of (12 + 7) / 8 = 2 bytes, so height 16 gives 32 bytes, plus
    // the record header in gray files.
    const uint64_t row = GrayRowBytes(width, bits);
    const uint64_t record = (gray ? kGrayRecordHeaderSize : 0) + row * static_cast<uint64_t>(height);
    // Record sizes are kept in 32 bits, so a larger record refuses the whole table.
    if (record > UINT32_MAX) return false;
    t->row_bytes = static_cast<uint32_t>(row);
    t->record_size = static_cast<uint32_t>(record);
    return true;
}

// Places the tables one after the other from `start` (raw-nff pads the first to 4 bytes) and checks
// the file and the limits. A count below 2^31 times a record below 2^32 stays below 2^63; the sums
// are checked against the room that is left, so nothing wraps.
bool PlaceTables(FontFileLayout* layout, uint64_t start, bool pad, uint64_t file_length,
                 const FontReadLimits& limits) {
    FontTableLayout& s = layout->table[kSbcsTable];
    FontTableLayout& d = layout->table[kDbcsTable];
    if (s.record_size > limits.max_record || d.record_size > limits.max_record) return false;
    // The tables must fit both the file and the limit, whichever is smaller; the header itself
    // must fit too.
    const uint64_t room = file_length < limits.max_file ? file_length : limits.max_file;
    if (start > room) return false;
    uint64_t sbcs_bytes = static_cast<uint64_t>(s.count) * s.record_size;
    // For example, 95 records of 13 bytes take 1235 bytes, which pads to 1236.
    if (pad) sbcs_bytes = (sbcs_bytes + 3) & ~uint64_t{3};
    // This cannot wrap because start <= room was checked above.
    if (sbcs_bytes > room - start) return false;
    const uint64_t dbcs_bytes = static_cast<uint64_t>(d.count) * d.record_size;
    // This cannot wrap because the single-byte bytes already fit in room - start.
    if (dbcs_bytes > room - start - sbcs_bytes) return false;
    s.offset = start;
    d.offset = start + sbcs_bytes;
    // RawNffLengthMatches compares this end, padding included, with the file's length.
    layout->end = d.offset + dbcs_bytes;
    return true;
}

bool ReadHeader(const uint8_t* header, size_t size, uint64_t file_length, const FontReadLimits& limits,
                bool gray, FontFileLayout* out) {
    // Both the buffer and the file must hold a whole header.
    const size_t need = gray ? kGrayHeaderSize : kRawNffHeaderSize;
    if (!header || !out || size < need || file_length < need) return false;
    // Raw-nff files must begin with the seven letters of their name; the numbers start at byte 8
    // in both kinds.
    if (!gray && std::memcmp(header, "raw-nff", 7) != 0) return false;
    FontFileLayout layout;
    const uint8_t* v = header + 8;
    bool ok;
    if (gray) {
        // Gray tables have four fields each (width, height, count, bits), so the header has 32
        // bytes of numbers.
        ok = MakeTable(ReadInt32(v), ReadInt32(v + 4), ReadInt32(v + 8), ReadInt32(v + 12), true,
                       &layout.table[kSbcsTable]) &&
             MakeTable(ReadInt32(v + 16), ReadInt32(v + 20), ReadInt32(v + 24), ReadInt32(v + 28), true,
                       &layout.table[kDbcsTable]);
    } else {
        // Raw-nff tables have three fields each, and the depth is fixed at 1 bit.
        ok = MakeTable(ReadInt32(v), ReadInt32(v + 4), ReadInt32(v + 8), 1, false, &layout.table[kSbcsTable]) &&
             MakeTable(ReadInt32(v + 12), ReadInt32(v + 16), ReadInt32(v + 20), 1, false, &layout.table[kDbcsTable]);
    }
    if (!ok || !PlaceTables(&layout, need, !gray, file_length, limits)) return false;
    *out = layout;
    return true;
}

bool MakeLayout(const int32_t (&v)[8], bool gray, FontFileLayout* out) {
    if (!out) return false;
    FontFileLayout layout;
    if (!MakeTable(v[0], v[1], v[2], v[3], gray, &layout.table[kSbcsTable]) ||
        !MakeTable(v[4], v[5], v[6], v[7], gray, &layout.table[kDbcsTable])) {
        return false;
    }
    // The built layouts must fit a file of at most UINT32_MAX bytes.
    const FontReadLimits limits{UINT32_MAX, UINT32_MAX};
    if (!PlaceTables(&layout, gray ? kGrayHeaderSize : kRawNffHeaderSize, !gray, UINT32_MAX, limits)) return false;
    *out = layout;
    return true;
}

}  // namespace

uint32_t GrayRowBytes(int32_t width, int32_t bits) {
    // A width of zero or below gives empty rows.
    if (width <= 0) return 0;
    const uint64_t w = static_cast<uint64_t>(width);
    switch (bits) {
        case 8: return static_cast<uint32_t>(w);
        // At 4 bits a byte holds two pixels, so width 5 takes 3 bytes.
        case 4: return static_cast<uint32_t>((w + 1) / 2);
        case 2: return static_cast<uint32_t>((w + 3) / 4);
        case 1: return static_cast<uint32_t>((w + 7) / 8);
        default: return 0;
    }
}

bool ReadRawNffHeader(const uint8_t* header, size_t size, uint64_t file_length, const FontReadLimits& limits,
                      FontFileLayout* out) {
    return ReadHeader(header, size, file_length, limits, false, out);
}

bool RawNffLengthMatches(const FontFileLayout& layout, uint64_t file_length) { return layout.end == file_length; }

bool ReadGrayHeader(const uint8_t* header, size_t size, uint64_t file_length, const FontReadLimits& limits,
                    FontFileLayout* out) {
    return ReadHeader(header, size, file_length, limits, true, out);
}

bool FontRecordOffset(const FontFileLayout& layout, int32_t table, int32_t index, uint64_t* offset) {
    if (table != kSbcsTable && table != kDbcsTable) return false;
    const FontTableLayout& t = layout.table[table];
    // Unlike table lookups in the engines, a bad index or table fails here instead of being read.
    // For example, offset 40, record size 32 and index 3 give 136.
    if (index < 0 || index >= t.count || !offset) return false;
    *offset = t.offset + static_cast<uint64_t>(index) * t.record_size;
    return true;
}

bool ReadGrayRecord(const uint8_t* record, size_t size, const FontTableLayout& table, GrayGlyph* out) {
    // The record must hold its header, and the buffer must hold a whole record.
    if (!record || !out || table.record_size < kGrayRecordHeaderSize || size < table.record_size) return false;
    // The three values are signed bytes: 0xFE reads as -2.
    out->left = static_cast<int8_t>(record[0]);
    out->rise = static_cast<int8_t>(record[1]);
    out->advance = static_cast<int8_t>(record[2]);
    out->bits = record + kGrayRecordHeaderSize;
    return true;
}

size_t WalkPreloadList(const uint8_t* text, size_t size, PreloadVisitor visit, void* context) {
    if (!text || !visit) return 0;
    size_t visits = 0;
    // The list is read as text is: a lead byte at the end has no code (it pairs with the terminator).
    // Lists are read up to 2 GiB, the code reader's lengths.
    const auto length = static_cast<int32_t>(size < size_t{INT32_MAX} ? size : size_t{INT32_MAX});
    int32_t pos = 0;
    uint32_t code = 0;
    while (ReadCharCode(text, length, &pos, &code)) {
        // Codes below 0x80 go to the single-byte table and all others to the double-byte table.
        const bool single = code < 0x80;
        const int32_t index = single ? SbcsIndex(code) : DbcsIndex(code);
        // Codes with no cell are skipped and not counted.
        if (index < 0) continue;
        visit(context, single ? kSbcsTable : kDbcsTable, index);
        ++visits;
    }
    return visits;
}

bool MakeRawNffLayout(int32_t sbcs_width, int32_t sbcs_height, int32_t sbcs_count, int32_t dbcs_width,
                      int32_t dbcs_height, int32_t dbcs_count, FontFileLayout* out) {
    // Raw-nff layouts always use 1-bit tables.
    const int32_t v[8] = {sbcs_width, sbcs_height, sbcs_count, 1, dbcs_width, dbcs_height, dbcs_count, 1};
    return MakeLayout(v, false, out);
}

bool MakeGrayLayout(int32_t sbcs_width, int32_t sbcs_height, int32_t sbcs_count, int32_t sbcs_bits,
                    int32_t dbcs_width, int32_t dbcs_height, int32_t dbcs_count, int32_t dbcs_bits,
                    FontFileLayout* out) {
    const int32_t v[8] = {sbcs_width, sbcs_height, sbcs_count, sbcs_bits, dbcs_width, dbcs_height, dbcs_count,
                          dbcs_bits};
    return MakeLayout(v, true, out);
}

void WriteRawNffHeader(const FontFileLayout& layout, uint8_t (&header)[kRawNffHeaderSize]) {
    std::memcpy(header, "raw-nff", 8);  // the eighth byte is the string's zero
    const FontTableLayout& s = layout.table[kSbcsTable];
    const FontTableLayout& d = layout.table[kDbcsTable];
    const int32_t v[6] = {s.width, s.height, s.count, d.width, d.height, d.count};
    for (int i = 0; i < 6; ++i) WriteInt32(v[i], header + 8 + 4 * i);
}

void WriteGrayHeader(const FontFileLayout& layout, uint8_t (&header)[kGrayHeaderSize]) {
    // The eight letters fill the magic field exactly, so no zero follows them; ReadHeader compares
    // no magic for gray files.
    std::memcpy(header, "gray-nff", 8);
    const FontTableLayout& s = layout.table[kSbcsTable];
    const FontTableLayout& d = layout.table[kDbcsTable];
    const int32_t v[8] = {s.width, s.height, s.count, s.bits, d.width, d.height, d.count, d.bits};
    for (int i = 0; i < 8; ++i) WriteInt32(v[i], header + 8 + 4 * i);
}

void WriteGrayRecordHeader(int32_t left, int32_t rise, int32_t advance, uint8_t* record) {
    // Values are saturated to a signed byte, so 200 is stored as 127 and -300 as -128.
    const auto clamp = [](int32_t v) {
        return static_cast<uint8_t>(static_cast<int8_t>(v < -128 ? -128 : v > 127 ? 127 : v));
    };
    record[0] = clamp(left);
    record[1] = clamp(rise);
    record[2] = clamp(advance);
    // The fourth header byte is always written as zero.
    record[3] = 0;
}

}  // namespace vfw
