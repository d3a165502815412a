#include "display/S3c2443Driver.h"

#include <atomic>
#include <cstring>
#include <new>

#include "display/Background.h"
#include "display/Transfer.h"
#include "hal.h"
#include "platform/Memory.h"
#include "platform/PlatformComponents.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "window.h"

namespace vfw {
namespace {

constexpr uint32_t kOutputOn = 0x3;           // VIDCON0 bits 0-1
constexpr uint32_t kLineStatus = 3u << 13;    // VIDCON1 bits 13-14
constexpr int kVerticalBlankPolls = 16;
constexpr uint32_t kFourMiBMask = 0x3FFFFF;   // the controller fetches within one 4 MiB bank
// The output surface's creation flag: buffer B starts at the next page after A's pixels, which is
// where the driver puts it.
constexpr int32_t kSurfaceAlignment = 0x1000;

// The processor-name field (UTF-16, at most 40 units) contains "S3C2443".
bool NamesS3c2443(const uint8_t* field) {
    static const char kName[] = "S3C2443";
    constexpr size_t kLength = sizeof kName - 1;
    uint16_t units[HAL_PROCESSOR_NAME_UNITS];
    std::memcpy(units, field, sizeof units);
    size_t length = 0;
    while (length < HAL_PROCESSOR_NAME_UNITS && units[length] != 0) ++length;
    for (size_t at = 0; at + kLength <= length; ++at) {
        size_t i = 0;
        while (i < kLength && units[at + i] == static_cast<unsigned char>(kName[i])) ++i;
        if (i == kLength) return true;
    }
    return false;
}

}  // namespace

uint64_t LcdBufferSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 2;
    return (bytes + 4095) & ~uint64_t{4095};
}

S3c2443Driver::~S3c2443Driver() {
    if (registers_) SetActive(0);  // gives the controller back as Open found it
    Release();
    ReleaseAndClear(lock_);
}

void S3c2443Driver::Destroy(uint32_t flags) {
    S3c2443Driver* self = this;
    self->~S3c2443Driver();
    if (flags & 1u) VfwFree(MemoryCategory::Display, self);
}

// One 32-bit access per register. Relaxed atomics compile to plain loads and stores, which is
// what the controller needs, and keep a model of it on another thread well defined.
uint32_t S3c2443Driver::ReadRegister(uint32_t offset) const {
    return std::atomic_ref<uint32_t>(registers_[offset / 4]).load(std::memory_order_relaxed);
}

void S3c2443Driver::WriteRegister(uint32_t offset, uint32_t value) const {
    std::atomic_ref<uint32_t>(registers_[offset / 4]).store(value, std::memory_order_relaxed);
}

void S3c2443Driver::WaitForVerticalBlank() const {
    for (int i = 0; i < kVerticalBlankPolls; ++i) {
        if (ReadRegister(LCD_VIDCON1) & kLineStatus) return;
        if (i + 1 < kVerticalBlankPolls) Hal_Yield();
    }
}

bool S3c2443Driver::StartsHoldBuffers() const {
    return ReadRegister(LCD_START_A) == static_cast<uint32_t>(physical_a_) &&
           ReadRegister(LCD_START_B) == static_cast<uint32_t>(physical_b_);
}

void S3c2443Driver::ProgramBuffers() const {
    const uint32_t a = static_cast<uint32_t>(physical_a_);
    const uint32_t b = static_cast<uint32_t>(physical_b_);
    const uint32_t size = static_cast<uint32_t>(buffer_size_);
    const uint32_t page = static_cast<uint32_t>(width_) * 2;
    WriteRegister(LCD_START_A, a);
    WriteRegister(LCD_START_B, b);
    WriteRegister(LCD_END_A, (a + size) & 0x00FFFFFFu);
    WriteRegister(LCD_END_B, (b + size) & 0x00FFFFFFu);
    WriteRegister(LCD_PAGE_A, page);
    WriteRegister(LCD_PAGE_B, page);
}

void S3c2443Driver::StopOutput() const { WriteRegister(LCD_VIDCON0, ReadRegister(LCD_VIDCON0) & ~kOutputOn); }

void S3c2443Driver::StartOutput() const { WriteRegister(LCD_VIDCON0, ReadRegister(LCD_VIDCON0) | kOutputOn); }

void S3c2443Driver::Release() {
    // Surface and painter first: nothing may point into the buffers once they are gone.
    ReleaseAndClear(painter_);
    ReleaseAndClear(surface_);
    if (virtual_a_) Hal_Free_Physical(virtual_a_);
    virtual_a_ = virtual_b_ = back_ = nullptr;
    physical_a_ = physical_b_ = 0;
    buffer_size_ = 0;
    if (registers_) Hal_Unmap_Physical(registers_);
    registers_ = nullptr;
    active_.store(0, std::memory_order_relaxed);
}

int32_t S3c2443Driver::Open(uintptr_t host_window, int32_t* width, int32_t* height) {
    if (registers_) return 1;
    if (width == nullptr || height == nullptr) {
        open_failure_ = "no frame size";
        return 0;
    }
    // 1. Frame size: a width of 0 asks for the host window's client size.
    host_window_ = host_window;
    if (*width == 0) {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        Win_Get_Client_Rect(host_window, &left, &top, &right, &bottom);
        *width = right - left;
        *height = bottom - top;
    }
    width_ = *width;
    height_ = *height;

    // 2. Only this processor has this controller.
    uint8_t info[HAL_PROCESSOR_INFO_SIZE];
    uint32_t returned = 0;
    if (!Hal_Get_Processor_Info(HAL_IOCTL_PROCESSOR_INFO, info, sizeof info, &returned) ||
        returned < HAL_PROCESSOR_NAME_OFFSET + 2 * HAL_PROCESSOR_NAME_UNITS ||
        !NamesS3c2443(info + HAL_PROCESSOR_NAME_OFFSET)) {
        open_failure_ = "processor is not S3C2443";
        return 0;
    }

    // 3. The controller's registers.
    registers_ = static_cast<uint32_t*>(Hal_Map_Physical(kLcdRegistersPhysical, kLcdRegistersSize));
    if (registers_ == nullptr) {
        open_failure_ = "LCD controller registers cannot be mapped";
        return 0;
    }

    // 4. The panel the controller drives must be the frame (compared in 64 bits: any size may come in).
    const uint32_t panel = ReadRegister(LCD_VIDTCON2);
    if (int64_t{panel & 0x7ff} + 1 != width_ || int64_t{(panel >> 11) & 0x7ff} + 1 != height_) {
        Release();
        open_failure_ = "LCD controller is programmed for another panel size";
        return 0;
    }

    // 5. Two page-rounded buffers in one contiguous piece; the controller takes 32-bit addresses.
    buffer_size_ = LcdBufferSize(width_, height_);
    uint64_t physical = 0;
    void* memory = Hal_Alloc_Physical(static_cast<size_t>(2 * buffer_size_), kFourMiBMask, &physical);
    if (memory != nullptr && physical > 0xFFFFFFFFu - 2 * buffer_size_) {
        Hal_Free_Physical(memory);
        memory = nullptr;
    }
    if (memory == nullptr) {
        Release();
        open_failure_ = "no physical memory for two frame buffers";
        return 0;
    }
    virtual_a_ = static_cast<uint16_t*>(memory);
    physical_a_ = physical;
    virtual_b_ = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(memory) + buffer_size_);
    physical_b_ = physical + buffer_size_;

    // 6. The logo in both, so that whichever is shown first shows it.
    vfw::FillBackground(virtual_a_, width_, height_, true, 0);
    vfw::FillBackground(virtual_b_, width_, height_, true, 0);

    // 7. The controller as found, to give back at deactivation.
    WaitForVerticalBlank();
    for (uint32_t i = 0; i < kLcdRegistersSize / 4; ++i) saved_[i] = ReadRegister(i * 4);

    // 8. The painter draws into A first.
    back_ = virtual_a_;
    const int32_t description[kSurfaceDescriptionSize] = {width_, height_, PIXEL_RGB565, 2, 16, 0, 0};
    void* surface = nullptr;
    if (Failed(CreateSurface(0, description, virtual_a_, kSurfaceAlignment, IID_SURFACE, &surface))) {
        Release();
        open_failure_ = "no output surface over the frame buffers";
        return 0;
    }
    ISurface* s = static_cast<ISurface*>(surface);
    surface_ = s;
    s->CreatePainter(1, &painter_);  // no painter: the engine draws nothing, the frames still show
    return 1;
}

void S3c2443Driver::SetActive(int32_t flag) {
    SemaphoreGuard guard(lock_);
    const uint8_t on = flag != 0 ? 1 : 0;
    if (on == active_.load(std::memory_order_relaxed)) return;
    active_.store(on, std::memory_order_relaxed);
    if (!registers_) return;
    WaitForVerticalBlank();
    StopOutput();
    if (on) {
        ProgramBuffers();
        const uint32_t wincon = ReadRegister(LCD_WINCON0);
        // Show the buffer the painter is not drawing into.
        WriteRegister(LCD_WINCON0, back_ == virtual_a_ ? wincon | kLcdShowB : wincon & ~kLcdShowB);
        StartOutput();
        return;
    }
    for (uint32_t offset : {LCD_START_A, LCD_START_B, LCD_END_A, LCD_END_B, LCD_PAGE_A, LCD_PAGE_B, LCD_WINCON0,
                            LCD_VIDCON0}) {
        WriteRegister(offset, saved_[offset / 4]);
    }
}

int32_t S3c2443Driver::Present() {
    if (!registers_) return 0;
    SemaphoreGuard guard(lock_);
    if (active_.load(std::memory_order_relaxed)) {
        Hal_Present_Routine(4);
        WaitForVerticalBlank();
        // Someone else programmed the controller: take it back before flipping.
        if (!StartsHoldBuffers()) {
            StopOutput();
            ProgramBuffers();
            StartOutput();
        }
        const uint32_t wincon = ReadRegister(LCD_WINCON0);
        WriteRegister(LCD_WINCON0, back_ == virtual_a_ ? wincon & ~kLcdShowB : wincon | kLcdShowB);
    }
    const bool drew_a = back_ == virtual_a_;
    back_ = drew_a ? virtual_b_ : virtual_a_;
    if (painter_) static_cast<IPainter*>(painter_)->SelectBuffer(drew_a ? 1 : 0);
    return 1;
}

void S3c2443Driver::Resync() {
    if (!back_) return;
    const uint16_t* shown = back_ == virtual_a_ ? virtual_b_ : virtual_a_;
    std::memcpy(back_, shown, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 2);
}

int32_t S3c2443Driver::TakeRedraw() { return registers_ && !StartsHoldBuffers() ? 1 : 0; }

void S3c2443Driver::FillBackground(uint8_t show_logo, uint32_t rgb) {
    if (back_) vfw::FillBackground(back_, width_, height_, show_logo != 0, rgb);
}

void S3c2443Driver::BlitPlane(const TransferRequest& request) {
    if (back_) BlitToRgb565(back_, width_, height_, request);
}

DisplayDriver* CreateS3c2443Driver() {
    void* memory = VfwAlloc(MemoryCategory::Display, sizeof(S3c2443Driver));
    if (memory == nullptr) return nullptr;
    auto* driver = new (memory) S3c2443Driver();
    driver->lock_ = NewSemaphore();
    if (driver->lock_ == nullptr) {
        driver->Destroy(1);
        return nullptr;
    }
    return driver;
}

}  // namespace vfw
