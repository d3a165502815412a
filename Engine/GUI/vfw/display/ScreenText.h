// Reading the screen part of a display description.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw {

struct ScreenSettings {
    char driver_name[64] = {};  // "<render>", at most 63 characters
    int32_t plane_count = 10;   // "<surfaceCnt>"
    int32_t frame_period = 20;  // "<vsync>", milliseconds
};

// The screen part of a display description is copied into a buffer of this size at most.
inline constexpr size_t kScreenTextMax = 4096;

// Copies the text between "<Screen>" and "<Screen/>" of a display description into `out` (cut to
// `size` - 1 characters, NUL-terminated); false when either tag is missing or the content is empty
// (then the screen uses its defaults).
bool CopyScreenText(const char* text, char* out, size_t size);

// Reads "<render>", "<surfaceCnt>" and "<vsync>" in that order from the screen text (null: the
// defaults). Each element that is read cuts the text at its end tag, so an element written after
// the end tag of one read earlier is not seen. The text is not modified.
ScreenSettings ReadScreenText(const char* text);

// Decimal text to integer: optional blanks and sign, then digits; saturates instead of overflowing.
int32_t DecimalValue(const char* text);

}  // namespace vfw
