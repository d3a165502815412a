// The two plane-transfer routines: every driver's BlitPlane copies a plane into its RGB565 frame
// with BlitToRgb565, and the screen capture uses the 32-bit twin BlitToArgb32. Both clip the request
// themselves, so any twelve values are safe as long as the source really holds src_width x
// src_height pixels and the destination really holds width x height pixels.
#pragma once

#include <cstdint>

#include "display/DisplayDriver.h"

namespace vfw {

// Source formats 1 (RGB565), 3 (ARGB1555) and 5 (ARGB8888) are drawn; any other draws nothing.
// Alpha is limited to 0..256 and 0 draws nothing. ARGB1555 with an alpha other than 0 is drawn
// exactly as with 255 (planes only ever report 255; a blend would need a second rule for the
// one-bit alpha).
void BlitToRgb565(uint16_t* frame, int32_t frame_width, int32_t frame_height, const TransferRequest& r);
void BlitToArgb32(uint32_t* buffer, int32_t width, int32_t height, const TransferRequest& r);

// Which build of the row loops the transfers use: the best the processor runs (AVX2 where it has
// it), or the portable loops every processor runs. Tests check both against the same rules.
enum class TransferRows { kBest, kPortable };
void UseTransferRows(TransferRows rows);

// Swaps row k with row height - 1 - k, so that the capture hands out its bottom row first.
void CaptureFlipRows(uint32_t* buffer, int32_t width, int32_t height);

}  // namespace vfw
