// How the blended routines write a pixel: mix(colour, pixel, alpha) in the colour bits, and the
// alpha bits set (ARGB1555 bit, ARGB8888 0xff) whatever CAP_ALPHA_MODE says. A pixel covered
// twice is mixed twice: the walks and spans are what keep that from happening.
#pragma once

#include <cstdint>

#include "render/PixelFormat.h"

namespace vfw::raster {

template <class F>
struct MixPixels {
    using Pixel = typename F::Pixel;
    Pixel color;     // the source's colour bits (its alpha bits are ignored)
    uint32_t alpha;  // weight 0 .. 255

    Pixel Of(Pixel src, Pixel dst) const { return static_cast<Pixel>(F::MixColor(src, dst, alpha) | F::kAlphaBits); }
    void One(Pixel* p) const { *p = Of(color, *p); }
    void Row(Pixel* p, int32_t n) const {
        for (int32_t i = 0; i < n; ++i) p[i] = Of(color, p[i]);
    }
    // n pixels mixing src[i] into p[i] (pattern spans).
    void Copy(Pixel* p, const Pixel* src, int32_t n) const {
        for (int32_t i = 0; i < n; ++i) p[i] = Of(src[i], p[i]);
    }
};

}  // namespace vfw::raster
