// ComThread: runs an IRunnable task in a loop on a platform thread until asked to stop. Each Run is
// expected to block on its own wait; the loop calls it back to back.
#pragma once

#include <atomic>

#include "platform/PlatformComponents.h"

namespace vfw {

class ComThread final : public ComponentImpl<ComThread, IThread> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Component;

    // option_value 0 makes a thread that never changes its task's reference count.
    explicit ComThread(int32_t option_value);
    ~ComThread();

    Result SetOption(int32_t option) override;
    Result SetPriority(int32_t priority) override;
    Result SetTask(IRunnable* task) override;
    Result Start(int32_t parameter) override;
    Result RequestStop() override;
    Result Reserved9(int32_t a, int32_t b) override;
    Result Reserved10(int32_t a, int32_t b) override;
    Result Stop() override;

    // Observation (tests, diagnostics).
    bool Running() const { return running_.load(std::memory_order_acquire) != 0; }
    uintptr_t Handle() const { return handle_; }
    int32_t Option() const { return option_.load(std::memory_order_relaxed); }
    int32_t Priority() const { return priority_.load(std::memory_order_relaxed); }

private:
    static int32_t Entry(void* argument);
    void WaitUntilLoopEnds();

    uintptr_t handle_ = 0;
    std::atomic<int32_t> stop_request_{0};
    std::atomic<int32_t> running_{0};
    std::atomic<int32_t> option_{0};
    std::atomic<int32_t> priority_{3};
    IRunnable* task_ = nullptr;  // guarded by lock_
    ISemaphore* lock_ = nullptr;
    bool no_references_;
    std::atomic<int32_t> parameter_{0};
};

}  // namespace vfw
