/*
 * Creates, retargets and removes canvases, which are per-region drawing contexts held in layer
 * groups. AttachRegion builds or revives one canvas per spec and binds it to the group's base
 * layer painter; SelectTarget and SelectBuffer rebind it later. Draw hooks shift coordinates by
 * the region origin only for a fixed-group canvas on target 0. Removal has two phases: under the
 * locks, idle canvases are freed and busy ones are marked cancel-requested with a completion bit.
 * The locks are then dropped to wait on the manager's flag, and each canvas is found again by
 * serial and freed. The region lock is always taken before the group lock.
 */
#include "layers/Canvas.h"

#include <atomic>
#include <cstring>

#include "layers/LayerManager.h"
#include "layers/Offscreen.h"
#include "layers/Region.h"
#include "layers/Repaint.h"
#include "render/Painter.h"
#include "render/Surface.h"

namespace vfw {
namespace {

// Serials start at 1 because the value after fetch_add is used. They let a canvas be found again
// after the locks were dropped, when its pointer may already be freed.
std::atomic<uint32_t> g_canvas_serial{0};

constexpr uint32_t kDetachWaitMs = 100;
constexpr uint32_t kDeleteWaitMs = 1000;
// Number of extra waits DrainCanvas makes before it frees a canvas that has still not reached the
// cancelled state.
constexpr int32_t kExtraWaits = 5;

// ---- drawing hooks ----

int32_t PlainOrigin(Canvas* c, int32_t x, int32_t y) { return c->painter ? c->painter->SetOrigin(x, y) : 0; }
// The offset hooks add the region position. For example, a region at (40,10) with origin (5,5)
// gives a painter origin of (45,15). Every hook returns 0 when the canvas has no painter.
int32_t OffsetOrigin(Canvas* c, int32_t x, int32_t y) {
    return c->painter ? c->painter->SetOrigin(x + c->region_x, y + c->region_y) : 0;
}
int32_t PlainClip(Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
    return c->painter ? c->painter->SetClipRect(x, y, w, h) : 0;
}
int32_t OffsetClip(Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
    return c->painter ? c->painter->SetClipRect(x + c->region_x, y + c->region_y, w, h) : 0;
}
int32_t PlainCopy(Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h, ISurface* s, int32_t i, int32_t sx,
                  int32_t sy) {
    return c->painter ? c->painter->CopyFromBuffer(x, y, w, h, s, i, sx, sy) : 0;
}
int32_t OffsetCopy(Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h, ISurface* s, int32_t i, int32_t sx,
                   int32_t sy) {
    return c->painter ? c->painter->CopyFromBuffer(x + c->region_x, y + c->region_y, w, h, s, i, sx, sy) : 0;
}
int32_t OffsetCopyTo(Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h, ISurface* s, int32_t i, int32_t sx,
                     int32_t sy) {
    return c->painter ? c->painter->CopyToBuffer(x + c->region_x, y + c->region_y, w, h, s, i, sx, sy) : 0;
}

// The region may be null, as in DeleteRegionCanvases, where only the group lock is used.
// UnlockBoth releases the locks in the reverse order.
void LockBoth(Region* region, LayerGroup* g) {
    if (region) region->lock->Lock();
    g->Lock()->Lock();
}

void UnlockBoth(Region* region, LayerGroup* g) {
    g->Lock()->Unlock();
    if (region) region->lock->Unlock();
}

// The follower bit counts as busy whatever the low state is.
bool QueuedOrPainting(const Canvas* c) {
    const int32_t low = LowState(c->state);
    return low == kCanvasQueued || low == kCanvasPainting || (c->state & kCanvasFollower);
}

// Linear scan that skips orphaned canvases, so an orphan is never found or freed through this
// path.
Canvas* FindBySerial(LayerGroup* g, uint32_t serial) {
    for (Canvas* c = g->FirstCanvas(); c; c = c->next) {
        if (!c->orphan && c->serial == serial) return c;
    }
    return nullptr;
}

// Waits for any bit of the mask (or, with no bit to wait for, just the time), then clears the bits.
void WaitForCancel(LayerManager* m, uint32_t mask, uint32_t ms) {
    if (mask) {
        Tolva_Wait_Flag(TOLVA_WAIT_OR, nullptr, m->RnFlag(), mask, ms);
        // Keeps only the bits outside the mask, so a signal already consumed cannot satisfy a
        // later wait.
        Tolva_Set_Flag(TOLVA_FLAG_KEEP, nullptr, m->RnFlag(), ~mask);
    } else {
        Tolva_Sleep(ms);
    }
}

// First step of a removal (locks held): a canvas that is not busy is freed at once; a busy one is
// asked to cancel with a completion bit to wait for. Returns true when it was asked to cancel.
bool FreeOrCancel(LayerManager* m, LayerGroup* g, Canvas* c, uint32_t* mask) {
    if (!QueuedOrPainting(c)) {
        g->FreeCanvas(c);
        return false;
    }
    // A zero bit means no bit was free. The canvas is still marked for cancel, and if the mask
    // stays 0 the wait becomes a plain sleep.
    const uint32_t bit = m->TakeCompletionBit();
    if (bit) {
        // The bit is cleared before it is attached to the canvas, so only a new completion signal
        // sets it.
        Tolva_Set_Flag(TOLVA_FLAG_KEEP, nullptr, m->RnFlag(), ~bit);
        c->completion_bits |= bit;
        *mask |= bit;
    }
    c->state = WithLowState(c->state, kCanvasCancelRequested);
    return true;
}

// Last step for one canvas asked to cancel (locks held on entry and exit): waits up to five more
// times for it to reach the cancelled state, then frees it either way.
void DrainCanvas(LayerManager* m, LayerGroup* g, Region* lock_region, uint32_t serial, uint32_t mask, uint32_t ms) {
    // The canvas is looked up again after each unlocked wait because it may have been freed
    // meanwhile. It is freed after at most five extra waits, whether or not it was cancelled.
    Canvas* c = FindBySerial(g, serial);
    for (int32_t i = 0; c && LowState(c->state) != kCanvasCancelled && i < kExtraWaits; ++i) {
        UnlockBoth(lock_region, g);
        WaitForCancel(m, mask, ms);
        LockBoth(lock_region, g);
        c = FindBySerial(g, serial);
    }
    if (c) g->FreeCanvas(c);
}

// Gives the canvas `painter`, whose reference the caller hands over (null: none), and drops the
// reference on the one it had.
void AdoptPainter(Canvas* c, IPainter* painter) {
    // The old painter is released only after the new one is stored, so passing the same painter
    // twice is harmless when the caller added a reference.
    IPainter* old = c->painter;
    c->painter = painter;
    if (old) old->Release();
}

IPainter* Referenced(IPainter* p) {
    if (p) p->AddRef();
    return p;
}

}  // namespace

// After zeroing, only the non-zero defaults are set. A stipple of -1 has every bit set.
void InitDrawStyle(DrawStyle* style) {
    std::memset(style, 0, sizeof *style);
    style->state_pushed = 1;
    style->point_size = 1.0f;
    style->line_width = 1;
    style->line_stipple = -1;
}

// The built-in clear callback in the fixed group always maps to layer 0, so specs with different
// layer ids find the same canvas.
int32_t CanvasLayerId(int32_t group, const CanvasSpec& spec) {
    return (group == kGroupFixed && spec.paint == &BuiltInClearCallback) ? 0 : spec.layer_id;
}

int32_t BuiltInClearCallback(Canvas* canvas, int32_t, int32_t) {
    if (canvas && canvas->painter) canvas->painter->Clear(1);
    return 0;
}

void ChooseCanvasHooks(Canvas* c) {
    if (c->group_index == kGroupFixed && c->target == 0) {
        c->set_origin = &OffsetOrigin;
        c->set_clip = &OffsetClip;
        c->copy = &OffsetCopy;
        c->copy2 = &OffsetCopyTo;
    } else {
        c->set_origin = &PlainOrigin;
        c->set_clip = &PlainClip;
        c->copy = &PlainCopy;
        c->copy2 = &PlainCopy;
    }
}

// Points the canvas back at layer 0 of its group with buffer 0. It does not bind the canvas.
void ResetCanvas(Canvas* c) {
    c->target = 0;
    Layer* base = c->group ? c->group->LayerAt(0) : nullptr;
    AdoptPainter(c, Referenced(base ? base->Painter() : nullptr));
    c->style = base ? base->Style() : nullptr;
    c->buffer_index = 0;
    ChooseCanvasHooks(c);
}

void BindCanvas(Canvas* c) {
    if (c && c->group) c->group->Bind(c);
}

void SelectTarget(Canvas* c, OffscreenTable* table, int32_t target) {
    c->target = target;
    // A target in [0, kLayersPerGroup) uses a group layer, and its painter gets an extra
    // reference. Any other value, including a negative one, goes to the offscreen table, whose
    // TakePainter result is adopted as already owned. The hooks are chosen again because a
    // fixed-group canvas leaving target 0 must switch to the plain hooks.
    if (target >= 0 && target < kLayersPerGroup) {
        Layer* layer = c->group ? c->group->LayerAt(static_cast<uint32_t>(target)) : nullptr;
        AdoptPainter(c, Referenced(layer ? layer->Painter() : nullptr));
        c->style = layer ? layer->Style() : nullptr;
    } else {
        AdoptPainter(c, table ? table->TakePainter(target) : nullptr);
        c->style = table ? table->Style(target) : nullptr;
    }
    BindCanvas(c);
    ChooseCanvasHooks(c);
}

void SelectBuffer(Canvas* c, int32_t which) {
    // A value of 3 selects buffer 0; every other value selects buffer 1.
    c->buffer_index = which == 3 ? 0 : 1;
    BindCanvas(c);
}

void AttachRegion(LayerManager* m, Region* region, const CanvasSpecList* list, ColorTable* colors) {
    // A null spec array or a count of zero or less attaches nothing.
    const int32_t n = (list->specs && list->count > 0) ? list->count : 0;
    for (int32_t i = 0; i < n; ++i) {
        const CanvasSpec& spec = list->specs[i];
        const int32_t gi = GroupOfLayerId(spec.layer_id);
        LayerGroup* g = m->Group(gi);
        if (!g) continue;
        const int32_t layer_id = CanvasLayerId(gi, spec);
        LockBoth(region, g);
        // Flag 0x02 only updates the user data of a canvas matched without user data. It never
        // creates a canvas.
        if (spec.flags & 0x02) {
            if (Canvas* c = g->FindCanvas(region, spec.paint, layer_id)) c->user_data = spec.user_data;
            UnlockBoth(region, g);
            continue;
        }
        if (Canvas* c = g->FindCanvas(region, spec.paint, spec.user_data, layer_id)) {
            const int32_t low = LowState(c->state);
            // A canvas being cancelled or disabled is revived: its queued jobs are dropped and it
            // starts again as new on the base layer. A canvas in any other state is left
            // untouched.
            if (low == kCanvasCancelRequested || low == kCanvasDisabled) {
                g->DropJobs(c);
                c->state = WithLowState(c->state, kCanvasNew);
                ResetCanvas(c);
            }
            UnlockBoth(region, g);
            continue;
        }
        auto* c = static_cast<Canvas*>(VfwAlloc(MemoryCategory::Core, sizeof(Canvas)));
        // If allocation fails, that spec is skipped without a report.
        if (c) {
            std::memset(c, 0, sizeof *c);
            c->region = region;
            c->region_id = region->id;
            c->region_x = region->x;
            c->region_y = region->y;
            c->region_width = region->width;
            c->region_height = region->height;
            c->group = g;
            c->group_index = gi;
            c->vertex_array = g->VertexArray();
            c->paint = spec.paint;
            c->user_data = spec.user_data;
            c->layer_id = layer_id;
            c->spec_flags = spec.flags;
            c->state = kCanvasNew;
            c->colors = colors;
            c->serial = g_canvas_serial.fetch_add(1, std::memory_order_relaxed) + 1;
            // Cursor and fixed canvases clip to the region rectangle in absolute coordinates. For
            // example, x=40 and width=100 give left 40 and right 140. Other groups clip from (0,0)
            // to the first two values of the base layer's description. All values are truncated to
            // 16 bits.
            if (gi == kGroupCursor || gi == kGroupFixed) {
                c->clip_left = static_cast<int16_t>(region->x);
                c->clip_top = static_cast<int16_t>(region->y);
                c->clip_right = static_cast<int16_t>(region->x + region->width);
                c->clip_bottom = static_cast<int16_t>(region->y + region->height);
            } else if (Layer* base = g->LayerAt(0)) {
                c->clip_right = static_cast<int16_t>(base->Description()[0]);
                c->clip_bottom = static_cast<int16_t>(base->Description()[1]);
            }
            ResetCanvas(c);
            g->InsertCanvas(c);
        }
        UnlockBoth(region, g);
    }
}

void DetachRegion(LayerManager* m, Region* region, const CanvasSpecList* list) {
    // Specs are grouped by group index, so each group is locked and waited on once.
    SpecsByGroup specs(list);
    for (int32_t gi = 0; gi < kGroupCount; ++gi) {
        LayerGroup* g = m->Group(gi);
        if (!g || specs.Count(gi) == 0) continue;
        LockBoth(region, g);
        uint32_t mask = 0;
        bool any_busy = false;
        for (int32_t i = 0; i < specs.Count(gi); ++i) {
            const CanvasSpec* spec = specs.At(gi, i);
            Canvas* c = g->FindCanvas(region, spec->paint, spec->user_data, CanvasLayerId(gi, *spec));
            if (c && FreeOrCancel(m, g, c, &mask)) any_busy = true;
        }
        UnlockBoth(region, g);
        // When every matched canvas was idle, it has already been freed and no bit was taken.
        if (!any_busy) continue;
        // The wait runs with both locks released so a painting canvas can finish and report.
        WaitForCancel(m, mask, kDetachWaitMs);
        LockBoth(region, g);
        for (int32_t i = 0; i < specs.Count(gi); ++i) {
            const CanvasSpec* spec = specs.At(gi, i);
            Canvas* c = g->FindCanvas(region, spec->paint, spec->user_data, CanvasLayerId(gi, *spec));
            if (c) DrainCanvas(m, g, region, c->serial, mask, kDetachWaitMs);
        }
        // The completion bits are returned only after every canvas that used them has been
        // drained.
        m->ReturnCompletionBits(mask);
        UnlockBoth(region, g);
    }
}

// Removes every non-orphan canvas of the region, in all groups, whatever its spec. Only group
// locks are used.
void DeleteRegionCanvases(LayerManager* m, Region* region) {
    for (int32_t gi = 0; gi < kGroupCount; ++gi) {
        LayerGroup* g = m->Group(gi);
        if (!g) continue;
        g->Lock()->Lock();
        uint32_t mask = 0;
        bool any_busy = false;
        for (Canvas* c = g->FirstCanvas(); c;) {
            // The next pointer is saved first because FreeOrCancel may free c.
            Canvas* next = c->next;
            if (c->region == region && !c->orphan && FreeOrCancel(m, g, c, &mask)) any_busy = true;
            c = next;
        }
        g->Lock()->Unlock();
        if (!any_busy) continue;
        WaitForCancel(m, mask, kDeleteWaitMs);
        g->Lock()->Lock();
        // The scan restarts from the head each time because DrainCanvas unlocks the group and the
        // list may change. Each pass frees the canvas it found, so the loop ends.
        for (;;) {
            Canvas* c = g->FirstCanvas();
            while (c && (c->region != region || c->orphan)) c = c->next;
            if (!c) break;
            DrainCanvas(m, g, nullptr, c->serial, mask, kDeleteWaitMs);
        }
        m->ReturnCompletionBits(mask);
        g->Lock()->Unlock();
    }
}

}  // namespace vfw
