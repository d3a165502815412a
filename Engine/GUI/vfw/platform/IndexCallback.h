// The callback component that the ForEach slots of the display objects and the device
// configuration call once per item.
#pragma once

#include <cstdint>

#include "platform/Component.h"

namespace vfw {

// A callback component for ForEachScreen / ForEachPlane / ForEachDisplay: called with an index and
// the caller's value.
class IIndexCallback : public IComponent {
public:
    virtual int32_t Call(int32_t index, intptr_t value) = 0;  // slot 4

protected:
    ~IIndexCallback() = default;
};

}  // namespace vfw
