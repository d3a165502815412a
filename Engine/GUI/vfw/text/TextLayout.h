// The text layer between the host's TextContext records and the font engines: measuring strings,
// and drawing them on a canvas through its painter with alignment, boxes and effects. Every
// operation makes its own glyph slot and gives it back before it returns; glyph bitmaps go to the
// painter as the engine delivers them, never copied.
#pragma once

#include <cstdint>

#include "vfw.h"

namespace vfw {

class IFontEngine;
class PaletteManager;

// What TextContext.flags holds.
inline constexpr uint8_t kTextEffectMask = 0x0F;  // 0 none, 1 shadow, 2 or 3 outline, others: not drawn
inline constexpr uint8_t kTextOutlinedBox = 0x20;
inline constexpr uint8_t kTextFilledBox = 0x40;

// Drawing alignments (anything else leaves the pen where the bitmap offset puts it).
inline constexpr int32_t kAlignRight = 2;
inline constexpr int32_t kAlignCentre = 3;

// A measured size; sums wrap at 16 bits.
struct TextSize {
    uint16_t width;
    uint16_t height;
};

// The operations an encoding offers the exports, in this order.
struct TextCodec {
    int32_t (*measure)(const TextContext* context, const uint8_t* text, int32_t length, TextSize* out);
    int32_t (*measure_cells)(const TextContext* context, const uint8_t* text, int32_t length, TextSize* out);
    int32_t (*draw)(Canvas* canvas, const TextContext* context, const uint8_t* text, int32_t length, int32_t x,
                    int32_t y, int32_t rotation, int32_t alignment);
    // Colours come from host indices, which need the engine's palettes.
    int32_t (*draw_indexed)(const PaletteManager* palettes, Canvas* canvas, TextContext* context,
                            const uint8_t* text, int32_t length, int32_t x, int32_t y, int32_t alignment);
    int32_t (*reserved)(Canvas* canvas, const TextContext* context, const uint8_t* text, int32_t length, int32_t x,
                        int32_t y, int32_t value);
};

// The table of the one encoding there is, "GB2312": built once, shared by every context.
const TextCodec* Gb2312TextCodec();
// The table for an encoding name, or null.
const TextCodec* TextCodecFor(const char* encoding);

// Writes the face, the GB2312 codec and every default a fresh context has.
void InitTextContext(TextContext* context, IFontEngine* face);
// Replaces the face and the codec only.
void SetTextFace(TextContext* context, IFontEngine* face);

// The results below: 0; -1 for a null context, canvas or out, a canvas without painter or style, a
// null text or a negative length; -5 for a context without face. A face that gives no glyph slot
// measures (0, 0) and draws nothing.

// The size of the text as the context's scale and direction lay it out. A new line adds the tallest
// cell met so far in the string, never reset between lines.
int32_t MeasureText(const TextContext* context, const uint8_t* text, int32_t length, TextSize* out);
// Every code counts one cell of the slot's initial record; no glyph is loaded.
int32_t MeasureTextCells(const TextContext* context, const uint8_t* text, int32_t length, TextSize* out);
// Draws the text with its pen starting at the bitmap offset relative to the raster position (x, y);
// a new line goes back to x (or y). Blending is switched per glyph and left as the last glyph needed.
int32_t DrawString(Canvas* canvas, const TextContext* context, const uint8_t* text, int32_t length, int32_t x,
                   int32_t y, int32_t rotation, int32_t alignment);
// DrawString with the text colour of host index textIndex and the filled box on unless backIndex
// has no colour (0x400); the context's colour and flags are put back afterwards.
int32_t DrawStringIndexed(const PaletteManager* palettes, Canvas* canvas, TextContext* context,
                          const uint8_t* text, int32_t length, int32_t x, int32_t y, int32_t alignment);

}  // namespace vfw
