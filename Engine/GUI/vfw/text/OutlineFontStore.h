// The outline-font side of the engine root: the one FreeType library of the engine and the size
// caches of rendered glyphs, one per (tag, file, width, height), shared by every FftType face with
// that key so that a character is rendered once per size however many faces and threads use it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "corelib.h"
#include "platform/Component.h"
#include "platform/PlatformComponents.h"
#include "text/GlyphRecord.h"

struct FT_LibraryRec_;

namespace vfw {

inline constexpr size_t kSizeCacheTagSize = 20;    // a tag of at most 19 characters
inline constexpr size_t kSizeCacheFileSize = 260;  // a file name of at most 259 characters

// One rendered glyph: its record with the bits pointing at the entry's own copy of the bitmap. The
// cache holds one reference and a slot that draws from the entry another, so the bitmap outlives
// an eviction while a slot still shows it.
class SizeCacheEntry final : public IComponent {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    // A new entry (count 1) with a copy of `size` bytes of `bits`, or null.
    static SizeCacheEntry* Make(const GlyphRecord& record, const uint8_t* bits, uint32_t size);

    // Entries are private objects: the query answers 0 and hands nothing out.
    Result QueryInterface(const InterfaceId* id, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;
    void Destroy(uint32_t flags) override;

    const GlyphRecord& Record() const { return record_; }
    uint32_t Size() const { return size_; }
    int32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

private:
    SizeCacheEntry() = default;
    ~SizeCacheEntry() = default;

    std::atomic<int32_t> refs_{1};
    GlyphRecord record_{};
    uint32_t size_ = 0;
    // The bitmap follows the object.
};

// Rendered glyphs of one size of one font, at most kCapacity, sorted by 16-bit Unicode code.
// When full, the code inserted (or inserted again) longest ago gives way; lookups do not count as
// use, so eviction order is insertion order. Safe from any thread.
class SizeCache {
public:
    static constexpr int32_t kCapacity = 1024;

    // Null when memory cannot be had; tag and file are cut to their sizes.
    static SizeCache* Create(const char* tag, const char* file, int32_t width, int32_t height);
    static void Destroy(SizeCache* cache);

    bool HasKey(const char* tag, const char* file, int32_t width, int32_t height) const;

    // The entry of the code with a new reference the caller owns, or null.
    SizeCacheEntry* Find(uint16_t code);
    // Keeps a copy of the glyph under the code. A code already present only becomes the youngest;
    // its entry stays as it was. False when memory for the entry cannot be had (nothing changes).
    bool Insert(uint16_t code, const GlyphRecord& record, const uint8_t* bits, uint32_t size);

    int32_t Count();
    // The codes in sorted order and from oldest to youngest insertion; each writes Count() codes at most
    // `capacity` and returns how many it wrote.
    int32_t SortedCodes(uint16_t* out, int32_t capacity);
    int32_t CodesByAge(uint16_t* out, int32_t capacity);

    SizeCache* next = nullptr;  // the store's list

private:
    struct Slot {
        SizeCacheEntry* entry;
        uint16_t code;
        int16_t node;  // place in the age list
    };
    struct AgeNode {
        uint16_t code;
        int16_t older;
        int16_t younger;
    };

    SizeCache() = default;
    ~SizeCache() = default;

    // Where the code is (*found) or where it would be inserted. Call under the lock.
    int32_t Locate(uint16_t code, bool* found) const;
    void AppendYoungest(int16_t node);
    void Unlink(int16_t node);

    CORE_CRITICAL_SECTION lock_;
    int32_t count_ = 0;
    int16_t oldest_ = -1;
    int16_t youngest_ = -1;
    char tag_[kSizeCacheTagSize] = {};
    char file_[kSizeCacheFileSize] = {};
    int32_t width_ = 0;
    int32_t height_ = 0;
    Slot slots_[kCapacity] = {};
    AgeNode nodes_[kCapacity] = {};
};

// The FreeType library (made when the store is, null when FreeType could not start) with every
// request for memory going to the engine's allocator, the lock that serialises all FreeType work of
// all engines on it, and the size caches in creation order, which it owns.
class OutlineFontStore {
public:
    static OutlineFontStore* Create();
    // Closes the library first, then frees every cache. The engines' faces must be closed before.
    static void Destroy(OutlineFontStore* store);

    FT_LibraryRec_* Library() const { return library_; }
    ISemaphore* FreeTypeLock() const { return freetype_lock_; }

    // The cache of the key, made and appended when there is none; null only without memory.
    SizeCache* GetOrCreateSizeCache(const char* tag, const char* file, int32_t width, int32_t height);
    int32_t SizeCacheCount();

private:
    OutlineFontStore() = default;
    ~OutlineFontStore() = default;

    struct Memory;  // FreeType's view of the allocator
    Memory* memory_ = nullptr;
    FT_LibraryRec_* library_ = nullptr;
    ISemaphore* freetype_lock_ = nullptr;
    SizeCache* first_ = nullptr;
    SizeCache* last_ = nullptr;
};

}  // namespace vfw
