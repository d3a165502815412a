// Start-up, shut-down and the region exports.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "corelib.h"
#include "display/Display.h"
#include "display/ScreenDevice.h"
#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/LayerFile.h"
#include "layers/LayerManager.h"
#include "layers/PaletteManager.h"
#include "layers/Region.h"
#include "layers/Repaint.h"
#include "pc.h"
#include "platform/DeviceConfig.h"
#include "platform/Memory.h"
#include "text/FontManager.h"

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
// Every way this fails is told to the user through the platform's message channel: VFW_Init only
// answers -5, and a newcomer needs to know which file, size or driver was the cause.
bool LoadLayerConfiguration(LayerManager* m) {
    char driver[kLayerFilePathSize] = {};
    DeviceConfig* config = LoadedDeviceConfig();
    IDisplay* display = nullptr;
    if (!config || config->GetDisplay(0, &display) != MCOM_OK || !display) {
        char source[512];
        DescribeDeviceConfigSource(source, sizeof source);
        PC_Report("VFW_Init: the device configuration gives no display (screen %dx%d): %s", PC_Get_Screen_Width(),
                  PC_Get_Screen_Height(), source);
        return false;
    }
    IScreen* screen = nullptr;
    const bool have_screen = display->GetScreen(0, &screen) == MCOM_OK && screen;
    display->Release();
    if (!have_screen) {
        PC_Report("VFW_Init: display 0 of the device configuration has no screen");
        return false;
    }
    screen->GetDriverName(driver, static_cast<int32_t>(sizeof driver) - 1);
    // Without an output driver nothing can be shown: the engine does not start. The driver
    // selection has said which names it tried.
    const bool have_driver = static_cast<ScreenDevice*>(screen)->Driver() != nullptr;
    screen->Release();
    if (!have_driver) {
        PC_Report("VFW_Init: the engine does not start without a display driver");
        return false;
    }

    char path[kLayerFilePathSize];
    LayerFilePath(driver, path);
    char config_name[kLayerFilePathSize];
    LayerConfigName(driver, config_name);
    const int32_t variant = PC_Get_Layout_Variant();
    size_t length = 0;
    char* text = path[0] ? ReadLayerFile(path, &length) : nullptr;
    char shown[kLayerFilePathSize] = "(the path does not fit in 260 bytes)";
    if (path[0] && !Core_Native_Path(path, shown, sizeof shown)) std::snprintf(shown, sizeof shown, "%s", path);
    if (!text) {
        PC_Report("VFW_Init: cannot read the layer configuration %s (screen %dx%d, layout %d for layout variant %d, "
                  "configuration %s of driver %s): missing, empty, unreadable or over %ld bytes; VFW_ROOT, "
                  "VFW_SCREEN and VFW_LAYOUT_VARIANT choose the file",
                  shown, PC_Get_Screen_Width(),
                  PC_Get_Screen_Height(), variant == 1 ? 2 : 1, variant, config_name, driver, kLayerFileMaxBytes);
        return false;
    }
    LayerFileFault fault;
    // Noted before anything is read: the layer scanner cuts the text while it reads (and mends it).
    const char* palette_section = std::strstr(text, "<PaletteManager>");
    char* font_section = std::strstr(text, "<FontSet>");
    const bool loaded = m->Load(text, &fault);
    // The palettes bind to the layers' painters, so they come after the layers; their reader and the
    // font set's never fail.
    if (loaded) {
        if (PaletteManager* palettes = EnginePaletteManager()) palettes->Load(palette_section, m);
        LoadFontSet(EngineFontSet(), EngineFontFileTable(), font_section,
                    FontEngineEnv{EngineGlyphCacheRegistry(), EngineOutlineFontStore()});
    }
    VfwFree(MemoryCategory::Core, text);
    if (!loaded) {
        PC_Report("VFW_Init: the layer configuration %s is refused: %s", shown,
                  fault.text[0] ? fault.text : "it could not be loaded");
    }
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
    if (!CreateEngineRoot()) {
        PC_Report("VFW_Init: out of memory for the engine's components");
        return fail();
    }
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
