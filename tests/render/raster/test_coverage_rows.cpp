// The lane form of 8-bit coverage onto ARGB8888 against the per-pixel rule, on random rows of every
// length around the step of eight, in both alpha modes, with weights drawn per pixel and per run of
// eight (whole runs of 0 and 255 take their own paths).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/PixelFormat.h"
#include "render/raster/CoverageRows.h"

using namespace vfw;

namespace {

// c = 0 leaves the pixel, 255 writes the colour with alpha 0xff, others mix and keep the alpha.
uint32_t Expected(uint32_t d, uint32_t color, uint32_t c, bool alpha_mode) {
    if (c == 0) return d;
    if (c == 255 || alpha_mode) return color | 0xff000000u;
    return Format8888::MixColor(color, d, c) | (d & 0xff000000u);
}

uint64_t Next(uint64_t& state) {  // splitmix64
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

TEST(CoverageRowsTest, LaneFormMatchesTheRule) {
    uint64_t state = 12345;
    for (const bool alpha_mode : {false, true}) {
        for (const bool runs : {false, true}) {
            for (int32_t n = 0; n <= 41; ++n) {
                const int32_t rows = 3, stride = n + 5, cov_stride = n + 3;
                std::vector<uint32_t> pixels(static_cast<size_t>(rows * stride));
                std::vector<uint8_t> cov(static_cast<size_t>(rows * cov_stride));
                for (uint32_t& p : pixels) p = static_cast<uint32_t>(Next(state));
                uint64_t r = 0;
                for (size_t i = 0; i < cov.size(); ++i) {
                    // Mostly the ends and zeros, as glyph edges are, and any weight between.
                    if (!runs || i % 8 == 0) r = Next(state);
                    cov[i] = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : static_cast<uint8_t>(r >> 8);
                }
                const uint32_t color = static_cast<uint32_t>(Next(state)) & 0xffffffu;
                std::vector<uint32_t> expected = pixels;
                for (int32_t y = 0; y < rows; ++y)
                    for (int32_t x = 0; x < n; ++x) {
                        uint32_t& e = expected[static_cast<size_t>(y * stride + x)];
                        e = Expected(e, color, cov[static_cast<size_t>(y * cov_stride + x)], alpha_mode);
                    }
                raster::CoverageRows8888(pixels.data(), stride, cov.data(), cov_stride, n, rows, color, alpha_mode);
                ASSERT_EQ(pixels, expected) << "n " << n << " alpha mode " << alpha_mode << " runs " << runs;
            }
        }
    }
}
