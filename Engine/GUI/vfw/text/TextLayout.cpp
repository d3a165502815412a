/*
 * Measures and draws GB2312 strings for a TextContext, using a font engine's glyph slot for
 * metrics and bitmaps and a canvas painter for output. Each exported call forwards to an internal
 * routine that is also listed in the shared codec table. Each routine checks its handles, holds a
 * glyph slot through SlotHold for the whole call, selects GB2312 and the context's direction on
 * it, then walks the text with ReadCharCode. Draw measures first when alignment needs the size,
 * draws any box, then draws each glyph with its effect. DrawIndexed rewrites the context's colour
 * and box flags around Draw and puts them back afterwards.
 */
#include "text/TextLayout.h"

#include <cstddef>
#include <cstring>

#include "layers/Canvas.h"
#include "layers/ColorMapping.h"
#include "render/Painter.h"
#include "text/CharCodes.h"
#include "text/FontEngine.h"

namespace vfw {

// The host record keeps 4-byte pointers on the device, where it is exactly 40 bytes.
static_assert(sizeof(void*) != 4 || (offsetof(TextContext, text_index) == 4 && offsetof(TextContext, scale) == 12 &&
                                     offsetof(TextContext, text_color) == 16 && offsetof(TextContext, codec) == 32 &&
                                     offsetof(TextContext, direction) == 36 && sizeof(TextContext) == 40),
              "TextContext keeps the device's offsets");

namespace {

// Result codes returned by every operation below.
constexpr int32_t kOk = 0;
constexpr int32_t kBadHandle = -1;
constexpr int32_t kNoFace = -5;

// Capability 0x20 has no effect in the painters; the canvas keeps its setting in style byte 5 all
// the same, so the filled box switches it off and back like the others.
constexpr uint32_t kCapStored20 = 0x20;
// A colour of a host index that stands for none.
constexpr uint32_t kNoColour = 0x400;

// The context keeps its face untyped; SetTextFace stores it from an IFontEngine pointer.
IFontEngine* FaceOf(const TextContext* context) { return static_cast<IFontEngine*>(context->face); }

// Sums wrap as the host's 16-bit fields do; every term is computed in 64 bits first.
uint16_t Wrap16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v)); }
// The low 16 bits are read as signed, so 32768 becomes -32768 and 65535 becomes -1.
int16_t WrapPen(int64_t v) { return static_cast<int16_t>(Wrap16(v)); }
// Keeps the low 32 bits of a 64-bit sum, read as signed, for bitmap offsets handed to the painter.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// The candidate is wrapped before the comparison, so 65537 becomes 1 and can lose to a smaller
// running maximum.
uint16_t AtLeast(uint16_t have, int64_t candidate) {
    const uint16_t c = Wrap16(candidate);
    return have > c ? have : c;
}

// How a measuring scale treats each axis.
enum class Factor : uint8_t { kOne, kHalf, kDouble };
struct ScaleFactors {
    Factor x;
    Factor y;
};
// Indexed by TextContext.scale. Index 1, for example, halves both axes.
constexpr ScaleFactors kScales[] = {
    {Factor::kOne, Factor::kOne},      {Factor::kHalf, Factor::kHalf},   {Factor::kHalf, Factor::kOne},
    {Factor::kOne, Factor::kDouble},   {Factor::kDouble, Factor::kOne},  {Factor::kDouble, Factor::kDouble},
};
// Six entries, so scales 0 to 5 are usable; Measure treats any larger scale as unscaled.
constexpr int32_t kScaleCount = static_cast<int32_t>(sizeof kScales / sizeof kScales[0]);

// Halving rounds up for positive values, so 5 gives 3. Integer division truncates toward zero, so
// -5 gives -2.
int64_t Apply(Factor f, int32_t v) {
    switch (f) {
        case Factor::kHalf: return (static_cast<int64_t>(v) + 1) / 2;
        case Factor::kDouble: return 2 * static_cast<int64_t>(v);
        default: return v;
    }
}

// The slot an operation works with, given back when the operation ends. Empty when the face gives
// none (a mixed font without members).
class SlotHold {
public:
    // When CreateGlyphSlot fails, slot_ stays null. Every caller then returns kOk without
    // measuring or drawing.
    explicit SlotHold(IFontEngine* face) : face_(face) {
        if (face_->CreateGlyphSlot(&slot_) != kOk) slot_ = nullptr;
    }
    // Frees the slot only when one was created, so a failed creation frees nothing.
    ~SlotHold() {
        if (slot_) face_->FreeGlyphSlot(slot_);
    }
    // Copying is forbidden so that the slot is freed exactly once.
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
    GlyphSlot* get() const { return slot_; }

private:
    IFontEngine* face_;
    GlyphSlot* slot_ = nullptr;
};

// The order of checks decides the code: a null context or out gives -1 before a missing face gives
// -5. A null text or negative length gives -1 only once a face exists.
int32_t CheckMeasure(const TextContext* context, const uint8_t* text, int32_t length, const TextSize* out) {
    if (!context || !out) return kBadHandle;
    if (!FaceOf(context)) return kNoFace;
    if (!text || length < 0) return kBadHandle;
    return kOk;
}

int32_t Measure(const TextContext* context, const uint8_t* text, int32_t length, TextSize* out) {
    if (const int32_t r = CheckMeasure(context, text, length, out); r != kOk) return r;
    IFontEngine* face = FaceOf(context);
    *out = {0, 0};
    // Taken after *out is zeroed, so a face without a slot leaves the size at (0, 0).
    SlotHold hold(face);
    GlyphSlot* slot = hold.get();
    if (!slot) return kOk;
    // Measuring reads only the record's metrics, so the slot's colour is set to 0.
    face->SetGlyphColour(slot, 0);
    face->SelectEncoding(slot, kEncodingGb2312);
    face->SetDirection(slot, static_cast<int32_t>(context->direction));

    // One routine for both directions: "along" is the axis the text runs on (x when horizontal),
    // "across" the other. The line's extent across is never reset between lines.
    const bool vertical = (context->direction & 1u) != 0;
    // This is a reference into the slot. Each LoadGlyph therefore refreshes the metrics read
    // below, and control codes use whatever the last loaded glyph, or the slot's initial record,
    // left there.
    const GlyphRecord& r = slot->record;
    // With an out-of-range scale, glyphs are still loaded but add nothing. Only tabs and new lines
    // can then grow the size.
    const bool scaled = context->scale < kScaleCount;
    const ScaleFactors f = scaled ? kScales[context->scale] : kScales[0];
    uint16_t total_along = 0, total_across = 0, line_along = 0, line_across = 0;
    int32_t pos = 0;
    uint32_t code = 0;
    while (ReadCharCode(text, length, &pos, &code)) {
        // Read before the switch, from the record as it stands before this code's glyph is loaded.
        const int32_t adv_along = vertical ? r.advanceY : r.advanceX;
        const int32_t adv_across = vertical ? r.advanceX : r.advanceY;
        switch (code) {
            case 0: break;
            case kCodeTab:
                // A tab adds four advances of the current record on both axes.
                line_along = Wrap16(line_along + 4 * static_cast<int64_t>(adv_along));
                line_across = Wrap16(line_across + 4 * static_cast<int64_t>(adv_across));
                break;
            case kCodeNewLine:
                // The line's along extent is folded into the total, and the total is raised to at
                // least one cell. line_across is not cleared, so the next line adds it again: two
                // lines of cell height 16 measure 32 across from the new line plus the final
                // close.
                total_along = AtLeast(total_along, line_along);
                total_across = Wrap16(static_cast<int64_t>(total_across) + line_across);
                total_along = AtLeast(total_along, vertical ? r.cellHeight : r.cellWidth);
                line_along = 0;
                break;
            case kCodeReturn:
                // A return ends the run along the line but adds nothing across.
                total_along = AtLeast(total_along, line_along);
                line_along = 0;
                break;
            default:
                face->LoadGlyph(slot, code);
                if (!scaled) break;
                if (vertical) {
                    line_along = Wrap16(line_along + Apply(f.y, r.advanceY));
                    line_across = AtLeast(line_across, Apply(f.x, r.cellWidth));
                } else {
                    // For example, scale 1 with advanceX 15 adds 8, and cellHeight 16 counts as 8.
                    line_along = Wrap16(line_along + Apply(f.x, r.advanceX));
                    line_across = AtLeast(line_across, Apply(f.y, r.cellHeight));
                }
                break;
        }
    }
    // The last line is closed like a new line, but without the one-cell minimum.
    total_across = Wrap16(static_cast<int64_t>(total_across) + line_across);
    total_along = AtLeast(total_along, line_along);
    *out = vertical ? TextSize{total_across, total_along} : TextSize{total_along, total_across};
    return kOk;
}

// Counts every code, including zero and control codes, and multiplies by the width of the record
// as the slot was created. Five codes of width 16 give width 80; the height is one record height
// whatever the line count.
int32_t MeasureCells(const TextContext* context, const uint8_t* text, int32_t length, TextSize* out) {
    if (const int32_t r = CheckMeasure(context, text, length, out); r != kOk) return r;
    IFontEngine* face = FaceOf(context);
    *out = {0, 0};
    SlotHold hold(face);
    GlyphSlot* slot = hold.get();
    if (!slot) return kOk;
    face->SelectEncoding(slot, kEncodingGb2312);
    face->SetDirection(slot, static_cast<int32_t>(context->direction));
    // Counted in 64 bits so the product does not overflow before Wrap16.
    int64_t count = 0;
    int32_t pos = 0;
    uint32_t code = 0;
    while (ReadCharCode(text, length, &pos, &code)) ++count;
    *out = {Wrap16(count * slot->record.width), Wrap16(slot->record.height)};
    return kOk;
}

// One glyph at pen position (px, py) relative to the raster position (x, y): the first bitmap call
// only moves the raster position to the bitmap's corner, the second draws there.
void DrawGlyph(IPainter* p, const GlyphRecord& r, int32_t x, int32_t y, int32_t px, int32_t py) {
    // A glyph without bits draws nothing; the caller still moves the pen.
    if (!r.bits) return;
    p->SetRasterPos(x, y);
    // A zero-sized bitmap draws nothing but moves the raster by the pen position plus the glyph's
    // bitmap offset.
    p->DrawBitmap(0, 0, Wrap32(static_cast<int64_t>(px) + r.offsetX), Wrap32(static_cast<int64_t>(py) + r.offsetY),
                  r.format, nullptr);
    p->DrawBitmap(r.width, r.height, 0, 0, r.format, r.bits);
}

// The painter and the engine take the colour; a glyph that carries its colour is made again in it.
void UseColour(IPainter* p, IFontEngine* face, GlyphSlot* slot, uint32_t colour, uint32_t code) {
    p->SetColorARGB(colour);
    face->SetGlyphColour(slot, colour);
    if (slot->record.format < kGlyphMono1) face->LoadGlyph(slot, code);
}

// The box around the text. The corner vertices would follow the reserved primitive slot, which
// takes no arguments in this painter interface: what remains are the state changes around it, and
// they take effect.
void DrawBox(IPainter* p, const DrawStyle* style, const TextContext* context, int32_t x, int32_t y) {
    // The filled box uses outline_color and the outlined box box_color. When both flags are set,
    // the filled box wins.
    const bool filled = (context->flags & kTextFilledBox) != 0;
    p->SetColorARGB(filled ? context->outline_color : context->box_color);
    int32_t px = 0, py = 0, pz = 0;
    p->ProjectPoint(static_cast<float>(x), static_cast<float>(y), 1.0f, &px, &py, &pz);
    p->PushState();
    if (filled) {
        p->Disable(kCapStored20);
        p->Disable(CAP_POLYGON_PATTERN);
    } else {
        p->SetLineWidth(1, 0);
        p->Disable(CAP_LINE_STIPPLE);
    }
    p->Reserved17();
    for (int corner = 0; corner < 4; ++corner) p->Reserved23();
    p->Reserved18();
    if (filled) {
        // Switched back on only where the canvas style records them as on, so a capability that
        // was off stays off.
        if (style->caps[6]) p->Enable(CAP_POLYGON_PATTERN);
        if (style->caps[5]) p->Enable(kCapStored20);
    } else {
        // A style line width of 0 leaves the width at 1.
        if (style->line_width != 0) p->SetLineWidth(style->line_width, 0);
        if (style->caps[3]) p->Enable(CAP_LINE_STIPPLE);
    }
    // The state is popped only when the style's state_pushed is false.
    if (!style->state_pushed) p->PopState();
}

// The eight neighbours of the outline effect, in drawing order.
constexpr int8_t kOutline[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// Checks run canvas, painter and style before the face, so a context without a face on a bad
// canvas gives -1, not -5.
int32_t Draw(Canvas* canvas, const TextContext* context, const uint8_t* text, int32_t length, int32_t x, int32_t y,
             [[maybe_unused]] int32_t rotation, int32_t alignment) {
    // The rotation would only turn the box's corners, which the painter does not take (see DrawBox).
    if (!canvas || !canvas->painter || !canvas->style || !context) return kBadHandle;
    IFontEngine* face = FaceOf(context);
    if (!face) return kNoFace;
    if (!text || length < 0) return kBadHandle;
    IPainter* p = canvas->painter;
    const DrawStyle* style = canvas->style;

    SlotHold hold(face);
    GlyphSlot* slot = hold.get();
    if (!slot) return kOk;
    face->SelectEncoding(slot, kEncodingGb2312);
    face->SetDirection(slot, static_cast<int32_t>(context->direction));

    // The pen starts at the style's bitmap offset, relative to the raster position (x, y).
    int16_t pen_x = WrapPen(style->bitmap_x);
    int16_t pen_y = WrapPen(style->bitmap_y);
    TextSize size{0, 0};
    bool measured = false;
    // Right alignment moves the pen left by the whole measured width and centre by half of it:
    // width 101 centred moves 50.
    if (alignment == kAlignRight || alignment == kAlignCentre) {
        // The checks Measure repeats have already passed here, so its result is not examined.
        Measure(context, text, length, &size);
        measured = true;
        pen_x = WrapPen(pen_x - static_cast<int64_t>(alignment == kAlignRight ? size.width : size.width / 2));
    }
    if (context->flags & (kTextOutlinedBox | kTextFilledBox)) {
        if (!measured) Measure(context, text, length, &size);
        DrawBox(p, style, context, x, y);
    }

    const uint32_t text_colour = context->text_color;
    p->SetColorARGB(text_colour);
    face->SetGlyphColour(slot, text_colour);
    const bool horizontal = (context->direction & 2u) != 0;
    const int effect = context->flags & kTextEffectMask;
    const GlyphRecord& r = slot->record;
    int32_t pos = 0;
    uint32_t code = 0;
    while (ReadCharCode(text, length, &pos, &code)) {
        switch (code) {
            // Zero codes neither draw nor move the pen.
            case 0: continue;
            case kCodeTab:
                pen_x = WrapPen(pen_x + 4 * static_cast<int64_t>(r.advanceX));
                pen_y = WrapPen(pen_y + 4 * static_cast<int64_t>(r.advanceY));
                continue;
            case kCodeNewLine:
                // A new line first moves both pens by one cell, then falls through to the return's
                // reset of the pen position.
                pen_x = WrapPen(static_cast<int64_t>(pen_x) + r.cellWidth);
                pen_y = WrapPen(static_cast<int64_t>(pen_y) + r.cellHeight);
                [[fallthrough]];
            case kCodeReturn:
                // Pen 0 is the raster position: the next line starts at x (or y), not aligned.
                if (horizontal) {
                    pen_x = 0;
                } else {
                    pen_y = 0;
                }
                continue;
            default: break;
        }
        // When the load fails, nothing is drawn, but the pen still advances by whatever the record
        // holds.
        if (face->LoadGlyph(slot, code) == kOk) {
            // Blending is off for 1-bit mono glyphs and on for every other format.
            if (r.format == kGlyphMono1) {
                p->Disable(CAP_BLEND);
            } else {
                p->Enable(CAP_BLEND);
            }
            switch (effect) {
                case 0: DrawGlyph(p, r, x, y, pen_x, pen_y); break;
                // The shadow is drawn at (+1, +1) and (+1, 0), then the glyph in the text colour
                // on top.
                case 1:
                    UseColour(p, face, slot, context->shadow_color, code);
                    DrawGlyph(p, r, x, y, pen_x + 1, pen_y + 1);
                    DrawGlyph(p, r, x, y, pen_x + 1, pen_y);
                    UseColour(p, face, slot, text_colour, code);
                    DrawGlyph(p, r, x, y, pen_x, pen_y);
                    break;
                case 2:
                case 3:
                    // Draws the glyph in the outline colour at each of the eight neighbours, then
                    // in the text colour at the pen.
                    UseColour(p, face, slot, context->outline_color, code);
                    for (const auto& d : kOutline) DrawGlyph(p, r, x, y, pen_x + d[0], pen_y + d[1]);
                    UseColour(p, face, slot, text_colour, code);
                    DrawGlyph(p, r, x, y, pen_x, pen_y);
                    break;
                default: break;  // effects 4 to 15 draw nothing; the pen still moves
            }
        }
        pen_x = WrapPen(static_cast<int64_t>(pen_x) + r.advanceX);
        pen_y = WrapPen(static_cast<int64_t>(pen_y) + r.advanceY);
    }
    return kOk;
}

int32_t DrawIndexed(const PaletteManager* palettes, Canvas* canvas, TextContext* context, const uint8_t* text,
                    int32_t length, int32_t x, int32_t y, int32_t alignment) {
    // Only the canvas and context are checked here; Draw checks the rest.
    if (!canvas || !context) return kBadHandle;
    const uint32_t kept_colour = context->text_color;
    const uint8_t kept_flags = context->flags;
    const uint32_t colour = HostIndexColor(palettes, canvas->colors, context->text_index);
    // A text index without a colour draws nothing, returns 0 and leaves the context untouched.
    if (colour == kNoColour) return kOk;
    context->text_color = colour;
    // The context's own box flags are dropped and effect bits kept. The filled box is on only when
    // the back index gives a colour.
    uint8_t flags = static_cast<uint8_t>(kept_flags & ~(kTextOutlinedBox | kTextFilledBox));
    if (HostIndexColor(palettes, canvas->colors, context->back_index) != kNoColour) flags |= kTextFilledBox;
    context->flags = flags;
    const int32_t r = Draw(canvas, context, text, length, x, y, 0, alignment);
    // Restored whatever Draw returned.
    context->text_color = kept_colour;
    context->flags = kept_flags;
    return r;
}

// The codec's reserved operation does nothing and reports 0.
int32_t Reserved(Canvas*, const TextContext*, const uint8_t*, int32_t, int32_t, int32_t, int32_t) { return kOk; }

// Entries follow the order of TextCodec's fields.
constexpr TextCodec kGb2312Codec = {&Measure, &MeasureCells, &Draw, &DrawIndexed, &Reserved};

}  // namespace

const TextCodec* Gb2312TextCodec() { return &kGb2312Codec; }

const TextCodec* TextCodecFor(const char* encoding) {
    // The name must match exactly, case included. A null name gives null.
    return encoding && std::strcmp(encoding, kEncodingGb2312) == 0 ? &kGb2312Codec : nullptr;
}

void InitTextContext(TextContext* context, IFontEngine* face) {
    SetTextFace(context, face);
    context->text_index = 0x403;
    // 0x400 is kNoColour, so DrawIndexed draws no box for a fresh context.
    context->back_index = 0x400;
    context->reserved8 = 0x402;
    context->reserved10 = 0;
    context->reserved11 = 0;
    context->scale = 0;
    context->flags = 0;
    context->text_color = 3;
    context->outline_color = 0;
    context->box_color = 2;
    context->shadow_color = 2;
    context->direction = kDirectionHorizontal;
}

// The codec is always GB2312, whatever face is given.
void SetTextFace(TextContext* context, IFontEngine* face) {
    context->face = face;
    context->codec = &kGb2312Codec;
}

// The exported calls reach the same routines as the codec table.
int32_t MeasureText(const TextContext* context, const uint8_t* text, int32_t length, TextSize* out) {
    return Measure(context, text, length, out);
}

int32_t MeasureTextCells(const TextContext* context, const uint8_t* text, int32_t length, TextSize* out) {
    return MeasureCells(context, text, length, out);
}

int32_t DrawString(Canvas* canvas, const TextContext* context, const uint8_t* text, int32_t length, int32_t x,
                   int32_t y, int32_t rotation, int32_t alignment) {
    return Draw(canvas, context, text, length, x, y, rotation, alignment);
}

int32_t DrawStringIndexed(const PaletteManager* palettes, Canvas* canvas, TextContext* context,
                          const uint8_t* text, int32_t length, int32_t x, int32_t y, int32_t alignment) {
    return DrawIndexed(palettes, canvas, context, text, length, x, y, alignment);
}

}  // namespace vfw
