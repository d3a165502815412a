// The platform components: library, semaphore and thread, made by CreateComponent.
#pragma once

#include <cstdint>

#include "platform/Component.h"

namespace vfw {

enum ComponentType : int32_t {
    COMPONENT_LIBRARY = 0,
    COMPONENT_SEMAPHORE = 1,
    COMPONENT_THREAD = 5,
};

class ILibrary : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_LIBRARY;
    virtual Result Load(const char* name) = 0;                         // slot 4
    virtual Result GetSymbol(const char* name, void** address) = 0;    // slot 5

protected:
    ~ILibrary() = default;
};

class ISemaphore : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_SEMAPHORE;
    virtual Result Lock() = 0;    // slot 4
    virtual Result Unlock() = 0;  // slot 5

protected:
    ~ISemaphore() = default;
};

class IRunnable : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_RUNNABLE;
    virtual int32_t Run(int32_t parameter) = 0;  // slot 4

protected:
    ~IRunnable() = default;
};

class IThread : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_THREAD;
    virtual Result SetOption(int32_t option) = 0;          // slot 4
    virtual Result SetPriority(int32_t priority) = 0;      // slot 5
    virtual Result SetTask(IRunnable* task) = 0;           // slot 6
    virtual Result Start(int32_t parameter) = 0;           // slot 7
    virtual Result RequestStop() = 0;                      // slot 8
    virtual Result Reserved9(int32_t a, int32_t b) = 0;    // slot 9
    virtual Result Reserved10(int32_t a, int32_t b) = 0;   // slot 10
    virtual Result Stop() = 0;                             // slot 11

protected:
    ~IThread() = default;
};

// Makes a platform component. `option` is required for COMPONENT_THREAD (0: the thread holds no
// references on its task). A failed allocation stores null and still answers MCOM_OK.
Result CreateComponent(int32_t type, const int32_t* option, IComponent** out);

// Scoped Lock/Unlock on a semaphore component (null-tolerant).
class SemaphoreGuard {
public:
    explicit SemaphoreGuard(ISemaphore* s) : s_(s) {
        if (s_) s_->Lock();
    }
    ~SemaphoreGuard() {
        if (s_) s_->Unlock();
    }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

private:
    ISemaphore* s_;
};

// A new semaphore component, or null.
ISemaphore* NewSemaphore();

}  // namespace vfw
