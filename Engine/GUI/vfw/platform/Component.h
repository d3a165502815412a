// The component protocol. A component's first word points at the operation table of its primary
// interface; a second interface sits one pointer further. Hosts and tests may call slot N through
// that table, so interfaces declare exactly their slots, in order, and nothing else is virtual
// anywhere in the hierarchy (no virtual destructors).
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <tuple>
#include <utility>

#include "platform/Memory.h"
#include "platform/Result.h"

namespace vfw {

class IComponent {
public:
    virtual Result QueryInterface(const InterfaceId* id, void** out) = 0;  // slot 0
    virtual int32_t AddRef() = 0;                                          // slot 1
    virtual int32_t Release() = 0;                                         // slot 2
    virtual void Destroy(uint32_t flags) = 0;                              // slot 3

protected:
    ~IComponent() = default;
};

// Implements slots 0 to 3 for a component whose interfaces are listed in order (one or two).
// Each interface type names its id as `kIid`. Derived supplies `kCategory` (the memory category it
// is allocated under) and a non-virtual destructor that releases what it holds.
template <class Derived, class Primary, class... Others>
class ComponentImpl : public Primary, public Others... {
    static_assert(sizeof...(Others) <= 1, "a component has one or two interfaces");

public:
    Result QueryInterface(const InterfaceId* id, void** out) override {
        const InterfaceId wanted = *id;
        if (wanted == IID_COMPONENT || wanted == Primary::kIid) {
            Primary* p = this;
            p->AddRef();
            *out = p;
            return MCOM_OK;
        }
        if constexpr (sizeof...(Others) == 1) {
            using Second = std::tuple_element_t<0, std::tuple<Others...>>;
            if (wanted == Second::kIid) {
                Second* s = this;
                s->AddRef();
                *out = s;
                return MCOM_OK;
            }
        }
        return MCOM_E_NO_INTERFACE;
    }

    int32_t AddRef() override {
        refs_.fetch_add(1, std::memory_order_relaxed);
        return refs_.load(std::memory_order_relaxed);
    }

    int32_t Release() override {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0) {
            return refs_.load(std::memory_order_relaxed);
        }
        this->Destroy(1);
        return 0;
    }

    void Destroy(uint32_t flags) override {
        Derived* self = static_cast<Derived*>(this);
        self->~Derived();
        if (flags & 1u) VfwFree(Derived::kCategory, self);
    }

    int32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

protected:
    ComponentImpl() = default;
    ~ComponentImpl() = default;
    ComponentImpl(const ComponentImpl&) = delete;
    ComponentImpl& operator=(const ComponentImpl&) = delete;

private:
    std::atomic<int32_t> refs_{1};
};

// Allocates a component under its category and constructs it in place (count 1). Null when memory
// cannot be had.
template <class T, class... Args>
T* NewComponent(Args&&... args) {
    void* memory = VfwAlloc(T::kCategory, sizeof(T));
    if (!memory) return nullptr;
    return new (memory) T(std::forward<Args>(args)...);
}

// Releases *slot if it holds a component and clears it.
template <class T>
void ReleaseAndClear(T*& slot) {
    if (slot) {
        T* p = slot;
        slot = nullptr;
        p->Release();
    }
}

}  // namespace vfw
