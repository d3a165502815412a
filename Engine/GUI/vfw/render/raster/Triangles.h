// The triangle rasteriser behind triangles, strips, fans, polygons, quads and quad strips. Spans are
// half-open on the right and rows on the bottom ([left, right) on rows T.y .. B.y - 1), so a pixel
// on a diagonal shared by two triangles of a convex fan or strip belongs to the triangle on its
// right: both triangles walk the shared edge identically (from its upper to its lower end point),
// one stops its spans there, the other starts there. See RoutineSets.h for the edge-exact entries.
//
// Written over the stored pixel word (colour as is): the two 16-bit formats share one set. The
// blended set (BlendedRoutines.h) walks the same edges and mixes the same spans.
#pragma once

#include <cstdint>

#include "render/RasterContext.h"

namespace vfw::raster {

template <class Pixel>
void Triangles(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class Pixel>
void TriangleStrip(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class Pixel>
void TriangleFan(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class Pixel>
void Quads(RasterContext& ctx, int32_t count, const int16_t* vertices);

extern template void Triangles<uint16_t>(RasterContext&, int32_t, const int16_t*);
extern template void Triangles<uint32_t>(RasterContext&, int32_t, const int16_t*);
extern template void TriangleStrip<uint16_t>(RasterContext&, int32_t, const int16_t*);
extern template void TriangleStrip<uint32_t>(RasterContext&, int32_t, const int16_t*);
extern template void TriangleFan<uint16_t>(RasterContext&, int32_t, const int16_t*);
extern template void TriangleFan<uint32_t>(RasterContext&, int32_t, const int16_t*);
extern template void Quads<uint16_t>(RasterContext&, int32_t, const int16_t*);
extern template void Quads<uint32_t>(RasterContext&, int32_t, const int16_t*);

// One edge walked row by row from its upper end point in quotient-and-remainder form: no division
// per row. Exposed for the tests, which check Skip against stepping.
struct EdgeWalk {
    int32_t x = 0;    // column on the current row
    int32_t q = 0;    // whole columns per row, truncated toward zero
    int32_t r = 0;    // |dx - q * dy|
    int32_t err = 0;  // starts at dy >> 1
    int32_t dy = 1;   // rows, > 0
    int32_t sign = 0; // sign of dx

    EdgeWalk(int32_t xu, int32_t yu, int32_t xl, int32_t yl);
    void Step() {
        err -= r;
        x += q;
        if (err < 0) {
            x += sign;
            err += dy;
        }
    }
    // The same as k calls of Step (0 <= k <= dy), in closed form, so rows above the clip rectangle
    // cost nothing: after k steps the error has wrapped m = ceil((k r - (dy >> 1)) / dy) times.
    void Skip(int32_t k);
};

}  // namespace vfw::raster
