#include "text/TextFileLines.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "corelib.h"

namespace vfw {
namespace {

// Copies one piece (it ends at a NUL as a C string would) and cuts a trailing line end.
void Visit(const char* piece, size_t length, TextLineVisitor visit, void* context) {
    char line[kTextLineMax + 1];
    if (const void* nul = std::memchr(piece, '\0', length)) length = static_cast<const char*>(nul) - piece;
    if (length > kTextLineMax) length = kTextLineMax;
    std::memcpy(line, piece, length);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    line[length] = '\0';
    visit(context, line);
}

}  // namespace

bool ReadTextFileLines(const char* path, TextLineVisitor visit, void* context) {
    if (!path || !visit) return false;
    CORE_FILE* file = Core_Fopen(path, "r");
    if (!file) return false;
    char piece[kTextLineMax + 1];
    while (Core_Fgets(piece, sizeof piece, file)) Visit(piece, std::strlen(piece), visit, context);
    Core_Fclose(file);
    return true;
}

void SplitTextLines(const char* text, size_t size, TextLineVisitor visit, void* context) {
    if (!text || !visit) return;
    size_t at = 0;
    while (at < size) {
        // As fgets: up to and including a line feed, at most kTextLineMax bytes.
        size_t length = 0;
        while (at + length < size && length < kTextLineMax) {
            if (text[at + length++] == '\n') break;
        }
        Visit(text + at, length, visit, context);
        at += length;
    }
}

int ReadTextDecimal(const char* text) {
    if (!text) return 0;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (v <= INT_MAX) v = v * 10 + (*text - '0');
    }
    if (negative) v = -v;
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace vfw
