// The plain raster routines of each painter format (edge-exact polygons draw with them too), as the
// painter binds them into its RoutineTable.
//
// Edge-exact polygons. The plain rasteriser already gives every pixel of a convex fan, strip or
// quad to exactly one of its triangles: both triangles walk a shared diagonal identically (from its
// upper to its lower end point, same quotient, remainder and error), so on each row its column
// belongs to the triangle on its right (spans are [left, right)), and the row of a horizontal shared
// edge belongs to the triangle below it (rows T.y .. B.y - 1). The walk puts each edge at its exact
// crossing rounded half down (dx >= 0) or half up (dx < 0), which never swaps the order of two
// edges on a row, so spans of neighbouring triangles can neither overlap nor leave a gap. Handing
// diagonal pixels to the left triangle instead would need that triangle to know its neighbour's far
// edge (where the neighbour's span is empty it would claim pixels outside the polygon), and gains
// nothing. Edge-exact polygons therefore keep this ownership and draw with the plain routines.
#pragma once

#include "render/PixelFormat.h"
#include "render/RasterContext.h"

namespace vfw {

struct PlainRoutines {
    PrimitiveRoutine line_strip;
    PrimitiveRoutine lines;
    PrimitiveRoutine triangles;
    PrimitiveRoutine strip;     // also quad strips
    PrimitiveRoutine fan;       // also polygons
    PrimitiveRoutine quads;
    PrimitiveRoutine points;
    PrimitiveRoutine even_odd;
};

template <class F>
const PlainRoutines& PlainRoutinesFor();

extern template const PlainRoutines& PlainRoutinesFor<Format1555>();
extern template const PlainRoutines& PlainRoutinesFor<Format565>();
extern template const PlainRoutines& PlainRoutinesFor<Format8888>();

// The blended set (CAP_BLEND): lines, the triangle family and the even-odd filler, each as its
// plain counterpart with every covered pixel mixed (BlendedRoutines.h). Points have no blended form.
struct BlendedRoutines {
    PrimitiveRoutine line_strip;
    PrimitiveRoutine lines;
    PrimitiveRoutine triangles;
    PrimitiveRoutine strip;     // also quad strips
    PrimitiveRoutine fan;       // also polygons
    PrimitiveRoutine quads;
    PrimitiveRoutine even_odd;
};

template <class F>
const BlendedRoutines& BlendedRoutinesFor();

extern template const BlendedRoutines& BlendedRoutinesFor<Format1555>();
extern template const BlendedRoutines& BlendedRoutinesFor<Format565>();
extern template const BlendedRoutines& BlendedRoutinesFor<Format8888>();

// Edge-exact polygons draw with the plain set (see above): one table under both names.
using EdgeRoutines = PlainRoutines;
template <class F>
const EdgeRoutines& EdgeRoutinesFor() {
    return PlainRoutinesFor<F>();
}

}  // namespace vfw
