/*
 * Each engine allocation gets a 16-byte header holding the requested size and category, and
 * callers get the address just past that header. Alloc, Realloc and Free all use the one platform
 * allocator handle kept in an atomic; VfwCreateAllocator sets it and VfwDeleteAllocator clears it.
 * Per-category counters of bytes, live blocks and allocation calls are updated with relaxed
 * atomics from the header's own values. A block is therefore debited under the category stored in
 * it, whatever category the caller passes when freeing. Categories outside the slot range share
 * slot 0.
 */
#include "platform/Memory.h"

#include <atomic>
#include <cstring>

#include "zep.h"

namespace vfw {
namespace {

// Every block carries a small header with its size and the category it was taken under, so the
// statistics stay exact even when a block is freed under another category.
struct alignas(16) BlockHeader {
    // The caller's requested size, without the header; Free and Realloc debit exactly this many
    // bytes.
    uint64_t size;
    int32_t category;
    uint32_t magic;
};
// HeaderOf steps back by one header and Alloc returns header + 1, so both must move by the same 16
// bytes.
static_assert(sizeof(BlockHeader) == 16);
// Written into each live header and zeroed again by VfwFree.
constexpr uint32_t kMagic = 0x56465742u;  // "BWFV"

// Atomic so that a thread allocating and a thread creating or deleting the allocator see a whole
// handle; the acquire loads pair with the release stores.
std::atomic<ZEP_HANDLE> g_allocator{nullptr};

struct Counters {
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> allocations{0};
};
// One counter set per slot; the MemoryCategory values 3 to 9 index their own slots directly.
Counters g_counters[kCategorySlots];

// Any category outside 0..15 is counted in slot 0, e.g. -1 or 20.
int Slot(int32_t category) {
    return (category >= 0 && category < kCategorySlots) ? category : 0;
}

void Account(int32_t category, int64_t bytes, int64_t blocks) {
    Counters& c = g_counters[Slot(category)];
    c.bytes.fetch_add(bytes, std::memory_order_relaxed);
    c.blocks.fetch_add(blocks, std::memory_order_relaxed);
}

// Valid only for pointers returned by VfwAlloc or VfwRealloc, whose header sits just before them.
BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

// The platform's largest block must hold this header too.
bool SizeFits(size_t size) { return size <= ZEP_MAX_BLOCK - sizeof(BlockHeader); }

}  // namespace

void* VfwAlloc(MemoryCategory category, size_t size) {
    // Checked before the size is narrowed to uint32_t, so size plus header cannot wrap. A 100-byte
    // request asks the platform for 116 bytes.
    if (!SizeFits(size)) return nullptr;
    void* raw = ZEP_Malloc(g_allocator.load(std::memory_order_acquire),
                           static_cast<uint32_t>(size + sizeof(BlockHeader)));
    if (!raw) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    header->category = static_cast<int32_t>(category);
    header->magic = kMagic;
    Account(header->category, static_cast<int64_t>(size), 1);
    // Only Alloc and Realloc count allocations; Free leaves this counter alone.
    g_counters[Slot(header->category)].allocations.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

// A null block behaves like VfwAlloc and size 0 like VfwFree (returning null). On failure the old
// block stays valid and is still counted.
void* VfwRealloc(MemoryCategory category, void* block, size_t size) {
    if (!block) return VfwAlloc(category, size);
    if (size == 0) {
        VfwFree(category, block);
        return nullptr;
    }
    if (!SizeFits(size)) return nullptr;
    BlockHeader* old = HeaderOf(block);
    // Read before the platform realloc, because the block may move and the old header is then
    // gone.
    const uint64_t old_size = old->size;
    const int32_t old_category = old->category;
    void* raw = ZEP_Realloc(g_allocator.load(std::memory_order_acquire), old,
                            static_cast<uint32_t>(size + sizeof(BlockHeader)));
    if (!raw) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    // Debited only after success. Example: a 100-byte Core block resized to 200 under Display
    // gives Core -100 bytes and -1 block, and Display +200 bytes and +1 block.
    Account(old_category, -static_cast<int64_t>(old_size), -1);
    header->size = size;
    header->category = static_cast<int32_t>(category);
    Account(header->category, static_cast<int64_t>(size), 1);
    g_counters[Slot(header->category)].allocations.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

// The header's category decides which counters are debited, not the parameter.
void VfwFree(MemoryCategory /*category*/, void* block) {
    if (!block) return;
    BlockHeader* header = HeaderOf(block);
    Account(header->category, -static_cast<int64_t>(header->size), -1);
    header->magic = 0;
    ZEP_Free(g_allocator.load(std::memory_order_acquire), header);
}

bool VfwCreateAllocator() {
    // While the new handle is being looked up by name, the shared handle reads null rather than
    // the previous one.
    g_allocator.store(nullptr, std::memory_order_release);
    ZEP_HANDLE handle = ZEP_New_Allocator_By_Name(kAllocatorName, kAllocatorBudget, 0);
    g_allocator.store(handle, std::memory_order_release);
    return handle != nullptr;
}

void VfwDeleteAllocator() {
    // Exchange hands the non-null handle to just one caller, so a second call finds null and
    // deletes nothing.
    ZEP_HANDLE handle = g_allocator.exchange(nullptr, std::memory_order_acq_rel);
    if (handle) ZEP_Delete_Allocator(handle);
}

void* VfwAllocatorHandle() { return g_allocator.load(std::memory_order_acquire); }

MemoryStats VfwMemoryStats(MemoryCategory category) {
    // The three counters are loaded one after another, so under concurrent allocation they may not
    // describe the same instant.
    const Counters& c = g_counters[Slot(static_cast<int32_t>(category))];
    return {c.bytes.load(std::memory_order_relaxed), c.blocks.load(std::memory_order_relaxed),
            c.allocations.load(std::memory_order_relaxed)};
}

}  // namespace vfw
