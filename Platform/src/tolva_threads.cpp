// TOLVA threads run on detached host threads. The platform's record of a thread is shared by the
// handle and the running thread, so giving up the handle never stops or strands the thread.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "settings.h"
#include "tolva.h"

namespace {

// One record per thread, shared by its handle and its running thread; release deletes it when
// references reach zero.
struct ThreadRecord {
    std::string name;
    int32_t option = 0;
    // Atomic so they can be stored and read without the registry lock; this file only stores them
    // and hands them back.
    std::atomic<int16_t> priority{0};
    std::atomic<uint32_t> quantum{0};
    TOLVA_THREAD_ENTRY entry = nullptr;
    void* argument = nullptr;
    // Guarded by the registry mutex.
    int references = 0;
    // Cleared by the first Tolva_Delete_Thread, so a second delete of the same handle fails
    // instead of dropping the running thread's reference.
    bool handle_held = false;  // threads adopted by Tolva_Current_Thread have no handle to give up
};

struct Registry {
    std::mutex mutex;
    std::unordered_set<ThreadRecord*> live;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: detached threads outlive statics
    return *instance;
}

TOLVA_HANDLE handle_of(ThreadRecord* record) { return reinterpret_cast<TOLVA_HANDLE>(record); }

// The decrement and the erase share the registry lock, so with_record never finds a record that is
// about to be freed; the delete itself happens after the lock is given back.
void release(ThreadRecord* record) {
    bool last;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        last = --record->references == 0;
        if (last) reg.live.erase(record);
    }
    if (last) delete record;
}

// Runs `action` on the record of a live handle while the record cannot go away.
template <typename Action>
int32_t with_record(TOLVA_HANDLE handle, Action action) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto* record = reinterpret_cast<ThreadRecord*>(handle);
    // The handle is the record's address, and it is only dereferenced once it is found in the live
    // set.
    if (handle == 0 || reg.live.count(record) == 0) return TOLVA_ERROR;
    action(*record);
    return TOLVA_OK;
}

thread_local ThreadRecord* t_current = nullptr;

// Owns the record of a host thread that TOLVA did not create, and gives it back at thread exit.
struct AdoptedRecord {
    ThreadRecord* record = nullptr;
    // Runs at thread exit. An adopted record holds a single reference, so this release frees it.
    ~AdoptedRecord() {
        if (record == nullptr) return;
        if (t_current == record) t_current = nullptr;
        release(record);
    }
};

void run_thread(ThreadRecord* record) {
    t_current = record;
    // Host thread names take at most 16 bytes including the terminator, hence 15 characters.
    pthread_setname_np(pthread_self(), record->name.substr(0, 15).c_str());  // the kernel's limit
    record->entry(record->argument);
    // Cleared before release so this thread never keeps a pointer to a freed record.
    t_current = nullptr;
    release(record);
}

}  // namespace

namespace vfw::platform {

bool record_thread_quantum(uintptr_t thread, uint32_t milliseconds) {
    return with_record(thread, [&](ThreadRecord& record) {
               record.quantum.store(milliseconds, std::memory_order_relaxed);
           }) == TOLVA_OK;
}

}  // namespace vfw::platform

extern "C" {

int32_t Tolva_Create_Thread(TOLVA_HANDLE* thread, const char* name, const TolvaThreadRecord* record,
                            void* argument) {
    if (thread == nullptr) return TOLVA_ERROR;
    *thread = 0;
    if (record == nullptr || record->entry == nullptr) return TOLVA_ERROR;
    auto* created = new (std::nothrow) ThreadRecord;
    if (created == nullptr) return TOLVA_ERROR;
    if (name != nullptr) created->name = name;
    created->option = record->option;
    created->priority.store(record->priority, std::memory_order_relaxed);
    created->entry = record->entry;
    created->argument = argument;
    // Whichever comes second, Tolva_Delete_Thread or the end of the thread, frees the record.
    created->references = 2;  // the handle and the running thread
    created->handle_held = true;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        reg.live.insert(created);
    }
    // If starting the thread throws, it never ran and holds no reference, so the record is removed
    // and deleted directly rather than through release.
    try {
        std::thread(run_thread, created).detach();
    } catch (const std::system_error&) {
        {
            Registry& reg = registry();
            std::lock_guard lock(reg.mutex);
            reg.live.erase(created);
        }
        delete created;
        return TOLVA_ERROR;
    }
    *thread = handle_of(created);
    return TOLVA_OK;
}

int32_t Tolva_Delete_Thread(TOLVA_HANDLE thread) {
    bool gave_up = false;
    const int32_t found = with_record(thread, [&](ThreadRecord& record) {
        gave_up = record.handle_held;
        record.handle_held = false;
    });
    if (found != TOLVA_OK || !gave_up) return TOLVA_ERROR;
    // Called outside with_record because release takes the registry lock itself. The handle's
    // reference, not yet given back, keeps the record alive even if the thread ended meanwhile.
    release(reinterpret_cast<ThreadRecord*>(thread));
    return TOLVA_OK;
}

int32_t Tolva_Current_Thread(TOLVA_HANDLE* thread, int32_t /*reserved1*/, int32_t /*reserved2*/) {
    if (thread == nullptr) return TOLVA_ERROR;
    if (t_current == nullptr) {
        // Built on the first adoption by this thread; it owns the new record's only reference.
        thread_local AdoptedRecord adopted;
        auto* record = new (std::nothrow) ThreadRecord;
        if (record == nullptr) {
            *thread = 0;
            return TOLVA_ERROR;
        }
        record->references = 1;
        {
            Registry& reg = registry();
            std::lock_guard lock(reg.mutex);
            reg.live.insert(record);
        }
        adopted.record = record;
        t_current = record;
    }
    *thread = handle_of(t_current);
    return TOLVA_OK;
}

int32_t Tolva_Set_Thread_Priority(TOLVA_HANDLE thread, int16_t priority) {
    return with_record(thread,
                       [&](ThreadRecord& record) { record.priority.store(priority, std::memory_order_relaxed); });
}

int32_t Tolva_Get_Thread_Priority(TOLVA_HANDLE thread, int16_t* priority) {
    if (priority == nullptr) return TOLVA_ERROR;
    return with_record(thread,
                       [&](ThreadRecord& record) { *priority = record.priority.load(std::memory_order_relaxed); });
}

int32_t Tolva_Get_Thread_Name(TOLVA_HANDLE thread, char* name, uint32_t size) {
    if (name == nullptr || size == 0) return TOLVA_ERROR;
    return with_record(thread, [&](ThreadRecord& record) {
        // Copies at most size - 1 characters and always terminates: with size 4, "worker" becomes
        // "wor".
        const size_t length = record.name.size() < size - 1 ? record.name.size() : size - 1;
        std::memcpy(name, record.name.data(), length);
        name[length] = '\0';
    });
}

int32_t Tolva_Get_Thread_Option(TOLVA_HANDLE thread, int32_t* option) {
    if (option == nullptr) return TOLVA_ERROR;
    return with_record(thread, [&](ThreadRecord& record) { *option = record.option; });
}

void Tolva_Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // extern "C"
