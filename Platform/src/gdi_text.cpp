// GDI fonts and text: families and faces from fontconfig, glyphs from FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "corelib.h"
#include "gdi.h"
#include "gdi_internal.h"

namespace vfw::platform::gdi {

// Frees the FreeType face only when one was opened, so a Font left behind by a failed open_font is
// still destroyed correctly.
Font::~Font() {
    if (face != nullptr) FT_Done_Face(face);
}

namespace {

constexpr int32_t kDefaultCellHeight = 16;

// Caller holds the state lock. Both stay for the life of the process.
FT_Library freetype() {
    // FT_Init_FreeType runs once. If it fails, null is kept for good and every later font call
    // gives up.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// Caller holds the state lock. fontconfig keeps its fonts in structures a leak checker cannot follow,
// so they are given back at exit; a call after that finds no fonts.
bool fontconfig_ready() {
    // The atexit handler takes the state lock before setting `finished` and calling FcFini, so it
    // cannot run while a lock-holding caller is inside fontconfig. Once it has run, this returns
    // false.
    static bool finished = false;
    static const bool ready = [] {
        if (FcInit() != FcTrue) return false;
        std::atexit([] {
            State& st = state();
            std::lock_guard lock(st.mutex);
            finished = true;
            FcFini();
        });
        return true;
    }();
    return ready && !finished;
}

// UTF-8 to UTF-16 for face names (fontconfig gives UTF-8), at most `capacity` - 1 units, terminated.
void to_utf16(const std::string& text, uint16_t* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < text.size() && n + 1 < capacity;) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The sequence length comes from the lead byte alone; continuation bytes are only masked,
        // not checked. A sequence cut short by the end of the string stops the conversion.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length > text.size()) break;
        uint32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        for (size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3Fu);
        i += length;
        if (cp >= 0x10000) {
            // A pair needs two units plus the terminator. For example, U+1F600 minus 0x10000 is
            // 0xF600, giving 0xD83D and then 0xDE00. `capacity` must be at least 1, because out[n]
            // is always written.
            if (n + 2 >= capacity) break;
            cp -= 0x10000;
            out[n++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = static_cast<uint16_t>(cp);
        }
    }
    out[n] = 0;
}

// A font can list several family names under index k, and nothing removes repeats across fonts, so
// the list may hold duplicates.
std::vector<std::string> family_names() {
    std::vector<std::string> names;
    if (!fontconfig_ready()) return names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcChar8* name = nullptr;
        for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &name) == FcResultMatch; ++k) {
            names.emplace_back(reinterpret_cast<const char*>(name));
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return names;
}

// The file and face index fontconfig chooses for a family name (its substitute when none has it).
bool match_face(const std::string& family, std::string& file, int& index) {
    if (!fontconfig_ready()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    // An empty name adds no family, so fontconfig's default substitution picks the face.
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Configuration substitution, then default substitution, must come before FcFontMatch, or the
    // pattern lacks the defaults matching relies on.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* path = nullptr;
    const bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    if (found) file = reinterpret_cast<const char*>(path);
    index = 0;
    // A match without an index keeps 0, the first face in the file.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
    return found;
}

int32_t clamp_side(int64_t pixels) { return static_cast<int32_t>(std::clamp<int64_t>(pixels, 1, GDI_MAX_SIDE)); }

// Sizes the face so that a positive height is the whole cell (ascender to descender), as a GDI
// reads it, and a negative one the em.
bool size_face(FT_Face face, int32_t height, int32_t width) {
    // Height 0 means a 16-pixel cell. For example, height 16 with units_per_EM 2048, ascender 1900
    // and descender -500 spans 2400 units, so em = (32768 + 1200) / 2400 = 14 pixels. Height -16
    // asks for a 16-pixel em directly.
    const int64_t wanted = height == 0 ? kDefaultCellHeight : height;
    int64_t em = wanted < 0 ? -wanted : wanted;
    if (wanted > 0 && FT_IS_SCALABLE(face) && face->ascender - face->descender > 0) {
        em = (wanted * face->units_per_EM + (face->ascender - face->descender) / 2) /
             (face->ascender - face->descender);
    }
    // Width 0 is passed as 0, which FreeType takes to mean the same as the height.
    const auto x = static_cast<FT_UInt>(width > 0 ? clamp_side(width) : 0);
    if (FT_Set_Pixel_Sizes(face, x, static_cast<FT_UInt>(clamp_side(em))) == 0) return true;
    // A bitmap-only face offers its own sizes.
    return face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0;
}

std::unique_ptr<Font> open_font(const GdiLogFont& record) {
    std::string file;
    int index = 0;
    uint16_t name[GDI_FACE_SIZE];
    // Copies the name so a terminator can be forced without touching the caller's record.
    std::memcpy(name, record.face_name, sizeof name);
    name[GDI_FACE_SIZE - 1] = 0;
    if (!match_face(utf8_of(name), file, index) || freetype() == nullptr) return nullptr;
    auto font = std::make_unique<Font>();
    FT_Face face = nullptr;
    if (FT_New_Face(freetype(), file.c_str(), index, &face) != 0) return nullptr;
    // The face is owned by the Font from here on, so an early return on a sizing failure still
    // frees it.
    font->face = face;
    if (!size_face(face, record.height, record.width)) return nullptr;
    const FT_Size_Metrics& m = face->size->metrics;
    // FreeType metrics are in 26.6 fixed point, so shifting right by 6 gives whole pixels.
    font->ascent = static_cast<int32_t>(m.ascender >> 6);
    font->line = static_cast<int32_t>((m.ascender - m.descender) >> 6);
    font->mono = record.quality == GDI_QUALITY_NONANTIALIASED;
    return font;
}

// dst + (src - dst) x coverage / 255 per channel of a 5-6-5 pixel.
uint16_t blend(uint16_t dst, uint32_t colour, uint32_t coverage) {
    // Each 5- or 6-bit channel is widened by repeating its top bits, so 31 becomes 248 | 7 = 255
    // and full white survives the round trip. The +127 rounds to the nearest value.
    const uint32_t r5 = dst >> 11, g6 = (dst >> 5) & 0x3Fu, b5 = dst & 0x1Fu;
    const uint32_t d[3] = {r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2};
    const uint32_t s[3] = {colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu};
    uint32_t o[3];
    for (int k = 0; k < 3; ++k) o[k] = (s[k] * coverage + d[k] * (255 - coverage) + 127) / 255;
    return static_cast<uint16_t>((o[0] >> 3) << 11 | (o[1] >> 2) << 5 | o[2] >> 3);
}

struct Clip {
    int64_t left, top, right, bottom;
};

// Only 1-bit and 8-bit grey glyphs are drawn; other pixel modes are skipped. (x0, y0) is the
// glyph's top-left corner. The clip must already lie within the bitmap, because its rows and
// columns are written without further checks.
void draw_glyph(Bitmap& bitmap, const FT_Bitmap& glyph, int64_t x0, int64_t y0, const Clip& clip, uint32_t colour) {
    const bool mono = glyph.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && glyph.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    const int64_t pitch = glyph.pitch;
    const uint8_t* rows = glyph.buffer;
    if (rows == nullptr) return;
    // A negative pitch means the rows are stored bottom-up from the buffer's end.
    if (pitch < 0) rows -= pitch * (static_cast<int64_t>(glyph.rows) - 1);
    const int64_t y_from = std::max(clip.top, y0), y_to = std::min(clip.bottom, y0 + glyph.rows);
    const int64_t x_from = std::max(clip.left, x0), x_to = std::min(clip.right, x0 + glyph.width);
    for (int64_t y = y_from; y < y_to; ++y) {
        const uint8_t* src = rows + (y - y0) * pitch;
        uint16_t* dst = bitmap.row(static_cast<int32_t>(y));
        for (int64_t x = x_from; x < x_to; ++x) {
            const int64_t i = x - x0;
            // Mono rows pack 8 pixels per byte, most significant bit first, and a set bit becomes
            // full coverage.
            const uint32_t coverage = mono ? ((src[i >> 3] >> (7 - (i & 7))) & 1u) * 255u : src[i];
            if (coverage != 0) dst[x] = blend(dst[x], colour, coverage);
        }
    }
}

// The next code point of UTF-16 text; a lone surrogate stands for itself.
uint32_t next_code_point(const uint16_t* text, size_t count, size_t& i) {
    const uint32_t unit = text[i++];
    // A high surrogate joins the next unit only if that unit is a low surrogate within `count`.
    if (unit >= 0xD800 && unit < 0xDC00 && i < count && text[i] >= 0xDC00 && text[i] < 0xE000) {
        return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00u);
    }
    return unit;
}

}  // namespace

}  // namespace vfw::platform::gdi

using namespace vfw::platform::gdi;

extern "C" {

// Only a screen context may enumerate. Names are gathered under the lock, and the callback gets
// one default record per name until it returns 0. The last answer is returned, which is 1 when
// there are no names.
int32_t Gdi_Enum_Font_Families(uintptr_t dc, GDI_FONT_FAMILY_PROC proc, void* context) {
    if (proc == nullptr) return 0;
    std::vector<std::string> names;
    State& st = state();
    try {
        std::lock_guard lock(st.mutex);
        auto found = st.dcs.find(dc);
        if (found == st.dcs.end() || !found->second.screen) return 0;
        names = family_names();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Called without the lock: a callback may use this layer.
    int32_t answer = 1;
    for (const std::string& name : names) {
        GdiLogFont record{};
        record.weight = 400;
        record.quality = GDI_QUALITY_ANTIALIASED;
        to_utf16(name, record.face_name, GDI_FACE_SIZE);
        answer = proc(&record, context);
        if (answer == 0) break;
    }
    return answer;
}

int32_t Gdi_Add_Font_Resource(const uint16_t* path) {
    if (path == nullptr) return 0;
    State& st = state();
    try {
        const std::string file = utf8_of(path);
        std::lock_guard lock(st.mutex);
        if (auto known = st.resources.find(file); known != st.resources.end()) return known->second;
        int32_t faces = 0;
        FT_Face face = nullptr;
        // Face index -1 asks FreeType only for the number of faces in the file; the face is then
        // closed.
        if (freetype() != nullptr && FT_New_Face(freetype(), file.c_str(), -1, &face) == 0) {
            faces = static_cast<int32_t>(face->num_faces);
            FT_Done_Face(face);
        }
        // The file is also registered with fontconfig, so match_face can choose it. If that fails,
        // the result counts as zero faces.
        if (faces > 0 && (!fontconfig_ready() ||
                          FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str())) != FcTrue)) {
            faces = 0;
        }
        // Failures are recorded too: a second call with the same path returns the stored count,
        // even 0, without trying again.
        st.resources.emplace(file, faces);
        return faces;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t Gdi_Has_Font_Resource(const uint16_t* path) {
    if (path == nullptr) return 0;
    State& st = state();
    try {
        const std::string file = utf8_of(path);
        std::lock_guard lock(st.mutex);
        // A path whose add found no faces still counts as known.
        return st.resources.count(file) != 0 ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

uintptr_t Gdi_Create_Font(const GdiLogFont* font) {
    if (font == nullptr) return 0;
    State& st = state();
    try {
        // The handle is taken before the state lock. open_font runs under the lock, which the
        // FreeType and fontconfig helpers require. A failed open still uses up a handle number.
        const uintptr_t handle = new_handle();
        std::lock_guard lock(st.mutex);
        std::unique_ptr<Font> made = open_font(*font);
        if (!made) return 0;
        st.fonts.emplace(handle, std::move(made));
        return handle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t Gdi_Draw_Text(uintptr_t dc, const uint16_t* text, int32_t count, const GdiRect* rect, uint32_t format) {
    // Only left-and-top layout is handled. A count of -1 means the text ends at a NUL.
    if (text == nullptr || rect == nullptr || format != GDI_DT_LEFT_TOP || count < -1) return 0;
    size_t length = 0;
    if (count == -1) {
        while (text[length] != 0) ++length;
    } else {
        length = static_cast<size_t>(count);
    }
    State& st = state();
    std::lock_guard lock(st.mutex);
    Dc* target = memory_dc(st, dc);
    if (target == nullptr) return 0;
    auto found = st.fonts.find(target->font);
    Bitmap* bitmap = selected_bitmap(st, *target);
    if (found == st.fonts.end() || bitmap == nullptr) return 0;
    const Font& font = *found->second;
    Clip clip{rect->left, rect->top, rect->right, rect->bottom};
    // Text wholly clipped away still returns the cell height, as a drawn line does.
    if (!clip_to(*bitmap, clip.left, clip.top, clip.right, clip.bottom)) return font.line;
    const uint16_t background = to_565(kWhite);
    const FT_Int32 flags = FT_LOAD_RENDER | (font.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    int64_t pen = rect->left;
    const int64_t baseline = static_cast<int64_t>(rect->top) + font.ascent;
    for (size_t i = 0; i < length;) {
        const uint32_t code = next_code_point(text, length, i);
        // A character FreeType cannot load is skipped, and the pen does not move for it.
        if (FT_Load_Char(font.face, code, flags) != 0) continue;
        const FT_GlyphSlot glyph = font.face->glyph;
        // The advance is in 26.6 and is rounded to the nearest pixel: 600 gives (600 + 32) >> 6 =
        // 9.
        const int64_t advance = (glyph->advance.x + 32) >> 6;
        // Opaque mode paints each glyph's advance cell white, from the clip top to the cell
        // bottom. The text colour does not affect this background.
        if (target->bk_mode == GDI_OPAQUE) {
            const int64_t from = std::max(pen, clip.left), to = std::min(pen + advance, clip.right);
            const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(rect->top) + font.line, clip.bottom);
            for (int64_t y = clip.top; y < bottom; ++y) {
                for (int64_t x = from; x < to; ++x) bitmap->row(static_cast<int32_t>(y))[x] = background;
            }
        }
        // The glyph bitmap's top is bitmap_top pixels above the baseline, and its left edge is
        // bitmap_left from the pen.
        draw_glyph(*bitmap, glyph->bitmap, pen + glyph->bitmap_left, baseline - glyph->bitmap_top, clip,
                   target->text_colour);
        pen += advance;
    }
    return font.line;
}

}  // extern "C"
