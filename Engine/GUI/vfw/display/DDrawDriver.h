// The DirectDraw driver (kind 6): takes the screen exclusively through the platform's DDraw.DLL
// and keeps the engine's RGB565 frame in a DirectDraw surface, which each present either flips
// with the primary (when the primary has an attached back buffer) or copies onto it at the host
// window's client origin.
#pragma once

#include <cstdint>

#include "ddraw.h"
#include "display/DisplayDriver.h"

namespace vfw {

class ILibrary;

// Final: Destroy runs the destructor directly, and the driver table has no virtual destructor.
class DDrawDriver final : public DisplayDriver {
public:
    DDrawDriver() = default;
    ~DDrawDriver();
    DDrawDriver(const DDrawDriver&) = delete;
    DDrawDriver& operator=(const DDrawDriver&) = delete;

    void Destroy(uint32_t flags) override;
    // Loads the module, makes the DirectDraw object, takes the screen, makes the primary (which must
    // be RGB565) and finds or makes the back surface of *width x *height. A host window of 0 is the
    // platform's headless default screen, as for the window drivers. On any failure everything made
    // is given back (back, primary, object, library) and 0 returned.
    int32_t Open(uintptr_t host_window, int32_t* width, int32_t* height) override;
    // When active and a frame can be locked: unlocks it and flips or copies it onto the primary.
    int32_t Present() override;
    void FillBackground(uint8_t show_logo, uint32_t rgb) override;
    int32_t ShowPlaneDirect(IPlane*, int32_t) override { return 0; }
    int32_t SetComposeMode(int32_t, int32_t) override { return 1; }
    void Resync() override {}
    void BlitPlane(const TransferRequest& request) override;
    int32_t IsSelfPresenting() override { return 0; }
    int32_t GetPlaneHint() override { return 0; }
    // On activation restores lost surfaces; a restored primary asks for a full composition.
    void SetActive(int32_t flag) override;
    int32_t TakeRedraw() override;
    void OnWake() override {}
    void Reserved13() override {}
    void Suspend(int32_t, int32_t) override {}
    void SetBackgroundColor(int32_t, int32_t, int32_t) override {}

    // ---- for tests ----
    bool IsActive() const { return active_ != 0; }
    bool IsLocked() const { return locked_ != 0; }
    bool IsFlipMode() const { return flip_mode_ != 0; }
    uintptr_t HostWindow() const { return host_window_; }

private:
    // Back, primary, object, library: the order Open makes them in, reversed.
    void ReleaseAll();
    int32_t Fail(const char* why);
    // Locks the frame for this composition if it is not locked yet; true when it has pixels.
    bool LockFrame();

    ILibrary* library_ = nullptr;
    DdrawObject* directdraw_ = nullptr;
    DdrawSurface* primary_ = nullptr;
    DdrawSurface* back_ = nullptr;  // in flip mode fetched anew for each frame
    int32_t frame_width_ = 0;
    int32_t frame_height_ = 0;
    uint16_t* frame_pixels_ = nullptr;
    uint8_t active_ = 0;
    uint8_t redraw_ = 0;
    uintptr_t host_window_ = 0;
    uint8_t locked_ = 0;
    uint8_t flip_mode_ = 0;
};

// A DirectDraw driver with every field zero, from the engine's display memory; null when memory
// is short.
DisplayDriver* CreateDDrawDriver();

}  // namespace vfw
