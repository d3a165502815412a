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
};

// A primitive routine: draws `count` vertices given as (x, y) int16 pairs (4 bytes each).
// Negative or small counts draw nothing.
using PrimitiveRoutine = void (*)(RasterContext& ctx, int32_t count, const int16_t* vertices);

}  // namespace vfw
