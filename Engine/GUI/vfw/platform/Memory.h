// The engine's memory: every allocation goes through one named platform allocator. The category
// records who allocates (statistics only; it never changes where memory comes from).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw {

enum class MemoryCategory : int32_t {
    Component = 3,     // components made by CreateComponent
    DeviceConfig = 4,  // the device-configuration reader and its objects
    Core = 6,          // regions, layers, groups, palette manager, font manager and engines
    Display = 8,       // display and rendering objects
    FreeType = 9,      // memory that the outline-font library asks for
};

inline constexpr uint32_t kAllocatorBudget = 0x500000;  // 5 MiB
inline constexpr const char* kAllocatorName = "MODULE_ID_VFW";
inline constexpr int kCategorySlots = 16;

void* VfwAlloc(MemoryCategory category, size_t size);
void* VfwRealloc(MemoryCategory category, void* block, size_t size);
void VfwFree(MemoryCategory category, void* block);

// Forgets the current allocator handle and obtains it again by name (engine start-up does this at
// every call). Returns true when the platform handed out an allocator.
bool VfwCreateAllocator();
// Ends the allocator (library unload).
void VfwDeleteAllocator();
// The platform allocator handle, or null (tests shrink its budget through it).
void* VfwAllocatorHandle();

struct MemoryStats {
    int64_t bytes;   // bytes in use
    int64_t blocks;  // blocks in use
    int64_t allocations;  // allocations and reallocations made so far
};
// Use per category, for the categories above and any other value below kCategorySlots.
MemoryStats VfwMemoryStats(MemoryCategory category);

}  // namespace vfw
