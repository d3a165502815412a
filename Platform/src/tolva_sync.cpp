// Binary semaphores: one holder at a time. Not recursive, so a holder that obtains again blocks
// exactly as it would on the device; any thread may release.
#include "tolva.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Semaphore {
    std::string name;  // kept for debugging only
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    bool deleted = false;  // wakes and fails the waiters of a deleted semaphore
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<TOLVA_HANDLE, std::shared_ptr<Semaphore>> by_handle;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: detached threads may still call in
    return *instance;
}

std::shared_ptr<Semaphore> find(TOLVA_HANDLE handle) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.by_handle.find(handle);
    return found == reg.by_handle.end() ? nullptr : found->second;
}

int32_t remove(TOLVA_HANDLE handle) {
    std::shared_ptr<Semaphore> semaphore;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        auto found = reg.by_handle.find(handle);
        if (found == reg.by_handle.end()) return TOLVA_ERROR;
        semaphore = std::move(found->second);
        reg.by_handle.erase(found);
    }
    {
        std::lock_guard lock(semaphore->mutex);
        semaphore->deleted = true;
    }
    semaphore->released.notify_all();
    return TOLVA_OK;
}

}  // namespace

extern "C" {

// Named semaphores need no preparation on this host.
int32_t Tolva_Prepare_Semaphore(const char* /*name*/) { return TOLVA_OK; }

int32_t Tolva_Create_Semaphore(TOLVA_HANDLE* semaphore, const char* name) {
    if (semaphore == nullptr) return TOLVA_ERROR;
    auto created = std::make_shared<Semaphore>();
    if (name != nullptr) created->name = name;
    const auto handle = reinterpret_cast<TOLVA_HANDLE>(created.get());
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.by_handle.emplace(handle, std::move(created));
    *semaphore = handle;
    return TOLVA_OK;
}

int32_t Tolva_Obtain_Semaphore(TOLVA_HANDLE semaphore) {
    std::shared_ptr<Semaphore> found = find(semaphore);
    if (!found) return TOLVA_ERROR;
    std::unique_lock lock(found->mutex);
    found->released.wait(lock, [&] { return found->deleted || !found->held; });
    if (found->deleted) return TOLVA_ERROR;
    found->held = true;
    return TOLVA_OK;
}

int32_t Tolva_Release_Semaphore(TOLVA_HANDLE semaphore) {
    std::shared_ptr<Semaphore> found = find(semaphore);
    if (!found) return TOLVA_ERROR;
    {
        std::lock_guard lock(found->mutex);
        if (!found->held) return TOLVA_ERROR;  // a binary semaphore cannot count past one
        found->held = false;
    }
    found->released.notify_one();
    return TOLVA_OK;
}

int32_t Tolva_Delete_Semaphore(TOLVA_HANDLE* semaphore, const char* /*name*/) {
    if (semaphore == nullptr) return TOLVA_ERROR;
    const int32_t result = remove(*semaphore);
    *semaphore = 0;
    return result;
}

int32_t Tolva_Close_Semaphore(TOLVA_HANDLE semaphore) { return remove(semaphore); }

}  // extern "C"
