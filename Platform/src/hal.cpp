// The HAL: processor information, physical registers and contiguous memory, from a physical-memory
// device on real hardware or from the simulated board (hal_lcd.cpp).
#include "hal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "hal_internal.h"
#include "pc.h"
#include "settings.h"

namespace vfw::platform::hal {
namespace {

constexpr uint64_t kDefaultBudgetMb = 64;
constexpr uint64_t kLargestBudgetMb = 4096;
constexpr uint64_t kLargestRegisterMapping = uint64_t{1} << 20;

// Leading spaces and tabs are cut, and trailing spaces, tabs, CR and LF. Text with nothing else
// gives an empty string.
std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The machine's own processor name: the first name line of /proc/cpuinfo, else uname's machine.
std::string MachineProcessorName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = Trim(std::string_view(line).substr(0, colon));
        // These keys cover the name lines used by different architectures' cpuinfo formats. The
        // first line with a non-empty value wins.
        if (key == "model name" || key == "Processor" || key == "cpu model") {
            std::string value = Trim(std::string_view(line).substr(colon + 1));
            if (!value.empty()) return value;
        }
    }
    struct utsname names {};
    if (::uname(&names) == 0) return names.machine;
    return "unknown";
}

std::string ProcessorName() {
    if (auto setting = env_setting("VFW_PROCESSOR")) return *setting;
    return MachineProcessorName();
}

bool SimulatedBoard() {
    // A physical-memory device always overrides simulation, which otherwise depends on the
    // processor setting alone.
    if (env_setting("VFW_PHYSICAL_MEMORY")) return false;
    const auto setting = env_setting("VFW_PROCESSOR");
    return setting && setting->find("S3C2443") != std::string::npos;
}

// UTF-16 units of `text` into `out` (room for `units`, NUL-terminated); bytes outside ASCII
// become '?' (a processor name is ASCII).
void PutName(uint8_t* out, size_t units, const std::string& text) {
    // At most units - 1 characters are written, in host byte order. No terminator is stored, so
    // the caller must have zeroed the buffer.
    const size_t n = std::min(text.size(), units - 1);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const uint16_t unit = c < 0x80 ? c : '?';
        std::memcpy(out + 2 * i, &unit, 2);
    }
}

bool ParseNumber(std::string_view text, uint64_t* value) {
    int base = 10;
    // A "0x" prefix switches to hexadecimal. "0x" alone is parsed as decimal and fails on the 'x',
    // because the whole text must be consumed.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// ---- real hardware: everything through the physical-memory device ----

struct Mapping {
    uint8_t* base;     // what mmap gave
    size_t length;
    uint8_t* address;  // what the caller got (base + offset in the page)
};

struct Device {
    std::mutex mutex;
    std::vector<Mapping> mappings;
    std::vector<Block> blocks;  // sorted by physical address
    uint64_t used = 0;
};

// Allocated once and never freed, like the GDI state.
Device& TheDevice() {
    static Device* device = new Device;
    return *device;
}

// The caller holds d.mutex. For example, physical 0x12345 with 4096-byte pages maps from 0x12000
// with length 0x345 + size, and returns base + 0x345. Closing the descriptor after mmap leaves the
// mapping in place.
uint8_t* MapDeviceRange(Device& d, const std::string& path, uint64_t physical, uint64_t size) {
    const long page_size = ::sysconf(_SC_PAGESIZE);
    const uint64_t page = page_size > 0 ? static_cast<uint64_t>(page_size) : 4096;
    const uint64_t start = physical & ~(page - 1);
    const uint64_t length = physical - start + size;
    if (start > static_cast<uint64_t>(INT64_MAX) || length > SIZE_MAX) return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                        static_cast<off_t>(start));
    ::close(fd);
    if (base == MAP_FAILED) return nullptr;
    uint8_t* address = static_cast<uint8_t*>(base) + (physical - start);
    d.mappings.push_back({static_cast<uint8_t*>(base), static_cast<size_t>(length), address});
    return address;
}

// Looks up the address handed to the caller, and unmaps from the page-aligned base that mmap
// returned.
bool UnmapDeviceRange(Device& d, void* address) {
    const auto found = std::find_if(d.mappings.begin(), d.mappings.end(),
                                    [&](const Mapping& m) { return m.address == address; });
    if (found == d.mappings.end()) return false;
    ::munmap(found->base, found->length);
    d.mappings.erase(found);
    return true;
}

// The reserved physical range of VFW_PHYSICAL_POOL, or none.
std::optional<std::pair<uint64_t, uint64_t>> Pool() {
    const auto setting = env_setting("VFW_PHYSICAL_POOL");
    if (!setting) return std::nullopt;
    const std::string_view text = *setting;
    const size_t comma = text.find(',');
    uint64_t base = 0, size = 0;
    if (comma == std::string_view::npos || !ParseNumber(text.substr(0, comma), &base) ||
        !ParseNumber(text.substr(comma + 1), &size) || size == 0 || base > UINT64_MAX - size) {
        ReportSettingOnce("VFW_PHYSICAL_POOL", *setting, "BASE,SIZE of a reserved physical range");
        return std::nullopt;
    }
    return std::make_pair(base, size);
}

}  // namespace

// Looks for the lowest aligned start in [base, limit) that holds `size` bytes between the sorted
// blocks. For example, with base 0x1000, one block [0x1000, 0x2000), align 0x1000 and size 0x1000:
// 0x1000 collides, so the candidate moves to 0x2000, which is then checked against the limit.
// Blocks out of order would give wrong answers.
std::optional<uint64_t> FindRoom(const std::vector<Block>& blocks, uint64_t base, uint64_t limit,
                                 uint64_t align, uint64_t size) {
    if (align == 0 || size == 0 || limit < base) return std::nullopt;
    auto round_up = [&](uint64_t value) -> std::optional<uint64_t> {
        const uint64_t rest = value % align;
        if (rest == 0) return value;
        // Rounding up past 2^64 leaves no candidate at all.
        if (value > UINT64_MAX - (align - rest)) return std::nullopt;
        return value + (align - rest);
    };
    std::optional<uint64_t> candidate = round_up(base);
    for (const Block& b : blocks) {
        if (!candidate) return std::nullopt;
        if (*candidate <= limit && size <= limit - *candidate && *candidate + size <= b.physical) break;
        if (b.physical + b.size > *candidate) candidate = round_up(b.physical + b.size);
    }
    if (!candidate || *candidate > limit || size > limit - *candidate) return std::nullopt;
    return candidate;
}

uint64_t BudgetBytes() {
    uint64_t mb = kDefaultBudgetMb;
    if (const auto setting = env_setting("VFW_PHYSICAL_BUDGET_MB")) {
        uint64_t value = 0;
        if (ParseNumber(*setting, &value) && value >= 1 && value <= kLargestBudgetMb) {
            mb = value;
        } else {
            ReportSettingOnce("VFW_PHYSICAL_BUDGET_MB", *setting, "1 to 4096 (MiB); using 64");
        }
    }
    // Mebibytes to bytes: the default 64 << 20 is 67108864.
    return mb << 20;
}

void ReportSettingOnce(const char* name, const std::string& value, const char* expected) {
    static std::mutex mutex;
    static std::set<std::string>* told = new std::set<std::string>;
    std::lock_guard lock(mutex);
    // The key is name=value, so each distinct bad value is reported once per process.
    if (!told->insert(std::string(name) + "=" + value).second) return;
    PC_Report("%s=%s is not understood: expected %s", name, value.c_str(), expected);
}

}  // namespace vfw::platform::hal

using namespace vfw::platform;
using namespace vfw::platform::hal;

extern "C" {

int32_t Hal_Get_Processor_Info(uint32_t code, void* out, uint32_t out_size, uint32_t* returned) {
    if (returned) *returned = 0;
    // *returned stays 0 on every failure. The buffer is zeroed first, so unwritten name units act
    // as terminators.
    if (code != HAL_IOCTL_PROCESSOR_INFO || out == nullptr || out_size < HAL_PROCESSOR_INFO_SIZE) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(out);
    std::memset(bytes, 0, HAL_PROCESSOR_INFO_SIZE);
    const uint16_t version = 1;
    std::memcpy(bytes, &version, 2);
    struct utsname names {};
    if (::uname(&names) == 0) PutName(bytes + 2, HAL_PROCESSOR_NAME_UNITS, names.machine);
    PutName(bytes + HAL_PROCESSOR_NAME_OFFSET, HAL_PROCESSOR_NAME_UNITS, ProcessorName());
    if (returned) *returned = HAL_PROCESSOR_INFO_SIZE;
    return 1;
}

void* Hal_Map_Physical(uint64_t physical, size_t size) {
    if (size == 0) return nullptr;
    if (const auto device = env_setting("VFW_PHYSICAL_MEMORY")) {
        // Register mappings are limited to 1 MiB and must not wrap the address space.
        if (size > kLargestRegisterMapping || physical > UINT64_MAX - size) return nullptr;
        Device& d = TheDevice();
        std::lock_guard lock(d.mutex);
        return MapDeviceRange(d, *device, physical, size);
    }
    if (SimulatedBoard()) return LcdMap(physical, size);
    return nullptr;
}

int32_t Hal_Unmap_Physical(void* address) {
    if (address == nullptr) return 0;
    // The simulated board's mappings are tried first. Everything else is looked up in the device's
    // mapping list.
    if (LcdUnmap(address)) return 1;
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    // Contiguous memory is given back by Hal_Free_Physical, not here.
    for (const Block& b : d.blocks) {
        if (b.address == address) return 0;
    }
    return UnmapDeviceRange(d, address) ? 1 : 0;
}

void* Hal_Alloc_Physical(size_t size, uint32_t alignment_mask, uint64_t* physical) {
    if (size == 0 || physical == nullptr) return nullptr;
    // 2^k - 1 with k <= 30.
    if (alignment_mask > 0x3FFFFFFFu || (alignment_mask & (alignment_mask + 1u)) != 0) return nullptr;
    const uint64_t align = std::max<uint64_t>(uint64_t{alignment_mask} + 1, 4096);
    const uint64_t budget = BudgetBytes();
    if (size > budget) return nullptr;
    if (const auto device = env_setting("VFW_PHYSICAL_MEMORY")) {
        const auto pool = Pool();
        if (!pool) return nullptr;
        Device& d = TheDevice();
        std::lock_guard lock(d.mutex);
        // std::min keeps the subtraction from wrapping if use ever exceeds the budget.
        if (size > budget - std::min(budget, d.used)) return nullptr;
        const auto at = FindRoom(d.blocks, pool->first, pool->first + pool->second, align, size);
        if (!at) return nullptr;
        uint8_t* address = MapDeviceRange(d, *device, *at, size);
        if (!address) return nullptr;
        const Block block{*at, size, address};
        // Inserting in address order keeps blocks sorted for FindRoom.
        d.blocks.insert(std::upper_bound(d.blocks.begin(), d.blocks.end(), block,
                                         [](const Block& a, const Block& b) { return a.physical < b.physical; }),
                        block);
        d.used += size;
        *physical = *at;
        return address;
    }
    if (SimulatedBoard()) return LcdAlloc(size, align, physical);
    return nullptr;
}

int32_t Hal_Free_Physical(void* address) {
    if (address == nullptr) return 0;
    if (LcdFree(address)) return 1;
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    const auto found = std::find_if(d.blocks.begin(), d.blocks.end(),
                                    [&](const Block& b) { return b.address == address; });
    if (found == d.blocks.end()) return 0;
    // The mapping and the block are both removed, and the used total is reduced by the block's
    // size, so the budget can be reused.
    UnmapDeviceRange(d, address);
    d.used -= found->size;
    d.blocks.erase(found);
    return 1;
}

void Hal_Yield(void) {
    // Off the simulated board this only yields the calling thread.
    if (SimulatedBoard()) {
        LcdYield();
    } else {
        std::this_thread::yield();
    }
}

// The argument is ignored; the simulated board's hook runs only when simulation is on.
void Hal_Present_Routine(int32_t) {
    if (SimulatedBoard()) LcdEnter();
}

}  // extern "C"
