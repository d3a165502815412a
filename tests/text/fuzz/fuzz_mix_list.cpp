// Fuzz target of the mixed-font list reader: any bytes as a list file, line by line as the engine
// reads it. Every member line it accepts gives a type and a file that are non-empty tokens inside the
// line, before any ';', without spaces, in that order; only NATIVE and DYNAMIC members carry numbers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/FontManager.h"
#include "text/MixedFontEngine.h"
#include "text/TextFileLines.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool Token(const char* begin, const char* end, const char* token) {
    if (token < begin || token >= end || *token == '\0') return false;
    const size_t length = std::strlen(token);
    return token + length <= end && !std::memchr(token, ' ', length) && !std::memchr(token, ';', length);
}

void OnLine(void*, char* line) {
    const size_t length = std::strlen(line);
    Check(length <= vfw::kTextLineMax);
    const char* end = line + length;
    const char* comment = std::strchr(line, ';');
    vfw::MixListLine parsed;
    if (!vfw::ReadMixListLine(line, &parsed)) return;
    Check(Token(line, end, parsed.type) && Token(line, end, parsed.file) && parsed.type < parsed.file);
    Check(!comment || parsed.file < comment);
    const vfw::FontEngineType type = vfw::MatchFontEngineType(parsed.type);
    const bool fixed_cell = type == vfw::FontEngineType::Native || type == vfw::FontEngineType::Dynamic;
    Check(parsed.adjuster.shift == fixed_cell);
    if (!fixed_cell) Check(parsed.adjuster.dy == 0 && parsed.adjuster.line_height == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vfw::SplitTextLines(reinterpret_cast<const char*>(data), size, &OnLine, nullptr);
    return 0;
}
