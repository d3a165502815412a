// Internal pieces of the HAL shared by its sources; not part of the engine's interface.
#ifndef PLATFORM_SRC_HAL_INTERNAL_H
#define PLATFORM_SRC_HAL_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace vfw::platform::hal {

// One piece of contiguous memory given out: its physical range and where it is mapped.
struct Block {
    uint64_t physical;
    uint64_t size;
    uint8_t* address;  // what the caller got
};

// The lowest multiple of `align` in [base, limit) where `size` bytes fit between the blocks
// (sorted by physical address); none when they do not fit. Computed without overflow.
std::optional<uint64_t> FindRoom(const std::vector<Block>& blocks, uint64_t base, uint64_t limit,
                                 uint64_t align, uint64_t size);

// The most contiguous memory, in bytes, that one source gives out at once.
uint64_t BudgetBytes();

// Says once per setting and value that the value is not understood and what was expected.
void ReportSettingOnce(const char* name, const std::string& value, const char* expected);

// The simulated board (hal_lcd.cpp).
void* LcdMap(uint64_t physical, size_t size);
bool LcdUnmap(void* address);
void* LcdAlloc(uint64_t size, uint64_t align, uint64_t* physical);
bool LcdFree(void* address);
void LcdYield();
void LcdEnter();

}  // namespace vfw::platform::hal

#endif
