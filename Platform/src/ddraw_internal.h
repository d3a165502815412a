// The platform's own built-in modules, found by Core_Load_Library after the registered ones.
#ifndef PLATFORM_SRC_DDRAW_INTERNAL_H
#define PLATFORM_SRC_DDRAW_INTERNAL_H

namespace vfw::platform {

// The entries of "DDraw.DLL": "DirectDrawCreate" (a DDRAW_CREATE), null for any other name.
void* ddraw_module_entry(const char* name);

}  // namespace vfw::platform

#endif
