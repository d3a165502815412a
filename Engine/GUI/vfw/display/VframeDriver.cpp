/*
 * Draws into the GDI driver's RGB565 frame and, at each present, copies it whole into the display
 * driver's frame buffer, whose address comes from display escapes. Open checks that buffer once on
 * the screen's device context (size, depth, reachability) before handing over to GdiDriver::Open.
 * Present asks for the address again on the window's context. Kind 3 asks with the frame-size and
 * frame-pointer escapes, kind 5 with a single frame-information record.
 */
#include "display/VframeDriver.h"

#include <cstring>
#include <new>

#include "framebuffer.h"
#include "gdi.h"
#include "platform/Memory.h"
#include "window.h"

namespace vfw {
namespace {

constexpr uint8_t kPointerKind = 3;  // frame-pointer escapes
constexpr uint8_t kInfoKind = 5;     // frame-information escape

// Reads a native-order 32-bit value at any byte offset; memcpy avoids an unaligned load from the
// record.
int32_t Word(const uint8_t* record, int32_t offset) {
    int32_t value;
    std::memcpy(&value, record + offset, 4);
    return value;
}

// Null when display memory is short; otherwise the driver is built in place in display memory, so
// it ends through Destroy rather than delete.
DisplayDriver* Make(uint8_t kind) {
    void* memory = VfwAlloc(MemoryCategory::Display, sizeof(VframeDriver));
    if (memory == nullptr) return nullptr;
    return new (memory) VframeDriver(kind);
}

}  // namespace

// The pointer is kept in a local because the free still needs it after the destructor has ended
// the object; with flag bit 0 clear only the destructor runs and the memory stays.
void VframeDriver::Destroy(uint32_t flags) {
    VframeDriver* self = this;
    self->~VframeDriver();
    if (flags & 1u) VfwFree(MemoryCategory::Display, self);
}

void* VframeDriver::FramePointer(uintptr_t dc, const char** why) const {
    // Computed in 64 bits so large frames cannot overflow; for 800 x 480 it is 768000.
    const int64_t frame_bytes = int64_t{width_} * height_ * 2;
    if (kind_ == kPointerKind) {
        int32_t size = 0;
        if (Gdi_Ext_Escape(dc, FB_ESCAPE_FRAME_SIZE, 0, nullptr, sizeof size, &size) <= 0) {
            *why = "frame-size escape refused (no RGB565 frame buffer of the screen's size)";
            return nullptr;
        }
        if (size != frame_bytes) {
            *why = "frame buffer size is not width x height x 2";
            return nullptr;
        }
        void* frame = nullptr;
        if (Gdi_Ext_Escape(dc, FB_ESCAPE_FRAME_POINTER, 0, nullptr, FB_POINTER_OUT_SIZE, &frame) <= 0) {
            *why = "frame-pointer escape refused (no RGB565 frame buffer of the screen's size)";
            return nullptr;
        }
        // A null pointer still returns here, with the reason set; a good pointer leaves `why`
        // untouched.
        if (frame == nullptr) *why = "frame-pointer escape gave no pointer";
        return frame;
    }
    // The record goes out zeroed with FB_INFO_TAG in its first four bytes; the escape fills in the
    // rest.
    uint8_t record[FB_INFO_RECORD_SIZE] = {};
    const int32_t tag = FB_INFO_TAG;
    std::memcpy(record, &tag, 4);
    if (Gdi_Ext_Escape(dc, FB_ESCAPE_FRAME_INFO, 0, nullptr, sizeof record, record) <= 0) {
        *why = "frame-information escape refused (no RGB565 frame buffer of the screen's size)";
        return nullptr;
    }
    // Width and height must match the frame exactly, the depth must be 16 and the linear flag set,
    // so that one whole-frame copy fits.
    if (Word(record, FB_INFO_WIDTH_OFFSET) != width_ || Word(record, FB_INFO_HEIGHT_OFFSET) != height_) {
        *why = "frame buffer size differs from the frame";
        return nullptr;
    }
    if (Word(record, FB_INFO_BPP_OFFSET) != 16) {
        *why = "frame buffer is not 16 bits per pixel";
        return nullptr;
    }
    if ((Word(record, FB_INFO_FLAGS_OFFSET) & FB_INFO_FLAG_LINEAR) == 0) {
        *why = "frame-information flags lack bit 7";
        return nullptr;
    }
    void* frame = nullptr;
    std::memcpy(&frame, record + FB_INFO_POINTER_OFFSET, sizeof frame);
    if (frame == nullptr) *why = "frame-information escape gave no pointer";
    return frame;
}

int32_t VframeDriver::Open(uintptr_t host_window, int32_t* width, int32_t* height) {
    if (width == nullptr || height == nullptr) return 0;
    ReleaseFrame();  // a second Open starts over, and a failing one keeps nothing
    const uintptr_t window = host_window != 0 ? host_window : Win_Default_Screen();
    if (window == 0) {
        open_failure_ = "no window to draw in";
        return 0;
    }
    // A zero width means the window's client size, and both values are then replaced: a client
    // rectangle (0, 0, 800, 480) gives 800 x 480.
    if (*width == 0) {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        Win_Get_Client_Rect(window, &left, &top, &right, &bottom);
        *width = right - left;
        *height = bottom - top;
    }
    // Stored before FramePointer runs, since it checks the frame buffer against these.
    width_ = *width;
    height_ = *height;

    // Both kinds ask on the screen's context: the window's context counts the frames shown, which
    // only presents may do.
    const uintptr_t screen = Gdi_Get_Screen_DC();
    const char* why = "no screen device context";
    void* frame = screen != 0 ? FramePointer(screen, &why) : nullptr;
    // Released before the result is looked at, so every path gives the context back.
    if (screen != 0) Gdi_Release_Screen_DC(screen);
    if (frame == nullptr) {
        open_failure_ = why;
        return 0;
    }
    // Read the first byte and write it back: a frame buffer that is not mapped for us fails here
    // rather than at the first present.
    if (!Core_Probe_Memory(frame, 1, 1)) {
        open_failure_ = "frame buffer is not reachable";
        return 0;
    }
    return GdiDriver::Open(window, width, height);
}

int32_t VframeDriver::Present() {
    if (!IsActive() || pixels_ == nullptr) return 0;
    const uintptr_t dc = Gdi_Get_DC(host_window_);
    if (dc == 0) return 0;
    const char* why = nullptr;
    // The address is asked afresh on each present instead of being kept from Open; a failed escape
    // skips this frame and its reason is dropped.
    void* frame = FramePointer(dc, &why);
    Gdi_Release_DC(host_window_, dc);
    if (frame == nullptr) return 0;
    // One plain copy of the whole frame: the frame buffer's rows are exactly the frame's rows.
    std::memcpy(frame, pixels_, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 2);
    return 1;
}

void VframeDriver::Suspend(int32_t, int32_t) {
    // Only kind 5 gives up the screen; the arguments are not used and kind 3 keeps presenting.
    if (kind_ == kInfoKind) SetActive(0);
}

DisplayDriver* CreateVframeDriver3() { return Make(kPointerKind); }
DisplayDriver* CreateVframeDriver5() { return Make(kInfoKind); }

}  // namespace vfw
