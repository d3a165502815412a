// Internal helpers shared by the platform sources; not part of the engine's interface.
#ifndef PLATFORM_SRC_SETTINGS_H
#define PLATFORM_SRC_SETTINGS_H

#include <stdint.h>

#include <optional>
#include <string>

namespace vfw::platform {

// The value of an environment setting, read now (tests and hosts change them at run time).
// An empty value counts as unset.
std::optional<std::string> env_setting(const char* name);

// The bundled data folder (no trailing '/'): the build tree's copy while it exists, else the
// installed one.
std::string bundled_data_dir();

// Removes every trailing '/' (so "a//" and "a" name the same folder).
void strip_trailing_slashes(std::string& path);

// Records the scheduling quantum of a TOLVA thread handle; false for an unknown handle.
bool record_thread_quantum(uintptr_t thread, uint32_t milliseconds);

}  // namespace vfw::platform

#endif
