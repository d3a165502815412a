// Screen size, window title and layout variant of the host, from the environment.
#include "pc.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "corelib.h"
#include "settings.h"

namespace {

constexpr int32_t kDefaultWidth = 800;
constexpr int32_t kDefaultHeight = 480;
constexpr int32_t kLargestSide = 16384;

// A side: decimal digits only, 1..kLargestSide; 0 when malformed.
int32_t parse_side(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kLargestSide ? value : 0;
}

struct ScreenSize {
    int32_t width;
    int32_t height;
};

// A malformed setting gives the default as a whole, never one side from it and one default.
ScreenSize screen_size() {
    auto setting = vfw::platform::env_setting("VFW_SCREEN");
    if (!setting) return {kDefaultWidth, kDefaultHeight};
    const std::string_view text = *setting;
    const size_t separator = text.find_first_of("xX");
    if (separator == std::string_view::npos) return {kDefaultWidth, kDefaultHeight};
    const int32_t width = parse_side(text.substr(0, separator));
    const int32_t height = parse_side(text.substr(separator + 1));
    if (width == 0 || height == 0) return {kDefaultWidth, kDefaultHeight};
    return {width, height};
}

}  // namespace

extern "C" {

int32_t PC_Get_Screen_Width(void) { return screen_size().width; }

int32_t PC_Get_Screen_Height(void) { return screen_size().height; }

const uint16_t* PC_Get_Window_Title(void) {
    thread_local std::vector<uint16_t> title;
    const std::string text = vfw::platform::env_setting("VFW_WINDOW_TITLE").value_or("QRN06");
    // UTF-8 never takes fewer bytes than UTF-16 units, so the byte count (plus the terminator) is room enough.
    title.assign(text.size() + 1, 0);
    const int32_t written = Core_Multi_Byte_To_Wide(65001, 0, text.c_str(), -1, title.data(),
                                                    static_cast<int32_t>(title.size()));
    if (written == 0) title.assign(1, 0);
    return title.data();
}

int32_t PC_Get_Layout_Variant(void) {
    auto setting = vfw::platform::env_setting("VFW_LAYOUT_VARIANT");
    if (!setting) return 0;
    std::string_view text = *setting;
    if (text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes '-' but not '+'
        if (text.empty() || text.front() == '-') return 0;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

void PC_Report(const char* format, ...) {
    if (format == nullptr) return;
    // Formatted first so that the line reaches the stream in one write, whole among other threads' lines.
    char line[1024];
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    std::fprintf(stderr, "QRN06: %s\n", line);
    std::fflush(stderr);
}

}  // extern "C"
