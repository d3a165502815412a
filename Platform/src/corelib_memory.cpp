// Virtual memory: reservations are PROT_NONE mappings; committing opens pages of a reservation.
// The reservations are tracked so that a release with size 0 can give back the whole range.
#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <mutex>

#include "corelib.h"

namespace {

struct Reservations {
    std::mutex mutex;
    std::map<uintptr_t, size_t> by_base;  // base -> length in bytes (whole pages)
};

Reservations& reservations() {
    static Reservations* instance = new Reservations;  // never destroyed: outlives static destructors
    return *instance;
}

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

uintptr_t round_down(uintptr_t value) { return value & ~(page_size() - 1); }

// False when the rounding would wrap.
bool round_up(uintptr_t value, uintptr_t& rounded) {
    if (value > UINTPTR_MAX - (page_size() - 1)) return false;
    rounded = round_down(value + page_size() - 1);
    return true;
}

bool host_protection(uint32_t protect, int& prot) {
    switch (protect) {
        case CORE_PAGE_NOACCESS: prot = PROT_NONE; return true;
        case CORE_PAGE_READONLY: prot = PROT_READ; return true;
        case CORE_PAGE_READWRITE: prot = PROT_READ | PROT_WRITE; return true;
        default: return false;
    }
}

// The page range [first, end) covering [address, address + size), if it lies inside one reservation.
// Called with the reservations locked.
bool range_in_reservation(const std::map<uintptr_t, size_t>& map, void* address, size_t size, uintptr_t& first,
                          uintptr_t& end) {
    const auto start = reinterpret_cast<uintptr_t>(address);
    if (size > UINTPTR_MAX - start || !round_up(start + size, end)) return false;
    first = round_down(start);
    auto after = map.upper_bound(start);
    if (after == map.begin()) return false;
    const auto& [base, length] = *std::prev(after);
    return first >= base && end <= base + length;
}

void* map_range(size_t size, int prot) {
    uintptr_t length;
    if (!round_up(size, length)) return nullptr;
    void* mapped = mmap(nullptr, length, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    Reservations& all = reservations();
    std::lock_guard lock(all.mutex);
    all.by_base[reinterpret_cast<uintptr_t>(mapped)] = length;
    return mapped;
}

}  // namespace

extern "C" {

void* Core_Virtual_Alloc(void* address, size_t size, uint32_t type, uint32_t protect) {
    int prot;
    if (size == 0 || !host_protection(protect, prot)) return nullptr;
    switch (type) {
        case CORE_MEM_RESERVE:
            return address == nullptr ? map_range(size, PROT_NONE) : nullptr;
        case CORE_MEM_RESERVE | CORE_MEM_COMMIT:
            return address == nullptr ? map_range(size, prot) : nullptr;
        case CORE_MEM_COMMIT: {
            // Committing without an address reserves a range for it, as the device does.
            if (address == nullptr) return map_range(size, prot);
            Reservations& all = reservations();
            std::lock_guard lock(all.mutex);
            uintptr_t first, end;
            if (!range_in_reservation(all.by_base, address, size, first, end)) return nullptr;
            // Pages committed before keep their contents; fresh ones read as zero.
            if (mprotect(reinterpret_cast<void*>(first), end - first, prot) != 0) return nullptr;
            return reinterpret_cast<void*>(first);
        }
        default:
            return nullptr;
    }
}

int32_t Core_Virtual_Free(void* address, size_t size, uint32_t type) {
    if (address == nullptr) return 0;
    Reservations& all = reservations();
    std::lock_guard lock(all.mutex);
    if (type == CORE_MEM_RELEASE) {
        auto found = all.by_base.find(reinterpret_cast<uintptr_t>(address));
        if (size != 0 || found == all.by_base.end()) return 0;
        if (munmap(address, found->second) != 0) return 0;
        all.by_base.erase(found);
        return 1;
    }
    if (type == CORE_MEM_DECOMMIT) {
        // Size 0 at the base of a reservation decommits all of it.
        if (size == 0) {
            auto found = all.by_base.find(reinterpret_cast<uintptr_t>(address));
            if (found == all.by_base.end()) return 0;
            size = found->second;
        }
        uintptr_t first, end;
        if (!range_in_reservation(all.by_base, address, size, first, end)) return 0;
        auto* pages = reinterpret_cast<void*>(first);
        // Dropping the pages makes them read as zero when committed again.
        if (madvise(pages, end - first, MADV_DONTNEED) != 0) return 0;
        if (mprotect(pages, end - first, PROT_NONE) != 0) return 0;
        return 1;
    }
    return 0;
}

}  // extern "C"
