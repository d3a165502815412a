/*
 * Runs a task repeatedly on a Tolva thread. Start creates the thread with Entry as its routine and
 * this object as the argument. Entry loops, taking task_ under lock_ and calling Run with the
 * stored parameter, until stop_request_ is set or no task is set. Start sets running_, and Entry
 * clears it on exit. Stop and the destructor poll running_ every 10 ms before deleting the thread.
 * When no_references_ is false, SetTask and the loop hold references on the task.
 */
#include "platform/ComThread.h"

#include <cstdio>

#include "tolva.h"

namespace vfw {
namespace {
std::atomic<uint32_t> g_thread_counter{0};
constexpr uint32_t kStopPollMs = 10;
}  // namespace

// An option value of 0 sets no_references_, so neither SetTask nor the loop touches the task's
// count.
ComThread::ComThread(int32_t option_value) : no_references_(option_value == 0) {
    IComponent* lock = nullptr;
    CreateComponent(COMPONENT_SEMAPHORE, nullptr, &lock);
    lock_ = static_cast<ISemaphore*>(lock);
}

ComThread::~ComThread() {
    // Set first, so a loop still running leaves at its next check of the flag.
    stop_request_.store(1, std::memory_order_release);
    if (handle_) {
        // The loop still reads this object: let it end before the memory goes, unless the last
        // reference is being dropped by the loop's own task.
        TOLVA_HANDLE self = 0;
        Tolva_Current_Thread(&self, 0, 0);
        if (self != handle_) WaitUntilLoopEnds();
        Tolva_Delete_Thread(handle_);
        handle_ = 0;
    }
    ReleaseAndClear(lock_);
}

Result ComThread::SetOption(int32_t option) {
    option_.store(option, std::memory_order_relaxed);
    return MCOM_OK;
}

Result ComThread::SetPriority(int32_t priority) {
    priority_.store(priority, std::memory_order_relaxed);
    return MCOM_OK;
}

Result ComThread::SetTask(IRunnable* task) {
    IRunnable* old = nullptr;
    // The new task is referenced before the swap and the old one is released after it, so a
    // Release that destroys the old task runs with lock_ free.
    if (!no_references_ && task) task->AddRef();
    {
        SemaphoreGuard guard(lock_);
        old = task_;
        task_ = task;
    }
    if (!no_references_ && old) old->Release();
    return MCOM_OK;
}

Result ComThread::Start(int32_t parameter) {
    parameter_.store(parameter, std::memory_order_relaxed);
    char name[32];
    std::snprintf(name, sizeof name, "mCOM_TRD_%d",
                  static_cast<int>(g_thread_counter.fetch_add(1, std::memory_order_relaxed)));
    TolvaThreadRecord record{};
    record.entry = &ComThread::Entry;
    record.option = option_.load(std::memory_order_relaxed);
    record.priority = static_cast<int16_t>(priority_.load(std::memory_order_relaxed));
    // Marked running before the thread exists, so a Stop right after Start waits for the loop.
    running_.store(1, std::memory_order_release);
    TOLVA_HANDLE handle = 0;
    Tolva_Create_Thread(&handle, name, &record, this);
    // A 0 handle means no thread was made; running_ goes back to 0 so that Running reports no
    // loop.
    if (!handle) {
        running_.store(0, std::memory_order_release);
        return MCOM_E_START_THREAD;
    }
    handle_ = handle;
    return MCOM_OK;
}

Result ComThread::RequestStop() {
    stop_request_.store(1, std::memory_order_release);
    return MCOM_OK;
}

Result ComThread::Reserved9(int32_t, int32_t) { return MCOM_OK; }
Result ComThread::Reserved10(int32_t, int32_t) { return MCOM_OK; }

Result ComThread::Stop() {
    this->RequestStop();
    if (handle_) {
        WaitUntilLoopEnds();
        Tolva_Delete_Thread(handle_);
        handle_ = 0;
    }
    return MCOM_OK;
}

// Returns at once when running_ is already 0; otherwise it sleeps kStopPollMs (10 ms) between
// checks.
void ComThread::WaitUntilLoopEnds() {
    while (running_.load(std::memory_order_acquire) != 0) Tolva_Sleep(kStopPollMs);
}

int32_t ComThread::Entry(void* argument) {
    if (!argument) return 0;
    auto* self = static_cast<ComThread*>(argument);
    TOLVA_HANDLE current = 0;
    Tolva_Current_Thread(&current, 0, 0);
    Tolva_Set_Thread_Priority(current, static_cast<int16_t>(self->priority_.load(std::memory_order_relaxed)));
    // Start already set this before the thread existed; it is stored again from the thread itself.
    self->running_.store(1, std::memory_order_release);
    while (self->stop_request_.load(std::memory_order_acquire) == 0) {
        IRunnable* task = nullptr;
        {
            SemaphoreGuard guard(self->lock_);
            task = self->task_;
            // This reference keeps the task alive through Run, even if SetTask swaps it and
            // releases the old one meanwhile.
            if (task && !self->no_references_) task->AddRef();
        }
        // With no task the loop ends, and running_ drops to 0 just as it does after a stop
        // request.
        if (!task) break;
        task->Run(self->parameter_.load(std::memory_order_relaxed));
        if (!self->no_references_) task->Release();
    }
    self->running_.store(0, std::memory_order_release);
    return 0;
}

}  // namespace vfw
