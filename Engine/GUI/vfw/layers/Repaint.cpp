#include "layers/Repaint.h"

#include "layers/LayerManager.h"
#include "layers/Region.h"
#include "platform/Memory.h"

namespace vfw {
namespace {

constexpr uint32_t kWaitMs = 1000;

void SetCanvasQueued(Canvas* c, bool held) {
    c->state = (c->state & kCanvasFollower) | (held ? kCanvasHeld : 0) | kCanvasQueued;
}

void SetCanvasPainted(Canvas* c) { c->state = (c->state & kCanvasFollower) | kCanvasPainted; }

Canvas* FirstLiveCanvas(LayerGroup* g) {
    Canvas* c = g->FirstCanvas();
    while (c && c->orphan) c = c->next;
    return c;
}

// A synchronous request joins a job that is already waiting: its pass signals the request's bit.
void JoinJob(RepaintJob* job, uint32_t bit, bool* stored) {
    if (!bit) return;
    job->bits |= bit;
    job->flags |= kUpdateSync;
    *stored = true;
}

// Gives the group's first canvas a job unless it already waits with one; returns it. A completion
// bit goes with the new job, or joins the waiting one (whose pass then signals it too).
Canvas* QueueFirstCanvas(LayerGroup* g, const Region* region, int32_t sequence, uint16_t flags, uint32_t bit,
                         bool held, bool* stored) {
    Canvas* first = FirstLiveCanvas(g);
    if (!first) return nullptr;
    RepaintJob* waiting = LowState(first->state) == kCanvasQueued ? g->JobOf(first) : nullptr;
    if (waiting) {
        // The waiting job now also stands for this full repaint: it must lead the whole layer.
        const uint16_t kept = waiting->flags & ~(kUpdatePartial | kUpdateCopy);
        waiting->flags = static_cast<uint16_t>(kept | (flags & kUpdateHidden));
        JoinJob(waiting, bit, stored);
    } else if (g->AddJob(first, sequence, flags, bit)) {
        // Held only when it is the batching region's own canvas: another region's batch end would
        // never release it.
        SetCanvasQueued(first, held && first->region == region);
        *stored = *stored || bit != 0;
    }
    return first;
}

// A canvas that will be painted as a follower of the leading canvas: its own waiting jobs are void,
// and the synchronous requests that wait for them now wait for the leader's pass.
// A queued canvas keeps its own job when the leader paints no followers (a partial request), since
// it would otherwise never be painted.
void MakeFollower(LayerGroup* g, Canvas* c, Canvas* leader) {
    RepaintJob* lead = leader ? g->JobOf(leader) : nullptr;
    const bool leads = lead && !(lead->flags & (kUpdatePartial | kUpdateCopy));
    if (LowState(c->state) == kCanvasQueued && g->JobOf(c)) {
        if (!leads) return;
        const uint32_t bits = g->DropJobs(c);
        if (bits) {
            lead->bits |= bits;
            lead->flags |= kUpdateSync;
        }
    }
    SetCanvasPainted(c);
}

// Waits that a request leaves for after its locks are released: at most one per completion bit.
struct PendingWaits {
    LayerGroup* group[32];
    uint32_t bit[32];
    int32_t count = 0;
    // Waits now (null collector) or later.
    static void Add(PendingWaits* later, LayerManager* m, LayerGroup* g, uint32_t bit) {
        if (later && bit && later->count < 32) {
            later->group[later->count] = g;
            later->bit[later->count++] = bit;
            g->Wake();
        } else {
            WakeAndWait(m, g, bit);
        }
    }
    void WaitAll(LayerManager* m) {
        for (int32_t i = 0; i < count; ++i) WakeAndWait(m, group[i], bit[i]);
        count = 0;
    }
};

// One request to one group. No CanvasSpecList: a full request. With a collector, the wait for a
// synchronous request is left to the caller.
void RequestGroup(LayerManager* m, LayerGroup* g, Region* region, const SpecsByGroup* specs, int32_t sequence,
                  uint16_t flags, PendingWaits* later) {
    const int32_t gi = g->Index();
    region->lock->Lock();
    bool held = false;
    if (region->batching) {
        if (flags & kUpdateSync) {
            region->lock->Unlock();
            return;
        }
        if (gi == kGroupFixed) {
            held = true;
            sequence = region->batch_sequence;
        }
    }
    if ((gi == kGroupView || gi == kGroupAssist) && (flags & kUpdateHidden)) {
        region->lock->Unlock();
        return;
    }
    uint32_t bit = 0;
    if ((flags & kUpdateSync) && !region->batching) {
        bit = m->TakeCompletionBit();
        // A bit may still carry a late signal from an earlier user: clear it before any job holds it.
        if (bit) Tolva_Set_Flag(TOLVA_FLAG_KEEP, nullptr, m->RnFlag(), ~bit);
    }
    g->Lock()->Lock();
    bool stored = false;  // whether a job carries the completion bit
    if (specs) {
        Canvas* first = nullptr;
        bool first_done = false;
        for (int32_t i = 0; i < specs->Count(gi); ++i) {
            const CanvasSpec* spec = specs->At(gi, i);
            Canvas* c = g->FindCanvas(region, spec->paint, spec->user_data, CanvasLayerId(gi, *spec));
            if (!c) break;
            const int32_t low = LowState(c->state);
            const bool own_job = !(flags & kUpdateHidden) || (flags & kUpdateCopy);
            if (low == kCanvasQueued && bit && own_job) {
                // Already queued: a synchronous request moves that job into its own sequence, so that
                // one pass paints every canvas it waits for.
                if (RepaintJob* waiting = g->JobOf(c)) {
                    g->MoveJob(waiting, sequence);
                    JoinJob(waiting, bit, &stored);
                }
                continue;
            }
            if (low == kCanvasQueued && bit) {
                // The whole layer is repainted: the queued canvas follows the leader like the others.
                if (!first_done) {
                    first_done = true;
                    first = QueueFirstCanvas(g, region, sequence, flags, bit, held, &stored);
                }
                if (c != first) MakeFollower(g, c, first);
                continue;
            }
            if (low != kCanvasNew && low != kCanvasPainting && low != kCanvasPainted) continue;
            if (own_job) {
                if (g->AddJob(c, sequence, flags, bit)) {
                    SetCanvasQueued(c, held);
                    stored = stored || bit != 0;
                }
            } else {
                // The hidden buffer needs a full repaint: the first canvas leads, the others follow it.
                if (!first_done) {
                    first_done = true;
                    first = QueueFirstCanvas(g, region, sequence, flags, bit, held, &stored);
                }
                if (c != first) MakeFollower(g, c, first);
            }
        }
    } else {
        Canvas* first = QueueFirstCanvas(g, region, sequence, flags, bit, held, &stored);
        for (Canvas* c = g->FirstCanvas(); c; c = c->next) {
            if (c == first || c->orphan) continue;
            const int32_t low = LowState(c->state);
            if (low == kCanvasQueued || low == kCanvasPainting || low == kCanvasPainted) MakeFollower(g, c, first);
        }
    }
    g->Lock()->Unlock();
    region->lock->Unlock();
    if (bit && !stored) {
        // Nothing was queued that would signal the bit: there is nothing to wait for.
        m->ReturnCompletionBits(bit);
        bit = 0;
    }
    PendingWaits::Add(later, m, g, bit);
}

void RequestRegion(LayerManager* m, Region* region, const CanvasSpecList* list, const SpecsByGroup* specs,
                   int32_t sequence, uint16_t flags, PendingWaits* later) {
    if (list) {
        for (int32_t gi = 0; gi < kGroupCount; ++gi) {
            LayerGroup* g = m->Group(gi);
            if (g && specs->Count(gi) > 0) RequestGroup(m, g, region, specs, sequence, flags, later);
        }
    } else if (LayerGroup* fixed = m->Group(kGroupFixed)) {
        RequestGroup(m, fixed, region, nullptr, sequence, flags, later);
    }
}

int32_t RequestSequence(LayerManager* m, Region* region, uint16_t flags) {
    if (!(flags & kUpdateSync)) {
        SemaphoreGuard guard(region->lock);
        if (region->batching) return region->batch_sequence;
    }
    return m->NextSequence();
}

void SetDisabled(LayerManager* m, Region* region, const SpecsByGroup& specs, bool disable) {
    SemaphoreGuard region_guard(region->lock);
    for (int32_t gi = 0; gi < kGroupCount; ++gi) {
        LayerGroup* g = m->Group(gi);
        if (!g || specs.Count(gi) == 0) continue;
        SemaphoreGuard group_guard(g->Lock());
        for (int32_t i = 0; i < specs.Count(gi); ++i) {
            const CanvasSpec* spec = specs.At(gi, i);
            Canvas* c = g->FindCanvas(region, spec->paint, spec->user_data, CanvasLayerId(gi, *spec));
            if (!c) continue;
            const int32_t low = LowState(c->state);
            if (low == kCanvasCancelRequested || low == kCanvasCancelled) continue;
            c->state = WithLowState(c->state, disable ? kCanvasDisabled : kCanvasPainted);
        }
    }
}

// Ends a region's batch: clears the held bit of its FIXED jobs. Returns whether any was held and
// adds the completion bits of held jobs whose canvas is being cancelled to *bits.
bool EndBatch(LayerManager* m, Region* region, uint32_t* bits) {
    {
        SemaphoreGuard guard(region->lock);
        region->batching = 0;
    }
    LayerGroup* g = m->Group(kGroupFixed);
    if (!g) return false;
    bool any_held = false;
    SemaphoreGuard region_guard(region->lock);
    SemaphoreGuard group_guard(g->Lock());
    for (RepaintJob* j = g->FirstJob(); j; j = j->next) {
        Canvas* c = j->canvas;
        if (c->region != region) continue;
        if (c->state & kCanvasHeld) {
            c->state &= ~kCanvasHeld;
            any_held = true;
        }
        if (LowState(c->state) == kCanvasCancelRequested) *bits |= j->bits | c->completion_bits;
    }
    return any_held;
}

// After the batch's pass: the region's cancelled canvases are done with.
void RemoveCancelled(LayerManager* m, Region* region) {
    LayerGroup* g = m->Group(kGroupFixed);
    if (!g) return;
    SemaphoreGuard region_guard(region->lock);
    SemaphoreGuard group_guard(g->Lock());
    for (Canvas* c = g->FirstCanvas(); c;) {
        Canvas* next = c->next;
        if (c->region == region && !c->orphan && LowState(c->state) == kCanvasCancelled && !g->IsBusy(c)) {
            g->FreeCanvas(c);
        }
        c = next;
    }
}

// Wakes the FIXED worker for the batch's pass and waits for the cancellations among it. The bits
// belong to the detach calls that wait for them: they are left set and taken.
void PaintBatch(LayerManager* m, uint32_t bits) {
    LayerGroup* g = m->Group(kGroupFixed);
    if (!g) return;
    g->Wake();
    if (!bits) return;
    for (;;) {
        const int32_t r = Tolva_Wait_Flag(TOLVA_WAIT_OR, nullptr, m->RnFlag(), bits, kWaitMs);
        if (r == 0 || !g->Painting()) break;
    }
}

}  // namespace

SpecsByGroup::SpecsByGroup(const CanvasSpecList* list) {
    const int32_t n = (list && list->specs && list->count > 0) ? list->count : 0;
    if (n > kLocal) {
        const size_t bytes = sizeof(CanvasSpec*) * static_cast<size_t>(n);
        items_ = static_cast<const CanvasSpec**>(VfwAlloc(MemoryCategory::Core, bytes));
        if (!items_) {
            items_ = local_;
            return;  // an allocation failure leaves the list empty
        }
    }
    for (int32_t i = 0; i < n; ++i) ++count_[GroupOfLayerId(list->specs[i].layer_id)];
    for (int32_t gi = 1; gi < kGroupCount; ++gi) start_[gi] = start_[gi - 1] + count_[gi - 1];
    int32_t fill[5] = {};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t gi = GroupOfLayerId(list->specs[i].layer_id);
        items_[start_[gi] + fill[gi]++] = &list->specs[i];
    }
}

SpecsByGroup::~SpecsByGroup() {
    if (items_ != local_) VfwFree(MemoryCategory::Core, items_);
}

void WakeAndWait(LayerManager* m, LayerGroup* g, uint32_t bit) {
    g->Wake();
    if (!bit) return;
    for (;;) {
        const int32_t r = Tolva_Wait_Flag(TOLVA_WAIT_OR, nullptr, m->RnFlag(), bit, kWaitMs);
        if (r == 0 || g->Index() != kGroupFixed || !g->Painting()) break;
    }
    Tolva_Set_Flag(TOLVA_FLAG_KEEP, nullptr, m->RnFlag(), ~bit);
    m->ReturnCompletionBits(bit);
}

void UpdateRegion(LayerManager* m, RegionList* regions, Region* region, const CanvasSpecList* list, uint16_t flags) {
    SpecsByGroup specs(list);
    if (region != VFW_ALL_REGIONS) {
        RequestRegion(m, region, list, &specs, RequestSequence(m, region, flags), flags, nullptr);
        return;
    }
    if (!regions) return;
    bool first = true;
    int32_t sequence = 0;
    // The requests are queued under the region list's lock; the waits come after it is released, so
    // that callbacks may use region exports meanwhile.
    PendingWaits waits;
    regions->ForEach([&](Region* r) {
        if (first) {
            sequence = RequestSequence(m, r, flags);  // the first region decides
            first = false;
        }
        RequestRegion(m, r, list, &specs, sequence, flags, &waits);
    });
    waits.WaitAll(m);
}

void LockRegionUpdate(LayerManager* m, Region* region, const CanvasSpecList* list, int32_t flag) {
    if (!list) return;
    SpecsByGroup specs(list);
    SetDisabled(m, region, specs, (flag & 1) != 0);
}

void BatchRegionUpdate(LayerManager* m, RegionList* regions, Region* region, int32_t begin) {
    if (begin == 1) {
        const int32_t sequence = m->NextSequence();
        auto start = [sequence](Region* r) {
            SemaphoreGuard guard(r->lock);
            r->batching = 1;
            r->batch_sequence = sequence;
        };
        if (region != VFW_ALL_REGIONS) {
            start(region);
        } else if (regions) {
            regions->ForEach(start);
        }
        return;
    }
    uint32_t bits = 0;
    if (region != VFW_ALL_REGIONS) {
        if (!EndBatch(m, region, &bits)) return;
        PaintBatch(m, bits);
        RemoveCancelled(m, region);
    } else if (regions) {
        bool any_held = false;
        regions->ForEach([&](Region* r) { any_held = EndBatch(m, r, &bits) || any_held; });
        if (!any_held) return;
        PaintBatch(m, bits);  // without the region list's lock
        regions->ForEach([m](Region* r) { RemoveCancelled(m, r); });
    }
}

}  // namespace vfw
