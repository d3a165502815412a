// Ten offscreen drawing slots shared by all layer groups (targets 3 to 12).
#pragma once

#include <cstdint>

#include "layers/Canvas.h"
#include "platform/PlatformComponents.h"

namespace vfw {

class IPainter;
class ISurface;
class LayerManager;

class OffscreenTable {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;
    static constexpr int32_t kSlots = 10;
    static constexpr int32_t kFirstTarget = 3;

    static OffscreenTable* Create();
    // Releases every slot's painter, then its surface.
    static void Destroy(OffscreenTable* table);

    // A surface of width x height in the format of the group's layer 0 (ARGB1555 without one) and
    // its painter in the first free slot; *target gets slot + 3. False when no slot is free or the
    // surface or painter cannot be made. The layer comes from `manager` (none when it is null).
    bool Add(LayerManager* manager, int32_t group, int32_t width, int32_t height, int32_t* target);
    // Releases the slot of a target (3..12) if it holds a surface; the slot's style keeps its values.
    void Remove(int32_t target);

    // Painter of a target 3..12 with a reference for the caller, taken under the table's lock so that
    // a delete cannot free it in between (null when the slot is free or the target is outside).
    IPainter* TakePainter(int32_t target);
    // Style of a target 3..12 (null when the target is outside).
    DrawStyle* Style(int32_t target);
    // Surface of a target 3..12 with a reference for the caller, as TakePainter (null: none).
    ISurface* TakeSurface(int32_t target);
    // The slot's surface (tests, diagnostics).
    ISurface* SurfaceOf(int32_t target);

private:
    OffscreenTable() = default;
    // Slot of a target, or -1 outside 3..12 (any int32, without overflow).
    static int32_t SlotOf(int32_t target) {
        return (target >= kFirstTarget && target - kFirstTarget < kSlots) ? target - kFirstTarget : -1;
    }

    ISurface* surfaces_[kSlots] = {};
    IPainter* painters_[kSlots] = {};
    DrawStyle styles_[kSlots] = {};
    ISemaphore* lock_ = nullptr;
};

}  // namespace vfw
