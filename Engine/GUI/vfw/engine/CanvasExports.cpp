// Exports of canvases, targets and offscreen slots, repaint requests, the screen capture, and the
// first drawing exports (colours and clearing).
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
#include "render/VertexArray.h"
#include "vfw.h"

using namespace vfw;

namespace {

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

constexpr uint32_t kCaptureHeader = 56;  // file header, information header, two spare bytes

// Lists of up to this many points go to the painter straight from a copy on the stack; longer ones
// through the canvas's vertex array, which holds up to its capacity.
constexpr int32_t kDirectPoints = 64;

// Lists longer than kDirectPoints: through the canvas's vertex array. Kept apart so that the short
// path saves no registers for it.
__attribute__((noinline)) void DrawThroughArray(Canvas* canvas, int32_t count, const int16_t* points, int32_t type) {
    IVertexArray* array = canvas->vertex_array;
    array->Begin();
    for (int32_t i = 0; points && i < count; ++i) {
        const size_t at = 3 * static_cast<size_t>(i);  // 3 * i overflows int32 for counts above 715827882
        array->AppendVertexInt2D(points[at], points[at + 1]);
    }
    array->End();
    canvas->painter->DrawVertexArray(array, type, 0, count);
}

// Draws `count` points given as (x, y, z) 16-bit triples as one primitive of `type`. The painter
// reads (x, y) pairs: short lists are repacked here, which draws exactly what the vertex array
// (16-bit x, y positions) would, without its Begin, appends and End on every call.
int32_t DrawPoints(Canvas* canvas, int32_t count, const int16_t* points, int32_t type) {
    if (!canvas || !canvas->vertex_array || !canvas->painter) return VFW_E_HANDLE;
    if (count > kDirectPoints) {
        DrawThroughArray(canvas, count, points, type);
        return VFW_OK;
    }
    if (!points || count <= 0) return VFW_OK;  // nothing to draw
    int16_t xy[2 * kDirectPoints];
    if (count == 2) {  // one segment, the commonest call: no loop
        std::memcpy(xy, points, 2 * sizeof(int16_t));
        std::memcpy(xy + 2, points + 3, 2 * sizeof(int16_t));
    } else {
        for (int32_t i = 0; i < count; ++i) std::memcpy(xy + 2 * i, points + 3 * i, 2 * sizeof(int16_t));
    }
    canvas->painter->DrawPrimitive(xy, 0, type, 0, count);
    return VFW_OK;
}

}  // namespace

extern "C" {

// ---- regions over layers, canvases ----

Region* VFW_Create_Layer_Region(int32_t group, uint32_t layer, int32_t user_value) {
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
    if (!table->Add(EngineLayerManager(), group, width, height, &made)) return VFW_E_NOT_STARTED;
    *target = made;
    return VFW_OK;
}

int32_t VFW_Create_Offscreen_2(int32_t group, int32_t, int32_t width, int32_t height, uint8_t* target) {
    if (!target) return EngineOffscreenTable() ? VFW_E_HANDLE : VFW_E_NOT_STARTED;
    int32_t made = 0;
    const int32_t r = VFW_Create_Offscreen(group, width, height, &made);
    if (r == VFW_OK) *target = static_cast<uint8_t>(made);
    return r;
}

int32_t VFW_Delete_Offscreen(int32_t target) {
    OffscreenTable* table = EngineOffscreenTable();
    if (!table) return VFW_E_NOT_STARTED;
    table->Remove(target);
    return VFW_OK;
}

// ---- repaint requests ----

int32_t VFW_Update_Region(Region* region, const CanvasSpecList* specs, int32_t flags) {
    if (!region) return VFW_E_HANDLE;
    LayerManager* m = EngineLayerManager();
    if (!m) return VFW_E_NOT_STARTED;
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
    const uint64_t pixels =
        static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
    const uint64_t total = pixels * 4 + kCaptureHeader;
    if (total > 0x7fffffffu) return VFW_E_NO_MEMORY;
    auto* p = static_cast<uint8_t*>(VfwAlloc(MemoryCategory::Core, static_cast<size_t>(total)));
    if (!p) return VFW_E_NO_MEMORY;
    std::memset(p, 0, static_cast<size_t>(total));
    const uint32_t n = static_cast<uint32_t>(pixels * 4);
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
    if (pixels) m->Screen()->Capture(reinterpret_cast<uint32_t*>(p + kCaptureHeader));
    *buffer = p;
    *size = static_cast<int32_t>(total);
    return VFW_OK;
}

int32_t VFW_Free_Capture(uint8_t* buffer) {
    if (buffer) VfwFree(MemoryCategory::Core, buffer);
    return VFW_OK;
}

// ---- drawing ----

int32_t VFW_Clear(Canvas* canvas, int32_t flags) {
    if (!canvas || !canvas->painter) return VFW_E_HANDLE;
    if (flags & 1) canvas->painter->Clear(2);
    if (flags & 2) canvas->painter->Clear(1);
    return VFW_OK;
}

int32_t VFW_Set_Color(Canvas* canvas, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (!canvas || !canvas->painter) return VFW_E_HANDLE;
    canvas->painter->SetColor(r, g, b, a & 0xff);
    return VFW_OK;
}

int32_t VFW_Set_Background_Color(Canvas* canvas, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (!canvas || !canvas->painter) return VFW_E_HANDLE;
    canvas->painter->SetBackgroundColor(r, g, b, a & 0xff);
    if (LayerManager* m = EngineLayerManager()) {
        if (m->Screen()) m->Screen()->SetBackgroundColor(r, g, b);
    }
    return VFW_OK;
}

int32_t VFW_Draw_Line_Strip(Canvas* canvas, int32_t count, const int16_t* points) {
    return DrawPoints(canvas, count, points, PRIM_LINE_STRIP);
}

int32_t VFW_Fill_Polygon(Canvas* canvas, int32_t count, const int16_t* points) {
    return DrawPoints(canvas, count, points, PRIM_POLYGON);
}

}  // extern "C"
