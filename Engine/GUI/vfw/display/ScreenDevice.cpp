/*
 * Drives one screen: it owns a driver chosen from the screen text, a fixed table of planes, a set
 * of client slots and a presentation thread that runs Run. Host threads change state only through
 * atomics and two events: wake_event_ makes Run pass the active flag to the planes and the driver,
 * and done_event_ tells SetActive that this has happened. On each pass Run asks every client for a
 * frame, collects the planes' dirty flags and decides whether to call Compose. Compose blends the
 * visible planes into the driver's back buffer, bottom plane first, and then presents.
 */
#include "display/ScreenDevice.h"

#include <algorithm>
#include <cstring>

#include "corelib.h"
#include "display/Callbacks.h"
#include "display/Display.h"
#include "display/DriverSelection.h"
#include "display/ScreenText.h"
#include "display/Transfer.h"
#include "pc.h"
#include "platform/ComThread.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "tolva.h"
#include "window.h"

namespace vfw {
namespace {

// Shared by every screen device of the process; set once, never cleared.
std::atomic<bool> g_logo_shown{false};
std::atomic<bool> g_first_frame_shown{false};

constexpr int32_t kForcedComposePasses = 10;  // compose at least every 12th idle pass
constexpr uint32_t kSetActiveWaitMs = 100;

}  // namespace

ScreenDevice::ScreenDevice(Display* display) : display_(display) {}

// The steps follow a fixed order. ReadScreenText fills driver_name_ and plane_count_ before
// SelectDriver and the plane loop use them. Both events exist before the thread starts, because
// Run waits on wake_event_ from its first pass.
ScreenDevice* ScreenDevice::Create(Display* display, const char* screen_text) {
    ScreenDevice* s = NewComponent<ScreenDevice>(display);
    if (!s) return nullptr;
    s->plane_lock_ = NewSemaphore();
    s->client_lock_ = NewSemaphore();
    const int32_t no_references = 0;
    IComponent* thread = nullptr;
    CreateComponent(COMPONENT_THREAD, &no_references, &thread);
    s->thread_ = static_cast<IThread*>(thread);

    s->ReadScreenText(screen_text);
    s->width_ = PC_Get_Screen_Width();
    s->height_ = PC_Get_Screen_Height();
    // The host's main window by its title; without one, the platform's default screen stands in.
    s->host_window_ = Win_Find_Window(PC_Get_Window_Title());
    // A driver may replace width_ and height_ with its own frame size in SelectDriver.
    if (!s->host_window_) s->host_window_ = Win_Default_Screen();
    s->SelectDriver();

    const int32_t plane_active = Win_Is_Foreground(s->host_window_) && Win_Is_Visible(s->host_window_);
    for (int32_t i = 0; i < s->plane_count_; ++i) {
        s->planes_[i] = Plane::Create(i);
        if (s->planes_[i]) s->planes_[i]->SetActive(plane_active, 0);
    }
    s->wake_event_ = Core_Create_Event(0, 0);
    s->done_event_ = Core_Create_Event(0, 0);

    if (s->thread_) {
        IRunnable* runnable = s;
        s->thread_->SetTask(runnable);
        s->thread_->SetPriority(3);
        // Cleared before Start so that Run's loop begins running.
        s->stop_.store(0);
        s->thread_->Start(0);
    }
    return s;
}

ScreenDevice::~ScreenDevice() {
    // The stop flag is set and the wake event signalled so that Run leaves its wait at once. The
    // thread is stopped before the events, planes, clients and driver it uses are torn down, and
    // the driver goes last.
    stop_.store(1, std::memory_order_release);
    if (wake_event_) Core_Set_Event(wake_event_);
    if (thread_) {
        thread_->RequestStop();
        thread_->Stop();
        ReleaseAndClear(thread_);
    }
    if (wake_event_) Core_Close_Event(wake_event_);
    if (done_event_) Core_Close_Event(done_event_);
    wake_event_ = done_event_ = 0;
    for (Plane*& p : planes_) {
        if (p) p->Destroy(1);
        p = nullptr;
    }
    for (IComponent*& c : clients_) ReleaseAndClear(c);
    ReleaseAndClear(plane_lock_);
    ReleaseAndClear(client_lock_);
    if (driver_) driver_->Destroy(1);
    driver_ = nullptr;
}

void ScreenDevice::ReadScreenText(const char* text) {
    const ScreenSettings s = vfw::ReadScreenText(text);
    std::memcpy(driver_name_, s.driver_name, sizeof driver_name_);
    // The plane table holds ten planes; counts outside 1..10 are held to that range.
    plane_count_ = std::clamp(s.plane_count, 1, kMaxPlanes);
    frame_period_.store(s.frame_period);
}

void ScreenDevice::SelectDriver() {
    int32_t w = width_;
    int32_t h = height_;
    uint8_t kind = DRIVER_NONE;
    driver_ = vfw::SelectDriver(host_window_, driver_name_, &kind, &w, &h);
    // The kind is recorded even when no driver was made; the screen size stays the platform's in
    // that case.
    kind_ = static_cast<DriverKind>(kind);
    if (driver_) {
        width_ = w;
        height_ = h;
    }
}

Result ScreenDevice::GetDisplay(IDisplay** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    if (!display_) return MCOM_E_NOT_READY;
    void* typed = nullptr;
    const InterfaceId id = IID_DISPLAY;
    const Result r = static_cast<IDisplay*>(display_)->QueryInterface(&id, &typed);
    if (r == MCOM_OK) *out = static_cast<IDisplay*>(typed);
    return r;
}

Result ScreenDevice::ForEachPlane(IComponent* callback, intptr_t value) {
    if (!callback) return MCOM_E_BAD_ARGUMENT;
    auto* cb = static_cast<IIndexCallback*>(callback);
    cb->AddRef();
    // Every index below plane_count_ is passed, including slots whose plane failed to be created.
    // A reference is held on the callback for the whole loop.
    for (int32_t i = 0; i < plane_count_; ++i) cb->Call(i, value);
    cb->Release();
    return MCOM_OK;
}

Result ScreenDevice::GetPlaneCount(int32_t* out) {
    if (out) *out = plane_count_;
    return MCOM_OK;
}

Result ScreenDevice::GetDriverName(char* buffer, int32_t size) {
    // At most kDriverNameSize bytes are copied, and fewer when the buffer is smaller.
    if (buffer && size > 0) std::memcpy(buffer, driver_name_, static_cast<size_t>(std::min(size, kDriverNameSize)));
    return MCOM_OK;
}

Result ScreenDevice::GetPlane(int32_t index, IPlane** out) {
    if (index < 0 || index >= plane_count_ || !out) return MCOM_E_BAD_ARGUMENT;
    SemaphoreGuard guard(plane_lock_);
    Plane* p = planes_[index];
    // Covers a plane that could not be created at start-up.
    if (!p) return MCOM_E_BAD_ARGUMENT;
    void* typed = nullptr;
    const InterfaceId id = IID_PLANE;
    const Result r = p->QueryInterface(&id, &typed);
    if (r == MCOM_OK) *out = static_cast<IPlane*>(typed);
    return r;
}

Result ScreenDevice::AddClient(IComponent* client, int32_t* index) {
    if (!client || !index) return MCOM_E_BAD_ARGUMENT;
    SemaphoreGuard guard(client_lock_);
    // The first free slot wins. The same client can be added twice and then takes two slots; when
    // all kMaxClients slots are full the call fails.
    for (int32_t i = 0; i < kMaxClients; ++i) {
        if (!clients_[i]) {
            clients_[i] = client;  // takes over the caller's reference
            *index = i;
            return MCOM_OK;
        }
    }
    return MCOM_E_NO_RESOURCE;
}

Result ScreenDevice::RemoveClient(uint32_t index, IComponent** out) {
    // Because the index is unsigned, a negative index arrives as a large value and fails this
    // test.
    if (index >= static_cast<uint32_t>(kMaxClients)) return MCOM_E_BAD_ARGUMENT;
    IComponent* client = nullptr;
    {
        SemaphoreGuard guard(client_lock_);
        client = clients_[index];
        clients_[index] = nullptr;
    }
    // An empty slot yields null here.
    if (out) {
        *out = client;
    } else if (client) {
        client->Release();  // nobody takes the reference: give it back rather than lose it
    }
    return MCOM_OK;
}

Result ScreenDevice::SetFramePeriod(int32_t ms) {
    // Run rereads the period only while the screen is active, once per pass.
    frame_period_.store(ms, std::memory_order_relaxed);
    return MCOM_OK;
}

Result ScreenDevice::GetFramePeriod(int32_t* out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = frame_period_.load(std::memory_order_relaxed);
    return MCOM_OK;
}

Result ScreenDevice::SetActive(int32_t flag) {
    // Stored before the event is set, so Run reads the new value when it wakes.
    active_.store(static_cast<uint8_t>(flag), std::memory_order_release);
    if (!wake_event_ || !done_event_) return MCOM_OK;
    Core_Set_Event(wake_event_);
    // The presentation thread acknowledges once it has passed the state on. Without a running
    // thread nobody would, so the wait gives up when the thread is gone.
    auto* thread = static_cast<ComThread*>(thread_);
    // Waits in 100 ms slices until Run acknowledges. It gives up early when there is no thread or
    // the thread has stopped running.
    while (Core_Wait_For_Event(done_event_, kSetActiveWaitMs) != CORE_WAIT_OBJECT_0) {
        if (!thread || !thread->Running()) break;
    }
    return MCOM_OK;
}

Result ScreenDevice::GetScreenSize(int32_t* width, int32_t* height) {
    if (!width && !height) return MCOM_E_BAD_ARGUMENT;
    if (width) *width = width_;
    if (height) *height = height_;
    return MCOM_OK;
}

Result ScreenDevice::SetBackgroundColor(int32_t r, int32_t g, int32_t b) {
    // Each channel is cut to 8 bits before the comparison, so 256 counts as 0. Example: (1, 2, 3)
    // is stored as 0x010203.
    const uint8_t rgb[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    // An unchanged colour returns here without telling the driver.
    if (std::memcmp(rgb, background_rgb_, 3) == 0) return MCOM_OK;
    std::memcpy(background_rgb_, rgb, 3);
    background_.store((uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2], std::memory_order_relaxed);
    if (driver_) driver_->SetBackgroundColor(r, g, b);
    return MCOM_OK;
}

Result ScreenDevice::SetPresentMode(int32_t mode, int32_t index) {
    present_mode_.store(mode);
    present_index_.store(index);
    uint8_t direct = 0;
    // An index of -1, or a mode outside 0..2, is stored as mode 2, but the driver still receives
    // the mode and index as given.
    if (index == -1 || (mode != 0 && mode != 1 && mode != 2)) {
        present_mode_.store(2);
        if (driver_) driver_->SetComposeMode(mode, index);
    } else if (mode == 1) {
        // direct_shown_ becomes 1 only when the driver accepts the plane. Every other branch
        // resets it to 0, and Compose reads it only in mode 1.
        if (driver_ && index >= 0 && index < plane_count_) direct = driver_->ShowPlaneDirect(planes_[index], index) ? 1 : 0;
    } else if (driver_) {
        driver_->SetComposeMode(mode, index);
    }
    direct_shown_.store(direct);
    return MCOM_OK;
}

Result ScreenDevice::GetPresentMode(int32_t* out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = present_mode_.load();
    return MCOM_OK;
}

Result ScreenDevice::DriverCommand(int32_t a, int32_t b) {
    if (driver_) driver_->Suspend(a, b);
    return MCOM_OK;
}

Result ScreenDevice::RequestResync() {
    // Compose consumes the request, but only after the logo phase has ended.
    resync_.store(1);
    return MCOM_OK;
}

Result ScreenDevice::SetPaused(int32_t flag) {
    // While paused, Run still calls the clients each pass but neither composes nor presents.
    paused_.store(static_cast<uint8_t>(flag));
    return MCOM_OK;
}

int32_t ScreenDevice::Run(int32_t) {
    TOLVA_HANDLE self = 0;
    Tolva_Current_Thread(&self, 0, 0);
    Tolva_Set_Thread_Priority(self, 2);
    Core_Set_Thread_Quantum(self, 0);
    // Read once: the driver does not change while the thread runs.
    const bool self_presenting = driver_ && driver_->IsSelfPresenting();
    int32_t idle = 0;
    int32_t period = frame_period_.load();
    while (!stop_.load(std::memory_order_acquire)) {
        // A period of 0 or less would spin: wait at least 1 ms.
        const bool woke = Core_Wait_For_Event(wake_event_, static_cast<uint32_t>(std::max(period, 1))) == CORE_WAIT_OBJECT_0;
        if (stop_.load(std::memory_order_acquire)) break;
        const uint8_t active = active_.load(std::memory_order_acquire);
        if (active) {
            if (woke && driver_) driver_->OnWake();
            // While inactive, the previous period stays in use.
            period = frame_period_.load();
        }
        // Any wake, and not only one from SetActive, passes the current active flag on and then
        // releases SetActive's wait.
        if (woke) {
            for (int32_t i = 0; i < plane_count_; ++i) {
                if (planes_[i]) planes_[i]->SetActive(active, 1);
            }
            if (driver_) driver_->SetActive(active);
            Core_Set_Event(done_event_);
        }
        uint8_t want = 0;
        for (int32_t i = 0; i < kMaxClients; ++i) {
            IComponent* client = nullptr;
            {
                SemaphoreGuard guard(client_lock_);
                client = clients_[i];
                if (client) client->AddRef();
            }
            if (!client) continue;
            // The same want flag goes to every client in slot order.
            static_cast<IScreenClient*>(client)->OnFrame(0, &want);
            client->Release();
        }
        if (paused_.load()) continue;
        if (!driver_) continue;  // nothing to compose into
        // Such a driver gets Present on every pass and never receives planes from Compose.
        if (self_presenting) {
            driver_->Present();
            continue;
        }
        int32_t dirty = 0;
        for (int32_t i = 0; i < plane_count_; ++i) {
            // Every plane's flag is cleared on each pass, even when the pass does not compose.
            if (planes_[i]) dirty |= planes_[i]->TakeDirty();
        }
        const bool redraw = driver_->TakeRedraw() != 0;
        if ((redraw || dirty) && active && want) {
            Compose();
            idle = 0;
        } else if (idle <= kForcedComposePasses) {
            ++idle;
        } else {
            Compose();
            idle = 0;
        }
    }
    return 0;
}

void ScreenDevice::TransferPlane(Plane* plane, bool capture, uint32_t* capture_buffer) {
    ISurface* surface = nullptr;
    // GetSurface supplies a reference, which is released at the end.
    if (plane->GetSurface(&surface) != MCOM_OK || !surface) return;
    auto* s = static_cast<Surface*>(surface);
    TransferRequest r{};
    plane->GetPlacement(&r.dst_x, &r.dst_y, &r.sx, &r.sy, &r.sw, &r.sh);
    int32_t kr = 0, kg = 0, kb = 0;
    plane->GetColorKey(&kr, &kg, &kb);
    r.key = PackRgb(kr, kg, kb);
    plane->GetAlpha(&r.alpha);
    const SurfaceBuffer* b = s->CurrentBuffer();
    r.pixels = b->pixels;
    s->GetSize(&r.src_width, &r.src_height);
    r.format = s->Format();
    // A capture ignores the plane's key and alpha and writes ARGB32 at screen size. Otherwise the
    // plane goes into the driver's back buffer and the plane's hook is then given the driver's
    // output painter.
    if (capture) {
        r.key = 0;
        r.alpha = 255;
        BlitToArgb32(capture_buffer, width_, height_, r);
    } else {
        driver_->BlitPlane(r);
        if (IComponent* hook = plane->ComposeHook()) static_cast<IComposeHook*>(hook)->OnComposed(driver_->OutputPainter());
    }
    surface->Release();
}

void ScreenDevice::Compose() {
    if (!driver_) return;
    const uint32_t background = background_.load(std::memory_order_relaxed);
    Plane* top = planes_[plane_count_ - 1];
    // plane_count_ is at least 1, so top is the highest plane slot.
    if (top && !g_first_frame_shown.load() && !top->Visible()) {
        // Until the top plane has been visible once, every composition shows the logo frame.
        if (!g_logo_shown.exchange(true)) driver_->FillBackground(1, background);
        driver_->Present();
        composed_.fetch_add(1, std::memory_order_release);
        return;
    }
    // From now on no screen device of the process enters the logo phase again.
    g_first_frame_shown.store(true);
    if (resync_.exchange(0)) driver_->Resync();
    const int32_t mode = present_mode_.load();
    const int32_t index = present_index_.load();
    if (mode == 1 && direct_shown_.load()) {
        driver_->Present();
        composed_.fetch_add(1, std::memory_order_release);
        return;
    }
    if (mode == 0 && index != -1) {
        Plane* p = (index >= 0 && index < plane_count_) ? planes_[index] : nullptr;
        ISurface* surface = nullptr;
        // A missing plane or a plane without a surface returns without presenting and without
        // counting a composition. The surface is released at once because TransferPlane takes its
        // own reference.
        if (!p || p->GetSurface(&surface) != MCOM_OK) return;
        surface->Release();
        TransferPlane(p, false, nullptr);
        driver_->Present();
        composed_.fetch_add(1, std::memory_order_release);
        return;
    }
    // Index 0 is drawn first, so each higher plane lands over the planes below it.
    for (int32_t i = 0; i < plane_count_; ++i) {
        Plane* p = planes_[i];
        if (!p) continue;
        if (!p->Visible()) {
            if (i == 0) driver_->FillBackground(0, background);
            continue;
        }
        ISurface* surface = nullptr;
        if (p->GetSurface(&surface) != MCOM_OK || !surface) continue;
        if (i == 0) {
            int32_t sx = 0, sy = 0, sw = 0, sh = 0, w = 0, h = 0;
            p->GetSourceRect(&sx, &sy, &sw, &sh);
            surface->GetSize(&w, &h);
            // Example: sx 10 and sw 320 on a surface 320 wide gives 330 > 320, so the background
            // is filled first. The sums are made in 64 bits so that they cannot overflow.
            if (sx < 0 || sy < 0 || int64_t{sx} + sw > w || int64_t{sy} + sh > h) driver_->FillBackground(0, background);
        }
        surface->Release();
        TransferPlane(p, false, nullptr);
    }
    driver_->Present();
    // Counts each composition that reached Present.
    composed_.fetch_add(1, std::memory_order_release);
}

Result ScreenDevice::Capture(uint32_t* buffer) {
    if (!buffer) return MCOM_E_BAD_ARGUMENT;
    // The buffer must hold width_ * height_ pixels. Visible planes are drawn in index order, as
    // Compose draws them.
    for (int32_t i = 0; i < plane_count_; ++i) {
        Plane* p = planes_[i];
        if (p && p->Visible()) TransferPlane(p, true, buffer);
    }
    // Bottom row first, as in a BMP file.
    for (int32_t k = 0; k < height_ / 2; ++k) {
        uint32_t* a = buffer + static_cast<ptrdiff_t>(k) * width_;
        uint32_t* b = buffer + static_cast<ptrdiff_t>(height_ - 1 - k) * width_;
        // With an odd height the middle row stays where it is.
        std::swap_ranges(a, a + width_, b);
    }
    return MCOM_OK;
}

}  // namespace vfw
