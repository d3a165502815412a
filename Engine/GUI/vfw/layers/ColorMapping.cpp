/*
 * Maps host colour indices through the host's colour table, either to a painter palette index for
 * drawing or to a colour for text; the colour lookup falls back to a palette from the palette
 * manager when the table does not cover the index.
 */
#include "layers/ColorMapping.h"

#include "layers/PaletteManager.h"
#include "render/Palette.h"

namespace vfw {

bool MapColorIndex(const ColorTable* table, int32_t host, int32_t* painter_index) {
    if (host < 0 || !painter_index) return false;
    // A direct index needs no table: 0x405 maps to painter index 5 even when table is null.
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

uint32_t HostIndexColor(const PaletteManager* palettes, const ColorTable* table, int32_t host) {
    // Only entries below the used count give their own colour; any other index goes to the palette
    // below.
    if (table && table->entries && host >= 0 && host < table->used && host < table->capacity) {
        return static_cast<uint32_t>(table->entries[host].color);
    }
    const int32_t number = table && table->palette != -1 ? table->palette : 1;
    const ColorMap* map = palettes ? palettes->Find(number) : nullptr;
    if (!map) return 0;
    int32_t index = host & ~kDirectIndexBit;
    // An index the palette does not hold falls back to its entry 0 instead of failing.
    if (!map->InUse(index)) index = 0;
    uint32_t colour = 0;
    map->palette->GetEntry(index, &colour);
    return colour;
}

}  // namespace vfw
