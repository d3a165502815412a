/*
 * Builds one constant table of plain routines and one of blended routines for each painter format,
 * returned by reference from static storage.
 */
#include "render/raster/RoutineSets.h"

#include "render/raster/BlendedRoutines.h"
#include "render/raster/EvenOdd.h"
#include "render/raster/Lines.h"
#include "render/raster/Points.h"
#include "render/raster/Triangles.h"

namespace vfw {

template <class F>
const PlainRoutines& PlainRoutinesFor() {
    using Pixel = typename F::Pixel;
    // Filled by position, so the entries must follow the field order of PlainRoutines. Triangles
    // and points take only the pixel word, so both 16-bit formats get the same functions there.
    static constexpr PlainRoutines kSet = {
        &raster::LineStrip<F>,          &raster::SeparateLines<F>, &raster::Triangles<Pixel>,
        &raster::TriangleStrip<Pixel>,  &raster::TriangleFan<Pixel>, &raster::Quads<Pixel>,
        &raster::Points<Pixel>,         &raster::EvenOdd<F>,
    };
    return kSet;
}

// These match the extern declarations in the header, which let other files use the tables without
// instantiating them.
template const PlainRoutines& PlainRoutinesFor<Format1555>();
template const PlainRoutines& PlainRoutinesFor<Format565>();
template const PlainRoutines& PlainRoutinesFor<Format8888>();

template <class F>
const BlendedRoutines& BlendedRoutinesFor() {
    // Same positional rule against BlendedRoutines; every entry takes the whole format, and there
    // is no points entry.
    static constexpr BlendedRoutines kSet = {
        &raster::BlendedLineStrip<F>,     &raster::BlendedSeparateLines<F>, &raster::BlendedTriangles<F>,
        &raster::BlendedTriangleStrip<F>, &raster::BlendedTriangleFan<F>,   &raster::BlendedQuads<F>,
        &raster::BlendedEvenOdd<F>,
    };
    return kSet;
}

template const BlendedRoutines& BlendedRoutinesFor<Format1555>();
template const BlendedRoutines& BlendedRoutinesFor<Format565>();
template const BlendedRoutines& BlendedRoutinesFor<Format8888>();

}  // namespace vfw
