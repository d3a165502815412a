/*
 * Each layer carries geometry changes to its display plane through a four-slot command ring. Post,
 * from any thread under lock_, writes a slot and blocks while three commands wait. ApplyPending,
 * the frame tick, merges every queued command into one, applies it under state_lock_, then runs
 * completions and steps an active scroll. ApplyAtOnce bypasses the ring, Current reads the applied
 * values, and Effective replays the queue over them. A process-wide hold mask holds back
 * composition; its bits clear as layers get posts, and the whole mask expires after 499 ms.
 */
#include "layers/Layer.h"

#include <cstdint>
#include <cstring>

#include "corelib.h"
#include "display/Plane.h"
#include "display/ScreenDevice.h"
#include "render/FloatConvert.h"
#include "render/Painter.h"
#include "render/Surface.h"

namespace vfw {
namespace {

// A bit still set in g_hold_mask marks a layer that has had no post since SetDisplayHold;
// g_hold_tick is the tick when the hold began.
std::atomic<uint32_t> g_hold_mask{0};
std::atomic<uint32_t> g_hold_tick{0};

constexpr int32_t kDisplayHoldMs = 499;

// Decrements and returns the value; at INT32_MIN it stays there. A scroll's period and count come
// from the host unchecked, and at or below 0 they mean the same as 0.
int32_t SaturatingDecrement(int32_t* v) {
    if (*v > INT32_MIN) --*v;
    return *v;
}

}  // namespace

void SetDisplayHold(uint32_t mask) {
    // The tick is stored before the mask, which uses release order, so a frame tick that acquires
    // a nonzero mask also sees this start tick.
    g_hold_tick.store(Core_Get_Tick_Count(), std::memory_order_relaxed);
    g_hold_mask.store(mask, std::memory_order_release);
}

uint32_t DisplayHoldMask() { return g_hold_mask.load(std::memory_order_acquire); }

// ---- Layer ----

Layer* Layer::Create(IScreen* screen, TOLVA_HANDLE vbflag, uint32_t vb_bit, uint32_t hold_bit) {
    void* memory = VfwAlloc(kCategory, sizeof(Layer));
    if (!memory) return nullptr;
    Layer* layer = new (memory) Layer();
    layer->lock_ = NewSemaphore();
    layer->state_lock_ = NewSemaphore();
    // screen_ is not yet set, so this Destroy drops no screen reference that Create did not take.
    if (!layer->lock_ || !layer->state_lock_) {
        Destroy(layer);
        return nullptr;
    }
    InitDrawStyle(&layer->style_);
    layer->screen_ = screen;
    if (screen) screen->AddRef();
    layer->vbflag_ = vbflag;
    layer->vb_bit_ = vb_bit;
    layer->hold_bit_ = hold_bit;
    return layer;
}

void Layer::Destroy(Layer* layer) {
    if (!layer) return;
    // Plane, painter and surface are stored by SetPlane and SetSurface without adding a reference,
    // yet released here: the layer keeps the references the loader hands over.
    ReleaseAndClear(layer->plane_);
    ReleaseAndClear(layer->painter_);
    ReleaseAndClear(layer->surface_);
    ReleaseAndClear(layer->lock_);
    ReleaseAndClear(layer->state_lock_);
    ReleaseAndClear(layer->screen_);
    layer->~Layer();
    VfwFree(kCategory, layer);
}

void Layer::SetSurface(ISurface* surface, IPainter* painter, const int32_t description[7]) {
    surface_ = surface;
    painter_ = painter;
    std::memcpy(description_, description, sizeof description_);
}

void Layer::SetInitialGeometry(float vx, float vy, int32_t vw, int32_t vh, int32_t px, int32_t py, uint8_t visible) {
    viewport_x_ = vx;
    viewport_y_ = vy;
    viewport_width_ = vw;
    viewport_height_ = vh;
    position_x_ = px;
    position_y_ = py;
    visible_ = visible;
}

void Layer::CurrentAsCommand(LayerCommand* c) const {
    *c = LayerCommand{};
    c->surface = surface_;
    c->shown_buffer = shown_buffer_;
    c->viewport_x = viewport_x_;
    c->viewport_y = viewport_y_;
    c->viewport_width = viewport_width_;
    c->viewport_height = viewport_height_;
    c->position_x = position_x_;
    c->position_y = position_y_;
    c->visible = visible_;
    c->step_x = step_x_;
    c->step_y = step_y_;
    c->scroll_period = scroll_period_;
    c->scroll_count = scroll_count_;
    c->done = scroll_done_;
    c->user_data = scroll_user_data_;
    c->argument = scroll_argument_;
    c->tag = scroll_tag_;
}

LayerCommand Layer::Current() {
    LayerCommand c;
    SemaphoreGuard guard(state_lock_);
    CurrentAsCommand(&c);
    return c;
}

LayerCommand Layer::GeometryCommand() {
    LayerCommand c;
    SemaphoreGuard guard(state_lock_);
    CurrentAsCommand(&c);
    // Every geometry flag, buffer 0 and no completion: the first frame tick after a post applies
    // this once, so the plane shows the loaded geometry before any queued command.
    c.flags = kCmdSurface | kCmdViewport | kCmdPosition | kCmdVisible | kCmdBuffer;
    c.shown_buffer = 0;
    c.done = nullptr;
    c.user_data = c.argument = c.tag = 0;
    return c;
}

int32_t Layer::QueuedCount() const {
    const uint32_t r = read_.load(std::memory_order_acquire);
    const uint32_t w = write_.load(std::memory_order_acquire);
    // One slot always stays empty, so 0 to 3 commands wait; e.g. read 3 and write 1 give (1+4-3)%4
    // = 2.
    return static_cast<int32_t>((w + 4 - r) % 4);
}

void Layer::Post(const LayerCommand& command) {
    lock_->Lock();
    // Only a layer in the waiting start state moves to posted, and only on its first post; the
    // next frame tick then shows the full geometry.
    int32_t waiting_state = kStartWaiting;
    start_state_.compare_exchange_strong(waiting_state, kStartPosted, std::memory_order_acq_rel);
    for (;;) {
        if (closed_.load(std::memory_order_acquire)) {
            lock_->Unlock();
            return;
        }
        const uint32_t w = write_.load(std::memory_order_relaxed);
        if ((w + 1) % 4 != read_.load(std::memory_order_acquire)) break;
        // Full: wait for the frame tick to make room.
        lock_->Unlock();
        // This flag call comes before waiting_ counts the poster, so the set that a tick makes on
        // seeing the count comes after it.
        if (vbflag_) {
            Tolva_Set_Flag(TOLVA_FLAG_KEEP, nullptr, vbflag_, ~vb_bit_);
            waiting_.fetch_add(1, std::memory_order_acq_rel);
            // Room may have been made (or the layer closed) between the check above and the flag:
            // look once more.
            if ((write_.load(std::memory_order_relaxed) + 1) % 4 == read_.load(std::memory_order_acquire) &&
                !closed_.load(std::memory_order_acquire)) {
                Tolva_Wait_Flag(TOLVA_WAIT_OR, nullptr, vbflag_, vb_bit_, TOLVA_WAIT_FOREVER);
            }
            waiting_.fetch_sub(1, std::memory_order_acq_rel);
        } else {
            // Without a frame flag there is nothing to wait on, so the poster sleeps and checks
            // again.
            Tolva_Sleep(1);
        }
        lock_->Lock();
    }
    const uint32_t w = write_.load(std::memory_order_relaxed);
    slots_[w] = command;
    write_.store((w + 1) % 4, std::memory_order_release);
    // Any command releases this layer's share of the display hold.
    if (hold_bit_) g_hold_mask.fetch_and(~hold_bit_, std::memory_order_acq_rel);
    lock_->Unlock();
}

void Layer::Close() {
    // closed_ is set before the flag, so a woken poster's check sees it and returns without
    // writing.
    closed_.store(1, std::memory_order_release);
    if (vbflag_) Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, vbflag_, vb_bit_);
}

void Layer::SetPlaneSource() {
    if (plane_) plane_->SetSourceRect(TruncateToInt32(viewport_x_), TruncateToInt32(viewport_y_), viewport_width_,
                                      viewport_height_);
}

void Layer::ApplyLocked(const LayerCommand& c, bool step_scroll_at_once) {
    if (c.flags & kCmdViewport) {
        viewport_x_ = c.viewport_x;
        viewport_y_ = c.viewport_y;
        viewport_width_ = c.viewport_width;
        viewport_height_ = c.viewport_height;
    }
    if (c.flags & kCmdPosition) {
        position_x_ = c.position_x;
        position_y_ = c.position_y;
    }
    if (c.flags & kCmdVisible) visible_ = c.visible;
    // The plane takes the command's surface only when one is given; the buffer flip below acts on
    // the layer's own surface_.
    if ((c.flags & kCmdSurface) && c.surface && plane_) plane_->AttachSurface(c.surface);
    if ((c.flags & kCmdBuffer) && surface_) {
        shown_buffer_ = c.shown_buffer;
        surface_->SelectBufferAndFlip(c.shown_buffer);
    }
    // Visibility and placement are re-sent together from the full current values, so a command
    // changing only one of them still sends the rest.
    if ((c.flags & (kCmdViewport | kCmdPosition | kCmdVisible)) && plane_) {
        plane_->SetVisible(visible_);
        plane_->SetPlacement(position_x_, position_y_, TruncateToInt32(viewport_x_), TruncateToInt32(viewport_y_),
                             viewport_width_, viewport_height_);
    }
    if (c.flags & kCmdScroll) {
        scrolling_.store(1, std::memory_order_release);
        step_x_ = c.step_x;
        step_y_ = c.step_y;
        scroll_period_ = c.scroll_period;
        scroll_countdown_ = c.scroll_period;
        scroll_count_ = c.scroll_count;
        scroll_done_ = c.done;
        scroll_user_data_ = c.user_data;
        scroll_argument_ = c.argument;
        scroll_tag_ = c.tag;
        // An immediate apply takes the first step now when steps remain (count 3 leaves 2 for the
        // ticks); a ring apply leaves every step to the tick's countdown.
        if (step_scroll_at_once) {
            if (scroll_count_ > 0) {
                viewport_x_ += step_x_;
                viewport_y_ += step_y_;
                --scroll_count_;
            }
            SetPlaneSource();
        }
    }
    if ((c.flags & kCmdCommit) && screen_) screen_->RequestResync();
}

void Layer::ApplyAtOnce(const LayerCommand& command) {
    SemaphoreGuard guard(state_lock_);
    ApplyLocked(command, true);
    // Set by every immediate apply, including the start geometry that the tick applies; ring
    // commands alone never set it.
    applied_.store(1, std::memory_order_release);
}

void Layer::ApplyPending(uint8_t* compose) {
    if (start_state_.load(std::memory_order_acquire) == kStartPosted) {
        ApplyAtOnce(GeometryCommand());
        start_state_.store(kStartRunning, std::memory_order_release);
    }

    if (g_hold_mask.load(std::memory_order_acquire) != 0) {
        // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
        // While the hold lasts, composition is refused; after 499 ms the whole mask is dropped.
        const uint32_t elapsed = Core_Get_Tick_Count() - g_hold_tick.load(std::memory_order_relaxed);
        if (elapsed > static_cast<uint32_t>(kDisplayHoldMs)) {
            g_hold_mask.store(0, std::memory_order_release);
        } else if (compose) {
            *compose = 0;
        }
    }

    uint32_t r = read_.load(std::memory_order_relaxed);
    const uint32_t w = write_.load(std::memory_order_acquire);
    // At most three commands wait, so four slots hold every non-scroll completion.
    LayerCommand finished[4];
    int32_t finished_count = 0;
    if (r != w) {
        LayerCommand merged;
        state_lock_->Lock();
        // Starts from the applied values, so fields that no queued command sets are re-applied
        // unchanged; later commands overwrite earlier ones group by group, and their flags add up.
        CurrentAsCommand(&merged);
        merged.flags = 0;
        for (;;) {
            const LayerCommand& c = slots_[r];
            if (c.flags & kCmdViewport) {
                merged.viewport_x = c.viewport_x;
                merged.viewport_y = c.viewport_y;
                merged.viewport_width = c.viewport_width;
                merged.viewport_height = c.viewport_height;
            }
            if (c.flags & kCmdPosition) {
                merged.position_x = c.position_x;
                merged.position_y = c.position_y;
            }
            if (c.flags & kCmdVisible) merged.visible = c.visible;
            if (c.flags & kCmdSurface) merged.surface = c.surface;
            if (c.flags & kCmdBuffer) merged.shown_buffer = c.shown_buffer;
            if (c.flags & kCmdScroll) {
                merged.step_x = c.step_x;
                merged.step_y = c.step_y;
                merged.scroll_period = c.scroll_period;
                merged.scroll_count = c.scroll_count;
                merged.done = c.done;
                merged.user_data = c.user_data;
                merged.argument = c.argument;
                merged.tag = c.tag;
            }
            merged.flags |= c.flags;
            // A scroll's completion is not called here: ApplyLocked keeps it, and it runs when the
            // scroll ends.
            if (c.done && !(c.flags & kCmdScroll) && finished_count < 4) finished[finished_count++] = c;
            const uint32_t next = (r + 1) % 4;
            if (next == w) break;  // the last one leaves the ring only once it is applied
            read_.store(next, std::memory_order_release);
            r = next;
        }
        ApplyLocked(merged, false);
        state_lock_->Unlock();
        read_.store(w, std::memory_order_release);
        // Completions run after state_lock_ is released, so a callback that reads Current or
        // Effective does not run under it.
        for (int32_t i = 0; i < finished_count; ++i) {
            finished[i].done(finished[i].user_data, finished[i].argument, finished[i].tag);
        }
    }

    LayerCompletion scroll_done = nullptr;
    int32_t done_user = 0, done_argument = 0, done_tag = 0;
    if (scrolling_.load(std::memory_order_acquire)) {
        SemaphoreGuard guard(state_lock_);
        // With period 2 and count 3, the countdown reaches 0 every second tick. The count then
        // goes 2, 1 and 0, with a step each time, and on the fourth such tick it drops below 0,
        // ending the scroll and calling its completion. A period at or below 0 steps on every
        // tick.
        if (scrolling_.load(std::memory_order_relaxed) && SaturatingDecrement(&scroll_countdown_) <= 0) {
            if (SaturatingDecrement(&scroll_count_) < 0) {
                scrolling_.store(0, std::memory_order_release);
                scroll_done = scroll_done_;
                done_user = scroll_user_data_;
                done_argument = scroll_argument_;
                done_tag = scroll_tag_;
            } else {
                viewport_x_ += step_x_;
                viewport_y_ += step_y_;
                SetPlaneSource();
            }
            scroll_countdown_ = scroll_period_;
        }
    }
    if (scroll_done) scroll_done(done_user, done_argument, done_tag);

    // Wakes posters blocked on a full ring now that this tick has emptied it.
    if (waiting_.load(std::memory_order_acquire) > 0 && vbflag_) {
        Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, vbflag_, vb_bit_);
    }
}

LayerGeometry Layer::Effective() {
    LayerCommand ring[4];
    uint32_t r = 0;
    uint32_t w = 0;
    {
        SemaphoreGuard guard(lock_);
        r = read_.load(std::memory_order_acquire);
        w = write_.load(std::memory_order_acquire);
        std::memcpy(static_cast<void*>(ring), slots_, sizeof ring);
    }
    LayerGeometry g{};
    {
        SemaphoreGuard guard(state_lock_);
        g.shown_buffer = shown_buffer_;
        g.viewport_x = TruncateToInt32(viewport_x_);
        g.viewport_y = TruncateToInt32(viewport_y_);
        g.viewport_width = viewport_width_;
        g.viewport_height = viewport_height_;
        g.position_x = position_x_;
        g.position_y = position_y_;
    }
    // Replays only buffer, viewport and position in queue order; queued visibility, surface and
    // scroll changes are not reflected.
    for (uint32_t i = r; i != w; i = (i + 1) % 4) {
        const LayerCommand& c = ring[i];
        if (c.flags & kCmdBuffer) g.shown_buffer = c.shown_buffer;
        if (c.flags & kCmdViewport) {
            g.viewport_x = TruncateToInt32(c.viewport_x);
            g.viewport_y = TruncateToInt32(c.viewport_y);
            g.viewport_width = c.viewport_width;
            g.viewport_height = c.viewport_height;
        }
        if (c.flags & kCmdPosition) {
            g.position_x = c.position_x;
            g.position_y = c.position_y;
        }
    }
    return g;
}

}  // namespace vfw
