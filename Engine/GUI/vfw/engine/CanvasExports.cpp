// Exports of canvases, targets and offscreen slots, repaint requests and the screen capture.
#include <cstring>

#include "display/ScreenDevice.h"
#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/LayerManager.h"
#include "layers/Offscreen.h"
#include "layers/Region.h"
#include "layers/Repaint.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "vfw.h"

using namespace vfw;

namespace {

// Writes v little-endian, the byte order of the bitmap header, whatever the host's order.
void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// 14-byte file header + 40-byte information header + 2 = 56, which is also written as the
// pixel-data offset.
constexpr uint32_t kCaptureHeader = 56;  // file header, information header, two spare bytes

}  // namespace

extern "C" {

// ---- regions over layers, canvases ----

Region* VFW_Create_Layer_Region(int32_t group, uint32_t layer, int32_t user_value) {
    // Null when the engine is not started, the layer is not found or there is no region list; the
    // region takes the layer's effective position and viewport.
    LayerManager* m = EngineLayerManager();
    Layer* l = m ? m->FindLayer(group, layer) : nullptr;
    RegionList* list = EngineRegionList();
    if (!l || !list) return nullptr;
    const LayerGeometry g = l->Effective();
    int32_t width = 0;
    int32_t height = 0;
    m->ScreenSize(&width, &height);
    return list->Add(g.position_x, g.position_y, g.viewport_width, g.viewport_height, user_value, width, height);
}

int32_t VFW_Attach_Region(Region* region, const CanvasSpecList* specs, ColorTable* colors) {
    // Checks run in this order: a bad region or null specs give VFW_E_HANDLE even before the
    // engine is started, then VFW_E_NOT_STARTED, then a region not in the list gives VFW_E_HANDLE.
    if (IsBadRegion(region) || !specs) return VFW_E_HANDLE;
    LayerManager* m = EngineLayerManager();
    if (!m) return VFW_E_NOT_STARTED;
    if (!IsLiveRegion(region)) return VFW_E_HANDLE;
    AttachRegion(m, region, specs, colors);
    return VFW_OK;
}

int32_t VFW_Detach_Region(Region* region, const CanvasSpecList* specs, int32_t) {
    if (IsBadRegion(region) || !specs) return VFW_E_HANDLE;
    LayerManager* m = EngineLayerManager();
    if (!m) return VFW_E_NOT_STARTED;
    if (!IsLiveRegion(region)) return VFW_E_HANDLE;
    DetachRegion(m, region, specs);
    return VFW_OK;
}

int32_t VFW_Select_Target(Canvas* canvas, int32_t target) {
    if (!canvas) return VFW_E_HANDLE;
    SelectTarget(canvas, EngineOffscreenTable(), target);
    return VFW_OK;
}

int32_t VFW_Get_Target(Canvas* canvas) { return canvas ? canvas->target : VFW_E_HANDLE; }

int32_t VFW_Select_Buffer(Canvas* canvas, int32_t, int32_t which) {
    if (!canvas) return VFW_E_HANDLE;
    SelectBuffer(canvas, which);
    return VFW_OK;
}

int32_t VFW_Push_Palette(Canvas* canvas, ColorTable* colors) {
    if (!canvas) return VFW_E_HANDLE;
    // Only one level is saved: with colors A, pushing B saves A, then pushing C saves B, so two
    // pops both restore B.
    canvas->saved_colors = canvas->colors;
    canvas->colors = colors;
    return VFW_OK;
}

int32_t VFW_Pop_Palette(Canvas* canvas) {
    if (!canvas) return VFW_E_HANDLE;
    canvas->colors = canvas->saved_colors;
    return VFW_OK;
}

int32_t VFW_Create_Offscreen(int32_t group, int32_t width, int32_t height, int32_t* target) {
    OffscreenTable* table = EngineOffscreenTable();
    if (!table) return VFW_E_NOT_STARTED;
    if (!target) return VFW_E_HANDLE;
    int32_t made = 0;
    // Any failure of Add is reported as VFW_E_NOT_STARTED, and `target` is written only on
    // success.
    if (!table->Add(EngineLayerManager(), group, width, height, &made)) return VFW_E_NOT_STARTED;
    *target = made;
    return VFW_OK;
}

int32_t VFW_Create_Offscreen_2(int32_t group, int32_t, int32_t width, int32_t height, uint8_t* target) {
    // A null target gets the code VFW_Create_Offscreen would give: VFW_E_NOT_STARTED without the
    // table, else VFW_E_HANDLE.
    if (!target) return EngineOffscreenTable() ? VFW_E_HANDLE : VFW_E_NOT_STARTED;
    int32_t made = 0;
    const int32_t r = VFW_Create_Offscreen(group, width, height, &made);
    // Only the low 8 bits of the slot number reach the caller.
    if (r == VFW_OK) *target = static_cast<uint8_t>(made);
    return r;
}

int32_t VFW_Delete_Offscreen(int32_t target) {
    OffscreenTable* table = EngineOffscreenTable();
    if (!table) return VFW_E_NOT_STARTED;
    // VFW_OK whether or not `target` named a slot; what Remove does with it is not looked at.
    table->Remove(target);
    return VFW_OK;
}

// ---- repaint requests ----

int32_t VFW_Update_Region(Region* region, const CanvasSpecList* specs, int32_t flags) {
    if (!region) return VFW_E_HANDLE;
    LayerManager* m = EngineLayerManager();
    if (!m) return VFW_E_NOT_STARTED;
    // VFW_ALL_REGIONS passes without the liveness check; only the low 16 bits of flags go on.
    if (region != VFW_ALL_REGIONS && !IsLiveRegion(region)) return VFW_E_HANDLE;
    UpdateRegion(m, EngineRegionList(), region, specs, static_cast<uint16_t>(flags & 0xffff));
    return VFW_OK;
}

int32_t VFW_Lock_Region_Update(Region* region, const CanvasSpecList* specs, int32_t flag) {
    if (IsBadRegion(region)) return VFW_E_HANDLE;
    LayerManager* m = EngineLayerManager();
    if (!m) return VFW_E_NOT_STARTED;
    if (!IsLiveRegion(region)) return VFW_E_HANDLE;
    LockRegionUpdate(m, region, specs, flag);
    return VFW_OK;
}

int32_t VFW_Batch_Region_Update(Region* region, int32_t begin, int32_t) {
    if (!region) return VFW_E_HANDLE;
    LayerManager* m = EngineLayerManager();
    if (!m) return VFW_E_NOT_STARTED;
    if (region != VFW_ALL_REGIONS && !IsLiveRegion(region)) return VFW_E_HANDLE;
    BatchRegionUpdate(m, EngineRegionList(), region, begin);
    return VFW_OK;
}

int32_t VFW_Hold_Display(int32_t mask) {
    LayerManager* m = EngineLayerManager();
    if (!m) return VFW_E_NOT_STARTED;
    // The hold is refused unless layer 0 of the fixed group exists.
    if (!m->FindLayer(kGroupFixed, 0)) return VFW_E_HANDLE;
    SetDisplayHold(static_cast<uint32_t>(mask));
    return VFW_OK;
}

int32_t VFW_Capture_Screen(uint8_t** buffer, int32_t* size) {
    if (!buffer || !size) return VFW_E_HANDLE;
    LayerManager* m = EngineLayerManager();
    if (!m || !m->Screen()) return VFW_E_NOT_STARTED;
    int32_t width = 0;
    int32_t height = 0;
    m->ScreenSize(&width, &height);
    // Negative sizes count as 0, giving a header-only capture of 56 bytes.
    const uint64_t pixels =
        static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
    const uint64_t total = pixels * 4 + kCaptureHeader;
    // Keeps the total within int32 for *size and the pixel bytes within uint32; 800 x 480 gives
    // 1536000 pixel bytes and 1536056 in all.
    if (total > 0x7fffffffu) return VFW_E_NO_MEMORY;
    auto* p = static_cast<uint8_t*>(VfwAlloc(MemoryCategory::Core, static_cast<size_t>(total)));
    if (!p) return VFW_E_NO_MEMORY;
    // Zeroing leaves every header field not written below at 0, such as compression and the spare
    // bytes.
    std::memset(p, 0, static_cast<size_t>(total));
    const uint32_t n = static_cast<uint32_t>(pixels * 4);
    // Bitmap header: file size at 2, pixel offset at 10, information header size 40 at 14, width
    // and height at 18 and 22, one plane and 32 bits per pixel at 26 and 28, pixel bytes at 34; a
    // positive height tells bitmap readers the bottom row comes first.
    p[0] = 'B';
    p[1] = 'M';
    PutLe32(p + 2, n + kCaptureHeader);
    PutLe32(p + 10, kCaptureHeader);
    PutLe32(p + 14, 40);
    PutLe32(p + 18, static_cast<uint32_t>(width));
    PutLe32(p + 22, static_cast<uint32_t>(height));
    PutLe16(p + 26, 1);
    PutLe16(p + 28, 32);
    PutLe32(p + 34, n);
    // Skipped for an empty screen; otherwise the screen device writes the pixels just after the
    // header.
    if (pixels) m->Screen()->Capture(reinterpret_cast<uint32_t*>(p + kCaptureHeader));
    *buffer = p;
    *size = static_cast<int32_t>(total);
    return VFW_OK;
}

int32_t VFW_Free_Capture(uint8_t* buffer) {
    // Null is accepted and ignored.
    if (buffer) VfwFree(MemoryCategory::Core, buffer);
    return VFW_OK;
}

}  // extern "C"
