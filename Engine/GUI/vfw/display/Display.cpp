/*
 * Makes and serves the display object of one screen. Create references the driver entry, makes two
 * semaphores and the single screen device from the screen part of the description text. If the
 * screen cannot be made, Create releases the half-built display and returns null. The IDisplay
 * methods serve that one screen at index 0 only, and hand surface, palette and pattern-image
 * creation to the render factories, passing on their Result.
 */
#include "display/Display.h"

#include <cstring>
#include <string_view>

#include "display/Callbacks.h"
#include "display/ScreenDevice.h"
#include "display/ScreenText.h"
#include "platform/DeviceConfig.h"
#include "platform/PlatformComponents.h"
#include "render/Palette.h"
#include "render/PatternImage.h"
#include "render/Surface.h"

namespace vfw {
namespace {

// QueryInterface takes the id by pointer; this lets a constant id be passed directly.
Result QueryAs(IComponent* c, InterfaceId id, void** out) { return c->QueryInterface(&id, out); }

// Has the signature SetDisplayFactory expects.
IDisplay* CreateDisplayForDriver(IComponent* driver_entry, const char* text) {
    return Display::Create(driver_entry, text);
}

}  // namespace

void RegisterDisplayFactory() { SetDisplayFactory(&CreateDisplayForDriver); }

Display* Display::Create(IComponent* driver_entry, const char* text) {
    Display* d = NewComponent<Display>();
    if (!d) return nullptr;
    // A null entry is allowed; GetDriverEntry then answers MCOM_E_NOT_READY.
    if (driver_entry) {
        driver_entry->AddRef();
        d->driver_entry_ = driver_entry;
    }
    d->lock1_ = NewSemaphore();
    // Descriptions are short; a longer screen part is cut, which only drops elements past the cut.
    char screen[kScreenTextMax];
    // When no screen text is copied, the screen device is made with null text.
    const bool has_screen = CopyScreenText(text, screen, sizeof screen);
    d->screen_ = ScreenDevice::Create(d, has_screen ? screen : nullptr);
    d->lock2_ = NewSemaphore();
    if (!d->screen_) {
        // The destructor run by Release gives back the driver entry and both semaphores.
        d->Release();
        return nullptr;
    }
    return d;
}

Display::~Display() {
    ReleaseAndClear(driver_entry_);
    // screen_ is cleared before its Release so it never names a released screen.
    if (screen_) {
        IScreen* s = screen_;
        screen_ = nullptr;
        s->Release();
    }
    ReleaseAndClear(lock1_);
    ReleaseAndClear(lock2_);
}

Result Display::GetDriverEntry(IComponent** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    if (!driver_entry_) return MCOM_E_NOT_READY;
    // Hands out a new reference through QueryInterface.
    return QueryAs(driver_entry_, IID_DRIVER_ENTRY, reinterpret_cast<void**>(out));
}

Result Display::ForEachScreen(IComponent* callback, intptr_t value) {
    if (!callback) return MCOM_E_BAD_ARGUMENT;
    auto* cb = static_cast<IIndexCallback*>(callback);
    cb->AddRef();
    // One screen only: the callback is called once with index 0 and its result is ignored; AddRef
    // and Release keep it alive across the call.
    cb->Call(0, value);
    cb->Release();
    return MCOM_OK;
}

Result Display::GetScreen(int32_t index, IScreen** out) {
    if (index != 0 || !out) return MCOM_E_BAD_ARGUMENT;
    if (!screen_) return MCOM_E_NOT_READY;
    IScreen* s = screen_;
    return QueryAs(s, IID_SCREEN, reinterpret_cast<void**>(out));
}

Result Display::CreateSurface(int32_t value, const int32_t* description, IComponent** out) {
    if (!description || !out) return MCOM_E_BAD_ARGUMENT;
    void* surface = nullptr;
    // No pixel memory is given, so the surface gets its own; *out is written with whatever the
    // factory left, even on failure.
    const Result r = vfw::CreateSurface(value, description, nullptr, 4, IID_SURFACE, &surface);
    *out = static_cast<IComponent*>(static_cast<ISurface*>(surface));
    return r;
}

Result Display::GetImageFactory(IComponent** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    IDisplay* self = this;
    // Asks its own IDisplay for the IImageFactory interface of this same object.
    return QueryAs(self, IID_IMAGE_FACTORY, reinterpret_cast<void**>(out));
}

Result Display::CreatePalette(int32_t count, IComponent** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    void* palette = nullptr;
    const Result r = vfw::CreatePalette(count, IID_PALETTE, &palette);
    *out = static_cast<IComponent*>(static_cast<IPalette*>(palette));
    return r;
}

Result Display::CreateImage(IComponent** out, int32_t) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    void* image = nullptr;
    // The int argument is ignored.
    const Result r = CreatePatternImage(IID_IMAGE, &image);
    *out = static_cast<IComponent*>(static_cast<IImage*>(image));
    return r;
}

}  // namespace vfw
