#include "display/GdiDriver.h"

#include <new>

#include "display/Background.h"
#include "display/Transfer.h"
#include "platform/Memory.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "window.h"

namespace vfw {
namespace {

// The output surface's alignment: one buffer over creator memory, so it only has to be valid.
constexpr int32_t kSurfaceAlignment = 4;

}  // namespace

GdiDriver::~GdiDriver() { ReleaseFrame(); }

void GdiDriver::ReleaseFrame() {
    // Surface and painter first: nothing may point into the bitmap once it is gone.
    ReleaseAndClear(painter_);
    ReleaseAndClear(surface_);
    if (dib_ != 0) Gdi_Delete_Dib(dib_);
    dib_ = 0;
    pixels_ = nullptr;
}

void GdiDriver::Destroy(uint32_t flags) {
    GdiDriver* self = this;
    // Only a plain GDI driver comes here: the frame-buffer drivers built on it have their own.
    self->GdiDriver::~GdiDriver();
    if (flags & 1u) VfwFree(MemoryCategory::Display, self);
}

int32_t GdiDriver::Open(uintptr_t host_window, int32_t* width, int32_t* height) {
    if (width == nullptr || height == nullptr) return 0;
    ReleaseFrame();  // a second Open starts over
    host_window_ = host_window != 0 ? host_window : Win_Default_Screen();
    // No window at all (a real window was asked for and cannot be made): nothing could be shown.
    if (host_window_ == 0) {
        open_failure_ = "no window to draw in";
        return 0;
    }

    // Frame size: a width of 0 asks for the client size.
    if (*width == 0) {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        Win_Get_Client_Rect(host_window_, &left, &top, &right, &bottom);
        *width = right - left;
        *height = bottom - top;
    }
    width_ = *width;
    height_ = *height;

    dib_ = Gdi_Create_Dib_Section_565(width_, height_, &pixels_);
    if (dib_ != 0) {
        const int32_t description[kSurfaceDescriptionSize] = {width_, height_, PIXEL_RGB565, 1, 16, 0, 0};
        void* surface = nullptr;
        if (!Failed(CreateSurface(0, description, pixels_, kSurfaceAlignment, IID_SURFACE, &surface))) {
            ISurface* s = static_cast<ISurface*>(surface);
            surface_ = s;
            s->CreatePainter(1, &painter_);  // no painter: the engine draws nothing, the frame still shows
        }
    }
    active_.store(Win_Is_Foreground(host_window_) && Win_Is_Visible(host_window_) ? 1 : 0,
                  std::memory_order_relaxed);
    return 1;
}

int32_t GdiDriver::Present() {
    if (pixels_ == nullptr) return 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!Win_Get_Client_Rect(host_window_, &left, &top, &right, &bottom)) return 0;
    const uintptr_t dc = Gdi_Get_DC(host_window_);
    if (dc == 0) return 0;
    const int32_t client_width = right - left;
    const int32_t client_height = bottom - top;
    int32_t copied;
    if (client_width == width_ && client_height == height_) {
        copied = Gdi_Bit_Blt(dc, 0, 0, width_, height_, dib_, 0, 0);
    } else {
        copied = Gdi_Stretch_Blt(dc, left, top, client_width, client_height, dib_, 0, 0, width_, height_);
    }
    Gdi_Release_DC(host_window_, dc);
    return copied;
}

void GdiDriver::FillBackground(uint8_t show_logo, uint32_t rgb) {
    if (pixels_ != nullptr) vfw::FillBackground(pixels_, width_, height_, show_logo != 0, rgb);
}

void GdiDriver::BlitPlane(const TransferRequest& request) {
    if (pixels_ != nullptr) BlitToRgb565(pixels_, width_, height_, request);
}

DisplayDriver* CreateGdiDriver() {
    void* memory = VfwAlloc(MemoryCategory::Display, sizeof(GdiDriver));
    if (memory == nullptr) return nullptr;
    return new (memory) GdiDriver();
}

}  // namespace vfw
