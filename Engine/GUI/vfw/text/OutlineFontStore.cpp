/*
 * Holds the engine's FreeType library, with allocator hooks routing its memory to the engine's
 * allocator, and a list of size caches of rendered glyphs. Each SizeCache keeps two views of the
 * same glyphs under its own critical section: slots_ sorted by code for binary search, and nodes_
 * linked by index into an insertion-age list. Insert keeps both views in step and, when the cache
 * is full, evicts the oldest. Entries are reference-counted blocks with the bitmap stored right
 * after the object. The store's list of caches is guarded by the FreeType semaphore.
 */
#include "text/OutlineFontStore.h"

#include <cstring>
#include <new>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H


namespace vfw {
namespace {

// A reference-counted block: the entry object, then its bitmap.
size_t EntryBlockSize(uint32_t size) { return sizeof(SizeCacheEntry) + size; }

// Enters the critical section on construction and leaves it on destruction, so every return path
// under the guard unlocks.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CORE_CRITICAL_SECTION* section) : section_(section) {
        Core_Enter_Critical_Section(section_);
    }
    ~CriticalSectionGuard() { Core_Leave_Critical_Section(section_); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CORE_CRITICAL_SECTION* section_;
};

// Copies at most size - 1 characters and always terminates: "abc" with size 2 gives "a".
void CopyCut(char* to, size_t size, const char* from) {
    if (!from) from = "";
    const size_t n = std::strlen(from);
    const size_t kept = n < size ? n : size - 1;
    std::memcpy(to, from, kept);
    to[kept] = '\0';
}

}  // namespace

// ---- SizeCacheEntry ----

SizeCacheEntry* SizeCacheEntry::Make(const GlyphRecord& record, const uint8_t* bits, uint32_t size) {
    // One block holds the entry and its bitmap, so a single free releases both.
    void* block = VfwAlloc(kCategory, EntryBlockSize(size));
    if (!block) return nullptr;
    auto* entry = new (block) SizeCacheEntry();
    uint8_t* copy = reinterpret_cast<uint8_t*>(entry + 1);
    // With size 0, bits is never read.
    if (size) std::memcpy(copy, bits, size);
    entry->record_ = record;
    // The record points at the entry's copy, not at the caller's bits.
    entry->record_.bits = copy;
    entry->size_ = size;
    return entry;
}

Result SizeCacheEntry::QueryInterface(const InterfaceId*, void**) { return MCOM_OK; }

int32_t SizeCacheEntry::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t SizeCacheEntry::Release() {
    // acq_rel ordering makes the thread that drops the last reference see every other thread's
    // writes before it destroys the entry.
    const int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) Destroy(1);
    return left;
}

void SizeCacheEntry::Destroy(uint32_t flags) {
    this->~SizeCacheEntry();
    // Bit 0 of flags decides whether the memory is freed as well as destructed.
    if (flags & 1u) VfwFree(kCategory, this);
}

// ---- SizeCache ----

SizeCache* SizeCache::Create(const char* tag, const char* file, int32_t width, int32_t height) {
    void* block = VfwAlloc(MemoryCategory::Core, sizeof(SizeCache));
    if (!block) return nullptr;
    auto* cache = new (block) SizeCache();
    Core_Initialize_Critical_Section(&cache->lock_);
    CopyCut(cache->tag_, sizeof cache->tag_, tag);
    CopyCut(cache->file_, sizeof cache->file_, file);
    cache->width_ = width;
    cache->height_ = height;
    return cache;
}

void SizeCache::Destroy(SizeCache* cache) {
    if (!cache) return;
    Core_Delete_Critical_Section(&cache->lock_);
    // Drops only the cache's own references; entries a slot still holds live on.
    for (int32_t i = 0; i < cache->count_; ++i) cache->slots_[i].entry->Release();
    cache->~SizeCache();
    VfwFree(MemoryCategory::Core, cache);
}

bool SizeCache::HasKey(const char* tag, const char* file, int32_t width, int32_t height) const {
    return width == width_ && height == height_ && tag && file && std::strcmp(tag, tag_) == 0 &&
           std::strcmp(file, file_) == 0;
}

// For codes [10, 20, 30] and code 25: base moves to 20, then stays, since 30 is not below 25. That
// gives at = 1 + 1 = 2 and found false, so 25 would go at index 2.
int32_t SizeCache::Locate(uint16_t code, bool* found) const {
    *found = false;
    if (count_ == 0) return 0;
    // A binary search whose steps choose without branching: every lookup of a warm glyph runs it, and
    // the branches of a search over scattered codes mispredict about every other step.
    const Slot* base = slots_;
    // The answer always lies in base[0..n], and each step roughly halves n.
    for (int32_t n = count_; n > 1;) {
        const int32_t half = n / 2;
        base = base[half].code < code ? base + half : base;
        n -= half;
    }
    const int32_t at = static_cast<int32_t>(base - slots_) + (base->code < code ? 1 : 0);
    *found = at < count_ && slots_[at].code == code;
    return at;
}

// Nodes link by index, and -1 means no neighbour; a list that was empty gets this node at both
// ends.
void SizeCache::AppendYoungest(int16_t node) {
    nodes_[node].older = youngest_;
    nodes_[node].younger = -1;
    if (youngest_ >= 0) {
        nodes_[youngest_].younger = node;
    } else {
        oldest_ = node;
    }
    youngest_ = node;
}

// The node's own links are left as they were; AppendYoungest overwrites them.
void SizeCache::Unlink(int16_t node) {
    const int16_t older = nodes_[node].older;
    const int16_t younger = nodes_[node].younger;
    if (older >= 0) {
        nodes_[older].younger = younger;
    } else {
        oldest_ = younger;
    }
    if (younger >= 0) {
        nodes_[younger].older = older;
    } else {
        youngest_ = older;
    }
}

SizeCacheEntry* SizeCache::Find(uint16_t code) {
    CriticalSectionGuard hold(&lock_);
    bool found = false;
    const int32_t at = Locate(code, &found);
    if (!found) return nullptr;
    SizeCacheEntry* entry = slots_[at].entry;
    // The reference is taken under the lock, so an eviction after unlocking cannot free the entry
    // before the caller holds it.
    entry->AddRef();
    return entry;
}

bool SizeCache::Insert(uint16_t code, const GlyphRecord& record, const uint8_t* bits, uint32_t size) {
    // Two threads that missed one code both insert it; the second only makes it the youngest.
    SizeCacheEntry* made = nullptr;
    SizeCacheEntry* evicted = nullptr;
    {
        CriticalSectionGuard hold(&lock_);
        bool found = false;
        int32_t at = Locate(code, &found);
        if (found) {
            const int16_t node = slots_[at].node;
            Unlink(node);
            AppendYoungest(node);
            return true;
        }
        // The entry is made before any change, so a failure leaves the cache as it was.
        made = SizeCacheEntry::Make(record, bits, size);
        if (!made) return false;
        int16_t node = 0;
        if (count_ < kCapacity) {
            // While filling, nodes are handed out in order 0, 1, 2, and so on, so node count_ is
            // unused.
            node = static_cast<int16_t>(count_);
            // Moves slots at..count_-1 up by one to open index at.
            std::memmove(&slots_[at + 1], &slots_[at], sizeof(Slot) * static_cast<size_t>(count_ - at));
            ++count_;
        } else {
            // Full: the oldest insertion leaves, and its node carries the new code. Only the slots
            // between its place and the new code's move, by one.
            node = oldest_;
            bool present = false;
            // The evicted code's slot is found while it is still in slots_.
            const int32_t gone = Locate(nodes_[node].code, &present);
            evicted = slots_[gone].entry;
            Unlink(node);
            // at was computed with the evicted slot present. With gone 2 and at 5, at becomes 4
            // and slots 3 and 4 move down to 2 and 3, freeing index 4.
            if (gone < at) {
                --at;
                std::memmove(&slots_[gone], &slots_[gone + 1], sizeof(Slot) * static_cast<size_t>(at - gone));
            } else {
                // With at 1 and gone 3, slots 1 and 2 move up to 2 and 3, covering the evicted
                // slot.
                std::memmove(&slots_[at + 1], &slots_[at], sizeof(Slot) * static_cast<size_t>(gone - at));
            }
        }
        slots_[at] = Slot{made, code, node};
        nodes_[node].code = code;
        AppendYoungest(node);
    }
    // A slot that still draws from the evicted entry keeps it alive.
    if (evicted) evicted->Release();
    return true;
}

int32_t SizeCache::Count() {
    CriticalSectionGuard hold(&lock_);
    return count_;
}

int32_t SizeCache::SortedCodes(uint16_t* out, int32_t capacity) {
    CriticalSectionGuard hold(&lock_);
    int32_t n = 0;
    for (; out && n < count_ && n < capacity; ++n) out[n] = slots_[n].code;
    return n;
}

int32_t SizeCache::CodesByAge(uint16_t* out, int32_t capacity) {
    CriticalSectionGuard hold(&lock_);
    int32_t n = 0;
    // Follows the younger links from the oldest node.
    for (int16_t node = oldest_; out && node >= 0 && n < capacity; node = nodes_[node].younger) {
        out[n++] = nodes_[node].code;
    }
    return n;
}

// ---- OutlineFontStore ----

struct OutlineFontStore::Memory {
    FT_MemoryRec_ freetype;
};

namespace {

// FreeType passes sizes as long; a size that is zero or negative gets null.
void* FreeTypeAlloc(FT_Memory, long size) {
    return size > 0 ? VfwAlloc(MemoryCategory::FreeType, static_cast<size_t>(size)) : nullptr;
}

void FreeTypeFree(FT_Memory, void* block) { VfwFree(MemoryCategory::FreeType, block); }

void* FreeTypeRealloc(FT_Memory, long, long size, void* block) {
    return size > 0 ? VfwRealloc(MemoryCategory::FreeType, block, static_cast<size_t>(size)) : nullptr;
}

// FT_Init_FreeType's steps, with the engine's allocator in place of the C library's; ended by
// FT_Done_Library.
FT_Library StartFreeType(FT_Memory memory) {
    FT_Library library = nullptr;
    // Any nonzero error from FreeType leaves the store without a library.
    if (FT_New_Library(memory, &library) != 0) return nullptr;
    FT_Add_Default_Modules(library);
    FT_Set_Default_Properties(library);
    return library;
}

}  // namespace

OutlineFontStore* OutlineFontStore::Create() {
    void* block = VfwAlloc(MemoryCategory::Core, sizeof(OutlineFontStore));
    if (!block) return nullptr;
    auto* store = new (block) OutlineFontStore();
    store->freetype_lock_ = NewSemaphore();
    store->memory_ = static_cast<Memory*>(VfwAlloc(MemoryCategory::Core, sizeof(Memory)));
    if (!store->freetype_lock_ || !store->memory_) {
        // Destroy accepts this half-made store: a null library and a null memory_ are both
        // skipped.
        Destroy(store);
        return nullptr;
    }
    // The fields are user data, alloc, free and realloc, in that order.
    store->memory_->freetype = FT_MemoryRec_{nullptr, &FreeTypeAlloc, &FreeTypeFree, &FreeTypeRealloc};
    // Without a library no outline face loads; the rest of the engine runs on.
    store->library_ = StartFreeType(&store->memory_->freetype);
    return store;
}

void OutlineFontStore::Destroy(OutlineFontStore* store) {
    if (!store) return;
    // FT_Done_FreeType would also hand our memory record to the C library's free.
    if (store->library_) FT_Done_Library(store->library_);
    store->library_ = nullptr;
    for (SizeCache* cache = store->first_; cache;) {
        SizeCache* next = cache->next;
        SizeCache::Destroy(cache);
        cache = next;
    }
    if (store->memory_) VfwFree(MemoryCategory::Core, store->memory_);
    ReleaseAndClear(store->freetype_lock_);
    store->~OutlineFontStore();
    VfwFree(MemoryCategory::Core, store);
}

SizeCache* OutlineFontStore::GetOrCreateSizeCache(const char* tag, const char* file, int32_t width, int32_t height) {
    // The store's own lock guards the list, so two threads asking for the same key get one cache.
    SemaphoreGuard hold(freetype_lock_);
    for (SizeCache* cache = first_; cache; cache = cache->next) {
        if (cache->HasKey(tag, file, width, height)) return cache;
    }
    SizeCache* made = SizeCache::Create(tag, file, width, height);
    if (!made) return nullptr;
    // New caches go to the tail, which keeps the list in creation order.
    if (last_) {
        last_->next = made;
    } else {
        first_ = made;
    }
    last_ = made;
    return made;
}

int32_t OutlineFontStore::SizeCacheCount() {
    SemaphoreGuard hold(freetype_lock_);
    int32_t n = 0;
    for (SizeCache* cache = first_; cache; cache = cache->next) ++n;
    return n;
}

}  // namespace vfw
