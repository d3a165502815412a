// The outline font engine: any font FreeType opens, at one pixel size, as 8-bit coverage glyphs
// (1-bit for fonts whose embedded bitmaps are mono). Rendered glyphs live in the size cache of the
// face's (tag, file, width, height), shared through the OutlineFontStore; faces that differ only
// in the extra advance or the extra y offset draw from one cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "text/FontEngine.h"
#include "text/OutlineFontStore.h"

namespace vfw {

// The file attribute TAG/FILE/W/H, optionally followed by /DX or /DX/DY.
struct FftFontAttribute {
    char tag[kSizeCacheTagSize];
    char file[kSizeCacheFileSize];
    int32_t width;
    int32_t height;
    int32_t dx;  // added to every advance
    int32_t dy;  // added to every y offset
};

// False when TAG, FILE or W is not followed by '/', or TAG or FILE is too long for its field.
// Numbers are decimal after optional blanks and one sign, up to the first other character (no
// digits: 0; values beyond 32 bits stop at the nearest limit). DX is the number after the next '/'
// after H's, DY the number after the '/' after that.
bool SplitFftFontAttribute(const char* attribute, FftFontAttribute* out);

// The line's baseline in pixels below its top: the ascender plus the line gap at the face's pixel
// size, (height + descender) * y_ppem / units_per_EM truncated toward zero. A face without design
// units (a bitmap font) gives its size's ascender instead.
int32_t FftBaseline(int32_t height, int32_t descender, int32_t y_ppem, int32_t units_per_em, int32_t ascender_pixels);

// The slot: the record, the own bitmap buffer ((W + 1) * (H + 1) * 4 bytes, after the slot), the
// colour (stored only) and the cache entry it draws from, if any.
struct FftGlyphSlot {
    GlyphSlot head;
    uint8_t* buffer;
    uint32_t buffer_size;
    uint32_t colour;
    SizeCacheEntry* entry;
};
static_assert(std::is_standard_layout_v<FftGlyphSlot> && offsetof(FftGlyphSlot, head) == 0,
              "a slot begins with its record");

// Makes an engine and loads it from the attribute: one reference, or null when the attribute is
// refused, the store has no FreeType library, the file does not open as a font, W or H is below 1,
// or a slot's buffer would not fit the engine's memory.
IFontEngine* MakeFftFontEngine(const char* attribute, OutlineFontStore* store);

}  // namespace vfw
