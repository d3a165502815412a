// Pixel formats, their sizes and the exact colour conversions between them, plus the traits the
// raster routines are written over.
#pragma once

#include <cstdint>

namespace vfw {

enum PixelFormat : int32_t {
    PIXEL_RGB565 = 1,
    PIXEL_RGB555 = 2,
    PIXEL_ARGB1555 = 3,
    PIXEL_RGB888 = 4,
    PIXEL_ARGB8888 = 5,
    PIXEL_INDEX8 = 6,
    PIXEL_INDEX4 = 7,
};

// Bits per pixel of a format inside a surface; 0 for INDEX4, code 0 and unknown codes.
constexpr int32_t BitsPerPixel(int32_t format) {
    switch (format) {
        case PIXEL_RGB565:
        case PIXEL_RGB555:
        case PIXEL_ARGB1555:
            return 16;
        case PIXEL_RGB888:
        case PIXEL_ARGB8888:
            return 32;
        case PIXEL_INDEX8:
            return 8;
        default:
            return 0;
    }
}

// True for the formats that have a painter.
constexpr bool IsDrawableFormat(int32_t format) {
    return format == PIXEL_RGB565 || format == PIXEL_ARGB1555 || format == PIXEL_ARGB8888;
}

// ---- conversions (c: 0xAARRGGBB, d: 16-bit pixel) ----

constexpr uint16_t ArgbTo1555(uint32_t c) {
    return static_cast<uint16_t>(((c >> 9) & 0x7c00) | ((c >> 6) & 0x3e0) | ((c >> 3) & 0x1f) |
                                 ((c >> 24) != 0 ? 0x8000 : 0));
}
// Pattern and image data: the same without the alpha bit.
constexpr uint16_t ArgbTo1555NoAlpha(uint32_t c) {
    return static_cast<uint16_t>(((c >> 9) & 0x7c00) | ((c >> 6) & 0x3e0) | ((c >> 3) & 0x1f));
}
constexpr uint16_t ArgbTo565(uint32_t c) {
    return static_cast<uint16_t>(((c >> 8) & 0xf800) | ((c >> 5) & 0x7e0) | ((c >> 3) & 0x1f));
}
// Painter colours from separate channels (r, g, b taken modulo 256).
constexpr uint16_t RgbTo1555(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((((r & 0xff) & 0xf8) << 7) | (((g & 0xff) & 0xf8) << 2) | ((b & 0xff) >> 3));
}
constexpr uint16_t RgbTo565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((((r & 0xff) & 0xf8) << 8) | (((g & 0xff) & 0xfc) << 3) | ((b & 0xff) >> 3));
}
constexpr uint32_t RgbaTo8888(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return ((a & 0xff) << 24) | ((r & 0xff) << 16) | ((g & 0xff) << 8) | (b & 0xff);
}
constexpr uint16_t Pixel565To1555(uint16_t d) {
    return static_cast<uint16_t>((d & 0x1f) | ((d >> 6) << 5));
}
constexpr uint16_t Pixel1555To565(uint16_t d) {
    return static_cast<uint16_t>((((d >> 5) << 6) | (d & 0x1f)) & 0xffff);
}
constexpr uint32_t Pixel1555To8888(uint16_t d) {
    return ((d & 0x8000) ? 0xff000000u : 0u) | (static_cast<uint32_t>((d >> 10) & 0x1f) << 19) |
           (static_cast<uint32_t>((d >> 5) & 0x1f) << 11) | (static_cast<uint32_t>(d & 0x1f) << 3);
}
// An RGB565 pixel has no ARGB8888 conversion: the result is 0.
constexpr uint32_t Pixel565To8888(uint16_t) { return 0; }
constexpr uint16_t Rgb24To1555(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((b >> 3) | ((g & 0xf8) << 2) | ((r >> 3) << 10));
}
constexpr uint16_t Rgb24To565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((b >> 3) | ((g & 0xfc) << 3) | ((r >> 3) << 11));
}
constexpr uint32_t Rgb24To8888(uint8_t r, uint8_t g, uint8_t b) {
    return 0xff000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}
// A host colour stored as a palette entry: a zero top byte means opaque.
constexpr uint32_t HostColorToEntry(uint32_t c) { return (c >> 24) == 0 ? (c | 0xff000000u) : c; }

// ---- traits of the three painter formats ----
// Pixel: the stored word. Complete*: how a routine family completes the painter colour's alpha
// (alpha_mode is CAP_ALPHA_MODE).
struct Format1555 {
    using Pixel = uint16_t;
    static constexpr int32_t kCode = PIXEL_ARGB1555;
    static constexpr Pixel CompleteOpaque(uint32_t color, bool alpha_mode) {
        return static_cast<Pixel>(alpha_mode ? color : (color | 0x8000u));
    }
};
struct Format565 {
    using Pixel = uint16_t;
    static constexpr int32_t kCode = PIXEL_RGB565;
    static constexpr Pixel CompleteOpaque(uint32_t color, bool) { return static_cast<Pixel>(color); }
};
struct Format8888 {
    using Pixel = uint32_t;
    static constexpr int32_t kCode = PIXEL_ARGB8888;
    static constexpr Pixel CompleteOpaque(uint32_t color, bool alpha_mode) {
        return alpha_mode ? color : (color | 0xff000000u);
    }
};

}  // namespace vfw
