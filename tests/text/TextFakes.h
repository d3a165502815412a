// Stand-ins for the text layer's tests: a fixed-cell font engine that records its calls (8x16
// single-byte and 16x16 double-byte cells, one bitmap for all, a format chosen per test), and a
// painter that records the calls the layout makes and where each bitmap lands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "text/CharCodes.h"
#include "text/FontEngine.h"

namespace texttest {

using namespace vfw;

// Writes the value in lowercase hex with no prefix: for example 'A' gives "41" and 0xff0000 gives
// "ff0000". The call strings and the printed bitmaps use this form, so expected strings in tests
// must use it too. Sixteen bytes hold all eight digits of any 32-bit value plus the terminator.
inline std::string Hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", v);
    return buffer;
}

// Rows of whole bytes at one bit per pixel: one byte a row for the 8-wide cells, two for the
// 16-wide one; 32 bytes are enough for every cell.
inline const uint8_t kGlyphBits[32] = {0x81, 0x00, 0x42, 0x00, 0x24, 0x00, 0x18, 0x00, 0x18, 0x00, 0x24, 0x00,
                                      0x42, 0x00, 0x81, 0x00, 0xff, 0x00, 0x00, 0x00, 0x81, 0x00, 0x81, 0x00,
                                      0x81, 0x00, 0x81, 0x00, 0x00, 0x00, 0xf0, 0x00};

// Each slot starts as a horizontal 8x16 single-bit cell with no bits. A successful LoadGlyph
// reshapes the slot's record by code, and FreeGlyphSlot deletes the slot. Every operation except
// ReservedFontOp appends a string to calls.
class FakeFontEngine final : public ComponentImpl<FakeFontEngine, IFontEngine> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    // Choices of the test.
    int32_t sbcs_format = kGlyphMono1;
    // Used for every code that DbcsIndex accepts and SbcsIndex does not, since single-byte codes
    // are checked first.
    int32_t dbcs_format = kGlyphMono1;
    // Copied unchanged into every record that Describe writes, including the blank one of a new
    // slot.
    int32_t offset_x = 0, offset_y = 0;
    int32_t advance = 0;           // when not 0, every glyph's advance along the line
    // Checked before tall_code, so if both are given the same value, the load fails.
    uint32_t missing_code = 'x';   // has no glyph
    uint32_t tall_code = 'T';      // an 8x32 cell
    bool no_slot = false;          // gives no glyph slot, as a mixed font without members
    // Entries look like "create", "encoding name", "direction 1", "load 41", "free" and "colour
    // ff0000". A call is recorded even when it then fails.
    std::vector<std::string> calls;

    // Without a slot, *out is left untouched. A new slot is owned by the caller until
    // FreeGlyphSlot deletes it.
    Result CreateGlyphSlot(GlyphSlot** out) override {
        calls.push_back("create");
        if (no_slot || !out) return MCOM_E_NO_MEMORY;
        Slot* slot = new Slot;
        slot->direction = kDirectionHorizontal;
        Describe(slot, 8, 16, kGlyphMono1, nullptr);
        *out = slot;
        return MCOM_OK;
    }
    // Never fails and leaves the slot as it was; a null name is recorded as "null".
    Result SelectEncoding(GlyphSlot*, const char* name) override {
        calls.push_back(std::string("encoding ") + (name ? name : "null"));
        return MCOM_OK;
    }
    // A rejected direction leaves the slot unchanged. An accepted one rewrites the record as the
    // blank 8x16 cell, so a glyph loaded earlier must be loaded again to be described along the
    // new axis.
    Result SetDirection(GlyphSlot* slot, int32_t direction) override {
        calls.push_back("direction " + std::to_string(direction));
        if (direction != kDirectionVertical && direction != kDirectionHorizontal) return MCOM_E_BAD_ARGUMENT;
        static_cast<Slot*>(slot)->direction = direction;
        Describe(static_cast<Slot*>(slot), 8, 16, kGlyphMono1, nullptr);
        return MCOM_OK;
    }
    Result ReservedFontOp(GlyphSlot*, int32_t) override { return MCOM_E_NOT_SUPPORTED; }
    // The checks run in this order: missing, tall, single-byte, double-byte. On failure Describe
    // is not called, so the slot keeps its previous record. On success the bits always point at
    // kGlyphBits, and the tall cell takes sbcs_format.
    Result LoadGlyph(GlyphSlot* slot, uint32_t code) override {
        calls.push_back("load " + Hex(code));
        Slot* s = static_cast<Slot*>(slot);
        if (code == missing_code) return MCOM_E_BAD_ARGUMENT;
        if (code == tall_code) {
            Describe(s, 8, 32, sbcs_format, kGlyphBits);
        } else if (SbcsIndex(code) >= 0) {
            Describe(s, 8, 16, sbcs_format, kGlyphBits);
        } else if (DbcsIndex(code) >= 0) {
            Describe(s, 16, 16, dbcs_format, kGlyphBits);
        } else {
            return MCOM_E_BAD_ARGUMENT;
        }
        return MCOM_OK;
    }
    // Casts to Slot, so only slots from CreateGlyphSlot may be passed here.
    Result FreeGlyphSlot(GlyphSlot* slot) override {
        calls.push_back("free");
        delete static_cast<Slot*>(slot);
        return MCOM_OK;
    }
    // Only recorded; it changes no record.
    Result SetGlyphColour(GlyphSlot*, uint32_t colour) override {
        calls.push_back("colour " + Hex(colour));
        return MCOM_OK;
    }

    // The calls that name one of these operations, in order.
    std::vector<std::string> CallsOf(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            for (const char* p : prefixes)
                if (c.rfind(p, 0) == 0) out.push_back(c);
        return out;
    }

private:
    // The direction is kept beside the record so that Describe can lay out each glyph along the
    // right axis.
    struct Slot : GlyphSlot {
        int32_t direction;
    };
    // The advance goes in the horizontal or the vertical slot of the record, and the other slot is
    // 0. Example: horizontal 8x16 with advance 0 gives along = 8 and {8, 16, 8, 0, ox, oy, 0, 16,
    // format, bits}. Vertical 16x16 gives {16, 16, 0, 16, ox, oy, 16, 0, format, bits}.
    void Describe(Slot* s, int32_t w, int32_t h, int32_t format, const uint8_t* bits) const {
        GlyphRecord& r = s->record;
        const bool vertical = s->direction == kDirectionVertical;
        const int32_t along = advance ? advance : (vertical ? h : w);
        r = {w, h, vertical ? 0 : along, vertical ? along : 0, offset_x, offset_y,
             vertical ? w : 0, vertical ? 0 : h, format, bits};
    }
};

// One bitmap as it reached the painter: its corner (raster position plus the move before it), its
// size and format, and the colour and blending it was drawn with.
struct PlacedBitmap {
    // x and y are the raster position when the bitmap was drawn; format is DrawBitmap's type
    // argument.
    int32_t x, y, w, h, format;
    uint32_t colour;
    // True when CAP_BLEND was enabled at the moment of the draw.
    bool blend;
    // Compares every field, so tests can compare whole vectors of bitmaps.
    bool operator==(const PlacedBitmap&) const = default;
};

// Used for gtest failure messages, for example "(18,20 8x16 f1 #ff0000 blend)".
inline std::ostream& operator<<(std::ostream& os, const PlacedBitmap& b) {
    return os << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << " f" << b.format << " #" << Hex(b.colour)
              << (b.blend ? " blend" : "") << ")";
}

// AddRef and Release always return 1 and free nothing, so the test owns the object, typically on
// the stack. Most operations do nothing and return 0.
struct RecordingPainter final : IPainter {
    std::vector<std::string> calls;  // state calls in order (not the bitmaps)
    std::vector<PlacedBitmap> bitmaps;
    // Bits enabled and not disabled since; Enable and Disable update it before they are noted.
    uint32_t caps = 0;
    // Only SetColorARGB changes it; SetColor and SetColorIndex leave it alone.
    uint32_t colour = 0;
    int32_t raster_x = 0, raster_y = 0;

    Result QueryInterface(const InterfaceId*, void**) override { return MCOM_E_NO_INTERFACE; }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void Destroy(uint32_t) override {}
    int32_t Reserved4() override { return 0; }
    int32_t Reserved5() override { return 0; }
    int32_t SelectBuffer(int32_t) override { return 0; }
    int32_t SetPalette(IPalette*) override { return 0; }
    int32_t GetPalette(IPalette**) override { return 0; }
    int32_t CopyFromBuffer(int32_t, int32_t, int32_t, int32_t, ISurface*, int32_t, int32_t, int32_t) override { return 0; }
    int32_t CopyToBuffer(int32_t, int32_t, int32_t, int32_t, ISurface*, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetPointSize(float) override { return 0; }
    // Only the first argument is recorded.
    int32_t SetLineWidth(int32_t w, int32_t) override { return Note("width " + std::to_string(w)); }
    int32_t SetLineStipple(int32_t, int32_t) override { return 0; }
    int32_t Reserved14(const void*) override { return 0; }
    int32_t Enable(uint32_t c) override {
        caps |= c;
        return Note("enable " + Hex(c));
    }
    int32_t Disable(uint32_t c) override {
        caps &= ~c;
        return Note("disable " + Hex(c));
    }
    // Reserved17, Reserved18 and Reserved23 are noted as "r17", "r18" and "r23", so a test can see
    // that they were reached.
    int32_t Reserved17() override { return Note("r17"); }
    int32_t Reserved18() override { return Note("r18"); }
    int32_t SetColorARGB(uint32_t argb) override {
        colour = argb;
        return Note("argb " + Hex(argb));
    }
    int32_t SetColor(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetColorIndex(int32_t) override { return 0; }
    int32_t Reserved22() override { return 0; }
    int32_t Reserved23() override { return Note("r23"); }
    int32_t Reserved24() override { return 0; }
    int32_t Reserved25() override { return 0; }
    int32_t Reserved26() override { return 0; }
    int32_t Reserved27() override { return 0; }
    // Not noted in calls; its effect shows only in where later bitmaps land.
    int32_t SetRasterPos(int32_t x, int32_t y) override {
        raster_x = x;
        raster_y = y;
        return 0;
    }
    // Null data is a pure move: dx and dy are added through unsigned arithmetic, so a large move
    // wraps instead of overflowing. Non-null data is recorded at the current position without
    // moving it. Example: from (10,20), a null draw with dx=8, dy=0 moves to (18,20), and the next
    // bitmap is recorded there.
    int32_t DrawBitmap(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type, const void* data) override {
        if (!data) {
            raster_x = static_cast<int32_t>(static_cast<uint32_t>(raster_x) + static_cast<uint32_t>(dx));
            raster_y = static_cast<int32_t>(static_cast<uint32_t>(raster_y) + static_cast<uint32_t>(dy));
        } else {
            bitmaps.push_back({raster_x, raster_y, w, h, type, colour, (caps & CAP_BLEND) != 0});
        }
        return 0;
    }
    int32_t DrawBitmapPal(int32_t, int32_t, int32_t, int32_t, int32_t, const void*, const void*) override { return 0; }
    int32_t DrawBitmapTransformed(int32_t, int32_t, int32_t, int32_t, int32_t, const void*, const float*,
                                  const float*) override {
        return 0;
    }
    int32_t BindPattern(IImage*, int32_t) override { return 0; }
    int32_t Reserved33(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved34(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved35(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved36(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved37(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved38(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved39(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved40(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved41(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved42(intptr_t, intptr_t) override { return 0; }
    // The identity projection truncates toward zero, for example 3.7 becomes 3, and always sets z
    // to 1.
    int32_t ProjectPoint(float x, float y, float, int32_t* ox, int32_t* oy, int32_t* oz) override {
        if (ox) *ox = static_cast<int32_t>(x);
        if (oy) *oy = static_cast<int32_t>(y);
        if (oz) *oz = 1;
        return Note("project " + std::to_string(static_cast<int32_t>(x)) + "," + std::to_string(static_cast<int32_t>(y)));
    }
    int32_t UnprojectPoint(int32_t, int32_t, int32_t, float*, float*, float*) override { return 0; }
    int32_t SetClipRect(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t Reserved46(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved47(intptr_t, intptr_t) override { return 0; }
    int32_t SetBackgroundColor(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetBackgroundIndex(int32_t) override { return 0; }
    int32_t Reserved50(intptr_t, intptr_t) override { return 0; }
    int32_t Clear(uint32_t) override { return 0; }
    // Only noted; colour, caps and the raster position are neither saved nor restored.
    int32_t PushState() override { return Note("push"); }
    int32_t PopState() override { return Note("pop"); }
    int32_t CreateVertexArray(IComponent**) override { return 0; }
    int32_t DrawPrimitive(const int16_t*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t DrawVertexArray(IVertexArray*, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetOrigin(int32_t, int32_t) override { return 0; }
    int32_t Reserved58(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved59(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved60(intptr_t, intptr_t) override { return 0; }

private:
    // Returns 0 so that an override can return its result directly.
    int32_t Note(std::string call) {
        calls.push_back(std::move(call));
        return 0;
    }
};

}  // namespace texttest
