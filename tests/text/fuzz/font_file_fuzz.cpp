// Fuzz targets of the raw-nff, gray and preload-list readers. Built three times with libFuzzer
// (VFW_FUZZ_READER selects the reader); without it the checks are a library for the replay test.
#include "fuzz/font_file_fuzz.h"

#include <cstring>
#include <vector>

#include "text/FontFiles.h"

namespace vfw_fuzz {
namespace {

using namespace vfw;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The limits come from the input's first byte, so that refusals for the budget are reached too.
FontReadLimits LimitsFor(const uint8_t* data, size_t size) {
    const uint64_t k = size ? data[0] % 4 : 0;
    if (k == 0) return {UINT64_MAX, UINT64_MAX};
    return {uint64_t{1} << (4 * k), uint64_t{1} << (5 * k)};
}

// A copy of each record, as a file-backed engine would read it into a block of the record's size;
// every byte that a drawer would read (height rows of row_bytes) is touched, so that ASan sees any
// read past the block.
uint32_t TouchRecords(const uint8_t* data, size_t size, const FontFileLayout& layout, bool gray) {
    uint32_t sum = 0;
    for (int32_t table = 0; table < 2; ++table) {
        const FontTableLayout& t = layout.table[table];
        Check(t.row_bytes == GrayRowBytes(t.width, t.bits));
        Check(t.record_size == (gray ? 4u : 0u) + uint64_t{t.row_bytes} * uint64_t(t.height));
        const int32_t last = t.count - 1;
        const int32_t probe[3] = {0, last / 2, last};
        uint64_t offset = 0;
        Check(!FontRecordOffset(layout, table, t.count, &offset) && !FontRecordOffset(layout, table, -1, &offset));
        for (int32_t index : probe) {
            if (index < 0 || !FontRecordOffset(layout, table, index, &offset)) continue;
            Check(offset >= t.offset && offset + t.record_size <= layout.end && layout.end <= size);
            std::vector<uint8_t> block(data + offset, data + offset + t.record_size);
            const uint8_t* rows = block.data();
            if (gray) {
                GrayGlyph g{};
                Check(ReadGrayRecord(block.data(), block.size(), t, &g));
                Check(g.bits == block.data() + 4);
                Check(!ReadGrayRecord(block.data(), block.size() - 1, t, &g));
                rows = g.bits;
            }
            for (uint64_t i = 0; i < uint64_t{t.row_bytes} * uint64_t(t.height); ++i) sum += rows[i];
        }
    }
    return sum;
}

void FuzzHeader(const uint8_t* data, size_t size, bool gray) {
    const FontReadLimits limits = LimitsFor(data, size);
    FontFileLayout layout;
    const bool ok = gray ? ReadGrayHeader(data, size, size, limits, &layout)
                         : ReadRawNffHeader(data, size, size, limits, &layout);
    if (!ok) return;
    const size_t header = gray ? kGrayHeaderSize : kRawNffHeaderSize;
    Check(size >= header && layout.end <= size && layout.end <= limits.max_file);
    if (!gray) Check(std::memcmp(data, "raw-nff", 7) == 0);
    const FontTableLayout& s = layout.table[kSbcsTable];
    const FontTableLayout& d = layout.table[kDbcsTable];
    // The header's own values, and the offsets worked out from them.
    const uint8_t* v = data + 8;
    const int n = gray ? 4 : 3;
    Check(Le32(v) == uint32_t(s.width) && Le32(v + 4) == uint32_t(s.height) && Le32(v + 8) == uint32_t(s.count));
    Check(Le32(v + 4 * n) == uint32_t(d.width) && Le32(v + 4 * n + 4) == uint32_t(d.height) &&
          Le32(v + 4 * n + 8) == uint32_t(d.count));
    if (gray) {
        Check(Le32(v + 12) == uint32_t(s.bits) && Le32(v + 28) == uint32_t(d.bits));
        for (const FontTableLayout* t : {&s, &d}) {
            Check((t->bits == 1 && t->format == 9) || (t->bits == 2 && t->format == 12) ||
                  (t->bits == 4 && t->format == 11) || (t->bits == 8 && t->format == 10));
        }
    }
    Check(s.record_size <= limits.max_record && d.record_size <= limits.max_record);
    const uint64_t sbcs_bytes = uint64_t(s.count) * s.record_size;
    Check(s.offset == header);
    Check(d.offset == header + (gray ? sbcs_bytes : (sbcs_bytes + 3) / 4 * 4));
    Check(layout.end == d.offset + uint64_t(d.count) * d.record_size);
    Check(gray || RawNffLengthMatches(layout, size) == (layout.end == size));
    volatile uint32_t sink = TouchRecords(data, size, layout, gray);
    (void)sink;
}

struct PreloadModel {
    const uint8_t* data;
    size_t size;
    size_t pos;  // where the reader is expected to be after the previous visit
    size_t visits;
};

// Each visit must be the next character with an index, found here by a walk of its own.
void CheckVisit(void* context, int32_t table, int32_t index) {
    auto* m = static_cast<PreloadModel*>(context);
    ++m->visits;
    while (m->pos < m->size) {
        const uint32_t b = m->data[m->pos];
        if (b < 0x80) {
            ++m->pos;
            if (b >= 32) {
                Check(table == kSbcsTable && index == int32_t(b) - 32);
                return;
            }
            continue;
        }
        Check(m->pos + 1 < m->size);
        const uint32_t t = m->data[m->pos + 1];
        m->pos += 2;
        if (b == 0x80 || b == 0xFF || t < 0x40 || t == 0x7F || t == 0xFF) continue;
        Check(table == kDbcsTable && index >= 0 && index < 23940);
        Check(index == int32_t(b - 0x81) * 190 + int32_t(t < 0x80 ? t - 0x40 : t - 0x80 + 63));
        return;
    }
    Check(false);
}

}  // namespace

void FuzzRawNff(const uint8_t* data, size_t size) { FuzzHeader(data, size, false); }
void FuzzGrayFont(const uint8_t* data, size_t size) { FuzzHeader(data, size, true); }

void FuzzPreloadList(const uint8_t* data, size_t size) {
    // An exact-size copy: a read one past the list is a heap overflow that ASan reports.
    std::vector<uint8_t> list(data, data + size);
    PreloadModel model{list.data(), list.size(), 0, 0};
    const size_t visits = WalkPreloadList(list.data(), list.size(), CheckVisit, &model);
    Check(visits == model.visits && visits <= size);
}

}  // namespace vfw_fuzz

#if defined(VFW_FUZZ_READER)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if VFW_FUZZ_READER == 1
    vfw_fuzz::FuzzRawNff(data, size);
#elif VFW_FUZZ_READER == 2
    vfw_fuzz::FuzzGrayFont(data, size);
#else
    vfw_fuzz::FuzzPreloadList(data, size);
#endif
    return 0;
}
#endif
