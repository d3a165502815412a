// Frames with a guard border and pattern sources for the plane-transfer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/DisplayDriver.h"

namespace transfertest {

constexpr int32_t kRgb565 = 1;
constexpr int32_t kArgb1555 = 3;
constexpr int32_t kArgb8888 = 5;

// A width x height destination (row pitch = width) inside a larger block whose cells before and
// after hold a sentinel, so that any write outside the destination shows.
template <class Pixel>
class GuardedFrame {
public:
    static constexpr int64_t kGuard = 256;
    static constexpr Pixel kSentinel = static_cast<Pixel>(0x5a5a5a5au);

    GuardedFrame(int32_t width, int32_t height, Pixel fill)
        : width_(width), height_(height),
          block_(static_cast<size_t>(2 * kGuard + Area()), kSentinel) {
        for (int64_t i = 0; i < Area(); ++i) block_[static_cast<size_t>(kGuard + i)] = fill;
    }

    Pixel* pixels() { return block_.data() + kGuard; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    Pixel At(int32_t x, int32_t y) const { return block_[static_cast<size_t>(kGuard + int64_t{y} * width_ + x)]; }
    void Set(int32_t x, int32_t y, Pixel v) { block_[static_cast<size_t>(kGuard + int64_t{y} * width_ + x)] = v; }

    bool GuardIntact() const {
        for (int64_t i = 0; i < kGuard; ++i) {
            if (block_[static_cast<size_t>(i)] != kSentinel) return false;
            if (block_[static_cast<size_t>(kGuard + Area() + i)] != kSentinel) return false;
        }
        return true;
    }

private:
    int64_t Area() const { return width_ > 0 && height_ > 0 ? int64_t{width_} * height_ : 0; }

    int32_t width_;
    int32_t height_;
    std::vector<Pixel> block_;
};

// A source of one format whose pixel (x, y) (both below 31) is drawn as the RGB565 value
// (y + 1) << 6 | (x + 1) (green = 2 (y + 1), blue = x + 1), and captured as
// 0xFF000000 | (y + 1) << 11 | (x + 1) << 3, by every one of the three formats.
class PatternSource {
public:
    PatternSource(int32_t format, int32_t width, int32_t height) : format_(format) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t g = static_cast<uint32_t>(y + 1), b = static_cast<uint32_t>(x + 1);
                switch (format) {
                    case kRgb565:
                        p16_.push_back(static_cast<uint16_t>(g << 6 | b));
                        break;
                    case kArgb1555:  // opaque, green g in 5 bits
                        p16_.push_back(static_cast<uint16_t>(0x8000u | g << 5 | b));
                        break;
                    default:  // opaque, green byte g << 3 (g << 1 in six bits), blue byte b << 3
                        p32_.push_back(0xFF000000u | g << 11 | b << 3);
                        break;
                }
            }
        }
    }
    const void* pixels() const {
        return format_ == kArgb8888 ? static_cast<const void*>(p32_.data()) : static_cast<const void*>(p16_.data());
    }

    static uint16_t Drawn565(int64_t x, int64_t y) { return static_cast<uint16_t>((y + 1) << 6 | (x + 1)); }
    static uint32_t Captured(int64_t x, int64_t y) {
        return 0xFF000000u | static_cast<uint32_t>((y + 1) << 11 | (x + 1) << 3);
    }

private:
    int32_t format_;
    std::vector<uint16_t> p16_;
    std::vector<uint32_t> p32_;
};

inline vfw::TransferRequest Request(int32_t dst_x, int32_t dst_y, const void* pixels, int32_t src_width,
                                    int32_t src_height, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                    uint32_t key, int32_t alpha, int32_t format) {
    return vfw::TransferRequest{dst_x, dst_y, pixels, src_width, src_height, sx, sy, sw, sh, key, alpha, format};
}

}  // namespace transfertest
