// The font-file readers' fuzz checks: each takes any bytes as a whole file and traps when a reader
// hands out something that is not inside those bytes or does not follow from the header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw_fuzz {

void FuzzRawNff(const uint8_t* data, size_t size);
void FuzzGrayFont(const uint8_t* data, size_t size);
void FuzzPreloadList(const uint8_t* data, size_t size);

}  // namespace vfw_fuzz
