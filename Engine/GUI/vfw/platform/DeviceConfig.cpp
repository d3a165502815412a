/*
 * Holds the process-wide device configuration and builds it from a tag-based description.
 * DeviceConfig keeps two referenced display slots and two referenced driver entries. Each
 * DriverEntry asks the registered DisplayFactory for a display and files it back through the
 * configuration's IDisplayList interface. LoadDeviceConfig, under g_config_mutex, creates the lock
 * and reads gmi.conf for the current root and screen size, or falls back to the built-in text. It
 * then parses the text with ApplyDeviceDescription, which cuts it with NUL terminators.
 * GetDeviceConfig hands out a referenced IDeviceConfig, and FreeDeviceConfig drops the global
 * configuration.
 */
#include "platform/DeviceConfig.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "corelib.h"
#include "pc.h"
#include "platform/DisplayInterface.h"
#include "platform/IndexCallback.h"
#include "platform/PlatformComponents.h"
#include "tolva.h"
#include "vfw.h"

namespace vfw {

// Each element is closed with <Name/> rather than </Name>, and the parser below searches for
// exactly these spellings; the <Desc> here is empty.
const char kBuiltInDeviceDescription[] =
    "<Driver><Path>AuDrv.dll<Path/><Desc><Desc/><Display><size>8000K<size/><Screen><name>TolvaWindow<name/>"
    "<width>800<width/><height>480<height/><vsync>70<vsync/><surfaceCnt>6<surfaceCnt/><render>GDI<render/>"
    "<Screen/><Display/><Driver/>";

// ---- DeviceConfig ----

DeviceConfig::~DeviceConfig() {
    for (IDisplay*& d : displays_) ReleaseAndClear(d);
    for (IComponent*& e : drivers_) ReleaseAndClear(e);
}

Result DeviceConfig::ForEachDisplay(IComponent* callback, intptr_t value) {
    if (!callback) return MCOM_E_BAD_ARGUMENT;
    // Calls back once for each filled display slot, passing its index and the caller's value; the
    // callback is cast to IIndexCallback without a QueryInterface.
    for (int32_t i = 0; i < kConfigSlots; ++i) {
        if (displays_[i]) static_cast<IIndexCallback*>(callback)->Call(i, value);
    }
    return MCOM_OK;
}

Result DeviceConfig::GetDisplay(int32_t index, IDisplay** out) {
    if (index < 0 || index >= kConfigSlots || !out) return MCOM_E_BAD_ARGUMENT;
    *out = displays_[index];
    // An empty slot fails with *out already set to null.
    if (!*out) return MCOM_E_BAD_ARGUMENT;
    (*out)->AddRef();
    return MCOM_OK;
}

Result DeviceConfig::AddDriver(const char* path, const char* description, int32_t* out_index) {
    (void)description;  // required by the file format, not used: the drivers are built in
    if (!path || !out_index) return MCOM_E_BAD_ARGUMENT;
    int32_t slot = -1;
    for (int32_t i = 0; i < kConfigSlots && slot < 0; ++i) {
        if (!drivers_[i]) slot = i;
    }
    if (slot < 0) return MCOM_E_NO_RESOURCE;
    // The entry keeps an unreferenced pointer to this configuration's IDisplayList face; the
    // AddRef and Release around its construction cancel out.
    IDisplayList* list = this;
    list->AddRef();
    DriverEntry* entry = NewComponent<DriverEntry>(list);
    list->Release();
    if (!entry) return MCOM_E_ENTRY_FAILED;
    // The entry's starting count of 1 becomes the configuration's reference.
    drivers_[slot] = entry;
    *out_index = slot;
    return MCOM_OK;
}

Result DeviceConfig::RemoveDriver(uint32_t index) {
    if (index >= static_cast<uint32_t>(kConfigSlots)) return MCOM_E_BAD_ARGUMENT;
    if (!drivers_[index]) return MCOM_E_NO_ENTRY;
    ReleaseAndClear(drivers_[index]);
    return MCOM_OK;
}

Result DeviceConfig::GetDriver(uint32_t index, IComponent** out) {
    if (!out || index >= static_cast<uint32_t>(kConfigSlots)) return MCOM_E_BAD_ARGUMENT;
    if (!drivers_[index]) return MCOM_E_NO_ENTRY;
    drivers_[index]->AddRef();
    *out = drivers_[index];
    return MCOM_OK;
}

Result DeviceConfig::AddDisplay(IDisplay* display, int32_t* out_index) {
    if (!display || !out_index) return MCOM_E_BAD_ARGUMENT;
    for (int32_t i = 0; i < kConfigSlots; ++i) {
        if (!displays_[i]) {
            display->AddRef();
            displays_[i] = display;
            *out_index = i;
            return MCOM_OK;
        }
    }
    return MCOM_E_NO_RESOURCE;
}

Result DeviceConfig::RemoveDisplay(uint32_t index) {
    if (index >= static_cast<uint32_t>(kConfigSlots) || !displays_[index]) return MCOM_E_BAD_ARGUMENT;
    ReleaseAndClear(displays_[index]);
    return MCOM_OK;
}

// ---- DriverEntry ----

namespace {
std::atomic<DisplayFactory> g_display_factory{nullptr};
}  // namespace

void SetDisplayFactory(DisplayFactory factory) { g_display_factory.store(factory, std::memory_order_release); }

Result DriverEntry::CreateDisplay(const char* text, int32_t* out_index) {
    if (!text || !out_index) return MCOM_E_BAD_ARGUMENT;
    const DisplayFactory make = g_display_factory.load(std::memory_order_acquire);
    if (!make) return MCOM_E_NOT_SUPPORTED;
    // The factory receives the entry's IDriverEntry face and the text of one <Display> element.
    IDisplay* display = make(static_cast<IDriverEntry*>(this), text);
    if (!display) return MCOM_E_NO_RESOURCE;
    const Result r = list_->AddDisplay(display, out_index);
    display->Release();  // the configuration keeps its own reference
    return r;
}

Result DriverEntry::RemoveDisplay(uint32_t index) { return list_->RemoveDisplay(index); }

// ---- reading ----

namespace {

// Finds `tag` in [from, end) of a NUL-terminated region; null when absent.
char* Find(char* from, const char* tag) { return from ? std::strstr(from, tag) : nullptr; }

// Keeps the first fault only.
void NoteFault(char (*fault)[kDeviceFaultSize], const char* text) {
    if (fault && (*fault)[0] == '\0') std::snprintf(*fault, sizeof *fault, "%s", text);
}

void ApplyBlock(char* block, IDeviceConfig* config, char (*fault)[kDeviceFaultSize]) {
    // Both tags are searched from the block start. For <Path>x<Path/>, path points at x and
    // path_close lies one past it, so path_close equal to path means an empty path.
    char* path_open = Find(block, "<Path>");
    char* path_close = Find(block, "<Path/>");
    char* path = path_open ? path_open + std::strlen("<Path>") : nullptr;
    if (!path_open || !path_close || path_close <= path) {  // missing, empty, or the end tag first
        NoteFault(fault, "a <Driver> block without a non-empty <Path>...<Path/>");
        return;
    }
    char* after_path = path_close + std::strlen("<Path/>");
    char* desc_open = Find(after_path, "<Desc>");
    char* desc_close = Find(after_path, "<Desc/>");
    char* desc = desc_open ? desc_open + std::strlen("<Desc>") : nullptr;
    // Unlike the path, an empty description is accepted (desc_close equal to desc) and is passed
    // on as null.
    if (!desc_open || !desc_close || desc_close < desc) {
        NoteFault(fault, "a <Driver> block without <Desc>...<Desc/> after its <Path/>");
        return;
    }
    char* displays = desc_close + std::strlen("<Desc/>");
    *path_close = '\0';
    const bool has_desc = desc_close > desc;
    *desc_close = '\0';

    int32_t slot = -1;
    // When both driver slots are full, or the entry cannot be made, the block is dropped without
    // recording a fault.
    if (config->AddDriver(path, has_desc ? desc : nullptr, &slot) != MCOM_OK) return;
    IComponent* entry = nullptr;
    // GetDriver hands back a reference, which is released once the displays are done.
    if (config->GetDriver(static_cast<uint32_t>(slot), &entry) != MCOM_OK || !entry) return;
    char* cursor = displays;
    for (;;) {
        char* open = Find(cursor, "<Display>");
        char* close = Find(cursor, "<Display/>");
        if (!open || !close) {
            // Only a block with no complete display at all records a fault; running out after one
            // or more displays is the normal end.
            if (cursor == displays) NoteFault(fault, "a <Driver> block without <Display>...<Display/> after its <Desc/>");
            break;
        }
        char* content = open + std::strlen("<Display>");
        char* next = close + std::strlen("<Display/>");
        // The end tag must lie beyond the content start, so an empty element, or an end tag before
        // the start tag, is skipped; CreateDisplay's result is ignored.
        if (close > content) {
            *close = '\0';
            int32_t index = -1;
            static_cast<IDriverEntry*>(entry)->CreateDisplay(content, &index);
        }
        cursor = next;
    }
    entry->Release();
}

}  // namespace

void ApplyDeviceDescription(char* text, IDeviceConfig* config, char (*fault)[kDeviceFaultSize]) {
    char* cursor = text;
    for (;;) {
        // For <Driver>A<Driver/><Driver>B<Driver/>, the first pass cuts at the first end tag,
        // applies the block holding A, and searches again after that tag.
        char* open = Find(cursor, "<Driver>");
        char* close = Find(cursor, "<Driver/>");
        if (!open || !close) {
            if (cursor == text) NoteFault(fault, "no <Driver>...<Driver/> block");
            break;
        }
        char* next = close + std::strlen("<Driver/>");
        *close = '\0';
        // An end tag before the start tag leaves an empty block.
        if (open < close) ApplyBlock(open, config, fault);
        cursor = next;
    }
}

void DeviceConfigPath(char (&path)[260]) {
    char root[TOLVA_PATH_MAX] = {};
    Tolva_Get_Root_Path(root);
    // With root R and an 800x480 screen this gives R\ViewCFG\800480\gmi.conf; width and height are
    // joined with no separator.
    const int n = std::snprintf(path, sizeof path, "%s\\ViewCFG\\%d%d\\%s", root, PC_Get_Screen_Width(),
                                PC_Get_Screen_Height(), "gmi.conf");
    // An error or a truncated result leaves an empty path, which ReadDescription treats as no file
    // to open.
    if (n < 0 || n >= static_cast<int>(sizeof path)) path[0] = '\0';
}

namespace {

// What the last load read, for DescribeDeviceConfigSource; written under g_config_mutex.
char g_source_path[260];
bool g_source_built_in = false;
char g_source_fault[kDeviceFaultSize];

// The text of gmi.conf, or a private copy of the built-in description; memory of category 4.
char* ReadDescription() {
    char path[260];
    DeviceConfigPath(path);
    // The path tried is recorded even when the file is missing, for the start-up message.
    std::memcpy(g_source_path, path, sizeof path);
    CORE_FILE* f = path[0] ? Core_Fopen(path, "rb") : nullptr;
    // The built-in text is chosen only when the file cannot be opened; a file that opens but
    // cannot be sized or allocated yields null, and nothing is applied.
    g_source_built_in = f == nullptr;
    if (f) {
        char* text = nullptr;
        if (Core_Fseek(f, 0, CORE_SEEK_END) == 0) {
            const long size = Core_Ftell(f);
            if (size >= 0 && size < (1L << 24)) {  // a configuration file is small; a huge one is not read
                text = static_cast<char*>(VfwAlloc(MemoryCategory::DeviceConfig, static_cast<size_t>(size) + 1));
                if (text) {
                    Core_Fseek(f, 0, CORE_SEEK_SET);
                    const size_t got = Core_Fread(text, 1, static_cast<size_t>(size), f);
                    // Terminated at the count actually read, so a short read still ends in NUL.
                    text[got] = '\0';
                }
            }
        }
        Core_Fclose(f);
        return text;
    }
    // A copy is needed because ApplyDeviceDescription writes terminators into the text it parses.
    char* copy = static_cast<char*>(VfwAlloc(MemoryCategory::DeviceConfig, sizeof kBuiltInDeviceDescription));
    if (copy) std::memcpy(copy, kBuiltInDeviceDescription, sizeof kBuiltInDeviceDescription);
    return copy;
}

std::mutex g_config_mutex;  // serialises load and free against each other
std::atomic<ISemaphore*> g_config_lock{nullptr};
std::atomic<DeviceConfig*> g_config{nullptr};

}  // namespace

DeviceConfig* LoadedDeviceConfig() { return g_config.load(std::memory_order_acquire); }

void DescribeDeviceConfigSource(char* out, size_t size) {
    if (!out || size == 0) return;
    std::lock_guard<std::mutex> serial(g_config_mutex);
    char shown[sizeof g_source_path];
    Core_Native_Path(g_source_path, shown, sizeof shown);
    // With no file this reads "the built-in description (no file P): fault"; with a file it gives
    // the path, then ": fault" only when a fault was recorded.
    std::snprintf(out, size, "%s%s%s%s%s", g_source_built_in ? "the built-in description (no file " : "",
                  shown[0] ? shown : "(the path does not fit)", g_source_built_in ? ")" : "",
                  g_source_fault[0] ? ": " : "", g_source_fault);
}

Result LoadDeviceConfig() {
    std::lock_guard<std::mutex> serial(g_config_mutex);
    // A stored lock marks a completed load; loading again before FreeDeviceConfig returns
    // MCOM_E_ALREADY.
    if (g_config_lock.load()) return MCOM_E_ALREADY;
    if (!VfwAllocatorHandle()) VfwCreateAllocator();
    ISemaphore* lock = NewSemaphore();
    if (!lock) return MCOM_E_NO_MEMORY;
    g_config_lock.store(lock);
    SemaphoreGuard guard(lock);
    if (!g_config.load()) {
        DeviceConfig* config = NewComponent<DeviceConfig>();
        if (!config) return MCOM_E_NO_MEMORY;
        // Cleared before each read, so the recorded fault describes this load only.
        g_source_fault[0] = '\0';
        if (char* text = ReadDescription()) {
            ApplyDeviceDescription(text, config, &g_source_fault);
            VfwFree(MemoryCategory::DeviceConfig, text);
        }
        // Published only once fully built; the release store pairs with the acquire loads in
        // LoadedDeviceConfig and GetDeviceConfig.
        g_config.store(config, std::memory_order_release);
    }
    return MCOM_OK;
}

Result GetDeviceConfig(VfwComponent** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    // Read without the mutex; the caller's reference comes from QueryInterface, which also picks
    // the IDeviceConfig face.
    DeviceConfig* config = g_config.load(std::memory_order_acquire);
    if (!config) return MCOM_E_NOT_READY;
    void* typed = nullptr;
    const InterfaceId id = IID_DEVICE_CONFIG;
    const Result r = static_cast<IDeviceConfig*>(config)->QueryInterface(&id, &typed);
    if (r == MCOM_OK) *out = static_cast<VfwComponent*>(typed);
    return r;
}

Result FreeDeviceConfig() {
    std::lock_guard<std::mutex> serial(g_config_mutex);
    ISemaphore* lock = g_config_lock.load();
    if (!lock) return MCOM_E_NOT_READY;
    {
        SemaphoreGuard guard(lock);
        // The exchange clears the global before the release, so later readers see null rather than
        // the dropped object.
        DeviceConfig* config = g_config.exchange(nullptr, std::memory_order_acq_rel);
        if (config) static_cast<IDeviceConfig*>(config)->Release();
    }
    // Clearing the lock lets a later LoadDeviceConfig run again.
    g_config_lock.store(nullptr);
    lock->Release();
    return MCOM_OK;
}

}  // namespace vfw
