// The VFRAME drivers (kinds 3 and 5): the GDI driver's RGB565 frame, copied at each present straight
// into the display driver's frame buffer, whose address the display-driver escapes give. Kind 3
// asks with the frame-pointer escapes (6144, 6145), kind 5 with the frame-information record
// (0x20000); kind 5 also gives the screen up when suspended.
#pragma once

#include <cstdint>

#include "display/GdiDriver.h"

namespace vfw {

class VframeDriver final : public GdiDriver {
public:
    explicit VframeDriver(uint8_t kind) : kind_(kind) {}
    ~VframeDriver() = default;

    void Destroy(uint32_t flags) override;
    // Frame size as the GDI driver; then the escapes of the kind must hand out a reachable RGB565
    // frame buffer of exactly width x height pixels, else 0 (with the reason in OpenFailure) and
    // nothing kept. Then the frame, its surface and painter as the GDI driver makes them.
    int32_t Open(uintptr_t host_window, int32_t* width, int32_t* height) override;
    // When active: asks the escape on the window's device context and copies the whole frame to
    // the pointer it gives. 1 when copied; an escape that fails skips this frame (0).
    int32_t Present() override;
    void Suspend(int32_t a, int32_t b) override;

    uint8_t Kind() const { return kind_; }

private:
    // The frame buffer's address from the kind's escape on `dc`; null when the escape fails or
    // its answer does not fit the frame (then `why` says so).
    void* FramePointer(uintptr_t dc, const char** why) const;

    uint8_t kind_;
};

// VFRAME drivers with every field zero, from the engine's display memory; null when memory is short.
DisplayDriver* CreateVframeDriver3();
DisplayDriver* CreateVframeDriver5();

}  // namespace vfw
