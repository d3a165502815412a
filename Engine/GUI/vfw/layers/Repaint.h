// Repaint requests: update, enable/disable and batches, as the host asks for them. The group workers
// that carry them out live with the groups (LayerGroup::Run).
#pragma once

#include <cstdint>

#include "tolva.h"
#include "vfw.h"

namespace vfw {

class LayerGroup;
class LayerManager;
class RegionList;

// Request flags (the low 16 bits of the update export's flags).
enum UpdateFlag : uint16_t {
    kUpdateCancelCall = 0x0001,
    kUpdatePartial = 0x007F,
    kUpdateHidden = 0x0080,
    kUpdateCode2 = 0x0200,
    kUpdateCopy = 0x0400,
    kUpdateSync = 0x8000,
};

// The RNFlag group that the FIXED worker's show commands signal when they take effect.
void SetPassSignalFlag(TOLVA_HANDLE rnflag);
// Completion bits that finished passes have yet to signal.
uint32_t InflightPassBits();

// The update export for one region (or every region of `regions` with VFW_ALL_REGIONS).
void UpdateRegion(LayerManager* manager, RegionList* regions, Region* region, const CanvasSpecList* specs, uint16_t flags);
// Enable (bit 0 of flag clear) or disable the named canvases.
void LockRegionUpdate(LayerManager* manager, Region* region, const CanvasSpecList* specs, int32_t flag);
// Begins (begin == 1) or ends a batch of one region (or of every region of `regions`).
void BatchRegionUpdate(LayerManager* manager, RegionList* regions, Region* region, int32_t begin);

// Sets the group's wake bit and, with a completion bit, waits for it (FIXED: as long as its worker
// is painting), then gives the bit back.
void WakeAndWait(LayerManager* manager, LayerGroup* group, uint32_t bit);

// A host's CanvasSpecList sorted into one list per group index (by layer id, keeping their order).
// A list with a negative count or without entries is empty.
class SpecsByGroup {
public:
    explicit SpecsByGroup(const CanvasSpecList* list);
    ~SpecsByGroup();
    SpecsByGroup(const SpecsByGroup&) = delete;
    SpecsByGroup& operator=(const SpecsByGroup&) = delete;

    int32_t Count(int32_t group) const { return count_[group]; }
    const CanvasSpec* At(int32_t group, int32_t i) const { return items_[start_[group] + i]; }

private:
    static constexpr int32_t kLocal = 32;
    const CanvasSpec* local_[kLocal];
    const CanvasSpec** items_ = local_;
    int32_t start_[5] = {};
    int32_t count_[5] = {};
};

}  // namespace vfw
