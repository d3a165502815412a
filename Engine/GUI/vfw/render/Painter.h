// The painter interface: the drawing context of one surface, 61 slots in a fixed order. Many slots
// are reserved and do nothing; they are declared so that every later slot keeps its place.
#pragma once

#include <cstdint>

#include "platform/Component.h"

namespace vfw {

// Only pointers to these appear in the slots, so forward declarations are enough here.
class ISurface;
class IPalette;
class IImage;
class IVertexArray;

// Capability flags.
inline constexpr uint32_t CAP_BLEND = 0x1;
// Capability bits are combined into one mask for Enable and Disable. FormatPainter::BindRoutines
// reads CAP_BLEND and CAP_LINE_SMOOTH when it picks drawing routines.
inline constexpr uint32_t CAP_LINE_SMOOTH = 0x4;
inline constexpr uint32_t CAP_LINE_STIPPLE = 0x8;
inline constexpr uint32_t CAP_POLYGON_EDGES = 0x10;
inline constexpr uint32_t CAP_POLYGON_PATTERN = 0x40;
inline constexpr uint32_t CAP_ALPHA_MODE = 0x40000;

// The `type` argument of DrawPrimitive and DrawVertexArray. RoutineForType maps PRIM_POLYGON to
// the fan routine, and PRIM_NONE (2) or any unlisted value to null, which draws nothing.
enum PrimitiveType : int32_t {
    PRIM_POINTS = 0,
    PRIM_LINES = 1,
    PRIM_NONE = 2,
    PRIM_LINE_STRIP = 3,
    PRIM_TRIANGLES = 4,
    PRIM_TRIANGLE_STRIP = 5,
    PRIM_TRIANGLE_FAN = 6,
    PRIM_QUADS = 7,
    PRIM_QUAD_STRIP = 8,
    PRIM_POLYGON = 9,
    PRIM_EVEN_ODD = 10,
};

// The declaration order fixes the slot numbers, which continue after IComponent's slots and start
// at 4. Inserting, removing or reordering a slot shifts every slot after it.
class IPainter : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_PAINTER;

    // PainterBase answers 0 from each reserved slot and touches no state.
    virtual int32_t Reserved4() = 0;                                                   // 4
    virtual int32_t Reserved5() = 0;                                                   // 5
    virtual int32_t SelectBuffer(int32_t index) = 0;                                   // 6
    virtual int32_t SetPalette(IPalette* palette) = 0;                                 // 7
    virtual int32_t GetPalette(IPalette** out) = 0;                                    // 8
    // PainterBase reads a null source as the painter's own surface.
    virtual int32_t CopyFromBuffer(int32_t x, int32_t y, int32_t w, int32_t h, ISurface* source,
                                   int32_t source_index, int32_t sx, int32_t sy) = 0;  // 9
    virtual int32_t CopyToBuffer(int32_t x, int32_t y, int32_t w, int32_t h, ISurface* target,
                                 int32_t target_index, int32_t tx, int32_t ty) = 0;    // 10
    // PainterBase truncates toward zero through TruncateToInt32, so 2.9 gives 2 and NaN gives 0.
    virtual int32_t SetPointSize(float size) = 0;                                      // 11
    virtual int32_t SetLineWidth(int32_t width, int32_t ignored) = 0;                  // 12
    // PainterBase ignores the factor and keeps the low 16 bits of the pattern.
    virtual int32_t SetLineStipple(int32_t factor, int32_t pattern) = 0;               // 13
    virtual int32_t Reserved14(const void* table) = 0;                                 // 14
    virtual int32_t Enable(uint32_t caps) = 0;                                         // 15
    virtual int32_t Disable(uint32_t caps) = 0;                                        // 16
    virtual int32_t Reserved17() = 0;                                                  // 17
    virtual int32_t Reserved18() = 0;                                                  // 18
    // PainterBase splits the word into bytes and forwards them to SetColor; 0x80FF0000 becomes r
    // 255, g 0, b 0, a 128.
    virtual int32_t SetColorARGB(uint32_t argb) = 0;                                   // 19
    virtual int32_t SetColor(int32_t r, int32_t g, int32_t b, int32_t a) = 0;          // 20
    // FormatPainter keeps the current colour when the index falls outside the bound palette or no
    // palette is bound.
    virtual int32_t SetColorIndex(int32_t index) = 0;                                  // 21
    virtual int32_t Reserved22() = 0;                                                  // 22
    virtual int32_t Reserved23() = 0;                                                  // 23
    virtual int32_t Reserved24() = 0;                                                  // 24
    virtual int32_t Reserved25() = 0;                                                  // 25
    virtual int32_t Reserved26() = 0;                                                  // 26
    virtual int32_t Reserved27() = 0;                                                  // 27
    // PainterBase stores the position without advancing the state serial that the other setters
    // bump.
    virtual int32_t SetRasterPos(int32_t x, int32_t y) = 0;                            // 28
    virtual int32_t DrawBitmap(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type,
                               const void* data) = 0;                                  // 29
    virtual int32_t DrawBitmapPal(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type,
                                  const void* data, const void* index_table) = 0;      // 30
    // FormatPainter draws through one transformed-image routine per format, whatever capabilities
    // are enabled.
    virtual int32_t DrawBitmapTransformed(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type,
                                          const void* data, const float* matrix,
                                          const float* inverse) = 0;                   // 31
    virtual int32_t BindPattern(IImage* pattern, int32_t ignored) = 0;                 // 32
    virtual int32_t Reserved33(intptr_t a, intptr_t b) = 0;                            // 33
    virtual int32_t Reserved34(intptr_t a, intptr_t b) = 0;                            // 34
    virtual int32_t Reserved35(intptr_t a, intptr_t b) = 0;                            // 35
    virtual int32_t Reserved36(intptr_t a, intptr_t b) = 0;                            // 36
    virtual int32_t Reserved37(intptr_t a, intptr_t b) = 0;                            // 37
    virtual int32_t Reserved38(intptr_t a, intptr_t b) = 0;                            // 38
    virtual int32_t Reserved39(intptr_t a, intptr_t b) = 0;                            // 39
    virtual int32_t Reserved40(intptr_t a, intptr_t b) = 0;                            // 40
    virtual int32_t Reserved41(intptr_t a, intptr_t b) = 0;                            // 41
    virtual int32_t Reserved42(intptr_t a, intptr_t b) = 0;                            // 42
    // In PainterBase both projections are identity: coordinates are only truncated or widened, and
    // null outputs are skipped.
    virtual int32_t ProjectPoint(float x, float y, float z, int32_t* ox, int32_t* oy,
                                 int32_t* oz) = 0;                                     // 43
    virtual int32_t UnprojectPoint(int32_t x, int32_t y, int32_t z, float* ox, float* oy,
                                   float* oz) = 0;                                     // 44
    virtual int32_t SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) = 0;       // 45
    virtual int32_t Reserved46(intptr_t a, intptr_t b) = 0;                            // 46
    virtual int32_t Reserved47(intptr_t a, intptr_t b) = 0;                            // 47
    // FormatPainter stores the background without advancing the state serial; Clear is what uses
    // it.
    virtual int32_t SetBackgroundColor(int32_t r, int32_t g, int32_t b, int32_t a) = 0; // 48
    virtual int32_t SetBackgroundIndex(int32_t index) = 0;                             // 49
    virtual int32_t Reserved50(intptr_t a, intptr_t b) = 0;                            // 50
    // FormatPainter clears only when bit 0 of the mask is set, and then fills the whole current
    // buffer regardless of the clip rectangle.
    virtual int32_t Clear(uint32_t mask) = 0;                                          // 51
    // PainterBase answers 0 from both and saves or restores nothing.
    virtual int32_t PushState() = 0;                                                   // 52
    virtual int32_t PopState() = 0;                                                    // 53
    virtual int32_t CreateVertexArray(IComponent** out) = 0;                           // 54
    // PainterBase ignores the two unnamed-purpose integer arguments; `type` picks the routine
    // through RoutineForType.
    virtual int32_t DrawPrimitive(const int16_t* vertices, int32_t ignored, int32_t type,
                                  int32_t ignored2, int32_t count) = 0;                // 55
    virtual int32_t DrawVertexArray(IVertexArray* array, int32_t type, int32_t ignored,
                                    int32_t max) = 0;                                  // 56
    // FormatPainter stores the origin in the raster context and advances the state serial.
    virtual int32_t SetOrigin(int32_t x, int32_t y) = 0;                               // 57
    virtual int32_t Reserved58(intptr_t a, intptr_t b) = 0;                            // 58
    virtual int32_t Reserved59(intptr_t a, intptr_t b) = 0;                            // 59
    virtual int32_t Reserved60(intptr_t a, intptr_t b) = 0;                            // 60

protected:
    // Protected and non-virtual, so callers cannot delete a painter through an IPainter pointer.
    ~IPainter() = default;
};

}  // namespace vfw
