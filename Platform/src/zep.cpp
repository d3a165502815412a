// Named allocators with a byte budget. Every block carries a small header naming its owner and size,
// so a block can be freed or resized through any handle and each allocator's usage stays exact.
#include "zep.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

struct ZepAllocator {
    std::string name;
    std::atomic<size_t> budget{0};
    std::atomic<size_t> bytes{0};
    std::atomic<size_t> blocks{0};
    std::atomic<size_t> peak_bytes{0};
    std::atomic<size_t> failures{0};
    // One reference for the listing plus one per live block: a deleted allocator stays alive until
    // its last block is freed, so late frees never touch freed memory.
    std::atomic<size_t> references{1};
};

namespace {

constexpr size_t kAlignment = 16;

struct alignas(kAlignment) BlockHeader {
    ZepAllocator* owner;
    size_t size;
};
static_assert(sizeof(BlockHeader) == kAlignment, "the header must keep blocks 16-byte aligned");

// The largest block (ZEP_MAX_BLOCK): with its header, rounded up to the alignment, it still fits in
// 32 bits, so no size wraps the bookkeeping where size_t has 32 bits. The limit is the same where
// size_t is wider, so a request gets the same answer on every architecture.
constexpr size_t kMaxBlock = ZEP_MAX_BLOCK;
static_assert(uint64_t{kMaxBlock} + sizeof(BlockHeader) + (kAlignment - 1) <= UINT32_MAX);

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, ZepAllocator*> by_name;
    std::unordered_set<ZepAllocator*> listed;
};

Registry& registry() {
    // Never destroyed: blocks may still be freed from static destructors of other units.
    static Registry* instance = new Registry;
    return *instance;
}

void release_reference(ZepAllocator* allocator) {
    if (allocator->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete allocator;
}

// The system allocator keeps 16-byte alignment where max_align_t does; elsewhere fall back to
// aligned_alloc and copy on resize.
constexpr bool kMallocAligned = alignof(std::max_align_t) >= kAlignment;

void* raw_alloc(size_t total) {
    if constexpr (kMallocAligned) {
        return std::malloc(total);
    } else {
        return std::aligned_alloc(kAlignment, (total + kAlignment - 1) / kAlignment * kAlignment);
    }
}

void* raw_realloc(void* old, size_t old_total, size_t new_total) {
    if constexpr (kMallocAligned) {
        return std::realloc(old, new_total);
    } else {
        void* fresh = raw_alloc(new_total);
        if (fresh != nullptr) {
            std::memcpy(fresh, old, old_total < new_total ? old_total : new_total);
            std::free(old);
        }
        return fresh;
    }
}

BlockHeader* header_of(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - sizeof(BlockHeader));
}

void* payload_of(BlockHeader* header) { return reinterpret_cast<unsigned char*>(header) + sizeof(BlockHeader); }

// False, counting a failure, for a size past the largest block.
bool size_fits(ZepAllocator* allocator, size_t size) {
    if (size <= kMaxBlock) return true;
    allocator->failures.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Takes `amount` bytes out of the budget, or counts a failure and returns false.
bool reserve_bytes(ZepAllocator* allocator, size_t amount) {
    size_t in_use = allocator->bytes.load(std::memory_order_relaxed);
    for (;;) {
        const size_t budget = allocator->budget.load(std::memory_order_relaxed);
        if (in_use > budget || amount > budget - in_use) {
            allocator->failures.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (allocator->bytes.compare_exchange_weak(in_use, in_use + amount, std::memory_order_relaxed)) break;
    }
    const size_t now = in_use + amount;
    size_t peak = allocator->peak_bytes.load(std::memory_order_relaxed);
    while (peak < now && !allocator->peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return true;
}

void return_bytes(ZepAllocator* allocator, size_t amount) {
    allocator->bytes.fetch_sub(amount, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

ZEP_HANDLE ZEP_New_Allocator_By_Name(const char* name, uint32_t size, uint32_t /*flags*/) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.by_name.find(name);
    if (found != reg.by_name.end()) return found->second;
    auto* allocator = new (std::nothrow) ZepAllocator;
    if (allocator == nullptr) return nullptr;
    allocator->name = name;
    allocator->budget.store(size, std::memory_order_relaxed);
    reg.by_name.emplace(allocator->name, allocator);
    reg.listed.insert(allocator);
    return allocator;
}

void ZEP_Delete_Allocator(ZEP_HANDLE allocator) {
    if (allocator == nullptr) return;
    Registry& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        // Only a listed allocator holds the listing reference; a second delete does nothing.
        if (reg.listed.erase(allocator) == 0) return;
        reg.by_name.erase(allocator->name);
    }
    release_reference(allocator);
}

void* ZEP_Malloc(ZEP_HANDLE allocator, uint32_t size) {
    if (allocator == nullptr || size == 0) return nullptr;
    if (!size_fits(allocator, size) || !reserve_bytes(allocator, size)) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw_alloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        return_bytes(allocator, size);
        allocator->failures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    header->owner = allocator;
    header->size = size;
    allocator->references.fetch_add(1, std::memory_order_relaxed);
    allocator->blocks.fetch_add(1, std::memory_order_relaxed);
    return payload_of(header);
}

void ZEP_Free(ZEP_HANDLE /*allocator*/, void* block) {
    if (block == nullptr) return;
    BlockHeader* header = header_of(block);
    ZepAllocator* owner = header->owner;
    return_bytes(owner, header->size);
    owner->blocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(header);
    release_reference(owner);
}

void* ZEP_Realloc(ZEP_HANDLE allocator, void* block, uint32_t size) {
    if (block == nullptr) return ZEP_Malloc(allocator, size);
    if (size == 0) {
        ZEP_Free(allocator, block);
        return nullptr;
    }
    BlockHeader* header = header_of(block);
    ZepAllocator* owner = header->owner;  // the block stays charged to the allocator it came from
    const size_t old_size = header->size;
    if (!size_fits(owner, size)) return nullptr;
    if (size > old_size && !reserve_bytes(owner, size - old_size)) return nullptr;
    auto* moved = static_cast<BlockHeader*>(
        raw_realloc(header, sizeof(BlockHeader) + old_size, sizeof(BlockHeader) + size));
    if (moved == nullptr) {
        if (size > old_size) return_bytes(owner, size - old_size);
        owner->failures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    if (size < old_size) return_bytes(owner, old_size - size);
    moved->size = size;
    return payload_of(moved);
}

int32_t ZEP_Get_Usage(ZEP_HANDLE allocator, ZepUsage* usage) {
    if (allocator == nullptr || usage == nullptr) return -1;
    usage->budget = allocator->budget.load(std::memory_order_relaxed);
    usage->bytes = allocator->bytes.load(std::memory_order_relaxed);
    usage->blocks = allocator->blocks.load(std::memory_order_relaxed);
    usage->peak_bytes = allocator->peak_bytes.load(std::memory_order_relaxed);
    usage->failures = allocator->failures.load(std::memory_order_relaxed);
    return 0;
}

int32_t ZEP_Set_Budget(ZEP_HANDLE allocator, size_t budget) {
    if (allocator == nullptr) return -1;
    allocator->budget.store(budget, std::memory_order_relaxed);
    return 0;
}

ZEP_HANDLE ZEP_Find_Allocator(const char* name) {
    if (name == nullptr) return nullptr;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.by_name.find(name);
    return found == reg.by_name.end() ? nullptr : found->second;
}

}  // extern "C"
