// Runs of pixels filled with one value: every length around the short-run limit and the 128-byte
// rounds, from every start within a 32-byte block, writes exactly the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/raster/Fill.h"

namespace {

template <class Pixel>
void CheckRuns(Pixel color, Pixel guard) {
    constexpr int32_t kStarts = static_cast<int32_t>(32 / sizeof(Pixel));
    for (int32_t n = 0; n <= 700; n += (n < 300 ? 1 : 7)) {
        for (int32_t start = 0; start < kStarts; ++start) {
            std::vector<Pixel> row(static_cast<size_t>(n + 2 * kStarts + 8), guard);
            vfw::raster::FillPixels(row.data() + kStarts + start, n, color);
            for (int32_t i = 0; i < static_cast<int32_t>(row.size()); ++i) {
                const bool inside = i >= kStarts + start && i < kStarts + start + n;
                ASSERT_EQ(row[static_cast<size_t>(i)], inside ? color : guard)
                    << "n " << n << " start " << start << " pixel " << i;
            }
        }
    }
}

TEST(FillTest, RunsWriteExactlyTheirPixels) {
    CheckRuns<uint16_t>(0x1234, 0xdead);
    CheckRuns<uint32_t>(0x89abcdefu, 0x5a5a5a5au);
}

}  // namespace
