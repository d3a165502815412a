/*
 * Implements the sorted, reference-holding string maps behind FontSet and FontFileTable. Entries
 * sit in one array kept in strcmp order. LowerBound finds a key by binary search, and Put opens a
 * place for a new key with memmove. Every read and write of the array runs under the one
 * process-wide lock from ContainerLock, while key allocation and engine releases are kept outside
 * it. Create and Destroy place the maps in Core memory and tear them down again.
 */
#include "text/FontSet.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/Memory.h"

namespace vfw {
namespace {

// The container lock of the font tables. Lookups happen on host and worker threads after start-up,
// so even reads take it; engines are released outside it, since destroying one takes other locks.
std::mutex& ContainerLock() {
    // The lock is a function-local static, so it is built on first use, with initialisation that
    // the language makes thread-safe.
    static std::mutex lock;
    return lock;
}

// The copy includes the terminator. It is null when allocation fails, which Put turns into false;
// key must not be null.
char* CopyKey(const char* key) {
    const size_t length = std::strlen(key);
    auto* copy = static_cast<char*>(VfwAlloc(MemoryCategory::Core, length + 1));
    if (copy) std::memcpy(copy, key, length + 1);
    return copy;
}

template <class T>
T* CreateMap() {
    // This uses placement new into Core memory, so DestroyMap must end the object, running the
    // destructor before freeing the same block.
    void* memory = VfwAlloc(MemoryCategory::Core, sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

template <class T>
void DestroyMap(T* map) {
    if (!map) return;
    map->~T();
    VfwFree(MemoryCategory::Core, map);
}

}  // namespace

FontMap::~FontMap() {
    Entry* entries = nullptr;
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> hold(ContainerLock());
        entries = entries_;
        count = count_;
        entries_ = nullptr;
        count_ = capacity_ = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        VfwFree(MemoryCategory::Core, entries[i].key);
        entries[i].engine->Release();
    }
    VfwFree(MemoryCategory::Core, entries);
}

// Binary search; the caller holds the lock. For keys "a","c","e" and key "d": mid 1 ("c" < "d")
// gives low 2, then mid 2 ("e") gives high 2, so the result is 2.
int32_t FontMap::LowerBound(const char* key) const {
    int32_t low = 0;
    int32_t high = count_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (std::strcmp(entries_[mid].key, key) < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

bool FontMap::Put(const char* key, IFontEngine* engine) {
    if (!key || !engine) return false;
    // The key is copied before the lock is taken so the allocation happens outside it. The copy is
    // only used when the key is new.
    char* copy = CopyKey(key);
    if (!copy) return false;
    IFontEngine* replaced = nullptr;
    bool stored = false;
    {
        std::lock_guard<std::mutex> hold(ContainerLock());
        const int32_t at = LowerBound(key);
        // Replacing keeps the stored key and the entry's place. The displaced engine is released
        // only after the lock is dropped.
        if (at < count_ && std::strcmp(entries_[at].key, key) == 0) {
            replaced = entries_[at].engine;
            engine->AddRef();
            entries_[at].engine = engine;
            stored = true;
        } else {
            if (count_ == capacity_) {
                // Growth starts at 8 and then doubles (8, 16, 32 ...). Above 0x3FFFFFF entries
                // grown is 0 and no realloc is tried, so capacity_ * 2 always fits in int32.
                const int32_t grown = capacity_ < 8 ? 8 : (capacity_ > 0x3FFFFFF ? 0 : capacity_ * 2);
                void* block =
                    grown ? VfwRealloc(MemoryCategory::Core, entries_, static_cast<size_t>(grown) * sizeof(Entry))
                          : nullptr;
                // A failed realloc leaves the old block and capacity, so the test below fails and
                // Put returns false with the map unchanged.
                if (block) {
                    entries_ = static_cast<Entry*>(block);
                    capacity_ = grown;
                }
            }
            if (count_ < capacity_) {
                // Entries at..count_-1 move up one place to open slot at. When at equals count_,
                // nothing moves.
                std::memmove(entries_ + at + 1, entries_ + at, static_cast<size_t>(count_ - at) * sizeof(Entry));
                engine->AddRef();
                entries_[at] = Entry{copy, engine};
                ++count_;
                // The copy is cleared so the free after the lock does not take the key the entry
                // now owns.
                copy = nullptr;
                stored = true;
            }
        }
    }
    if (copy) VfwFree(MemoryCategory::Core, copy);
    if (replaced) replaced->Release();
    return stored;
}

IFontEngine* FontMap::Find(const char* key) const {
    if (!key) return nullptr;
    std::lock_guard<std::mutex> hold(ContainerLock());
    const int32_t at = LowerBound(key);
    // The pointer carries no reference. It stays valid only while the entry keeps the engine, and
    // a later Put under the same key can release it.
    return at < count_ && std::strcmp(entries_[at].key, key) == 0 ? entries_[at].engine : nullptr;
}

IFontEngine* FontMap::FindAndAddRef(const char* key) const {
    if (!key) return nullptr;
    std::lock_guard<std::mutex> hold(ContainerLock());
    const int32_t at = LowerBound(key);
    if (at >= count_ || std::strcmp(entries_[at].key, key) != 0) return nullptr;
    // The reference is taken under the lock, so it comes before any Put that replaces this entry
    // can release the old engine after unlocking.
    entries_[at].engine->AddRef();
    return entries_[at].engine;
}

int32_t FontMap::Count() const {
    std::lock_guard<std::mutex> hold(ContainerLock());
    return count_;
}

// Keys are freed only by the destructor, because a replacing Put keeps the stored key. The index
// of a key shifts when another key is inserted before it.
const char* FontMap::KeyAt(int32_t i) const {
    std::lock_guard<std::mutex> hold(ContainerLock());
    return i >= 0 && i < count_ ? entries_[i].key : nullptr;
}

IFontEngine* FontMap::EngineAt(int32_t i) const {
    std::lock_guard<std::mutex> hold(ContainerLock());
    return i >= 0 && i < count_ ? entries_[i].engine : nullptr;
}

// A linear scan over all entries that compares addresses only.
bool FontMap::HoldsEngine(const void* engine) const {
    if (!engine) return false;
    std::lock_guard<std::mutex> hold(ContainerLock());
    for (int32_t i = 0; i < count_; ++i) {
        if (static_cast<const void*>(entries_[i].engine) == engine) return true;
    }
    return false;
}

// Returns null when Core memory cannot be had.
FontSet* FontSet::Create() { return CreateMap<FontSet>(); }
void FontSet::Destroy(FontSet* set) { DestroyMap(set); }
FontFileTable* FontFileTable::Create() { return CreateMap<FontFileTable>(); }
void FontFileTable::Destroy(FontFileTable* table) { DestroyMap(table); }

}  // namespace vfw
