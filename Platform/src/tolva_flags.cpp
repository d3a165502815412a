// Named event-flag groups: 32 bits guarded by a mutex, with waiters on a condition variable.
#include "tolva.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct FlagGroup {
    std::string name;
    int opens = 1;  // guarded by the registry mutex
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t bits = 0;
    bool deleted = false;  // set at the last delete so that waiters give up instead of hanging
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<FlagGroup>> by_name;
    std::unordered_map<TOLVA_HANDLE, std::shared_ptr<FlagGroup>> by_handle;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: detached threads may still call in
    return *instance;
}

// A reference that keeps the group alive for the length of one call even if it is deleted meanwhile.
std::shared_ptr<FlagGroup> find(TOLVA_HANDLE handle) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.by_handle.find(handle);
    return found == reg.by_handle.end() ? nullptr : found->second;
}

bool satisfied(int32_t mode, uint32_t bits, uint32_t pattern) {
    const bool wait_all = (mode & ~TOLVA_WAIT_CLEAR) == TOLVA_WAIT_AND;
    return wait_all ? (bits & pattern) == pattern : (bits & pattern) != 0;
}

}  // namespace

extern "C" {

int32_t Tolva_Create_Flag(TOLVA_HANDLE* flag, const char* name) {
    if (flag == nullptr) return TOLVA_ERROR;
    *flag = 0;
    if (name == nullptr) return TOLVA_ERROR;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.by_name.find(name);
    if (found != reg.by_name.end()) {
        ++found->second->opens;
        *flag = reinterpret_cast<TOLVA_HANDLE>(found->second.get());
        return TOLVA_OK;
    }
    auto group = std::make_shared<FlagGroup>();
    group->name = name;
    const auto handle = reinterpret_cast<TOLVA_HANDLE>(group.get());
    reg.by_name.emplace(group->name, group);
    reg.by_handle.emplace(handle, group);
    *flag = handle;
    return TOLVA_OK;
}

int32_t Tolva_Delete_Flag(TOLVA_HANDLE flag) {
    std::shared_ptr<FlagGroup> group;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        auto found = reg.by_handle.find(flag);
        if (found == reg.by_handle.end()) return TOLVA_ERROR;
        if (--found->second->opens > 0) return TOLVA_OK;
        group = found->second;
        reg.by_name.erase(group->name);
        reg.by_handle.erase(found);
    }
    {
        std::lock_guard lock(group->mutex);
        group->deleted = true;
    }
    group->changed.notify_all();
    return TOLVA_OK;
}

int32_t Tolva_Set_Flag(int32_t mode, uint32_t* scratch, TOLVA_HANDLE flag, uint32_t pattern) {
    if (mode != TOLVA_FLAG_SET && mode != TOLVA_FLAG_KEEP) return TOLVA_ERROR;
    std::shared_ptr<FlagGroup> group = find(flag);
    if (!group) return TOLVA_ERROR;
    uint32_t now;
    {
        std::lock_guard lock(group->mutex);
        if (mode == TOLVA_FLAG_SET) {
            group->bits |= pattern;
        } else {
            group->bits &= pattern;
        }
        now = group->bits;
    }
    // Clearing bits cannot satisfy anyone, so only an OR wakes the waiters.
    if (mode == TOLVA_FLAG_SET) group->changed.notify_all();
    if (scratch != nullptr) *scratch = now;
    return TOLVA_OK;
}

int32_t Tolva_Wait_Flag(int32_t mode, uint32_t* received, TOLVA_HANDLE flag, uint32_t pattern,
                        uint32_t timeout_ms) {
    if (pattern == 0) return TOLVA_ERROR;  // such a wait could never be told apart from a bug
    std::shared_ptr<FlagGroup> group = find(flag);
    if (!group) return TOLVA_ERROR;
    std::unique_lock lock(group->mutex);
    auto ready = [&] { return group->deleted || satisfied(mode, group->bits, pattern); };
    if (timeout_ms == TOLVA_WAIT_FOREVER) {
        group->changed.wait(lock, ready);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        if (!group->changed.wait_until(lock, deadline, ready)) return TOLVA_TIMEOUT;
    }
    if (group->deleted) return TOLVA_ERROR;
    if (received != nullptr) *received = group->bits;
    if ((mode & TOLVA_WAIT_CLEAR) != 0) group->bits &= ~pattern;
    return TOLVA_OK;
}

uint32_t Tolva_Peek_Flag(TOLVA_HANDLE flag) {
    std::shared_ptr<FlagGroup> group = find(flag);
    if (!group) return 0;
    std::lock_guard lock(group->mutex);
    return group->bits;
}

}  // extern "C"
