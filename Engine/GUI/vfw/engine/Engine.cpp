/*
 * Keeps the engine's one root: an atomic pointer to an EngineRoot whose slots hold the components,
 * each made and torn down by the create and destroy pair at its slot in kRootComponents.
 * CreateEngineRoot builds them in kRootCreateOrder and publishes the root only when every create
 * succeeds; a failure destroys what exists and returns null. DestroyEngineRoot first takes the
 * root out of the pointer, then destroys the components in kRootDestroyOrder and frees the root.
 * The accessors read the pointer and give null while no root is published, so callers must check
 * for null.
 */
#include "engine/Engine.h"

#include <atomic>

#include "display/Display.h"
#include "engine/ImageRunList.h"
#include "engine/ImageStore.h"
#include "layers/LayerManager.h"
#include "layers/Offscreen.h"
#include "layers/PaletteManager.h"
#include "layers/Region.h"
#include "platform/DeviceConfig.h"
#include "platform/Memory.h"
#include "text/FontSet.h"
#include "text/GlyphCache.h"
#include "text/OutlineFontStore.h"

namespace vfw {
namespace {

// Null whenever no fully built root is published; every accessor reads through it.
std::atomic<EngineRoot*> g_root{nullptr};

void* CreateRegionList() { return RegionList::Create(); }
void DestroyRegionList(void* p) { RegionList::Destroy(static_cast<RegionList*>(p)); }
void* CreateOffscreenTable() { return OffscreenTable::Create(); }
void DestroyOffscreenTable(void* p) { OffscreenTable::Destroy(static_cast<OffscreenTable*>(p)); }
// A manager whose Init fails is released and cleared, so null comes back and the root's creation
// fails.
void* CreateLayerManager() {
    LayerManager* m = NewComponent<LayerManager>();
    if (m && !m->Init()) ReleaseAndClear(m);
    return m;
}
void DestroyLayerManager(void* p) { static_cast<LayerManager*>(p)->Destroy(1); }
// The image factory is the display's, asked for once here; without a display the store makes nothing.
void* CreateImageStore() {
    // Both references taken here are dropped before returning; without a loaded configuration or
    // display the store gets a null factory.
    IComponent* factory = nullptr;
    IDisplay* display = nullptr;
    if (DeviceConfig* config = LoadedDeviceConfig()) config->GetDisplay(0, &display);
    if (display) {
        display->GetImageFactory(&factory);
        display->Release();
    }
    ImageStore* store = ImageStore::Create(static_cast<IImageFactory*>(factory));
    if (factory) factory->Release();
    return store;
}
void DestroyImageStore(void* p) { ImageStore::Destroy(static_cast<ImageStore*>(p)); }
void* CreateImageRunList() { return ImageRunList::Create(); }
void DestroyImageRunList(void* p) { ImageRunList::Destroy(static_cast<ImageRunList*>(p)); }
void* CreatePaletteManager() { return PaletteManager::Create(); }
void DestroyPaletteManager(void* p) { PaletteManager::Destroy(static_cast<PaletteManager*>(p)); }
void* CreateOutlineFontStore() { return OutlineFontStore::Create(); }
void DestroyOutlineFontStore(void* p) { OutlineFontStore::Destroy(static_cast<OutlineFontStore*>(p)); }
void* CreateFontSet() { return FontSet::Create(); }
void DestroyFontSet(void* p) { FontSet::Destroy(static_cast<FontSet*>(p)); }
void* CreateFontFileTable() { return FontFileTable::Create(); }
void DestroyFontFileTable(void* p) { FontFileTable::Destroy(static_cast<FontFileTable*>(p)); }
void* CreateGlyphCacheRegistry() { return GlyphCacheRegistry::Create(); }
void DestroyGlyphCacheRegistry(void* p) { GlyphCacheRegistry::Destroy(static_cast<GlyphCacheRegistry*>(p)); }

// Indexed by RootSlot. Components join here as their subsystems are built.
const RootComponentOps kRootComponents[kRootSlotCount] = {
    /* RegionList         */ {&CreateRegionList, &DestroyRegionList},
    /* OffscreenTable     */ {&CreateOffscreenTable, &DestroyOffscreenTable},
    /* LayerManager       */ {&CreateLayerManager, &DestroyLayerManager},
    /* ImageStore         */ {&CreateImageStore, &DestroyImageStore},
    /* PaletteManager     */ {&CreatePaletteManager, &DestroyPaletteManager},
    /* OutlineFontStore   */ {&CreateOutlineFontStore, &DestroyOutlineFontStore},
    /* FontSet            */ {&CreateFontSet, &DestroyFontSet},
    /* FontFileTable      */ {&CreateFontFileTable, &DestroyFontFileTable},
    /* ImageRunList       */ {&CreateImageRunList, &DestroyImageRunList},
    /* GlyphCacheRegistry */ {&CreateGlyphCacheRegistry, &DestroyGlyphCacheRegistry},
};

// Empty slots are skipped, so this also tears down a partly built root; each slot is cleared as it
// goes.
void DestroyComponents(EngineRoot* root) {
    for (RootSlot slot : kRootDestroyOrder) {
        const int i = static_cast<int>(slot);
        if (root->components[i] && kRootComponents[i].destroy) kRootComponents[i].destroy(root->components[i]);
        root->components[i] = nullptr;
    }
}

}  // namespace

const RootSlot kRootCreateOrder[kRootSlotCount] = {
    RootSlot::RegionList,       RootSlot::OffscreenTable, RootSlot::LayerManager, RootSlot::ImageStore,
    RootSlot::PaletteManager,   RootSlot::OutlineFontStore, RootSlot::FontSet,    RootSlot::FontFileTable,
    RootSlot::ImageRunList,     RootSlot::GlyphCacheRegistry,
};

const RootSlot kRootDestroyOrder[kRootSlotCount] = {
    RootSlot::LayerManager,   RootSlot::ImageRunList,   RootSlot::FontFileTable, RootSlot::FontSet,
    RootSlot::OutlineFontStore, RootSlot::PaletteManager, RootSlot::OffscreenTable, RootSlot::RegionList,
    RootSlot::ImageStore,     RootSlot::GlyphCacheRegistry,
};

EngineRoot* CreateEngineRoot() {
    // Raw memory, zeroed by the assignment below so every slot starts null and a failed build can
    // be torn down.
    auto* root = static_cast<EngineRoot*>(VfwAlloc(MemoryCategory::Core, sizeof(EngineRoot)));
    if (!root) return nullptr;
    *root = EngineRoot{};
    for (RootSlot slot : kRootCreateOrder) {
        const RootComponentOps& ops = kRootComponents[static_cast<int>(slot)];
        // A slot without a create function stays null and is not a failure.
        if (!ops.create) continue;
        void* component = ops.create();
        // One failure undoes every component made so far, and the root is never published.
        if (!component) {
            DestroyComponents(root);
            VfwFree(MemoryCategory::Core, root);
            return nullptr;
        }
        root->components[static_cast<int>(slot)] = component;
    }
    // Published only after all slots are filled; the release pairs with the acquire in Engine, so
    // a reader that sees the root sees its components.
    g_root.store(root, std::memory_order_release);
    return root;
}

void DestroyEngineRoot() {
    // The exchange hands the root to one caller only and makes every accessor return null from
    // here on, before any component is destroyed.
    EngineRoot* root = g_root.exchange(nullptr, std::memory_order_acq_rel);
    if (!root) return;
    DestroyComponents(root);
    VfwFree(MemoryCategory::Core, root);
}

EngineRoot* Engine() { return g_root.load(std::memory_order_acquire); }

// Null for every slot while the engine is not started.
void* EngineComponent(RootSlot slot) {
    EngineRoot* root = Engine();
    return root ? root->components[static_cast<int>(slot)] : nullptr;
}

RegionList* EngineRegionList() { return static_cast<RegionList*>(EngineComponent(RootSlot::RegionList)); }

OffscreenTable* EngineOffscreenTable() {
    return static_cast<OffscreenTable*>(EngineComponent(RootSlot::OffscreenTable));
}

LayerManager* EngineLayerManager() { return static_cast<LayerManager*>(EngineComponent(RootSlot::LayerManager)); }

ImageStore* EngineImageStore() { return static_cast<ImageStore*>(EngineComponent(RootSlot::ImageStore)); }
PaletteManager* EnginePaletteManager() {
    return static_cast<PaletteManager*>(EngineComponent(RootSlot::PaletteManager));
}

OutlineFontStore* EngineOutlineFontStore() {
    return static_cast<OutlineFontStore*>(EngineComponent(RootSlot::OutlineFontStore));
}
FontSet* EngineFontSet() { return static_cast<FontSet*>(EngineComponent(RootSlot::FontSet)); }
FontFileTable* EngineFontFileTable() { return static_cast<FontFileTable*>(EngineComponent(RootSlot::FontFileTable)); }
GlyphCacheRegistry* EngineGlyphCacheRegistry() {
    return static_cast<GlyphCacheRegistry*>(EngineComponent(RootSlot::GlyphCacheRegistry));
}

// False also when there is no region list.
bool IsLiveRegion(const Region* region) {
    RegionList* list = EngineRegionList();
    return !IsBadRegion(region) && list && list->Contains(region);
}

// With no layer manager or screen, both outputs (when given) are set to 0 and MCOM_E_NOT_READY is
// returned.
Result EngineScreenSize(int32_t* width, int32_t* height) {
    LayerManager* m = EngineLayerManager();
    if (!m || !m->Screen()) {
        if (width) *width = 0;
        if (height) *height = 0;
        return MCOM_E_NOT_READY;
    }
    return m->ScreenSize(width, height);
}

}  // namespace vfw
