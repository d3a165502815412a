// The engine root: one global record holding the engine's ten components, created by start-up and
// destroyed by shut-down in fixed orders. Exports reach the components through accessors that
// answer null while the engine is absent.
#pragma once

#include <cstdint>

#include "platform/Result.h"

namespace vfw {

class FontFileTable;
class FontSet;
class GlyphCacheRegistry;
class ImageStore;
class LayerManager;
class OffscreenTable;
class OutlineFontStore;
class PaletteManager;
class RegionList;
}  // namespace vfw
struct Region;
namespace vfw {

enum class RootSlot : int {
    RegionList = 0,
    OffscreenTable,
    LayerManager,
    ImageStore,
    PaletteManager,
    OutlineFontStore,
    FontSet,
    FontFileTable,
    ImageRunList,
    GlyphCacheRegistry,
    Count
};
inline constexpr int kRootSlotCount = static_cast<int>(RootSlot::Count);

struct EngineRoot {
    void* components[kRootSlotCount];
};

// How one component of the root is made and ended. A component whose subsystem does not exist in
// this build has no `create` and stays null.
struct RootComponentOps {
    void* (*create)();
    void (*destroy)(void*);
};

// Creates the root with every available component in creation order and installs it as the global
// root. On a failed creation the components made so far are destroyed again in shut-down order and
// null is returned. Does not touch the allocator or the device configuration.
EngineRoot* CreateEngineRoot();
// Clears the global pointer first, then destroys the components in shut-down order and frees the root.
void DestroyEngineRoot();

// The global root, or null while the engine is absent.
EngineRoot* Engine();
void* EngineComponent(RootSlot slot);

RegionList* EngineRegionList();
OffscreenTable* EngineOffscreenTable();
LayerManager* EngineLayerManager();
ImageStore* EngineImageStore();
PaletteManager* EnginePaletteManager();
OutlineFontStore* EngineOutlineFontStore();
FontSet* EngineFontSet();
FontFileTable* EngineFontFileTable();
GlyphCacheRegistry* EngineGlyphCacheRegistry();
// True when the handle names a region of the running engine (not null, not the value for all
// regions, not deleted).
bool IsLiveRegion(const Region* region);

// The screen size as the screen device reports it. MCOM_E_NOT_READY (and 0 x 0) while no screen
// device exists.
Result EngineScreenSize(int32_t* width, int32_t* height);

// The order in which the root creates and destroys its components.
extern const RootSlot kRootCreateOrder[kRootSlotCount];
extern const RootSlot kRootDestroyOrder[kRootSlotCount];

}  // namespace vfw
