// The <FontSet> section's scanner. It reads from "<FontSet>" to the first string terminator (not
// to the section's end: a face written after it still counts) and only ever looks inside that
// string; it cuts each element and its name and file values with terminators of its own.
#pragma once

namespace vfw {

// One face as the section gives it: name and file are terminated values, type is the rest of the
// element from the type value on (only its beginning is meaningful).
using FontFaceSink = void (*)(const char* name, const char* file, const char* type, void* context);

// Calls sink for every "<FontFace" element that ends with "/>" and has, in this order, name="...",
// file="..." and type=" values; elements without them are skipped. Null text reads nothing.
void ScanFontSet(char* text, FontFaceSink sink, void* context);

}  // namespace vfw
