/*
 * Keeps image-run items as separately allocated nodes, with a sorted array of their addresses, so
 * testing any pointer for membership is a binary search. Each node pairs an item with a walk
 * stamp. Visit stamps the item for a walk and refuses an item that is not in the array or already
 * carries that walk's stamp.
 */
#include "engine/ImageRunList.h"

#include <cstring>
#include <cstddef>
#include <functional>
#include <new>

namespace vfw {

ImageRunList* ImageRunList::Create() {
    void* memory = VfwAlloc(kCategory, sizeof(ImageRunList));
    if (!memory) return nullptr;
    auto* list = new (memory) ImageRunList();
    list->lock_ = NewSemaphore();
    if (!list->lock_) {
        Destroy(list);
        return nullptr;
    }
    return list;
}

void ImageRunList::Destroy(ImageRunList* list) {
    if (!list) return;
    for (int32_t i = 0; i < list->count_; ++i) VfwFree(kCategory, list->items_[i]);
    if (list->items_) VfwFree(kCategory, list->items_);
    ReleaseAndClear(list->lock_);
    list->~ImageRunList();
    VfwFree(kCategory, list);
}

int32_t ImageRunList::LowerBound(const ImageRun* item) const {
    int32_t lo = 0, hi = count_;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        // std::less gives a total order on unrelated pointers, which the built-in < does not
        // guarantee.
        if (std::less<const ImageRun*>()(items_[mid], item)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool ImageRunList::Contains(const ImageRun* item) const {
    if (!item) return false;
    const int32_t at = LowerBound(item);
    return at < count_ && items_[at] == item;
}

ImageRun* ImageRunList::Add(const ImageRun& record) {
    if (count_ == capacity_) {
        // Doubling past INT32_MAX / 2 would overflow the capacity, so Add fails instead.
        if (capacity_ > INT32_MAX / 2) return nullptr;
        const int32_t grown = capacity_ ? capacity_ * 2 : 16;
        void* more = VfwRealloc(kCategory, items_, sizeof(ImageRun*) * static_cast<size_t>(grown));
        if (!more) return nullptr;
        items_ = static_cast<ImageRun**>(more);
        capacity_ = grown;
    }
    void* memory = VfwAlloc(kCategory, sizeof(Node));
    if (!memory) return nullptr;
    auto* node = new (memory) Node{record, walk_};
    ImageRun* item = &node->run;
    const int32_t at = LowerBound(item);
    // Shifts the tail up one slot to keep the addresses sorted; inserting at 3 with 5 items moves
    // two pointers.
    std::memmove(items_ + at + 1, items_ + at, sizeof(ImageRun*) * static_cast<size_t>(count_ - at));
    items_[at] = item;
    ++count_;
    return item;
}

bool ImageRunList::Visit(ImageRun* item, uint64_t walk) {
    static_assert(offsetof(Node, run) == 0);
    if (!Contains(item)) return false;
    Node* node = reinterpret_cast<Node*>(item);  // run is the node's first member
    // A second arrival in the same walk means the chain has looped back, so the walk ends here.
    if (node->walk == walk) return false;
    node->walk = walk;
    return true;
}

void ImageRunList::Remove(ImageRun* item) {
    if (!Contains(item)) return;
    const int32_t at = LowerBound(item);
    std::memmove(items_ + at, items_ + at + 1, sizeof(ImageRun*) * static_cast<size_t>(count_ - at - 1));
    --count_;
    // Freeing the item's address frees its whole node, because the run is the node's first member.
    VfwFree(kCategory, item);
}

}  // namespace vfw
