// Start-up, shut-down and the region exports.
#include <atomic>

#include "display/Display.h"
#include "display/ScreenDevice.h"
#include "engine/Canvas.h"
#include "engine/Engine.h"
#include "engine/Region.h"
#include "layers/LayerFile.h"
#include "layers/LayerManager.h"
#include "layers/Repaint.h"
#include "platform/DeviceConfig.h"
#include "platform/Memory.h"

using namespace vfw;

namespace {

std::atomic<Region*> g_root_region{nullptr};

// The two canvases of the root region: FIXED first, then GUIDE, both cleared by the engine itself.
CanvasSpec g_root_specs[2] = {
    {&BuiltInClearCallback, 300, 0, 0, {0, 0, 0}},
    {&BuiltInClearCallback, 200, 0, 0, {0, 0, 0}},
};
const CanvasSpecList g_root_spec_list = {2, g_root_specs};

// Reads layermanager.xml into the layer manager. The later sections (palettes, font set) are read by
// their own components as they join the engine; without them the file's groups and layers are all.
bool LoadLayerConfiguration(LayerManager* m) {
    char driver[kLayerFilePathSize] = {};
    DeviceConfig* config = LoadedDeviceConfig();
    IDisplay* display = nullptr;
    if (!config || config->GetDisplay(0, &display) != MCOM_OK || !display) return false;
    IScreen* screen = nullptr;
    const bool have_screen = display->GetScreen(0, &screen) == MCOM_OK && screen;
    display->Release();
    if (!have_screen) return false;
    screen->GetDriverName(driver, static_cast<int32_t>(sizeof driver) - 1);
    // Without an output driver nothing can be shown: the engine does not start.
    const bool have_driver = static_cast<ScreenDevice*>(screen)->Driver() != nullptr;
    screen->Release();
    if (!have_driver) return false;

    char path[kLayerFilePathSize];
    LayerFilePath(driver, path);
    size_t length = 0;
    char* text = path[0] ? ReadLayerFile(path, &length) : nullptr;
    if (!text) return false;
    const bool loaded = m->Load(text);
    VfwFree(MemoryCategory::Core, text);
    return loaded;
}

}  // namespace

extern "C" {

int32_t VFW_Init(void) {
    if (Engine()) return VFW_OK;  // already started: nothing to do
    VfwCreateAllocator();
    const bool loaded_here = VFW_Load_Device_Config() == MCOM_OK;
    auto fail = [loaded_here]() {
        DestroyEngineRoot();
        if (loaded_here) VFW_Free_Device_Config();
        return VFW_E_NOT_STARTED;
    };
    if (!CreateEngineRoot()) return fail();
    LayerManager* m = EngineLayerManager();
    if (!m || !LoadLayerConfiguration(m)) return fail();
    int32_t width = 0;
    int32_t height = 0;
    m->ScreenSize(&width, &height);
    Region* root = EngineRegionList()->Add(0, 0, width, height, 0, width, height);
    g_root_region.store(root, std::memory_order_release);
    if (root) AttachRegion(m, root, &g_root_spec_list, nullptr);
    return VFW_OK;
}

int32_t VFW_Exit(void) {
    if (!Engine()) return VFW_E_NOT_STARTED;
    Region* root = g_root_region.exchange(nullptr, std::memory_order_acq_rel);
    LayerManager* m = EngineLayerManager();
    if (root && m && IsLiveRegion(root)) DetachRegion(m, root, &g_root_spec_list);
    DestroyEngineRoot();
    VFW_Free_Device_Config();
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
    // Leave the list first: a request for all regions holds the list's lock while it locks regions,
    // so the list's lock is never taken while a region's lock is held.
    if (!list->Unlink(region)) return VFW_E_HANDLE;
    Region* expected = region;
    g_root_region.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    region->lock->Lock();
    if (LayerManager* m = EngineLayerManager()) DeleteRegionCanvases(m, region);
    region->lock->Unlock();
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
    if (!IsLiveRegion(region)) return VFW_E_HANDLE;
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
