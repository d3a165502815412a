#include "layers/ColorMapping.h"

namespace vfw {

bool MapColorIndex(const ColorTable* table, int32_t host, int32_t* painter_index) {
    if (host < 0 || !painter_index) return false;
    if (host & kDirectIndexBit) {
        *painter_index = host & ~kDirectIndexBit;
        return true;
    }
    if (!table || !table->entries || host >= table->capacity) return false;
    const ColorTableEntry& e = table->entries[host];
    if (e.state == 0) return false;  // free
    *painter_index = e.painter_index;
    return true;
}

}  // namespace vfw
