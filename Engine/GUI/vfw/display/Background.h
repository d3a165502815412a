// The background of a composed frame: the start-up logo (an 8-bit BMP in the skin folder of the
// screen resolution) or, whenever the logo cannot be drawn, a plain colour. Shared by every driver's
// FillBackground.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw {

// Fills the width x height RGB565 frame (row pitch = width): with the logo when show_logo is set
// and the file <root>\Skin\<W><H>\Logo\Background.bmp passes every check, else with the colour
// 0x00RRGGBB. Problems with the file are not reported.
void FillBackground(uint16_t* frame, int32_t width, int32_t height, bool show_logo, uint32_t rgb);

// Checks the whole logo file held in file[0 .. size) and, if it fits the frame, draws it and returns
// true. Reads nothing outside the buffer whatever it holds; on false the frame is untouched.
bool DecodeLogo(const uint8_t* file, size_t size, uint16_t* frame, int32_t width, int32_t height);

}  // namespace vfw
