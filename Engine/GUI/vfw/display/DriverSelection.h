// Choosing and opening the output driver of a screen device.
#pragma once

#include <cstdint>

#include "display/DisplayDriver.h"

namespace vfw {

// A driver that can be made in this build; `make` is null for drivers this build does not have.
struct DriverCandidate {
    const char* text;  // compared with the render name over its own length
    uint8_t kind;
    DisplayDriver* (*make)();
};

// The candidates in the order they are tried.
const DriverCandidate* DriverCandidates(int32_t* count);

// Tries the candidates in order: all of them when `name` is empty or begins with "AUTO", else
// those whose text begins `name`. The first that opens is returned with its kind (and, when
// automatic, its text copied into `name`, 64 bytes); *width and *height may be updated by the
// driver. When none opens, the message box "initialize driver faild!-_-" / "Bad Message" is shown
// on the host window and null returned.
DisplayDriver* SelectDriver(uintptr_t host_window, char* name, uint8_t* kind, int32_t* width, int32_t* height);

}  // namespace vfw
