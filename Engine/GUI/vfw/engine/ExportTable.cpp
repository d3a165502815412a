/*
 * Builds the export table from Ordinals.inc and looks entries up by ordinal number. The include is
 * expanded twice: once into entries holding each function's name and address, and once into a bare
 * ordinal array. A compile-time check requires that array to rise strictly, which is what lets
 * FindOrdinal binary-search the table.
 */
#include "engine/ExportTable.h"

#include <algorithm>
#include <iterator>

#include "vfw.h"

namespace vfw {

const OrdinalEntry kOrdinalTable[] = {
#define VFW_ORDINAL(ordinal, function) {ordinal, #function, reinterpret_cast<void*>(&function)},
#include "engine/Ordinals.inc"
#undef VFW_ORDINAL
};
const size_t kOrdinalCount = std::size(kOrdinalTable);

namespace {
constexpr uint32_t kOrdinals[] = {
#define VFW_ORDINAL(ordinal, function) ordinal,
#include "engine/Ordinals.inc"
#undef VFW_ORDINAL
};
constexpr bool StrictlyAscending() {
    for (size_t i = 1; i < std::size(kOrdinals); ++i) {
        if (kOrdinals[i] <= kOrdinals[i - 1]) return false;
    }
    return true;
}
static_assert(StrictlyAscending(), "the export table must list each ordinal once, in ascending order");
}  // namespace

const OrdinalEntry* FindOrdinal(uint32_t ordinal) {
    const OrdinalEntry* end = kOrdinalTable + kOrdinalCount;
    const OrdinalEntry* it = std::lower_bound(kOrdinalTable, end, ordinal,
                                              [](const OrdinalEntry& e, uint32_t o) { return e.ordinal < o; });
    // Only an exact match counts: an ordinal in a gap, say 5 between entries 4 and 7, lands on 7
    // and gives null.
    return (it != end && it->ordinal == ordinal) ? it : nullptr;
}

}  // namespace vfw

extern "C" VFW_API void* VFW_Get_Proc_By_Ordinal(uint32_t ordinal) {
    const vfw::OrdinalEntry* entry = vfw::FindOrdinal(ordinal);
    return entry ? entry->function : nullptr;
}
