// The output driver of a screen device: 16 slots and no component part; the screen device owns its
// driver alone. Every driver keeps its output surface and that surface's painter (both referenced,
// released by the base destructor); drivers that draw through the screen device leave them null.
#pragma once

#include <cstdint>

#include "platform/Component.h"

namespace vfw {

class IPlane;

// The twelve values of a plane transfer, in order.
struct TransferRequest {
    int32_t dst_x;
    int32_t dst_y;
    const void* pixels;  // source pixels; row pitch = src_width pixels
    int32_t src_width;
    int32_t src_height;
    int32_t sx;
    int32_t sy;
    int32_t sw;
    int32_t sh;
    uint32_t key;        // 0x00RRGGBB
    int32_t alpha;       // 0..255
    int32_t format;      // pixel-format code of the source
};

class DisplayDriver {
public:
    virtual void Destroy(uint32_t flags) = 0;                                      // 0
    // Nonzero on success; may write the frame size back (window drivers use the client size when
    // *width is 0).
    virtual int32_t Open(uintptr_t host_window, int32_t* width, int32_t* height) = 0;  // 1
    virtual int32_t Present() = 0;                                                 // 2
    virtual void FillBackground(uint8_t show_logo, uint32_t rgb) = 0;              // 3
    virtual int32_t ShowPlaneDirect(IPlane* plane, int32_t index) = 0;             // 4
    virtual int32_t SetComposeMode(int32_t mode, int32_t index) = 0;               // 5
    virtual void Resync() = 0;                                                     // 6
    virtual void BlitPlane(const TransferRequest& request) = 0;                    // 7
    virtual int32_t IsSelfPresenting() = 0;                                        // 8
    virtual int32_t GetPlaneHint() = 0;                                            // 9
    virtual void SetActive(int32_t flag) = 0;                                      // 10
    virtual int32_t TakeRedraw() = 0;                                              // 11
    virtual void OnWake() = 0;                                                     // 12
    virtual void Reserved13() = 0;                                                 // 13
    virtual void Suspend(int32_t a, int32_t b) = 0;                                // 14
    virtual void SetBackgroundColor(int32_t r, int32_t g, int32_t b) = 0;          // 15

    IComponent* OutputSurface() const { return surface_; }
    IComponent* OutputPainter() const { return painter_; }
    // Why the last Open failed, for the message when no driver opens: a static text, null when
    // Open has not failed or gave no reason.
    const char* OpenFailure() const { return open_failure_; }

protected:
    ~DisplayDriver() {
        ReleaseAndClear(painter_);
        ReleaseAndClear(surface_);
    }
    IComponent* surface_ = nullptr;  // referenced
    IComponent* painter_ = nullptr;  // referenced
    const char* open_failure_ = nullptr;
};

}  // namespace vfw
