#include "render/PatternImage.h"

#include <cstring>

#include "render/PixelFormat.h"

namespace vfw {
namespace {

constexpr int64_t kMaxImageBytes = 0x7fffffff;

// How the stored pixels of a format code are read: 32-bit words (codes 0 and 5 to 12), RGB565
// words (1), ARGB1555 words (2 with the alpha bit ignored, 3) or 3 bytes R, G, B (4).
bool Is32BitSource(int32_t format) { return format <= 0 || format >= 5; }

uint16_t Read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One stored pixel of `format` at p, converted to painter format `target` (1, 3 or 5).
uint32_t ConvertPixel(int32_t format, const uint8_t* p, int32_t target) {
    if (Is32BitSource(format)) {
        const uint32_t c = Read32(p);
        if (target == PIXEL_ARGB1555) return ArgbTo1555NoAlpha(c);  // 32-bit sources lose alpha
        if (target == PIXEL_RGB565) return ArgbTo565(c);
        return c;
    }
    if (format == PIXEL_RGB888) {
        if (target == PIXEL_ARGB1555) return Rgb24To1555(p[0], p[1], p[2]);
        if (target == PIXEL_RGB565) return Rgb24To565(p[0], p[1], p[2]);
        return Rgb24To8888(p[0], p[1], p[2]);
    }
    uint16_t d = Read16(p);
    if (format == PIXEL_RGB565) {
        if (target == PIXEL_ARGB1555) return Pixel565To1555(d);
        if (target == PIXEL_RGB565) return d;
        return Pixel565To8888(d);  // no conversion: 0
    }
    if (format == PIXEL_RGB555) d = static_cast<uint16_t>(d & 0x7fff);  // bit 15 ignored
    if (target == PIXEL_ARGB1555) return d;
    if (target == PIXEL_RGB565) return Pixel1555To565(d);
    return Pixel1555To8888(d);
}

}  // namespace

PatternImage::~PatternImage() {
    for (void*& block : blocks_) {
        VfwFree(kCategory, block);
        block = nullptr;
    }
}

Result PatternImage::SetImage(int32_t width, int32_t height, int32_t format, const void* pixels) {
    if (!pixels || width <= 0 || height <= 0 || format < 0 || format >= kBlockCount) {
        return MCOM_E_BAD_ARGUMENT;
    }
    int64_t row;
    int32_t pixel_size;
    if (Is32BitSource(format)) {
        row = int64_t{width} * 4;
        pixel_size = 4;
    } else if (format == PIXEL_RGB888) {
        row = (int64_t{width} * 3 + 3) & ~int64_t{3};
        pixel_size = 3;
    } else {
        row = (int64_t{width} * 2 + 3) & ~int64_t{3};
        pixel_size = 2;
    }
    if (row > kMaxImageBytes) return MCOM_E_BAD_ARGUMENT;
    const int64_t bytes = row * height;  // both below 2^31: no overflow
    if (bytes > kMaxImageBytes) return MCOM_E_BAD_ARGUMENT;

    // Reuse the stored block when it is large enough; otherwise allocate before touching anything.
    void* old = HasPixels() ? blocks_[format_] : nullptr;
    void* block = old;
    size_t block_size = block_size_;
    if (!old || block_size_ < static_cast<size_t>(bytes)) {
        block = VfwAlloc(kCategory, static_cast<size_t>(bytes));
        if (!block) return MCOM_E_NO_RESOURCE;
        block_size = static_cast<size_t>(bytes);
    }
    std::memmove(block, pixels, static_cast<size_t>(bytes));

    // Free every other block (the old stored one when replaced, and all conversions).
    for (void*& b : blocks_) {
        if (b && b != block) VfwFree(kCategory, b);
        b = nullptr;
    }
    blocks_[format] = block;
    block_size_ = block_size;
    format_ = format;
    width_ = width;
    height_ = height;
    row_size_ = static_cast<int32_t>(row);
    pixel_size_ = pixel_size;
    return MCOM_OK;
}

void* PatternImage::Convert(int32_t target) const {
    const size_t out_size = target == PIXEL_ARGB8888 ? 4 : 2;
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    auto* out = static_cast<uint8_t*>(VfwAlloc(kCategory, count * out_size));
    if (!out) return nullptr;
    const auto* stored = static_cast<const uint8_t*>(blocks_[format_]);
    uint8_t* w = out;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* p = stored + static_cast<size_t>(y) * static_cast<size_t>(row_size_);
        for (int32_t x = 0; x < width_; ++x, p += pixel_size_, w += out_size) {
            const uint32_t v = ConvertPixel(format_, p, target);
            if (out_size == 2) {
                const uint16_t v16 = static_cast<uint16_t>(v);
                std::memcpy(w, &v16, 2);
            } else {
                std::memcpy(w, &v, 4);
            }
        }
    }
    return out;
}

const void* PatternImage::PatternRows(int32_t painter_format) {
    if (painter_format != PIXEL_ARGB1555 && painter_format != PIXEL_RGB565 &&
        painter_format != PIXEL_ARGB8888) {
        return nullptr;
    }
    if (!HasPixels()) return nullptr;
    if (int64_t{width_} * height_ < int64_t{kTileSize} * kTileSize) return nullptr;
    if (painter_format == format_) return blocks_[format_];  // the stored copy
    if (!blocks_[painter_format]) blocks_[painter_format] = Convert(painter_format);
    return blocks_[painter_format];
}

Result CreatePatternImage(InterfaceId iid, void** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = nullptr;
    PatternImage* image = NewComponent<PatternImage>();
    if (!image) return MCOM_E_NO_RESOURCE;
    void* queried = nullptr;
    const Result r = image->QueryInterface(&iid, &queried);
    image->Release();  // the creation reference; destroys the image when the query failed
    if (Failed(r)) return r;
    *out = queried;
    return MCOM_OK;
}

}  // namespace vfw
