// The small callback interfaces through which the display objects call back into their users.
#pragma once

#include <cstdint>

#include "platform/Component.h"
#include "platform/IndexCallback.h"

namespace vfw {

// A client of a screen device: asked once per pass; sets *want to nonzero to have the screen
// composed in this pass.
class IScreenClient : public IComponent {
public:
    virtual int32_t OnFrame(int32_t zero, uint8_t* want) = 0;  // slot 4

protected:
    ~IScreenClient() = default;
};

// Called after its plane has been composed, with the driver's painter.
class IComposeHook : public IComponent {
public:
    virtual int32_t OnComposed(IComponent* painter) = 0;  // slot 4

protected:
    ~IComposeHook() = default;
};

}  // namespace vfw
