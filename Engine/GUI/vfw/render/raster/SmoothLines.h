// Anti-aliased line strips and separate lines (RoutineTable entries 1 and 11 under CAP_LINE_SMOOTH
// without CAP_BLEND), one instantiation per painter format.
//
// Geometry. Strips, breaks at repeated points and the stipple (reset per strip, once per call for
// separate lines) are those of the plain lines. Segments are clipped against the clip rectangle
// shrunk by half + 1 (half = (w & 1) + (w >> 1)), one pixel more than plain lines, and walked with
// the plain Bresenham walk (err = major >> 1, x increasing, both end points). Besides the error the
// walk knows H, the signed offset of the ideal line from the walked pixel along the minor axis, in
// units of 1 / major (|H| <= major / 2), which gains minor per step and loses major when the walk
// steps on the minor axis. "Forward" below is the minor-axis direction H points to (the walk's row
// step for shallow lines, right for steep ones), d = |H| / major.
//
// Pixel sets. A line of width w covers, at every step, the band of w pixels measured along the
// minor axis (as the plain drawers measure their width) centred on the ideal line, and each pixel
// the band touches is mixed with the colour by the share of it the band covers:
//   w = 1      the walked pixel with weight 1 - d and its forward neighbour with weight d;
//   w = 2m + 1 the m - 1 pixels backward of the walked pixel ... the m pixels forward of it in full
//              colour, the pixel m backward with weight 1 - d, the pixel m + 1 forward with weight d
//              (w = 1 is the case m = 0);
//   w = 2m     the m - 1 pixels either side of the walked pixel and the walked pixel itself in full
//              colour, the pixel m backward with weight 1/2 - d and the pixel m forward with 1/2 + d.
// So a horizontal or vertical line (H always 0) of odd width is w full rows (columns) centred on
// the line and leaves its neighbours alone; one of even width is w - 1 full rows and two half-mixed
// rows, the true coverage of a band centred on pixel centres. Every pixel whose centre lies inside
// the band is mixed with at least half weight; weights depend on |H| alone and are equal on both
// sides when the line passes exactly between two pixels, so a line and its reverse give the same
// pixels, and lines mirrored in x or y (or across the diagonal) mirrored pixels. Exact diagonals
// (dx = |dy|) are walked as shallow lines, as the plain drawers walk them, so their runs go down the
// columns, and mirroring one across the diagonal gives the same line rather than its transpose. Widths 2, 3 and 4 and more have their own drawers,
// each in a plain and a stippled version; a stippled step leaves its whole run out.
//
// Weights. One reciprocal floor(65536 / major) per segment; per pixel the weight is
// a = (|H| * reciprocal) >> 8 in 256ths (at most 128; exactly 128 on a tie), and a channel becomes
// (colour * (256 - a) + pixel * a) >> 8 with 5- and 6-bit channels widened and narrowed as in every
// mix (the shifts add up to 16 plus the narrowing). Weight 0 writes the colour exactly, and a pixel
// the band does not reach is not written at all.
//
// Written alpha: ARGB1555 sets the alpha bit, ARGB8888 writes 0xff, whatever CAP_ALPHA_MODE. An
// ARGB1555 result whose colour bits are all 0 is written as 0x0421 (darkest grey, alpha bit clear):
// colour 0 is the transparent key of image transfers.
#pragma once

#include "render/PixelFormat.h"
#include "render/RasterContext.h"

namespace vfw {

struct SmoothRoutines {
    PrimitiveRoutine line_strip;
    PrimitiveRoutine lines;
};

template <class F>
const SmoothRoutines& SmoothRoutinesFor();

extern template const SmoothRoutines& SmoothRoutinesFor<Format1555>();
extern template const SmoothRoutines& SmoothRoutinesFor<Format565>();
extern template const SmoothRoutines& SmoothRoutinesFor<Format8888>();

}  // namespace vfw
