// Image transfer at the raster position (DrawBitmap, DrawBitmapPal): one routine pair per image type
// and painter format, in a plain and a blended set that the painter binds as its image entry.
#pragma once

#include <cstdint>

#include "render/PixelFormat.h"
#include "render/RasterContext.h"

namespace vfw {

// One placement of an image, as the painter hands it to an image routine.
struct ImageJob {
    const uint8_t* data = nullptr;          // first row
    int64_t row_bytes = 0;                  // bytes from one row to the next
    int32_t w = 0, h = 0;                   // > 0
    int64_t x = 0, y = 0;                   // top-left pixel in the buffer (raster position + origin)
    const uint32_t* index_table = nullptr;  // indexed sources: source index -> palette index, 1 << bits entries
    int32_t palette_count = 0;              // entries of the painter's palette table
};

// Draws one image. The unclipped routine of a pair is chosen when the image lies inside the clip
// rectangle and writes without bounds tests; the clipped one walks only the visible part.
using ImageRoutine = void (*)(const RasterContext& ctx, const ImageJob& job);

struct ImageRoutinePair {
    ImageRoutine unclipped = nullptr;
    ImageRoutine clipped = nullptr;
};

// Image types 0 to 12. Types without a routine (0, 1, coverage masks in the plain set) draw nothing.
inline constexpr int32_t kImageTypeCount = 13;

// A painter format's image routines, one row per image type; each new source form is one row.
struct ImageRoutines {
    ImageRoutinePair by_type[kImageTypeCount];
};

template <class F>
const ImageRoutines& PlainImageRoutinesFor();
template <class F>
const ImageRoutines& BlendedImageRoutinesFor();

extern template const ImageRoutines& PlainImageRoutinesFor<Format1555>();
extern template const ImageRoutines& PlainImageRoutinesFor<Format565>();
extern template const ImageRoutines& PlainImageRoutinesFor<Format8888>();
extern template const ImageRoutines& BlendedImageRoutinesFor<Format1555>();
extern template const ImageRoutines& BlendedImageRoutinesFor<Format565>();
extern template const ImageRoutines& BlendedImageRoutinesFor<Format8888>();

// The index table DrawBitmap gives indexed sources: every index maps to itself (256 entries).
const uint32_t* IdentityIndexTable();

// True for the image types DrawBitmapPal draws (16- and 32-bit, indexed and the one-bit mask).
constexpr bool DrawnByDrawBitmapPal(int32_t type) {
    return type == 2 || type == 3 || type == 5 || type == 6 || type == 7 || type == 8 || type == 9;
}

// Places a w x h image of `type` at the raster position plus the origin with the routines of `set`:
// sizes of 0 or less, null data, unknown types and images whose rows or whole size exceed
// kMaxImageBytes draw nothing; indexed types also need an index table.
void PlaceImage(const RasterContext& ctx, const ImageRoutines* set, int32_t w, int32_t h, int32_t type,
                const void* data, const uint32_t* index_table, int32_t palette_count);

// The largest image the routines accept, in bytes; what a caller can hand over in one block.
inline constexpr int64_t kMaxImageBytes = INT32_MAX;

}  // namespace vfw
