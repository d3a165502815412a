// A layer: its display plane, painter and surface, and the command ring that carries geometry
// changes to the plane once per frame; and the display hold that composition waits on.
#pragma once

#include <atomic>
#include <cstdint>

#include "layers/Canvas.h"
#include "platform/PlatformComponents.h"
#include "tolva.h"
#include "vfw.h"

namespace vfw {

class IPainter;
class IPlane;
class IScreen;
class ISurface;

// Flags of a layer command.
enum LayerCommandFlag : uint32_t {
    kCmdSurface = 0x01,
    kCmdViewport = 0x02,
    kCmdPosition = 0x04,
    kCmdVisible = 0x08,
    kCmdBuffer = 0x10,
    kCmdScroll = 0x20,
    kCmdCommit = 0x40,
};

struct LayerCommand {
    uint32_t flags;
    ISurface* surface;
    int32_t shown_buffer;
    float viewport_x;
    float viewport_y;
    int32_t viewport_width;
    int32_t viewport_height;
    int32_t position_x;
    int32_t position_y;
    uint8_t visible;
    float step_x;
    float step_y;
    int32_t scroll_period;
    int32_t scroll_count;
    LayerCompletion done;
    int32_t user_data;
    int32_t argument;
    int32_t tag;
};

// Tags of the commands that the exports post: kind, group and layer one byte each.
constexpr int32_t CommandTag(int32_t kind, int32_t group, int32_t layer) {
    return (kind << 16) + ((group & 0xff) << 8) + (layer & 0xff);
}
inline constexpr int32_t kTagSetOrigin = 0x0A;
inline constexpr int32_t kTagScroll = 0x10;

// A layer's current geometry as the effective-value queries report it.
struct LayerGeometry {
    int32_t shown_buffer;
    int32_t viewport_x;
    int32_t viewport_y;
    int32_t viewport_width;
    int32_t viewport_height;
    int32_t position_x;
    int32_t position_y;
};

// Start states of a layer.
enum LayerStartState : int32_t { kStartNone = 0, kStartWaiting = 1, kStartPosted = 2, kStartRunning = 3 };

// The display hold: composition waits until every masked layer got a command, at most ~500 ms.
void SetDisplayHold(uint32_t mask);
uint32_t DisplayHoldMask();

class Layer {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    // Null when memory or a lock cannot be had. Takes a reference on `screen`.
    static Layer* Create(IScreen* screen, TOLVA_HANDLE vbflag, uint32_t vb_bit, uint32_t hold_bit);
    // Releases the plane, the painter, the surface, the locks and the screen reference.
    static void Destroy(Layer* layer);

    // Queues a command; blocks while the ring is full until the frame tick makes room. After
    // Close, commands are dropped.
    void Post(const LayerCommand& command);
    // No frame tick will come any more (shut-down): wakes a waiting poster and drops later posts.
    void Close();
    // Frame tick: applies the queued commands merged, calls their completions, steps a scroll.
    void ApplyPending(uint8_t* compose);
    // Applies a command on the calling thread, bypassing the ring.
    void ApplyAtOnce(const LayerCommand& command);
    // Current values with every still-queued command replayed.
    LayerGeometry Effective();
    // The current values (without queued commands) as a command with no flags.
    LayerCommand Current();

    // Loading (single-threaded).
    void SetSurface(ISurface* surface, IPainter* painter, const int32_t description[7]);
    void SetPlane(IPlane* plane) { plane_ = plane; }
    void SetInitialGeometry(float vx, float vy, int32_t vw, int32_t vh, int32_t px, int32_t py, uint8_t visible);
    void SetStartState(int32_t state) { start_state_.store(state, std::memory_order_release); }
    // The command that shows the whole current geometry (flags 0x1F, buffer 0).
    LayerCommand GeometryCommand();

    IPainter* Painter() const { return painter_; }
    ISurface* SurfaceObject() const { return surface_; }
    IPlane* PlaneObject() const { return plane_; }
    DrawStyle* Style() { return &style_; }
    const int32_t* Description() const { return description_; }
    int32_t StartState() const { return start_state_.load(std::memory_order_acquire); }
    uint32_t VbBit() const { return vb_bit_; }
    bool Applied() const { return applied_.load(std::memory_order_acquire) != 0; }
    // Observation (tests): commands waiting in the ring.
    int32_t QueuedCount() const;

private:
    Layer() = default;
    // Applies `c` to the layer's fields and the plane (the state lock is held).
    void ApplyLocked(const LayerCommand& c, bool step_scroll_at_once);
    void SetPlaneSource();
    void CurrentAsCommand(LayerCommand* c) const;

    IScreen* screen_ = nullptr;
    IPlane* plane_ = nullptr;
    IPainter* painter_ = nullptr;
    ISurface* surface_ = nullptr;
    DrawStyle style_{};
    int32_t description_[7] = {};

    // Current values, written by the frame tick (or an immediate apply) under state_lock_.
    int32_t shown_buffer_ = 0;
    float viewport_x_ = 0;
    float viewport_y_ = 0;
    int32_t viewport_width_ = 0;
    int32_t viewport_height_ = 0;
    int32_t position_x_ = 0;
    int32_t position_y_ = 0;
    uint8_t visible_ = 0;
    std::atomic<uint8_t> scrolling_{0};  // written under state_lock_; read without it to skip idle ticks
    float step_x_ = 0;
    float step_y_ = 0;
    int32_t scroll_period_ = 0;
    int32_t scroll_countdown_ = 0;
    int32_t scroll_count_ = 0;
    LayerCompletion scroll_done_ = nullptr;
    int32_t scroll_user_data_ = 0;
    int32_t scroll_argument_ = 0;
    int32_t scroll_tag_ = 0;
    std::atomic<uint8_t> applied_{0};
    std::atomic<int32_t> start_state_{kStartNone};
    uint32_t hold_bit_ = 0;

    // The ring: one consumer (the frame tick) that takes no lock; posters are serialised by lock_,
    // and the write index moves only after the slot is written.
    std::atomic<uint32_t> read_{0};
    std::atomic<uint32_t> write_{0};
    LayerCommand slots_[4] = {};
    std::atomic<int32_t> waiting_{0};  // posters waiting for room (each counts itself)
    std::atomic<uint8_t> closed_{0};
    TOLVA_HANDLE vbflag_ = 0;
    uint32_t vb_bit_ = 0;
    ISemaphore* lock_ = nullptr;        // guards posts
    ISemaphore* state_lock_ = nullptr;  // guards the current values against cross-thread reads
};

}  // namespace vfw
