// Windows of the window layer: lookup by title, headless registration, the default screen, the
// state flags, the choice of backend and the message box.
#include <stdio.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "corelib.h"
#include "pc.h"
#include "settings.h"
#include "window.h"
#include "window_internal.h"

namespace vfw::platform::window {

Registry& registry() {
    static Registry* reg = new Registry;
    return *reg;
}

Window* find_window(Registry& reg, uintptr_t handle) {
    auto found = reg.windows.find(handle);
    return found == reg.windows.end() ? nullptr : found->second.get();
}

uintptr_t add_window(Registry& reg, std::unique_ptr<Window> window) {
    const uintptr_t handle = reg.next_handle++;
    reg.windows.emplace(handle, std::move(window));
    return handle;
}

void resize_client(Window& window, int32_t width, int32_t height) {
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const int32_t rows = std::min(height, window.height);
    const int32_t columns = std::min(width, window.width);
    for (int32_t y = 0; y < rows; ++y) {
        std::copy_n(window.pixels.begin() + static_cast<ptrdiff_t>(y) * window.width, columns,
                    pixels.begin() + static_cast<ptrdiff_t>(y) * width);
    }
    window.pixels.swap(pixels);
    window.width = width;
    window.height = height;
}

// Says once per value that a setting is not understood, so a typing error does not pass unseen
// while a running engine asks again and again.
static void report_once(const std::string& value, const char* format) {
    static std::mutex mutex;
    static std::string last_told;
    std::lock_guard lock(mutex);
    if (value == last_told) return;
    last_told = value;
    PC_Report(format, value.c_str());
}

Backend requested_backend() {
    const auto setting = env_setting("VFW_VIDEO");
    if (!setting || strcasecmp(setting->c_str(), "headless") == 0) return Backend::Headless;
    if (strcasecmp(setting->c_str(), "sdl") != 0) {
        report_once(*setting, "VFW_VIDEO=%s is no window backend (headless or sdl); using headless windows");
        return Backend::Headless;
    }
#ifdef VFW_HAVE_SDL2
    return Backend::Sdl;
#else
    report_once(*setting, "VFW_VIDEO=%s, but this build has no SDL2; using headless windows");
    return Backend::Headless;
#endif
}

}  // namespace vfw::platform::window

namespace {

using namespace vfw::platform::window;

Title to_title(const uint16_t* text) {
    Title title;
    if (text != nullptr) {
        for (size_t i = 0; text[i] != 0; ++i) title.push_back(text[i]);
    }
    return title;
}

bool valid_side(int32_t side) { return side >= 1 && side <= WIN_MAX_SIDE; }

// UTF-8 of a UTF-16 string; null and unconvertible strings are empty.
std::string to_utf8(const uint16_t* text) {
    if (text == nullptr) return {};
    size_t units = 0;
    while (text[units] != 0) ++units;
    std::string out(units * 3 + 1, '\0');  // one unit never takes more than three bytes
    const int32_t written = Core_Wide_To_Utf8(text, out.data(), out.size());
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

// Reads one of the two flags of a window under the lock.
int32_t window_flag(uintptr_t handle, bool Window::*flag) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const Window* window = find_window(reg, handle);
    return window != nullptr && window->*flag ? 1 : 0;
}

#ifdef VFW_HAVE_SDL2
bool display_available() {
    return vfw::platform::env_setting("DISPLAY").has_value() ||
           vfw::platform::env_setting("WAYLAND_DISPLAY").has_value();
}
#endif

}  // namespace

extern "C" {

uintptr_t Win_Find_Window(const uint16_t* title) {
    if (title == nullptr) return 0;
    try {
        const Title wanted = to_title(title);
        const Backend backend = requested_backend();
        {
            Registry& reg = registry();
            std::lock_guard lock(reg.mutex);
            for (const auto& [handle, window] : reg.windows) {
                if (handle != reg.default_screen && window->title == wanted) return handle;
            }
        }
#ifdef VFW_HAVE_SDL2
        // On Linux there is no host window to find: the platform makes the host's main window.
        if (backend == Backend::Sdl) return sdl_open_window(wanted);
#else
        (void)backend;
#endif
    } catch (const std::exception&) {
        // Short of memory (or of threads): no window.
    }
    return 0;
}

int32_t Win_Get_Client_Rect(uintptr_t handle, int32_t* left, int32_t* top, int32_t* right,
                            int32_t* bottom) {
    if (left == nullptr || top == nullptr || right == nullptr || bottom == nullptr) return 0;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const Window* window = find_window(reg, handle);
    if (window == nullptr) return 0;
    *left = 0;
    *top = 0;
    *right = window->width;
    *bottom = window->height;
    return 1;
}

int32_t Win_Is_Foreground(uintptr_t handle) { return window_flag(handle, &Window::foreground); }

int32_t Win_Is_Visible(uintptr_t handle) { return window_flag(handle, &Window::visible); }

uintptr_t Win_Register_Headless_Window(const uint16_t* title, int32_t width, int32_t height) {
    if (!valid_side(width) || !valid_side(height)) return 0;
    try {
        auto window = std::make_unique<Window>();
        window->removable = true;
        window->title = to_title(title);
        window->width = width;
        window->height = height;
        window->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        return add_window(reg, std::move(window));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t Win_Unregister_Headless_Window(uintptr_t handle) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const Window* window = find_window(reg, handle);
    if (window == nullptr || !window->removable) return 0;
    reg.windows.erase(handle);
    return 1;
}

int32_t Win_Set_Window_State(uintptr_t handle, int32_t foreground, int32_t visible) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    Window* window = find_window(reg, handle);
    if (window == nullptr || window->backend != Backend::Headless) return 0;
    window->foreground = foreground != 0;
    window->visible = visible != 0;
    return 1;
}

uintptr_t Win_Default_Screen(void) {
    // A real window was asked for and none could be made (the SDL backend has said why): a screen
    // in memory would run the host without showing anything, so there is none.
    if (requested_backend() == Backend::Sdl) return 0;
    const int32_t width = PC_Get_Screen_Width();
    const int32_t height = PC_Get_Screen_Height();
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    try {
        Window* screen = find_window(reg, reg.default_screen);
        if (screen == nullptr) {
            auto window = std::make_unique<Window>();
            window->width = width;
            window->height = height;
            window->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
            reg.default_screen = add_window(reg, std::move(window));
        } else if (screen->width != width || screen->height != height) {
            // A new screen size means a new screen: nothing of the old picture is kept.
            std::vector<uint16_t>(static_cast<size_t>(width) * static_cast<size_t>(height), 0)
                .swap(screen->pixels);
            screen->width = width;
            screen->height = height;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return reg.default_screen;
}

int32_t Win_Message_Box(uintptr_t window, const uint16_t* text, const uint16_t* caption,
                        uint32_t style) {
    (void)style;
    try {
        const std::string caption_utf8 = to_utf8(caption);
        const std::string text_utf8 = to_utf8(text);
        const std::string message = caption_utf8 + ": " + text_utf8;
        fprintf(stderr, "%s\n", message.c_str());
        {
            Registry& reg = registry();
            std::lock_guard lock(reg.mutex);
            reg.last_message = message;
        }
#ifdef VFW_HAVE_SDL2
        // A modal dialog waits for a person: only one who asked for dialogs gets it.
        const auto ci = vfw::platform::env_setting("CI");
        const auto dialogs = vfw::platform::env_setting("VFW_DIALOGS");
        if (requested_backend() == Backend::Sdl && dialogs && *dialogs == "1" && !(ci && *ci == "true") &&
            display_available()) {
            sdl_message_box(window, caption_utf8, text_utf8);
        }
#else
        (void)window;
#endif
    } catch (const std::exception&) {
        // The message could not be kept or shown; the caller goes on as after OK.
    }
    return 1;
}

int32_t Win_Last_Message(char* text, size_t size) {
    if (text == nullptr || size == 0) return -1;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const std::string& message = reg.last_message;
    const size_t copied = std::min(size - 1, message.size());
    std::memcpy(text, message.data(), copied);
    text[copied] = '\0';
    return static_cast<int32_t>(message.size());
}

int32_t Win_Client_To_Screen(uintptr_t handle, int32_t* x, int32_t* y) {
    if (x == nullptr || y == nullptr) return 0;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const Window* window = find_window(reg, handle);
    if (window == nullptr) return 0;
    const int64_t sx = int64_t{*x} + window->screen_x;
    const int64_t sy = int64_t{*y} + window->screen_y;
    if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) return 0;
    *x = static_cast<int32_t>(sx);
    *y = static_cast<int32_t>(sy);
    return 1;
}

int32_t Win_Set_Window_Position(uintptr_t handle, int32_t x, int32_t y) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    Window* window = find_window(reg, handle);
    if (window == nullptr || window->backend != Backend::Headless) return 0;
    window->screen_x = x;
    window->screen_y = y;
    return 1;
}

}  // extern "C"
