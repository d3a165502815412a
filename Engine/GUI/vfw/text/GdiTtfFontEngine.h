// GdiTtfTYPE: TrueType faces rendered by the platform's GDI. Every glyph is the full W x H cell,
// drawn anti-aliased white on black into a 16-bit bitmap and turned into 32-bit pixels whose alpha
// is the rendered intensity and whose colour is the slot's. The GDI objects one glyph needs (a
// RenderContext) are pooled per engine, so slots are cheap to make and free from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/FontEngine.h"

namespace vfw {

// FACE/FILE/W/H: the GDI face name (GB2312, at most 51 bytes), the font file to install when the
// face is missing (relative to the font folder, at most 259 bytes), the cell width and height.
// False when FACE, FILE or W is not followed by '/', or a name is too long. The numbers read as
// decimal (blanks and a sign may lead; values beyond 32 bits stop at the nearest limit).
struct GdiTtfAttribute {
    char face[52];
    char file[260];
    int32_t width;
    int32_t height;
};
bool SplitGdiTtfAttribute(const char* attribute, GdiTtfAttribute* out);

// Bytes between the rows of a 16-bit DIB: 2 x width padded to a multiple of 4.
constexpr size_t GdiDibStride(int32_t width) { return (static_cast<size_t>(width) * 2 + 3) / 4 * 4; }

// One rendered pixel as a glyph pixel: 0 stays 0; otherwise the colour's RGB with the green field
// of the 5-6-5 pixel as the top six bits of alpha (the white-on-black rendering makes every field
// the intensity, and green has the most bits).
constexpr uint32_t GdiPixelToGlyph(uint16_t pixel, uint32_t colour) {
    return pixel == 0 ? 0u : (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(pixel & 0xFFE0u) << 21);
}

// The whole cell: DIB rows GdiDibStride(width) bytes apart into `out`, width pixels per row.
void ConvertGdiCell(const uint8_t* dib, int32_t width, int32_t height, uint32_t colour, uint32_t* out);

// The colour of a slot before its first SetGlyphColour: white, as the GDI renders.
inline constexpr uint32_t kGdiTtfDefaultColour = 0x00FFFFFFu;

// Makes an engine and loads it from the attribute: the engine with one reference, or null when the
// attribute is malformed or a cell side lies outside 1 .. the platform's longest bitmap side.
IFontEngine* MakeGdiTtfFontEngine(const char* attribute);

}  // namespace vfw
