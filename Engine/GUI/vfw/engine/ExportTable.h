// The ordinal table and its lookup.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw {

struct OrdinalEntry {
    uint32_t ordinal;
    const char* name;
    void* function;
};

extern const OrdinalEntry kOrdinalTable[];
extern const size_t kOrdinalCount;

// The entry of that ordinal, or null.
const OrdinalEntry* FindOrdinal(uint32_t ordinal);

}  // namespace vfw
