// Host colour tables: allocating palette entries into them, releasing and changing them, and lookups.
// Tables belong to the host and are not locked; the palette's bookkeeping is, per palette.
#include <cstdint>
#include <cstring>

#include "engine/Engine.h"
#include "layers/PaletteManager.h"
#include "vfw.h"

using namespace vfw;

namespace {

// True for a host index from 0 up to capacity minus 1; used plays no part.
bool EntryOf(const ColorTable* table, int32_t host) { return host >= 0 && host < table->capacity; }

}  // namespace

extern "C" {

// Zeroes all capacity entries, not only the used ones, and sets palette to -1, which
// VFW_Free_Colors reads as nothing to release. Returns the table, or null for an unusable one.
VFW_API ColorTable* VFW_Reset_Color_Table(ColorTable* table) {
    if (!UsableColorTable(table)) return nullptr;
    std::memset(table->entries, 0, static_cast<size_t>(table->capacity) * sizeof(ColorTableEntry));
    table->used = 0;
    table->palette = -1;
    return table;
}

VFW_API int32_t VFW_Alloc_Color(ColorTable* table, int32_t host, uint32_t colour, int32_t mode, int32_t palette) {
    if (!UsableColorTable(table)) return VFW_E_HANDLE;
    PaletteManager* palettes = EnginePaletteManager();
    if (!palettes) return VFW_E_NOT_STARTED;
    // The colour is made opaque before the palette manager sees it, and the manager's result is
    // passed back unchanged.
    return palettes->Alloc(table, host, OpaqueHostColor(colour), mode, palette);
}

VFW_API int32_t VFW_Alloc_Color_16(ColorTable* table, int32_t host, uint32_t colour, int32_t mode) {
    // A 16-bit colour is widened first and always goes to palette 0.
    return VFW_Alloc_Color(table, host, WidenColor16(colour), mode, 0);
}

VFW_API int32_t VFW_Free_Color(ColorTable* table, int32_t host) {
    if (!UsableColorTable(table)) return VFW_E_HANDLE;
    PaletteManager* palettes = EnginePaletteManager();
    if (!palettes) return VFW_E_NOT_STARTED;
    // Only this entry: the others keep their palette entries referenced until they are released.
    palettes->Release(table, host);
    return VFW_OK;
}

VFW_API int32_t VFW_Free_Colors(ColorTable* table) {
    if (!UsableColorTable(table)) return VFW_E_HANDLE;
    PaletteManager* palettes = EnginePaletteManager();
    if (!palettes) return VFW_E_NOT_STARTED;
    // A table with palette -1 holds no palette entries, so only the reset runs.
    if (table->palette != -1) palettes->ReleaseAll(table);
    VFW_Reset_Color_Table(table);
    return VFW_OK;
}

VFW_API int32_t VFW_Change_Color(ColorTable* table, int32_t host, uint32_t colour) {
    if (!UsableColorTable(table)) return VFW_E_HANDLE;
    PaletteManager* palettes = EnginePaletteManager();
    if (!palettes) return VFW_E_NOT_STARTED;
    palettes->Change(table, host, OpaqueHostColor(colour));
    return VFW_OK;
}

VFW_API int32_t VFW_Get_Color_Count(ColorTable* table, int32_t* count) {
    if (!UsableColorTable(table) || !count) return VFW_E_HANDLE;
    *count = table->used;
    return VFW_OK;
}

VFW_API int32_t VFW_Get_Color(ColorTable* table, int32_t host, int32_t* colour) {
    if (!UsableColorTable(table) || !colour || !EntryOf(table, host)) return VFW_E_HANDLE;
    *colour = table->entries[host].color;
    return VFW_OK;
}

VFW_API int32_t VFW_Find_Colors(ColorTable* table, const uint32_t* colours, uint16_t* results, int32_t count) {
    if (!UsableColorTable(table) || !colours || !results || count < 0) return VFW_E_HANDLE;
    // Entries past capacity are never read, even when used is larger.
    const int32_t used = table->used < table->capacity ? table->used : table->capacity;
    for (int32_t i = 0; i < count; ++i) {
        // Only the low 24 bits are compared: for 0x12345678 that is 0x345678.
        const uint32_t wanted = colours[i] & 0xFFFFFFu;
        uint16_t found = 0;
        for (int32_t h = 0; h < used; ++h) {
            const ColorTableEntry& e = table->entries[h];
            // Direct index 0 stands for no colour of its own; a released entry for none at all.
            if (e.state == kEntryDirect0 || e.state == kEntryFree) continue;
            if ((static_cast<uint32_t>(e.color) & 0xFFFFFFu) == wanted) {
                // The first matching entry wins. A colour that matches none yields 0, the same
                // value a match at entry 0 gives.
                found = static_cast<uint16_t>(h);
                break;
            }
        }
        results[i] = found;
    }
    return VFW_OK;
}

// Always answers VFW_E_NOT_STARTED, whether the engine has started or not.
VFW_API int32_t VFW_Unsupported_32(void) { return VFW_E_NOT_STARTED; }

}  // extern "C"
