// Seeds for the logo fuzz target, built when the corpus is written (no binary files are kept in the
// tree). Each seed is the two frame-size bytes of the target followed by a BMP file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LogoFiles.h"

namespace logoseeds {

// Prepends the two frame-size bytes; the target takes each modulo 65, so sizes up to 64 reach it
// unchanged.
inline std::vector<uint8_t> Seed(uint8_t width, uint8_t height, std::vector<uint8_t> file) {
    file.insert(file.begin(), {width, height});
    return file;
}

inline std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds() {
    using logofiles::BmpShape;
    // Shapes other than 8 bits per pixel put their rows right after the 54-byte header.
    auto shape = [](int32_t w, int32_t h, uint16_t bpp = 8) {
        BmpShape s;
        s.width = w;
        s.height = h;
        s.bits_per_pixel = bpp;
        if (bpp != 8) s.pixel_offset = 54;
        return s;
    };
    const auto palette = logofiles::BluePalette();
    const auto diagonal = [](int32_t x, int32_t row) { return static_cast<uint8_t>(x + 3 * row); };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    seeds.emplace_back("valid_6x4", Seed(6, 4, logofiles::MakeBmp(shape(6, 4), palette, diagonal)));
    seeds.emplace_back("valid_1x1", Seed(1, 1, logofiles::MakeBmp(shape(1, 1), palette, diagonal)));
    // Width 5 gives rows of 8 bytes, so each row ends with 3 padding bytes of 0xCC.
    seeds.emplace_back("valid_5x3_padded", Seed(5, 3, logofiles::MakeBmp(shape(5, 3), palette, diagonal, 0xCC)));
    seeds.emplace_back("valid_64x64", Seed(64, 64, logofiles::MakeBmp(shape(64, 64), palette, diagonal)));
    BmpShape far = shape(7, 2);
    far.header_size = 124;
    far.colors_used = 2;
    // The palette ends at 54 + 1024 = 1078, so the rows start 64 bytes after it.
    far.pixel_offset = 1078 + 64;
    seeds.emplace_back("rows_after_a_gap_7x2", Seed(7, 2, logofiles::MakeBmp(far, palette, diagonal)));
    seeds.emplace_back("bpp24_6x4", Seed(6, 4, logofiles::MakeBmp(shape(6, 4, 24), palette, diagonal)));
    auto cut = logofiles::MakeBmp(shape(6, 4), palette, diagonal);
    // One byte short of the last row, so the rows no longer fit and the file is refused.
    cut.pop_back();
    seeds.emplace_back("rows_cut_6x4", Seed(6, 4, cut));
    // Only the 54-byte header is kept, which is below the 54 + 1024 minimum.
    cut.resize(54);
    seeds.emplace_back("header_only_6x4", Seed(6, 4, cut));
    auto top_down = logofiles::MakeBmp(shape(6, 4), palette, diagonal);
    // Height -4 marks top-down rows and does not equal the frame height of 4.
    logofiles::Put32(top_down, 22, static_cast<uint32_t>(-4));
    seeds.emplace_back("top_down_6x4", Seed(6, 4, top_down));
    auto past = logofiles::MakeBmp(shape(6, 4), palette, diagonal);
    // Adding the 32 row bytes wraps to 0x10 in 32 bits; summed in 64 bits, it lies past the end.
    logofiles::Put32(past, 10, 0xFFFFFFF0u);
    seeds.emplace_back("offset_past_end_6x4", Seed(6, 4, past));
    return seeds;
}

}  // namespace logoseeds
