// Drawing exports that hand the host's points to the painter as they are, without the canvas's
// vertex array.
#include "layers/Canvas.h"
#include "render/Painter.h"
#include "vfw.h"

using namespace vfw;

extern "C" {

int32_t VFW_Fill_Even_Odd(Canvas* canvas, int32_t count, const int16_t* points) {
    // The vertex array is not used here, but a canvas without one is not fit to draw on.
    if (!canvas || !canvas->vertex_array || !canvas->painter) return VFW_E_HANDLE;
    // The filler itself draws nothing for fewer than 3 vertices; null points likewise draw nothing.
    if (points) canvas->painter->DrawPrimitive(points, 1, PRIM_EVEN_ODD, 0, count);
    return VFW_OK;
}

}  // extern "C"
