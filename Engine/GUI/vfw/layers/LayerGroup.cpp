// A layer group: its layers, its canvases and repaint jobs, and the worker that paints them.
#include "layers/LayerGroup.h"

#include <cstring>

#include "display/Plane.h"
#include "layers/LayerManager.h"
#include "layers/Repaint.h"
#include "render/Painter.h"
#include "render/Surface.h"
#include "render/VertexArray.h"

namespace vfw {
namespace {

// The RNFlag group that the FIXED worker's completion commands signal (set while a manager is
// loaded; the commands carry only the bits).
std::atomic<TOLVA_HANDLE> g_rnflag{0};

// Completion bits whose signal a finished pass has yet to give (FIXED gives it with the frame tick
// that shows the pass). They are not handed out again before: a late signal would release the
// wrong waiter.
std::atomic<uint32_t> g_inflight{0};

// Completion callback of the FIXED group's buffer command, also called directly by the other
// groups. It raises the bits on the RNFlag group when one is set, then removes them from the
// in-flight set even if no flag is set, so they can be handed out again.
void SignalPassBits(int32_t, int32_t bits, int32_t) {
    const TOLVA_HANDLE flag = g_rnflag.load(std::memory_order_acquire);
    if (flag && bits) Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, flag, static_cast<uint32_t>(bits));
    g_inflight.fetch_and(~static_cast<uint32_t>(bits), std::memory_order_acq_rel);
}

}  // namespace

// The in-flight set is cleared before the new flag is published, so bits still pending from an
// earlier flag do not stay reserved under the new one.
void SetPassSignalFlag(TOLVA_HANDLE rnflag) {
    g_inflight.store(0, std::memory_order_release);
    g_rnflag.store(rnflag, std::memory_order_release);
}

uint32_t InflightPassBits() { return g_inflight.load(std::memory_order_acquire); }

// Each group owns one bit of the shared rwflag, 1 << index, so index must stay below 32. Group 3
// waits on bit 8.
LayerGroup::LayerGroup(LayerManager* manager, int32_t index, TOLVA_HANDLE rwflag, TOLVA_HANDLE rnflag)
    : manager_(manager), index_(index), rwflag_(rwflag), wake_bit_(1u << index), rnflag_(rnflag) {}

// Pass and CallPaint use lock_ without a null check, so this must succeed before the worker
// starts.
bool LayerGroup::Init() {
    lock_ = NewSemaphore();
    return lock_ != nullptr;
}

// Needs layer 0 with a painter, because the vertex array comes from that painter. The thread is
// started only after the array exists, with this group as its task. If the start fails, only the
// thread is released; the vertex array stays until the destructor.
bool LayerGroup::Finish() {
    Layer* base = layers_[0];
    if (!base || !base->Painter()) return false;
    IComponent* array = nullptr;
    if (base->Painter()->CreateVertexArray(&array) != 0 || !array) return false;
    vertex_array_ = static_cast<IVertexArray*>(array);
    vertex_array_->SetFormat(1);
    vertex_array_->SetCapacity(2048);
    const int32_t no_references = 0;
    IComponent* thread = nullptr;
    CreateComponent(COMPONENT_THREAD, &no_references, &thread);
    if (!thread) return false;
    thread_ = static_cast<IThread*>(thread);
    IRunnable* runnable = this;
    thread_->SetTask(runnable);
    if (thread_->Start(0) != MCOM_OK) {
        ReleaseAndClear(thread_);
        return false;
    }
    return true;
}

// stopping_ is set before Wake. Run, released from its wait, then returns without a pass, and the
// task is detached before the thread is released.
void LayerGroup::StopWorker() {
    if (!thread_) return;
    stopping_.store(1, std::memory_order_release);
    thread_->RequestStop();
    Wake();
    thread_->Stop();
    thread_->SetTask(nullptr);
    ReleaseAndClear(thread_);
}

// The worker is stopped first so no paint callback runs while the lists below are freed. Jobs go
// before canvases because each job points at a canvas.
LayerGroup::~LayerGroup() {
    StopWorker();
    while (jobs_) {
        RepaintJob* job = jobs_;
        UnlinkJob(job);
        VfwFree(kCategory, job);
    }
    while (canvases_) {
        Canvas* c = canvases_;
        UnlinkCanvas(c);
        ReleaseAndClear(c->painter);  // the canvas's reference
        VfwFree(kCategory, c);
    }
    // The reference Bind took for the worker.
    ReleaseAndClear(bound_painter_);
    ReleaseAndClear(vertex_array_);
    for (Layer*& layer : layers_) {
        Layer::Destroy(layer);
        layer = nullptr;
    }
    ReleaseAndClear(lock_);
}

void LayerGroup::Wake() { Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, rwflag_, wake_bit_); }

void LayerGroup::OnFlipShown() {
    // The plain load spares a tick with no flip pending the exchange. The exchange lets only one
    // caller see the 1 and wake the worker, which Pass refused while the flag was set.
    if (flip_pending_.load(std::memory_order_acquire) && flip_pending_.exchange(0, std::memory_order_acq_rel)) Wake();
}

// ---- canvases and jobs (group lock held) ----

Canvas* LayerGroup::FindCanvas(const Region* region, PaintCallback paint, int32_t layer_id) const {
    // Orphans are skipped: they only wait for their running paint call to end before being freed.
    for (Canvas* c = canvases_; c; c = c->next) {
        if (!c->orphan && c->region == region && c->paint == paint && c->layer_id == layer_id) return c;
    }
    return nullptr;
}

Canvas* LayerGroup::FindCanvas(const Region* region, PaintCallback paint, int32_t user_data, int32_t layer_id) const {
    for (Canvas* c = canvases_; c; c = c->next) {
        if (!c->orphan && c->region == region && c->paint == paint && c->user_data == user_data &&
            c->layer_id == layer_id) {
            return c;
        }
    }
    return nullptr;
}

// Keeps canvases ascending by (region_id, layer_id), with a new canvas placed after every equal
// key. With keys (1,0),(1,2),(2,0), a new (1,2) passes both region-1 entries, stops at (2,0) and
// lands third.
void LayerGroup::InsertCanvas(Canvas* canvas) {
    Canvas* prev = nullptr;
    Canvas* at = canvases_;
    while (at && !(at->region_id > canvas->region_id ||
                   (at->region_id == canvas->region_id && at->layer_id > canvas->layer_id))) {
        prev = at;
        at = at->next;
    }
    canvas->prev = prev;
    canvas->next = at;
    if (prev) {
        prev->next = canvas;
    } else {
        canvases_ = canvas;
    }
    if (at) at->prev = canvas;
}

// The canvas's own links are cleared as well, which is why CallPaint reads next before freeing.
void LayerGroup::UnlinkCanvas(Canvas* canvas) {
    if (canvas->prev) {
        canvas->prev->next = canvas->next;
    } else {
        canvases_ = canvas->next;
    }
    if (canvas->next) canvas->next->prev = canvas->prev;
    canvas->next = canvas->prev = nullptr;
}

// Jobs go first, because a job left pointing at freed memory would be painted by the next pass.
void LayerGroup::FreeCanvasNow(Canvas* canvas) {
    DropJobs(canvas);
    UnlinkCanvas(canvas);
    ReleaseAndClear(canvas->painter);  // the canvas's reference
    VfwFree(kCategory, canvas);
}

// While the worker is inside this canvas's callback (busy_), the canvas is only marked orphan and
// stripped of its jobs. CallPaint frees it once the callback returns.
void LayerGroup::FreeCanvas(Canvas* canvas) {
    if (busy_ == canvas) {
        canvas->orphan = 1;
        DropJobs(canvas);
        return;
    }
    FreeCanvasNow(canvas);
}

RepaintJob* LayerGroup::JobOf(const Canvas* canvas) const {
    for (RepaintJob* j = jobs_; j; j = j->next) {
        if (j->canvas == canvas) return j;
    }
    return nullptr;
}

// Frees every job of the canvas and returns the OR of their bits, so a caller can signal them
// rather than lose them.
uint32_t LayerGroup::DropJobs(Canvas* canvas) {
    uint32_t bits = 0;
    for (RepaintJob* j = jobs_; j;) {
        RepaintJob* next = j->next;
        if (j->canvas == canvas) {
            bits |= j->bits;
            UnlinkJob(j);
            VfwFree(kCategory, j);
        }
        j = next;
    }
    return bits;
}

bool LayerGroup::AddJob(Canvas* canvas, int32_t sequence, uint16_t flags, uint32_t bits) {
    auto* job = static_cast<RepaintJob*>(VfwAlloc(kCategory, sizeof(RepaintJob)));
    if (!job) return false;
    *job = RepaintJob{canvas, sequence, flags, bits, nullptr, nullptr};
    InsertJob(job);
    return true;
}

void LayerGroup::MoveJob(RepaintJob* job, int32_t sequence) {
    UnlinkJob(job);
    job->sequence = sequence;
    InsertJob(job);
}

// The list runs ascending by (sequence, layer id), walked back from the tail. With tail keys
// (3,1),(5,0),(5,2), a new (5,1) steps past (5,2), stops at (5,0) and is linked between them, so
// equal keys keep arrival order.
void LayerGroup::InsertJob(RepaintJob* job) {
    const int32_t sequence = job->sequence;
    Canvas* canvas = job->canvas;
    // After every job with a key (sequence, layer id) not above the new one.
    RepaintJob* after = jobs_tail_;
    while (after && (after->sequence > sequence ||
                     (after->sequence == sequence && after->canvas->layer_id > canvas->layer_id))) {
        after = after->prev;
    }
    job->prev = after;
    job->next = after ? after->next : jobs_;
    if (after) {
        after->next = job;
    } else {
        jobs_ = job;
    }
    if (job->next) {
        job->next->prev = job;
    } else {
        jobs_tail_ = job;
    }
    ++job_count_;
}

// Head, tail and job_count_ are kept in step. The cleared links let MoveJob insert the job again.
void LayerGroup::UnlinkJob(RepaintJob* job) {
    if (job->prev) {
        job->prev->next = job->next;
    } else {
        jobs_ = job->next;
    }
    if (job->next) {
        job->next->prev = job->prev;
    } else {
        jobs_tail_ = job->prev;
    }
    job->next = job->prev = nullptr;
    --job_count_;
}

// ---- binding (worker thread) ----

void LayerGroup::Bind(Canvas* canvas) {
    // With the same painter, only the buffer selection may change. With another painter, the old
    // one gets Reserved5 and loses its reference, while the new one is referenced, gets Reserved4
    // and selects the canvas's buffer. With no painter, the group unbinds.
    IPainter* p = canvas->painter;
    if (p && p == bound_painter_) {
        if (bound_buffer_ != canvas->buffer_index) {
            p->SelectBuffer(canvas->buffer_index);
            bound_buffer_ = canvas->buffer_index;
        }
    } else if (p) {
        if (bound_painter_) bound_painter_->Reserved5();
        ReleaseAndClear(bound_painter_);
        p->AddRef();  // kept while bound: an offscreen slot may be deleted meanwhile
        p->Reserved4();
        p->SelectBuffer(canvas->buffer_index);
        bound_painter_ = p;
        bound_buffer_ = canvas->buffer_index;
    } else {
        Unbind();
    }
    // For FIXED canvases of target 0 the origin is set on every bind, since other canvases sharing
    // the painter set their own here.
    if (p && canvas->group_index == kGroupFixed && canvas->target == 0) {
        p->SetOrigin(canvas->region_x + canvas->origin_x, canvas->region_y + canvas->origin_y);
    }
}

void LayerGroup::Unbind() {
    if (bound_painter_) bound_painter_->Reserved5();
    ReleaseAndClear(bound_painter_);
    bound_buffer_ = -1;
}

void LayerGroup::ChooseBuffer(Canvas* c, uint16_t flags) {
    const int32_t front = front_buffer_.load(std::memory_order_relaxed);
    // Buffers are 0 and 1. With front 0, a hidden update draws into 1 and any other update draws
    // into 0, the buffer on screen.
    c->buffer_index = (flags & kUpdateHidden) ? 1 - front : front;
}

// Run before a hidden update with kUpdateCopy. It binds the base painter by hand and copies the
// full d[0] by d[1] area from the front buffer into the hidden one at 0,0, leaving the hidden
// buffer selected.
void LayerGroup::CopyShownToHidden() {
    Layer* base = layers_[0];
    if (!base || !base->Painter()) return;
    IPainter* p = base->Painter();
    const int32_t front = front_buffer_.load(std::memory_order_relaxed);
    const int32_t hidden = 1 - front;
    if (p != bound_painter_) {
        if (bound_painter_) bound_painter_->Reserved5();
        ReleaseAndClear(bound_painter_);
        p->AddRef();
        p->Reserved4();
        bound_painter_ = p;
    }
    p->SelectBuffer(hidden);
    bound_buffer_ = hidden;
    const int32_t* d = base->Description();
    p->CopyFromBuffer(0, 0, d[0], d[1], base->SurfaceObject(), front, 0, 0);
}

// ---- the worker ----

int32_t LayerGroup::Run(int32_t) {
    // The bit is cleared by the wait itself, so a wake given during a pass makes the next wait
    // return at once instead of being lost.
    Tolva_Wait_Flag(TOLVA_WAIT_OR | TOLVA_WAIT_CLEAR, nullptr, rwflag_, wake_bit_, TOLVA_WAIT_FOREVER);
    if (stopping_.load(std::memory_order_acquire)) return 0;
    Pass();
    return 0;
}

// busy_ is set and the lock dropped for the callback, so the callback may change canvases and
// jobs; FreeCanvas then only orphans this canvas. A null paint gives 0.
int32_t LayerGroup::CallPaint(Canvas* c, int32_t code, bool* freed, Canvas** next) {
    busy_ = c;
    lock_->Unlock();
    const int32_t result = c->paint ? c->paint(c, c->user_data, code) : 0;
    lock_->Lock();
    busy_ = nullptr;
    *freed = false;
    if (c->orphan) {
        // next is read before FreeCanvasNow clears the links, so a caller walking the list can go
        // on.
        if (next) *next = c->next;
        FreeCanvasNow(c);
        *freed = true;
    }
    return result;
}

// With kUpdateCancelCall the callback gets code 3 first. If the canvas was freed during it, the
// caller gets false and must not touch it.
bool LayerGroup::Cancel(Canvas* c, RepaintJob* job, uint16_t flags, uint32_t* pass_bits) {
    if (flags & kUpdateCancelCall) {
        Bind(c);
        bool freed = false;
        CallPaint(c, 3, &freed, nullptr);
        if (freed) return false;
    }
    // The canvas's completion bits and the current job's bits join the pass, so their waiters are
    // released although nothing was painted.
    c->state = WithLowState(c->state, kCanvasCancelled);
    *pass_bits |= c->completion_bits;
    c->completion_bits = 0;
    if (job) {
        *pass_bits |= job->bits;
        job->bits = 0;
    }
    // A job queued for the canvas after this one is void now; its bits belong to this cancellation.
    *pass_bits |= DropJobs(c);
    return true;
}

void LayerGroup::PaintFollowers(Canvas* painted, int32_t painted_layer_id, uint16_t flags, uint32_t* pass_bits) {
    // Repaints the canvases after the painted one in list order, with code 2 plus 256 per group
    // index (group 1 gives 258), until a callback returns 1.
    const int32_t code = 2 + index_ * 256;
    for (Canvas* f = painted->next; f;) {
        if (f->orphan) {
            f = f->next;
            continue;
        }
        // A canvas whose whole state is exactly kCanvasQueued ends the walk when the painted layer
        // id is above 0, leaving it to its own job.
        if (f->state == kCanvasQueued && painted_layer_id > 0) break;
        const int32_t low = LowState(f->state);
        // Only canvases queued or already painted, and without kUpdatePartial, are repainted.
        if ((low != kCanvasQueued && low != kCanvasPainted) || (f->spec_flags & kUpdatePartial)) {
            f = f->next;
            continue;
        }
        f->state |= kCanvasFollower;
        if (index_ == kGroupFixed) ChooseBuffer(f, flags);
        Bind(f);
        bool freed = false;
        Canvas* next = nullptr;
        const int32_t result = CallPaint(f, code, &freed, &next);
        if (freed) {  // detached meanwhile: the walk goes on after it
            if (result == 1) break;
            f = next;
            continue;
        }
        f->state &= ~kCanvasFollower;
        // A cancel asked for during the callback is finished as in Cancel, but using the canvas's
        // own spec flags and without touching jobs.
        if (LowState(f->state) == kCanvasCancelRequested) {
            if (f->spec_flags & kUpdateCancelCall) {
                Bind(f);
                CallPaint(f, 3, &freed, &next);
                if (freed) {
                    if (result == 1) break;
                    f = next;
                    continue;
                }
            }
            f->state = WithLowState(f->state, kCanvasCancelled);
            *pass_bits |= f->completion_bits;
            f->completion_bits = 0;
        }
        if (result == 1) break;
        f = f->next;
    }
}

void LayerGroup::Pass() {
    lock_->Lock();
    // Nothing runs while a flip waits for its tick, nor while the first job's canvas is held. The
    // Wake from OnFlipShown retries.
    if (!jobs_ || flip_pending_.load(std::memory_order_acquire) || (jobs_->canvas->state & kCanvasHeld)) {
        lock_->Unlock();
        return;
    }
    painting_.store(1, std::memory_order_release);
    RepaintJob* job = jobs_;
    UnlinkJob(job);
    int32_t sequence = job->sequence;
    uint16_t flags = job->flags;
    uint32_t pass_bits = 0;
    // Only a sync job hands its bits to the pass when taken. Other jobs' bits reach the pass only
    // through cancellation.
    if (flags & kUpdateSync) {
        pass_bits |= job->bits;
        job->bits = 0;
    }
    if (index_ == kGroupFixed && (flags & kUpdateHidden) && (flags & kUpdateCopy)) CopyShownToHidden();
    // Group index times 256 plus the call kind: group 2 paints with 514 under kUpdateCode2 and
    // with 513 otherwise.
    const int32_t paint_code = index_ * 256;
    bool stopped = false;
    for (;;) {
        Canvas* c = job->canvas;
        const int32_t low = LowState(c->state);
        if (low == kCanvasQueued && !stopped) {
            c->state = WithLowState(c->state, kCanvasPainting);
            // A full update clips to the whole canvas from 0,0, with width right minus left and
            // height bottom minus top. A partial update keeps its clip.
            if (!(flags & kUpdatePartial) && c->set_clip) {
                c->set_clip(c, 0, 0, c->clip_right - c->clip_left, c->clip_bottom - c->clip_top);
            }
            if (index_ == kGroupFixed) ChooseBuffer(c, flags);
            Bind(c);
            const int32_t layer_id = c->layer_id;
            bool freed = false;
            const int32_t result = CallPaint(c, ((flags & kUpdateCode2) ? 2 : 1) + paint_code, &freed, nullptr);
            bool alive = !freed;
            if (alive) {
                const int32_t now = LowState(c->state);
                // State set by the callback wins: only a canvas still marked painting becomes
                // painted.
                if (now == kCanvasPainting) {
                    c->state = WithLowState(c->state, kCanvasPainted);
                } else if (now == kCanvasCancelRequested) {
                    alive = Cancel(c, job, flags, &pass_bits);
                }
            }
            // A result of 1 stops painting for the rest of the pass. Later queued canvases taken
            // in this pass are then marked painted without a call.
            if (result == 1) {
                stopped = true;
            } else if (alive && !(flags & kUpdatePartial) && !(flags & kUpdateCopy)) {
                PaintFollowers(c, layer_id, flags, &pass_bits);
            }
        } else if (low == kCanvasQueued) {
            c->state = WithLowState(c->state, kCanvasPainted);
        } else if (low == kCanvasCancelRequested) {
            Cancel(c, job, flags, &pass_bits);
        }
        // The job was unlinked when taken, so Cancel's DropJobs never reached it, and it is freed
        // only here.
        VfwFree(kCategory, job);
        job = jobs_;
        if (!job || (job->canvas->state & kCanvasHeld)) break;
        // Jobs of the same sequence, and jobs of another sequence whose canvas is no longer
        // queued, are consumed in this pass. A queued canvas of another sequence gets a pass of
        // its own.
        if (job->sequence != sequence && LowState(job->canvas->state) == kCanvasQueued) {
            Wake();  // a new pass follows for the next sequence
            break;
        }
        UnlinkJob(job);
        sequence = job->sequence;
        flags = job->flags;
        if (flags & kUpdateSync) {
            pass_bits |= job->bits;
            job->bits = 0;
        }
    }
    // A request whose canvases wait in jobs still queued (a pass split by a job of an older sequence)
    // is not done yet: its bit is signalled by the pass that paints the last of them.
    for (RepaintJob* j = jobs_; j; j = j->next) pass_bits &= ~j->bits;
    // Reserved as in flight before any signal can run, so SignalPassBits never clears bits before
    // they are marked.
    g_inflight.fetch_or(pass_bits, std::memory_order_acq_rel);
    painting_.store(0, std::memory_order_release);
    lock_->Unlock();
    // Only the last job's flags reach ShowPassResult, so that job decides whether the pass flips.
    ShowPassResult(flags, pass_bits);
}

void LayerGroup::ShowPassResult(uint16_t last_flags, uint32_t pass_bits) {
    // Groups other than FIXED show no buffer: their planes are marked dirty and the bits are
    // signalled at once.
    if (index_ != kGroupFixed) {
        MarkPlanesDirty();
        SignalPassBits(0, static_cast<int32_t>(pass_bits), 0);
        return;
    }
    Layer* base = layers_[0];
    const bool flip = (last_flags & kUpdateHidden) != 0;
    // The front index flips before the command is built, so the command shows the buffer just
    // painted.
    if (flip) front_buffer_.store(1 - front_buffer_.load(std::memory_order_relaxed), std::memory_order_release);
    if (base) {
        LayerCommand show{};
        show.flags = kCmdBuffer;
        show.shown_buffer = front_buffer_.load(std::memory_order_relaxed);
        // The bits travel as the argument and are signalled by SignalPassBits when the command
        // completes. The tag carries the RNFlag handle squeezed into an int32_t.
        show.done = &SignalPassBits;
        show.user_data = 0;
        show.argument = static_cast<int32_t>(pass_bits);
        show.tag = static_cast<int32_t>(static_cast<uintptr_t>(rnflag_));
        base->Post(show);
    } else {
        // Without a base layer no command can carry the bits, so they are signalled now.
        SignalPassBits(0, static_cast<int32_t>(pass_bits), 0);
    }
    // Set only once the command is queued: the tick that shows the new buffer lets the next pass go.
    if (flip) flip_pending_.store(1, std::memory_order_release);
}

void LayerGroup::MarkPlanesDirty() {
    // Empty slots and layers without a plane are skipped.
    for (Layer* layer : layers_) {
        if (layer && layer->PlaneObject()) layer->PlaneObject()->MarkDirty();
    }
}

}  // namespace vfw
