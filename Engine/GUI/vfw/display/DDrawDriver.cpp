/*
 * Drives the screen through DirectDraw. Open loads the module, creates the object, takes the
 * screen exclusively, and makes the primary surface. It then either finds a back buffer attached
 * to the primary (flip mode) or makes a separate back surface. Each composition locks the back
 * surface once through LockFrame, which FillBackground, BlitPlane and Present share; Present
 * unlocks it, flips or copies it, and clears the lock so the next composition locks again. Every
 * Open failure goes through Fail, which keeps a reason and gives back everything made. SetActive
 * restores lost surfaces and raises a redraw that TakeRedraw hands out once.
 */
#include "display/DDrawDriver.h"

#include <new>

#include "display/Background.h"
#include "display/Transfer.h"
#include "platform/Memory.h"
#include "platform/PlatformComponents.h"
#include "window.h"

namespace vfw {
namespace {

constexpr uint32_t kExclusiveFullScreen = DDRAW_LEVEL_FULL_SCREEN | DDRAW_LEVEL_EXCLUSIVE;  // 0x11

// Each descriptor given to DirectDraw starts zeroed with its size set; it is rebuilt before each
// call so no field from an earlier call is carried into the next.
DdrawSurfaceDesc EmptyDesc() {
    DdrawSurfaceDesc d{};
    d.size = DDRAW_SURFACE_DESC_SIZE;
    return d;
}

// Always nulls the pointer, so a second call on the same member does nothing.
template <class T>
void ReleaseAndNull(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

DDrawDriver::~DDrawDriver() { ReleaseAll(); }

// Clearing locked_ and frame_pixels_ makes the next LockFrame lock from scratch.
void DDrawDriver::ReleaseAll() {
    ReleaseAndNull(back_);
    ReleaseAndNull(primary_);
    ReleaseAndNull(directdraw_);
    ReleaseAndNull(library_);  // unloads the module
    locked_ = 0;
    frame_pixels_ = nullptr;
}

// The text must outlive the driver, as only the pointer is kept for OpenFailure; returns 0 so each
// failure path in Open is a single return.
int32_t DDrawDriver::Fail(const char* why) {
    open_failure_ = why;
    ReleaseAll();
    return 0;
}

// Bit 0 of flags also frees the storage after the destructor; without it only the destructor runs.
void DDrawDriver::Destroy(uint32_t flags) {
    DDrawDriver* self = this;
    self->~DDrawDriver();
    if (flags & 1u) VfwFree(MemoryCategory::Display, self);
}

int32_t DDrawDriver::Open(uintptr_t host_window, int32_t* width, int32_t* height) {
    if (width == nullptr || height == nullptr) return Fail("no screen size");
    ReleaseAll();  // a second Open starts over
    flip_mode_ = 0;

    IComponent* component = nullptr;
    CreateComponent(COMPONENT_LIBRARY, nullptr, &component);
    if (!component) return Fail("out of memory for the library");
    library_ = static_cast<ILibrary*>(component);
    void* entry = nullptr;
    if (Failed(library_->Load("DDraw.DLL"))) return Fail("DDraw.DLL cannot be loaded");
    if (Failed(library_->GetSymbol("DirectDrawCreate", &entry)) || !entry) {
        return Fail("DDraw.DLL has no DirectDrawCreate");
    }

    void* object = nullptr;
    // Success needs both DDRAW_OK and a non-null object.
    if (reinterpret_cast<DDRAW_CREATE>(entry)(nullptr, &object, nullptr) != DDRAW_OK || !object) {
        return Fail("DirectDrawCreate failed");
    }
    directdraw_ = static_cast<DdrawObject*>(object);

    host_window_ = host_window != 0 ? host_window : Win_Default_Screen();
    if (directdraw_->SetCooperativeLevel(host_window_, kExclusiveFullScreen) != DDRAW_OK) {
        return Fail("the screen cannot be taken exclusively");
    }

    DdrawSurfaceDesc desc = EmptyDesc();
    desc.flags = DDRAW_SD_CAPS;
    desc.caps = DDRAW_CAPS_PRIMARY;
    if (directdraw_->CreateSurface(&desc, &primary_, nullptr) != DDRAW_OK || !primary_) {
        // Nulled so that Fail's ReleaseAll does not release whatever the failed call left in
        // primary_.
        primary_ = nullptr;
        return Fail("no primary surface");
    }

    // A 16-bit format with green mask 0x07E0 is the RGB565 layout the engine draws.
    desc = EmptyDesc();
    if (primary_->GetSurfaceDesc(&desc) != DDRAW_OK || desc.pixel_format.bit_count != 16 ||
        desc.pixel_format.green_mask != 0x07E0) {
        return Fail("display mode is not RGB565");
    }

    DdrawSurface* attached = nullptr;
    // In flip mode back_ stays null until LockFrame fetches the attached buffer.
    if (primary_->GetAttachedSurface(DDRAW_CAPS_BACK_BUFFER, &attached) == DDRAW_OK && attached) {
        attached->Release();  // fetched again for each frame
        flip_mode_ = 1;
    } else {
        // Without an attached buffer, a separate back surface of exactly *width x *height is made;
        // the sizes are not written back.
        desc = EmptyDesc();
        desc.flags = DDRAW_SD_CAPS | DDRAW_SD_HEIGHT | DDRAW_SD_WIDTH;
        desc.width = static_cast<uint32_t>(*width);
        desc.height = static_cast<uint32_t>(*height);
        desc.caps = DDRAW_CAPS_BACK_BUFFER;
        if (directdraw_->CreateSurface(&desc, &back_, nullptr) != DDRAW_OK || !back_) {
            back_ = nullptr;
            return Fail("no back surface of the screen size");
        }
    }

    // Open finishes inactive unless the host window is both foreground and visible.
    SetActive(Win_Is_Foreground(host_window_) && Win_Is_Visible(host_window_) ? 1 : 0);
    return 1;
}

bool DDrawDriver::LockFrame() {
    // locked_ keeps it to one lock per composition; a failed Lock leaves it 0, so the next call
    // tries again.
    if (!locked_) {
        if (flip_mode_) {
            ReleaseAndNull(back_);  // one left from a frame whose lock failed
            if (primary_) primary_->GetAttachedSurface(DDRAW_CAPS_BACK_BUFFER, &back_);
        }
        if (back_) {
            DdrawSurfaceDesc desc = EmptyDesc();
            if (back_->Lock(nullptr, &desc, DDRAW_LOCK_WAIT, 0) == DDRAW_OK) {
                // The frame size comes from the locked surface, which in flip mode is the attached
                // buffer's size.
                frame_width_ = static_cast<int32_t>(desc.width);
                frame_height_ = static_cast<int32_t>(desc.height);
                frame_pixels_ = static_cast<uint16_t*>(desc.surface);
                locked_ = 1;
            }
        }
    }
    return locked_ && frame_pixels_ != nullptr;
}

int32_t DDrawDriver::Present() {
    // When nothing was drawn this pass, LockFrame here locks the frame only so it can be
    // presented.
    if (!active_ || !LockFrame()) return 0;
    back_->Unlock(nullptr);
    if (flip_mode_) {
        primary_->Flip(back_, DDRAW_FLIP_WAIT);
        // The flipped buffer's reference is dropped; LockFrame fetches it again for the next
        // frame.
        ReleaseAndNull(back_);
    } else {
        // Client origin (0, 0) is turned into screen coordinates: a client area at screen (100,
        // 50) receives the frame at (100, 50) on the primary.
        int32_t x = 0, y = 0;
        Win_Client_To_Screen(host_window_, &x, &y);
        const DdrawRect whole{0, 0, frame_width_, frame_height_};
        primary_->BltFast(x, y, back_, &whole, DDRAW_BLTFAST_WAIT);
    }
    locked_ = 0;
    return 1;
}

// Not gated by active_, unlike BlitPlane.
void DDrawDriver::FillBackground(uint8_t show_logo, uint32_t rgb) {
    if (LockFrame()) vfw::FillBackground(frame_pixels_, frame_width_, frame_height_, show_logo != 0, rgb);
}

void DDrawDriver::BlitPlane(const TransferRequest& request) {
    if (active_ && LockFrame()) BlitToRgb565(frame_pixels_, frame_width_, frame_height_, request);
}

// Acts only on a change of state; the restore runs only when going from inactive to active.
void DDrawDriver::SetActive(int32_t flag) {
    const uint8_t on = flag != 0 ? 1 : 0;
    if (on == active_) return;
    active_ = on;
    if (!on) return;
    if (back_ && back_->IsLost() == DDRAW_E_SURFACE_LOST) back_->Restore();
    // Only a primary that was lost and then restored asks for a redraw.
    if (primary_ && primary_->IsLost() == DDRAW_E_SURFACE_LOST && primary_->Restore() == DDRAW_OK) redraw_ = 1;
}

// Read and clear: each restore is reported once.
int32_t DDrawDriver::TakeRedraw() {
    const int32_t redraw = redraw_;
    redraw_ = 0;
    return redraw;
}

// Placement-new in display memory; Destroy(1) gives it back to the same category.
DisplayDriver* CreateDDrawDriver() {
    void* memory = VfwAlloc(MemoryCategory::Display, sizeof(DDrawDriver));
    if (memory == nullptr) return nullptr;
    return new (memory) DDrawDriver();
}

}  // namespace vfw
