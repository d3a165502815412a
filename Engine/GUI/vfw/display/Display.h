// The display object: the factory of surfaces, palettes and pattern images of one physical
// screen, owning that screen's device.
#pragma once

#include <cstdint>

#include "platform/DisplayInterface.h"
#include "platform/PlatformComponents.h"

namespace vfw {

class ScreenDevice;

class IImageFactory : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_IMAGE_FACTORY;

    virtual Result CreateImage(IComponent** out, int32_t value) = 0;  // 4

protected:
    ~IImageFactory() = default;
};

class Display final : public ComponentImpl<Display, IDisplay, IImageFactory> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;

    // Makes the display from a display description; `driver_entry` (may be null) is referenced.
    // Null when memory is short.
    static Display* Create(IComponent* driver_entry, const char* text);
    ~Display();

    Result GetDriverEntry(IComponent** out) override;
    Result Reserved(int32_t a) override { return a == 0 ? MCOM_E_BAD_ARGUMENT : MCOM_E_NOT_SUPPORTED; }
    Result ForEachScreen(IComponent* callback, intptr_t value) override;
    Result GetScreen(int32_t index, IScreen** out) override;
    Result CreateSurface(int32_t value, const int32_t* description, IComponent** out) override;
    Result GetImageFactory(IComponent** out) override;
    Result CreatePalette(int32_t count, IComponent** out) override;
    Result CreateImage(IComponent** out, int32_t value) override;

    Display() = default;
    ScreenDevice* Screen() const { return screen_; }

private:
    IComponent* driver_entry_ = nullptr;  // referenced
    ScreenDevice* screen_ = nullptr;      // referenced
    ISemaphore* lock1_ = nullptr;
    ISemaphore* lock2_ = nullptr;
};

// Gives the device configuration (below this folder) the factory of its displays.
void RegisterDisplayFactory();

}  // namespace vfw
