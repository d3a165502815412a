// State and format-independent operations shared by the three painters. The slots that depend on
// the pixel format (palette, colours, background, clear, origin) are not defined here: they stay
// pure, so a format painter that misses one is abstract and fails to build.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "render/Painter.h"
#include "render/FloatConvert.h"
#include "render/RasterContext.h"
#include "render/raster/Transformed.h"

namespace vfw {

class Surface;
class Palette;
class PatternImage;
struct ImageRoutines;

// The routines a painter draws with, rebound whenever its capability set changes (entry 4 never
// changes).
struct RoutineTable {
    PrimitiveRoutine line_strip = nullptr;                // 1
    PrimitiveRoutine even_odd = nullptr;                  // 2
    const ImageRoutines* image = nullptr;                 // 3: by image type
    TransformedImageRoutine image_transformed = nullptr;  // 4
    PrimitiveRoutine quad_strip = nullptr;   // 5
    PrimitiveRoutine quads = nullptr;        // 6
    PrimitiveRoutine triangles = nullptr;    // 7
    PrimitiveRoutine fan = nullptr;          // 8 (also polygons)
    PrimitiveRoutine strip = nullptr;        // 9
    PrimitiveRoutine points = nullptr;       // 10
    PrimitiveRoutine lines = nullptr;        // 11
};

// The routine of a primitive type, or null for types that draw nothing. Inline: it sits on every
// drawing call's path.
inline PrimitiveRoutine RoutineForType(const RoutineTable& t, int32_t type) {
    switch (type) {
        case PRIM_POINTS: return t.points;
        case PRIM_LINES: return t.lines;
        case PRIM_LINE_STRIP: return t.line_strip;
        case PRIM_TRIANGLES: return t.triangles;
        case PRIM_TRIANGLE_STRIP: return t.strip;
        case PRIM_TRIANGLE_FAN:
        case PRIM_POLYGON: return t.fan;
        case PRIM_QUADS: return t.quads;
        case PRIM_QUAD_STRIP: return t.quad_strip;
        case PRIM_EVEN_ODD: return t.even_odd;
        default: return nullptr;  // PRIM_NONE and anything unknown draw nothing
    }
}

template <class Derived>
class PainterBase : public ComponentImpl<Derived, IPainter> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;

    int32_t Reserved4() override { return 0; }
    int32_t Reserved5() override { return 0; }
    int32_t SelectBuffer(int32_t index) override;
    int32_t GetPalette(IPalette** out) override;
    // Rectangle copies between buffers of the painter's format (a null surface is the painter's own).
    int32_t CopyFromBuffer(int32_t x, int32_t y, int32_t w, int32_t h, ISurface* source, int32_t index,
                           int32_t sx, int32_t sy) override;
    int32_t CopyToBuffer(int32_t x, int32_t y, int32_t w, int32_t h, ISurface* target, int32_t index,
                         int32_t tx, int32_t ty) override;
    int32_t SetPointSize(float size) override {
        ctx_.point_size = TruncateToInt32(size);
        StateChanged();
        return 0;
    }
    int32_t SetLineWidth(int32_t width, int32_t) override {
        ctx_.line_width = width;
        StateChanged();
        return 0;
    }
    int32_t SetLineStipple(int32_t, int32_t pattern) override {
        ctx_.stipple_pattern = static_cast<uint16_t>(pattern);
        StateChanged();
        return 0;
    }
    int32_t Reserved14(const void*) override { return 0; }
    int32_t Enable(uint32_t caps) override;
    int32_t Disable(uint32_t caps) override;
    int32_t Reserved17() override { return 0; }
    int32_t Reserved18() override { return 0; }
    int32_t SetColorARGB(uint32_t argb) override {
        return this->SetColor(static_cast<int32_t>((argb >> 16) & 0xff), static_cast<int32_t>((argb >> 8) & 0xff),
                              static_cast<int32_t>(argb & 0xff), static_cast<int32_t>(argb >> 24));
    }
    int32_t Reserved22() override { return 0; }
    int32_t Reserved23() override { return 0; }
    int32_t Reserved24() override { return 0; }
    int32_t Reserved25() override { return 0; }
    int32_t Reserved26() override { return 0; }
    int32_t Reserved27() override { return 0; }
    int32_t SetRasterPos(int32_t x, int32_t y) override {
        ctx_.raster_x = x;
        ctx_.raster_y = y;
        return 0;
    }
    int32_t DrawBitmap(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type, const void* data) override;
    int32_t DrawBitmapPal(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type, const void* data,
                          const void* index_table) override;
    int32_t DrawBitmapTransformed(int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t type, const void* data,
                                  const float* matrix, const float* inverse) override;
    int32_t BindPattern(IImage* pattern, int32_t) override;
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
    int32_t ProjectPoint(float x, float y, float z, int32_t* ox, int32_t* oy, int32_t* oz) override {
        if (ox) *ox = TruncateToInt32(x);
        if (oy) *oy = TruncateToInt32(y);
        if (oz) *oz = TruncateToInt32(z);
        return 0;
    }
    int32_t UnprojectPoint(int32_t x, int32_t y, int32_t z, float* ox, float* oy, float* oz) override {
        if (ox) *ox = static_cast<float>(x);
        if (oy) *oy = static_cast<float>(y);
        if (oz) *oz = static_cast<float>(z);
        return 0;
    }
    int32_t SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    int32_t Reserved46(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved47(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved50(intptr_t, intptr_t) override { return 0; }
    int32_t PushState() override { return 0; }
    int32_t PopState() override { return 0; }
    int32_t CreateVertexArray(IComponent** out) override;
    int32_t DrawPrimitive(const int16_t* vertices, int32_t, int32_t type, int32_t, int32_t count) override;
    int32_t DrawVertexArray(IVertexArray* array, int32_t type, int32_t, int32_t max) override;
    int32_t Reserved58(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved59(intptr_t, intptr_t) override { return 0; }
    int32_t Reserved60(intptr_t, intptr_t) override { return 0; }

    // Observation for tests.
    const RasterContext& Context() const { return ctx_; }
    uint32_t Capabilities() const { return caps_; }

protected:
    // Takes the first buffer and its clip rectangle from the surface and allocates the scratch
    // buffer. False when the scratch buffer cannot be had.
    bool Init(Surface* surface);
    ~PainterBase();

    void Rebind() { static_cast<Derived*>(this)->BindRoutines(); }
    // Entries of the palette table the image routines may index (0 without a bound palette).
    int32_t PaletteCount() const;
    // Every write to the drawing state ends here: what the routines keep from the old state
    // (RasterContext::state_serial) is then made afresh. Never 0, which keeps nothing.
    void StateChanged() { ctx_.state_serial = ctx_.state_serial == UINT32_MAX ? 1 : ctx_.state_serial + 1; }

    Surface* surface_ = nullptr;  // referenced: an offscreen slot may drop its surface while a canvas draws
    RasterContext ctx_{};
    RoutineTable routines_{};
    Palette* palette_ = nullptr;  // referenced
    uint32_t caps_ = 0;
    uint32_t background_ = 0;
};

}  // namespace vfw
