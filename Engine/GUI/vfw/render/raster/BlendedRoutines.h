// The blended routine set (CAP_BLEND): lines of every width, the triangle family and the even-odd
// filler with its pattern spans, on the walks and spans of the plain routines, every covered pixel
// written as mix(colour, pixel, painter alpha) with the alpha bits set. One instantiation per
// painter format: the mix depends on the channel layout.
#pragma once

#include <cstdint>

#include "render/PixelFormat.h"
#include "render/RasterContext.h"

namespace vfw::raster {

template <class F>
void BlendedLineStrip(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class F>
void BlendedSeparateLines(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class F>
void BlendedTriangles(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class F>
void BlendedTriangleStrip(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class F>
void BlendedTriangleFan(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class F>
void BlendedQuads(RasterContext& ctx, int32_t count, const int16_t* vertices);
template <class F>
void BlendedEvenOdd(RasterContext& ctx, int32_t count, const int16_t* vertices);

#define VFW_BLENDED_ROUTINES_OF(F)                                                       \
    extern template void BlendedLineStrip<F>(RasterContext&, int32_t, const int16_t*);     \
    extern template void BlendedSeparateLines<F>(RasterContext&, int32_t, const int16_t*); \
    extern template void BlendedTriangles<F>(RasterContext&, int32_t, const int16_t*);     \
    extern template void BlendedTriangleStrip<F>(RasterContext&, int32_t, const int16_t*); \
    extern template void BlendedTriangleFan<F>(RasterContext&, int32_t, const int16_t*);   \
    extern template void BlendedQuads<F>(RasterContext&, int32_t, const int16_t*);         \
    extern template void BlendedEvenOdd<F>(RasterContext&, int32_t, const int16_t*);
VFW_BLENDED_ROUTINES_OF(Format1555)
VFW_BLENDED_ROUTINES_OF(Format565)
VFW_BLENDED_ROUTINES_OF(Format8888)
#undef VFW_BLENDED_ROUTINES_OF

}  // namespace vfw::raster
