/*
 * Builds the layer groups from the layer file and registers the manager as a client of the screen
 * device, whose frame ticks (OnFrame) apply each layer's pending commands and release each group's
 * pending flip. It also hands out completion bits, sequence numbers and a stack of frame periods,
 * and guards these with one semaphore. Init must create that semaphore before Load or any locked
 * method runs. Load gets display 0 and its screen, lets LayerFileBuilder make the groups, then
 * registers. The destructor undoes this in order: unregister, close the layers, stop every worker,
 * release the groups, then the flags and the screen objects.
 */
#include "layers/LayerManager.h"

#include <cstdint>
#include <cstring>

#include "corelib.h"
#include "display/Display.h"
#include "display/Plane.h"
#include "display/ScreenDevice.h"
#include "layers/LayerFile.h"
#include "layers/Repaint.h"
#include "platform/DeviceConfig.h"
#include "render/Painter.h"
#include "render/Surface.h"
#include "render/VertexArray.h"

namespace vfw {

// ---- LayerManager ----

bool LayerManager::Init() {
    // Every locked method below guards with this semaphore, so Init comes before all of them.
    lock_ = NewSemaphore();
    return lock_ != nullptr;
}

void LayerManager::Unregister() {
    // client_index_ of -1 means not registered, so a second call, or the destructor's call after
    // an explicit one, returns at once.
    if (!screen_ || client_index_ < 0) return;
    screen_->RemoveClient(static_cast<uint32_t>(client_index_), nullptr);  // gives back its reference
    client_index_ = -1;
    // A frame tick that started before the removal holds a reference until it returns; the manager
    // must outlive it.
    while (RefCount() > 1) Tolva_Sleep(1);
}

LayerManager::~LayerManager() {
    if (screen_) screen_->DriverCommand(1, 0);
    Unregister();
    // No tick will empty the rings any more: a worker blocked on a full ring must not wait for one.
    // Every worker stops before any group is destroyed: a worker may be posting to a layer.
    for (LayerGroup* g : groups_) {
        // A missing group is skipped by the loop condition.
        for (uint32_t i = 0; g && i < kLayersPerGroup; ++i) {
            if (Layer* layer = g->LayerAt(i)) layer->Close();
        }
    }
    for (LayerGroup* g : groups_) {
        if (g) g->StopWorker();
    }
    for (LayerGroup*& g : groups_) ReleaseAndClear(g);
    // configured_ is set only by a successful Load, so the pass signal flag is cleared only when
    // Load set it.
    if (configured_) SetPassSignalFlag(0);
    ReleaseAndClear(screen_);
    ReleaseAndClear(display_);
    if (vbflag_) Tolva_Delete_Flag(vbflag_);
    if (rwflag_) Tolva_Delete_Flag(rwflag_);
    if (rnflag_) Tolva_Delete_Flag(rnflag_);
    vbflag_ = rwflag_ = rnflag_ = 0;
    ReleaseAndClear(lock_);
    // periods_ stays null when no period was ever pushed.
    if (periods_) VfwFree(kCategory, periods_);
    periods_ = nullptr;
}

Layer* LayerManager::FindLayer(int32_t group, uint32_t layer) const {
    LayerGroup* g = Group(group);
    return g ? g->LayerAt(layer) : nullptr;
}

uint32_t LayerManager::TakeCompletionBit() {
    SemaphoreGuard guard(lock_);
    // A bit counts as busy while it is held by a caller or still carried by a pass. For example,
    // mask 0b0101 with in-flight 0b0010 gives busy 0b0111, and the result is 0b1000.
    const uint32_t busy = completion_mask_ | InflightPassBits();
    for (uint32_t i = 0; i < 32; ++i) {
        const uint32_t bit = 1u << i;
        if (!(busy & bit)) {
            completion_mask_ |= bit;
            return bit;
        }
    }
    return 0;
}

void LayerManager::ReturnCompletionBits(uint32_t bits) {
    if (!bits) return;
    SemaphoreGuard guard(lock_);
    completion_mask_ &= ~bits;
}

uint32_t LayerManager::CompletionMask() {
    SemaphoreGuard guard(lock_);
    return completion_mask_;
}

int32_t LayerManager::NextSequence() {
    // Not locked: two requests at the same moment may share a number, which only merges their passes.
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(sequence_.load(std::memory_order_relaxed)) + 1u);
    // The sum is done as unsigned, so INT32_MAX + 1 wraps to INT32_MIN instead of overflowing. The
    // wrapped value is then clamped to 0, which keeps sequences in 0..INT32_MAX.
    if (next < 0) next = 0;
    sequence_.store(next, std::memory_order_relaxed);
    return next;
}

int32_t LayerManager::ScreenSize(int32_t* width, int32_t* height) {
    int32_t w = 0;
    int32_t h = 0;
    const Result r = screen_ ? screen_->GetScreenSize(&w, &h) : MCOM_E_NOT_READY;
    // On any failure, including having no screen, both sizes read 0 and the error code is still
    // returned. A null output pointer is skipped.
    if (r != MCOM_OK) w = h = 0;
    if (width) *width = w;
    if (height) *height = h;
    return r;
}

int32_t LayerManager::PushFramePeriod(int32_t period) {
    int32_t old = 0;
    // The current period is read first so that the pushed value is the one to restore. If the read
    // fails, nothing is pushed and nothing is set.
    const Result got = screen_->GetFramePeriod(&old);
    if (got != MCOM_OK) return got;
    {
        SemaphoreGuard guard(lock_);
        if (period_count_ == period_capacity_) {
            // The capacity grows 8, 16, 32 and so on. If the reallocation fails, the old array is
            // kept, the next check skips the push, and the new period is still set.
            const int32_t capacity = period_capacity_ ? period_capacity_ * 2 : 8;
            void* grown = VfwRealloc(kCategory, periods_, sizeof(int32_t) * static_cast<size_t>(capacity));
            if (grown) {
                periods_ = static_cast<int32_t*>(grown);
                period_capacity_ = capacity;
            }
        }
        if (period_count_ < period_capacity_) periods_[period_count_++] = old;
    }
    return screen_->SetFramePeriod(period);
}

void LayerManager::PopFramePeriod() {
    SemaphoreGuard guard(lock_);
    // Popping an empty stack does nothing.
    if (period_count_ > 0) screen_->SetFramePeriod(periods_[--period_count_]);
}

void LayerManager::SetActive(int32_t active) {
    SemaphoreGuard guard(lock_);
    screen_->SetActive(active);
}

int32_t LayerManager::OnFrame(int32_t, uint8_t* compose) {
    // Compose starts at 1 and each layer's ApplyPending may change it. A group's layers apply
    // their pending commands before OnFlipShown lets that group's worker go on.
    if (compose) *compose = 1;
    for (LayerGroup* g : groups_) {
        if (!g) continue;
        for (uint32_t i = 0; i < kLayersPerGroup; ++i) {
            if (Layer* layer = g->LayerAt(i)) layer->ApplyPending(compose);
        }
        g->OnFlipShown();
    }
    return 0;
}

// ---- loading ----

// Builds groups and layers as the scanner finds them.
class LayerFileBuilder final : public LayerFileSink {
public:
    // The scanner calls BeginGroup, then AddLayer for each layer, then EndGroup. group_ holds the
    // group being built until EndGroup gives it to the manager. vb_taken_ gathers the bits already
    // given to layers in every group of this load.
    explicit LayerFileBuilder(LayerManager* m) : m_(m) {}

    bool GroupExists(int32_t index) override { return m_->groups_[index] != nullptr; }

    bool BeginGroup(int32_t index) override {
        group_ = NewComponent<LayerGroup>(m_, index, m_->rwflag_, m_->rnflag_);
        // A group whose Init fails is released and reported as false.
        if (group_ && !group_->Init()) ReleaseAndClear(group_);
        return group_ != nullptr;
    }

    bool AddLayer(int32_t group_index, const LayerSpec& spec) override {
        if (!group_) return false;
        uint32_t bit = 0;
        for (uint32_t i = 0; i < 32; ++i) {
            if (!(vb_taken_ & (1u << i))) {
                bit = 1u << i;
                break;
            }
        }
        // Each layer of the load takes the lowest untaken bit, so after 32 layers every further
        // layer fails.
        if (!bit) return false;
        // This table is indexed by group_index, which must be below kGroupCount. Group 0 gets all
        // 32 bits and groups 1 to 4 get one bit each.
        static constexpr uint32_t kHoldBits[kGroupCount] = {0xFFFFFFFFu, 0x1, 0x2, 0x4, 0x8};
        Layer* layer = Layer::Create(m_->screen_, m_->vbflag_, bit, kHoldBits[group_index]);
        if (!layer) return false;

        IDisplay* display = nullptr;
        IComponent* made = nullptr;
        if (m_->screen_->GetDisplay(&display) == MCOM_OK && display) {
            display->CreateSurface(0, spec.description, &made);
            display->Release();
        }
        auto* surface = static_cast<ISurface*>(made);
        if (!surface) {
            // The bit is not yet marked taken, so the next layer can use it.
            Layer::Destroy(layer);
            return false;
        }
        IComponent* painter_component = nullptr;
        if (surface->CreatePainter(1, &painter_component) != MCOM_OK || !painter_component) {
            surface->Release();
            Layer::Destroy(layer);
            return false;
        }
        auto* painter = static_cast<IPainter*>(painter_component);
        painter->Reserved4();
        painter->Enable(0x100);
        painter->Reserved5();
        layer->Style()->caps[8] = 1;
        layer->SetSurface(surface, painter, spec.description);

        IPlane* plane = nullptr;
        // The layer gets a plane and its geometry only when the spec names a plane id and the
        // screen provides that plane.
        if (spec.has_plane_id && m_->screen_->GetPlane(spec.plane_id, &plane) == MCOM_OK && plane) {
            layer->SetPlane(plane);
            layer->SetInitialGeometry(spec.viewport_x, spec.viewport_y, spec.viewport_width, spec.viewport_height,
                                      spec.position_x, spec.position_y, spec.visible);
        }
        // Layers of the fixed group start waiting without posting geometry. Every other layer
        // posts its geometry command and starts running.
        if (group_index == kGroupFixed) {
            layer->SetStartState(kStartWaiting);
        } else {
            layer->Post(layer->GeometryCommand());
            layer->SetStartState(kStartRunning);
        }
        // SetLayer does not check spec.order, so the scanner must keep it below kLayersPerGroup.
        group_->SetLayer(spec.order, layer);
        vb_taken_ |= bit;
        return true;
    }

    bool EndGroup(int32_t index) override {
        if (!group_) return false;
        if (!group_->Finish()) {
            // The worker that Finish may have started is stopped before the group is released.
            group_->StopWorker();
            ReleaseAndClear(group_);
            return false;
        }
        // The manager's slot gets the group only here, so GroupExists stays false for a group that
        // failed.
        m_->groups_[index] = group_;
        group_ = nullptr;
        return true;
    }

private:
    LayerManager* m_;
    LayerGroup* group_ = nullptr;
    uint32_t vb_taken_ = 0;
};

bool LayerManager::Load(char* text, LayerFileFault* fault) {
    if (configured_) return true;
    // Flags survive a failed Load and are created only when absent, so a retry reuses them.
    if (!vbflag_) Tolva_Create_Flag(&vbflag_, "VBFlag");
    if (!rwflag_) Tolva_Create_Flag(&rwflag_, "RWFlag");
    if (!rnflag_) Tolva_Create_Flag(&rnflag_, "RNFlag");

    DeviceConfig* config = LoadedDeviceConfig();
    if (!display_ && config) config->GetDisplay(0, &display_);
    if (display_ && !screen_) display_->GetScreen(0, &screen_);
    if (!display_ || !screen_) {
        if (fault) fault->Note("the device configuration has no display 0 with a screen");
        ReleaseAndClear(screen_);
        ReleaseAndClear(display_);
        return false;
    }
    LayerFileBuilder builder(this);
    // A null text counts as failure. Display and screen are dropped so that a retry fetches them
    // again.
    if (!text || !ScanLayerFile(text, builder, fault)) {
        ReleaseAndClear(screen_);
        ReleaseAndClear(display_);
        return false;
    }
    ILayerManager* self = this;
    int32_t index = -1;
    self->AddRef();  // the screen device keeps this reference while the manager is its client
    // If AddClient fails, the reference is returned and client_index_ stays -1. No ticks then
    // arrive, yet Load still succeeds.
    if (screen_->AddClient(self, &index) == MCOM_OK) {
        client_index_ = index;
    } else {
        self->Release();
    }
    SetPassSignalFlag(rnflag_);
    configured_ = 1;
    return true;
}

}  // namespace vfw
