#include "settings.h"

#include <sys/stat.h>

#include <cstdlib>

namespace vfw::platform {

std::optional<std::string> env_setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
}

static bool is_directory(const char* path) {
    struct stat info {};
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
