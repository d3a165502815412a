// The exports of the device configuration. The configuration makes its displays through the display
// folder's factory, registered here before the first load.
#include <cstdint>

#include "display/Display.h"
#include "platform/DeviceConfig.h"
#include "vfw.h"

using namespace vfw;

extern "C" {

VFW_API int32_t VFW_Load_Device_Config(void) {
    RegisterDisplayFactory();
    return LoadDeviceConfig();
}

VFW_API int32_t VFW_Get_Device_Config(VfwComponent** out) { return GetDeviceConfig(out); }

VFW_API int32_t VFW_Free_Device_Config(void) { return FreeDeviceConfig(); }

}  // extern "C"
