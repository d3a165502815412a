// Fuzz target of the <FontSet> scanner: any bytes as the section's text. Every face it offers lies
// inside the text, and the scanner writes nothing but terminators, and those only inside the text.
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/FontSetScanner.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Bounds {
    const char* begin;
    const char* end;  // the terminator the caller appended
    int faces;
};

bool Inside(const Bounds& b, const char* p) { return p >= b.begin && p <= b.end; }

void OnFace(const char* name, const char* file, const char* type, void* context) {
    auto* b = static_cast<Bounds*>(context);
    Check(Inside(*b, name) && Inside(*b, file) && Inside(*b, type));
    // Each value is a string that ends inside the text, in the order name, file, type.
    Check(Inside(*b, name + std::strlen(name)) && Inside(*b, file + std::strlen(file)));
    Check(Inside(*b, type + std::strlen(type)));
    Check(name < file && file < type);
    ++b->faces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes up to the end are the text; one guard byte past its terminator must stay untouched.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    text.push_back('#');
    Bounds bounds{text.data(), text.data() + size, 0};
    vfw::ScanFontSet(text.data(), &OnFace, &bounds);
    Check(text[size] == '\0' && text[size + 1] == '#');
    for (size_t i = 0; i < size; ++i) Check(text[i] == static_cast<char>(data[i]) || text[i] == '\0');
    return 0;
}
