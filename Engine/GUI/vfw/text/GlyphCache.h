// Glyph block caches of the file-backed bitmap engines. Each character table of a font file is
// served by one GlyphCache: a fixed pool of equal blocks (at most 512), a table from record number
// to block, and per-block hit and user counts that decide which blocks go when the pool runs dry.
// The registry hands out one cache per (key, table, extra), so faces over one file share it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Component.h"

namespace vfw {

class ISemaphore;

// What a cache reads its records through: the engine that asked for it. Called from any thread,
// never under the cache's own lock.
class GlyphLoader {
public:
    // Reads record `index` of `table` (0 single-byte, 1 double-byte) into `out` (size bytes, the
    // cache's record size). True when every byte arrived.
    virtual bool ReadGlyphRecord(int32_t table, int32_t index, uint8_t* out, uint32_t size) = 0;

protected:
    ~GlyphLoader() = default;
};

inline constexpr uint32_t kGlyphCacheMaxBlocks = 512;
inline constexpr size_t kGlyphCacheKeyMax = 256;

// The lock of one cache's slot table, free list and block counts. It is held for a few
// instructions (an eviction walk is the longest hold) and never across a read. Taking a free one costs one
// atomic exchange: a cache hit must cost about that, not a platform semaphore's round trip. A
// waiter spins on a plain load and lets the processor go after a while.
class GlyphCacheLock {
public:
    void Lock() {
        if (!held_.exchange(true, std::memory_order_acquire)) return;
        LockContended();
    }
    void Unlock() { held_.store(false, std::memory_order_release); }

private:
    void LockContended();

    std::atomic<bool> held_{false};
};

// A component whose QueryInterface accepts no id (always MCOM_E_NO_INTERFACE); the registry and
// each engine that uses it hold references, and the last Release frees the pool.
class GlyphCache final : public IComponent {
public:
    Result QueryInterface(const InterfaceId* id, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;
    void Destroy(uint32_t flags) override;

    // Lends record `index` of this cache's table: *out points at record_size bytes that stay put
    // until the matching Give. False for an index outside 0..count-1, a null out, a failed read, or
    // no block to be had (every block lent out). `table` is passed on to the loader.
    bool Get(int32_t index, int32_t table, const uint8_t** out);
    // Gives back what Get lent; null does nothing; users never go below 0.
    void Give(const uint8_t* data);
    // Give(previous) followed by Get(index, table, out), counted alike, with the giving back and the
    // lookup in one hold of the lock: a slot that moves from glyph to glyph pays one hold a glyph. A
    // miss reads outside the lock as Get does.
    bool Exchange(const uint8_t* previous, int32_t index, int32_t table, const uint8_t** out);
    // Called by an engine that goes away while the registry keeps its caches: when it is this
    // cache's loader, records not yet cached fail from now on, until the registry hands the cache to
    // another engine over the same records, which becomes the loader. Any other loader is ignored.
    // A read already under way through the loader is not waited for: engines go only while nothing
    // draws with them.
    void Detach(const GlyphLoader* loader);

    // Inspection for tests and benches.
    uint32_t RecordSize() const;
    int32_t Count() const;
    uint32_t BlockCount() const;
    bool IsCached(int32_t index) const;
    int32_t Hits(int32_t index) const;   // -1 when not cached
    int32_t Users(int32_t index) const;  // -1 when not cached
    const char* Key() const;
    int32_t Table() const;
    int32_t Extra() const;

private:
    friend class GlyphCacheRegistry;
    GlyphCache() = default;
    ~GlyphCache() = default;

    static GlyphCache* Make(GlyphLoader* loader, uint32_t record_size, int32_t count, const char* key,
                            int32_t table, int32_t extra);
    void FreeParts();
    bool Matches(const char* key, int32_t table, int32_t extra) const;

    class Hold;
    enum class Start { kLent, kFailed, kRead };

    // The block whose record starts at `data`, or UINT32_MAX for any other address.
    uint32_t BlockOfRecord(const uint8_t* data) const;
    // The rest of a miss, after the lock went: reads the record into `block`, then stores and lends it.
    bool ReadAndLend(int32_t index, int32_t table, uint32_t block, GlyphLoader* loader, const uint8_t** out);

    // Under the lock.
    Start StartGet(int32_t index, const uint8_t** out, uint32_t* block, GlyphLoader** loader);
    void Unlend(uint32_t block);
    uint8_t* BlockAt(uint32_t block) const;
    uint32_t PopFree();
    void PushFree(uint32_t block);
    bool Lend(uint32_t block, const uint8_t** out);
    void Evict();
    bool CachedBlock(int32_t index, uint32_t* block) const;

    std::atomic<int32_t> refs_{1};
    // Not counted: the engine that asked first, or the next one after it detached. Changed without
    // the cache lock, which is never taken under the registry lock.
    std::atomic<GlyphLoader*> loader_{nullptr};
    uint32_t record_size_ = 0;
    int32_t count_ = 0;
    uint32_t block_size_ = 0;
    uint32_t block_count_ = 0;
    uint8_t* pool_ = nullptr;
    uint16_t* slots_ = nullptr;  // per record: 0 not cached, n in block n - 1
    int32_t* holder_ = nullptr;  // per block: the record it caches, -1 while free or being read
    uint32_t free_head_ = 0;     // block number + 1 of the first free block, 0 when none is
    mutable GlyphCacheLock lock_;
    int32_t table_ = 0;
    int32_t extra_ = 0;
    char key_[kGlyphCacheKeyMax + 1] = {};
};

class GlyphCacheRegistry {
public:
    static GlyphCacheRegistry* Create();
    static void Destroy(GlyphCacheRegistry* registry);  // releases every cache it holds

    // The cache for (key, table, extra) with one new reference for the caller, made on first
    // request; null when the loader or key is missing, record_size or count is 0, or memory runs
    // out. The record size is not part of the key. A cache found without a loader takes this one
    // when its records have this record size and count.
    GlyphCache* GetOrCreate(GlyphLoader* loader, uint32_t record_size, int32_t count, const char* key,
                            int32_t table, int32_t extra);

    // Caches in creation order (for tests and tools).
    int32_t CacheCount() const;
    GlyphCache* CacheAt(int32_t i) const;  // no new reference

private:
    GlyphCacheRegistry() = default;
    ~GlyphCacheRegistry() = default;

    ISemaphore* lock_ = nullptr;
    GlyphCache** caches_ = nullptr;  // one reference each, in creation order
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace vfw
