// Canvases: the attachment of a region to one layer id with a host paint callback. A canvas lives in
// the canvas list of the layer group its layer id chooses; it draws on a target (a layer of its group
// or an offscreen slot) through that target's painter and DrawStyle.
#pragma once

#include <cstdint>

#include "vfw.h"

namespace vfw {

class IImage;
class IPainter;
class ISurface;
class IVertexArray;
class LayerGroup;

// The drawing state that the drawing exports set, kept per layer and per offscreen slot so that it
// can be re-applied, saved and restored as a whole.
struct DrawStyle {
    uint8_t caps[18];          // byte n is 1 while painter capability bit n is enabled
    uint8_t state_pushed;      // 1
    uint8_t spare;
    float point_size;          // 1.0
    int32_t line_width;        // 1
    int32_t line_stipple;      // -1
    int32_t bitmap_x;
    int32_t bitmap_y;
    int16_t last_x;
    int16_t last_y;
    int32_t pen_solid;
    int32_t pen_dash;
    uint16_t dash_pattern;
    int32_t pen_width;
    int32_t brush_fill;
    int32_t brush_second;
    uint8_t pattern1[8];
    uint8_t pattern2[8];
    uint8_t outline;
    int32_t outline_color;
    uint8_t dashed;
    uint8_t has_pattern1;
    uint8_t has_pattern2;
    uint16_t pen_flags;
};

void InitDrawStyle(DrawStyle* style);

// Group indices and the layer ids that choose them.
enum GroupIndex : int32_t { kGroupCursor = 0, kGroupFixed = 1, kGroupGuide = 2, kGroupAssist = 3, kGroupView = 4 };
inline constexpr int32_t kGroupCount = 5;
inline constexpr int32_t kLayersPerGroup = 3;

constexpr int32_t GroupOfLayerId(int32_t layer_id) {
    if (layer_id < 100) return kGroupView;
    if (layer_id < 200) return kGroupAssist;
    if (layer_id < 300) return kGroupGuide;
    if (layer_id < 400) return kGroupFixed;
    return kGroupCursor;
}

// Paint states of a canvas (low 28 bits) and its two flag bits.
enum CanvasState : int32_t {
    kCanvasNew = 1,
    kCanvasQueued = 2,
    kCanvasPainting = 3,
    kCanvasPainted = 4,
    kCanvasCancelRequested = 5,
    kCanvasCancelled = 6,
    kCanvasDisabled = 7,
};
inline constexpr int32_t kCanvasHeld = 0x40000000;
inline constexpr int32_t kCanvasFollower = 0x10000000;
inline constexpr int32_t kCanvasStateMask = 0x0FFFFFFF;
inline constexpr int32_t kCanvasFlagMask = static_cast<int32_t>(0xF0000000u);

constexpr int32_t LowState(int32_t state) { return state & kCanvasStateMask; }
constexpr int32_t WithLowState(int32_t state, int32_t low) { return (state & kCanvasFlagMask) | low; }

using CanvasOriginHook = int32_t (*)(Canvas* canvas, int32_t x, int32_t y);
using CanvasClipHook = int32_t (*)(Canvas* canvas, int32_t x, int32_t y, int32_t w, int32_t h);
using CanvasCopyHook = int32_t (*)(Canvas* canvas, int32_t x, int32_t y, int32_t w, int32_t h, ISurface* surface,
                                   int32_t index, int32_t sx, int32_t sy);

}  // namespace vfw

// The record behind the host's opaque Canvas handle. Fields other than the drawing state are guarded
// by the group's lock.
struct Canvas {
    Region* region;           // identity only: the region's rectangle is copied below
    int32_t region_id;
    int32_t region_x;         // the region's rectangle (fixed for the region's life)
    int32_t region_y;
    int32_t region_width;
    int32_t region_height;
    vfw::LayerGroup* group;
    int32_t group_index;
    vfw::IVertexArray* vertex_array;  // the group's shared array (not referenced)
    PaintCallback paint;
    int32_t user_data;
    int32_t layer_id;
    uint8_t spec_flags;
    uint32_t completion_bits;  // RNFlag bits to set when a cancelled paint ends
    int32_t state;
    Canvas* next;
    Canvas* prev;
    // Set when a detach or region delete gave up waiting for a paint in progress: the worker frees the
    // canvas as soon as its callback returns. An orphan is invisible to every lookup.
    uint8_t orphan;
    uint32_t serial;           // creation number: tells a canvas from a later one at the same address
    int32_t target;            // 0..2 layers of the group, 3..12 offscreen slots
    // Painter of the target, or null. Referenced: a deleted offscreen slot's painter (and through it
    // the pixels) stays alive while a canvas still draws on it; the canvas never reaches the slot's
    // next painter without selecting the target again.
    vfw::IPainter* painter;
    vfw::DrawStyle* style;     // style of the target, or null
    int32_t buffer_index;      // 0 or 1
    int16_t origin_x;
    int16_t origin_y;
    int16_t clip_left;
    int16_t clip_top;
    int16_t clip_right;
    int16_t clip_bottom;
    vfw::CanvasOriginHook set_origin;
    vfw::CanvasClipHook set_clip;
    vfw::CanvasCopyHook copy;
    vfw::CanvasCopyHook copy2;
    ColorTable* colors;
    ColorTable* saved_colors;
    // The pattern last bound through this canvas, or null. Not referenced: it belongs to the
    // engine's image store, which is released only after every canvas is gone.
    vfw::IImage* pattern;
};

namespace vfw {

// Points the canvas at target 0 of its group (painter, style), buffer 0, and chooses its hooks.
void ResetCanvas(Canvas* canvas);
// Chooses the hooks: region-offset variants on layer 0 of FIXED, plain ones elsewhere.
void ChooseCanvasHooks(Canvas* canvas);
// Makes the canvas's painter and buffer the ones its group's worker draws with (see LayerGroup).
void BindCanvas(Canvas* canvas);

// The built-in callback of the root region's canvases: clears the canvas with the background colour.
int32_t BuiltInClearCallback(Canvas* canvas, int32_t user_data, int32_t code);

class LayerManager;
class OffscreenTable;

// The layer id the canvas of a CanvasSpec carries in the group `group` (the built-in clear canvas of FIXED
// carries 0).
int32_t CanvasLayerId(int32_t group, const CanvasSpec& spec);

// Attach: creates or refreshes one canvas per CanvasSpec in the groups that exist.
void AttachRegion(LayerManager* manager, Region* region, const CanvasSpecList* specs, ColorTable* colors);
// Detach: removes the canvases a CanvasSpecList names, cancelling paints in progress and waiting for
// them (bounded).
void DetachRegion(LayerManager* manager, Region* region, const CanvasSpecList* specs);
// Removes every canvas of the region from every group; the caller holds the region's lock.
void DeleteRegionCanvases(LayerManager* manager, Region* region);

// Targets and buffers. Targets 3..12 are slots of `offscreen` (none when it is null).
void SelectTarget(Canvas* canvas, OffscreenTable* offscreen, int32_t target);
void SelectBuffer(Canvas* canvas, int32_t which);

}  // namespace vfw
