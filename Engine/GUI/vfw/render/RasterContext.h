// What the raster routines see of a painter. Routines read these fields and write pixels into the
// current buffer inside the clip rectangle; the stipple mask is the only state they leave behind.
#pragma once

#include <cstdint>

namespace vfw {

class PatternImage;

// One pixel buffer of a surface. Pixel (x, y) lies at pixels + y * stride + x * bytes_per_pixel.
struct SurfaceBuffer {
    uint8_t* pixels;
    int32_t stride;
    int32_t bytes_per_pixel;
    int32_t width;
    int32_t height;
};

inline constexpr int32_t kScratchSize = 20480;

// What the line routines worked out from the drawing state (write area, clip rectangle shrunk by the
// width, completed colour, segment drawer), kept for the next call of the same state so that a run
// of small primitives pays for it once.
struct LineSetupCache {
    uint32_t serial = 0;                     // RasterContext::state_serial it was made for
    int32_t format = 0;                      // pixel format of the routine that made it
    bool drawable = false;                   // false: the state draws no line at all
    alignas(8) unsigned char job[104] = {};  // the routine's own set-up record
};

struct RasterContext {
    SurfaceBuffer* buffer = nullptr;  // current buffer (never null while drawing; pixels may be)
    uint32_t color = 0;               // foreground colour in the painter's format (16-bit: low half)
    uint8_t stipple_enabled = 0;      // mirror of CAP_LINE_STIPPLE
    uint16_t stipple_pattern = 0xffff;
    uint16_t stipple_mask = 0xffff;   // running stipple bit of the current strip
    int32_t line_width = 1;
    int32_t raster_x = 0;
    int32_t raster_y = 0;
    uint8_t pattern_enabled = 0;      // mirror of CAP_POLYGON_PATTERN
    PatternImage* pattern = nullptr;
    int16_t clip_x0 = 0;              // inclusive bounds; x1 < x0 or y1 < y0 means nothing is inside
    int16_t clip_y0 = 0;
    int16_t clip_x1 = -1;
    int16_t clip_y1 = -1;
    const void* palette_table = nullptr;
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    uint8_t alpha_mode = 0;           // mirror of CAP_ALPHA_MODE
    uint8_t alpha = 255;
    int32_t point_size = 1;
    uint8_t* scratch = nullptr;       // kScratchSize bytes, for the even-odd filler
    int32_t scratch_size = 0;
    // Numbers the drawing state: the painter moves it on whenever it changes anything above, and
    // routines may keep what they derive from the state until it moves. 0 (a context filled by
    // hand) keeps nothing: every call works the state out afresh.
    uint32_t state_serial = 0;
    LineSetupCache line_setup{};      // left behind by the line routines
};

// A primitive routine: draws `count` vertices given as (x, y) int16 pairs (4 bytes each).
// Negative or small counts draw nothing.
using PrimitiveRoutine = void (*)(RasterContext& ctx, int32_t count, const int16_t* vertices);

}  // namespace vfw
