// Styled drawing over a painter: pen strokes, brush fills and ellipses built from painter
// operations, a DrawStyle and a vertex array. Everything reaches the painter through its IPainter
// slots and the array through IVertexArray, so any painter and any canvas can use these.
//
// Common rules:
// - Colours are painter palette indices (the caller maps host indices first).
// - Points are (x, y) pairs of int16; `count` pairs are read from `points`. A null painter, array
//   or style gives MCOM_E_BAD_ARGUMENT; null points or count <= 0 draw nothing.
// - Vertices reach the painter in batches of at most min(array capacity, kStyledBatchVertices);
//   an array without room for one primitive (two vertices for lines, one for points) draws
//   nothing of that kind (the rectangles of wide solid pens need no array). Strokes and polygon fills fill the array and draw it; the
//   ellipses collect each batch on the stack (8 KB) and hand it to DrawPrimitive, which draws the
//   same (x, y) pairs that DrawVertexArray would read from the array, without a call per vertex.
// - Geometry is computed in 64 bits and every vertex handed on is an int16: parts of a shape
//   outside -32768..32767 are cut (ends of horizontal spans and corners of wide-pen rectangles are
//   held at the range's ends, points and rows outside it are left out), so huge sizes cost only
//   what can fall inside that range.
// - Drawing allocates nothing: the array keeps its blocks, small tables live on the stack.
#pragma once

#include <cstdint>

#include "layers/Canvas.h"
#include "platform/Result.h"

namespace vfw {

class IPainter;
class IVertexArray;

// The canvases' arrays hold 2048 vertices; no draw ever passes more.
inline constexpr int32_t kStyledBatchVertices = 2048;

// Widths of wide solid pens are cut to this (their rectangles are made of int16 corners anyway).
inline constexpr int32_t kMaxPenWidth = 0x7fff;

// Styled polyline with the style's pen. The run of points is split into strips at repeated points:
// a point equal to the one before it ends the strip, and the next strip starts at the point after
// it (A B B C D strokes A-B and C-D, as the painter's line strip does).
// - Solid pen (not dashed) of width w >= 2: every segment is covered by the polygon around it with
//   the offsets lo = ((w & 1) ^ 1) - w / 2 and hi = w / 2 on both axes (the Minkowski sum of the
//   segment and the square [lo, hi] x [lo, hi]: 4 corners for horizontal and vertical segments, 6
//   otherwise), filled with the even-odd filler (which includes its last row and column, so a
//   horizontal segment comes out exactly w rows thick), in the solid colour, line width 1.
// - Any other pen: line width w, point size 3/4 w; dashed pens stipple with their dash pattern in
//   the dash colour (CAP_LINE_STIPPLE on), others draw solid in the solid colour (stipple off).
//   A dashed pen whose solid colour is not 0 is a two-colour dash: each strip is drawn a second
//   time in the solid colour with the inverted pattern. Each strip is one line strip (longer ones
//   go in pieces of the batch size that share their end points; the stipple restarts per piece).
// Afterwards line width, stipple pattern, point size, CAP_LINE_STIPPLE and CAP_POLYGON_PATTERN are
// set back from the style (CAP_POLYGON_PATTERN is off while the pen draws).
Result StrokeStyledPoints(IPainter* painter, const DrawStyle* style, IVertexArray* array, const int16_t* points,
                          int32_t count);

// Styled polygon fill with the style's brush: the points go into the array (the first batch of
// them: a polygon is never split) and are filled in the fill colour by the even-odd filler. A
// brush with a pattern hands the painter's Reserved14 a table of 32 rows of four 16-bit words (row
// r: byte r mod 8 of pattern 1, or of pattern 2 when only that one is present, doubled into each
// word); the painters ignore it, so such fills come out solid. With the style's outline flag the
// same points are then stroked as a closed polyline (back to the first point) with a solid pen of
// width 1 in the outline colour.
Result FillStyledPoints(IPainter* painter, const DrawStyle* style, IVertexArray* array, const int16_t* points,
                        int32_t count);

// Filled ellipse in the box from corner (x, y), `width` x `height` pixels. A negative width extends
// left from the corner column (columns x + width + 1 .. x), a negative height up; 0 draws nothing.
// Drawn with line width 1 and stippling off as horizontal separate lines (PrimitiveType 1) in
// `color`; afterwards width, stipple and their capability are set back from the style.
// - Less than 3 pixels wide or high: one line per row from the box's left to its right column.
// - Else, with half-sizes a = (w - 1) / 2 and b = (h - 1) / 2, the octant of a circle of radius b
//   is walked by the integer midpoint rule (decision 3 - 2b; d < 0: d += 4x + 6, else
//   d += 4(x - y) + 10 and y -= 1; then x += 1; while x <= y). A step (x, y) spans the rows at
//   distance x from the centre with half-width y * a / b and those at distance y with half-width
//   x * a / b (divisions truncate; the latter only on the last step of each y, which is the widest).
//   Rows at distance t lie t rows inward of b from the box's top and bottom rows, spans reach
//   a - X columns inward from its left and right columns, so boxes of even size stay symmetric.
// The painter's line rules apply to the spans: a span of one pixel is a line of no length and
// draws nothing (a box one pixel wide draws nothing, odd widths lose the single pixel at the top
// and bottom), and width-1 lines keep one pixel off the clip rectangle's edges.
// Work: only steps whose rows can fall inside the int16 range are walked, at most about 2^25 for
// the largest sizes (the walk starts anywhere from the closed form of the midpoint rule).
Result FillStyledEllipse(IPainter* painter, const DrawStyle* style, IVertexArray* array, int32_t x, int32_t y,
                         int32_t width, int32_t height, int32_t color);

// Ellipse outline as points around centre (cx, cy) with radii rx and ry (their magnitudes), in
// `color` with point size 1 (set back from the style afterwards). The octant of a circle with the
// larger radius r is walked by the midpoint rule above (decision 3 - 2r); the other axis is scaled
// by min / r with a truncating division. Each step gives the eight points (+-x, +-y) and (+-y, +-x)
// in that order (coincident ones included), drawn as points and flushed every batch. Points
// outside the int16 range are left out, and so are steps none of whose points can fall inside it
// (at most about 2^25 steps are walked for the largest radii). A circle is rx == ry.
Result DrawPointEllipse(IPainter* painter, const DrawStyle* style, IVertexArray* array, int32_t cx, int32_t cy,
                        int32_t rx, int32_t ry, int32_t color);

}  // namespace vfw
