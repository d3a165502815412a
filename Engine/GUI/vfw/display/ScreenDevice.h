// The screen device: the chosen output driver, the planes, up to ten clients, and the presentation
// thread that asks the clients for work, composes the planes and presents the frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/DisplayDriver.h"
#include "display/Plane.h"
#include "platform/PlatformComponents.h"

namespace vfw {

// Declared only, so this header can hold `Display` and hand out `IDisplay` pointers without
// including their headers.
class Display;
class IDisplay;

// Sizes `planes_`. `plane_count_` starts at this value, as does the `ScreenSettings` default read
// from "<surfaceCnt>".
inline constexpr int32_t kMaxPlanes = 10;
// Sizes `clients_`, so at most ten clients can be registered at once.
inline constexpr int32_t kMaxClients = 10;
// Sizes `driver_name_`, the same 64 bytes as `ScreenSettings::driver_name`, so a "<render>" value
// of up to 63 characters fits with its terminating NUL.
inline constexpr int32_t kDriverNameSize = 64;

// Held in `kind_`, which starts at `DRIVER_NONE`. The values are explicit and not contiguous, so a
// new kind needs its own number.
enum DriverKind : uint8_t {
    DRIVER_NONE = 0,
    DRIVER_GDI = 1,
    DRIVER_VFRAME_ESCAPE = 3,
    DRIVER_S3C2443 = 4,
    DRIVER_VFRAME_INFO = 5,
    DRIVER_DDRAW = 6,
};

// The trailing numbers follow the declaration order of the virtual methods, so adding or moving a
// method changes the position of every later one.
class IScreen : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_SCREEN;

    virtual Result GetDisplay(IDisplay** out) = 0;                        // 4
    virtual Result Reserved5() = 0;                                       // 5
    virtual Result ForEachPlane(IComponent* callback, intptr_t value) = 0; // 6
    virtual Result GetPlaneCount(int32_t* out) = 0;                       // 7
    virtual Result GetDriverName(char* buffer, int32_t size) = 0;         // 8
    virtual Result GetPlane(int32_t index, IPlane** out) = 0;             // 9
    virtual Result AddClient(IComponent* client, int32_t* index) = 0;     // 10
    virtual Result RemoveClient(uint32_t index, IComponent** out) = 0;    // 11
    virtual Result SetFramePeriod(int32_t ms) = 0;                        // 12
    virtual Result GetFramePeriod(int32_t* out) = 0;                      // 13
    virtual Result SetActive(int32_t flag) = 0;                           // 14
    virtual Result GetScreenSize(int32_t* width, int32_t* height) = 0;    // 15
    virtual Result Reserved16() = 0;                                      // 16
    virtual Result Capture(uint32_t* buffer) = 0;                         // 17
    virtual Result SetBackgroundColor(int32_t r, int32_t g, int32_t b) = 0; // 18
    virtual Result SetPresentMode(int32_t mode, int32_t index) = 0;       // 19
    virtual Result GetPresentMode(int32_t* out) = 0;                      // 20
    virtual Result DriverCommand(int32_t a, int32_t b) = 0;               // 21
    virtual Result RequestResync() = 0;                                   // 22
    virtual Result SetPaused(int32_t flag) = 0;                           // 23

protected:
    // Protected and non-virtual, so an `IScreen` pointer cannot be deleted directly.
    ~IScreen() = default;
};

// Implements both `IScreen` and `IRunnable`; the `IRunnable` side supplies `Run`, the body of the
// presentation thread.
class ScreenDevice final : public ComponentImpl<ScreenDevice, IScreen, IRunnable> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;

    // Makes the device from the screen part of a display description (null: defaults), selects
    // and opens the driver, makes the planes and starts the presentation thread. Null when memory
    // is short.
    static ScreenDevice* Create(Display* display, const char* screen_text);
    ~ScreenDevice();

    Result GetDisplay(IDisplay** out) override;
    Result Reserved5() override { return MCOM_E_NOT_SUPPORTED; }
    Result ForEachPlane(IComponent* callback, intptr_t value) override;
    Result GetPlaneCount(int32_t* out) override;
    Result GetDriverName(char* buffer, int32_t size) override;
    Result GetPlane(int32_t index, IPlane** out) override;
    Result AddClient(IComponent* client, int32_t* index) override;
    Result RemoveClient(uint32_t index, IComponent** out) override;
    Result SetFramePeriod(int32_t ms) override;
    Result GetFramePeriod(int32_t* out) override;
    Result SetActive(int32_t flag) override;
    Result GetScreenSize(int32_t* width, int32_t* height) override;
    Result Reserved16() override { return MCOM_E_NOT_SUPPORTED; }
    Result Capture(uint32_t* buffer) override;
    Result SetBackgroundColor(int32_t r, int32_t g, int32_t b) override;
    Result SetPresentMode(int32_t mode, int32_t index) override;
    Result GetPresentMode(int32_t* out) override;
    Result DriverCommand(int32_t a, int32_t b) override;
    Result RequestResync() override;
    Result SetPaused(int32_t flag) override;

    // The presentation thread's body.
    int32_t Run(int32_t parameter) override;

    // Composes the planes into the driver's frame and presents it (the presentation thread does
    // this; exposed for tests and tools).
    void Compose();

    DisplayDriver* Driver() const { return driver_; }
    DriverKind Kind() const { return kind_; }
    uintptr_t HostWindow() const { return host_window_; }
    int32_t PlaneCount() const { return plane_count_; }
    // Bounded by `plane_count_`, not `kMaxPlanes`. With a count of 4, `PlaneAt(4)` and
    // `PlaneAt(-1)` both give null.
    Plane* PlaneAt(int32_t index) const { return (index >= 0 && index < plane_count_) ? planes_[index] : nullptr; }
    // A relaxed load is enough here because the value is a single packed word, read without taking
    // any lock.
    uint32_t BackgroundColor() const { return background_.load(std::memory_order_relaxed); }
    // Number of compositions presented so far (diagnostics and tests).
    uint64_t ComposeCount() const { return composed_.load(std::memory_order_acquire); }

    // Public, but `Create` is the documented path that reads the screen text, opens the driver,
    // makes the planes and starts the thread.
    explicit ScreenDevice(Display* display);

private:
    void ReadScreenText(const char* text);
    void SelectDriver();
    void TransferPlane(Plane* plane, bool capture, uint32_t* capture_buffer);

    Display* display_;  // not referenced: the display owns this device
    int32_t width_ = 0;
    int32_t height_ = 0;
    // Zero-initialised, so the name reads as empty and NUL-terminated before any driver name is
    // copied in.
    char driver_name_[kDriverNameSize] = {};
    DriverKind kind_ = DRIVER_NONE;
    Plane* planes_[kMaxPlanes] = {};
    IComponent* clients_[kMaxClients] = {};  // guarded by client_lock_
    uintptr_t wake_event_ = 0;
    uintptr_t done_event_ = 0;
    // Atomic, as are the other flags below, so the setters and the presentation thread can read
    // and write them without `plane_lock_` or `client_lock_`. The device starts active and not
    // paused.
    std::atomic<uint8_t> active_{1};
    std::atomic<uint8_t> paused_{0};
    IThread* thread_ = nullptr;
    // A 32-bit atomic, separate from the byte flags, that `Run` can poll between frames.
    std::atomic<int32_t> stop_{0};
    ISemaphore* plane_lock_ = nullptr;
    ISemaphore* client_lock_ = nullptr;
    // The colour as three separate channels, kept beside the packed `background_` that
    // `BackgroundColor` returns.
    uint8_t background_rgb_[3] = {};
    std::atomic<uint32_t> background_{0};
    std::atomic<uint8_t> resync_{0};
    uintptr_t host_window_ = 0;
    // Milliseconds per frame. It defaults to 20, the same as `ScreenSettings` when "<vsync>" is
    // absent.
    std::atomic<int32_t> frame_period_{20};
    // Starts at the full array size; the screen text's "<surfaceCnt>" value sets the count
    // actually used.
    int32_t plane_count_ = kMaxPlanes;
    // Defaults to mode 2; `GetPresentMode` reports it, and `SetPresentMode` also takes an index
    // kept in `present_index_`.
    std::atomic<int32_t> present_mode_{2};
    std::atomic<uint8_t> direct_shown_{0};
    std::atomic<int32_t> present_index_{0};
    DisplayDriver* driver_ = nullptr;
    // Read with acquire in `ComposeCount`, so a test that sees a new count also sees what was
    // stored before it was incremented.
    std::atomic<uint64_t> composed_{0};
};

}  // namespace vfw
