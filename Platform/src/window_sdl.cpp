// The SDL backend: one platform thread owns SDL video (windows, renderers, textures, events).
// Callers on other threads hand it work and wait (window creation, message boxes) or just wake it
// (new client pixels). The client pixels themselves live in the registry, as for headless
// windows, so copies, clipping and read-back are the same in both backends.
#include <SDL.h>
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <new>
#include <thread>

#include "corelib.h"
#include "pc.h"
#include "settings.h"
#include "window.h"
#include "window_internal.h"

namespace vfw::platform::window {
namespace {

// While a window exists the thread wakes at this interval to keep the desktop's events flowing
// (moves, exposes, resizes) when nothing is presented.
constexpr auto kEventInterval = std::chrono::milliseconds(16);

std::string utf8_title(const Title& title) {
    Title terminated = title;
    terminated.push_back(0);
    std::string out(title.size() * 3 + 1, '\0');
    const int32_t written = Core_Wide_To_Utf8(terminated.data(), out.data(), out.size());
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

class SdlThread {
public:
    // Never destroyed: threads of the engine may still present while the process exits. The
    // thread itself is stopped at exit (see Stop).
    static SdlThread& Instance() {
        static SdlThread* instance = new SdlThread;
        return *instance;
    }

    // Runs `work` on the SDL thread and returns its result; R{} once the thread has stopped.
    template <class R>
    R Call(std::function<R()> work) {
        std::packaged_task<R()> task(std::move(work));
        std::future<R> result = task.get_future();
        {
            std::unique_lock lock(mutex_);
            if (stopped_) return R{};
            StartLocked();
            if (std::this_thread::get_id() == thread_id_) {
                lock.unlock();
                task();  // already on the SDL thread
                return result.get();
            }
            queue_.emplace_back([&task] { task(); });
        }
        wake_.notify_one();
        return result.get();
    }

    void RequestPresent() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || !thread_.joinable()) return;
            present_ = true;
        }
        wake_.notify_one();
    }

    // ---- on the SDL thread ----
    uintptr_t OpenWindow(const Title& title);
    void ShowMessageBox(uintptr_t parent, const std::string& caption, const std::string& text);

private:
    struct View {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int32_t texture_width = 0;
        int32_t texture_height = 0;
        std::vector<uint16_t> staging;  // client pixels copied out of the registry
        bool redraw = false;            // exposed or resized: show the last picture again
    };

    void StartLocked() {
        if (thread_.joinable()) return;
        thread_ = std::thread([this] { Run(); });
        thread_id_ = thread_.get_id();
        std::atexit([] { Instance().Stop(); });
    }

    // Ends the thread at process exit: it closes every window and shuts SDL down.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void Run();
    bool StartVideo();
    void Present(uintptr_t handle, View& view, bool only_if_dirty);
    void PumpEvents();
    void ShutDown();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool present_ = false;
    bool stopped_ = false;
    std::thread thread_;
    std::thread::id thread_id_;

    // Touched by the SDL thread only.
    bool video_ = false;
    std::map<uintptr_t, View> views_;
};

void SdlThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto ready = [this] { return stopped_ || present_ || !queue_.empty(); };
        if (views_.empty()) {
            wake_.wait(lock, ready);
        } else {
            wake_.wait_for(lock, kEventInterval, ready);
        }
        std::deque<std::function<void()>> work;
        work.swap(queue_);
        const bool present = present_;
        present_ = false;
        const bool stopping = stopped_;
        lock.unlock();
        for (auto& item : work) item();  // runs even when stopping, so no caller waits forever
        if (stopping) break;
        try {
            if (present) {
                for (auto& [handle, view] : views_) Present(handle, view, true);
            }
            PumpEvents();
        } catch (const std::bad_alloc&) {
            // Short of memory for a resized client area or its copy: this frame is not shown.
        }
        lock.lock();
    }
    // Late callers see stopped_ and return at once; anything queued before that has run above.
    ShutDown();
}

bool SdlThread::StartVideo() {
    if (video_) return true;
    // The host keeps its own signal handling (SDL would turn Ctrl+C into a quit event nobody reads).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const bool no_display = !env_setting("DISPLAY") && !env_setting("WAYLAND_DISPLAY");
        PC_Report("VFW_VIDEO=sdl: no window can be opened: SDL video cannot start (%s)%s", SDL_GetError(),
                  no_display ? "; DISPLAY and WAYLAND_DISPLAY are not set: run on a desktop, under a virtual X "
                               "display (xvfb-run), or with VFW_VIDEO=headless"
                             : "");
        return false;
    }
    // Without a display SDL falls back to drivers that draw into memory only: a window there shows
    // nothing to anyone, so unless the user chose such a driver by name it counts as no window.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool memory_only = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (memory_only && !env_setting("SDL_VIDEODRIVER")) {
        PC_Report("VFW_VIDEO=sdl: no window can be opened: no display (SDL found only its %s driver); run on a "
                  "desktop, under a virtual X display (xvfb-run), or with VFW_VIDEO=headless",
                  driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    video_ = true;
    fprintf(stderr, "window: SDL video driver %s\n", driver ? driver : "(none)");
    return true;
}

uintptr_t SdlThread::OpenWindow(const Title& title) {
    Registry& reg = registry();
    {
        // Looked up again here: window creation is serialised on this thread, so two finds of one
        // title make one window.
        std::lock_guard lock(reg.mutex);
        for (const auto& [handle, window] : reg.windows) {
            if (window->backend == Backend::Sdl && window->title == title) return handle;
        }
    }
    if (!StartVideo()) return 0;
    const int32_t width = PC_Get_Screen_Width();
    const int32_t height = PC_Get_Screen_Height();
    // The record first: once the SDL window exists nothing below may fail by running out of memory.
    auto window = std::make_unique<Window>();
    window->backend = Backend::Sdl;
    window->title = title;
    window->width = width;
    window->height = height;
    window->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    View view;
    view.staging.reserve(window->pixels.size());
    view.window = SDL_CreateWindow(utf8_title(title).c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (view.window == nullptr) {
        PC_Report("VFW_VIDEO=sdl: no window can be opened: SDL cannot make a window (%s)", SDL_GetError());
        return 0;
    }
    view.renderer = SDL_CreateRenderer(view.window, -1, 0);
    if (view.renderer == nullptr) view.renderer = SDL_CreateRenderer(view.window, -1, SDL_RENDERER_SOFTWARE);
    if (view.renderer == nullptr) {
        PC_Report("VFW_VIDEO=sdl: no window can be opened: SDL cannot render into the window (%s)", SDL_GetError());
        SDL_DestroyWindow(view.window);
        return 0;
    }
    uintptr_t handle;
    {
        std::lock_guard lock(reg.mutex);
        handle = add_window(reg, std::move(window));
    }
    view.redraw = true;
    views_.emplace(handle, std::move(view));
    PumpEvents();
    return handle;
}

void SdlThread::Present(uintptr_t handle, View& view, bool only_if_dirty) {
    int32_t width;
    int32_t height;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        Window* window = find_window(reg, handle);
        if (window == nullptr) return;
        if (only_if_dirty && !window->dirty && !view.redraw) return;
        window->dirty = false;
        width = window->width;
        height = window->height;
        view.staging = window->pixels;
    }
    view.redraw = false;
    if (view.texture == nullptr || view.texture_width != width || view.texture_height != height) {
        if (view.texture != nullptr) SDL_DestroyTexture(view.texture);
        view.texture = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                         width, height);
        view.texture_width = width;
        view.texture_height = height;
        if (view.texture == nullptr) return;
    }
    SDL_UpdateTexture(view.texture, nullptr, view.staging.data(), width * static_cast<int>(sizeof(uint16_t)));
    SDL_RenderClear(view.renderer);
    // The client pixels are already at the client size; the renderer only scales when the
    // drawable differs from the window size (high-density screens).
    SDL_RenderCopy(view.renderer, view.texture, nullptr, nullptr);
    SDL_RenderPresent(view.renderer);
}

void SdlThread::PumpEvents() {
    if (!video_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type != SDL_WINDOWEVENT) continue;
        for (auto& [handle, view] : views_) {
            if (SDL_GetWindowID(view.window) != event.window.windowID) continue;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    // The host decides when to end; until then the window is out of sight.
                    SDL_HideWindow(view.window);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    view.redraw = true;
                    break;
                default:
                    break;
            }
        }
    }
    Registry& reg = registry();
    for (auto& [handle, view] : views_) {
        const uint32_t flags = SDL_GetWindowFlags(view.window);
        const bool seen = (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(view.window, &width, &height);
        {
            std::lock_guard lock(reg.mutex);
            Window* window = find_window(reg, handle);
            if (window == nullptr) continue;
            window->visible = seen;
            window->foreground = seen;
            if (width >= 1 && height >= 1 && width <= WIN_MAX_SIDE && height <= WIN_MAX_SIDE &&
                (width != window->width || height != window->height)) {
                resize_client(*window, width, height);
                view.redraw = true;
            }
        }
        if (view.redraw) Present(handle, view, false);
    }
}

void SdlThread::ShowMessageBox(uintptr_t parent, const std::string& caption, const std::string& text) {
    const auto view = views_.find(parent);
    SDL_Window* owner = view == views_.end() ? nullptr : view->second.window;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), owner) != 0) {
        fprintf(stderr, "window: SDL cannot show the message box (%s)\n", SDL_GetError());
    }
}

void SdlThread::ShutDown() {
    for (auto& [handle, view] : views_) {
        if (view.texture != nullptr) SDL_DestroyTexture(view.texture);
        SDL_DestroyRenderer(view.renderer);
        SDL_DestroyWindow(view.window);
    }
    views_.clear();
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
    SDL_Quit();
}

}  // namespace

// Both may throw (no thread, no memory); the callers turn that into their failure result.
uintptr_t sdl_open_window(const Title& title) {
    SdlThread& sdl = SdlThread::Instance();
    return sdl.Call<uintptr_t>([&sdl, &title] { return sdl.OpenWindow(title); });
}

void sdl_request_present() { SdlThread::Instance().RequestPresent(); }

void sdl_message_box(uintptr_t parent, const std::string& caption, const std::string& text) {
    SdlThread& sdl = SdlThread::Instance();
    sdl.Call<int>([&] {
        sdl.ShowMessageBox(parent, caption, text);
        return 0;
    });
}

}  // namespace vfw::platform::window
