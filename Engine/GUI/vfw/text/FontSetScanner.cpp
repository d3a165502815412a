#include "text/FontSetScanner.h"

#include <cstring>

namespace vfw {
namespace {

constexpr char kFaceTag[] = "<FontFace";
constexpr char kElementEnd[] = "/>";
constexpr char kName[] = "name=\"";
constexpr char kFile[] = "file=\"";
constexpr char kType[] = "type=\"";

// The value after `attribute` at or after `from`, cut at its closing quote; null when the attribute
// or the closing quote is missing. *after is set just past the cut.
char* CutValue(char* from, const char* attribute, size_t attribute_length, char** after) {
    char* found = std::strstr(from, attribute);
    if (!found) return nullptr;
    char* value = found + attribute_length;
    char* quote = std::strchr(value, '"');
    if (!quote) return nullptr;
    *quote = '\0';
    *after = quote + 1;
    return value;
}

}  // namespace

void ScanFontSet(char* text, FontFaceSink sink, void* context) {
    if (!text || !sink) return;
    char* resume = text;
    for (;;) {
        char* element = std::strstr(resume, kFaceTag);
        if (!element) return;
        char* end = std::strstr(element + (sizeof kFaceTag - 1), kElementEnd);
        if (!end) return;
        *end = '\0';  // the element becomes a string of its own
        resume = end + (sizeof kElementEnd - 1);

        // Each attribute is looked for only after the value before it, so another order is skipped.
        char* after = nullptr;
        char* name = CutValue(element, kName, sizeof kName - 1, &after);
        if (!name) continue;
        char* file = CutValue(after, kFile, sizeof kFile - 1, &after);
        if (!file) continue;
        char* type = std::strstr(after, kType);
        if (!type) continue;
        sink(name, file, type + (sizeof kType - 1), context);
    }
}

}  // namespace vfw
