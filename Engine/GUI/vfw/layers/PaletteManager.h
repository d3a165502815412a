// The palette manager: the palettes of the <PaletteManager> section of layermanager.xml by palette
// number, each with its ColorMap (which entries are shared and how many host colour-table entries use
// each), and the allocation of palette entries into host colour tables.
#pragma once

#include <cstdint>

#include "platform/PlatformComponents.h"
#include "vfw.h"

namespace vfw {

class IPainter;
class IPalette;
class LayerManager;

// One palette and the bookkeeping of its entries.
struct ColorMap {
    IPalette* palette = nullptr;  // referenced
    int32_t count = 0;            // the palette's entries
    uint8_t* shared = nullptr;    // one per entry: 1 when several host entries may use it
    int32_t* refs = nullptr;      // one per entry: how many colour-table entries use it
    ISemaphore* lock = nullptr;   // taken by allocate, release and change
    // Called after an entry's colour changed; none is installed.
    void (*change_hook)(ColorMap* map, int32_t index) = nullptr;

    bool InUse(int32_t index) const { return index >= 0 && index < count && refs[index] > 0; }
};

// Where the section reader gets its palettes and the painters that use them. The engine's own
// source is the layer manager (its Display and its layers); tests give their own.
class PaletteSource {
public:
    // A new palette of `count` entries (one reference for the caller), or null.
    virtual IPalette* CreatePalette(int32_t count) = 0;
    // The painter of the layer of that group index and order, or null when there is none (borrowed).
    virtual IPainter* LayerPainter(int32_t group, int32_t order) = 0;

protected:
    ~PaletteSource() = default;
};

// Allocation modes of VFW_Alloc_Color.
enum AllocMode : int32_t {
    kAllocShared = 1,
    kAllocPrivate = 2,
    kAllocDirect1 = 3,
    kAllocDirect0 = 4,
    kAllocNearest = 5,
};

// Colour-table entry states.
enum EntryState : uint8_t {
    kEntryFree = 0,
    kEntryShared = 1,
    kEntryPrivate = 2,
    kEntryDirect1 = 3,
    kEntryDirect0 = 4,
};

class PaletteManager {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    static PaletteManager* Create();
    static void Destroy(PaletteManager* manager);

    // Reads the section that starts at `section` (the text at "<PaletteManager>", or null for a missing
    // section) into palettes. The reader works on its own copy of the section (up to
    // "</PaletteManager>", or the end of the text), so the caller's text is left as it was. Malformed
    // groups are skipped; loading never fails.
    void Load(const char* section, PaletteSource& source);
    // The same with the layer manager's Display and layers.
    void Load(const char* section, LayerManager* layers);

    // The ColorMap of a palette number, or null.
    ColorMap* Find(int32_t number) const;
    // Alias names recorded for a palette number (written at load, read by nothing but tests).
    int32_t AliasCount(int32_t number) const;
    const char* Alias(int32_t number, int32_t i) const;

    // Allocation into a host colour table (the table is valid: entries present, capacity >= 0).
    // VFW_OK, VFW_E_NO_COLOR, VFW_E_HANDLE for an unknown mode, VFW_E_NOT_STARTED when palette
    // `number` does not exist (nothing is then changed).
    int32_t Alloc(ColorTable* table, int32_t host, uint32_t colour, int32_t mode, int32_t number);
    // Releases entry `host` of the table (when it is in use and the table's palette exists).
    void Release(ColorTable* table, int32_t host);
    // Releases every entry of the table.
    void ReleaseAll(ColorTable* table);
    // A private entry takes a new colour, in the table and in the palette.
    void Change(ColorTable* table, int32_t host, uint32_t colour);

private:
    struct Numbered {
        int32_t number;
        ColorMap* map;
    };
    struct AliasRecord {
        int32_t number;
        char* name;
    };

    PaletteManager() = default;
    ~PaletteManager();

    void AddGroup(int32_t number, int32_t size, const int32_t (*users)[2], int32_t user_count,
                  char* const* aliases, int32_t alias_count, PaletteSource& source);
    void Insert(int32_t number, ColorMap* map);
    void AddAlias(int32_t number, const char* name, int32_t length);
    void SetEntryEverywhere(int32_t index, uint32_t colour);

    Numbered* maps_ = nullptr;  // ordered by number
    int32_t map_count_ = 0;
    int32_t map_capacity_ = 0;
    AliasRecord* aliases_ = nullptr;
    int32_t alias_count_ = 0;
    int32_t alias_capacity_ = 0;
};

// Makes a host colour opaque when its top byte is 0.
constexpr uint32_t OpaqueHostColor(uint32_t c) { return c < 0x1000000u ? c + 0xFF000000u : c; }
// A 16-bit host colour as 0xAARRGGBB (opaque): the low nibble of each channel goes to its high nibble,
// bits 12 to 15 fill single low bits of blue, green and red.
constexpr uint32_t WidenColor16(uint32_t c) {
    const uint32_t wide = ((c & 0xFu) << 4) | ((c & 0xF0u) << 8) | ((c & 0xF00u) << 12) | ((c >> 12 & 1u) << 3) |
                          ((c >> 13 & 1u) << 10) | ((c >> 14 & 1u) << 11) | ((c >> 15 & 1u) << 19);
    return OpaqueHostColor(wide);
}

// True when a host colour table can be used: not null, entries present, capacity not negative.
inline bool UsableColorTable(const ColorTable* table) {
    return table && table->entries && table->capacity >= 0;
}

}  // namespace vfw
