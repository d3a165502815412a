#include "display/ScreenText.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vfw {

bool CopyScreenText(const char* text, char* out, size_t size) {
    if (!text || !out || size == 0) return false;
    const std::string_view all(text);
    const size_t start = all.find("<Screen>");
    const size_t end = all.find("<Screen/>");
    if (start == std::string_view::npos || end == std::string_view::npos) return false;
    const size_t from = start + std::strlen("<Screen>");
    if (end <= from) return false;
    const size_t n = std::min(end - from, size - 1);
    std::memcpy(out, text + from, n);
    out[n] = '\0';
    return true;
}

int32_t DecimalValue(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > INT32_MAX) {
            v = static_cast<int64_t>(INT32_MAX) + 1;
            break;
        }
    }
    if (negative) return v > INT32_MAX ? INT32_MIN : static_cast<int32_t>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

namespace {

// The content of `tag` inside `text`, and the text shortened to end at the element's end tag.
bool TakeElement(std::string_view& text, std::string_view open, std::string_view close, std::string_view& content) {
    const size_t start = text.find(open);
    if (start == std::string_view::npos) return false;
    const size_t end = text.find(close);
    if (end == std::string_view::npos) return false;
    const size_t from = start + open.size();
    // An end tag before the start tag gives an empty value; the view still points into the text,
    // since a default view's null data must not reach memcpy even for zero bytes.
    content = end >= from ? text.substr(from, end - from) : text.substr(end, 0);
    text = text.substr(0, end);
    return true;
}

int32_t ValueOf(std::string_view content) {
    char buffer[32] = {};
    const size_t n = content.size() < sizeof buffer - 1 ? content.size() : sizeof buffer - 1;
    std::memcpy(buffer, content.data(), n);
    return DecimalValue(buffer);
}

}  // namespace

ScreenSettings ReadScreenText(const char* text) {
    ScreenSettings s;
    if (!text) return s;
    std::string_view rest(text);
    std::string_view content;
    if (TakeElement(rest, "<render>", "<render/>", content)) {
        const size_t n = content.size() < sizeof s.driver_name - 1 ? content.size() : sizeof s.driver_name - 1;
        std::memcpy(s.driver_name, content.data(), n);
    }
    if (TakeElement(rest, "<surfaceCnt>", "<surfaceCnt/>", content)) s.plane_count = ValueOf(content);
    if (TakeElement(rest, "<vsync>", "<vsync/>", content)) s.frame_period = ValueOf(content);
    return s;
}

}  // namespace vfw
