// Dynamic libraries. Modules linked into the engine are registered by name and found before the
// file system, so the engine's device-style library names resolve without any file on disk.
#include <dlfcn.h>

#include <cctype>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "corelib.h"
#include "ddraw_internal.h"

namespace {

struct Module {
    CORE_MODULE_LOOKUP lookup = nullptr;  // built-in modules
    void* library = nullptr;              // modules loaded from the file system
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, CORE_MODULE_LOOKUP> builtins;  // by key_of(name)
    std::unordered_set<Module*> loaded;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: outlives static destructors
    return *instance;
}

// "\\Folder\\Name.EXT" and "name.ext" are the same module.
std::string key_of(const std::string& name) {
    const size_t folder = name.find_last_of("/\\");
    std::string key = folder == std::string::npos ? name : name.substr(folder + 1);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

bool to_utf8(const CORE_WCHAR* text, std::string& out) {
    if (text == nullptr) return false;
    size_t units = 0;
    while (text[units] != 0) ++units;
    out.assign(units * 3 + 1, '\0');  // one unit never takes more than three bytes
    const int32_t written = Core_Wide_To_Utf8(text, out.data(), out.size());
    if (written < 0) return false;
    out.resize(static_cast<size_t>(written));
    return true;
}

}  // namespace

extern "C" {

int32_t Core_Register_Builtin_Module(const char* name, CORE_MODULE_LOOKUP lookup) {
    if (name == nullptr || name[0] == '\0' || lookup == nullptr) return -1;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.builtins[key_of(name)] = lookup;
    return 0;
}

int32_t Core_Unregister_Builtin_Module(const char* name) {
    if (name == nullptr) return -1;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.builtins.erase(key_of(name)) == 1 ? 0 : -1;
}

CORE_HANDLE Core_Load_Library(const CORE_WCHAR* name) {
    std::string path;
    if (!to_utf8(name, path) || path.empty()) return 0;
    auto* module = new (std::nothrow) Module;
    if (module == nullptr) return 0;
    Registry& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        auto found = reg.builtins.find(key_of(path));
        CORE_MODULE_LOOKUP lookup = found != reg.builtins.end() ? found->second : nullptr;
        // The platform's own modules come after the registered ones, so a host can stand in for them.
        if (lookup == nullptr && key_of(path) == "ddraw.dll") lookup = &vfw::platform::ddraw_module_entry;
        if (lookup != nullptr) {
            module->lookup = lookup;
            reg.loaded.insert(module);
            return reinterpret_cast<CORE_HANDLE>(module);
        }
    }
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    module->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->library == nullptr) {
        delete module;
        return 0;
    }
    std::lock_guard lock(reg.mutex);
    reg.loaded.insert(module);
    return reinterpret_cast<CORE_HANDLE>(module);
}

void* Core_Get_Proc_Address(CORE_HANDLE handle, const CORE_WCHAR* entry_name) {
    std::string entry;
    if (handle == 0 || !to_utf8(entry_name, entry)) return nullptr;
    CORE_MODULE_LOOKUP lookup;
    void* library;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        auto* module = reinterpret_cast<Module*>(handle);
        if (reg.loaded.count(module) == 0) return nullptr;
        lookup = module->lookup;
        library = module->library;
    }
    // The lookups run unlocked: a lookup may itself load libraries. The library stays open until
    // Core_Free_Library, which the caller does not race with its own use of the handle.
    return lookup != nullptr ? lookup(entry.c_str()) : dlsym(library, entry.c_str());
}

int32_t Core_Free_Library(CORE_HANDLE handle) {
    if (handle == 0) return 0;
    auto* module = reinterpret_cast<Module*>(handle);
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        if (reg.loaded.erase(module) == 0) return 0;
    }
    const bool closed = module->library == nullptr || dlclose(module->library) == 0;
    delete module;
    return closed ? 1 : 0;
}

}  // extern "C"
