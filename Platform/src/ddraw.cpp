// The built-in DDraw.DLL module: DirectDraw objects and surfaces over the window layer. Surface
// memory is an RGB565 bitmap of the window layer, so showing the screen on a window is one plain
// copy into its client pixels (clipped there), in both backends.
#include "ddraw.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "ddraw_internal.h"
#include "pc.h"
#include "settings.h"
#include "window.h"

// The record's documented sizes: the pointer is the only field whose size depends on the target.
static_assert(sizeof(void*) != 4 || sizeof(DdrawSurfaceDesc) == 108, "108-byte surface description");
// Each assert holds trivially on the other pointer size, so a build checks exactly one of the two
// sizes.
static_assert(sizeof(void*) != 8 || sizeof(DdrawSurfaceDesc) == 120, "120-byte surface description on 64-bit");
// The pixel format holds no pointer, so a single size serves every target.
static_assert(sizeof(DdrawPixelFormat) == 32, "32-byte pixel format");

namespace {

// A display mode as callers see it: bits per pixel and the red, green and blue masks that Describe
// reports and that CreateSurface checks an off-screen request against.
struct Mode {
    uint32_t bit_count;
    uint32_t red, green, blue;
};
constexpr Mode kRgb565{16, 0xF800, 0x07E0, 0x001F};
constexpr Mode kRgb555{16, 0x7C00, 0x03E0, 0x001F};
// The only mode wider than 16 bits; under it CreateSurface makes neither off-screen surfaces nor a
// flipping chain, so just a copying primary can exist.
constexpr Mode kRgb888{24, 0xFF0000, 0x00FF00, 0x0000FF};

// Says once per value that a setting is not understood.
void report_once(const std::string& name, const std::string& value, const char* expected) {
    static std::mutex mutex;
    static std::set<std::string>* told = new std::set<std::string>;  // outlives static destructors
    std::lock_guard lock(mutex);
    // The key is name=value, so VFW_DDRAW_MODE=666 set twice is reported once, while 666 and then
    // 777 are both reported.
    if (!told->insert(name + "=" + value).second) return;
    PC_Report("%s=%s is not understood (expected %s); using the default", name.c_str(), value.c_str(), expected);
}

// Read again for each new object; an unset or unknown value yields RGB565, so every object gets
// one of the three modes.
Mode display_mode() {
    const auto value = vfw::platform::env_setting("VFW_DDRAW_MODE");
    if (!value || *value == "565") return kRgb565;
    if (*value == "555") return kRgb555;
    if (*value == "888") return kRgb888;
    report_once("VFW_DDRAW_MODE", *value, "565, 555 or 888");
    return kRgb565;
}

// Flipping stays on unless the value is exactly "0"; unknown values are reported and leave it on.
bool flip_mode() {
    const auto value = vfw::platform::env_setting("VFW_DDRAW_FLIP");
    if (!value || *value == "1") return true;
    if (*value == "0") return false;
    report_once("VFW_DDRAW_FLIP", *value, "0 or 1");
    return true;
}

class Object;
class Surface;

// One lock for every object's and surface's state: calls are few per frame, and a blt touches
// two surfaces and a window at once.
std::mutex& module_mutex() {
    // Created on the heap and never destroyed, so a Release that runs during exit can still lock
    // it.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Live surfaces (module lock): pointers handed in as surfaces are looked up here before use.
std::set<DdrawSurface*>& live_surfaces() {
    // BltFast checks sources against this set, Ddraw_Lose_Surfaces walks it, and Free removes a
    // surface before its memory goes.
    static auto* set = new std::set<DdrawSurface*>;
    return *set;
}

// The primary created most recently by any object, read by Ddraw_Read_Primary; Free clears it when
// that surface goes, and an older primary that still lives does not take its place.
Surface* g_newest_primary = nullptr;  // module lock

// One per frame shown: each Flip, and each BltFast whose destination is a primary.
std::atomic<int32_t> g_frames{0};
// Relaxed counters: statistics only, never used to order other memory.
std::atomic<int32_t> g_locks{0}, g_unlocks{0}, g_flips{0}, g_blts{0}, g_restores{0};

void count(std::atomic<int32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// Accepts 1 to WIN_MAX_SIDE inclusive, so a zero side is refused.
bool valid_side(uint32_t side) { return side >= 1 && side <= WIN_MAX_SIDE; }

// Copies the screen rectangle (x, y, w, h) of `dib` (whose pixel (0, 0) is screen point
// (origin_x, origin_y)) onto the window, whose client area shows the screen at its position.
void show_on_window(uintptr_t window, uintptr_t dib, int64_t x, int64_t y, int64_t w, int64_t h,
                    int64_t origin_x, int64_t origin_y) {
    int32_t wx = 0, wy = 0;
    // The window's client origin in screen coordinates; if it cannot be found, nothing is shown.
    if (!Win_Client_To_Screen(window, &wx, &wy)) return;
    // Client point = screen point - window position; everything in 64 bits, then only what can
    // land in a window's client area (at most WIN_MAX_SIDE from its origin) is handed on.
    const int64_t cx = x - wx;
    const int64_t cy = y - wy;
    // Nothing reaches the client area when the rectangle starts at or beyond its far edge or ends
    // at or before its near edge.
    if (cx >= WIN_MAX_SIDE || cy >= WIN_MAX_SIDE || cx + w <= 0 || cy + h <= 0) return;
    // Example: window client at screen (100, 50), rectangle x=60, y=80, w=200, h=40: cx=-40,
    // cy=30, so skip_x=40, skip_y=0, cw=160, ch=40; client (0, 30) receives bitmap point
    // (100-origin_x, 80-origin_y).
    const int64_t skip_x = std::max<int64_t>(0, -cx);
    const int64_t skip_y = std::max<int64_t>(0, -cy);
    // Capping at WIN_MAX_SIDE keeps the int32 casts below in range; the client area clips anything
    // beyond its real size.
    const int64_t cw = std::min<int64_t>(w - skip_x, WIN_MAX_SIDE);
    const int64_t ch = std::min<int64_t>(h - skip_y, WIN_MAX_SIDE);
    // A device context is taken for this one copy and released straight after it.
    const uintptr_t dc = Gdi_Get_DC(window);
    if (dc == 0) return;
    Gdi_Bit_Blt(dc, static_cast<int32_t>(cx + skip_x), static_cast<int32_t>(cy + skip_y), static_cast<int32_t>(cw),
                static_cast<int32_t>(ch), dib, static_cast<int32_t>(x + skip_x - origin_x),
                static_cast<int32_t>(y + skip_y - origin_y));
    Gdi_Release_DC(window, dc);
}

// A DirectDraw object holding the mode chosen at creation, the window and level from
// SetCooperativeLevel, and its current primary. It starts with one reference for the creator and
// each surface adds one, so it outlives all its surfaces.
class Object final : public DdrawObject {
public:
    explicit Object(const Mode& mode) : mode_(mode) {}

    // No other interface is offered: every id gets DDRAW_E_NO_INTERFACE with the out pointer
    // nulled.
    int32_t QueryInterface(const void*, void** out) override {
        if (out == nullptr) return DDRAW_E_INVALID_PARAMS;
        *out = nullptr;
        return DDRAW_E_NO_INTERFACE;
    }
    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        // acq_rel makes the thread that reaches zero see every other thread's writes before it
        // deletes.
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    int32_t SetCooperativeLevel(uintptr_t window, uint32_t flags) override {
        int32_t l, t, r, b;
        // Any nonzero flags are accepted and stored as given; the client rectangle only checks
        // that the window is usable, and its values go unused. A later call replaces both window
        // and level.
        if (flags == 0 || !Win_Get_Client_Rect(window, &l, &t, &r, &b)) return DDRAW_E_INVALID_PARAMS;
        std::lock_guard lock(module_mutex());
        window_ = window;
        level_ = flags;
        return DDRAW_OK;
    }
    int32_t CreateSurface(DdrawSurfaceDesc* desc, DdrawSurface** out, void* outer) override;

    // ---- module lock held ----
    const Mode& mode() const { return mode_; }
    uintptr_t window() const { return window_; }
    // A freed primary calls this so the object can make a new primary afterwards.
    void forget_primary(const Surface* s) {
        if (primary_ == s) primary_ = nullptr;
    }

private:
    // Private, so only Release, when the count reaches zero, can delete the object.
    ~Object() = default;

    std::atomic<uint32_t> refs_{1};
    const Mode mode_;
    uintptr_t window_ = 0;
    uint32_t level_ = 0;
    Surface* primary_ = nullptr;  // not referenced: cleared when the primary goes
};

// A surface over one bitmap, or none for a copying primary. A primary shows on the owner's window
// and can be neither locked nor blitted from; a flipping primary holds a referenced back buffer
// and swaps memory with it on Flip.
class Surface final : public DdrawSurface {
public:
    enum class Kind { Primary, Back, OffScreen };

    // Takes a reference on the owner; `dib` (may be 0 for a primary in copy mode) becomes its memory.
    Surface(Object* owner, Kind kind, int32_t width, int32_t height, uintptr_t dib, uint16_t* pixels,
            uint32_t caps)
        : owner_(owner), kind_(kind), width_(width), height_(height), dib_(dib), pixels_(pixels), caps_(caps) {
        // Free drops this owner reference last, after the surface's own bitmap is deleted.
        owner_->AddRef();
    }

    int32_t QueryInterface(const void*, void** out) override {
        if (out == nullptr) return DDRAW_E_INVALID_PARAMS;
        *out = nullptr;
        return DDRAW_E_NO_INTERFACE;
    }
    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        // Free takes the module lock itself, so Release must never be called with that lock held.
        if (left == 0) Free();
        return left;
    }

    int32_t GetSurfaceDesc(DdrawSurfaceDesc* desc) override {
        if (desc == nullptr || desc->size != DDRAW_SURFACE_DESC_SIZE) return DDRAW_E_INVALID_PARAMS;
        std::lock_guard lock(module_mutex());
        Describe(*desc);
        return DDRAW_OK;
    }

    int32_t GetAttachedSurface(uint32_t caps, DdrawSurface** out) override {
        if (out == nullptr) return DDRAW_E_INVALID_PARAMS;
        *out = nullptr;
        std::lock_guard lock(module_mutex());
        // Caps must include DDRAW_CAPS_BACK_BUFFER and may add only DDRAW_CAPS_FLIP:
        // BACK_BUFFER|FLIP finds the back buffer, FLIP alone does not. The caller receives its own
        // reference.
        if (back_ == nullptr || (caps & ~(DDRAW_CAPS_BACK_BUFFER | DDRAW_CAPS_FLIP)) != 0 ||
            (caps & DDRAW_CAPS_BACK_BUFFER) == 0) {
            return DDRAW_E_NOT_FOUND;
        }
        back_->AddRef();
        *out = back_;
        return DDRAW_OK;
    }

    int32_t IsLost() override {
        std::lock_guard lock(module_mutex());
        return lost_ ? DDRAW_E_SURFACE_LOST : DDRAW_OK;
    }

    // Succeeds every time. A loss only sets the flag and leaves memory untouched, so the pixels
    // come back as they were.
    int32_t Restore() override {
        std::lock_guard lock(module_mutex());
        lost_ = false;
        if (back_ != nullptr) back_->lost_ = false;  // a flipping chain comes back whole
        count(g_restores);
        return DDRAW_OK;
    }

    // The flags and the event handle are ignored. The lock is exclusive and never waits: a second
    // Lock gets DDRAW_E_SURFACE_BUSY until Unlock.
    int32_t Lock(const DdrawRect* rect, DdrawSurfaceDesc* desc, uint32_t, uintptr_t) override {
        if (desc == nullptr || desc->size != DDRAW_SURFACE_DESC_SIZE) return DDRAW_E_INVALID_PARAMS;
        std::lock_guard lock(module_mutex());
        // A primary is drawn through its back buffer or by blts; a copying primary has no memory
        // to hand out.
        if (kind_ == Kind::Primary) return DDRAW_E_CANNOT_LOCK;
        if (lost_) return DDRAW_E_SURFACE_LOST;
        if (locked_) return DDRAW_E_SURFACE_BUSY;
        DdrawRect r{0, 0, width_, height_};
        if (rect != nullptr) {
            if (!Inside(*rect)) return DDRAW_E_INVALID_RECT;
            r = *rect;
        }
        Describe(*desc);
        desc->flags |= DDRAW_SD_SURFACE;
        // Pitch equals the width, so rect (10, 4, …) on a 320-wide surface gives pixels_ + 4*320 +
        // 10 = pixels_ + 1290, which is 2580 bytes in.
        desc->surface = pixels_ + static_cast<ptrdiff_t>(r.top) * width_ + r.left;
        locked_ = true;
        count(g_locks);
        return DDRAW_OK;
    }

    int32_t Unlock(const DdrawRect*) override {
        std::lock_guard lock(module_mutex());
        // The rectangle is ignored; any Unlock ends the one outstanding lock.
        if (!locked_) return DDRAW_E_NOT_LOCKED;
        locked_ = false;
        count(g_unlocks);
        return DDRAW_OK;
    }

    int32_t Flip(DdrawSurface* target, uint32_t) override {
        std::lock_guard lock(module_mutex());
        if (kind_ != Kind::Primary || back_ == nullptr) return DDRAW_E_NOT_FLIPPABLE;
        // A null target means the attached back buffer; no other surface is accepted.
        if (target != nullptr && target != back_) return DDRAW_E_INVALID_OBJECT;
        if (lost_ || back_->lost_) return DDRAW_E_SURFACE_LOST;
        if (back_->locked_) return DDRAW_E_SURFACE_BUSY;
        // Swapping the bitmaps instead of copying pixels makes the drawn back buffer the front at
        // once; the back buffer's next Lock then hands out the old front's memory.
        std::swap(dib_, back_->dib_);
        std::swap(pixels_, back_->pixels_);
        // The whole front bitmap is shown, with its pixel (0, 0) placed at screen (0, 0).
        show_on_window(owner_->window(), dib_, 0, 0, width_, height_, 0, 0);
        count(g_flips);
        count(g_frames);
        return DDRAW_OK;
    }

    int32_t BltFast(int32_t x, int32_t y, DdrawSurface* source, const DdrawRect* rect, uint32_t) override {
        std::lock_guard lock(module_mutex());
        // Blitting a surface onto itself is refused.
        if (source == nullptr || source == this) return DDRAW_E_INVALID_PARAMS;
        // A pointer missing from the live set is refused before the cast below can reach it.
        if (live_surfaces().count(source) == 0) return DDRAW_E_INVALID_OBJECT;
        auto* src = static_cast<Surface*>(source);
        if (src->kind_ == Kind::Primary) return DDRAW_E_INVALID_PARAMS;  // it shows, it is not read
        DdrawRect r{0, 0, src->width_, src->height_};
        if (rect != nullptr) {
            if (!src->Inside(*rect)) return DDRAW_E_INVALID_RECT;
            r = *rect;
        }
        // The rectangle is validated first, so a bad rectangle reports DDRAW_E_INVALID_RECT even
        // on a lost or locked surface.
        if (lost_ || src->lost_) return DDRAW_E_SURFACE_LOST;
        if (locked_ || src->locked_) return DDRAW_E_SURFACE_BUSY;
        // Destination rectangle clipped to this surface, in 64 bits (x + width cannot overflow).
        const int64_t w = r.right - r.left;
        const int64_t h = r.bottom - r.top;
        // Example: a 100x80 destination, source rect (0, 0, 40, 30), x=-10, y=70: x0=0, y0=70,
        // x1=30, y1=80, sx=10, sy=0, so 10 rows of 30 pixels are copied, starting at source column
        // 10.
        const int64_t x0 = std::max<int64_t>(x, 0);
        const int64_t y0 = std::max<int64_t>(y, 0);
        const int64_t x1 = std::min<int64_t>(int64_t{x} + w, width_);
        const int64_t y1 = std::min<int64_t>(int64_t{y} + h, height_);
        if (x0 < x1 && y0 < y1) {
            const int64_t sx = r.left + (x0 - x);
            const int64_t sy = r.top + (y0 - y);
            // Only a copying primary has null pixels; it keeps nothing and shows the source
            // instead.
            if (pixels_ != nullptr) {
                for (int64_t j = 0; j < y1 - y0; ++j) {
                    std::memcpy(pixels_ + (y0 + j) * width_ + x0, src->pixels_ + (sy + j) * src->width_ + sx,
                                static_cast<size_t>(x1 - x0) * sizeof(uint16_t));
                }
            }
            if (kind_ == Kind::Primary) {
                // Copy mode shows the source straight away; a flipping primary shows its front.
                if (pixels_ != nullptr) {
                    show_on_window(owner_->window(), dib_, x0, y0, x1 - x0, y1 - y0, 0, 0);
                } else {
                    // Origin (x0-sx, y0-sy) is where source pixel (0, 0) would fall on screen, so
                    // screen column x0 reads source column sx.
                    show_on_window(owner_->window(), src->dib_, x0, y0, x1 - x0, y1 - y0, x0 - sx, y0 - sy);
                }
            }
        }
        // A blt clipped away entirely is still counted, and still counts as a frame when the
        // destination is a primary.
        count(g_blts);
        if (kind_ == Kind::Primary) count(g_frames);
        return DDRAW_OK;
    }

    // ---- module lock held ----
    void set_back(Surface* back) { back_ = back; }
    void lose() { lost_ = true; }
    uintptr_t window() const { return owner_->window(); }

private:
    ~Surface() = default;

    // Right and bottom are exclusive, and an empty rectangle is refused: (0, 0, w, h) is the
    // largest accepted.
    bool Inside(const DdrawRect& r) const {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width_ &&
               r.bottom <= height_;
    }

    // Keeps the caller's size field and zeroes the rest before filling it.
    void Describe(DdrawSurfaceDesc& d) const {
        const uint32_t size = d.size;
        std::memset(&d, 0, sizeof d);
        d.size = size;
        const Mode& mode = owner_->mode();
        const bool wide = kind_ == Kind::Primary;  // only the primary shows the display's depth
        const uint32_t bits = wide ? mode.bit_count : 16;
        d.flags = DDRAW_SD_CAPS | DDRAW_SD_HEIGHT | DDRAW_SD_WIDTH | DDRAW_SD_PITCH | DDRAW_SD_PIXEL_FORMAT;
        d.height = static_cast<uint32_t>(height_);
        d.width = static_cast<uint32_t>(width_);
        // A 640-wide primary reports pitch 1920 and 24 bits under RGB888; every other surface
        // reports 16 bits with the mode's masks.
        d.pitch = width_ * static_cast<int32_t>(bits / 8);
        if (back_ != nullptr) {
            d.flags |= DDRAW_SD_BACK_BUFFER_COUNT;
            d.back_buffer_count = 1;
        }
        d.pixel_format.size = sizeof(DdrawPixelFormat);
        d.pixel_format.flags = DDRAW_PF_RGB;
        d.pixel_format.bit_count = bits;
        d.pixel_format.red_mask = mode.red;
        d.pixel_format.green_mask = mode.green;
        d.pixel_format.blue_mask = mode.blue;
        d.caps = caps_;
    }

    // The lock covers only the bookkeeping; the back buffer's Release runs its own Free, which
    // takes the same non-recursive lock, so it comes after the lock is dropped.
    void Free() {
        Surface* back;
        {
            std::lock_guard lock(module_mutex());
            live_surfaces().erase(this);
            owner_->forget_primary(this);
            if (g_newest_primary == this) g_newest_primary = nullptr;
            back = back_;
            back_ = nullptr;
        }
        if (back != nullptr) back->Release();
        // A copying primary has no bitmap, hence dib_ 0.
        if (dib_ != 0) Gdi_Delete_Dib(dib_);
        // This can delete the owner, so owner_ is not used past this point.
        owner_->Release();
        delete this;
    }

    friend class Object;

    std::atomic<uint32_t> refs_{1};
    Object* const owner_;  // referenced
    const Kind kind_;
    const int32_t width_;
    const int32_t height_;
    uintptr_t dib_;      // memory; a primary in copy mode has none
    uint16_t* pixels_;   // row pitch = width
    const uint32_t caps_;
    Surface* back_ = nullptr;  // a flipping primary's back buffer, referenced
    bool lost_ = false;
    bool locked_ = false;
};

// A surface of width x height over a new bitmap; null when memory is short.
Surface* make_surface(Object* owner, Surface::Kind kind, int32_t width, int32_t height, uint32_t caps) {
    uint16_t* pixels = nullptr;
    // The bitmap comes first; if the surface object cannot be allocated, the bitmap is deleted
    // again.
    const uintptr_t dib = Gdi_Create_Dib_Section_565(width, height, &pixels);
    if (dib == 0) return nullptr;
    auto* s = new (std::nothrow) Surface(owner, kind, width, height, dib, pixels, caps);
    if (s == nullptr) Gdi_Delete_Dib(dib);
    return s;
}

// Checks the description, then makes either the object's single primary (flipping pair or copying
// surface) or an off-screen surface, and registers what it makes in the live set under the module
// lock.
int32_t Object::CreateSurface(DdrawSurfaceDesc* desc, DdrawSurface** out, void* outer) {
    if (out == nullptr) return DDRAW_E_INVALID_PARAMS;
    *out = nullptr;
    if (desc == nullptr || desc->size != DDRAW_SURFACE_DESC_SIZE || (desc->flags & DDRAW_SD_CAPS) == 0) {
        return DDRAW_E_INVALID_PARAMS;
    }
    if (outer != nullptr) return DDRAW_E_NO_AGGREGATION;
    {
        std::lock_guard lock(module_mutex());
        // Nothing can be created before SetCooperativeLevel has stored nonzero flags.
        if (level_ == 0) return DDRAW_E_NO_COOPERATIVE_LEVEL;
    }
    const uint32_t size_flags = DDRAW_SD_WIDTH | DDRAW_SD_HEIGHT;
    if (desc->caps & DDRAW_CAPS_PRIMARY) {
        // A primary takes the screen's size, so a description that gives a width, height or pixel
        // format is refused.
        if (desc->flags & (size_flags | DDRAW_SD_PIXEL_FORMAT)) return DDRAW_E_INVALID_PARAMS;
        const int32_t width = PC_Get_Screen_Width();
        const int32_t height = PC_Get_Screen_Height();
        if (!valid_side(static_cast<uint32_t>(width)) || !valid_side(static_cast<uint32_t>(height))) {
            return DDRAW_E_UNSUPPORTED_MODE;
        }
        // A flipping primary owns the front buffer's memory; a copying one shows blts directly.
        const bool flipping = flip_mode() && mode_.bit_count == 16;
        Surface* primary;
        Surface* back = nullptr;
        if (flipping) {
            primary = make_surface(this, Surface::Kind::Primary, width, height,
                                   DDRAW_CAPS_PRIMARY | DDRAW_CAPS_FRONT_BUFFER | DDRAW_CAPS_FLIP | DDRAW_CAPS_COMPLEX);
            back = make_surface(this, Surface::Kind::Back, width, height, DDRAW_CAPS_BACK_BUFFER | DDRAW_CAPS_FLIP);
            // Releasing a half-made pair lets Free delete the bitmap and drop the owner reference.
            if (primary == nullptr || back == nullptr) {
                if (primary) primary->Release();
                if (back) back->Release();
                return DDRAW_E_OUT_OF_MEMORY;
            }
        } else {
            primary = new (std::nothrow) Surface(this, Surface::Kind::Primary, width, height, 0, nullptr,
                                                 DDRAW_CAPS_PRIMARY);
            if (primary == nullptr) return DDRAW_E_OUT_OF_MEMORY;
        }
        int32_t result = DDRAW_OK;
        {
            std::lock_guard lock(module_mutex());
            // One primary per object at a time; the check comes after the surfaces are made, so
            // the caller that loses gets DDRAW_E_PRIMARY_EXISTS and its surfaces are released.
            if (primary_ != nullptr) {
                result = DDRAW_E_PRIMARY_EXISTS;
            } else {
                try {
                    // Inserting into the set can throw std::bad_alloc, which is turned into
                    // DDRAW_E_OUT_OF_MEMORY.
                    live_surfaces().insert(primary);
                    if (back) live_surfaces().insert(back);
                    primary->set_back(back);
                    primary_ = primary;
                    g_newest_primary = primary;
                    *out = primary;
                } catch (const std::bad_alloc&) {
                    live_surfaces().erase(primary);
                    result = DDRAW_E_OUT_OF_MEMORY;
                }
            }
        }
        if (result != DDRAW_OK) {
            // Never seen by anyone: given back outside the lock, as every Release is.
            primary->Release();
            if (back) back->Release();
        }
        return result;
    }
    // An off-screen surface needs both width and height, each within valid_side.
    if ((desc->flags & size_flags) != size_flags || !valid_side(desc->width) || !valid_side(desc->height)) {
        return DDRAW_E_INVALID_PARAMS;
    }
    if (mode_.bit_count != 16) return DDRAW_E_UNSUPPORTED_MODE;
    if (desc->flags & DDRAW_SD_PIXEL_FORMAT) {
        const DdrawPixelFormat& f = desc->pixel_format;
        // A requested pixel format must equal the object's mode exactly: 16 bits and all three
        // masks.
        if (f.bit_count != 16 || f.red_mask != mode_.red || f.green_mask != mode_.green || f.blue_mask != mode_.blue) {
            return DDRAW_E_INVALID_PIXEL_FORMAT;
        }
    }
    Surface* s = make_surface(this, Surface::Kind::OffScreen, static_cast<int32_t>(desc->width),
                              static_cast<int32_t>(desc->height),
                              DDRAW_CAPS_OFF_SCREEN | (desc->caps & DDRAW_CAPS_BACK_BUFFER));
    if (s == nullptr) return DDRAW_E_OUT_OF_MEMORY;
    {
        std::lock_guard lock(module_mutex());
        try {
            live_surfaces().insert(s);
        } catch (const std::bad_alloc&) {
            s = nullptr;
        }
    }
    if (s == nullptr) return DDRAW_E_OUT_OF_MEMORY;
    *out = s;
    return DDRAW_OK;
}

// Only the default driver (null) is accepted. The mode setting is read here, so objects created
// later may get a different mode.
extern "C" int32_t ddraw_create(const void* driver, void** object, void* outer) {
    if (object == nullptr) return DDRAW_E_INVALID_PARAMS;
    *object = nullptr;
    if (driver != nullptr) return DDRAW_E_INVALID_PARAMS;
    if (outer != nullptr) return DDRAW_E_NO_AGGREGATION;
    auto* o = new (std::nothrow) Object(display_mode());
    if (o == nullptr) return DDRAW_E_OUT_OF_MEMORY;
    *object = static_cast<DdrawObject*>(o);
    return DDRAW_OK;
}

}  // namespace

namespace vfw::platform {

void* ddraw_module_entry(const char* name) {
    // DirectDrawCreate is the one name this module resolves.
    if (name != nullptr && std::strcmp(name, "DirectDrawCreate") == 0) {
        DDRAW_CREATE entry = &ddraw_create;
        return reinterpret_cast<void*>(entry);
    }
    return nullptr;
}

}  // namespace vfw::platform

extern "C" {

// Marks every live surface lost and returns how many it marked; memory stays untouched, and
// Restore clears the flag.
int32_t Ddraw_Lose_Surfaces(void) {
    std::lock_guard lock(module_mutex());
    int32_t marked = 0;
    for (DdrawSurface* s : live_surfaces()) {
        static_cast<Surface*>(s)->lose();
        ++marked;
    }
    return marked;
}

int32_t Ddraw_Frames(void) { return g_frames.load(std::memory_order_relaxed); }

// Each counter is loaded separately, so the figures are not one consistent snapshot.
int32_t Ddraw_Get_Stats(DdrawStats* stats) {
    if (stats == nullptr) return -1;
    stats->locks = g_locks.load(std::memory_order_relaxed);
    stats->unlocks = g_unlocks.load(std::memory_order_relaxed);
    stats->flips = g_flips.load(std::memory_order_relaxed);
    stats->blts = g_blts.load(std::memory_order_relaxed);
    stats->restores = g_restores.load(std::memory_order_relaxed);
    return 0;
}

// Reads the window's client pixels, not surface memory; the window is copied under the lock and
// read after the lock is released, and -1 means there is no primary.
int32_t Ddraw_Read_Primary(uint32_t* argb, int32_t width, int32_t height) {
    uintptr_t window;
    {
        std::lock_guard lock(module_mutex());
        if (g_newest_primary == nullptr) return -1;
        window = g_newest_primary->window();
    }
    return Win_Read_Client_Pixels(window, argb, width, height) == 0 ? 0 : -1;
}

}  // extern "C"
