#include "text/FixedCellEngines.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "corelib.h"
#include "platform/Component.h"
#include "platform/PlatformComponents.h"
#include "text/AttributeText.h"
#include "text/CharCodes.h"
#include "text/FontFiles.h"
#include "text/GlyphCache.h"
#include "text/SpareSlots.h"
#include "tolva.h"

namespace vfw {
namespace {

// NATIVE holds its whole file in the engine's memory, so the file must fit the allocator's budget.
constexpr FontReadLimits kInMemoryLimits{kAllocatorBudget, kAllocatorBudget};
// The file-backed engines keep only cache blocks: a record may take a full pool's share of the
// budget, and every record offset must pass through the platform's seek.
constexpr FontReadLimits kFileBackedLimits{kAllocatorBudget / kGlyphCacheMaxBlocks, LONG_MAX};
// A preload list is read whole for a moment.
constexpr uint64_t kPreloadListMax = kAllocatorBudget / 4;

bool FileLength(CORE_FILE* file, uint64_t* length) {
    if (Core_Fseek(file, 0, CORE_SEEK_END) != 0) return false;
    const long end = Core_Ftell(file);
    if (end < 0 || Core_Fseek(file, 0, CORE_SEEK_SET) != 0) return false;
    *length = static_cast<uint64_t>(end);
    return true;
}

// The rest of the file from the current position, `length` bytes and `extra` more left free, or null.
uint8_t* ReadWhole(CORE_FILE* file, uint64_t length, size_t extra) {
    if (length > SIZE_MAX - extra) return nullptr;
    auto* bytes = static_cast<uint8_t*>(VfwAlloc(MemoryCategory::Core, static_cast<size_t>(length) + extra));
    if (!bytes) return nullptr;
    if (Core_Fread(bytes, 1, static_cast<size_t>(length), file) != length) {
        VfwFree(MemoryCategory::Core, bytes);
        return nullptr;
    }
    return bytes;
}

class FileCloser {
public:
    explicit FileCloser(CORE_FILE* file) : file_(file) {}
    ~FileCloser() {
        if (file_) Core_Fclose(file_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    CORE_FILE* file_;
};

struct CellIndex {
    int32_t table;
    int32_t index;  // -1: the code has no place in the table
};

CellIndex IndexOfCode(uint32_t code) {
    if (code < 256) return {kSbcsTable, SbcsIndex(code)};
    return {kDbcsTable, DbcsIndex(code)};
}

GlyphTemplate MakeTemplate(const FontTableLayout& t, int32_t direction) {
    const bool vertical = direction == kDirectionVertical;
    GlyphTemplate r{};
    r.width = t.width;
    r.height = t.height;
    r.advanceX = vertical ? 0 : t.width;
    r.advanceY = vertical ? t.height : 0;
    r.cellWidth = vertical ? t.width : 0;
    r.cellHeight = vertical ? 0 : t.height;
    r.format = t.format;
    r.bits = nullptr;
    return r;
}

// What the three engines share: the tables' geometry, the templates and the operations that only
// look at them.
template <class Derived>
class FixedCellEngine : public ComponentImpl<Derived, IFontEngine> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    Result SelectEncoding(GlyphSlot*, const char* name) override {
        return AnswerEncoding(name);
    }

    Result SetDirection(GlyphSlot* slot, int32_t direction) override {
        if (!slot || (direction != kDirectionVertical && direction != kDirectionHorizontal)) {
            return MCOM_E_BAD_ARGUMENT;
        }
        FixedCellSlot* s = Cells(slot);
        BuildTemplates(s, direction);
        s->head.record = s->templates[s->table];
        return MCOM_OK;
    }

    Result ReservedFontOp(GlyphSlot*, int32_t) override { return MCOM_E_NOT_SUPPORTED; }

    // Fixed-cell glyphs take the painter's colour.
    Result SetGlyphColour(GlyphSlot*, uint32_t) override { return MCOM_OK; }

protected:
    static FixedCellSlot* Cells(GlyphSlot* slot) { return reinterpret_cast<FixedCellSlot*>(slot); }

    // A new slot of type Slot (which begins with a FixedCellSlot), horizontal, on the single-byte
    // table, lending nothing.
    template <class Slot>
    Result NewSlot(GlyphSlot** out) {
        if (!out) return MCOM_E_BAD_ARGUMENT;
        *out = nullptr;
        void* memory = spares_.Take();
        if (!memory) memory = VfwAlloc(kCategory, sizeof(Slot));
        auto* slot = static_cast<Slot*>(memory);
        if (!slot) return MCOM_E_NO_MEMORY;
        std::memset(static_cast<void*>(slot), 0, sizeof(Slot));
        FixedCellSlot* s = reinterpret_cast<FixedCellSlot*>(slot);
        BuildTemplates(s, kDirectionHorizontal);
        s->head.record = s->templates[kSbcsTable];
        s->table = kSbcsTable;
        *out = &s->head;
        return MCOM_OK;
    }

    void BuildTemplates(FixedCellSlot* s, int32_t direction) const {
        s->templates[kSbcsTable] = MakeTemplate(layout_.table[kSbcsTable], direction);
        s->templates[kDbcsTable] = MakeTemplate(layout_.table[kDbcsTable], direction);
    }

    static void SelectTable(FixedCellSlot* s, int32_t table) {
        if (s->table == table) return;
        s->head.record = s->templates[table];
        s->table = static_cast<uint8_t>(table);
    }

    void Recycle(GlyphSlot* slot) { spares_.Keep(slot); }

    FontFileLayout layout_{};

private:
    SpareSlots<kCategory> spares_;
};

class NativeFontEngine final : public FixedCellEngine<NativeFontEngine> {
public:
    NativeFontEngine() = default;
    ~NativeFontEngine() {
        if (image_) VfwFree(kCategory, image_);
    }

    bool Load(const char* file) {
        char path[kFontPathSize];
        if (!RawNffFontPath(file, path)) return false;
        CORE_FILE* f = Core_Fopen(path, "rb");
        if (!f) return false;
        FileCloser close(f);
        uint64_t length = 0;
        if (!FileLength(f, &length) || length > kInMemoryLimits.max_file) return false;
        image_ = ReadWhole(f, length, 0);
        // The header check also keeps every record inside the image; the length must be exact.
        return image_ && ReadRawNffHeader(image_, static_cast<size_t>(length), length, kInMemoryLimits, &layout_) &&
               RawNffLengthMatches(layout_, length);
    }

    Result CreateGlyphSlot(GlyphSlot** out) override { return NewSlot<FixedCellSlot>(out); }

    Result LoadGlyph(GlyphSlot* slot, uint32_t code) override {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        const CellIndex at = IndexOfCode(code);
        uint64_t offset = 0;
        if (!FontRecordOffset(layout_, at.table, at.index, &offset)) return MCOM_E_BAD_ARGUMENT;
        FixedCellSlot* s = Cells(slot);
        SelectTable(s, at.table);
        s->head.record.bits = image_ + offset;
        return MCOM_OK;
    }

    Result FreeGlyphSlot(GlyphSlot* slot) override {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        Recycle(slot);
        return MCOM_OK;
    }

private:
    uint8_t* image_ = nullptr;
};

// DYNAMIC and GRAYTYPE: an open file read under the engine's lock, one cache per table, the
// preload list, and slots that borrow a cached record.
template <class Derived>
class CachedCellEngine : public FixedCellEngine<Derived>, public GlyphLoader {
    using Base = FixedCellEngine<Derived>;

public:
    ~CachedCellEngine() {
        // The registry keeps the caches after this engine: none may read through it any more.
        for (GlyphCache*& cache : caches_) {
            if (cache) cache->Detach(this);
            ReleaseAndClear(cache);
        }
        if (file_) Core_Fclose(file_);
        ReleaseAndClear(lock_);
    }

    Result CreateGlyphSlot(GlyphSlot** out) override { return this->template NewSlot<CachedCellSlot>(out); }

    Result FreeGlyphSlot(GlyphSlot* slot) override {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        GiveBack(Cached(slot));
        this->Recycle(slot);
        return MCOM_OK;
    }

    // Called by the caches from any thread; the lock keeps one seek and its read together.
    bool ReadGlyphRecord(int32_t table, int32_t index, uint8_t* out, uint32_t size) override {
        uint64_t offset = 0;
        if (!out || !FontRecordOffset(this->layout_, table, index, &offset) ||
            size != this->layout_.table[table].record_size) {
            return false;
        }
        SemaphoreGuard hold(lock_);
        return file_ && Core_Fseek(file_, static_cast<long>(offset), CORE_SEEK_SET) == 0 &&
               Core_Fread(out, 1, size, file_) == size;
    }

protected:
    static CachedCellSlot* Cached(GlyphSlot* slot) { return reinterpret_cast<CachedCellSlot*>(slot); }

    // Opens the font for the engine's life and reads its header; the file's length comes with it.
    bool Open(const char* path, uint8_t* header, size_t size, uint64_t* length) {
        file_ = Core_Fopen(path, "rb");
        return file_ && FileLength(file_, length) && Core_Fread(header, 1, size, file_) == size;
    }

    // The lock, both caches under `key`, and the preload list next to `path`. Only a missing
    // single-byte cache (or lock) fails. The lock comes first and the double-byte cache is not asked
    // for without the single-byte one, so that no cache is made with an engine that then goes away as
    // its loader.
    bool Attach(GlyphCacheRegistry* registry, const char* key, const char* path) {
        lock_ = NewSemaphore();
        if (!lock_ || !registry) return false;
        caches_[kSbcsTable] = TakeCache(registry, key, kSbcsTable);
        if (!caches_[kSbcsTable]) return false;
        caches_[kDbcsTable] = TakeCache(registry, key, kDbcsTable);
        Preload(path);
        return true;
    }

    // Steps shared by both engines' LoadGlyph: the previous record goes back, the slot moves to the
    // code's table and borrows the code's record. Without a place in a table the slot stays as it was;
    // when the cache cannot lend the record the bits are none.
    Result Borrow(GlyphSlot* slot, uint32_t code, const uint8_t** record) {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        const CellIndex at = IndexOfCode(code);
        if (at.index < 0) return MCOM_E_BAD_ARGUMENT;
        CachedCellSlot* s = Cached(slot);
        GlyphCache* cache = caches_[at.table];
        const uint8_t* data = nullptr;
        bool lent = false;
        if (cache && s->cache == cache) {
            // Text stays mostly in one table: one hold of the cache's lock gives back and lends.
            lent = cache->Exchange(s->lent, at.index, at.table, &data);
            s->cache = nullptr;
            s->lent = nullptr;
        } else {
            GiveBack(s);
            lent = cache && cache->Get(at.index, at.table, &data);
        }
        Base::SelectTable(&s->cells, at.table);
        if (!lent) {
            s->cells.head.record.bits = nullptr;
            return MCOM_E_BAD_ARGUMENT;
        }
        s->cache = cache;
        s->lent = data;
        *record = data;
        return MCOM_OK;
    }

    static void GiveBack(CachedCellSlot* s) {
        if (s->cache) s->cache->Give(s->lent);
        s->cache = nullptr;
        s->lent = nullptr;
    }

private:
    // The registry shares a cache by key: one made by another engine under the same key (a raw-nff
    // and a gray face over one file name) may hold records of another size, which this engine
    // would read past, so such a cache is not used.
    GlyphCache* TakeCache(GlyphCacheRegistry* registry, const char* key, int32_t table) {
        const FontTableLayout& t = this->layout_.table[table];
        GlyphCache* cache = registry->GetOrCreate(this, t.record_size, t.count, key, table, 0);
        if (cache && (cache->RecordSize() != t.record_size || cache->Count() != t.count)) ReleaseAndClear(cache);
        return cache;
    }

    void Preload(const char* path) {
        char list_path[kFontPathSize];
        const int n = std::snprintf(list_path, sizeof list_path, "%s%s", path, ".prl");
        if (n < 0 || static_cast<size_t>(n) >= sizeof list_path) return;
        CORE_FILE* f = Core_Fopen(list_path, "rb");
        if (!f) return;
        uint64_t length = 0;
        uint8_t* text = nullptr;
        if (FileLength(f, &length) && length <= kPreloadListMax) text = ReadWhole(f, length, 1);
        Core_Fclose(f);
        if (!text) return;
        text[length] = 0;
        WalkPreloadList(text, static_cast<size_t>(length), &Warm, this);
        VfwFree(MemoryCategory::Core, text);
    }

    static void Warm(void* context, int32_t table, int32_t index) {
        GlyphCache* cache = static_cast<CachedCellEngine*>(context)->caches_[table];
        const uint8_t* data = nullptr;
        if (cache && cache->Get(index, table, &data)) cache->Give(data);
    }

    CORE_FILE* file_ = nullptr;
    ISemaphore* lock_ = nullptr;
    GlyphCache* caches_[2] = {};
};

class DynamicFontEngine final : public CachedCellEngine<DynamicFontEngine> {
public:
    DynamicFontEngine() = default;
    ~DynamicFontEngine() = default;

    // The length is not checked as NATIVE does, but records past the file's end are still refused.
    bool Load(const char* file, GlyphCacheRegistry* caches) {
        char path[kFontPathSize];
        uint8_t header[kRawNffHeaderSize];
        uint64_t length = 0;
        return RawNffFontPath(file, path) && Open(path, header, sizeof header, &length) &&
               ReadRawNffHeader(header, sizeof header, length, kFileBackedLimits, &layout_) &&
               Attach(caches, file, path);
    }

    Result LoadGlyph(GlyphSlot* slot, uint32_t code) override {
        const uint8_t* record = nullptr;
        const Result r = Borrow(slot, code, &record);
        if (r != MCOM_OK) return r;
        GlyphRecord& g = slot->record;
        g.bits = record;
        g.format = kGlyphMono1;
        return MCOM_OK;
    }
};

class GrayFontEngine final : public CachedCellEngine<GrayFontEngine> {
public:
    GrayFontEngine() = default;
    ~GrayFontEngine() = default;

    // The caches are keyed by the file name alone, so faces that differ only in DX and DY share them.
    bool Load(const char* file, GlyphCacheRegistry* caches) {
        GrayFontAttribute attribute;
        char path[kFontPathSize];
        if (!SplitGrayFontAttribute(file, &attribute) || !GrayFontPath(attribute.name, path)) return false;
        std::memcpy(name_, attribute.name, sizeof name_);
        dx_ = attribute.dx;
        dy_ = attribute.dy;
        uint8_t header[kGrayHeaderSize];
        uint64_t length = 0;
        return Open(path, header, sizeof header, &length) &&
               ReadGrayHeader(header, sizeof header, length, kFileBackedLimits, &layout_) &&
               Attach(caches, name_, path);
    }

    Result LoadGlyph(GlyphSlot* slot, uint32_t code) override {
        const uint8_t* record = nullptr;
        const Result r = Borrow(slot, code, &record);
        if (r != MCOM_OK) return r;
        CachedCellSlot* s = Cached(slot);
        const FontTableLayout& t = layout_.table[s->cells.table];
        GrayGlyph glyph;
        GlyphRecord& g = slot->record;
        if (!ReadGrayRecord(record, t.record_size, t, &glyph)) {
            g.bits = nullptr;
            return MCOM_E_BAD_ARGUMENT;
        }
        g.advanceX = SaturateInt32(int64_t{dx_} + glyph.advance);
        g.offsetX = glyph.left;
        g.offsetY = SaturateInt32(int64_t{dy_} + t.height - glyph.rise);
        g.bits = glyph.bits;
        g.format = t.format;
        return MCOM_OK;
    }

private:
    char name_[kFontPathSize] = {};
    int32_t dx_ = 0;
    int32_t dy_ = 0;
};

template <class Engine, class... Args>
IFontEngine* MakeLoaded(const char* file, Args... args) {
    if (!file) return nullptr;
    Engine* engine = NewComponent<Engine>();
    if (!engine) return nullptr;
    if (!engine->Load(file, args...)) {
        engine->Release();
        return nullptr;
    }
    return engine;
}

bool FormPath(char (&path)[kFontPathSize], const char* separator, const char* file) {
    const char* base = Tolva_Get_Base_Path();
    if (!base || !file) return false;
    const int n = std::snprintf(path, kFontPathSize, "%s%s%s", base, separator, file);
    return n >= 0 && static_cast<size_t>(n) < kFontPathSize;
}

}  // namespace

IFontEngine* MakeNativeFontEngine(const char* file) { return MakeLoaded<NativeFontEngine>(file); }

IFontEngine* MakeDynamicFontEngine(const char* file, GlyphCacheRegistry* caches) {
    return MakeLoaded<DynamicFontEngine>(file, caches);
}

IFontEngine* MakeGrayFontEngine(const char* file, GlyphCacheRegistry* caches) {
    return MakeLoaded<GrayFontEngine>(file, caches);
}

bool SplitGrayFontAttribute(const char* attribute, GrayFontAttribute* out) {
    if (!attribute || !out) return false;
    const char* first = std::strchr(attribute, '/');
    const size_t name_length = first ? static_cast<size_t>(first - attribute) : std::strlen(attribute);
    if (name_length >= sizeof out->name) return false;
    std::memcpy(out->name, attribute, name_length);
    out->name[name_length] = '\0';
    out->dx = 0;
    out->dy = 0;
    if (first) {
        out->dx = ReadAttributeNumber(first + 1);
        if (const char* second = std::strchr(first + 1, '/')) out->dy = ReadAttributeNumber(second + 1);
    }
    return true;
}

bool RawNffFontPath(const char* file, char (&path)[kFontPathSize]) { return FormPath(path, "\\", file); }

bool GrayFontPath(const char* name, char (&path)[kFontPathSize]) { return FormPath(path, "", name); }

}  // namespace vfw
