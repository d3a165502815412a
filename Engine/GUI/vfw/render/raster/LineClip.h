// Segment clipping shared by every line family: the clip rectangle shrunk by the half width a
// family's drawers write beyond the centre line, and Cohen-Sutherland against it.
#pragma once

#include <cstdint>

#include "render/raster/WriteArea.h"

namespace vfw::raster {

// Inclusive bounds of the clip rectangle shrunk by half the line width.
struct ShrunkRect {
    int64_t left, top, right, bottom;
    uint64_t span_x, span_y;  // right - left, bottom - top (never negative once prepared)
};

enum OutCode : int32_t { kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8 };

inline int32_t OutCodeOf(const ShrunkRect& r, const Point64& p) {
    int32_t code = 0;
    if (p.x < r.left) code |= kLeft;
    else if (p.x > r.right) code |= kRight;
    if (p.y < r.top) code |= kAbove;
    else if (p.y > r.bottom) code |= kBelow;
    return code;
}

// Cohen-Sutherland against a non-empty rectangle. Each round moves the outside end (a before b)
// onto the boundary of its lowest outcode bit. Every moved point stays inside the bounding box of
// the original end points, whose sides are at most 65535 apart (both ends carry the same origin),
// so the products below stay far inside 64 bits. Each end moves at most twice, so four rounds
// settle any segment; the bound only guards the loop.
inline bool ClipSegment(const ShrunkRect& r, Point64& a, Point64& b) {
    int32_t ca = OutCodeOf(r, a), cb = OutCodeOf(r, b);
    for (int32_t round = 0; round < 8; ++round) {
        if ((ca | cb) == 0) return true;
        if (ca & cb) return false;
        const bool move_a = ca != 0;
        const int32_t code = move_a ? ca : cb;
        Point64 p;
        if (a.x == b.x) {  // vertical: clamp y (x is inside, or both ends would share a bit)
            p.x = a.x;
            p.y = (code & kAbove) ? r.top : r.bottom;
        } else if (a.y == b.y) {  // horizontal: clamp x
            p.y = a.y;
            p.x = (code & kLeft) ? r.left : r.right;
        } else if (code & (kLeft | kRight)) {
            p.x = (code & kLeft) ? r.left : r.right;
            p.y = a.y + (b.y - a.y) * (p.x - a.x) / (b.x - a.x);  // truncates toward zero
        } else {
            p.y = (code & kAbove) ? r.top : r.bottom;
            p.x = a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y);
        }
        if (move_a) {
            a = p;
            ca = OutCodeOf(r, a);
        } else {
            b = p;
            cb = OutCodeOf(r, b);
        }
    }
    return false;
}

}  // namespace vfw::raster
