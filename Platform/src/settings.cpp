/*
 * Reads environment settings afresh on each call, picks the bundled data folder, and gives the
 * surface budget in MiB, falling back to 64 when the setting is unset, malformed or not positive.
 */
#include "settings.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "pc.h"

namespace vfw::platform {

std::optional<std::string> env_setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
}

static bool is_directory(const char* path) {
    struct stat info {};
    // An empty path is refused before stat is called, so an empty build path counts as missing.
    return path[0] != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string bundled_data_dir() {
    std::string dir = is_directory(VFW_BUILD_DATA_DIR) ? VFW_BUILD_DATA_DIR : VFW_INSTALL_DATA_DIR;
    strip_trailing_slashes(dir);
    return dir;
}

void strip_trailing_slashes(std::string& path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
}

}  // namespace vfw::platform

extern "C" {

int32_t PC_Get_Surface_Budget_MB(void) {
    // 64 MiB holds an 800x480 screen's layers many times over; a device with more memory raises it.
    constexpr int32_t kDefaultBudgetMb = 64;
    const auto setting = vfw::platform::env_setting("VFW_SURFACE_BUDGET_MB");
    if (!setting) return kDefaultBudgetMb;
    const std::string& text = *setting;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Any trailing text fails the end check, so "128" gives 128 but "128MB", "+128", "0", "-5" and
    // a value too large for int32_t all give 64.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return kDefaultBudgetMb;
    return value;
}

}  // extern "C"
