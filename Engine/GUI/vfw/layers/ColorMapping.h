// Host colour indices to painter palette indices. A host index with bit 0x400 set names a painter
// index directly; any other index is an entry number of the host's colour table.
#pragma once

#include <cstdint>

#include "vfw.h"

namespace vfw {

class PaletteManager;

inline constexpr int32_t kDirectIndexBit = 0x400;

// The painter index of host index `host` through `table` (which may be null). False for a negative
// index, and, unless the index is direct, without a table, for an index not below its capacity,
// for a table without entries and for a free entry; `*painter_index` is then left alone.
bool MapColorIndex(const ColorTable* table, int32_t host, int32_t* painter_index);

// The painter index of a host index, 0 when it does not map: what the drawing exports draw with.
inline int32_t PainterIndexOrZero(const ColorTable* table, int32_t host) {
    int32_t index = 0;
    return MapColorIndex(table, host, &index) ? index : 0;
}

// The 0xAARRGGBB colour of host index `host`, for text: the entry's colour when the index is below the
// table's used count; otherwise the colour of palette entry (host without bit 0x400) of the table's
// palette (palette 1 without a table or palette number), or of its entry 0 when that entry is outside
// the palette or not in use. 0 when there is no such palette.
uint32_t HostIndexColor(const PaletteManager* palettes, const ColorTable* table, int32_t host);

}  // namespace vfw
