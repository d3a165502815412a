// Float to integer conversion that is defined for every input.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vfw {

// Float to int32 truncated toward zero; NaN and values beyond the int32 range give 0 or the limit.
inline int32_t TruncateToInt32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace vfw
