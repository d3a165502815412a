// The GDI driver (kind 1): the frame is an RGB565 bitmap of the platform's window layer, and each
// present copies it onto the host window through a device context: a plain copy when the client
// area has the frame's size, a nearest-neighbour stretch onto the whole client area otherwise.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/DisplayDriver.h"

namespace vfw {

// The frame-buffer drivers derive from it for its frame; each final class has its own Destroy,
// which runs its own destructor, as the driver table has no virtual destructor.
class GdiDriver : public DisplayDriver {
public:
    GdiDriver() = default;
    ~GdiDriver();
    GdiDriver(const GdiDriver&) = delete;
    GdiDriver& operator=(const GdiDriver&) = delete;

    void Destroy(uint32_t flags) override;
    // A host window of 0 is replaced by the platform's headless default screen, which stands in
    // for the screen when the host has no window. A width of 0 takes the client size of that
    // window (written back). The frame, its output surface and painter are made here; when the
    // bitmap cannot be made the driver still opens, without pixels. 0 only for null pointers.
    int32_t Open(uintptr_t host_window, int32_t* width, int32_t* height) override;
    // 1 when the frame was copied onto the window; the active flag is not consulted.
    int32_t Present() override;
    void FillBackground(uint8_t show_logo, uint32_t rgb) override;
    int32_t ShowPlaneDirect(IPlane*, int32_t) override { return 0; }
    int32_t SetComposeMode(int32_t, int32_t) override { return 1; }
    void Resync() override {}
    void BlitPlane(const TransferRequest& request) override;
    int32_t IsSelfPresenting() override { return 0; }
    int32_t GetPlaneHint() override { return 0; }
    void SetActive(int32_t flag) override { active_.store(flag != 0 ? 1 : 0, std::memory_order_relaxed); }
    int32_t TakeRedraw() override { return 0; }
    void OnWake() override {}
    void Reserved13() override {}
    void Suspend(int32_t, int32_t) override {}
    void SetBackgroundColor(int32_t, int32_t, int32_t) override {}

    // ---- for the engine and tests ----
    uintptr_t HostWindow() const { return host_window_; }
    uintptr_t FrameBitmap() const { return dib_; }      // 0 without a bitmap
    uint16_t* FramePixels() const { return pixels_; }  // null without a bitmap
    int32_t FrameWidth() const { return width_; }
    int32_t FrameHeight() const { return height_; }
    bool IsActive() const { return active_.load(std::memory_order_relaxed) != 0; }

protected:
    // Gives back the painter, the output surface (both point into the bitmap) and then the bitmap.
    void ReleaseFrame();

    // The layout the window drivers share after the base fields.
    uintptr_t host_window_ = 0;  // the window presented onto (the default screen for none)
    int32_t width_ = 0;          // frame size
    int32_t height_ = 0;
    uintptr_t dib_ = 0;           // the frame bitmap, 0 when it could not be made
    uint16_t* pixels_ = nullptr;  // its pixels: width x height, row pitch = width
    std::atomic<uint8_t> active_{0};
};

// A GDI driver with every field zero, from the engine's display memory; null when memory is short.
DisplayDriver* CreateGdiDriver();

}  // namespace vfw
