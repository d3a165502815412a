// Drawing exports on a canvas: colours, clearing, and the primitives handed to its painter.
#include <cstring>

#include "display/ScreenDevice.h"
#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/LayerManager.h"
#include "render/Painter.h"
#include "render/VertexArray.h"
#include "vfw.h"

using namespace vfw;

namespace {

// Lists of up to this many points go to the painter straight from a copy on the stack; longer ones
// through the canvas's vertex array, which holds up to its capacity.
constexpr int32_t kDirectPoints = 64;

// Lists longer than kDirectPoints: through the canvas's vertex array. Kept apart so that the short
// path saves no registers for it.
__attribute__((noinline)) void DrawThroughArray(Canvas* canvas, int32_t count, const int16_t* points, int32_t type) {
    IVertexArray* array = canvas->vertex_array;
    array->Begin();
    for (int32_t i = 0; points && i < count; ++i) {
        const size_t at = 3 * static_cast<size_t>(i);  // 3 * i overflows int32 for counts above 715827882
        array->AppendVertexInt2D(points[at], points[at + 1]);
    }
    array->End();
    canvas->painter->DrawVertexArray(array, type, 0, count);
}

// Draws `count` points given as (x, y, z) 16-bit triples as one primitive of `type`. The painter
// reads (x, y) pairs: short lists are repacked here, which draws exactly what the vertex array
// (16-bit x, y positions) would, without its Begin, appends and End on every call.
int32_t DrawPoints(Canvas* canvas, int32_t count, const int16_t* points, int32_t type) {
    if (!canvas || !canvas->vertex_array || !canvas->painter) return VFW_E_HANDLE;
    if (count > kDirectPoints) {
        DrawThroughArray(canvas, count, points, type);
        return VFW_OK;
    }
    if (!points || count <= 0) return VFW_OK;  // nothing to draw
    int16_t xy[2 * kDirectPoints];
    if (count == 2) {  // one segment, the commonest call: no loop
        std::memcpy(xy, points, 2 * sizeof(int16_t));
        std::memcpy(xy + 2, points + 3, 2 * sizeof(int16_t));
    } else {
        for (int32_t i = 0; i < count; ++i) std::memcpy(xy + 2 * i, points + 3 * i, 2 * sizeof(int16_t));
    }
    canvas->painter->DrawPrimitive(xy, 0, type, 0, count);
    return VFW_OK;
}

// Null points and negative counts are refused (VFW_E_HANDLE) rather than read or quietly skipped.
int32_t DrawHostPoints(Canvas* canvas, int32_t count, const int16_t* points, int32_t type) {
    if (!points || count < 0) return VFW_E_HANDLE;
    return DrawPoints(canvas, count, points, type);
}

}  // namespace

extern "C" {

int32_t VFW_Clear(Canvas* canvas, int32_t flags) {
    if (!canvas || !canvas->painter) return VFW_E_HANDLE;
    if (flags & 1) canvas->painter->Clear(2);
    if (flags & 2) canvas->painter->Clear(1);
    return VFW_OK;
}

int32_t VFW_Set_Color(Canvas* canvas, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (!canvas || !canvas->painter) return VFW_E_HANDLE;
    canvas->painter->SetColor(r, g, b, a & 0xff);
    return VFW_OK;
}

int32_t VFW_Set_Background_Color(Canvas* canvas, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (!canvas || !canvas->painter) return VFW_E_HANDLE;
    canvas->painter->SetBackgroundColor(r, g, b, a & 0xff);
    if (LayerManager* m = EngineLayerManager()) {
        if (m->Screen()) m->Screen()->SetBackgroundColor(r, g, b);
    }
    return VFW_OK;
}

int32_t VFW_Draw_Line_Strip(Canvas* canvas, int32_t count, const int16_t* points) {
    return DrawHostPoints(canvas, count, points, PRIM_LINE_STRIP);
}

int32_t VFW_Fill_Polygon(Canvas* canvas, int32_t count, const int16_t* points) {
    return DrawHostPoints(canvas, count, points, PRIM_POLYGON);
}

// The host's points are (x, y) pairs already: they go to the painter as they are.
int32_t VFW_Fill_Even_Odd(Canvas* canvas, int32_t count, const int16_t* points) {
    // The vertex array is not used here, but a canvas without one is not fit to draw on.
    if (!canvas || !canvas->vertex_array || !canvas->painter) return VFW_E_HANDLE;
    if (!points || count < 0) return VFW_E_HANDLE;
    // The filler itself draws nothing for fewer than 3 vertices.
    canvas->painter->DrawPrimitive(points, 1, PRIM_EVEN_ODD, 0, count);
    return VFW_OK;
}

// The extra value has no effect here; the painter slots around the fan are the ones that would
// carry it and do nothing in this engine.
int32_t VFW_Fill_Fan_Ex(Canvas* canvas, int32_t count, const int16_t* points, int32_t c) {
    if (!canvas || !canvas->vertex_array || !canvas->painter || !points || count < 0) return VFW_E_HANDLE;
    int32_t buffer[4] = {};
    const intptr_t at = reinterpret_cast<intptr_t>(buffer);
    canvas->painter->Reserved34(1, at);
    canvas->painter->Reserved39(0, 0);
    static_cast<void>(c);
    const int32_t result = DrawPoints(canvas, count, points, PRIM_TRIANGLE_FAN);
    canvas->painter->Reserved33(1, at);
    return result;
}

int32_t VFW_Fill_Fan(Canvas* canvas, int32_t count, const int16_t* points) {
    return DrawHostPoints(canvas, count, points, PRIM_TRIANGLE_FAN);
}

// The host's points are (x, y) pairs already: they go to the painter as they are.
int32_t VFW_Draw_Line_Strip_Direct(Canvas* canvas, int32_t count, const int16_t* points) {
    if (!canvas || !canvas->style || !canvas->vertex_array || !canvas->painter) return VFW_E_HANDLE;
    if (!points || count < 0) return VFW_E_HANDLE;
    canvas->painter->DrawPrimitive(points, 1, PRIM_LINE_STRIP, 0, count);
    return VFW_OK;
}

int32_t VFW_Fill_Quad_Strip(Canvas* canvas, int32_t count, const int16_t* points) {
    return DrawHostPoints(canvas, count, points, PRIM_QUAD_STRIP);
}

}  // extern "C"
