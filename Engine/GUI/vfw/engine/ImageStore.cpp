/*
 * Keeps every pattern image made through one image factory, behind one semaphore, until Destroy
 * releases them all. Create takes a reference on the factory. CreateImage grows a pointer array,
 * asks the factory for an image and lists it. Contains only compares pointer values against that
 * list, so a host handle is checked without being read.
 */
#include "engine/ImageStore.h"

#include <new>

#include "display/Display.h"
#include "platform/Memory.h"
#include "platform/PlatformComponents.h"
#include "render/PatternImage.h"

namespace vfw {

namespace {
constexpr MemoryCategory kCategory = MemoryCategory::Display;
}

ImageStore* ImageStore::Create(IImageFactory* factory) {
    void* memory = VfwAlloc(kCategory, sizeof(ImageStore));
    if (!memory) return nullptr;
    // Placement new into the engine allocation, so each failure path runs the destructor and frees
    // the memory by hand.
    auto* store = new (memory) ImageStore();
    store->lock_ = NewSemaphore();
    if (!store->lock_) {
        store->~ImageStore();
        VfwFree(kCategory, memory);
        return nullptr;
    }
    if (factory) factory->AddRef();
    store->factory_ = factory;
    return store;
}

void ImageStore::Destroy(ImageStore* store) {
    if (!store) return;
    // Each listed image holds the reference the factory gave it.
    for (int32_t i = 0; i < store->count_; ++i) store->images_[i]->Release();
    VfwFree(kCategory, store->images_);
    ReleaseAndClear(store->factory_);
    ReleaseAndClear(store->lock_);
    store->~ImageStore();
    VfwFree(kCategory, store);
}

IImage* ImageStore::CreateImage() {
    if (!factory_) return nullptr;
    SemaphoreGuard guard(lock_);
    if (count_ == capacity_) {
        // Capacity goes 16, 32, 64 and so on, and stops growing once it passes 2^24. The array
        // grows before the factory is asked, so a failed realloc creates nothing.
        if (capacity_ > (1 << 24)) return nullptr;
        const int32_t grown = capacity_ ? 2 * capacity_ : 16;
        void* more = VfwRealloc(kCategory, images_, static_cast<size_t>(grown) * sizeof(IImage*));
        if (!more) return nullptr;
        images_ = static_cast<IImage**>(more);
        capacity_ = grown;
    }
    IComponent* made = nullptr;
    // If the factory fails here, the array stays grown and count_ is unchanged.
    if (factory_->CreateImage(&made, 0) != MCOM_OK || !made) return nullptr;
    auto* image = static_cast<IImage*>(made);
    images_[count_++] = image;
    return image;
}

bool ImageStore::Contains(const IImage* image) {
    SemaphoreGuard guard(lock_);
    for (int32_t i = 0; i < count_; ++i) {
        if (images_[i] == image) return true;
    }
    return false;
}

int32_t ImageStore::Count() {
    SemaphoreGuard guard(lock_);
    return count_;
}

}  // namespace vfw
