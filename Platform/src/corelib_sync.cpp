// Interlocked operations, critical sections, events, the tick count and thread quanta.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "corelib.h"
#include "settings.h"

// The critical section holds a pthread mutex built by placement new in its opaque bytes, so that
// storage must be at least as large and as aligned as pthread_mutex_t.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CORE_CRITICAL_SECTION),
              "the host mutex must fit in CORE_CRITICAL_SECTION");
static_assert(alignof(pthread_mutex_t) <= alignof(CORE_CRITICAL_SECTION),
              "CORE_CRITICAL_SECTION must be aligned for the host mutex");

namespace {

// Valid only after Core_Initialize_Critical_Section has constructed the mutex in these bytes;
// launder yields a pointer to that object.
pthread_mutex_t* mutex_of(CORE_CRITICAL_SECTION* section) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(section->opaque));
}

// A manual-reset event stays signalled until Core_Reset_Event, while an auto-reset event is
// cleared by the one waiter that takes the signal; every field is read and written under this
// mutex.
struct Event {
    std::mutex mutex;
    std::condition_variable signalled;
    bool manual_reset = false;
    bool state = false;
    bool closed = false;  // fails the waiters of a closed event instead of leaving them hanging
};

// Keyed by the Event's own address. Shared ownership lets a waiter that already holds the Event
// keep it alive after Core_Close_Event removes it here.
struct Registry {
    std::mutex mutex;
    std::unordered_map<CORE_HANDLE, std::shared_ptr<Event>> by_handle;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: detached threads may still call in
    return *instance;
}

// Copies the shared pointer under the registry lock; a handle that is unknown or already closed
// yields null.
std::shared_ptr<Event> find(CORE_HANDLE handle) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.by_handle.find(handle);
    return found == reg.by_handle.end() ? nullptr : found->second;
}

}  // namespace

extern "C" {

int32_t Core_Interlocked_Increment(volatile int32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

int32_t Core_Interlocked_Decrement(volatile int32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

int32_t Core_Interlocked_Exchange(volatile int32_t* value, int32_t with) {
    return __atomic_exchange_n(value, with, __ATOMIC_SEQ_CST);
}

// Returns the value found before the call, which equals compare exactly when the swap took place.
int32_t Core_Interlocked_Compare_Exchange(volatile int32_t* value, int32_t with, int32_t compare) {
    __atomic_compare_exchange_n(value, &compare, with, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return compare;  // on failure the builtin stored the value it found there
}

void Core_Initialize_Critical_Section(CORE_CRITICAL_SECTION* section) {
    if (section == nullptr) return;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so a thread that already owns the section may enter again, but it must leave once
    // for each entry.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    auto* mutex = new (section->opaque) pthread_mutex_t;
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void Core_Delete_Critical_Section(CORE_CRITICAL_SECTION* section) {
    if (section != nullptr) pthread_mutex_destroy(mutex_of(section));
}

void Core_Enter_Critical_Section(CORE_CRITICAL_SECTION* section) {
    if (section != nullptr) pthread_mutex_lock(mutex_of(section));
}

void Core_Leave_Critical_Section(CORE_CRITICAL_SECTION* section) {
    if (section != nullptr) pthread_mutex_unlock(mutex_of(section));
}

CORE_HANDLE Core_Create_Event(int32_t manual_reset, int32_t initial_state) {
    auto event = std::make_shared<Event>();
    event->manual_reset = manual_reset != 0;
    event->state = initial_state != 0;
    const auto handle = reinterpret_cast<CORE_HANDLE>(event.get());
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.by_handle.emplace(handle, std::move(event));
    return handle;
}

int32_t Core_Set_Event(CORE_HANDLE handle) {
    std::shared_ptr<Event> event = find(handle);
    if (!event) return 0;
    {
        std::lock_guard lock(event->mutex);
        // Setting the state under the event's lock means a waiter that is testing its predicate
        // cannot miss the signal.
        event->state = true;
    }
    // An auto-reset event lets exactly one waiter through, so waking more would only cost time.
    if (event->manual_reset) {
        event->signalled.notify_all();
    } else {
        event->signalled.notify_one();
    }
    return 1;
}

int32_t Core_Reset_Event(CORE_HANDLE handle) {
    std::shared_ptr<Event> event = find(handle);
    if (!event) return 0;
    std::lock_guard lock(event->mutex);
    event->state = false;
    return 1;
}

// A wait with timeout 0 tests the state once and returns CORE_WAIT_TIMEOUT if it is unsignalled.
// The wait ends on a signal or on close, and an event closed during the wait returns
// CORE_WAIT_FAILED.
uint32_t Core_Wait_For_Event(CORE_HANDLE handle, uint32_t timeout_ms) {
    std::shared_ptr<Event> event = find(handle);
    if (!event) return CORE_WAIT_FAILED;
    std::unique_lock lock(event->mutex);
    auto ready = [&] { return event->closed || event->state; };
    if (timeout_ms == CORE_INFINITE) {
        event->signalled.wait(lock, ready);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        if (!event->signalled.wait_until(lock, deadline, ready)) return CORE_WAIT_TIMEOUT;
    }
    if (event->closed) return CORE_WAIT_FAILED;
    // The auto-reset signal is taken under the lock, so for each Core_Set_Event at most one waiter
    // gets past this point.
    if (!event->manual_reset) event->state = false;
    return CORE_WAIT_OBJECT_0;
}

// Removal from the registry comes first, so later waits fail in find; marking the event closed
// then wakes the waiters already inside, and each of them returns CORE_WAIT_FAILED.
int32_t Core_Close_Event(CORE_HANDLE handle) {
    std::shared_ptr<Event> event;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        auto found = reg.by_handle.find(handle);
        if (found == reg.by_handle.end()) return 0;
        event = std::move(found->second);
        reg.by_handle.erase(found);
    }
    {
        std::lock_guard lock(event->mutex);
        event->closed = true;
    }
    event->signalled.notify_all();
    return 1;
}

// The milliseconds are cut to 32 bits and wrap about every 49.7 days; the steady clock has no
// fixed epoch, so only differences between two ticks mean anything.
uint32_t Core_Get_Tick_Count(void) {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

int32_t Core_Set_Thread_Quantum(uintptr_t thread, uint32_t milliseconds) {
    return vfw::platform::record_thread_quantum(thread, milliseconds) ? 1 : 0;
}

}  // extern "C"
