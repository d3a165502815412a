/*
 * Wraps a named Tolva semaphore as a lock component: the constructor names, prepares and creates
 * it, and Lock and Unlock obtain and release it, keeping held_ as a relaxed flag for observation.
 */
#include "platform/ComSemaphore.h"

#include <atomic>
#include <cstdio>

#include "tolva.h"

namespace vfw {
namespace {
std::atomic<uint32_t> g_semaphore_counter{0};
}

ComSemaphore::ComSemaphore() {
    // The 9-character prefix leaves room for five digits in the 15 bytes of name_; snprintf cuts
    // longer numbers short.
    std::snprintf(name_, sizeof name_, "mCOM_SEM_%d",
                  static_cast<int>(g_semaphore_counter.fetch_add(1, std::memory_order_relaxed)));
    Tolva_Prepare_Semaphore(name_);
    TOLVA_HANDLE handle = 0;
    Tolva_Create_Semaphore(&handle, name_);
    handle_ = handle;
}

ComSemaphore::~ComSemaphore() {
    if (handle_) {
        TOLVA_HANDLE handle = handle_;
        Tolva_Delete_Semaphore(&handle, name_);
        handle_ = 0;
        name_[0] = '\0';
    }
}

Result ComSemaphore::Lock() {
    // A create that gives no handle leaves handle_ at 0, so both calls then return
    // MCOM_E_NOT_READY.
    if (!handle_) return MCOM_E_NOT_READY;
    Tolva_Obtain_Semaphore(handle_);
    held_.store(1, std::memory_order_relaxed);
    return MCOM_OK;
}

Result ComSemaphore::Unlock() {
    if (!handle_) return MCOM_E_NOT_READY;
    // Cleared before the release, so that the next holder's store of 1 is not followed by this 0.
    held_.store(0, std::memory_order_relaxed);
    Tolva_Release_Semaphore(handle_);
    return MCOM_OK;
}

}  // namespace vfw
