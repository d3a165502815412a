/*
 * Implements the region list. Create builds the list and its lock. Add checks a rectangle and
 * appends a region that has a lock of its own. Unlink detaches a node but leaves the region for
 * FreeRegion to free. Destroy frees everything that remains. Each lookup walks the circular list
 * from the sentinel under the list's lock.
 */
#include "layers/Region.h"

#include <new>

namespace vfw {

RegionList* RegionList::Create() {
    void* memory = VfwAlloc(kCategory, sizeof(RegionList));
    if (!memory) return nullptr;
    auto* list = new (memory) RegionList();
    list->lock_ = NewSemaphore();
    // The lock is made after placement new. If it fails, the object is destroyed and its memory
    // freed, so callers get a complete list or null.
    if (!list->lock_) {
        list->~RegionList();
        VfwFree(kCategory, memory);
        return nullptr;
    }
    return list;
}

void RegionList::Destroy(RegionList* list) {
    if (!list) return;
    Node* n = list->sentinel_.next;
    while (n != &list->sentinel_) {
        Node* next = n->next;
        FreeRegion(n->region);
        VfwFree(kCategory, n);
        n = next;
    }
    list->sentinel_.next = list->sentinel_.prev = &list->sentinel_;
    list->count_ = 0;
    ReleaseAndClear(list->lock_);
    list->~RegionList();
    VfwFree(kCategory, list);
}

Region* RegionList::Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t user_value,
                        int32_t screen_width, int32_t screen_height) {
    // Each value is checked on its own: on an 800-wide screen, x=600 with width=600 passes even
    // though the rectangle reaches 1200.
    auto within = [](int32_t v, int32_t limit) { return v >= 0 && v <= limit; };
    if (!within(x, screen_width) || !within(y, screen_height) || !within(width, screen_width) ||
        !within(height, screen_height)) {
        return nullptr;
    }
    auto* region = static_cast<Region*>(VfwAlloc(kCategory, sizeof(Region)));
    auto* node = static_cast<Node*>(VfwAlloc(kCategory, sizeof(Node)));
    ISemaphore* region_lock = NewSemaphore();
    if (!region || !node || !region_lock) {
        VfwFree(kCategory, region);
        VfwFree(kCategory, node);
        if (region_lock) region_lock->Release();
        return nullptr;
    }
    *region = Region{x, y, width, height, user_value, 0, 0, region_lock, 0};
    // The id is taken only here, after every allocation succeeded, so a failed Add leaves
    // id_counter_ unchanged.
    SemaphoreGuard guard(lock_);
    region->id = id_counter_++;
    node->region = region;
    // Linking before the sentinel appends at the tail, which keeps the creation order that ForEach
    // follows.
    node->next = &sentinel_;
    node->prev = sentinel_.prev;
    sentinel_.prev->next = node;
    sentinel_.prev = node;
    ++count_;
    return region;
}

RegionList::Node* RegionList::FindLocked(const Region* region) {
    for (Node* n = sentinel_.next; n != &sentinel_; n = n->next) {
        if (n->region == region) return n;
    }
    return nullptr;
}

bool RegionList::Unlink(Region* region) {
    Node* node = nullptr;
    {
        SemaphoreGuard guard(lock_);
        node = FindLocked(region);
        if (!node) return false;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        --count_;
    }
    // Only the node is freed, outside the lock; the region record stays allocated.
    VfwFree(kCategory, node);
    return true;
}

void RegionList::FreeRegion(Region* region) {
    if (!region) return;
    ReleaseAndClear(region->lock);
    VfwFree(kCategory, region);
}

bool RegionList::Contains(const Region* region) {
    SemaphoreGuard guard(lock_);
    return FindLocked(region) != nullptr;
}

int32_t RegionList::Count() {
    SemaphoreGuard guard(lock_);
    return count_;
}

// Reports the id the next Add would take, without using it up.
int32_t RegionList::NextId() {
    SemaphoreGuard guard(lock_);
    return id_counter_;
}

}  // namespace vfw
