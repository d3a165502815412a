// Regions: rectangles of the screen that the host owns, and the list that holds them all.
#pragma once

#include <cstdint>

#include "platform/PlatformComponents.h"

// The record behind the host's opaque Region handle.
struct Region {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t user_value;
    int32_t batch_sequence;  // repaint sequence fixed while the region batches its updates
    int32_t batching;        // 1 while batching
    vfw::ISemaphore* lock;   // guards the region and its canvases
    int32_t id;              // creation number, never reused while the engine lives
};

namespace vfw {

// True for null and for the value that stands for all regions.
inline bool IsBadRegion(const Region* r) {
    return r == nullptr || reinterpret_cast<intptr_t>(r) == -1;
}

// All regions of the engine: a circular doubly linked list with a sentinel, a count, the id counter
// and a lock of its own that is never held together with another lock.
class RegionList {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;

    // Null when memory or the lock cannot be had.
    static RegionList* Create();
    // Frees every remaining region with its lock, then the list.
    static void Destroy(RegionList* list);

    // Checks the rectangle against the screen (each value on its own: 0 <= x <= W, 0 <= y <= H,
    // 0 <= width <= W, 0 <= height <= H), then appends a new region. Null when rejected or out of
    // memory; a rejected request takes no id.
    Region* Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t user_value,
                int32_t screen_width, int32_t screen_height);
    // Unlinks the region's node (the caller frees the region with FreeRegion). False when the
    // region is not in the list.
    bool Unlink(Region* region);
    // Releases the region's lock and frees the record.
    static void FreeRegion(Region* region);

    bool Contains(const Region* region);
    int32_t Count();
    int32_t NextId();

    // Calls fn(region, context) for each region in creation order, under the list's lock.
    template <class Fn>
    void ForEach(Fn&& fn) {
        SemaphoreGuard guard(lock_);
        for (Node* n = sentinel_.next; n != &sentinel_; n = n->next) fn(n->region);
    }

private:
    struct Node {
        Node* next;
        Node* prev;
        Region* region;
    };

    RegionList() = default;
    Node* FindLocked(const Region* region);

    Node sentinel_{&sentinel_, &sentinel_, nullptr};
    int32_t count_ = 0;
    int32_t id_counter_ = 0;
    ISemaphore* lock_ = nullptr;
};

}  // namespace vfw
