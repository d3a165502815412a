// What a font engine hands to the text layout for one character: the bitmap, where it sits
// relative to the pen (the top-left of the character cell, not a baseline) and how far the pen
// moves. Horizontal records have cellWidth 0 and advanceY 0; vertical ones cellHeight 0 and
// advanceX 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw {

// The source type of the painter's bitmap operation, so that the layout passes bitmaps on as they
// are. Formats below 9 carry their own colour and are loaded again after a colour change.
enum GlyphFormat : int32_t {
    kGlyphArgb8888 = 5,    // 32-bit 0xAARRGGBB per pixel
    kGlyphMono1 = 9,       // 1 bit per pixel, rows of whole bytes, leftmost pixel in the top bit
    kGlyphCoverage8 = 10,  // 8-bit coverage per pixel
    kGlyphCoverage4 = 11,  // 4-bit coverage, rows padded to whole bytes
    kGlyphCoverage2 = 12,  // 2-bit coverage, rows padded to whole bytes
};

struct GlyphRecord {
    int32_t width;
    int32_t height;
    int32_t advanceX;
    int32_t advanceY;
    int32_t offsetX;
    int32_t offsetY;
    int32_t cellWidth;   // column width of vertical layout and of a new line
    int32_t cellHeight;  // line height of horizontal layout and of a new line
    int32_t format;      // a GlyphFormat
    const uint8_t* bits;  // null: nothing to draw
};

// Engines and the layout address the fields by their place in the record.
static_assert(offsetof(GlyphRecord, width) == 0 && offsetof(GlyphRecord, cellHeight) == 28 &&
                  offsetof(GlyphRecord, format) == 32,
              "the record's integer fields come first, in order");

}  // namespace vfw
