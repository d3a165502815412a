// A layer group: up to three layers, the canvases painted on them, their queue of repaint jobs and
// the worker thread that calls the host's paint callbacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "layers/Canvas.h"
#include "layers/Layer.h"
#include "platform/PlatformComponents.h"
#include "tolva.h"

namespace vfw {

class IPainter;
class IVertexArray;
class LayerManager;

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

}  // namespace vfw
