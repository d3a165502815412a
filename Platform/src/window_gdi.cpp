// Drawing into windows: device contexts, RGB565 bitmaps, plain and stretched copies, and the
// read-back of client pixels.
#include <algorithm>
#include <cstring>
#include <new>

#include "window.h"
#include "window_internal.h"

namespace {

using namespace vfw::platform::window;

bool valid_side(int32_t side) { return side >= 1 && side <= WIN_MAX_SIDE; }

// Bit replication: the widened channel spans 0..255 exactly, so black and white stay exact.
uint32_t to_argb(uint16_t pixel) {
    const uint32_t r5 = pixel >> 11;
    const uint32_t g6 = (pixel >> 5) & 0x3f;
    const uint32_t b5 = pixel & 0x1f;
    const uint32_t r = (r5 << 3) | (r5 >> 2);
    const uint32_t g = (g6 << 2) | (g6 >> 4);
    const uint32_t b = (b5 << 3) | (b5 >> 2);
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

struct Geometry {
    int64_t x, y, w, h;      // destination rectangle
    int64_t sx, sy, sw, sh;  // source rectangle (sw = w, sh = h for a plain copy)
};

// Client pixel (x + i, y + j) = bitmap pixel (sx + i, sy + j): clipped once against both areas,
// then whole rows.
void copy_plain(Window& window, const Dib& dib, const Geometry& g) {
    const int64_t i0 = std::max({int64_t{0}, -g.x, -g.sx});
    const int64_t i1 = std::min({g.w, window.width - g.x, dib.width - g.sx});
    const int64_t j0 = std::max({int64_t{0}, -g.y, -g.sy});
    const int64_t j1 = std::min({g.h, window.height - g.y, dib.height - g.sy});
    if (i0 >= i1 || j0 >= j1) return;
    if (i1 - i0 == window.width && window.width == dib.width) {
        // Whole rows on both sides: the rows lie back to back, one copy moves them all.
        const uint16_t* src = dib.pixels.get() + (g.sy + j0) * dib.width;
        uint16_t* dst = window.pixels.data() + (g.y + j0) * window.width;
        std::memcpy(dst, src, static_cast<size_t>((j1 - j0) * window.width) * sizeof(uint16_t));
        return;
    }
    for (int64_t j = j0; j < j1; ++j) {
        const uint16_t* src = dib.pixels.get() + (g.sy + j) * dib.width + g.sx + i0;
        uint16_t* dst = window.pixels.data() + (g.y + j) * window.width + g.x + i0;
        std::memcpy(dst, src, static_cast<size_t>(i1 - i0) * sizeof(uint16_t));
    }
}

// Client pixel (x + i, y + j) = bitmap pixel (sx + i * sw / w, sy + j * sh / h). The destination
// is clipped once; a source position outside the bitmap leaves its client pixel alone. Along a
// row the quotient i * sw / w advances by sw / w with the remainder carried, which equals the
// division for every i without dividing per pixel.
void copy_stretched(Window& window, const Dib& dib, const Geometry& g) {
    const int64_t i0 = std::max(int64_t{0}, -g.x);
    const int64_t i1 = std::min(g.w, window.width - g.x);
    const int64_t j0 = std::max(int64_t{0}, -g.y);
    const int64_t j1 = std::min(g.h, window.height - g.y);
    if (i0 >= i1 || j0 >= j1) return;
    const int64_t step_q = g.sw / g.w;
    const int64_t step_r = g.sw % g.w;
    const int64_t first_q = i0 * g.sw / g.w;
    const int64_t first_r = i0 * g.sw % g.w;
    for (int64_t j = j0; j < j1; ++j) {
        const int64_t src_y = g.sy + j * g.sh / g.h;
        if (src_y < 0 || src_y >= dib.height) continue;
        const uint16_t* src = dib.pixels.get() + src_y * dib.width;
        uint16_t* dst = window.pixels.data() + (g.y + j) * window.width + g.x;
        int64_t q = first_q;
        int64_t r = first_r;
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t src_x = g.sx + q;
            if (src_x >= 0 && src_x < dib.width) dst[i] = src[src_x];
            q += step_q;
            r += step_r;
            if (r >= g.w) {
                r -= g.w;
                ++q;
            }
        }
    }
}

int32_t copy_into(uintptr_t dc, uintptr_t dib_handle, const Geometry& g, bool stretch) {
    bool wake_sdl = false;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        const auto context = reg.dcs.find(dc);
        if (context == reg.dcs.end()) return 0;
        Window* window = find_window(reg, context->second);
        const auto dib = reg.dibs.find(dib_handle);
        if (window == nullptr || dib == reg.dibs.end()) return 0;
        if (stretch) {
            ++window->stretches;
            copy_stretched(*window, *dib->second, g);
        } else {
            ++window->blits;
            copy_plain(*window, *dib->second, g);
        }
        if (window->backend == Backend::Sdl) {
            window->dirty = true;
            wake_sdl = true;
        }
    }
#ifdef VFW_HAVE_SDL2
    if (wake_sdl) sdl_request_present();
#else
    (void)wake_sdl;
#endif
    return 1;
}

}  // namespace

extern "C" {

uintptr_t Gdi_Get_DC(uintptr_t handle) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (find_window(reg, handle) == nullptr) return 0;
    try {
        const uintptr_t dc = reg.next_handle++;
        reg.dcs.emplace(dc, handle);
        return dc;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t Gdi_Release_DC(uintptr_t handle, uintptr_t dc) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const auto context = reg.dcs.find(dc);
    if (context == reg.dcs.end() || context->second != handle) return 0;
    reg.dcs.erase(context);
    return 1;
}

uintptr_t Gdi_Create_Dib_Section_565(int32_t width, int32_t height, uint16_t** pixels) {
    if (pixels != nullptr) *pixels = nullptr;
    if (!valid_side(width) || !valid_side(height)) return 0;
    auto dib = std::unique_ptr<Dib>(new (std::nothrow) Dib);
    if (!dib) return 0;
    dib->width = width;
    dib->height = height;
    dib->pixels.reset(new (std::nothrow) uint16_t[static_cast<size_t>(width) * static_cast<size_t>(height)]());
    if (!dib->pixels) return 0;
    uint16_t* memory = dib->pixels.get();
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    try {
        const uintptr_t handle = reg.next_handle++;
        reg.dibs.emplace(handle, std::move(dib));
        if (pixels != nullptr) *pixels = memory;
        return handle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t Gdi_Delete_Dib(uintptr_t dib) {
    std::unique_ptr<Dib> doomed;  // freed after the lock is given back
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const auto found = reg.dibs.find(dib);
    if (found == reg.dibs.end()) return 0;
    doomed = std::move(found->second);
    reg.dibs.erase(found);
    return 1;
}

int32_t Gdi_Bit_Blt(uintptr_t dc, int32_t x, int32_t y, int32_t w, int32_t h, uintptr_t dib,
                    int32_t sx, int32_t sy) {
    if (w < 1 || h < 1) return 0;
    return copy_into(dc, dib, Geometry{x, y, w, h, sx, sy, w, h}, false);
}

int32_t Gdi_Stretch_Blt(uintptr_t dc, int32_t x, int32_t y, int32_t w, int32_t h, uintptr_t dib,
                        int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    if (w < 1 || h < 1 || sw < 1 || sh < 1) return 0;
    return copy_into(dc, dib, Geometry{x, y, w, h, sx, sy, sw, sh}, true);
}

int32_t Win_Read_Client_Pixels(uintptr_t handle, uint32_t* argb, int32_t width, int32_t height) {
    if (argb == nullptr) return -1;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const Window* window = find_window(reg, handle);
    if (window == nullptr || window->width != width || window->height != height) return -1;
    std::transform(window->pixels.begin(), window->pixels.end(), argb, to_argb);
    return 0;
}

int32_t Win_Get_Stats(uintptr_t handle, int32_t* blits, int32_t* stretches) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const Window* window = find_window(reg, handle);
    if (window == nullptr) return 0;
    if (blits != nullptr) *blits = window->blits;
    if (stretches != nullptr) *stretches = window->stretches;
    return 1;
}

}  // extern "C"
