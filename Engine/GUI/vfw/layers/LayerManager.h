// The layer manager: five layer groups with up to three layers each, completion bits, sequence
// numbers, the frame-period stack and the frame tick that drives the layers' command rings.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/Callbacks.h"
#include "layers/Layer.h"
#include "layers/LayerFile.h"
#include "layers/LayerGroup.h"
#include "platform/PlatformComponents.h"
#include "tolva.h"

namespace vfw {

class IDisplay;
class IScreen;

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

}  // namespace vfw
