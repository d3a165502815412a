// The painter factory the surface calls from CreatePainter. The painters are
// written in render/Painter*.{h,cpp}; the definition of this function lives there.
#pragma once

#include "platform/Component.h"

namespace vfw {

class Surface;

// Builds the painter that matches the surface's format (RGB565, ARGB1555 or ARGB8888) with a
// reference count of 1, drawing into the surface's current buffer. Null when the format has no
// painter or memory cannot be had. The surface checks IsDrawableFormat before calling and then
// queries the result for IID_PAINTER.
IComponent* CreatePainterFor(Surface* surface);

}  // namespace vfw
