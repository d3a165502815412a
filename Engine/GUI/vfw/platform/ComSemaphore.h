// ComSemaphore: the engine's lock. Not recursive, no time-out.
#pragma once

#include "platform/PlatformComponents.h"

namespace vfw {

class ComSemaphore final : public ComponentImpl<ComSemaphore, ISemaphore> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Component;

    ComSemaphore();
    ~ComSemaphore();

    Result Lock() override;
    Result Unlock() override;

    const char* Name() const { return name_; }
    bool Held() const { return held_.load(std::memory_order_relaxed) != 0; }

private:
    uintptr_t handle_ = 0;
    char name_[15] = {};
    std::atomic<uint8_t> held_{0};  // informative only
};

}  // namespace vfw
