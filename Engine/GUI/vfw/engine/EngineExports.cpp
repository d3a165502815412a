// Start-up, shut-down and the region exports.
#include "engine/Engine.h"
#include "engine/Exports.h"
#include "engine/Region.h"
#include "platform/Memory.h"

using namespace vfw;

namespace {

// The region as an engine record, or null when the handle is bad or no longer names a region.
Region* LiveRegion(Region* region, RegionList* list) {
    if (IsBadRegion(region) || !list || !list->Contains(region)) return nullptr;
    return region;
}

}  // namespace

extern "C" {

int32_t VFW_Init(void) {
    if (Engine()) return VFW_OK;  // already started: nothing to do
    VfwCreateAllocator();
    if (!CreateEngineRoot()) return VFW_E_NOT_STARTED;
    // Without a screen device there is no screen to show layers on: the engine cannot start, and
    // nothing it made may stay behind.
    int32_t width = 0;
    int32_t height = 0;
    if (Failed(EngineScreenSize(&width, &height))) {
        DestroyEngineRoot();
        return VFW_E_NOT_STARTED;
    }
    return VFW_OK;
}

int32_t VFW_Exit(void) {
    if (!Engine()) return VFW_E_NOT_STARTED;
    DestroyEngineRoot();
    return VFW_OK;
}

Region* VFW_Create_Region(int32_t x, int32_t y, int32_t width, int32_t height, int32_t user_value) {
    RegionList* list = EngineRegionList();
    if (!list) return nullptr;
    int32_t screen_width = 0;
    int32_t screen_height = 0;
    EngineScreenSize(&screen_width, &screen_height);
    return list->Add(x, y, width, height, user_value, screen_width, screen_height);
}

int32_t VFW_Delete_Region(Region* region) {
    if (IsBadRegion(region)) return VFW_E_HANDLE;
    RegionList* list = EngineRegionList();
    if (!list) return VFW_E_NOT_STARTED;
    if (!LiveRegion(region, list)) return VFW_E_HANDLE;
    region->lock->Lock();
    // The region's canvases are removed from every group here once layer groups exist.
    const bool unlinked = list->Unlink(region);
    region->lock->Unlock();
    if (!unlinked) return VFW_E_HANDLE;  // deleted by another thread meanwhile
    RegionList::FreeRegion(region);
    return VFW_OK;
}

int32_t VFW_Get_Screen_Size(int32_t* width, int32_t* height) {
    if (!Engine()) return VFW_E_NOT_STARTED;
    int32_t w = 0;
    int32_t h = 0;
    const Result r = EngineScreenSize(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return Failed(r) ? VFW_E_NOT_STARTED : VFW_OK;
}

int32_t VFW_Get_Region_Rect(Region* region, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (IsBadRegion(region)) return VFW_E_HANDLE;
    RegionList* list = EngineRegionList();
    if (!list) return VFW_E_NOT_STARTED;
    if (!LiveRegion(region, list)) return VFW_E_HANDLE;
    if (x) *x = region->x;
    if (y) *y = region->y;
    if (width) *width = region->width;
    if (height) *height = region->height;
    return region->user_value;
}

int32_t VFW_Get_Region_Size(Region* region, int32_t* width, int32_t* height) {
    return VFW_Get_Region_Rect(region, nullptr, nullptr, width, height);
}

}  // extern "C"
