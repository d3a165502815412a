// The image-run list: every image item the host created, owned by the engine root until the host
// deletes it or the engine stops. Host handles are checked against it before they are followed.
#pragma once

#include <cstdint>

#include "platform/Memory.h"
#include "platform/PlatformComponents.h"
#include "vfw.h"

namespace vfw {

class ImageRunList {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    static ImageRunList* Create();
    // Frees every item still listed.
    static void Destroy(ImageRunList* list);

    // The list's lock: items are created, followed, changed and deleted only while it is held.
    ISemaphore* Lock() const { return lock_; }

    // A new item holding a copy of `record`, listed; null when memory is short. Lock held.
    ImageRun* Add(const ImageRun& record);
    // Unlists and frees a listed item. Lock held.
    void Remove(ImageRun* item);
    // True when `item` is a listed item (any pointer value, without reading it). Lock held.
    bool Contains(const ImageRun* item) const;
    int32_t Count() const { return count_; }

    // Walks along the items' links: BeginWalk starts one, Visit answers true the first time it is
    // given a listed item in that walk and false for anything else, so a circle ends. Lock held.
    uint64_t BeginWalk() { return ++walk_; }
    bool Visit(ImageRun* item, uint64_t walk);

private:
    ImageRunList() = default;
    // Index of the first listed pointer not below `item` (the items are kept sorted by address).
    int32_t LowerBound(const ImageRun* item) const;

    // What the engine keeps of an item: the host sees only `run`.
    struct Node {
        ImageRun run;
        uint64_t walk;
    };

    ImageRun** items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    uint64_t walk_ = 0;  // 64 bits: a stamp never comes round again
    ISemaphore* lock_ = nullptr;
};

}  // namespace vfw
