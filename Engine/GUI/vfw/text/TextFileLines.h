// Line reading shared by the text-file font formats (BDF fonts, mixed-font lists): a line is read
// with at most kTextLineMax characters, so a longer one arrives in pieces, each handled as a line of
// its own. The visitor gets a terminated copy without its line end, in a buffer it may cut up.
#pragma once

#include <cstddef>

namespace vfw {

inline constexpr size_t kTextLineMax = 259;

using TextLineVisitor = void (*)(void* context, char* line);

// Reads the file at path line by line; false when it cannot be opened.
bool ReadTextFileLines(const char* path, TextLineVisitor visit, void* context);

// The same pieces from bytes in memory (as the file reader would see them), never reading past size.
void SplitTextLines(const char* text, size_t size, TextLineVisitor visit, void* context);

// A decimal integer: optional sign, digits up to the first other character; held to 32 bits.
int ReadTextDecimal(const char* text);

}  // namespace vfw
