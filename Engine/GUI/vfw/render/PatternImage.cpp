#include "render/PatternImage.h"

#include <cstring>

#include "render/PixelFormat.h"

namespace vfw {
namespace {

constexpr int64_t kMaxImageBytes = 0x7fffffff;

// A block of width x height pixels of painter format T, packed row after row, converted from the
// stored rows of format S; null when memory is short.
using ConvertFn = void* (*)(const uint8_t* stored, int32_t row_size, int32_t width, int32_t height);

template <class S, class T>
void* ConvertBlock(const uint8_t* stored, int32_t row_size, int32_t width, int32_t height) {
    using In = typename S::Pixel;
    using Out = typename T::Pixel;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* out = static_cast<uint8_t*>(VfwAlloc(PatternImage::kCategory, count * sizeof(Out)));
    if (!out) return nullptr;
    uint8_t* w = out;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = stored + static_cast<size_t>(y) * static_cast<size_t>(row_size);
        for (int32_t x = 0; x < width; ++x, p += sizeof(In), w += sizeof(Out)) {
            In in;
            std::memcpy(&in, p, sizeof(In));  // stored rows are only 4-byte aligned, 3-byte pixels not at all
            const Out v = T::template From<S>(in);
            std::memcpy(w, &v, sizeof(Out));
        }
    }
    return out;
}

// One row per format code: how its stored pixels are read (rows padded to 4 bytes) and converted
// to each painter format, indexed by the painter format's code (null for the other codes).
constexpr int32_t kTargetSlots = PIXEL_ARGB8888 + 1;

struct PatternSource {
    int32_t pixel_size;
    ConvertFn to[kTargetSlots];
};

template <class S>
constexpr PatternSource SourceOf() {
    PatternSource row{static_cast<int32_t>(sizeof(typename S::Pixel)), {}};
    row.to[Format1555::kCode] = &ConvertBlock<S, Format1555>;
    row.to[Format565::kCode] = &ConvertBlock<S, Format565>;
    row.to[Format8888::kCode] = &ConvertBlock<S, Format8888>;
    return row;
}

// Codes 0 and 5 to 12 hold 32-bit words taken as ARGB8888.
constexpr PatternSource kSources[PatternImage::kBlockCount] = {
    SourceOf<Format8888>(), SourceOf<Format565>(),  SourceOf<FormatRgb555>(), SourceOf<Format1555>(),
    SourceOf<FormatRgb888>(), SourceOf<Format8888>(), SourceOf<Format8888>(),  SourceOf<Format8888>(),
    SourceOf<Format8888>(), SourceOf<Format8888>(), SourceOf<Format8888>(),  SourceOf<Format8888>(),
    SourceOf<Format8888>(),
};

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
    const int32_t pixel_size = kSources[format].pixel_size;
    const int64_t row = (int64_t{width} * pixel_size + 3) & ~int64_t{3};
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

const void* PatternImage::PatternRows(int32_t painter_format) {
    if (painter_format < 0 || painter_format >= kTargetSlots) return nullptr;
    const ConvertFn convert = kSources[format_].to[painter_format];
    if (!convert) return nullptr;  // not a painter format
    if (!HasPixels()) return nullptr;
    if (int64_t{width_} * height_ < int64_t{kTileSize} * kTileSize) return nullptr;
    if (painter_format == format_) return blocks_[format_];  // the stored copy
    if (!blocks_[painter_format]) {
        blocks_[painter_format] = convert(static_cast<const uint8_t*>(blocks_[format_]), row_size_, width_, height_);
    }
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
