// The pixel side of a surface: buffer layout, pixel memory, initial contents, buffer
// selection and painter creation. The plane side (slots 5 to 9 and 16, and the runnable second
// interface) belongs to the display; a plane is attached by the display and is not built
// yet, so the plane slots answer as a surface without a plane does.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>

#include "platform/Component.h"
#include "render/RasterContext.h"

namespace vfw {

class IPlane;

// Indices into the seven-integer surface description (as the layer configuration lays it out).
enum SurfaceDescriptionField : int32_t {
    DESC_WIDTH = 0,
    DESC_HEIGHT = 1,
    DESC_FORMAT = 2,
    DESC_BUFFER_COUNT = 3,
    DESC_SECOND_COUNT = 4,
    DESC_STENCIL_COUNT = 5,
    DESC_CLEAR_COLOR = 6,
    kSurfaceDescriptionSize = 7,
};

// Pixel memory of one surface may not exceed this (all buffers together); larger or negative
// descriptions are refused at creation.
inline constexpr int64_t kMaxSurfaceBytes = int64_t{256} << 20;

// The pixel memory that a surface of this description allocates for itself (all its buffers), or
// -1 when creation refuses the description.
int64_t SurfaceMemoryBytes(const int32_t description[kSurfaceDescriptionSize]);

class ISurface : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_SURFACE;
    // Slot 4: copies the seven description integers.
    virtual Result GetDescription(int32_t out[kSurfaceDescriptionSize]) = 0;
    // Slot 5 (plane): current buffer index and the plane's source rectangle (zeros without plane).
    virtual Result GetPlaneInfo(int32_t* out_buffer_index, int32_t* out_x, int32_t* out_y,
                                int32_t* out_width, int32_t* out_height) = 0;
    // Slot 6: makes buffer `index` current, then passes the rectangle to the plane.
    virtual Result SelectBufferAndPlace(int32_t index, int32_t x, int32_t y, int32_t width,
                                        int32_t height) = 0;
    // Slot 7 (plane): the plane's source rectangle, zeros without a plane.
    virtual Result GetSourceRect(int32_t* out_x, int32_t* out_y, int32_t* out_width,
                                 int32_t* out_height) = 0;
    // Slot 8 (plane): sets the plane's source rectangle.
    virtual Result SetSourceRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Slot 9: makes buffer `index` current, then marks the plane dirty.
    virtual Result SelectBufferAndFlip(int32_t index) = 0;
    virtual Result NotSupported10() = 0;  // slot 10
    virtual Result NotSupported11() = 0;  // slot 11
    virtual Result NotSupported12() = 0;  // slot 12
    virtual Result NotSupported13() = 0;  // slot 13
    // Slot 14: width and height from the description; both outputs required.
    virtual Result GetSize(int32_t* out_width, int32_t* out_height) = 0;
    // Slot 15: builds the painter of the surface's format.
    virtual Result CreatePainter(int32_t flag, IComponent** out) = 0;
    // Slot 16 (reserved): null out gives MCOM_E_BAD_ARGUMENT, else out = null and
    // MCOM_E_NO_MEMORY.
    virtual Result Reserved16(void** out) = 0;
    virtual Result NotSupported17() = 0;  // slot 17

protected:
    ~ISurface() = default;
};

class Surface final : public ComponentImpl<Surface, ISurface> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;

    Surface() = default;
    ~Surface();

    // Creation: `memory` null: the surface allocates (and later frees) its
    // own pixel memory. Fails (MCOM_E_NO_RESOURCE, nothing allocated) for negative sizes and sizes
    // above kMaxSurfaceBytes. A failed pixel allocation is not a failure: the surface has no pixels.
    Result Init(int32_t owner, const int32_t* description, void* memory, int32_t alignment);

    // ISurface
    Result GetDescription(int32_t out[kSurfaceDescriptionSize]) override;
    Result GetPlaneInfo(int32_t* out_buffer_index, int32_t* out_x, int32_t* out_y,
                        int32_t* out_width, int32_t* out_height) override;
    Result SelectBufferAndPlace(int32_t index, int32_t x, int32_t y, int32_t width,
                                int32_t height) override;
    Result GetSourceRect(int32_t* out_x, int32_t* out_y, int32_t* out_width,
                         int32_t* out_height) override;
    Result SetSourceRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    Result SelectBufferAndFlip(int32_t index) override;
    Result NotSupported10() override { return MCOM_E_NOT_SUPPORTED; }
    Result NotSupported11() override { return MCOM_E_NOT_SUPPORTED; }
    Result NotSupported12() override { return MCOM_E_NOT_SUPPORTED; }
    Result NotSupported13() override { return MCOM_E_NOT_SUPPORTED; }
    Result GetSize(int32_t* out_width, int32_t* out_height) override;
    Result CreatePainter(int32_t flag, IComponent** out) override;
    Result Reserved16(void** out) override;
    Result NotSupported17() override { return MCOM_E_NOT_SUPPORTED; }

    // ---- for the engine ----
    // Buffer `index` (0 or 1), or null when the surface does not have it. Buffer 0 always exists;
    // its pixels are null when the surface has no pixel memory.
    SurfaceBuffer* Buffer(int index);
    SurfaceBuffer* CurrentBuffer() { return &buffers_[CurrentIndex()]; }
    // 1 or 2: the buffers that exist (a buffer count above 2 still sizes the memory).
    int32_t BufferCount() const { return buffer_count_; }
    int32_t CurrentIndex() const { return current_.load(std::memory_order_acquire); }
    int32_t Format() const { return description_[DESC_FORMAT]; }
    bool HasPixels() const { return memory_ != nullptr; }
    int32_t Owner() const { return owner_; }
    const int32_t* Description() const { return description_; }
    int32_t RowSize() const { return row_size_; }
    size_t MemorySize() const { return memory_size_; }
    bool OwnsMemory() const { return owns_memory_; }
    uint8_t* Memory() const { return memory_; }
    // Set and cleared by the plane that attaches and detaches this surface.
    void SetPlane(IPlane* plane) { plane_.store(plane, std::memory_order_release); }
    IPlane* AttachedPlane() const { return plane_.load(std::memory_order_acquire); }

private:
    bool SelectBuffer(int32_t index);

    SurfaceBuffer buffers_[2] = {};
    int32_t buffer_count_ = 1;
    // Flipped by the presentation thread (a layer's shown buffer), read by composition and by the
    // screen capture on a host thread.
    std::atomic<int32_t> current_{0};
    int32_t owner_ = 0;
    int32_t description_[kSurfaceDescriptionSize] = {};
    uint8_t* memory_ = nullptr;  // base of the pixel memory, null without pixels
    size_t memory_size_ = 0;     // total size: buffer count x size of one buffer
    bool owns_memory_ = false;   // allocated by the surface (Core_Virtual_Alloc), freed on destroy
    int32_t row_size_ = 0;
    // The display plane this surface is attached to, or null (not referenced: the plane holds the
    // surface). The plane slots forward to it.
    std::atomic<IPlane*> plane_{nullptr};
};

// The display's surface factory : allocates the record, runs Surface::Init, asks
// the new surface for `iid` and drops the creation reference. Missing description or out:
// MCOM_E_BAD_ARGUMENT; no record or a refused description: MCOM_E_NO_RESOURCE; a failed query
// destroys the surface and returns the query's code. *out is null on every failure.
Result CreateSurface(int32_t owner, const int32_t* description, void* memory, int32_t alignment,
                     InterfaceId iid, void** out);

}  // namespace vfw
