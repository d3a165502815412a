// The fixed-cell font files: layouts with worked-out offsets, writer -> reader round trips, NATIVE's
// exact length, hostile headers refused, gray records and preload lists read inside their bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "text/FontFiles.h"

namespace {

using namespace vfw;
using Bytes = std::vector<uint8_t>;

// Both budgets, record size and file length, are at their largest, so only the layout's own checks
// can refuse a header.
constexpr FontReadLimits kNoLimits{UINT64_MAX, UINT64_MAX};

// Stores v little-endian at b[at..at+3] through its unsigned bits, so -1 becomes FF FF FF FF and
// 0x01020304 becomes 04 03 02 01. b must already hold at + 4 bytes.
void Put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Builds a 32-byte header: an eight-byte tag, then the six values in argument order at offsets 8,
// 12, ..., 28.
Bytes RawNffHeader(int32_t sw, int32_t sh, int32_t sc, int32_t dw, int32_t dh, int32_t dc) {
    Bytes b(32, 0);
    std::memcpy(b.data(), "raw-nffX", 8);
    const int32_t v[] = {sw, sh, sc, dw, dh, dc};
    for (int i = 0; i < 6; ++i) Put32(b, 8 + 4 * i, v[i]);
    return b;
}

// Writes up to eight values at offsets 8 to 36: width, height, count and bits for the single-byte
// table, then the same for the double-byte one. Bytes nothing writes keep 0xEE.
Bytes GrayHeader(const std::vector<int32_t>& v) {
    Bytes b(40, 0xEE);  // the first eight bytes are not examined
    for (size_t i = 0; i < v.size(); ++i) Put32(b, 8 + 4 * i, v[i]);
    return b;
}

// A record is ceil(width / 8) bytes a row times the height. The double-byte table starts at the
// next multiple of four after the single-byte one: 9 x 11 gives 2 * 11 = 22 bytes, 95 of them make
// 2090, so the second table begins at 32 + 2092. A count of zero leaves the second table at 32.
TEST(FontFiles, RawNffLayoutsPadTheSingleByteTableToFourBytes) {
    struct Case {
        int32_t sw, sh, sc, dw, dh, dc;
        uint32_t sbcs_size, dbcs_size;
        uint64_t dbcs_offset, end;
    } cases[] = {
        {8, 16, 96, 16, 16, 10, 16, 32, 32 + 1536, 32 + 1536 + 320},
        {9, 11, 95, 12, 12, 3, 22, 24, 32 + 2092, 32 + 2092 + 72},  // 2090 rounded up
        {1, 1, 1, 17, 1, 1, 1, 3, 36, 39},
        {0, 0, 0, 16, 16, 1, 0, 32, 32, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sc);
        const Bytes header = RawNffHeader(c.sw, c.sh, c.sc, c.dw, c.dh, c.dc);
        FontFileLayout l;
        // The file length passed is the expected end, so the tables fill the file exactly.
        ASSERT_TRUE(ReadRawNffHeader(header.data(), header.size(), c.end, kNoLimits, &l));
        EXPECT_EQ(l.table[kSbcsTable].record_size, c.sbcs_size);
        EXPECT_EQ(l.table[kDbcsTable].record_size, c.dbcs_size);
        EXPECT_EQ(l.table[kSbcsTable].offset, 32u);
        EXPECT_EQ(l.table[kDbcsTable].offset, c.dbcs_offset);
        EXPECT_EQ(l.end, c.end);
        EXPECT_EQ(l.table[kSbcsTable].format, 9);
        uint64_t at = 0;
        // The last record ends the file: in the first case it starts at 32 + 1536 + 320 - 32 =
        // 1856.
        ASSERT_TRUE(FontRecordOffset(l, kDbcsTable, c.dc - 1, &at));
        EXPECT_EQ(at, c.end - c.dbcs_size);
        // Indices run from 0 to count - 1, so the count itself and -1 are both refused.
        EXPECT_FALSE(FontRecordOffset(l, kDbcsTable, c.dc, &at));
        EXPECT_FALSE(FontRecordOffset(l, kSbcsTable, -1, &at));
    }
}

// A gray row holds width * bits bits rounded up to whole bytes, and each record starts with a
// four-byte header. Tables follow each other without rounding, so at 4 bits the double-byte table
// begins at 5645, which is not a multiple of four.
TEST(FontFiles, GrayLayoutsPutRecordHeadersBeforeEachCellAndNoPadding) {
    struct Case {
        int32_t bits, format;
        uint32_t row;  // for a 9-pixel-wide cell
    } cases[] = {{1, 9, 2}, {2, 12, 3}, {4, 11, 5}, {8, 10, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // 95 single-byte cells of 9 x 11 and 3 double-byte cells of 9 x 16 at 8 bits.
        const Bytes header = GrayHeader({9, 11, 95, c.bits, 9, 16, 3, 8});
        // At 2 bits, 9 * 2 = 18 bits take 3 bytes a row, so a record is 4 + 3 * 11 = 37 bytes.
        const uint32_t sbcs_record = 4 + c.row * 11;
        // Double-byte records at 8 bits take 9 bytes a row, so each is 4 + 9 * 16 = 148 bytes.
        const uint64_t end = 40 + 95 * sbcs_record + 3 * (4 + 9 * 16);
        FontFileLayout l;
        ASSERT_TRUE(ReadGrayHeader(header.data(), header.size(), end, kNoLimits, &l));
        EXPECT_EQ(l.table[kSbcsTable].row_bytes, c.row);
        EXPECT_EQ(l.table[kSbcsTable].record_size, sbcs_record);
        // The format number follows the bit depth: 1, 2, 4 and 8 bits give 9, 12, 11 and 10.
        EXPECT_EQ(l.table[kSbcsTable].format, c.format);
        EXPECT_EQ(l.table[kDbcsTable].format, 10);
        EXPECT_EQ(l.table[kDbcsTable].offset, 40 + 95 * sbcs_record);
        EXPECT_EQ(l.end, end);
        EXPECT_FALSE(ReadGrayHeader(header.data(), header.size(), end - 1, kNoLimits, &l));
    }
    // 4 bits, 9 x 11: 4 + 5 * 11 = 59 bytes a record; the double-byte table at 40 + 95 * 59 = 5645.
    FontFileLayout l;
    ASSERT_TRUE(MakeGrayLayout(9, 11, 95, 4, 16, 16, 1, 2, &l));
    EXPECT_EQ(l.table[kDbcsTable].offset, 5645u);
    // The double-byte record at 2 bits: 16 pixels make 4 bytes a row, so it is 4 + 4 * 16 = 68
    // bytes.
    EXPECT_EQ(l.end, 5645u + 4 + 4 * 16);
}

TEST(FontFiles, NativeLengthIsExactWhileTheOtherReadersAcceptALongerFile) {
    const Bytes header = RawNffHeader(9, 11, 95, 16, 16, 2);
    // The 9 x 11 table pads to 2092 as above, and the two 16 x 16 records add 2 * 32.
    const uint64_t exact = 32 + 2092 + 64;
    FontFileLayout l;
    ASSERT_TRUE(ReadRawNffHeader(header.data(), header.size(), exact, kNoLimits, &l));
    // The exact-length check is separate from the header read: the reader accepts a longer file,
    // and only this check insists on the exact end.
    EXPECT_TRUE(RawNffLengthMatches(l, exact));
    EXPECT_FALSE(RawNffLengthMatches(l, exact + 1));
    // Reading against a file one byte longer passes the header, yet the length check still fails.
    ASSERT_TRUE(ReadRawNffHeader(header.data(), header.size(), exact + 1, kNoLimits, &l));
    EXPECT_FALSE(RawNffLengthMatches(l, exact + 1));
    // One byte short: the last record would lie outside the file.
    EXPECT_FALSE(ReadRawNffHeader(header.data(), header.size(), exact - 1, kNoLimits, &l));
}

// Every case must fail, and the sentinel in end shows the layout is written only when a read
// succeeds.
TEST(FontFiles, HostileHeadersAreRefusedAndLeaveTheLayoutAlone) {
    const uint64_t huge = UINT64_MAX;
    // In the wrap case, 2048 pixels make 256 bytes a row and 256 rows make 65536 bytes. 65537
    // records then make 2^32 + 65536, which wraps to 65536 and would match the file. The budget
    // cases sit one byte under a 256 x 256 record of 32 * 256 = 8192 bytes, and one byte under an
    // end of 32 + 1536 + 3200.
    struct Case {
        const char* what;
        Bytes header;
        size_t size;  // bytes given; 0 means all
        uint64_t file_length;
        FontReadLimits limits;
        bool gray;
    } cases[] = {
        {"short raw-nff header", RawNffHeader(8, 16, 1, 16, 16, 1), 31, huge, kNoLimits, false},
        {"file shorter than the header", RawNffHeader(0, 0, 0, 0, 0, 0), 0, 31, kNoLimits, false},
        {"short gray header", GrayHeader({8, 16, 1, 1, 16, 16, 1, 1}), 39, huge, kNoLimits, true},
        {"negative width", RawNffHeader(-8, 16, 1, 16, 16, 1), 0, huge, kNoLimits, false},
        {"negative count", RawNffHeader(8, 16, 1, 16, 16, INT_MIN), 0, huge, kNoLimits, false},
        {"negative height", GrayHeader({8, 16, 1, 1, 16, -1, 1, 1}), 0, huge, kNoLimits, true},
        // 2^28 bytes a row times 2^31 - 1 rows: a record past 32 bits.
        {"record size overflow", RawNffHeader(INT_MAX, INT_MAX, 1, 8, 8, 1), 0, huge, kNoLimits, false},
        {"gray record size overflow", GrayHeader({INT_MAX, INT_MAX, 1, 8, 8, 8, 1, 1}), 0, huge, kNoLimits, true},
        // 65537 records of 65536 bytes: a product that wraps in 32 bits to the length of this file.
        {"table size wraps in 32 bits", RawNffHeader(2048, 256, 65537, 0, 0, 0), 0, 32 + 65536, kNoLimits, false},
        {"tables past the file", RawNffHeader(8, 16, 96, 16, 16, 23940), 0, 32 + 1536 + 32 * 23939, kNoLimits,
         false},
        {"record over the budget", RawNffHeader(8, 16, 1, 256, 256, 1), 0, huge, {8191, huge}, false},
        {"file over the budget", RawNffHeader(8, 16, 96, 16, 16, 100), 0, huge, {huge, 32 + 1536 + 3199}, false},
        {"compressed variant", RawNffHeader(8, 16, 1, 16, 16, 1), 0, huge, kNoLimits, false},
        {"gray bits 3", GrayHeader({8, 16, 1, 3, 16, 16, 1, 1}), 0, huge, kNoLimits, true},
        {"gray bits 0", GrayHeader({8, 16, 1, 1, 16, 16, 1, 0}), 0, huge, kNoLimits, true},
        {"gray bits 16", GrayHeader({8, 16, 1, 16, 16, 16, 1, 8}), 0, huge, kNoLimits, true},
    };
    // cases[12] has valid geometry, so replacing its tag leaves the tag alone to refuse it.
    std::memcpy(cases[12].header.data(), "zlib-nff", 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontFileLayout l;
        l.end = 12345;
        // Size 0 means the whole header is given.
        const size_t size = c.size ? c.size : c.header.size();
        const bool ok = c.gray ? ReadGrayHeader(c.header.data(), size, c.file_length, c.limits, &l)
                               : ReadRawNffHeader(c.header.data(), size, c.file_length, c.limits, &l);
        EXPECT_FALSE(ok);
        EXPECT_EQ(l.end, 12345u);
    }
    // The budgets' edges are accepted.
    FontFileLayout l;
    // The record budget is inclusive: an 8192-byte record passes a budget of 8192.
    EXPECT_TRUE(ReadRawNffHeader(cases[10].header.data(), 32, huge, {8192, huge}, &l));
    // The file budget is inclusive as well: an end of 32 + 1536 + 3200 passes a budget of exactly
    // that.
    EXPECT_TRUE(ReadRawNffHeader(cases[11].header.data(), 32, huge, {huge, 32 + 1536 + 3200}, &l));
    EXPECT_FALSE(ReadRawNffHeader(nullptr, 32, huge, kNoLimits, &l));
}

TEST(FontFiles, RoundTripWriterToReaderKeepsGeometryAndRecords) {
    FontFileLayout written;
    // With 9 x 11 records and four 16 x 16 records, end = 32 + 2092 + 128 = 2252.
    ASSERT_TRUE(MakeRawNffLayout(9, 11, 95, 16, 16, 4, &written));
    Bytes file(written.end, 0);
    uint8_t header[kRawNffHeaderSize];
    WriteRawNffHeader(written, header);
    std::memcpy(file.data(), header, sizeof header);
    // Record i of each table holds the byte i + table * 100 in its first row.
    for (int32_t t = 0; t < 2; ++t) {
        for (int32_t i = 0; i < written.table[t].count; ++i) {
            uint64_t at = 0;
            ASSERT_TRUE(FontRecordOffset(written, t, i, &at));
            // Marking each record's first byte lets the reads below tell records apart: record 3
            // of the double-byte table holds 103.
            file[at] = static_cast<uint8_t>(i + t * 100);
        }
    }
    FontFileLayout read;
    // The buffer's size is passed as the file length, so the exact-length check must hold.
    ASSERT_TRUE(ReadRawNffHeader(file.data(), file.size(), file.size(), kNoLimits, &read));
    EXPECT_TRUE(RawNffLengthMatches(read, file.size()));
    EXPECT_EQ(std::memcmp(file.data(), "raw-nff", 7), 0);
    EXPECT_EQ(read.table[kDbcsTable].offset, 32u + 2092u);
    EXPECT_EQ(read.table[kDbcsTable].width, 16);
    uint64_t at = 0;
    ASSERT_TRUE(FontRecordOffset(read, kSbcsTable, 94, &at));
    EXPECT_EQ(file[at], 94);
    ASSERT_TRUE(FontRecordOffset(read, kDbcsTable, 3, &at));
    EXPECT_EQ(file[at], 103);

    FontFileLayout gw;
    // 7 pixels at 2 bits need 2 bytes a row, and 16 pixels at 4 bits need 8, so a double-byte
    // record is 4 + 8 * 16 = 132 bytes.
    ASSERT_TRUE(MakeGrayLayout(7, 9, 2, 2, 16, 16, 3, 4, &gw));
    Bytes gray(gw.end, 0);
    uint8_t gh[kGrayHeaderSize];
    WriteGrayHeader(gw, gh);
    std::memcpy(gray.data(), gh, sizeof gh);
    ASSERT_TRUE(FontRecordOffset(gw, kDbcsTable, 2, &at));
    // The record header carries left, rise and advance, and the bitmap follows at offset 4.
    WriteGrayRecordHeader(-1, 12, 7, gray.data() + at);
    gray[at + 4] = 0xF0;
    FontFileLayout gr;
    ASSERT_TRUE(ReadGrayHeader(gray.data(), gray.size(), gray.size(), kNoLimits, &gr));
    EXPECT_EQ(gr.table[kSbcsTable].bits, 2);
    EXPECT_EQ(gr.table[kDbcsTable].bits, 4);
    EXPECT_EQ(gr.table[kDbcsTable].record_size, 4u + 8 * 16);
    GrayGlyph g{};
    // The read yields the header's three values and points bits at the bitmap after them, as the
    // 0xF0 shows.
    ASSERT_TRUE(ReadGrayRecord(gray.data() + at, gr.table[kDbcsTable].record_size, gr.table[kDbcsTable], &g));
    EXPECT_EQ(g.left, -1);
    EXPECT_EQ(g.rise, 12);
    EXPECT_EQ(g.advance, 7);
    EXPECT_EQ(g.bits[0], 0xF0);
    // A record one byte short of its size is not read.
    EXPECT_FALSE(ReadGrayRecord(gray.data() + at, gr.table[kDbcsTable].record_size - 1, gr.table[kDbcsTable], &g));
    // Out-of-range record header values are clamped to the signed byte.
    uint8_t rec[4];
    // Each value is clamped to -128..127: -300 gives 0x80, 200 gives 0x7F, and 127 stays 0x7F.
    WriteGrayRecordHeader(-300, 200, 127, rec);
    EXPECT_EQ(rec[0], 0x80);
    EXPECT_EQ(rec[1], 0x7F);
    EXPECT_EQ(rec[2], 0x7F);
}

TEST(FontFiles, WritersRefuseWhatTheReadersWouldRefuse) {
    FontFileLayout l;
    EXPECT_FALSE(MakeRawNffLayout(-1, 16, 1, 16, 16, 1, &l));
    EXPECT_FALSE(MakeGrayLayout(8, 16, 1, 3, 16, 16, 1, 1, &l));
    // 0x10000 pixels make 0x2000 bytes a row, 0x10000 rows make a 2^29-byte record, and 0x10000
    // records make 2^45 bytes.
    EXPECT_FALSE(MakeRawNffLayout(16, 16, 1, 0x10000, 0x10000, 0x10000, &l));  // past 32 bits
}

// The walk's callback: context is the vector of (table, index) pairs it appends to.
void Collect(void* context, int32_t table, int32_t index) {
    static_cast<std::vector<std::pair<int32_t, int32_t>>*>(context)->emplace_back(table, index);
}

// Bytes 0x20 to 0x7F give index byte - 0x20, and bytes below 0x20 give none. A byte from 0x80 up
// takes the next byte with it. Lead 0x81..0xFE with trail 0x40..0x7E or 0x80..0xFE gives (lead -
// 0x81) * 190 + trail - 0x40, minus one more past 0x7F. So 0xFEFE gives 125 * 190 + 189 = 23939,
// the last of 23940.
TEST(FontFiles, PreloadListsGiveTheIndexedCharactersAndStopAtALastLeadByte) {
    struct Case {
        Bytes text;
        std::vector<std::pair<int32_t, int32_t>> visits;
    } cases[] = {
        // 'A', CR LF (no index), 0xB0A1, '~', DEL (127 has index 95)
        {{0x41, 0x0D, 0x0A, 0xB0, 0xA1, 0x7E, 0x7F}, {{0, 33}, {1, (0xB0 - 0x81) * 190 + 63 + 0x21}, {0, 94}, {0, 95}}},
        {{0xA1, 0xA1, 0x81, 0x40, 0xFE, 0xFE, 0x81, 0xFE}, {{1, 6176}, {1, 0}, {1, 23939}, {1, 189}}},
        // 0x817F, 0x81FF, 0x8040, 0xFF40, 0x8130: no index; the pairs are consumed whole
        {{0x81, 0x7F, 0x81, 0xFF, 0x80, 0x40, 0xFF, 0x40, 0x81, 0x30, 0x20}, {{0, 0}}},
        {{0x41, 0xB0}, {{0, 33}}},  // the lead byte at the end has no partner
        {{0x1F, 0x00, 0x09}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int32_t, int32_t>> got;
        // The walk returns how many characters it handed to the callback.
        EXPECT_EQ(WalkPreloadList(c.text.data(), c.text.size(), Collect, &got), c.visits.size());
        EXPECT_EQ(got, c.visits);
    }
}

}  // namespace
