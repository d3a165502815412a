// The device configuration: which displays the device has and how they are driven, read once at
// start-up from gmi.conf (or a built-in description) into one process-wide DeviceConfig.
#pragma once

#include <cstdint>

#include "platform/Component.h"
#include "vfw.h"

namespace vfw {

class IDisplay;

class IDeviceConfig : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_DEVICE_CONFIG;

    virtual Result ForEachDisplay(IComponent* callback, intptr_t value) = 0;                       // 4
    virtual Result GetDisplay(int32_t index, IDisplay** out) = 0;                                  // 5
    virtual Result AddDriver(const char* path, const char* description, int32_t* out_index) = 0;   // 6
    virtual Result RemoveDriver(uint32_t index) = 0;                                               // 7
    virtual Result GetDriver(uint32_t index, IComponent** out) = 0;                                // 8

protected:
    ~IDeviceConfig() = default;
};

class IDisplayList : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_DISPLAY_LIST;

    virtual Result AddDisplay(IDisplay* display, int32_t* out_index) = 0;  // 4
    virtual Result RemoveDisplay(uint32_t index) = 0;                      // 5

protected:
    ~IDisplayList() = default;
};

class IDriverEntry : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_DRIVER_ENTRY;

    virtual Result CreateDisplay(const char* text, int32_t* out_index) = 0;  // 4
    virtual Result RemoveDisplay(uint32_t index) = 0;                        // 5

protected:
    ~IDriverEntry() = default;
};

inline constexpr int32_t kConfigSlots = 2;

// Makes a display from the text of a <Display> block for a driver entry (referenced by the display);
// a new reference, or null when memory is short. The display folder registers it, so that this
// folder needs nothing of that one; without it a driver entry makes no display.
using DisplayFactory = IDisplay* (*)(IComponent* driver_entry, const char* text);
void SetDisplayFactory(DisplayFactory factory);

class DeviceConfig final : public ComponentImpl<DeviceConfig, IDeviceConfig, IDisplayList> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::DeviceConfig;

    DeviceConfig() = default;
    ~DeviceConfig();

    Result ForEachDisplay(IComponent* callback, intptr_t value) override;
    Result GetDisplay(int32_t index, IDisplay** out) override;
    Result AddDriver(const char* path, const char* description, int32_t* out_index) override;
    Result RemoveDriver(uint32_t index) override;
    Result GetDriver(uint32_t index, IComponent** out) override;
    Result AddDisplay(IDisplay* display, int32_t* out_index) override;
    Result RemoveDisplay(uint32_t index) override;

private:
    IDisplay* displays_[kConfigSlots] = {};    // referenced
    IComponent* drivers_[kConfigSlots] = {};   // referenced driver entries
};

class DriverEntry final : public ComponentImpl<DriverEntry, IDriverEntry> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;

    explicit DriverEntry(IDisplayList* list) : list_(list) {}
    ~DriverEntry() = default;

    Result CreateDisplay(const char* text, int32_t* out_index) override;
    Result RemoveDisplay(uint32_t index) override;

private:
    IDisplayList* list_;  // not referenced: the configuration owns this entry
};

// The built-in description used when gmi.conf cannot be opened.
extern const char kBuiltInDeviceDescription[];

// Reads a description (the text is modified: terminators are written into it) and hands every
// usable driver block to `config` in order: AddDriver, then the entry's CreateDisplay for each
// display. Results of these calls are not reported; `fault` (when not null) gets the first element
// that made a block unusable, for the message a user reads when no display results.
inline constexpr size_t kDeviceFaultSize = 160;
void ApplyDeviceDescription(char* text, IDeviceConfig* config, char (*fault)[kDeviceFaultSize] = nullptr);

// For the start-up message: where the loaded configuration came from (the path of gmi.conf, or the
// path tried and that the built-in description stood in) and the first element it could not use.
void DescribeDeviceConfigSource(char* out, size_t size);

// The configuration's file path for the current root and screen size ("" when it does not fit).
void DeviceConfigPath(char (&path)[260]);

// The loaded configuration, or null (not referenced).
DeviceConfig* LoadedDeviceConfig();

// What the exports that load, hand out and free the configuration do (see vfw.h).
Result LoadDeviceConfig();
Result GetDeviceConfig(VfwComponent** out);
Result FreeDeviceConfig();

}  // namespace vfw
