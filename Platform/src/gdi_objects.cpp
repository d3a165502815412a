// GDI device contexts, bitmaps, brushes, fills, block transfers and system parameters.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "corelib.h"
#include "gdi.h"
#include "gdi_internal.h"
#include "window_internal.h"

namespace vfw::platform::gdi {

// Built once on first use and never freed, with a 1 x 1 black stock bitmap that every new context
// starts with; a deleted or unknown bitmap handle is never confused with it, because
// selected_bitmap checks the stock value first.
State& state() {
    static State* instance = [] {
        auto* st = new State;
        st->stock_bitmap = std::move(*make_bitmap(1, 1, true));
        return st;
    }();
    return *instance;
}

// Takes the window registry's lock, so GDI objects and windows draw from one counter and no two
// objects share a handle value. Callers get the handle before taking the state lock, so this file
// never holds both locks at once.
uintptr_t new_handle() {
    window::Registry& reg = window::registry();
    std::lock_guard lock(reg.mutex);
    return reg.next_handle++;
}

// A screen context counts as absent here, so every drawing and selection call that goes through
// this refuses screen handles.
Dc* memory_dc(State& st, uintptr_t handle) {
    auto found = st.dcs.find(handle);
    return found == st.dcs.end() || found->second.screen ? nullptr : &found->second;
}

// A null result means the context still names a bitmap handle that is no longer in the map, so
// callers must check it before drawing.
Bitmap* selected_bitmap(State& st, const Dc& dc) {
    if (dc.bitmap == kStockBitmap) return &st.stock_bitmap;
    auto found = st.bitmaps.find(dc.bitmap);
    return found == st.bitmaps.end() ? nullptr : found->second.get();
}

// Rows are padded to 4 bytes: width 3 needs 6 bytes, and (6 + 3) / 4 * 4 gives a stride of 8. Zero
// bytes are black in RGB565. A failed new[] throws std::bad_alloc, which the exported callers
// catch.
std::unique_ptr<Bitmap> make_bitmap(int32_t width, int32_t height, bool top_down) {
    if (width < 1 || height < 1 || width > GDI_MAX_SIDE || height > GDI_MAX_SIDE) return nullptr;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->top_down = top_down;
    bitmap->stride = (static_cast<size_t>(width) * 2 + 3) / 4 * 4;
    const size_t bytes = bitmap->stride * static_cast<size_t>(height);
    bitmap->storage.reset(new uint8_t[bytes]);
    std::memset(bitmap->storage.get(), 0, bytes);
    return bitmap;
}

// Colours are read as 0x00BBGGRR, and each channel keeps its top 5, 6 or 5 bits. For example,
// 0x000000FF gives r = 255, so 31 << 11 = 0xF800.
uint16_t to_565(uint32_t colour) {
    const uint32_t r = colour & 0xFFu, g = (colour >> 8) & 0xFFu, b = (colour >> 16) & 0xFFu;
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// The rectangle is half-open. Coordinates are taken in 64 bits, so callers can pass any 32-bit
// rectangle without overflow.
bool clip_to(const Bitmap& bitmap, int64_t& left, int64_t& top, int64_t& right, int64_t& bottom) {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, bitmap.width);
    bottom = std::min<int64_t>(bottom, bitmap.height);
    return left < right && top < bottom;
}

std::string utf8_of(const uint16_t* text) {
    if (text == nullptr) return {};
    size_t units = 0;
    while (text[units] != 0) ++units;
    // Sized for the worst case plus room for a terminator, then cut to the count the converter
    // returns. A count of zero or less gives an empty string.
    std::string out(units * 3 + 1, '\0');  // one unit never takes more than three bytes
    const int32_t written = Core_Wide_To_Utf8(text, out.data(), out.size());
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

namespace {

// The handle is taken before the state lock, because new_handle takes the registry lock.
uintptr_t add_dc(bool screen) {
    State& st = state();
    const uintptr_t handle = new_handle();
    std::lock_guard lock(st.mutex);
    Dc dc;
    dc.screen = screen;
    st.dcs.emplace(handle, dc);
    return handle;
}

uintptr_t add_bitmap(std::unique_ptr<Bitmap> bitmap) {
    if (!bitmap) return 0;
    State& st = state();
    const uintptr_t handle = new_handle();
    std::lock_guard lock(st.mutex);
    st.bitmaps.emplace(handle, std::move(bitmap));
    return handle;
}

// A zero handle counts as the screen, so a compatible context can be made without one.
bool is_screen_or_none(uintptr_t dc) {
    if (dc == 0) return true;
    State& st = state();
    std::lock_guard lock(st.mutex);
    auto found = st.dcs.find(dc);
    return found != st.dcs.end() && found->second.screen;
}

bool is_known_or_none(uintptr_t dc) {
    if (dc == 0) return true;
    State& st = state();
    std::lock_guard lock(st.mutex);
    return st.dcs.count(dc) != 0;
}

// The caller has checked that `object` is the stock bitmap or is in the bitmap map, so at() cannot
// miss. A bitmap held by another context makes this return 0 with nothing changed. Otherwise the
// old bitmap is marked free, the new one is marked as held by `handle`, and the previous handle is
// returned. The stock bitmap is never marked, so any number of contexts may share it.
uintptr_t select_bitmap(State& st, uintptr_t handle, Dc& dc, uintptr_t object) {
    Bitmap* bitmap = object == kStockBitmap ? nullptr : st.bitmaps.at(object).get();
    if (bitmap != nullptr && bitmap->selected_in != 0 && bitmap->selected_in != handle) return 0;
    if (Bitmap* old = selected_bitmap(st, dc); old != nullptr && dc.bitmap != kStockBitmap) old->selected_in = 0;
    if (bitmap != nullptr) bitmap->selected_in = handle;
    return std::exchange(dc.bitmap, object);
}

}  // namespace

}  // namespace vfw::platform::gdi

using namespace vfw::platform::gdi;

extern "C" {

uintptr_t Gdi_Get_Screen_DC(void) {
    try {
        return add_dc(true);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Only screen contexts are released here; memory contexts need Gdi_Delete_DC.
int32_t Gdi_Release_Screen_DC(uintptr_t dc) {
    State& st = state();
    std::lock_guard lock(st.mutex);
    auto found = st.dcs.find(dc);
    if (found == st.dcs.end() || !found->second.screen) return 0;
    st.dcs.erase(found);
    return 1;
}

uintptr_t Gdi_Create_Compatible_DC(uintptr_t dc) {
    if (!is_screen_or_none(dc)) return 0;
    try {
        return add_dc(false);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The selected bitmap is freed first, so Gdi_Delete_Object can delete it afterwards. Fonts and
// brushes are only referenced by handle, so they need nothing here.
int32_t Gdi_Delete_DC(uintptr_t dc) {
    State& st = state();
    std::lock_guard lock(st.mutex);
    Dc* found = memory_dc(st, dc);
    if (found == nullptr) return 0;
    if (Bitmap* bitmap = selected_bitmap(st, *found); bitmap != nullptr && found->bitmap != kStockBitmap) {
        bitmap->selected_in = 0;
    }
    st.dcs.erase(dc);
    return 1;
}

uintptr_t Gdi_Create_Compatible_Bitmap(uintptr_t dc, int32_t width, int32_t height) {
    if (!is_known_or_none(dc)) return 0;
    try {
        return add_bitmap(make_bitmap(width, height, true));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The height sign picks the row order: negative means top-down and positive means bottom-up.
// INT32_MIN is refused because negating it overflows. *bits is cleared first, so every failure
// leaves it null.
uintptr_t Gdi_Create_DIB_Section(uintptr_t dc, const GdiBitmapInfoHeader* info, void** bits) {
    (void)dc;
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || info->size != sizeof(GdiBitmapInfoHeader) || info->planes != 1 ||
        info->bit_count != 16 || info->compression != 0 || info->height == INT32_MIN) {
        return 0;
    }
    try {
        std::unique_ptr<Bitmap> bitmap = make_bitmap(info->width, info->height < 0 ? -info->height : info->height,
                                                     info->height < 0);
        if (!bitmap) return 0;
        // Taken before the move. The map then owns the same storage, so the pointer stays valid
        // until the bitmap is deleted.
        void* pixels = bitmap->storage.get();
        const uintptr_t handle = add_bitmap(std::move(bitmap));
        if (bits != nullptr) *bits = pixels;
        return handle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

uintptr_t Gdi_Create_Solid_Brush(uint32_t colour) {
    try {
        State& st = state();
        const uintptr_t handle = new_handle();
        std::lock_guard lock(st.mutex);
        // Masked to 24 bits, so the top byte of the stored colour is always zero.
        st.brushes.emplace(handle, colour & kWhite);
        return handle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

uintptr_t Gdi_Select_Object(uintptr_t dc, uintptr_t object) {
    State& st = state();
    std::lock_guard lock(st.mutex);
    Dc* target = memory_dc(st, dc);
    if (target == nullptr) return 0;
    // Because handles are unique, an object is found in at most one map. The first match decides
    // whether the context's bitmap, font or brush slot is swapped, and the previous handle is
    // returned.
    if (object == kStockBitmap || st.bitmaps.count(object) != 0) return select_bitmap(st, dc, *target, object);
    if (object == kStockFont || st.fonts.count(object) != 0) return std::exchange(target->font, object);
    if (object == kStockBrush || st.brushes.count(object) != 0) return std::exchange(target->brush, object);
    return 0;
}

// Stock handles report success but stay in place. A bitmap is refused while a context holds it. A
// font or brush is refused while any context, screen or memory, has it selected. Unknown handles
// return 0.
int32_t Gdi_Delete_Object(uintptr_t object) {
    if (object == kStockBitmap || object == kStockFont || object == kStockBrush) return 1;
    State& st = state();
    std::lock_guard lock(st.mutex);
    if (auto found = st.bitmaps.find(object); found != st.bitmaps.end()) {
        if (found->second->selected_in != 0) return 0;
        st.bitmaps.erase(found);
        return 1;
    }
    for (const auto& [handle, dc] : st.dcs) {
        if (dc.font == object || dc.brush == object) return 0;
    }
    return st.fonts.erase(object) + st.brushes.erase(object) != 0 ? 1 : 0;
}

int32_t Gdi_Set_Bk_Mode(uintptr_t dc, int32_t mode) {
    if (mode != GDI_TRANSPARENT && mode != GDI_OPAQUE) return 0;
    State& st = state();
    std::lock_guard lock(st.mutex);
    Dc* target = memory_dc(st, dc);
    return target == nullptr ? 0 : std::exchange(target->bk_mode, mode);
}

uint32_t Gdi_Set_Text_Color(uintptr_t dc, uint32_t colour) {
    State& st = state();
    std::lock_guard lock(st.mutex);
    Dc* target = memory_dc(st, dc);
    // 0xFFFFFFFF marks failure; no stored colour can equal it, because stored colours are masked
    // to 24 bits.
    return target == nullptr ? 0xFFFFFFFFu : std::exchange(target->text_colour, colour & kWhite);
}

int32_t Gdi_Fill_Rect(uintptr_t dc, const GdiRect* rect, uintptr_t brush) {
    if (rect == nullptr) return 0;
    State& st = state();
    std::lock_guard lock(st.mutex);
    Dc* target = memory_dc(st, dc);
    if (target == nullptr) return 0;
    uint32_t colour = kWhite;
    // The stock brush paints white; any other handle must be a live brush.
    if (brush != kStockBrush) {
        auto found = st.brushes.find(brush);
        if (found == st.brushes.end()) return 0;
        colour = found->second;
    }
    Bitmap* bitmap = selected_bitmap(st, *target);
    if (bitmap == nullptr) return 0;
    int64_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
    // A rectangle wholly outside the bitmap still succeeds, with nothing painted.
    if (!clip_to(*bitmap, left, top, right, bottom)) return 1;
    const uint16_t pixel = to_565(colour);
    for (int64_t y = top; y < bottom; ++y) {
        // row() maps the logical y to storage, so bottom-up bitmaps fill the same rectangle.
        std::fill(bitmap->row(static_cast<int32_t>(y)) + left, bitmap->row(static_cast<int32_t>(y)) + right, pixel);
    }
    return 1;
}

int32_t Gdi_Block_Transfer(uintptr_t dst, int32_t x, int32_t y, int32_t w, int32_t h, uintptr_t src,
                           int32_t sx, int32_t sy, uint32_t rop) {
    if (rop != GDI_SRCCOPY) return 0;
    State& st = state();
    std::lock_guard lock(st.mutex);
    Dc* to = memory_dc(st, dst);
    Dc* from = memory_dc(st, src);
    if (to == nullptr || from == nullptr) return 0;
    Bitmap* target = selected_bitmap(st, *to);
    Bitmap* source = selected_bitmap(st, *from);
    if (target == nullptr || source == nullptr) return 0;
    // Offsets i, j of the block that land inside both bitmaps.
    const int64_t i0 = std::max<int64_t>({0, -static_cast<int64_t>(x), -static_cast<int64_t>(sx)});
    const int64_t j0 = std::max<int64_t>({0, -static_cast<int64_t>(y), -static_cast<int64_t>(sy)});
    // Worked example: x = -2, sx = 0, w = 10, target width 5, source width 8. Then i0 = 2 and i1 =
    // min(10, 7, 8) = 7, so offsets 2 to 6 (5 pixels) land on target columns 0 to 4.
    const int64_t i1 = std::min<int64_t>({w, static_cast<int64_t>(target->width) - x, static_cast<int64_t>(source->width) - sx});
    const int64_t j1 = std::min<int64_t>({h, static_cast<int64_t>(target->height) - y, static_cast<int64_t>(source->height) - sy});
    if (i0 >= i1 || j0 >= j1) return 1;
    const size_t bytes = static_cast<size_t>(i1 - i0) * 2;
    // Within one bitmap, copy rows away from the overlap.
    const bool upward = target == source && y > sy;
    for (int64_t k = 0; k < j1 - j0; ++k) {
        const int64_t j = upward ? j1 - 1 - k : j0 + k;
        std::memmove(target->row(static_cast<int32_t>(y + j)) + x + i0,
                     source->row(static_cast<int32_t>(sy + j)) + sx + i0, bytes);
    }
    return 1;
}

// Only the two font smoothing settings are kept. Get requests copy 4 bytes into `data`, and any
// other action returns 0. `flags` is ignored.
int32_t Win_System_Parameters_Info(uint32_t action, uint32_t value, void* data, uint32_t flags) {
    (void)flags;
    State& st = state();
    std::lock_guard lock(st.mutex);
    switch (action) {
        case GDI_SPI_SETFONTSMOOTHING:
            st.smoothing = value;
            return 1;
        case GDI_SPI_SETFONTSMOOTHINGCONTRAST:
            st.contrast = value;
            return 1;
        case GDI_SPI_GETFONTSMOOTHING:
        case GDI_SPI_GETFONTSMOOTHINGCONTRAST:
            if (data == nullptr) return 0;
            std::memcpy(data, action == GDI_SPI_GETFONTSMOOTHING ? &st.smoothing : &st.contrast, sizeof(uint32_t));
            return 1;
        default:
            return 0;
    }
}

}  // extern "C"
