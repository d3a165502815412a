// Fuzz target of the device-configuration reader: any bytes as gmi.conf text, read into a
// configuration that only records what it is asked to do (no displays, no threads). Each display
// text goes through the screen-text reader as a display would read it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/ScreenText.h"
#include "platform/DeviceConfig.h"
#include "platform/Memory.h"

namespace {

using namespace vfw;

class RecordingEntry final : public ComponentImpl<RecordingEntry, IDriverEntry> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;
    Result CreateDisplay(const char* text, int32_t* out_index) override {
        if (!text || !out_index) return MCOM_E_BAD_ARGUMENT;
        if (!*text) __builtin_trap();  // the reader never hands over an empty display text
        char screen[kScreenTextMax];
        if (CopyScreenText(text, screen, sizeof screen)) {
            const ScreenSettings s = ReadScreenText(screen);
            if (!std::memchr(s.driver_name, '\0', sizeof s.driver_name)) __builtin_trap();
        }
        *out_index = 0;
        return MCOM_OK;
    }
    Result RemoveDisplay(uint32_t) override { return MCOM_OK; }
};

class RecordingConfig final : public ComponentImpl<RecordingConfig, IDeviceConfig> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;
    ~RecordingConfig() {
        for (RecordingEntry*& e : entries) ReleaseAndClear(e);
    }
    Result ForEachDisplay(IComponent*, intptr_t) override { return MCOM_OK; }
    Result GetDisplay(int32_t, IDisplay**) override { return MCOM_E_BAD_ARGUMENT; }
    Result AddDriver(const char* path, const char*, int32_t* out_index) override {
        if (!path || !*path || !out_index) __builtin_trap();  // the reader never hands over an empty path
        for (int32_t i = 0; i < 2; ++i) {
            if (!entries[i]) {
                entries[i] = NewComponent<RecordingEntry>();
                *out_index = i;
                return entries[i] ? MCOM_OK : MCOM_E_ENTRY_FAILED;
            }
        }
        return MCOM_E_NO_RESOURCE;
    }
    Result RemoveDriver(uint32_t) override { return MCOM_OK; }
    Result GetDriver(uint32_t index, IComponent** out) override {
        if (index > 1 || !out || !entries[index]) return MCOM_E_NO_ENTRY;
        entries[index]->AddRef();
        *out = static_cast<IDriverEntry*>(entries[index]);
        return MCOM_OK;
    }
    RecordingEntry* entries[2] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VfwCreateAllocator();
    (void)ready;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    RecordingConfig* config = NewComponent<RecordingConfig>();
    if (!config) return 0;
    ApplyDeviceDescription(text.data(), config);
    config->Release();
    return 0;
}
