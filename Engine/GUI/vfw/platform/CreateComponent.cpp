/*
 * Maps a component type number to a new component of that class, and wraps semaphore creation for
 * callers that want the typed interface.
 */
#include "platform/ComLibrary.h"
#include "platform/ComSemaphore.h"
#include "platform/ComThread.h"

namespace vfw {

Result CreateComponent(int32_t type, const int32_t* option, IComponent** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    switch (type) {
        case COMPONENT_LIBRARY:
            *out = NewComponent<ComLibrary>();
            return MCOM_OK;
        case COMPONENT_SEMAPHORE:
            *out = NewComponent<ComSemaphore>();
            return MCOM_OK;
        case COMPONENT_THREAD:
            // A thread needs an option value; a value of 0 makes a thread that does not reference
            // its task.
            if (!option) return MCOM_E_BAD_ARGUMENT;
            *out = NewComponent<ComThread>(*option);
            return MCOM_OK;
        default:
            return MCOM_E_BAD_ARGUMENT;
    }
}

ISemaphore* NewSemaphore() {
    IComponent* c = nullptr;
    CreateComponent(COMPONENT_SEMAPHORE, nullptr, &c);
    return static_cast<ISemaphore*>(c);
}

}  // namespace vfw
