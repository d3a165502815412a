// Exports whose code exists but that the library does not serve yet: they wait for the engine to
// be able to start (a screen device and the layer manager). They keep internal linkage visibility
// until they join the ordinal table and vfw.h.
#pragma once

#include <cstdint>

#include "vfw.h"

extern "C" {
int32_t VFW_Init(void);
int32_t VFW_Exit(void);
Region* VFW_Create_Region(int32_t x, int32_t y, int32_t width, int32_t height, int32_t user_value);
int32_t VFW_Delete_Region(Region* region);
int32_t VFW_Get_Screen_Size(int32_t* width, int32_t* height);
int32_t VFW_Get_Region_Rect(Region* region, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
int32_t VFW_Get_Region_Size(Region* region, int32_t* width, int32_t* height);
}
