// Result codes and interface ids of the component protocol.
#pragma once

#include <cstdint>

namespace vfw {

using Result = int32_t;

// The only success value; each error code below has its top bit set and so is negative as an
// int32.
inline constexpr Result MCOM_OK = 0;
inline constexpr Result MCOM_E_BAD_ARGUMENT = static_cast<Result>(0x80000001u);
inline constexpr Result MCOM_E_NOT_READY = static_cast<Result>(0x80000002u);
inline constexpr Result MCOM_E_NOT_SUPPORTED = static_cast<Result>(0x80000003u);
inline constexpr Result MCOM_E_NO_RESOURCE = static_cast<Result>(0x80000005u);
inline constexpr Result MCOM_E_NO_INTERFACE = static_cast<Result>(0x80000006u);
inline constexpr Result MCOM_E_ALREADY = static_cast<Result>(0x80000007u);
inline constexpr Result MCOM_E_NO_MEMORY = static_cast<Result>(0x80000008u);
inline constexpr Result MCOM_E_LOAD_LIBRARY = static_cast<Result>(0x80030015u);
inline constexpr Result MCOM_E_NO_SYMBOL = static_cast<Result>(0x80030016u);
inline constexpr Result MCOM_E_START_THREAD = static_cast<Result>(0x80030017u);
inline constexpr Result MCOM_E_ENTRY_FAILED = static_cast<Result>(0x80040015u);
inline constexpr Result MCOM_E_NO_ENTRY = static_cast<Result>(0x80040016u);

using InterfaceId = uint32_t;

// Interfaces name their id through kIid (IDisplay::kIid is IID_DISPLAY, IPainter::kIid is
// IID_PAINTER), and a query must ask for exactly that value.
inline constexpr InterfaceId IID_COMPONENT = 1;
inline constexpr InterfaceId IID_SURFACE = 3;
inline constexpr InterfaceId IID_PALETTE = 4;
inline constexpr InterfaceId IID_PAINTER = 5;
inline constexpr InterfaceId IID_VERTEX_ARRAY = 6;
inline constexpr InterfaceId IID_SCREEN = 7;
inline constexpr InterfaceId IID_LAYER_MANAGER = 9;
inline constexpr InterfaceId IID_PLANE = 10;
inline constexpr InterfaceId IID_DISPLAY = 13;
inline constexpr InterfaceId IID_DRIVER_ENTRY = 15;
inline constexpr InterfaceId IID_DEVICE_CONFIG = 16;
inline constexpr InterfaceId IID_DISPLAY_LIST = 17;
inline constexpr InterfaceId IID_IMAGE_FACTORY = 18;
inline constexpr InterfaceId IID_IMAGE = 19;
inline constexpr InterfaceId IID_FONT_ENGINE = 33;
// The platform components' ids, one for each interface in PlatformComponents.h.
inline constexpr InterfaceId IID_LIBRARY = 34;
inline constexpr InterfaceId IID_SEMAPHORE = 35;
inline constexpr InterfaceId IID_THREAD = 36;
inline constexpr InterfaceId IID_RUNNABLE = 37;

// Compares with MCOM_OK rather than testing the sign, so a positive result also counts as failed.
inline constexpr bool Failed(Result r) { return r != MCOM_OK; }

}  // namespace vfw
