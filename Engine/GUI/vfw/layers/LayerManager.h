// The layer manager: five layer groups with up to three layers each, the per-layer command rings
// that carry geometry changes to the display planes once per frame, the group workers that call the
// host's paint callbacks, completion bits and the frame tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/Callbacks.h"
#include "engine/Canvas.h"
#include "layers/LayerFile.h"
#include "platform/PlatformComponents.h"
#include "tolva.h"

namespace vfw {

class IDisplay;
class IPainter;
class IPlane;
class IScreen;
class ISurface;
class IVertexArray;
class LayerManager;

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

// One repaint job per queued canvas.
struct RepaintJob {
    Canvas* canvas;
    int32_t sequence;
    uint16_t flags;
    uint32_t bits;
    RepaintJob* next;
    RepaintJob* prev;
};

class LayerGroup final : public ComponentImpl<LayerGroup, IRunnable> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    LayerGroup(LayerManager* manager, int32_t index, TOLVA_HANDLE rwflag, TOLVA_HANDLE rnflag);
    ~LayerGroup();

    // The worker's pass: waits for the wake bit, then paints what is queued.
    int32_t Run(int32_t parameter) override;

    // Loading.
    bool Init();
    void SetLayer(int32_t order, Layer* layer) { layers_[order] = layer; }
    bool Finish();  // shared vertex array, worker thread; false: the group cannot work
    // Stops the worker and waits for it (the wake bit is set so a waiting worker returns).
    void StopWorker();

    int32_t Index() const { return index_; }
    uint32_t WakeBit() const { return wake_bit_; }
    Layer* LayerAt(uint32_t order) const { return order < kLayersPerGroup ? layers_[order] : nullptr; }
    ISemaphore* Lock() const { return lock_; }
    IVertexArray* VertexArray() const { return vertex_array_; }
    LayerManager* Manager() const { return manager_; }
    bool Painting() const { return painting_.load(std::memory_order_acquire) != 0; }
    int32_t FrontBuffer() const { return front_buffer_.load(std::memory_order_acquire); }
    void Wake();
    // Frame tick: a pending flip was shown; the worker may go on.
    void OnFlipShown();

    // ---- canvases (group lock held by the caller) ----
    Canvas* FirstCanvas() const { return canvases_; }
    // The live (not orphaned) canvas of the region with these values.
    Canvas* FindCanvas(const Region* region, PaintCallback paint, int32_t layer_id) const;
    Canvas* FindCanvas(const Region* region, PaintCallback paint, int32_t user_data, int32_t layer_id) const;
    void InsertCanvas(Canvas* canvas);
    // Removes the canvas's queued job, unlinks and frees it; a canvas whose callback is running is
    // orphaned instead (the worker frees it when the callback returns).
    void FreeCanvas(Canvas* canvas);
    bool IsBusy(const Canvas* canvas) const { return busy_ == canvas; }
    // The first queued job of the canvas, or null.
    RepaintJob* JobOf(const Canvas* canvas) const;
    // Drops the canvas's queued jobs; returns the completion bits they carried.
    uint32_t DropJobs(Canvas* canvas);
    // Queues a job after every job with an equal (sequence, layer id). False when out of memory.
    bool AddJob(Canvas* canvas, int32_t sequence, uint16_t flags, uint32_t bits);
    // Gives a queued job another sequence number (and its place in the queue by it).
    void MoveJob(RepaintJob* job, int32_t sequence);
    RepaintJob* FirstJob() const { return jobs_; }

    // Binding (worker thread).
    void Bind(Canvas* canvas);
    void Unbind();

    // Observation (tests).
    int32_t JobCount() const { return job_count_; }
    bool FlipPending() const { return flip_pending_.load(std::memory_order_acquire) != 0; }

private:
    void Pass();
    // Calls the canvas's callback with the group lock released. Returns the callback's result and
    // sets *freed when the canvas was orphaned meanwhile (it is then freed; *next gets the canvas
    // that followed it).
    int32_t CallPaint(Canvas* c, int32_t code, bool* freed, Canvas** next);
    // Cancels a canvas (state 6, bits into the pass). False when the canvas was freed meanwhile.
    bool Cancel(Canvas* c, RepaintJob* job, uint16_t flags, uint32_t* pass_bits);
    void PaintFollowers(Canvas* painted, int32_t painted_layer_id, uint16_t flags, uint32_t* pass_bits);
    void ChooseBuffer(Canvas* c, uint16_t flags);
    void CopyShownToHidden();
    void UnlinkJob(RepaintJob* job);
    void InsertJob(RepaintJob* job);
    void UnlinkCanvas(Canvas* canvas);
    void FreeCanvasNow(Canvas* canvas);
    void MarkPlanesDirty();
    void ShowPassResult(uint16_t last_flags, uint32_t pass_bits);

    LayerManager* manager_;
    Layer* layers_[kLayersPerGroup] = {};
    int32_t index_;
    TOLVA_HANDLE rwflag_;
    uint32_t wake_bit_;
    TOLVA_HANDLE rnflag_;
    IThread* thread_ = nullptr;
    std::atomic<uint8_t> painting_{0};
    std::atomic<uint8_t> stopping_{0};
    IPainter* bound_painter_ = nullptr;
    int32_t bound_buffer_ = -1;
    IVertexArray* vertex_array_ = nullptr;
    Canvas* canvases_ = nullptr;
    RepaintJob* jobs_ = nullptr;
    RepaintJob* jobs_tail_ = nullptr;
    int32_t job_count_ = 0;
    ISemaphore* lock_ = nullptr;
    std::atomic<uint8_t> flip_pending_{0};
    std::atomic<int32_t> front_buffer_{0};
    Canvas* busy_ = nullptr;  // canvas whose callback runs now (group lock)
};

class ILayerManager : public IScreenClient {
public:
    static constexpr InterfaceId kIid = IID_LAYER_MANAGER;

protected:
    ~ILayerManager() = default;
};

class LayerManager final : public ComponentImpl<LayerManager, ILayerManager> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    LayerManager() = default;
    ~LayerManager();
    bool Init();

    // The frame tick, called by the screen device on every pass of its presentation thread.
    int32_t OnFrame(int32_t zero, uint8_t* compose) override;

    // Reads the groups and layers from the text of the layer file (which it modifies). A second
    // call after a successful one succeeds at once.
    bool Load(char* text, LayerFileFault* fault = nullptr);
    // Stops the frame ticks: leaves the screen device's clients and waits for a tick in progress.
    void Unregister();

    LayerGroup* Group(int32_t index) const {
        return (index >= 0 && index < kGroupCount) ? groups_[index] : nullptr;
    }
    Layer* FindLayer(int32_t group, uint32_t layer) const;
    IScreen* Screen() const { return screen_; }
    IDisplay* DisplayObject() const { return display_; }
    TOLVA_HANDLE RnFlag() const { return rnflag_; }
    TOLVA_HANDLE RwFlag() const { return rwflag_; }

    // Completion bits: the lowest free bit (0 when all 32 are in use), and giving bits back.
    uint32_t TakeCompletionBit();
    void ReturnCompletionBits(uint32_t bits);
    int32_t NextSequence();
    int32_t ScreenSize(int32_t* width, int32_t* height);

    // Frame-period stack.
    int32_t PushFramePeriod(int32_t period);
    void PopFramePeriod();
    void SetActive(int32_t active);

    // Observation (tests).
    uint32_t CompletionMask();

private:
    friend class LayerFileBuilder;

    LayerGroup* groups_[kGroupCount] = {};
    IScreen* screen_ = nullptr;
    IDisplay* display_ = nullptr;
    TOLVA_HANDLE vbflag_ = 0;
    TOLVA_HANDLE rwflag_ = 0;
    TOLVA_HANDLE rnflag_ = 0;
    ISemaphore* lock_ = nullptr;
    uint32_t completion_mask_ = 0;
    std::atomic<int32_t> sequence_{0};
    int32_t client_index_ = -1;
    int32_t* periods_ = nullptr;
    int32_t period_count_ = 0;
    int32_t period_capacity_ = 0;
    uint8_t configured_ = 0;
};

// The engine's layer manager, or null while the engine is absent.
LayerManager* EngineLayerManager();

}  // namespace vfw
