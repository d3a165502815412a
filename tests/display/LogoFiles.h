// Builds BMP files for the logo tests and the logo fuzz seeds, byte by byte from the file layout
// (little-endian fields at fixed offsets), independently of the engine's reader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace logofiles {

struct BmpShape {
    int32_t width = 0;
    int32_t height = 0;  // positive: rows stored bottom-up
    uint16_t bits_per_pixel = 8;
    uint32_t header_size = 40;
    uint32_t colors_used = 256;
    uint32_t pixel_offset = 54 + 1024;  // header + palette
};

using Palette = std::array<std::array<uint8_t, 4>, 256>;  // blue, green, red, reserved
// The palette index of picture pixel (x, file_row); file row 0 is the bottom row of the picture.
using Indices = std::function<uint8_t(int32_t x, int32_t file_row)>;

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Bytes of one stored row: one byte per pixel at 8 bits, three at 24, padded to 4 bytes.
inline size_t RowBytes(int32_t width, uint16_t bits_per_pixel) {
    return (static_cast<size_t>(width) * (bits_per_pixel / 8) + 3) & ~size_t{3};
}

// A complete file: 14-byte file header, the info header, the palette at 54, the rows at
// pixel_offset with their padding bytes set to `padding`. Bytes between the palette and the rows
// hold 0xEE.
inline std::vector<uint8_t> MakeBmp(const BmpShape& s, const Palette& palette, const Indices& index,
                                    uint8_t padding = 0) {
    const size_t row = RowBytes(s.width, s.bits_per_pixel);
    const size_t size = s.pixel_offset + row * static_cast<size_t>(s.height);
    std::vector<uint8_t> b(size, 0xEE);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(size));
    Put32(b, 6, 0);
    Put32(b, 10, s.pixel_offset);
    Put32(b, 14, s.header_size);
    Put32(b, 18, static_cast<uint32_t>(s.width));
    Put32(b, 22, static_cast<uint32_t>(s.height));
    Put16(b, 26, 1);  // planes
    Put16(b, 28, s.bits_per_pixel);
    Put32(b, 30, 0);  // no compression
    Put32(b, 34, static_cast<uint32_t>(row * static_cast<size_t>(s.height)));
    Put32(b, 38, 2835);
    Put32(b, 42, 2835);
    Put32(b, 46, s.colors_used);
    Put32(b, 50, 0);
    if (s.bits_per_pixel == 8) {
        for (size_t i = 0; i < 256; ++i)
            for (size_t k = 0; k < 4; ++k) b[54 + 4 * i + k] = palette[i][k];
    }
    const size_t pixel_bytes = s.bits_per_pixel / 8;
    for (int32_t r = 0; r < s.height; ++r) {
        uint8_t* p = &b[s.pixel_offset + row * static_cast<size_t>(r)];
        for (size_t i = 0; i < row; ++i) p[i] = padding;
        for (int32_t x = 0; x < s.width; ++x)
            for (size_t k = 0; k < pixel_bytes; ++k) p[static_cast<size_t>(x) * pixel_bytes + k] = index(x, r);
    }
    return b;
}

// Palette entry i = blue i << 3, so that entry i shows as the RGB565 value i for i below 32.
inline Palette BluePalette() {
    Palette p{};
    for (size_t i = 0; i < 256; ++i) p[i] = {static_cast<uint8_t>(i << 3), 0, 0, 0};
    return p;
}

}  // namespace logofiles
