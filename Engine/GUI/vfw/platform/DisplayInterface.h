// The interface of a display object, as the device configuration lists the displays it made. The
// display folder implements it (display/Display.h) and registers the factory that makes one.
#pragma once

#include <cstdint>

#include "platform/Component.h"

namespace vfw {

class IScreen;

class IDisplay : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_DISPLAY;

    virtual Result GetDriverEntry(IComponent** out) = 0;                                     // 4
    virtual Result Reserved(int32_t a) = 0;                                                  // 5
    virtual Result ForEachScreen(IComponent* callback, intptr_t value) = 0;                  // 6
    virtual Result GetScreen(int32_t index, IScreen** out) = 0;                              // 7
    virtual Result CreateSurface(int32_t value, const int32_t* description, IComponent** out) = 0;  // 8
    virtual Result GetImageFactory(IComponent** out) = 0;                                    // 9
    virtual Result CreatePalette(int32_t count, IComponent** out) = 0;                       // 10

protected:
    ~IDisplay() = default;
};

}  // namespace vfw
