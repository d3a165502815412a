// Fuzz target of the BDF parser: any bytes as a font file. Whatever the lines say, the table holds at
// most the room CHARS gave, sorted by code; every bitmap is exactly its box (the sanitizer checks each
// byte read), within the budget, and present exactly when the box has width and height; every code
// stored is found again, at a record of that code.
#include <cstddef>
#include <cstdint>

#include "platform/Memory.h"
#include "text/BdfFontEngine.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool allocator = vfw::VfwCreateAllocator();
    Check(allocator);
    vfw::BdfGlyphTable table;
    vfw::ParseBdfText(reinterpret_cast<const char*>(data), size, &table);
    Check(table.Count() >= 0 && table.Count() <= table.Room() && table.Room() <= vfw::BdfGlyphTable::kMaxRoom);
    unsigned sum = 0;
    for (int32_t i = 0; i < table.Count(); ++i) {
        const vfw::GlyphRecord& r = table.At(i);
        Check(i == 0 || table.CodeAt(i - 1) <= table.CodeAt(i));
        Check(r.format == vfw::kGlyphMono1 && r.cellWidth == 0 && r.width >= 0 && r.height >= 0);
        Check((r.bits != nullptr) == (r.width > 0 && r.height > 0));
        if (r.bits) {
            const uint64_t bytes = (uint64_t{static_cast<uint32_t>(r.width)} + 7) / 8 * static_cast<uint32_t>(r.height);
            Check(bytes <= vfw::kBdfBitmapMax);
            for (uint64_t k = 0; k < bytes; ++k) sum += r.bits[k];
        }
        if (table.CodeAt(i) == vfw::kBdfNoCode) continue;
        const vfw::GlyphRecord* found = table.Find(static_cast<uint32_t>(table.CodeAt(i)));
        Check(found != nullptr);
        bool same_code = false;
        for (int32_t j = 0; j < table.Count(); ++j) same_code |= found == &table.At(j) && table.CodeAt(j) == table.CodeAt(i);
        Check(same_code);
    }
    // Keeps the reads above from being dropped.
    Check(sum != 0xFFFFFFFFu);
    return 0;
}
