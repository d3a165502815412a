// A small hand-built drawing target for the raster routine tests: a buffer inside a larger block
// whose border (and the tail of every row, since the stride is wider than the buffer) holds a
// sentinel, so that any write outside the buffer or the clip rectangle shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "render/PixelFormat.h"
#include "render/RasterContext.h"

namespace rastertest {

using Pixel16 = uint16_t;
using Pixel32 = uint32_t;
using PixelSet = std::set<std::pair<int, int>>;  // (x, y)

template <class Pixel>
constexpr Pixel kSentinel = static_cast<Pixel>(0x5a5a5a5au);

template <class Pixel>
class TestSurface {
public:
    static constexpr int kGuard = 16;

    TestSurface(int width, int height)
        : width_(width), height_(height), pitch_(width + 2 * kGuard),
          block_(static_cast<size_t>((height + 2 * kGuard) * pitch_), kSentinel<Pixel>),
          scratch_(vfw::kScratchSize / 4) {
        buffer_.pixels = reinterpret_cast<uint8_t*>(&block_[static_cast<size_t>(kGuard * pitch_ + kGuard)]);
        buffer_.stride = pitch_ * static_cast<int32_t>(sizeof(Pixel));
        buffer_.bytes_per_pixel = static_cast<int32_t>(sizeof(Pixel));
        buffer_.width = width;
        buffer_.height = height;
        ctx.buffer = &buffer_;
        SetClip(0, 0, width - 1, height - 1);
        ctx.scratch = reinterpret_cast<uint8_t*>(scratch_.data());
        ctx.scratch_size = vfw::kScratchSize;
    }
    TestSurface(const TestSurface&) = delete;
    TestSurface& operator=(const TestSurface&) = delete;

    void SetClip(int x0, int y0, int x1, int y1) {
        ctx.clip_x0 = static_cast<int16_t>(x0);
        ctx.clip_y0 = static_cast<int16_t>(y0);
        ctx.clip_x1 = static_cast<int16_t>(x1);
        ctx.clip_y1 = static_cast<int16_t>(y1);
    }
    void Reset() { std::fill(block_.begin(), block_.end(), kSentinel<Pixel>); }

    // Any pixel of the block, -kGuard <= x < width + kGuard, likewise y.
    Pixel At(int x, int y) const {
        return block_[static_cast<size_t>((y + kGuard) * pitch_ + (x + kGuard))];
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Every pixel of the block that no longer holds the sentinel.
    PixelSet Written() const {
        PixelSet s;
        for (int y = -kGuard; y < height_ + kGuard; ++y)
            for (int x = -kGuard; x < width_ + kGuard; ++x)
                if (At(x, y) != kSentinel<Pixel>) s.insert({x, y});
        return s;
    }
    // True when nothing outside the inclusive rectangle was written (an empty rectangle, x1 < x0 or
    // y1 < y0, allows nothing).
    bool OnlyInside(int x0, int y0, int x1, int y1) const {
        for (int y = -kGuard; y < height_ + kGuard; ++y)
            for (int x = -kGuard; x < width_ + kGuard; ++x)
                if (At(x, y) != kSentinel<Pixel> && (x < x0 || x > x1 || y < y0 || y > y1)) return false;
        return true;
    }
    // Written pixels outside the inclusive rectangle.
    PixelSet WrittenOutside(int x0, int y0, int x1, int y1) const {
        PixelSet s;
        for (const auto& p : Written())
            if (p.first < x0 || p.first > x1 || p.second < y0 || p.second > y1) s.insert(p);
        return s;
    }

    vfw::RasterContext ctx;
    vfw::SurfaceBuffer buffer_{};

private:
    int width_, height_, pitch_;
    std::vector<Pixel> block_;
    std::vector<uint32_t> scratch_;  // 4-byte aligned
};

inline std::string Describe(const PixelSet& s, size_t limit = 24) {
    std::ostringstream out;
    size_t n = 0;
    for (const auto& p : s) {
        if (n++ == limit) {
            out << " ...";
            break;
        }
        out << " (" << p.first << "," << p.second << ")";
    }
    return out.str();
}

// The written pixels must be exactly `expected`, each holding `color`.
template <class Pixel>
::testing::AssertionResult PixelsAre(const TestSurface<Pixel>& s, const PixelSet& expected, Pixel color) {
    const PixelSet got = s.Written();
    PixelSet missing, extra;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                        std::inserter(missing, missing.begin()));
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                        std::inserter(extra, extra.begin()));
    if (!missing.empty() || !extra.empty()) {
        return ::testing::AssertionFailure() << "missing:" << Describe(missing) << "\nextra:" << Describe(extra);
    }
    for (const auto& p : got) {
        if (s.At(p.first, p.second) != color) {
            return ::testing::AssertionFailure() << "pixel (" << p.first << "," << p.second << ") is 0x" << std::hex
                                                 << +s.At(p.first, p.second) << ", expected 0x" << +color;
        }
    }
    return ::testing::AssertionSuccess();
}

inline PixelSet CutTo(const PixelSet& s, int x0, int y0, int x1, int y1) {
    PixelSet out;
    for (const auto& p : s)
        if (p.first >= x0 && p.first <= x1 && p.second >= y0 && p.second <= y1) out.insert(p);
    return out;
}

// A small deterministic generator (the tests must not depend on the standard library's engines'
// distributions, which differ between implementations).
class Lcg {
public:
    explicit Lcg(uint64_t seed) : state_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    // Uniform-enough integer in [lo, hi].
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

private:
    uint64_t state_;
};

}  // namespace rastertest
