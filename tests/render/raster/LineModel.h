// An independent model of the plain segment drawers, written straight from the drawing rules: the
// Bresenham walk, the run of each width and the stipple bit. Works on already clipped end points.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "RasterTestSupport.h"

namespace rastertest {

struct Step {
    int x, y;
};

// The walked pixels, x increasing, both end points included.
inline std::vector<Step> BresenhamSteps(int xa, int ya, int xb, int yb) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const int dx = xb - xa, dy = yb - ya, ady = std::abs(dy), ystep = dy >= 0 ? 1 : -1;
    std::vector<Step> steps;
    int x = xa, y = ya;
    if (dx < ady) {
        int err = ady / 2;
        for (int i = 0; i <= ady; ++i) {
            steps.push_back({x, y});
            err -= dx;
            y += ystep;
            if (err < 0) {
                ++x;
                err += ady;
            }
        }
    } else {
        int err = dx / 2;
        for (int i = 0; i <= dx; ++i) {
            steps.push_back({x, y});
            err -= ady;
            ++x;
            if (err < 0) {
                y += ystep;
                err += dx;
            }
        }
    }
    return steps;
}

// What one step of a segment of width w covers, for a segment going (dx >= 0, dy).
inline void AddRun(PixelSet& out, Step s, int dx, int dy, int w) {
    const bool steep = dx < std::abs(dy);
    if (w == 1) {
        out.insert({s.x, s.y});
    } else if (w == 2) {
        const int y = dy < 0 ? s.y + 1 : s.y;  // the walk of a rising line runs one row lower
        out.insert({s.x, y});
        out.insert(steep ? std::make_pair(s.x + 1, y) : std::make_pair(s.x, y + 1));
    } else if (w == 3) {
        for (int k = -1; k <= 1; ++k) out.insert(steep ? std::make_pair(s.x + k, s.y) : std::make_pair(s.x, s.y + k));
    } else {
        int before = w / 2, after = w / 2;  // before: left or above; after: right or below
        if (w % 2 == 1) {
            if (steep || dy >= 0) ++after;
            else ++before;
        }
        for (int k = -before; k <= after; ++k)
            out.insert(steep ? std::make_pair(s.x + k, s.y) : std::make_pair(s.x, s.y + k));
    }
}

// The stipple bit before each step: 0 -> 1, else shifted left within 16 bits.
inline bool NextStippleStep(uint16_t& mask, uint16_t pattern) {
    mask = mask == 0 ? 1 : static_cast<uint16_t>((mask << 1) & 0xffff);
    return (mask & pattern) != 0;
}

// A clipped segment of width w; with a stipple pattern, `mask` runs on.
inline void AddSegment(PixelSet& out, int xa, int ya, int xb, int yb, int w, bool stippled = false,
                       uint16_t pattern = 0xffff, uint16_t* mask = nullptr) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    for (const Step& s : BresenhamSteps(xa, ya, xb, yb)) {
        if (stippled && !NextStippleStep(*mask, pattern)) continue;
        AddRun(out, s, xb - xa, yb - ya, w);
    }
}

}  // namespace rastertest
