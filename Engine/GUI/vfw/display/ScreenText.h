// Reading the screen part of a display description.
#pragma once

#include <cstdint>

namespace vfw {

struct ScreenSettings {
    char driver_name[64] = {};  // "<render>", at most 63 characters
    int32_t plane_count = 10;   // "<surfaceCnt>"
    int32_t frame_period = 20;  // "<vsync>", milliseconds
};

// Reads "<render>", "<surfaceCnt>" and "<vsync>" in that order from the screen text (null: the
// defaults). Each element that is read cuts the text at its end tag, so an element written after
// the end tag of one read earlier is not seen. The text is not modified.
ScreenSettings ReadScreenText(const char* text);

// Decimal text to integer: optional blanks and sign, then digits; saturates instead of overflowing.
int32_t DecimalValue(const char* text);

}  // namespace vfw
