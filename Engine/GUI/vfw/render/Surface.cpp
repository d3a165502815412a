#include "render/Surface.h"

#include "render/PlaneInterface.h"

#include <cstring>

#include "corelib.h"
#include "render/PainterFactory.h"
#include "render/PixelFormat.h"

namespace vfw {
namespace {

// Writes `value` (a pixel of `size` bytes, 2 or 4) into every pixel of [p, p + bytes). The memory
// may come from a creator, so no alignment is assumed.
void FillPixels(uint8_t* p, size_t bytes, uint32_t value, size_t size) {
    uint8_t pattern[4];
    if (size == 2) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(pattern, &v, 2);
    } else {
        std::memcpy(pattern, &value, 4);
    }
    const size_t count = bytes / size;
    for (size_t i = 0; i < count; ++i) std::memcpy(p + i * size, pattern, size);
}

// Reserves and commits `size` bytes read-write in one piece; null on failure (nothing kept).
uint8_t* AllocatePixels(size_t size) {
    void* reserved = Core_Virtual_Alloc(nullptr, size, CORE_MEM_RESERVE, CORE_PAGE_NOACCESS);
    if (!reserved) return nullptr;
    if (!Core_Virtual_Alloc(reserved, size, CORE_MEM_COMMIT, CORE_PAGE_READWRITE)) {
        Core_Virtual_Free(reserved, 0, CORE_MEM_RELEASE);
        return nullptr;
    }
    return static_cast<uint8_t*>(reserved);
}

}  // namespace

int64_t SurfaceMemoryBytes(const int32_t description[kSurfaceDescriptionSize]) {
    const int32_t width = description[DESC_WIDTH];
    const int32_t height = description[DESC_HEIGHT];
    const int32_t count = description[DESC_BUFFER_COUNT];
    if (width < 0 || height < 0) return -1;
    const int64_t bits = BitsPerPixel(description[DESC_FORMAT]);
    const int64_t row = (bits * width + 7) >> 3;
    if (row > kMaxSurfaceBytes) return -1;
    const int64_t pixel_bytes = row * height;  // at most 2^28 * 2^31: no overflow
    if (pixel_bytes > kMaxSurfaceBytes) return -1;
    const int64_t buffer_size = (pixel_bytes + 3) & ~int64_t{3};
    const int64_t total = count > 0 ? count * buffer_size : 0;
    return total > kMaxSurfaceBytes ? -1 : total;
}

Surface::~Surface() {
    plane_.store(nullptr);
    if (owns_memory_ && memory_) Core_Virtual_Free(memory_, 0, CORE_MEM_RELEASE);
    memory_ = nullptr;
}

Result Surface::Init(int32_t owner, const int32_t* description, void* memory, int32_t alignment) {
    // 1. Copy the description; the surface owns its memory when none is handed in.
    std::memcpy(description_, description, sizeof(description_));
    owner_ = owner;
    owns_memory_ = memory == nullptr;

    // 2. Layout, computed in 64 bits and refused before anything is allocated when too large.
    const int64_t total = SurfaceMemoryBytes(description_);
    if (total < 0) return MCOM_E_NO_RESOURCE;
    const int32_t width = description_[DESC_WIDTH];
    const int32_t height = description_[DESC_HEIGHT];
    const int32_t format = description_[DESC_FORMAT];
    const int32_t count = description_[DESC_BUFFER_COUNT];
    const int64_t bits = BitsPerPixel(format);
    const int64_t row = (bits * width + 7) >> 3;
    const int64_t pixel_bytes = row * height;
    if (alignment <= 0) alignment = 4;

    row_size_ = static_cast<int32_t>(row);
    if (total > 0) {
        memory_ = memory ? static_cast<uint8_t*>(memory) : AllocatePixels(static_cast<size_t>(total));
    }
    memory_size_ = memory_ ? static_cast<size_t>(total) : 0;

    const int32_t bytes_per_pixel = static_cast<int32_t>(bits / 8);
    buffers_[0] = {memory_, row_size_, bytes_per_pixel, width, height};
    buffers_[1] = {};
    buffer_count_ = 1;
    if (count > 1) {
        uint8_t* second = nullptr;
        bool exists = true;
        if (memory_) {
            // The first multiple of `alignment` at or after base + row size x height.
            const uintptr_t end0 = reinterpret_cast<uintptr_t>(memory_) + static_cast<uintptr_t>(pixel_bytes);
            const uintptr_t a = static_cast<uintptr_t>(alignment);
            const uintptr_t aligned = end0 + (a - end0 % a) % a;
            const uintptr_t offset = aligned - reinterpret_cast<uintptr_t>(memory_);
            // Own memory: buffer 1 must lie inside the allocation, else only buffer 0 exists.
            // Creator memory: the creator chose the alignment and vouches for the memory behind it
            // (the S3C2443 driver hands in page-aligned buffers larger than count x buffer size).
            if (aligned < end0) {
                exists = false;
            } else if (owns_memory_ &&
                       offset + static_cast<uintptr_t>(pixel_bytes) > static_cast<uintptr_t>(total)) {
                exists = false;
            } else {
                second = memory_ + offset;
            }
        }
        if (exists) {
            buffers_[1] = {second, row_size_, bytes_per_pixel, width, height};
            buffer_count_ = 2;
        }
    }

    // Initial contents: ARGB1555 grey from the clear colour's low byte, ARGB8888 the clear colour.
    if (memory_ && (format == PIXEL_ARGB1555 || format == PIXEL_ARGB8888)) {
        const uint32_t clear = static_cast<uint32_t>(description_[DESC_CLEAR_COLOR]);
        const uint32_t value = format == PIXEL_ARGB1555 ? 0x0421u * ((clear >> 3) & 0x1fu) : clear;
        const size_t size = format == PIXEL_ARGB1555 ? 2 : 4;
        if (owns_memory_) {
            FillPixels(memory_, memory_size_, value, size);  // every buffer of the total memory
        } else {
            // Creator memory: only the pixels of the buffers that exist.
            for (int32_t i = 0; i < buffer_count_; ++i) {
                FillPixels(buffers_[i].pixels, static_cast<size_t>(pixel_bytes), value, size);
            }
        }
    }

    // 3. Buffer 0 is current.
    current_.store(0, std::memory_order_release);
    return MCOM_OK;
}

SurfaceBuffer* Surface::Buffer(int index) {
    if (index < 0 || index >= buffer_count_) return nullptr;
    return &buffers_[index];
}

bool Surface::SelectBuffer(int32_t index) {
    if (index < 0 || index >= buffer_count_) return false;
    current_.store(index, std::memory_order_release);
    return true;
}

Result Surface::GetDescription(int32_t out[kSurfaceDescriptionSize]) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    std::memcpy(out, description_, sizeof(description_));
    return MCOM_OK;
}

Result Surface::GetPlaneInfo(int32_t* out_buffer_index, int32_t* out_x, int32_t* out_y,
                             int32_t* out_width, int32_t* out_height) {
    if (!out_buffer_index && !out_x && !out_y && !out_width && !out_height) return MCOM_E_BAD_ARGUMENT;
    if (out_buffer_index) *out_buffer_index = CurrentIndex();
    // The other four are the plane's source rectangle: zeros without a plane.
    // (GetSourceRect refuses only when all four are null, which is fine here.)
    GetSourceRect(out_x, out_y, out_width, out_height);
    return MCOM_OK;
}

Result Surface::SelectBufferAndPlace(int32_t index, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!SelectBuffer(index)) return MCOM_E_BAD_ARGUMENT;
    SetSourceRect(x, y, width, height);
    return MCOM_OK;
}

Result Surface::GetSourceRect(int32_t* out_x, int32_t* out_y, int32_t* out_width, int32_t* out_height) {
    if (!out_x && !out_y && !out_width && !out_height) return MCOM_E_BAD_ARGUMENT;
    if (IPlane* plane = AttachedPlane()) {
        plane->GetSourceRect(out_x, out_y, out_width, out_height);
        return MCOM_OK;
    }
    if (out_x) *out_x = 0;
    if (out_y) *out_y = 0;
    if (out_width) *out_width = 0;
    if (out_height) *out_height = 0;
    return MCOM_OK;
}

Result Surface::SetSourceRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (IPlane* plane = AttachedPlane()) plane->SetSourceRect(x, y, width, height);
    return MCOM_OK;
}

Result Surface::SelectBufferAndFlip(int32_t index) {
    if (!SelectBuffer(index)) return MCOM_E_BAD_ARGUMENT;
    if (IPlane* plane = AttachedPlane()) plane->MarkDirty();
    return MCOM_OK;
}

Result Surface::GetSize(int32_t* out_width, int32_t* out_height) {
    if (!out_width || !out_height) return MCOM_E_BAD_ARGUMENT;
    *out_width = description_[DESC_WIDTH];
    *out_height = description_[DESC_HEIGHT];
    return MCOM_OK;
}

Result Surface::CreatePainter(int32_t flag, IComponent** out) {
    if (flag == 0 || !out) return MCOM_E_BAD_ARGUMENT;
    *out = nullptr;
    if (!IsDrawableFormat(Format())) return MCOM_E_NO_RESOURCE;
    IComponent* painter = CreatePainterFor(this);
    if (!painter) return MCOM_E_NO_RESOURCE;
    void* queried = nullptr;
    const InterfaceId iid = IID_PAINTER;
    const Result r = painter->QueryInterface(&iid, &queried);
    if (Failed(r)) {
        painter->Release();  // the creation reference: destroys it
        return r;
    }
    painter->Release();  // keep only the reference the query added
    *out = static_cast<IComponent*>(queried);
    return MCOM_OK;
}

Result Surface::Reserved16(void** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = nullptr;
    return MCOM_E_NO_MEMORY;
}

Result CreateSurface(int32_t owner, const int32_t* description, void* memory, int32_t alignment,
                     InterfaceId iid, void** out) {
    if (!description || !out) return MCOM_E_BAD_ARGUMENT;
    *out = nullptr;
    Surface* surface = NewComponent<Surface>();
    if (!surface) return MCOM_E_NO_RESOURCE;
    if (Failed(surface->Init(owner, description, memory, alignment))) {
        surface->Release();
        return MCOM_E_NO_RESOURCE;
    }
    void* queried = nullptr;
    const Result r = surface->QueryInterface(&iid, &queried);
    surface->Release();  // the creation reference; destroys the surface when the query failed
    if (Failed(r)) return r;
    *out = queried;
    return MCOM_OK;
}

}  // namespace vfw
