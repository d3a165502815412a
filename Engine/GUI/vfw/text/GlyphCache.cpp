#include "text/GlyphCache.h"

#include <cstring>
#include <new>
#include <thread>

#include "platform/Memory.h"
#include "platform/PlatformComponents.h"

namespace vfw {
namespace {

constexpr MemoryCategory kCategory = MemoryCategory::Core;

// A block: hits (int16), users (int16), then the record. While free, its first word holds the
// number + 1 of the next free block instead. Fields are copied in and out, as a block is only
// 4-byte aligned.
constexpr uint32_t kBlockHeader = 4;
constexpr int16_t kCountMax = 32767;
constexpr uint32_t kNoBlock = UINT32_MAX;
constexpr int32_t kEvictGoal = 100;
constexpr int32_t kThresholdStep = 100;

int16_t ReadI16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteI16(uint8_t* p, int16_t v) { std::memcpy(p, &v, sizeof v); }

int16_t BlockHits(const uint8_t* block) { return ReadI16(block); }
int16_t BlockUsers(const uint8_t* block) { return ReadI16(block + 2); }
void SetBlockHits(uint8_t* block, int16_t v) { WriteI16(block, v); }
void SetBlockUsers(uint8_t* block, int16_t v) { WriteI16(block + 2, v); }

}  // namespace

// --- GlyphCacheLock ----------------------------------------------------------------------------

void GlyphCacheLock::LockContended() {
    // Test before exchanging, so that waiters read a shared line instead of fighting over it.
    constexpr int kSpinsBeforeYield = 64;
    for (;;) {
        for (int spins = 0; held_.load(std::memory_order_relaxed);) {
            if (++spins == kSpinsBeforeYield) {
                std::this_thread::yield();
                spins = 0;
            }
        }
        if (!held_.exchange(true, std::memory_order_acquire)) return;
    }
}

class GlyphCache::Hold {
public:
    explicit Hold(GlyphCacheLock& lock) : lock_(lock) { lock_.Lock(); }
    ~Hold() { lock_.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    GlyphCacheLock& lock_;
};

// --- GlyphCache --------------------------------------------------------------------------------

GlyphCache* GlyphCache::Make(GlyphLoader* loader, uint32_t record_size, int32_t count, const char* key,
                             int32_t table, int32_t extra) {
    if (!loader || !key || record_size == 0 || count <= 0) return nullptr;
    // In 64 bits nothing here wraps; what the allocator's budget cannot hold is refused up front.
    const uint64_t block_size = (uint64_t{record_size} + kBlockHeader + 3) & ~uint64_t{3};
    const uint32_t blocks = count < static_cast<int32_t>(kGlyphCacheMaxBlocks) ? static_cast<uint32_t>(count)
                                                                                : kGlyphCacheMaxBlocks;
    const uint64_t pool_bytes = block_size * blocks;
    const uint64_t slot_bytes = uint64_t{sizeof(uint16_t)} * static_cast<uint64_t>(count);
    if (pool_bytes > kAllocatorBudget || slot_bytes > kAllocatorBudget) return nullptr;

    void* memory = VfwAlloc(kCategory, sizeof(GlyphCache));
    if (!memory) return nullptr;
    auto* cache = new (memory) GlyphCache();
    cache->loader_.store(loader, std::memory_order_relaxed);
    cache->record_size_ = record_size;
    cache->count_ = count;
    cache->block_size_ = static_cast<uint32_t>(block_size);
    cache->block_count_ = blocks;
    cache->table_ = table;
    cache->extra_ = extra;
    std::strncpy(cache->key_, key, kGlyphCacheKeyMax);
    cache->pool_ = static_cast<uint8_t*>(VfwAlloc(kCategory, static_cast<size_t>(pool_bytes)));
    cache->slots_ = static_cast<uint16_t*>(VfwAlloc(kCategory, static_cast<size_t>(slot_bytes)));
    cache->holder_ = static_cast<int32_t*>(VfwAlloc(kCategory, sizeof(int32_t) * blocks));
    if (!cache->pool_ || !cache->slots_ || !cache->holder_) {
        cache->Destroy(1);
        return nullptr;
    }
    std::memset(cache->slots_, 0, static_cast<size_t>(slot_bytes));
    // Free list in address order: block b links to b + 1, the last one ends it.
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t next = b + 1 < blocks ? b + 2 : 0;
        std::memcpy(cache->BlockAt(b), &next, sizeof next);
        cache->holder_[b] = -1;
    }
    cache->free_head_ = 1;
    return cache;
}

void GlyphCache::FreeParts() {
    VfwFree(kCategory, holder_);
    VfwFree(kCategory, slots_);
    VfwFree(kCategory, pool_);
    holder_ = nullptr;
    slots_ = nullptr;
    pool_ = nullptr;
}

Result GlyphCache::QueryInterface(const InterfaceId*, void**) { return MCOM_E_NO_INTERFACE; }

int32_t GlyphCache::AddRef() {
    refs_.fetch_add(1, std::memory_order_relaxed);
    return refs_.load(std::memory_order_relaxed);
}

int32_t GlyphCache::Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0) return refs_.load(std::memory_order_relaxed);
    Destroy(1);
    return 0;
}

void GlyphCache::Destroy(uint32_t flags) {
    FreeParts();
    this->~GlyphCache();
    if (flags & 1u) VfwFree(kCategory, this);
}

bool GlyphCache::Matches(const char* key, int32_t table, int32_t extra) const {
    return table_ == table && extra_ == extra && std::strncmp(key_, key, kGlyphCacheKeyMax) == 0;
}

uint8_t* GlyphCache::BlockAt(uint32_t block) const { return pool_ + size_t{block} * block_size_; }

uint32_t GlyphCache::PopFree() {
    if (free_head_ == 0) return kNoBlock;
    const uint32_t block = free_head_ - 1;
    std::memcpy(&free_head_, BlockAt(block), sizeof free_head_);
    return block;
}

void GlyphCache::PushFree(uint32_t block) {
    holder_[block] = -1;
    std::memcpy(BlockAt(block), &free_head_, sizeof free_head_);
    free_head_ = block + 1;
}

// Refused only when the users count would pass what 16 bits hold: a wrapped count would let the
// block be evicted while it is still lent.
bool GlyphCache::Lend(uint32_t block, const uint8_t** out) {
    uint8_t* b = BlockAt(block);
    const int16_t users = BlockUsers(b);
    if (users >= kCountMax) return false;
    SetBlockUsers(b, static_cast<int16_t>(users + 1));
    const int16_t hits = BlockHits(b);
    if (hits < kCountMax) SetBlockHits(b, static_cast<int16_t>(hits + 1));
    *out = b + kBlockHeader;
    return true;
}

// Frees up to 100 blocks that are not lent: rarely used ones first, in record-number order, raising
// the hit threshold by 100 per walk until a walk at 32767 or above has been made. A walk whose
// threshold lies below every remaining block's hits would free nothing, so the threshold jumps
// straight to the first step that frees something; the blocks freed are the same.
void GlyphCache::Evict() {
    int32_t goal = kEvictGoal;
    int32_t threshold = kThresholdStep;
    for (;;) {
        int32_t lowest_left = INT32_MAX;  // fewest hits of a block that is not lent and stays
        for (int32_t i = 0; i < count_ && goal > 0; ++i) {
            if (slots_[i] == 0) continue;
            const uint32_t block = slots_[i] - 1u;
            const uint8_t* b = BlockAt(block);
            if (BlockUsers(b) != 0) continue;
            const int32_t hits = BlockHits(b);
            if (hits > threshold) {
                if (hits < lowest_left) lowest_left = hits;
                continue;
            }
            slots_[i] = 0;
            PushFree(block);
            --goal;
        }
        if (goal == 0 || threshold >= kCountMax || lowest_left == INT32_MAX) return;
        threshold += kThresholdStep;
        if (lowest_left > threshold) {
            threshold = (lowest_left + kThresholdStep - 1) / kThresholdStep * kThresholdStep;
        }
    }
}

GlyphCache::Start GlyphCache::StartGet(int32_t index, const uint8_t** out, uint32_t* block,
                                       GlyphLoader** loader) {
    if (slots_[index] != 0) return Lend(slots_[index] - 1u, out) ? Start::kLent : Start::kFailed;
    *loader = loader_.load(std::memory_order_acquire);
    if (!*loader) return Start::kFailed;  // nothing evicted for a read that cannot happen
    *block = PopFree();
    if (*block == kNoBlock) {
        Evict();
        *block = PopFree();
    }
    if (*block == kNoBlock) return Start::kFailed;
    // Counted from 0 again before the lock goes, so nothing reads the free-list link as counts.
    SetBlockHits(BlockAt(*block), 0);
    SetBlockUsers(BlockAt(*block), 0);
    return Start::kRead;
}

bool GlyphCache::ReadAndLend(int32_t index, int32_t table, uint32_t block, GlyphLoader* loader,
                             const uint8_t** out) {
    // The block is this thread's alone until it is published below; the read may take a file lock,
    // which must never be taken under the cache lock.
    const bool read = loader->ReadGlyphRecord(table, index, BlockAt(block) + kBlockHeader, record_size_);
    Hold hold(lock_);
    if (!read) {
        PushFree(block);
        return false;
    }
    if (slots_[index] != 0) {
        // Another thread read the same record meanwhile and stored it first: keep that one.
        PushFree(block);
        block = slots_[index] - 1u;
    } else {
        slots_[index] = static_cast<uint16_t>(block + 1);
        holder_[block] = index;
    }
    return Lend(block, out);
}

bool GlyphCache::Get(int32_t index, int32_t table, const uint8_t** out) {
    if (!out || index < 0 || index >= count_) return false;
    uint32_t block = kNoBlock;
    GlyphLoader* loader = nullptr;
    {
        Hold hold(lock_);
        const Start start = StartGet(index, out, &block, &loader);
        if (start != Start::kRead) return start == Start::kLent;
    }
    return ReadAndLend(index, table, block, loader, out);
}

uint32_t GlyphCache::BlockOfRecord(const uint8_t* data) const {
    if (!data) return kNoBlock;
    // Only the start of a block's record counts; any other address is ignored.
    const uintptr_t first = reinterpret_cast<uintptr_t>(pool_) + kBlockHeader;
    const uintptr_t p = reinterpret_cast<uintptr_t>(data);
    if (p < first) return kNoBlock;
    const uintptr_t offset = p - first;
    if (offset % block_size_ != 0 || offset / block_size_ >= block_count_) return kNoBlock;
    return static_cast<uint32_t>(offset / block_size_);
}

void GlyphCache::Unlend(uint32_t block) {
    if (holder_[block] < 0) return;
    uint8_t* b = BlockAt(block);
    const int16_t users = BlockUsers(b);
    if (users > 0) SetBlockUsers(b, static_cast<int16_t>(users - 1));
}

void GlyphCache::Give(const uint8_t* data) {
    const uint32_t block = BlockOfRecord(data);
    if (block == kNoBlock) return;
    Hold hold(lock_);
    Unlend(block);
}

bool GlyphCache::Exchange(const uint8_t* previous, int32_t index, int32_t table, const uint8_t** out) {
    const uint32_t given = BlockOfRecord(previous);
    const bool wanted = out && index >= 0 && index < count_;
    if (given == kNoBlock && !wanted) return false;
    uint32_t block = kNoBlock;
    GlyphLoader* loader = nullptr;
    {
        Hold hold(lock_);
        if (given != kNoBlock) Unlend(given);
        if (!wanted) return false;
        const Start start = StartGet(index, out, &block, &loader);
        if (start != Start::kRead) return start == Start::kLent;
    }
    return ReadAndLend(index, table, block, loader, out);
}

void GlyphCache::Detach(const GlyphLoader* loader) {
    GlyphLoader* current = loader_.load(std::memory_order_acquire);
    if (loader && current == loader) loader_.compare_exchange_strong(current, nullptr, std::memory_order_acq_rel);
}

uint32_t GlyphCache::RecordSize() const { return record_size_; }
int32_t GlyphCache::Count() const { return count_; }
uint32_t GlyphCache::BlockCount() const { return block_count_; }
const char* GlyphCache::Key() const { return key_; }
int32_t GlyphCache::Table() const { return table_; }
int32_t GlyphCache::Extra() const { return extra_; }

bool GlyphCache::CachedBlock(int32_t index, uint32_t* block) const {
    if (index < 0 || index >= count_ || slots_[index] == 0) return false;
    *block = slots_[index] - 1u;
    return true;
}

bool GlyphCache::IsCached(int32_t index) const {
    Hold hold(lock_);
    uint32_t block;
    return CachedBlock(index, &block);
}

int32_t GlyphCache::Hits(int32_t index) const {
    Hold hold(lock_);
    uint32_t block;
    return CachedBlock(index, &block) ? BlockHits(BlockAt(block)) : -1;
}

int32_t GlyphCache::Users(int32_t index) const {
    Hold hold(lock_);
    uint32_t block;
    return CachedBlock(index, &block) ? BlockUsers(BlockAt(block)) : -1;
}

// --- GlyphCacheRegistry ------------------------------------------------------------------------

GlyphCacheRegistry* GlyphCacheRegistry::Create() {
    void* memory = VfwAlloc(kCategory, sizeof(GlyphCacheRegistry));
    if (!memory) return nullptr;
    auto* registry = new (memory) GlyphCacheRegistry();
    registry->lock_ = NewSemaphore();
    if (!registry->lock_) {
        Destroy(registry);
        return nullptr;
    }
    return registry;
}

void GlyphCacheRegistry::Destroy(GlyphCacheRegistry* registry) {
    if (!registry) return;
    for (int32_t i = 0; i < registry->count_; ++i) registry->caches_[i]->Release();
    VfwFree(kCategory, registry->caches_);
    ReleaseAndClear(registry->lock_);
    registry->~GlyphCacheRegistry();
    VfwFree(kCategory, registry);
}

GlyphCache* GlyphCacheRegistry::GetOrCreate(GlyphLoader* loader, uint32_t record_size, int32_t count,
                                            const char* key, int32_t table, int32_t extra) {
    if (!key) return nullptr;
    SemaphoreGuard hold(lock_);
    for (int32_t i = 0; i < count_; ++i) {
        GlyphCache* found = caches_[i];
        if (found->Matches(key, table, extra)) {
            // A loader of other records would read past the cache's blocks: such an engine does not
            // use the cache (and so never detaches from it).
            if (loader && found->record_size_ == record_size && found->count_ == count) {
                GlyphLoader* none = nullptr;
                found->loader_.compare_exchange_strong(none, loader, std::memory_order_acq_rel);
            }
            found->AddRef();
            return found;
        }
    }
    if (count_ == capacity_) {
        if (capacity_ > (1 << 20)) return nullptr;
        const int32_t grown = capacity_ ? 2 * capacity_ : 8;
        void* more = VfwRealloc(kCategory, caches_, sizeof(GlyphCache*) * static_cast<size_t>(grown));
        if (!more) return nullptr;
        caches_ = static_cast<GlyphCache**>(more);
        capacity_ = grown;
    }
    GlyphCache* cache = GlyphCache::Make(loader, record_size, count, key, table, extra);
    if (!cache) return nullptr;
    cache->AddRef();  // the registry's
    caches_[count_++] = cache;
    return cache;
}

int32_t GlyphCacheRegistry::CacheCount() const {
    SemaphoreGuard hold(lock_);
    return count_;
}

GlyphCache* GlyphCacheRegistry::CacheAt(int32_t i) const {
    SemaphoreGuard hold(lock_);
    return i >= 0 && i < count_ ? caches_[i] : nullptr;
}

}  // namespace vfw
