// Segment drawers of the blended line routines: the walks and runs of the plain drawers, every
// covered pixel mixed with the painter alpha (BlendedPixels.h). One set per painter format, since
// the mix depends on the channel layout.
//
// Joints of a strip. Both segments of a joint walk its pixel, and a mixed pixel must not be mixed
// twice, so the width-1 drawer gets a reference point: the segment's own start before clipping,
// and whether that is a joint (a later segment of a piece, whose start the previous segment drew).
// After ordering the walk left to right:
//
//   reference is the walk start, first segment   all major + 1 pixels
//   reference is the walk start, later segment   the walk start (the joint) is left out
//   reference is the walk's last pixel           that pixel is left out: a segment drawn right to
//                                                left leaves out its own start
//   reference not on the walk (start clipped)    all major + 1 pixels
//
// So every segment mixes its end point, a later one never its start: each joint is mixed once,
// whichever way the two segments run. A one-pixel segment whose pixel is left out draws nothing.
// Left-out pixels are not steps: they take no stipple bit.
//
// Wider lines keep the runs of the plain drawers and mix each run once per step; where runs of
// neighbouring steps or of a joint overlap, those pixels are mixed more than once.
#pragma once

#include <cstdint>
#include <utility>

#include "render/raster/BlendedPixels.h"
#include "render/raster/SegmentDrawers.h"

namespace vfw::raster {

// The reference point of a segment: its unclipped start, and whether the previous segment of the
// same piece ended there.
struct JointRef {
    int64_t x;
    int64_t y;
    bool joint;
};

template <class Pixel>
using BlendedSegmentDrawer = void (*)(const LineStyle<Pixel>& style, int32_t xa, int32_t ya, int32_t xb, int32_t yb,
                                      uint16_t& mask, const JointRef& ref);

template <class F>
struct MixLinePixels : MixPixels<F> {
    explicit MixLinePixels(const LineStyle<typename F::Pixel>& s) : MixPixels<F>{s.color, s.alpha} {}
};

template <class F, bool kStippled, bool kChecked>
void DrawBlendedWidth1(const LineStyle<typename F::Pixel>& s, int32_t xa, int32_t ya, int32_t xb, int32_t yb,
                       uint16_t& mask, const JointRef& ref) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    int32_t first = 0, trim = 0;
    if (ref.x == xa && ref.y == ya) first = ref.joint ? 1 : 0;
    else if (ref.x == xb && ref.y == yb) trim = 1;
    WalkWidth1<kStippled, kChecked>(s, MixLinePixels<F>(s), xa, ya, xb, yb, mask, first, trim);
}

// The wide drawers have no joint rule.
template <class F, bool kStippled, class Shape>
void DrawBlendedRuns(const LineStyle<typename F::Pixel>& s, int32_t xa, int32_t ya, int32_t xb, int32_t yb,
                     uint16_t& mask, const JointRef&) {
    DrawRuns<typename F::Pixel, kStippled, Shape, MixLinePixels<F>>(s, xa, ya, xb, yb, mask);
}

// The drawer for a line width w >= 1, as ChooseSegmentDrawer.
template <class F>
BlendedSegmentDrawer<typename F::Pixel> ChooseBlendedSegmentDrawer(int32_t w, bool stippled, bool inside) {
    using Drawer = BlendedSegmentDrawer<typename F::Pixel>;
    static constexpr Drawer kPlain[] = {
        &DrawBlendedWidth1<F, false, true>,        &DrawBlendedWidth1<F, false, false>,
        &DrawBlendedRuns<F, false, Width2Run>,     &DrawBlendedRuns<F, false, Width3Run>,
        &DrawBlendedRuns<F, false, WideRun>,
    };
    static constexpr Drawer kStippledSet[] = {
        &DrawBlendedWidth1<F, true, true>,         &DrawBlendedWidth1<F, true, false>,
        &DrawBlendedRuns<F, true, Width2Run>,      &DrawBlendedRuns<F, true, Width3Run>,
        &DrawBlendedRuns<F, true, WideRun>,
    };
    const int32_t index = w == 1 ? (inside ? 1 : 0) : (w < 4 ? w : 4);
    return stippled ? kStippledSet[index] : kPlain[index];
}

}  // namespace vfw::raster
