// The S3C2443 driver (kind 4): two frame buffers in physically contiguous memory, and a present
// that flips the LCD controller between them right after the vertical blank. No pixel is copied:
// the painter always draws into the buffer that is not shown.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/DisplayDriver.h"

namespace vfw {

class ISemaphore;

// Byte offsets of the controller registers the driver uses.
enum LcdRegister : uint32_t {
    LCD_VIDCON0 = 0x00,
    LCD_VIDCON1 = 0x04,
    LCD_VIDTCON2 = 0x10,
    LCD_WINCON0 = 0x14,
    LCD_START_A = 0x64,  // VIDW00ADD0B0
    LCD_START_B = 0x68,  // VIDW00ADD0B1
    LCD_END_A = 0x7C,    // VIDW00ADD1B0
    LCD_END_B = 0x80,    // VIDW00ADD1B1
    LCD_PAGE_A = 0x94,   // VIDW00ADD2B0
    LCD_PAGE_B = 0x98,   // VIDW00ADD2B1
};
inline constexpr uint64_t kLcdRegistersPhysical = 0x4C800000u;
inline constexpr uint32_t kLcdRegistersSize = 316;
inline constexpr uint32_t kLcdShowB = 1u << 23;  // WINCON0: show buffer B

// width x height x 2 rounded up to a multiple of 4096; 0 for sizes that are not positive.
uint64_t LcdBufferSize(int32_t width, int32_t height);

// Final: Destroy runs the destructor directly, and the driver table has no virtual destructor.
class S3c2443Driver final : public DisplayDriver {
public:
    S3c2443Driver() = default;
    ~S3c2443Driver();
    S3c2443Driver(const S3c2443Driver&) = delete;
    S3c2443Driver& operator=(const S3c2443Driver&) = delete;

    void Destroy(uint32_t flags) override;
    // 1 at once when the controller is already mapped. Otherwise the steps of the driver in order;
    // a failing step gives back everything made before it, says why, and returns 0.
    int32_t Open(uintptr_t host_window, int32_t* width, int32_t* height) override;
    int32_t Present() override;
    void FillBackground(uint8_t show_logo, uint32_t rgb) override;
    int32_t ShowPlaneDirect(IPlane*, int32_t) override { return 0; }
    int32_t SetComposeMode(int32_t, int32_t) override { return 1; }
    void Resync() override;
    void BlitPlane(const TransferRequest& request) override;
    int32_t IsSelfPresenting() override { return 0; }
    int32_t GetPlaneHint() override { return 0; }
    void SetActive(int32_t flag) override;
    int32_t TakeRedraw() override;
    void OnWake() override {}
    void Reserved13() override {}
    void Suspend(int32_t, int32_t) override { SetActive(0); }
    void SetBackgroundColor(int32_t, int32_t, int32_t) override {}

    // ---- for the engine and tests ----
    uint16_t* BufferA() const { return virtual_a_; }
    uint16_t* BufferB() const { return virtual_b_; }
    uint64_t PhysicalA() const { return physical_a_; }
    uint64_t PhysicalB() const { return physical_b_; }
    uint16_t* BackBuffer() const { return back_; }
    uint64_t BufferSize() const { return buffer_size_; }
    int32_t FrameWidth() const { return width_; }
    int32_t FrameHeight() const { return height_; }
    bool IsActive() const { return active_.load(std::memory_order_relaxed) != 0; }

private:
    uint32_t ReadRegister(uint32_t offset) const;
    void WriteRegister(uint32_t offset, uint32_t value) const;
    void WaitForVerticalBlank() const;
    bool StartsHoldBuffers() const;
    void ProgramBuffers() const;
    void StopOutput() const;
    void StartOutput() const;
    // Everything Open made, in reverse order; leaves the driver as created.
    void Release();

    uintptr_t host_window_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint64_t physical_a_ = 0;
    uint16_t* virtual_a_ = nullptr;  // start of the contiguous memory
    uint64_t physical_b_ = 0;
    uint16_t* virtual_b_ = nullptr;
    uint16_t* back_ = nullptr;  // the buffer the painter draws into
    uint64_t buffer_size_ = 0;
    uint32_t saved_[kLcdRegistersSize / 4] = {};  // the registers as Open found them
    uint32_t* registers_ = nullptr;               // the mapped register block
    std::atomic<uint8_t> active_{0};
    // Suspend comes from a host thread (the engine's shut-down) while the presentation thread may
    // be presenting: activation and presents take this lock, so that the controller is programmed
    // by one of them at a time.
    ISemaphore* lock_ = nullptr;

    friend DisplayDriver* CreateS3c2443Driver();
};

// An S3C2443 driver with every field zero but its lock, from the engine's display memory; null
// when memory is short.
DisplayDriver* CreateS3c2443Driver();

}  // namespace vfw
