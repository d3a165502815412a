// The engine's allocator lives from the first start-up until the library leaves the process.
#include "platform/Memory.h"

namespace {
__attribute__((destructor)) void EndAllocatorAtUnload() { vfw::VfwDeleteAllocator(); }
}  // namespace
