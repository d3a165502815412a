#include "text/FftFontEngine.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include "platform/PlatformComponents.h"
#include "text/AttributeText.h"
#include "tolva.h"

namespace vfw {
namespace {

constexpr MemoryCategory kCategory = MemoryCategory::Core;

// Copies the text up to `end` into a field of `size` bytes; false when it does not fit.
// Pixels of a 26.6 value, rounding toward minus infinity.
int64_t Pixels(FT_Pos v) { return static_cast<int64_t>(v) >> 6; }

// Bytes of one bitmap row as the painter reads the format.
uint32_t RowBytes(int32_t format, uint32_t width) { return format == kGlyphMono1 ? (width + 7) / 8 : width; }

// The converted codes of one first byte, 0 where not known yet.
struct CodePage {
    std::atomic<uint16_t> unicode[256] = {};
};

class FftFontEngine final : public ComponentImpl<FftFontEngine, IFontEngine> {
public:
    static constexpr MemoryCategory kCategory = vfw::kCategory;

    FftFontEngine() = default;
    ~FftFontEngine() {
        if (face_) {
            SemaphoreGuard library(store_->FreeTypeLock());
            FT_Done_Face(face_);
        }
        ReleaseAndClear(lock_);
        for (std::atomic<CodePage*>& page : pages_) {
            if (CodePage* p = page.load(std::memory_order_relaxed)) {
                p->~CodePage();
                VfwFree(kCategory, p);
            }
        }
    }

    bool Load(const char* attribute, OutlineFontStore* store) {
        if (!store || !SplitFftFontAttribute(attribute, &attribute_)) return false;
        const FftFontAttribute& a = attribute_;
        // The slot's buffer is sized once for the face; one that could never be had is refused here.
        if (a.width < 1 || a.height < 1 || a.width > int32_t{kAllocatorBudget} || a.height > int32_t{kAllocatorBudget}) {
            return false;
        }
        const uint64_t buffer = (uint64_t(a.width) + 1) * (uint64_t(a.height) + 1) * 4;
        if (buffer > kAllocatorBudget) return false;
        buffer_size_ = static_cast<uint32_t>(buffer);
        const char* base = Tolva_Get_Base_Path();
        char path[TOLVA_PATH_MAX];
        const int n = base ? std::snprintf(path, sizeof path, "%s%s", base, a.file) : -1;
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
        lock_ = NewSemaphore();
        if (!lock_) return false;
        store_ = store;
        {
            SemaphoreGuard library(store->FreeTypeLock());
            if (!store->Library() || FT_New_Face(store->Library(), path, 0, &face_) != 0) {
                face_ = nullptr;
                return false;
            }
            // The buffer bound keeps W * 64 and H * 64 inside FreeType's 32-bit longs.
            FT_Set_Char_Size(face_, a.width * 64, a.height * 64, 300, 300);
            FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(a.width), static_cast<FT_UInt>(a.height));
            const FT_Size size = face_->size;
            baseline_ = FftBaseline(face_->height, face_->descender, size ? size->metrics.y_ppem : 0,
                                    face_->units_per_EM, size ? SaturateInt32(Pixels(size->metrics.ascender)) : 0);
        }
        cache_ = store->GetOrCreateSizeCache(a.tag, a.file, a.width, a.height);
        return cache_ != nullptr;
    }

    Result CreateGlyphSlot(GlyphSlot** out) override {
        if (!out) return MCOM_E_BAD_ARGUMENT;
        *out = nullptr;
        auto* slot = static_cast<FftGlyphSlot*>(VfwAlloc(kCategory, sizeof(FftGlyphSlot) + buffer_size_));
        if (!slot) return MCOM_E_NO_MEMORY;
        std::memset(static_cast<void*>(slot), 0, sizeof(FftGlyphSlot) + buffer_size_);
        slot->buffer = reinterpret_cast<uint8_t*>(slot + 1);
        slot->buffer_size = buffer_size_;
        slot->head.record = CellRecord(slot->buffer);
        *out = &slot->head;
        return MCOM_OK;
    }

    Result SelectEncoding(GlyphSlot*, const char* name) override {
        return AnswerEncoding(name);
    }

    // Records are horizontal whatever is asked.
    Result SetDirection(GlyphSlot*, int32_t) override { return MCOM_OK; }

    Result ReservedFontOp(GlyphSlot*, int32_t) override { return MCOM_E_NOT_SUPPORTED; }

    Result LoadGlyph(GlyphSlot* glyph_slot, uint32_t code) override {
        if (!glyph_slot) return MCOM_E_BAD_ARGUMENT;
        auto* slot = reinterpret_cast<FftGlyphSlot*>(glyph_slot);
        GlyphRecord& g = slot->head.record;
        const uint16_t u = ToUnicode(code);
        if (SizeCacheEntry* hit = cache_->Find(u)) {
            g = hit->Record();
            Hold(slot, hit);
        } else {
            Hold(slot, nullptr);
            if (Render(u, slot)) {
                cache_->Insert(u, g, slot->buffer, RowBytes(g.format, static_cast<uint32_t>(g.width)) *
                                                       static_cast<uint32_t>(g.height));
            } else {
                // Nothing of an earlier glyph may show through: an empty glyph of the cell's advance.
                g = CellRecord(nullptr);
                g.width = 0;
                g.height = 0;
            }
        }
        g.advanceX = SaturateInt32(int64_t{g.advanceX} + attribute_.dx);
        g.offsetY = SaturateInt32(int64_t{g.offsetY} + attribute_.dy);
        return MCOM_OK;
    }

    Result FreeGlyphSlot(GlyphSlot* glyph_slot) override {
        if (!glyph_slot) return MCOM_E_BAD_ARGUMENT;
        auto* slot = reinterpret_cast<FftGlyphSlot*>(glyph_slot);
        Hold(slot, nullptr);
        VfwFree(kCategory, slot);
        return MCOM_OK;
    }

    Result SetGlyphColour(GlyphSlot* glyph_slot, uint32_t colour) override {
        if (!glyph_slot) return MCOM_E_BAD_ARGUMENT;
        reinterpret_cast<FftGlyphSlot*>(glyph_slot)->colour = colour;
        return MCOM_OK;
    }

private:
    GlyphRecord CellRecord(const uint8_t* bits) const {
        GlyphRecord r{};
        r.width = attribute_.width;
        r.height = attribute_.height;
        r.advanceX = attribute_.width;
        r.cellHeight = attribute_.height;
        r.format = kGlyphCoverage8;
        r.bits = bits;
        return r;
    }

    // The slot lets go of the entry it drew from and draws from `entry` (its reference), or from
    // its own buffer.
    static void Hold(FftGlyphSlot* slot, SizeCacheEntry* entry) {
        SizeCacheEntry* before = slot->entry;
        slot->entry = entry;
        if (before) before->Release();
    }

    // The code's one or two bytes as a GBK string, converted with the system code page.
    static uint16_t Convert(uint32_t code) {
        char text[3] = {};
        if (code < 0x80) {
            text[0] = static_cast<char>(code);
        } else {
            text[0] = static_cast<char>((code >> 8) & 0xFF);
            text[1] = static_cast<char>(code & 0xFF);
        }
        TOLVA_WCHAR wide[5] = {};
        Tolva_To_Wide(0, 0, text, -1, wide, 5);
        return wide[0];
    }

    // Convert, each code once per engine: the conversion costs more than the size cache's lookup,
    // and a warm glyph should cost neither an allocation nor a conversion. Codes are kept by their
    // first byte (0 for the single-byte ones) in pages of 256 made on first use; a code whose first
    // byte is 0 converts an empty string, and one that converts to 0 is converted again each time.
    uint16_t ToUnicode(uint32_t code) {
        const uint32_t lead = code < 0x80 ? 0u : (code >> 8) & 0xFF;
        if (code >= 0x80 && lead == 0) return Convert(code);
        CodePage* page = pages_[lead].load(std::memory_order_acquire);
        if (!page) page = MakePage(lead);
        if (!page) return Convert(code);
        std::atomic<uint16_t>& known = page->unicode[code & 0xFF];
        uint16_t u = known.load(std::memory_order_relaxed);
        if (u == 0) {
            u = Convert(code);  // the same answer whichever thread gets there first
            known.store(u, std::memory_order_relaxed);
        }
        return u;
    }

    // The page of a first byte, made when there is none yet; null without memory.
    CodePage* MakePage(uint32_t lead) {
        void* block = VfwAlloc(kCategory, sizeof(CodePage));
        if (!block) return nullptr;
        auto* made = new (block) CodePage();
        CodePage* before = nullptr;
        if (pages_[lead].compare_exchange_strong(before, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return made;
        }
        made->~CodePage();  // another thread made it first
        VfwFree(kCategory, made);
        return before;
    }

    // Renders the character into the slot's own buffer and describes it in the slot's record.
    // False on any FreeType failure or a bitmap the painter cannot take.
    bool Render(uint16_t u, FftGlyphSlot* slot) {
        std::memset(slot->buffer, 0, slot->buffer_size);
        SemaphoreGuard engine(lock_);
        SemaphoreGuard library(store_->FreeTypeLock());
        if (FT_Load_Char(face_, u, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            return false;
        }
        FT_Glyph glyph = nullptr;
        if (FT_Get_Glyph(face_->glyph, &glyph) != 0) return false;
        if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
            FT_Done_Glyph(glyph);
            return false;
        }
        const bool ok = Describe(reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap, slot);
        FT_Done_Glyph(glyph);
        return ok;
    }

    // Copies the bitmap row by row, packed to the painter's row length, and sets the record. Rows
    // that would not fit the buffer are cut off.
    bool Describe(const FT_Bitmap& bitmap, FftGlyphSlot* slot) const {
        int32_t format = 0;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            format = kGlyphCoverage8;
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            format = kGlyphMono1;
        } else {
            return false;
        }
        const uint32_t row = RowBytes(format, bitmap.width);
        const uint32_t pitch = bitmap.pitch < 0 ? 0u - static_cast<uint32_t>(bitmap.pitch) : static_cast<uint32_t>(bitmap.pitch);
        if (row > pitch || (bitmap.rows > 0 && row > 0 && !bitmap.buffer)) return false;
        uint32_t rows = bitmap.rows;
        if (row > 0 && rows > slot->buffer_size / row) rows = slot->buffer_size / row;
        if (row > 0) {
            for (uint32_t y = 0; y < rows; ++y) {
                // A negative pitch stores the bottom row first.
                const uint32_t from = bitmap.pitch < 0 ? bitmap.rows - 1 - y : y;
                std::memcpy(slot->buffer + size_t{y} * row, bitmap.buffer + size_t{from} * pitch, row);
            }
        }
        const FT_Glyph_Metrics& m = face_->glyph->metrics;
        GlyphRecord& g = slot->head.record;
        g.width = SaturateInt32(bitmap.width);
        g.height = SaturateInt32(rows);
        g.advanceX = SaturateInt32(Pixels(m.horiAdvance));
        g.advanceY = 0;
        g.offsetX = SaturateInt32(Pixels(m.horiBearingX));
        g.offsetY = SaturateInt32(int64_t{baseline_} - Pixels(m.horiBearingY));
        g.cellWidth = 0;
        g.cellHeight = attribute_.height;
        g.format = format;
        g.bits = slot->buffer;
        return true;
    }

    FftFontAttribute attribute_{};
    OutlineFontStore* store_ = nullptr;
    FT_Face face_ = nullptr;
    int32_t baseline_ = 0;
    uint32_t buffer_size_ = 0;
    SizeCache* cache_ = nullptr;
    ISemaphore* lock_ = nullptr;  // guards the face
    std::atomic<CodePage*> pages_[256] = {};
};

}  // namespace

bool SplitFftFontAttribute(const char* attribute, FftFontAttribute* out) {
    if (!attribute || !out) return false;
    *out = FftFontAttribute{};
    const char* tag_end = std::strchr(attribute, '/');
    if (!tag_end || !CopyField(out->tag, attribute, tag_end)) return false;
    const char* file = tag_end + 1;
    const char* file_end = std::strchr(file, '/');
    if (!file_end || !CopyField(out->file, file, file_end)) return false;
    const char* w = file_end + 1;
    const char* w_end = std::strchr(w, '/');
    if (!w_end) return false;
    out->width = ReadAttributeNumber(w);
    out->height = ReadAttributeNumber(w_end + 1);
    if (const char* dx = std::strchr(w_end + 1, '/')) {
        out->dx = ReadAttributeNumber(dx + 1);
        if (const char* dy = std::strchr(dx + 1, '/')) out->dy = ReadAttributeNumber(dy + 1);
    }
    return true;
}

int32_t FftBaseline(int32_t height, int32_t descender, int32_t y_ppem, int32_t units_per_em, int32_t ascender_pixels) {
    if (units_per_em == 0) return ascender_pixels;
    return SaturateInt32((int64_t{height} + descender) * y_ppem / units_per_em);
}

IFontEngine* MakeFftFontEngine(const char* attribute, OutlineFontStore* store) {
    if (!attribute || !store) return nullptr;
    FftFontEngine* engine = NewComponent<FftFontEngine>();
    if (!engine) return nullptr;
    if (!engine->Load(attribute, store)) {
        engine->Release();
        return nullptr;
    }
    return engine;
}

}  // namespace vfw
