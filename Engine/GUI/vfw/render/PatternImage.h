// The pattern image: a caller's pixels kept in their own format, plus copies converted to
// the painter formats on demand, handed out as 32-pixel rows for patterned polygon spans.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Component.h"

namespace vfw {

class IImage : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_IMAGE;
    // Slot 4: stores a copy of the pixels. Null pixels, width or height <= 0, a format outside
    // 0..12 or a copy above 2^31 - 1 bytes: MCOM_E_BAD_ARGUMENT; no memory: MCOM_E_NO_RESOURCE.
    // On failure the image is unchanged.
    virtual Result SetImage(int32_t width, int32_t height, int32_t format, const void* pixels) = 0;

protected:
    ~IImage() = default;
};

class PatternImage final : public ComponentImpl<PatternImage, IImage> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;
    static constexpr int32_t kBlockCount = 13;  // one block per format code 0 to 12
    static constexpr int32_t kTileSize = 32;    // pattern rows are 32 pixels; rows repeat mod 32

    PatternImage() = default;
    ~PatternImage();

    // IImage
    Result SetImage(int32_t width, int32_t height, int32_t format, const void* pixels) override;

    // ---- for the pattern spans ----
    // The image in painter format 3 (ARGB1555), 1 (RGB565) or 5 (ARGB8888): width x height pixels
    // packed row after row, so row r of a 32-wide pattern starts at r x 32 pixels. Built once on
    // demand (the stored copy itself when the format matches). Null for other formats, without
    // stored pixels, when the image holds fewer than 32 x 32 pixels (so that any row index mod 32
    // with a column below 32 stays inside the block), or when memory cannot be had.
    const void* PatternRows(int32_t painter_format);

    bool HasPixels() const { return block_size_ != 0; }
    int32_t Format() const { return format_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t RowSize() const { return row_size_; }
    int32_t PixelSize() const { return pixel_size_; }
    // The stored copy (format Format()), or null.
    const void* StoredPixels() const { return HasPixels() ? blocks_[format_] : nullptr; }
    // The block of a format code (stored or converted), or null; for tests.
    const void* BlockOf(int32_t format) const {
        return format >= 0 && format < kBlockCount ? blocks_[format] : nullptr;
    }

private:
    int32_t format_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t row_size_ = 0;
    int32_t pixel_size_ = 0;
    void* blocks_[kBlockCount] = {};
    size_t block_size_ = 0;  // bytes allocated for the stored block; 0 without stored pixels
};

// The display's image factory: an empty pattern image asked for `iid`. Null out:
// MCOM_E_BAD_ARGUMENT; no record: MCOM_E_NO_RESOURCE; a failed query destroys it and returns the
// query's code. *out is null on every failure.
Result CreatePatternImage(InterfaceId iid, void** out);

}  // namespace vfw
