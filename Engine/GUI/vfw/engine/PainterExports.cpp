// Exports that reach the painter of a canvas directly: state, capabilities, line set-up, colour
// indices, patterns, vertex-array streams and the origin. Each keeps the canvas's DrawStyle in step
// with what it gives the painter, so that the style can be saved, restored and applied again.
#include <cstddef>
#include <cstdint>

#include "engine/Engine.h"
#include "engine/ImageStore.h"
#include "layers/Canvas.h"
#include "layers/ColorMapping.h"
#include "render/Painter.h"
#include "render/PatternImage.h"
#include "render/PixelFormat.h"
#include "render/VertexArray.h"
#include "vfw.h"

using namespace vfw;

namespace {

// Style byte n is byte n of the record: the capability bytes, then the state-pushed byte (18) and
// the byte after it (19), which the alpha-mode capability uses.
static_assert(offsetof(DrawStyle, caps) == 0, "capability bytes start the style");
static_assert(offsetof(DrawStyle, state_pushed) == 18, "state-pushed is style byte 18");
static_assert(offsetof(DrawStyle, spare) == 19, "style byte 19 follows the state-pushed byte");
constexpr int32_t kStateByte = 18;

void SetStyleByte(DrawStyle* style, int32_t n, uint8_t value) { reinterpret_cast<uint8_t*>(style)[n] = value; }

// Host capability bits, from 0x1 upward: the painter capability each stands for and its style byte.
struct HostCap {
    uint32_t cap;  // 0: the bit stands for nothing
    int32_t byte;
};
constexpr HostCap kHostCaps[16] = {
    {CAP_POLYGON_PATTERN, 6}, {0x10000, 16}, {CAP_LINE_STIPPLE, 3}, {0x20, 5},
    {CAP_LINE_SMOOTH, 2},     {CAP_POLYGON_EDGES, 4}, {0x2, 1}, {0x200, 9},
    {CAP_POLYGON_PATTERN, 6}, {0, 0}, {0, 0}, {0, 0},
    {0x20000, 17},            {CAP_BLEND, 0}, {0x800, 11}, {CAP_ALPHA_MODE, 19},
};

// The feature types 0 to 3 of Enable/Disable_Feature: capabilities 0x1000 to 0x8000, style bytes 12 to 15.
constexpr int32_t kFeatureTypes = 4;
constexpr uint32_t kFirstFeatureCap = 0x1000;
constexpr int32_t kFirstFeatureByte = 12;

bool HasPainter(const Canvas* c) { return c && c->painter; }
bool HasPainterAndStyle(const Canvas* c) { return c && c->painter && c->style; }

int32_t SetCaps(Canvas* c, int32_t mask, bool enable) {
    if (!HasPainterAndStyle(c)) return VFW_E_HANDLE;
    for (int32_t bit = 0; bit < 16; ++bit) {
        const HostCap& h = kHostCaps[bit];
        if (!(static_cast<uint32_t>(mask) & (1u << bit)) || !h.cap) continue;
        if (enable) c->painter->Enable(h.cap);
        else c->painter->Disable(h.cap);
        SetStyleByte(c->style, h.byte, enable ? 1 : 0);
    }
    return VFW_OK;
}

int32_t SetFeature(Canvas* c, int32_t type, bool enable) {
    if (!HasPainterAndStyle(c)) return VFW_E_HANDLE;
    if (type < 0 || type >= kFeatureTypes) return VFW_E_HANDLE;
    const uint32_t cap = kFirstFeatureCap << type;
    if (enable) c->painter->Enable(cap);
    else c->painter->Disable(cap);
    SetStyleByte(c->style, kFirstFeatureByte + type, enable ? 1 : 0);
    return VFW_OK;
}

}  // namespace

extern "C" {

// ---- state ----

int32_t VFW_Pop_State(Canvas* canvas, int32_t, int32_t) {
    if (!HasPainterAndStyle(canvas)) return VFW_E_HANDLE;
    canvas->painter->PopState();
    SetStyleByte(canvas->style, kStateByte, 0);
    return VFW_OK;
}

int32_t VFW_Push_State(Canvas* canvas, int32_t, int32_t) {
    if (!HasPainterAndStyle(canvas)) return VFW_E_HANDLE;
    canvas->painter->PushState();
    SetStyleByte(canvas->style, kStateByte, 1);
    return VFW_OK;
}

// ---- forwards to painter slots that do nothing in this engine; kept for hosts that call them ----

int32_t VFW_Reserved_81(Canvas* canvas, int32_t a, int32_t b) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved38(a, b);
    return VFW_OK;
}

int32_t VFW_Reserved_82(Canvas* canvas, int32_t a, int32_t b, int32_t) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved39(a, b);
    return VFW_OK;
}

int32_t VFW_Reserved_83(Canvas* canvas, int32_t a, int32_t b, int32_t) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved41(a, b);
    return VFW_OK;
}

int32_t VFW_Reserved_84(Canvas* canvas, int32_t a, int32_t b, int32_t, int32_t) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved40(a, b);
    return VFW_OK;
}

int32_t VFW_Reserved_86(Canvas* canvas, int32_t a) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved34(1, a);
    return VFW_OK;
}

int32_t VFW_Reserved_87(Canvas* canvas, int32_t a) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved33(1, a);
    return VFW_OK;
}

int32_t VFW_Reserved_88(Canvas* canvas, int32_t a, int32_t b, int32_t, int32_t, int32_t, int32_t) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved37(2, 0);
    canvas->painter->Reserved42(a, b);
    canvas->painter->Reserved37(1, 0);
    return VFW_OK;
}

// Gives the painter the origin the canvas last set again, through the canvas's own origin routine
// (which adds the region's place on FIXED's window layer).
int32_t VFW_Reapply_Origin(Canvas* canvas, int32_t a, int32_t b, int32_t, int32_t) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved37(3, 0);
    canvas->painter->Reserved35(a, b);
    if (canvas->set_origin) canvas->set_origin(canvas, canvas->origin_x, canvas->origin_y);
    canvas->painter->Reserved37(1, 0);
    return VFW_OK;
}

int32_t VFW_Reserved_91(Canvas* canvas, int32_t a) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved50(a, 0);
    return VFW_OK;
}

// ---- capabilities ----

int32_t VFW_Disable_Feature(Canvas* canvas, int32_t type, int32_t) { return SetFeature(canvas, type, false); }

int32_t VFW_Enable_Feature(Canvas* canvas, int32_t type, int32_t) { return SetFeature(canvas, type, true); }

int32_t VFW_Reserved_94(Canvas* canvas, int32_t a, int32_t b) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved46(a, b);
    return VFW_OK;
}

int32_t VFW_Enable_Caps(Canvas* canvas, int32_t mask) { return SetCaps(canvas, mask, true); }

int32_t VFW_Disable_Caps(Canvas* canvas, int32_t mask) { return SetCaps(canvas, mask, false); }

int32_t VFW_Reserved_97(Canvas* canvas, int32_t a, int32_t b) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    if (a == 1) canvas->painter->Reserved60(a, b);
    else canvas->painter->Reserved59(a, b);
    return VFW_OK;
}

// ---- lines ----

int32_t VFW_Set_Line_Width(Canvas* canvas, int32_t width, int32_t b) {
    if (!HasPainterAndStyle(canvas)) return VFW_E_HANDLE;
    canvas->painter->SetLineWidth(width, b);
    canvas->style->line_width = width;
    return VFW_OK;
}

int32_t VFW_Set_Line_Stipple(Canvas* canvas, int32_t pattern) {
    if (!HasPainterAndStyle(canvas)) return VFW_E_HANDLE;
    canvas->painter->SetLineStipple(1, pattern);
    canvas->style->line_stipple = pattern;
    return VFW_OK;
}

int32_t VFW_Reserved_100(Canvas* canvas, int32_t a, int32_t) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    // The slot takes a table it never reads; the host's value is passed on as it came.
    canvas->painter->Reserved14(reinterpret_cast<const void*>(static_cast<intptr_t>(a)));
    return VFW_OK;
}

// ---- colour indices ----

int32_t VFW_Set_Color_Index(Canvas* canvas, int32_t index) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    int32_t painter_index = 0;
    if (!MapColorIndex(canvas->colors, index, &painter_index)) return VFW_E_HANDLE;
    canvas->painter->SetColorIndex(painter_index & 0xffff);
    return VFW_OK;
}

int32_t VFW_Set_Background_Index(Canvas* canvas, int32_t index) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    int32_t painter_index = 0;
    if (!MapColorIndex(canvas->colors, index, &painter_index)) return VFW_E_HANDLE;
    canvas->painter->SetBackgroundIndex(painter_index & 0xffff);
    return VFW_OK;
}

int32_t VFW_Reserved_115(Canvas* canvas, int32_t a, int32_t b) {
    if (!HasPainter(canvas)) return VFW_E_HANDLE;
    canvas->painter->Reserved47(a != 1, b);
    return VFW_OK;
}

// ---- patterns ----

int32_t VFW_Create_Images(Canvas*, int32_t count, int32_t, void** values) {
    if (!values || count < 0) return VFW_E_HANDLE;
    ImageStore* store = EngineImageStore();
    if (!store || !store->HasFactory()) return VFW_E_NOT_STARTED;
    for (int32_t i = 0; i < count; ++i) values[i] = store->CreateImage();
    return VFW_OK;
}

// Only images of the store (or null, which unbinds) reach the painter: the painter reads whatever
// it is given as a pattern image.
int32_t VFW_Bind_Pattern(Canvas* canvas, void* handle, int32_t b) {
    if (!canvas) return VFW_E_HANDLE;
    IImage* pattern = static_cast<IImage*>(handle);
    if (pattern) {
        ImageStore* store = EngineImageStore();
        if (!store || !store->Contains(pattern)) return VFW_E_HANDLE;
    }
    if (canvas->painter) canvas->painter->BindPattern(pattern, b);
    canvas->pattern = pattern;
    return VFW_OK;
}

int32_t VFW_Set_Pattern_Pixels(Canvas* canvas, int32_t width, int32_t height, const void* pixels) {
    if (!canvas || !pixels || width < 0 || height < 0) return VFW_E_HANDLE;
    if (canvas->pattern) canvas->pattern->SetImage(width, height, PIXEL_ARGB1555, pixels);
    return VFW_OK;
}

// ---- vertex-array streams ----

int32_t VFW_Set_Aux_Array(Canvas* canvas, int32_t count, const int32_t* data) {
    if (!canvas || !canvas->vertex_array || !data || count < 0) return VFW_E_HANDLE;
    canvas->vertex_array->Begin();
    canvas->vertex_array->AppendAuxInt2(count, data);
    canvas->vertex_array->End();
    return VFW_OK;
}

int32_t VFW_Set_Color_Array(Canvas* canvas, int32_t count, const uint32_t* data) {
    if (!canvas || !canvas->vertex_array || !data || count < 0) return VFW_E_HANDLE;
    canvas->vertex_array->Begin();
    canvas->vertex_array->AppendColorARGB(count, data);
    canvas->vertex_array->End();
    return VFW_OK;
}

// ---- origin and bitmap offset ----

// The origin is kept with the canvas as 16-bit values (the worker applies it again when it binds the
// canvas) and given to the painter as kept, through the canvas's origin routine, so that the
// painter always has what a later bind gives it.
int32_t VFW_Set_Origin(Canvas* canvas, int32_t x, int32_t y, int32_t) {
    if (!canvas) return VFW_E_HANDLE;
    canvas->origin_x = static_cast<int16_t>(x);
    canvas->origin_y = static_cast<int16_t>(y);
    if (canvas->set_origin) canvas->set_origin(canvas, canvas->origin_x, canvas->origin_y);
    return VFW_OK;
}

int32_t VFW_Set_Bitmap_Offset(Canvas* canvas, int32_t x, int32_t y) {
    if (!HasPainterAndStyle(canvas)) return VFW_E_HANDLE;
    canvas->style->bitmap_x = x;
    canvas->style->bitmap_y = y;
    return VFW_OK;
}

}  // extern "C"
