/*
 * Renders the glyphs of an installed face through GDI into 32-bit cells of one fixed size. Load
 * looks for the face among the font families, or else installs its file, then switches system font
 * smoothing on and creates one antialiased font of the cell height. Each glyph slot owns a
 * RenderContext, taken from a semaphore-guarded pool or made new. LoadGlyph fills the cell black,
 * draws the character in white, copies it into a 16-bit DIB and converts it into the context's
 * buffer with the slot's colour. Freeing a slot returns its context to the pool.
 */
#include "text/GdiTtfFontEngine.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "gdi.h"
#include "platform/Component.h"
#include "text/AttributeText.h"
#include "tolva.h"
#include "window.h"

namespace vfw {

namespace {

// This code page is used for the attribute's face name, for the installed file's path and for the
// characters LoadGlyph draws.
constexpr uint32_t kCodePageGbk = 936;
constexpr uint32_t kMessageTopmost = 0x40000;
constexpr uint32_t kSmoothingContrast = 16000;
constexpr uint32_t kParameterFlags = 3;  // write the profile and tell everyone
constexpr uint16_t kMessageCaption[] = {'F', 'O', 'N', 'T', 0};

// Compares at most capacity units and stops at the first terminator the two names share. Names
// equal over all capacity units without a terminator also count as equal.
bool SameWide(const uint16_t* a, const uint16_t* b, size_t capacity) {
    for (size_t i = 0; i < capacity; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// The GDI objects that render one glyph at a time: a context that draws (the cell bitmap, the
// engine's font, a black brush) and one that holds the 16-bit DIB the pixels are read from.
struct RenderContext {
    uintptr_t draw_dc;
    uintptr_t read_dc;
    uintptr_t bitmap;
    uintptr_t dib;
    uintptr_t brush;
    // The DIB section's pixel memory, which belongs to dib.
    const uint8_t* dib_bits;
    // Holds width * height 32-bit pixels that the slot's glyph record points at; each LoadGlyph
    // rewrites it.
    uint32_t* out;
    // These are the objects that the selections in MakeContext displaced.
    uintptr_t replaced_bitmap;
    uintptr_t replaced_font;
    uintptr_t replaced_brush;
    uintptr_t replaced_dib;
};

// head must stay first, because the engine turns the GlyphSlot* it hands out back into a
// GdiTtfSlot* with reinterpret_cast.
struct GdiTtfSlot {
    GlyphSlot head;
    RenderContext* context;
    // This colour is used by the next conversion; the glyph already in out keeps the colour it was
    // made with.
    uint32_t colour;
    int32_t width;
    int32_t height;
    IFontEngine* engine;
};

class GdiTtfFontEngine final : public ComponentImpl<GdiTtfFontEngine, IFontEngine> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    ~GdiTtfFontEngine() {
        // The contexts first: the font is still selected into them until they give it back.
        for (int32_t i = 0; i < pool_count_; ++i) DestroyContext(pool_[i]);
        VfwFree(kCategory, pool_);
        if (font_ != 0) Gdi_Delete_Object(font_);
        // The semaphore is closed last. It is 0 when Load could not create it.
        if (pool_lock_ != 0) Tolva_Close_Semaphore(pool_lock_);
    }

    // When Load returns false, MakeGdiTtfFontEngine releases the engine and the destructor cleans
    // up whatever was made.
    bool Load(const char* attribute) {
        char name[32];
        std::snprintf(name, sizeof name, "GdiTtfFdcMutex_%d", 0);
        Tolva_Prepare_Semaphore(name);
        if (Tolva_Create_Semaphore(&pool_lock_, name) != TOLVA_OK) {
            pool_lock_ = 0;
            return false;  // slots on several threads would share the pool unguarded
        }
        GdiTtfAttribute a;
        if (!SplitGdiTtfAttribute(attribute, &a)) return false;
        // The 1..GDI_MAX_SIDE range bounds the width * height * 4 bytes each context allocates;
        // for example, 24 by 24 gives 2304 bytes.
        if (a.width < 1 || a.height < 1 || a.width > GDI_MAX_SIDE || a.height > GDI_MAX_SIDE) return false;
        width_ = a.width;
        height_ = a.height;

        GdiLogFont wanted{};
        // The face name is converted from GBK and cut to GDI_FACE_SIZE units with a forced
        // terminator, the size MatchFamily compares over.
        Tolva_To_Wide(kCodePageGbk, 0, a.face, -1, wanted.face_name, GDI_FACE_SIZE);
        wanted.face_name[GDI_FACE_SIZE - 1] = 0;
        logical_ = wanted;
        const uintptr_t screen = Gdi_Get_Screen_DC();
        // On a match, MatchFamily replaces logical_ with the family's description. Without one,
        // logical_ keeps only the converted face name.
        Gdi_Enum_Font_Families(screen, &GdiTtfFontEngine::MatchFamily, this);
        if (!matched_) InstallFile(a.file);
        // These are system-wide settings written with kParameterFlags, so they reach beyond this
        // engine.
        Win_System_Parameters_Info(GDI_SPI_SETFONTSMOOTHING, 1, nullptr, kParameterFlags);
        Win_System_Parameters_Info(GDI_SPI_SETFONTSMOOTHINGCONTRAST, kSmoothingContrast, nullptr, kParameterFlags);
        // These are set after matching, because the copied family description carries sizes of its
        // own.
        logical_.height = height_;
        logical_.width = 0;
        logical_.quality = GDI_QUALITY_ANTIALIASED;
        font_ = Gdi_Create_Font(&logical_);
        Gdi_Release_Screen_DC(screen);
        return true;
    }

    Result CreateGlyphSlot(GlyphSlot** out) override {
        if (!out) return MCOM_E_BAD_ARGUMENT;
        *out = nullptr;
        // A pooled context can be used as is, because every context of this engine has the same
        // cell size and font.
        RenderContext* context = TakeFromPool();
        if (!context) context = MakeContext();
        if (!context) return MCOM_E_NO_MEMORY;
        auto* slot = static_cast<GdiTtfSlot*>(VfwAlloc(kCategory, sizeof(GdiTtfSlot)));
        if (!slot) {
            // The context goes back to the pool rather than being destroyed.
            GiveToPool(context);
            return MCOM_E_NO_MEMORY;
        }
        // bits point at the context's buffer: zeroed in a new context, holding the last glyph in a
        // pooled one.
        GlyphRecord& r = slot->head.record;
        r.width = width_;
        r.height = height_;
        r.advanceX = width_;
        r.advanceY = 0;
        r.offsetX = 0;
        r.offsetY = 0;
        r.cellWidth = 0;
        r.cellHeight = height_;
        r.format = kGlyphArgb8888;
        r.bits = reinterpret_cast<const uint8_t*>(context->out);
        slot->context = context;
        slot->colour = kGdiTtfDefaultColour;
        slot->width = width_;
        slot->height = height_;
        slot->engine = this;
        *out = &slot->head;
        return MCOM_OK;
    }

    Result SelectEncoding(GlyphSlot*, const char* name) override {
        return AnswerEncoding(name);
    }

    Result SetDirection(GlyphSlot*, int32_t) override { return MCOM_OK; }

    Result ReservedFontOp(GlyphSlot*, int32_t) override { return MCOM_E_NOT_SUPPORTED; }

    // Characters the face lacks come out as the GDI draws them, so every code has a glyph.
    Result LoadGlyph(GlyphSlot* glyph, uint32_t code) override {
        if (!glyph) return MCOM_E_BAD_ARGUMENT;
        auto* slot = reinterpret_cast<GdiTtfSlot*>(glyph);
        RenderContext& c = *slot->context;
        char text[3] = {};
        // Codes below 0x80 are one byte. Any other code is sent as its high byte then its low
        // byte, so 0xB0A1 becomes B0 A1. Bits above 16 are dropped, and text[2] stays as the
        // terminator.
        if (code < 0x80) {
            text[0] = static_cast<char>(code);
        } else {
            text[0] = static_cast<char>((code >> 8) & 0xFF);
            text[1] = static_cast<char>(code & 0xFF);
        }
        const GdiRect cell{0, 0, slot->width, slot->height};
        // Filling with the black brush and then drawing white text over a transparent background
        // leaves white ink on black.
        Gdi_Fill_Rect(c.draw_dc, &cell, c.brush);
        uint16_t wide[5] = {};
        Tolva_To_Wide(kCodePageGbk, 0, text, -1, wide, 5);
        Gdi_Draw_Text(c.draw_dc, wide, -1, &cell, GDI_DT_LEFT_TOP);
        // The drawn cell is copied into the DIB, whose pixels dib_bits makes readable.
        Gdi_Block_Transfer(c.read_dc, 0, 0, slot->width, slot->height, c.draw_dc, 0, 0, GDI_SRCCOPY);
        ConvertGdiCell(c.dib_bits, slot->width, slot->height, slot->colour, c.out);
        // These bits stay valid until the next LoadGlyph on this slot overwrites out.
        slot->head.record.bits = reinterpret_cast<const uint8_t*>(c.out);
        return MCOM_OK;
    }

    Result FreeGlyphSlot(GlyphSlot* glyph) override {
        if (!glyph) return MCOM_E_BAD_ARGUMENT;
        auto* slot = reinterpret_cast<GdiTtfSlot*>(glyph);
        // GiveToPool destroys the context only when the pool cannot grow.
        GiveToPool(slot->context);
        VfwFree(kCategory, slot);
        return MCOM_OK;
    }

    Result SetGlyphColour(GlyphSlot* glyph, uint32_t colour) override {
        if (!glyph) return MCOM_E_BAD_ARGUMENT;
        // The new colour takes effect at the next LoadGlyph, whose conversion uses it.
        reinterpret_cast<GdiTtfSlot*>(glyph)->colour = colour;
        return MCOM_OK;
    }

private:
    // Returns 1 for another face name. On a match it copies the family's description, notes the
    // match and returns 0.
    static int32_t MatchFamily(const GdiLogFont* family, void* context) {
        auto* self = static_cast<GdiTtfFontEngine*>(context);
        if (!SameWide(family->face_name, self->logical_.face_name, GDI_FACE_SIZE)) return 1;
        self->logical_ = *family;
        self->matched_ = true;
        return 0;
    }

    // The face is not installed: tell the user which file is being installed, then install it.
    static void InstallFile(const char* file) {
        // The path is the base path followed by the file, cut to TOLVA_PATH_MAX and converted to
        // wide characters with a forced terminator.
        char path[TOLVA_PATH_MAX];
        const char* base = Tolva_Get_Base_Path();
        std::snprintf(path, sizeof path, "%s%s", base ? base : "", file);
        uint16_t wide[TOLVA_PATH_MAX] = {};
        Tolva_To_Wide(kCodePageGbk, 0, path, -1, wide, TOLVA_PATH_MAX);
        wide[TOLVA_PATH_MAX - 1] = 0;
        Win_Message_Box(0, wide, kMessageCaption, kMessageTopmost);
        Gdi_Add_Font_Resource(wide);
    }

    // Takes the last context in, or null for an empty pool, in which case CreateGlyphSlot makes a
    // new one.
    RenderContext* TakeFromPool() {
        RenderContext* context = nullptr;
        Tolva_Obtain_Semaphore(pool_lock_);
        if (pool_count_ > 0) context = pool_[--pool_count_];
        Tolva_Release_Semaphore(pool_lock_);
        return context;
    }

    void GiveToPool(RenderContext* context) {
        Tolva_Obtain_Semaphore(pool_lock_);
        bool kept = true;
        // Capacity grows 4, 8, 16 ... . When realloc fails, the old array stays and this context
        // is destroyed after the semaphore is released.
        if (pool_count_ == pool_capacity_) {
            const int32_t capacity = pool_capacity_ == 0 ? 4 : pool_capacity_ * 2;
            void* grown = VfwRealloc(kCategory, pool_, sizeof(RenderContext*) * static_cast<size_t>(capacity));
            if (grown) {
                pool_ = static_cast<RenderContext**>(grown);
                pool_capacity_ = capacity;
            } else {
                kept = false;
            }
        }
        if (kept) pool_[pool_count_++] = context;
        Tolva_Release_Semaphore(pool_lock_);
        if (!kept) DestroyContext(context);
    }

    RenderContext* MakeContext() {
        auto* c = static_cast<RenderContext*>(VfwAlloc(kCategory, sizeof(RenderContext)));
        if (!c) return nullptr;
        // The context is zeroed so that DestroyContext, which checks each handle, can clean up a
        // context that failed halfway.
        std::memset(static_cast<void*>(c), 0, sizeof *c);
        const size_t out_bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
        c->out = static_cast<uint32_t*>(VfwAlloc(kCategory, out_bytes));
        const uintptr_t screen = Gdi_Get_Screen_DC();
        c->draw_dc = Gdi_Create_Compatible_DC(screen);
        c->read_dc = Gdi_Create_Compatible_DC(screen);
        c->bitmap = Gdi_Create_Compatible_Bitmap(screen, width_, height_);
        GdiBitmapInfoHeader info{};
        info.size = sizeof info;
        info.width = width_;
        info.height = -height_;  // rows top-down
        info.planes = 1;
        // 16 bits per pixel, which ConvertGdiCell reads two bytes at a time.
        info.bit_count = 16;
        void* bits = nullptr;
        c->dib = Gdi_Create_DIB_Section(screen, &info, &bits);
        c->dib_bits = static_cast<const uint8_t*>(bits);
        Gdi_Release_Screen_DC(screen);
        // A missing piece ends the context before anything is selected, so DestroyContext has
        // nothing to select back.
        if (!c->out || !c->draw_dc || !c->read_dc || !c->bitmap || !c->dib) {
            DestroyContext(c);
            return nullptr;
        }
        std::memset(c->out, 0, out_bytes);
        // Each selection's return value, the displaced object, is kept for DestroyContext.
        c->replaced_bitmap = Gdi_Select_Object(c->draw_dc, c->bitmap);
        c->replaced_font = Gdi_Select_Object(c->draw_dc, font_);
        c->replaced_dib = Gdi_Select_Object(c->read_dc, c->dib);
        Gdi_Set_Bk_Mode(c->draw_dc, GDI_TRANSPARENT);
        Gdi_Set_Text_Color(c->draw_dc, 0x00FFFFFF);
        c->brush = Gdi_Create_Solid_Brush(0);
        c->replaced_brush = Gdi_Select_Object(c->draw_dc, c->brush);
        return c;
    }

    // Selecting the displaced objects back first means the bitmap, DIB and brush are no longer
    // selected when they are deleted. The font belongs to the engine and is not deleted here.
    static void DestroyContext(RenderContext* c) {
        if (c->draw_dc) {
            if (c->replaced_bitmap) Gdi_Select_Object(c->draw_dc, c->replaced_bitmap);
            if (c->replaced_font) Gdi_Select_Object(c->draw_dc, c->replaced_font);
            if (c->replaced_brush) Gdi_Select_Object(c->draw_dc, c->replaced_brush);
            Gdi_Delete_DC(c->draw_dc);
        }
        if (c->read_dc) {
            if (c->replaced_dib) Gdi_Select_Object(c->read_dc, c->replaced_dib);
            Gdi_Delete_DC(c->read_dc);
        }
        if (c->bitmap) Gdi_Delete_Object(c->bitmap);
        if (c->dib) Gdi_Delete_Object(c->dib);
        if (c->brush) Gdi_Delete_Object(c->brush);
        VfwFree(kCategory, c->out);
        VfwFree(kCategory, c);
    }

    // Guards pool_, pool_count_ and pool_capacity_, which slots on several threads share.
    TOLVA_HANDLE pool_lock_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    GdiLogFont logical_{};
    // MatchFamily sets this. If it is still false after enumeration, Load installs the file.
    bool matched_ = false;
    uintptr_t font_ = 0;
    RenderContext** pool_ = nullptr;
    int32_t pool_count_ = 0;
    int32_t pool_capacity_ = 0;
};

}  // namespace

// Expects "face/file/width/height". The face runs up to the first slash and the file up to the
// second. The width is read from after the second slash and the height from after the third. Fewer
// than three slashes, or a field CopyField refuses, gives false.
bool SplitGdiTtfAttribute(const char* attribute, GdiTtfAttribute* out) {
    if (!attribute || !out) return false;
    const char* face_end = std::strchr(attribute, '/');
    if (!face_end) return false;
    const char* file_end = std::strchr(face_end + 1, '/');
    if (!file_end) return false;
    const char* width_end = std::strchr(file_end + 1, '/');
    if (!width_end) return false;
    if (!CopyField(out->face, attribute, face_end) || !CopyField(out->file, face_end + 1, file_end)) return false;
    out->width = ReadAttributeNumber(file_end + 1);
    out->height = ReadAttributeNumber(width_end + 1);
    return true;
}

void ConvertGdiCell(const uint8_t* dib, int32_t width, int32_t height, uint32_t colour, uint32_t* out) {
    // DIB rows are GdiDibStride(width) bytes apart, while out rows are packed at width pixels.
    // Each 16-bit pixel is copied out with memcpy, so no aligned read is needed.
    const size_t stride = GdiDibStride(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = dib + static_cast<size_t>(y) * stride;
        uint32_t* to = out + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            uint16_t pixel;
            std::memcpy(&pixel, row + static_cast<size_t>(x) * 2, sizeof pixel);
            to[x] = GdiPixelToGlyph(pixel, colour);
        }
    }
}

// This follows FontEngineMaker. NewComponent's reference is returned, or dropped when Load fails
// so the destructor frees what Load made.
IFontEngine* MakeGdiTtfFontEngine(const char* attribute) {
    if (!attribute) return nullptr;
    GdiTtfFontEngine* engine = NewComponent<GdiTtfFontEngine>();
    if (!engine) return nullptr;
    if (!engine->Load(attribute)) {
        engine->Release();
        return nullptr;
    }
    return engine;
}

}  // namespace vfw
