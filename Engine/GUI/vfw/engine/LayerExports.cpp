// Exports that move, show and query layers and talk to the display.
#include <cstring>

#include "display/Plane.h"
#include "display/ScreenDevice.h"
#include "engine/Engine.h"
#include "layers/LayerManager.h"
#include "layers/Region.h"
#include "vfw.h"

using namespace vfw;

namespace {

// The layer of a group and layer index, with the export's result when there is none.
struct LayerLookup {
    LayerManager* manager = nullptr;
    Layer* layer = nullptr;
    // VFW_OK only when both the manager and the layer were found; manager is still set when only
    // the layer is missing.
    int32_t error = VFW_OK;
};

// VFW_E_NOT_STARTED before the engine has a layer manager; VFW_E_HANDLE when the manager has no
// such group and layer.
LayerLookup FindLayer(int32_t group, uint32_t layer) {
    LayerLookup r;
    r.manager = EngineLayerManager();
    if (!r.manager) {
        r.error = VFW_E_NOT_STARTED;
        return r;
    }
    r.layer = r.manager->FindLayer(group, layer);
    if (!r.layer) r.error = VFW_E_HANDLE;
    return r;
}

// A which of 3 picks buffer 0, and every other value, 0 included, picks buffer 1.
int32_t ShownBufferOf(int32_t which) { return which == 3 ? 0 : 1; }

// The zeroed 21-byte buffer still ends in a terminator when the driver writes no more than the 20
// bytes it is given.
bool IsAu1200(IScreen* screen) {
    char name[21] = {};
    screen->GetDriverName(name, 20);
    return std::strcmp(name, "AU1200") == 0;
}

int32_t ShowFixedRect(LayerManager* m, Layer* fixed, int32_t x, int32_t y, int32_t width, int32_t height) {
    // On a screen whose driver reports the name AU1200, nothing is posted and the call still
    // succeeds.
    if (IsAu1200(m->Screen())) return VFW_OK;
    LayerCommand c{};
    // Viewport and screen position both take x and y, in one committed command.
    c.flags = kCmdViewport | kCmdPosition | kCmdCommit;
    c.viewport_x = static_cast<float>(x);
    c.viewport_y = static_cast<float>(y);
    c.viewport_width = width;
    c.viewport_height = height;
    c.position_x = x;
    c.position_y = y;
    fixed->Post(c);
    return VFW_OK;
}

}  // namespace

extern "C" {

int32_t VFW_Set_Layer_Origin(int32_t user_data, int32_t group, uint32_t layer, int32_t x, int32_t y,
                             LayerCompletion done, int32_t which) {
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    const LayerGeometry g = l.layer->Effective();
    LayerCommand c{};
    c.flags = kCmdViewport | kCmdBuffer;
    c.viewport_x = static_cast<float>(x);
    // Only the low 16 bits of y count, read as signed: 0x18000 gives -32768 and 65535 gives -1. x
    // is taken whole, and the viewport size stays the one in effect.
    c.viewport_y = static_cast<float>(static_cast<int16_t>(y & 0xffff));
    c.viewport_width = g.viewport_width;
    c.viewport_height = g.viewport_height;
    c.shown_buffer = ShownBufferOf(which);
    c.done = done;
    c.user_data = user_data;
    c.argument = 0;
    // done, user_data and a zero argument travel with the command, tagged with the set-origin
    // kind, group and layer.
    c.tag = CommandTag(kTagSetOrigin, group, static_cast<int32_t>(layer));
    l.layer->Post(c);
    return VFW_OK;
}

// Only the scroll fields are flagged: step, period and count go with the completion and its
// argument.
int32_t VFW_Scroll_Layer(int32_t user_data, int32_t group, uint32_t layer, float step_x, float step_y,
                         int32_t period, int32_t count, LayerCompletion done, int32_t argument) {
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    LayerCommand c{};
    c.flags = kCmdScroll;
    c.step_x = step_x;
    c.step_y = step_y;
    c.scroll_period = period;
    c.scroll_count = count;
    c.done = done;
    c.user_data = user_data;
    c.argument = argument;
    c.tag = CommandTag(kTagScroll, group, static_cast<int32_t>(layer));
    l.layer->Post(c);
    return VFW_OK;
}

int32_t VFW_Jump_Scroll_Layer(int32_t x, int32_t y, float step_x, float step_y, int32_t count, int32_t group_layer,
                              int32_t which) {
    // The layer is in the low 8 bits and the group above them, so 0x0203 is group 2, layer 3.
    const int32_t group = group_layer >> 8;
    const uint32_t layer = static_cast<uint32_t>(group_layer & 0xff);
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    const LayerGeometry g = l.layer->Effective();
    LayerCommand c = l.layer->Current();  // keeps the period and the completion of the layer's scroll
    c.flags = kCmdViewport | kCmdBuffer | kCmdScroll;
    c.viewport_x = static_cast<float>(x);
    c.viewport_y = static_cast<float>(y);
    c.viewport_width = g.viewport_width;
    c.viewport_height = g.viewport_height;
    c.shown_buffer = ShownBufferOf(which);
    c.step_x = step_x;
    c.step_y = step_y;
    c.scroll_count = count;
    // Applied at once, where the other exports post their commands.
    l.layer->ApplyAtOnce(c);
    return VFW_OK;
}

// Posts the visibility to each occupied slot of the assist group; empty slots are skipped and the
// second argument is ignored.
int32_t VFW_Show_Assist_Layers(int32_t show, int32_t) {
    LayerManager* m = EngineLayerManager();
    if (!m) return VFW_E_NOT_STARTED;
    LayerGroup* g = m->Group(kGroupAssist);
    if (!g) return VFW_E_NOT_STARTED;
    for (uint32_t i = 0; i < kLayersPerGroup; ++i) {
        if (Layer* layer = g->LayerAt(i)) {
            LayerCommand c{};
            c.flags = kCmdVisible;
            c.visible = show != 0;
            layer->Post(c);
        }
    }
    return VFW_OK;
}

int32_t VFW_Get_Region_Layer_Rect(Region* region, int32_t group, uint32_t layer, int16_t* x, int16_t* y,
                                  int16_t* right, int16_t* bottom, int32_t* kind) {
    // The handle is screened before the engine is touched, and checked as live only after the
    // layer is found.
    if (IsBadRegion(region)) return VFW_E_HANDLE;
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    if (!IsLiveRegion(region)) return VFW_E_HANDLE;
    const LayerGeometry g = l.layer->Effective();
    int32_t width = 0;
    int32_t height = 0;
    {
        // Width and height are copied under the region's lock, so the pair comes from one state of
        // the region.
        SemaphoreGuard guard(region->lock);
        width = region->width;
        height = region->height;
    }
    // The corners are 16-bit: added in 64 bits and cut, a viewport near the int32 limits wraps as
    // 16-bit addition does instead of overflowing.
    if (x) *x = static_cast<int16_t>(g.viewport_x);
    if (y) *y = static_cast<int16_t>(g.viewport_y);
    if (right) *right = static_cast<int16_t>(int64_t{g.viewport_x} + width);
    if (bottom) *bottom = static_cast<int16_t>(int64_t{g.viewport_y} + height);
    // 4 when the layer shows a nonzero buffer, 3 when it shows buffer 0.
    if (kind) *kind = g.shown_buffer != 0 ? 4 : 3;
    return VFW_OK;
}

int32_t VFW_Get_Layer_Size(int32_t, int32_t group, uint32_t layer, int16_t* width, int16_t* height) {
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    // The first two description values, each cut to 16 bits.
    if (width) *width = static_cast<int16_t>(l.layer->Description()[0]);
    if (height) *height = static_cast<int16_t>(l.layer->Description()[1]);
    return VFW_OK;
}

int32_t VFW_Show_Layer(int32_t, int32_t group, uint32_t layer, int32_t show) {
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    LayerCommand c{};
    c.flags = kCmdVisible;
    c.visible = show != 0;
    l.layer->Post(c);
    return VFW_OK;
}

// The frame-period calls need a screen as well as a manager; the push result is the manager's own.
int32_t VFW_Push_Frame_Period(int32_t period, int32_t, int32_t) {
    LayerManager* m = EngineLayerManager();
    if (!m || !m->Screen()) return VFW_E_NOT_STARTED;
    return m->PushFramePeriod(period);
}

int32_t VFW_Pop_Frame_Period(int32_t, int32_t, int32_t) {
    LayerManager* m = EngineLayerManager();
    if (!m || !m->Screen()) return VFW_E_NOT_STARTED;
    m->PopFramePeriod();
    return VFW_OK;
}

int32_t VFW_Resume_Display(int32_t, int32_t, int32_t) {
    LayerManager* m = EngineLayerManager();
    if (!m || !m->Screen()) return VFW_E_NOT_STARTED;
    // Resume and suspend differ only in the value given to SetActive, 1 or 0.
    m->SetActive(1);
    return VFW_OK;
}

int32_t VFW_Suspend_Display(int32_t, int32_t, int32_t) {
    LayerManager* m = EngineLayerManager();
    if (!m || !m->Screen()) return VFW_E_NOT_STARTED;
    m->SetActive(0);
    return VFW_OK;
}

int32_t VFW_Set_Present_Mode(int32_t mode, int32_t group, uint32_t layer) {
    LayerLookup l = FindLayer(group, layer);
    // Only a missing engine is an error here: an unknown layer, or one without a plane, returns
    // VFW_OK with nothing changed.
    if (l.error == VFW_E_NOT_STARTED) return l.error;
    if (!l.layer || !l.layer->PlaneObject()) return VFW_OK;
    int32_t index = 0;
    // The mode reaches the screen by the plane's index; when GetIndex fails, nothing is set and
    // the call still succeeds.
    if (l.layer->PlaneObject()->GetIndex(&index) == MCOM_OK) l.manager->Screen()->SetPresentMode(mode, index);
    return VFW_OK;
}

int32_t VFW_Show_Fixed_Rect(int32_t, int32_t x, int32_t y, int32_t width, int32_t height) {
    LayerLookup l = FindLayer(kGroupFixed, 0);
    if (l.error) return l.error;
    return ShowFixedRect(l.manager, l.layer, x, y, width, height);
}

int32_t VFW_Show_Fixed_Region(Region* region) {
    if (IsBadRegion(region)) return VFW_E_HANDLE;
    LayerLookup l = FindLayer(kGroupFixed, 0);
    if (l.error) return l.error;
    if (!IsLiveRegion(region)) return VFW_E_HANDLE;
    // The lock stays held through ShowFixedRect, so x, y, width and height are read together.
    SemaphoreGuard guard(region->lock);
    return ShowFixedRect(l.manager, l.layer, region->x, region->y, region->width, region->height);
}

int32_t VFW_Set_Layer_Position(int32_t group, uint32_t layer, int32_t x, int32_t y, int32_t which) {
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    LayerCommand c{};
    // The buffer is chosen by which, as in VFW_Set_Layer_Origin.
    c.flags = kCmdPosition | kCmdBuffer;
    c.position_x = x;
    c.position_y = y;
    c.shown_buffer = ShownBufferOf(which);
    l.layer->Post(c);
    return VFW_OK;
}

int32_t VFW_Set_Layer_Viewport(int32_t group, uint32_t layer, int32_t x, int32_t y, int32_t width, int32_t height) {
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    LayerCommand c{};
    // Only the viewport is flagged; no buffer is selected.
    c.flags = kCmdViewport;
    c.viewport_x = static_cast<float>(x);
    c.viewport_y = static_cast<float>(y);
    c.viewport_width = width;
    c.viewport_height = height;
    l.layer->Post(c);
    return VFW_OK;
}

int32_t VFW_Get_Layer_Position(int32_t, int32_t group, uint32_t layer, int16_t* x, int16_t* y) {
    LayerLookup l = FindLayer(group, layer);
    if (l.error) return l.error;
    const LayerGeometry g = l.layer->Effective();
    if (x) *x = static_cast<int16_t>(g.position_x);
    if (y) *y = static_cast<int16_t>(g.position_y);
    return VFW_OK;
}

int32_t VFW_Get_Display_Info(int32_t which, void* buffer, int32_t length) {
    if (!buffer) return VFW_E_HANDLE;
    LayerManager* m = EngineLayerManager();
    if (!m || !m->Screen() || !m->DisplayObject()) return VFW_E_NOT_STARTED;
    // which 1 and 2 both write the plane count as one int32, and length is not consulted for them.
    if (which == 1 || which == 2) {
        int32_t count = 0;
        m->Screen()->GetPlaneCount(&count);
        std::memcpy(buffer, &count, sizeof count);
    } else if (which == 3 && length > 0) {
        m->Screen()->GetDriverName(static_cast<char*>(buffer), length);
    }
    return VFW_OK;
}

}  // extern "C"
