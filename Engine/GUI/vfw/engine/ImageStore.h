// The image store: the pattern images hosts create through the display's image factory, kept
// until shut-down. Hosts hold plain pointers to them, so none may go away earlier; the store is
// destroyed after the layer manager, so no canvas outlives the images it remembers.
#pragma once

#include <cstdint>

#include "platform/Result.h"

namespace vfw {

class IImage;
class IImageFactory;
class ISemaphore;

class ImageStore {
public:
    // The store over `factory` (referenced; null: the store creates nothing). Null when memory or
    // the lock cannot be had.
    static ImageStore* Create(IImageFactory* factory);
    // Releases every image and the factory, then frees the store.
    static void Destroy(ImageStore* store);

    bool HasFactory() const { return factory_ != nullptr; }
    // A new empty image, kept by the store; null when the factory fails or memory is short.
    IImage* CreateImage();
    // True when `image` is one the store made.
    bool Contains(const IImage* image);
    int32_t Count();

private:
    ImageStore() = default;
    ~ImageStore() = default;

    ISemaphore* lock_ = nullptr;
    IImageFactory* factory_ = nullptr;
    IImage** images_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace vfw
