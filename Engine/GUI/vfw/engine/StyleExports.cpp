// Exports of the pen and brush style: clip rectangles, pens and brushes kept in the target's
// DrawStyle, styled strokes and fills (also with a temporary pen or brush), points, rectangle fills
// and copies, ellipses and circles.
#include <algorithm>
#include <cstring>

#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/ColorMapping.h"
#include "layers/Layer.h"
#include "layers/LayerGroup.h"
#include "layers/Offscreen.h"
#include "layers/StyledDrawing.h"
#include "render/Painter.h"
#include "render/Surface.h"
#include "render/VertexArray.h"
#include "vfw.h"

using namespace vfw;

namespace {

// Corners handed on to the painter and to the canvas hooks, which add the region's origin (at most
// the screen size) in 32 bits: held well inside the int32 range, which still covers every surface,
// so that extents and offsets computed from them cannot overflow.
constexpr int32_t kCornerLimit = 1 << 29;

int32_t Held(int32_t v) { return std::clamp(v, -kCornerLimit, kCornerLimit); }

// Extent of a corner pair with the last row or column included, or without it.
int32_t Inclusive(int32_t from, int32_t to) { return Held(to) - Held(from) + 1; }
int32_t Exclusive(int32_t from, int32_t to) { return Held(to) - Held(from); }

int16_t Coordinate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The painter index of a host colour index; an index that does not map draws in painter index 0.
int32_t PainterIndex(const Canvas* c, int32_t host) { return PainterIndexOrZero(c->colors, host); }

bool CanDraw(const Canvas* c) { return c && c->painter && c->style && c->vertex_array; }

// Point lists from the host: null points and negative counts are refused before anything is read.
bool BadPoints(const int16_t* points, int32_t count) { return !points || count < 0; }

void ApplyPen(Canvas* c, int32_t color, int32_t width, uint16_t pattern) {
    DrawStyle* s = c->style;
    const int32_t mapped = PainterIndex(c, color);
    s->pen_width = width;
    if (pattern != 0 && pattern != 0xFFFF) {
        s->dash_pattern = pattern;
        s->pen_dash = mapped;
        s->pen_solid = 0;
        s->dashed = 1;
        s->pen_flags = static_cast<uint16_t>((s->pen_flags & 0xFFFA) | 4);
    } else {
        s->pen_solid = mapped;
        s->pen_dash = 0;
        s->dashed = 0;
        s->pen_flags = 0;
    }
}

// One 8-byte brush pattern: copied with a flag that tells whether it has any bit set. A null
// pattern leaves the style's pattern as it was.
void ApplyPattern(const uint8_t* pattern, uint8_t (&to)[8], uint8_t* present) {
    if (!pattern) return;
    std::memcpy(to, pattern, sizeof to);
    uint8_t any = 0;
    for (uint8_t b : to) any |= b;
    *present = any != 0;
}

struct Brush {
    const uint8_t* pattern1;
    int32_t fill;
    const uint8_t* pattern2;
    bool has_second;  // the fills with a temporary brush name no second colour
    int32_t second;
    int32_t outline_off;
    int32_t outline_color;
};

void ApplyBrush(Canvas* c, const Brush& b) {
    DrawStyle* s = c->style;
    s->brush_fill = PainterIndex(c, b.fill);
    if (b.has_second) s->brush_second = PainterIndex(c, static_cast<uint16_t>(b.second));
    s->outline = b.outline_off == 0;
    if (s->outline) s->outline_color = PainterIndex(c, static_cast<uint16_t>(b.outline_color));
    ApplyPattern(b.pattern1, s->pattern1, &s->has_pattern1);
    ApplyPattern(b.pattern2, s->pattern2, &s->has_pattern2);
}

constexpr uint8_t kHalftone1[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
constexpr uint8_t kHalftone2[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};

Brush Halftone(const uint16_t* indices, int32_t outline_off, int32_t outline_color) {
    return Brush{kHalftone1, indices[0], kHalftone2, true, indices[1], outline_off, outline_color};
}

int32_t Stroke(Canvas* c, const int16_t* points, int32_t count) {
    StrokeStyledPoints(c->painter, c->style, c->vertex_array, points, count);
    return VFW_OK;
}

int32_t Fill(Canvas* c, const int16_t* points, int32_t count) {
    FillStyledPoints(c->painter, c->style, c->vertex_array, points, count);
    return VFW_OK;
}

// The whole style, byte for byte, for the exports that draw with a temporary pen or brush.
class SavedStyle {
public:
    explicit SavedStyle(DrawStyle* style) : style_(style) { std::memcpy(&saved_, style, sizeof saved_); }
    ~SavedStyle() { std::memcpy(style_, &saved_, sizeof saved_); }
    SavedStyle(const SavedStyle&) = delete;
    SavedStyle& operator=(const SavedStyle&) = delete;

private:
    DrawStyle* style_;
    DrawStyle saved_;
};

int32_t FillWith(Canvas* c, const int16_t* points, int32_t count, const Brush& brush) {
    SavedStyle saved(c->style);
    ApplyBrush(c, brush);
    return Fill(c, points, count);
}

// The surface a target draws on, a layer of the canvas's group or an offscreen slot, with a
// reference for the caller: another host thread may delete the slot while the copy runs (null: none).
ISurface* TakeTargetSurface(const Canvas* c, int32_t target) {
    if (target >= 0 && target < kLayersPerGroup) {
        Layer* layer = c->group ? c->group->LayerAt(static_cast<uint32_t>(target)) : nullptr;
        ISurface* s = layer ? layer->SurfaceObject() : nullptr;
        if (s) s->AddRef();
        return s;
    }
    OffscreenTable* table = EngineOffscreenTable();
    return table ? table->TakeSurface(target) : nullptr;
}

// The painter of a target with a reference for the caller (null: none).
IPainter* TargetPainter(const Canvas* c, int32_t target) {
    if (target >= 0 && target < kLayersPerGroup) {
        Layer* layer = c->group ? c->group->LayerAt(static_cast<uint32_t>(target)) : nullptr;
        IPainter* p = layer ? layer->Painter() : nullptr;
        if (p) p->AddRef();
        return p;
    }
    OffscreenTable* table = EngineOffscreenTable();
    return table ? table->TakePainter(target) : nullptr;
}

}  // namespace

extern "C" {

// ---- clip ----

int32_t VFW_Set_Clip(Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!canvas || !canvas->painter || !canvas->set_clip) return VFW_E_HANDLE;
    canvas->set_clip(canvas, Held(left), Held(top), Inclusive(left, right), Inclusive(top, bottom));
    return VFW_OK;
}

int32_t VFW_Set_Clip_Direct(Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!canvas || !canvas->painter) return VFW_E_HANDLE;
    canvas->painter->SetClipRect(Held(left), Held(top), Inclusive(left, right), Inclusive(top, bottom));
    return VFW_OK;
}

// ---- pens ----

int32_t VFW_Set_Pen(Canvas* canvas, int32_t color, int32_t width, const uint16_t* pattern) {
    if (!canvas || !canvas->style || !pattern) return VFW_E_HANDLE;
    ApplyPen(canvas, color, width, *pattern);
    return VFW_OK;
}

int32_t VFW_Set_Pen_Dotted(Canvas* canvas, int32_t color, int32_t width) {
    if (!canvas || !canvas->style) return VFW_E_HANDLE;
    DrawStyle* s = canvas->style;
    s->dash_pattern = 0xCCCC;
    s->pen_dash = PainterIndex(canvas, color);
    s->pen_width = width;
    s->pen_flags = static_cast<uint16_t>((s->pen_flags & 0xFFFA) | 4);
    s->dashed = 1;
    return VFW_OK;
}

int32_t VFW_Stroke_Points(Canvas* canvas, const int16_t* points, int32_t count, int32_t /*mode*/) {
    if (!CanDraw(canvas) || BadPoints(points, count)) return VFW_E_HANDLE;
    return Stroke(canvas, points, count);
}

int32_t VFW_Stroke_Points_With(Canvas* canvas, const int16_t* points, int32_t count, int32_t /*mode*/,
                               int32_t color, int32_t width, const uint16_t* pattern) {
    if (!CanDraw(canvas) || BadPoints(points, count) || !pattern) return VFW_E_HANDLE;
    SavedStyle saved(canvas->style);
    ApplyPen(canvas, color, width, *pattern);
    return Stroke(canvas, points, count);
}

// ---- brushes ----

int32_t VFW_Set_Brush(Canvas* canvas, const uint8_t* pattern1, int32_t fill, const uint8_t* pattern2,
                      int32_t second, int32_t outline_off, int32_t outline_color) {
    if (!canvas || !canvas->style) return VFW_E_HANDLE;
    ApplyBrush(canvas, Brush{pattern1, fill, pattern2, true, second, outline_off, outline_color});
    return VFW_OK;
}

int32_t VFW_Set_Brush_Halftone(Canvas* canvas, int32_t, int32_t, const uint16_t* indices, int32_t, int32_t,
                               int32_t, int32_t outline_off, int32_t outline_color) {
    if (!canvas || !canvas->style || !indices) return VFW_E_HANDLE;
    ApplyBrush(canvas, Halftone(indices, outline_off, outline_color));
    return VFW_OK;
}

int32_t VFW_Fill_Points(Canvas* canvas, const int16_t* points, int32_t count, int32_t /*mode*/) {
    if (!CanDraw(canvas) || BadPoints(points, count)) return VFW_E_HANDLE;
    return Fill(canvas, points, count);
}

int32_t VFW_Fill_Points_With(Canvas* canvas, const int16_t* points, int32_t count, int32_t /*mode*/, int32_t fill,
                             int32_t outline_off, int32_t outline_color, const uint8_t* pattern1,
                             const uint8_t* pattern2) {
    if (!CanDraw(canvas) || BadPoints(points, count)) return VFW_E_HANDLE;
    return FillWith(canvas, points, count, Brush{pattern1, fill, pattern2, false, 0, outline_off, outline_color});
}

int32_t VFW_Fill_Points_Solid_With(Canvas* canvas, const int16_t* points, int32_t count, int32_t /*mode*/,
                                   int32_t fill, int32_t outline_off, int32_t outline_color) {
    if (!CanDraw(canvas) || BadPoints(points, count)) return VFW_E_HANDLE;
    return FillWith(canvas, points, count, Brush{nullptr, fill, nullptr, false, 0, outline_off, outline_color});
}

int32_t VFW_Fill_Points_Halftone_With(Canvas* canvas, const int16_t* points, int32_t count, int32_t /*mode*/,
                                      int32_t, int32_t, const uint16_t* indices, int32_t, int32_t, int32_t,
                                      int32_t outline_off, int32_t outline_color) {
    if (!CanDraw(canvas) || BadPoints(points, count) || !indices) return VFW_E_HANDLE;
    return FillWith(canvas, points, count, Halftone(indices, outline_off, outline_color));
}

// ---- points, rectangles ----

int32_t VFW_Draw_Point(Canvas* canvas, int32_t x, int32_t y, int32_t color) {
    if (!CanDraw(canvas)) return VFW_E_HANDLE;
    DrawStyle* s = canvas->style;
    s->last_x = static_cast<int16_t>(x);
    s->last_y = static_cast<int16_t>(y);
    const int32_t index = PainterIndex(canvas, color);
    if (index == 0) return VFW_OK;
    IVertexArray* array = canvas->vertex_array;
    IPainter* p = canvas->painter;
    array->Begin();
    array->AppendVertexInt2D(s->last_x, s->last_y);
    array->End();
    p->SetPointSize(1.0f);
    p->SetColorIndex(index & 0xffff);
    p->DrawVertexArray(array, PRIM_POINTS, 0, 1);
    p->SetPointSize(s->point_size);
    return VFW_OK;
}

int32_t VFW_Fill_Rect(Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t color) {
    if (!canvas || !canvas->painter || !canvas->vertex_array) return VFW_E_HANDLE;
    IPainter* p = canvas->painter;
    p->SetColorIndex(PainterIndex(canvas, color) & 0xffff);
    // Corners past the 16-bit range are held at its ends: the rectangle still covers everything
    // it reaches on a surface.
    const int16_t l = Coordinate16(left), t = Coordinate16(top), r = Coordinate16(right), b = Coordinate16(bottom);
    const int16_t corners[8] = {l, t, r, t, r, b, l, b};
    p->DrawPrimitive(corners, 1, PRIM_EVEN_ODD, 0, 4);
    return VFW_OK;
}

// Copies within the canvas's own painter: a null surface names the painter's own.
int32_t VFW_Copy_Rect(Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t, int32_t x,
                      int32_t y) {
    if (!canvas || !canvas->painter) return VFW_E_HANDLE;
    canvas->painter->CopyFromBuffer(x, y, Exclusive(left, right), Exclusive(top, bottom), nullptr,
                                    canvas->buffer_index, Held(left), Held(top));
    return VFW_OK;
}

int32_t VFW_Copy_From_Target(Canvas* canvas, int32_t other, int32_t left, int32_t top, int32_t right,
                             int32_t bottom, int32_t sx, int32_t sy, int32_t mode) {
    if (!canvas || !canvas->painter || !canvas->copy || !canvas->copy2) return VFW_E_HANDLE;
    ISurface* surface = TakeTargetSurface(canvas, other);
    if (!surface) return VFW_E_HANDLE;
    const CanvasCopyHook hook = mode == 1 ? canvas->copy : canvas->copy2;
    hook(canvas, Held(left), Held(top), Exclusive(left, right), Exclusive(top, bottom), surface, 0, sx, sy);
    surface->Release();
    return VFW_OK;
}

int32_t VFW_Copy_Target(Canvas* canvas, int32_t source, int32_t destination, int32_t sx, int32_t sy,
                        int32_t width, int32_t height, int32_t x, int32_t y) {
    if (!canvas) return VFW_E_HANDLE;
    if (!Engine() || !canvas->group) return VFW_E_NOT_STARTED;
    ISurface* from = TakeTargetSurface(canvas, source);
    IPainter* to = from ? TargetPainter(canvas, destination) : nullptr;
    if (!to) {
        if (from) from->Release();
        return VFW_E_HANDLE;
    }
    // A painter the worker has not bound is begun for the copy and ended again.
    const bool other = to != canvas->painter;
    if (other) to->Reserved4();
    to->CopyFromBuffer(x, y, width, height, from, 0, sx, sy);
    if (other) to->Reserved5();
    to->Release();
    from->Release();
    return VFW_OK;
}

// ---- ellipses ----

int32_t VFW_Fill_Ellipse(Canvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, int32_t color) {
    if (!CanDraw(canvas)) return VFW_E_HANDLE;
    FillStyledEllipse(canvas->painter, canvas->style, canvas->vertex_array, x, y, width, height,
                      PainterIndex(canvas, color));
    return VFW_OK;
}

int32_t VFW_Draw_Ellipse(Canvas* canvas, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t color) {
    if (!CanDraw(canvas)) return VFW_E_HANDLE;
    DrawPointEllipse(canvas->painter, canvas->style, canvas->vertex_array, cx, cy, rx, ry,
                     PainterIndex(canvas, color));
    return VFW_OK;
}

int32_t VFW_Draw_Circle(Canvas* canvas, int32_t x, int32_t y, int32_t radius, int32_t color) {
    return VFW_Draw_Ellipse(canvas, x, y, radius, radius, color);
}

}  // extern "C"
