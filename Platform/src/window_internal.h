// Internal state of the window layer, shared by the headless core and the SDL backend.
#ifndef PLATFORM_SRC_WINDOW_INTERNAL_H
#define PLATFORM_SRC_WINDOW_INTERNAL_H

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vfw::platform::window {

enum class Backend { Headless, Sdl };

using Title = std::vector<uint16_t>;  // UTF-16 units without the terminator

struct Window {
    Backend backend = Backend::Headless;
    bool removable = false;  // registered by a host or test (not the default screen, not SDL)
    Title title;
    int32_t width = 0;
    int32_t height = 0;
    bool foreground = true;
    bool visible = true;
    std::vector<uint16_t> pixels;  // client pixels, RGB565, row pitch = width
    int32_t blits = 0;
    int32_t stretches = 0;
    bool dirty = false;  // SDL: copied into since the last present
    int32_t screen_x = 0;  // screen position of the client origin (headless windows)
    int32_t screen_y = 0;
};

struct Dib {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint16_t[]> pixels;
};

// Every handle comes from one counter and is never reused, so a handle of one kind is never
// valid as another and a stale one is refused.
struct Registry {
    std::mutex mutex;
    uintptr_t next_handle = 0x10000;
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    std::map<uintptr_t, uintptr_t> dcs;  // device context -> window
    std::map<uintptr_t, std::unique_ptr<Dib>> dibs;
    uintptr_t default_screen = 0;
    std::string last_message;
};

// Never destroyed: the presentation thread may still copy during process exit.
Registry& registry();

// Caller holds the registry lock.
Window* find_window(Registry& reg, uintptr_t handle);
uintptr_t add_window(Registry& reg, std::unique_ptr<Window> window);
// Resizes the client pixels, keeping the part that still fits (SDL windows the user resizes).
void resize_client(Window& window, int32_t width, int32_t height);

// The backend VFW_VIDEO asks for, after the fallback of builds without SDL2.
Backend requested_backend();

#ifdef VFW_HAVE_SDL2
// The SDL window titled `title`, made when there is none; 0 when SDL video cannot start.
uintptr_t sdl_open_window(const Title& title);
// Tells the SDL thread that a window has new client pixels.
void sdl_request_present();
// Shows a modal message box on the SDL thread; returns when it is dismissed.
void sdl_message_box(uintptr_t parent, const std::string& caption, const std::string& text);
#endif

}  // namespace vfw::platform::window

#endif
