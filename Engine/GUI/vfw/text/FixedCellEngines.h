// The fixed-cell bitmap font engines. NATIVE holds a raw-nff file in memory; DYNAMIC keeps a raw-nff
// file open and GRAYTYPE a gray file, and both fetch records on demand through shared glyph caches.
// Every character of a table has a cell of the table's size, so a glyph's record is a template of the
// table for the current direction plus the bits (and, for gray records, the glyph's own offsets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "text/FontEngine.h"
#include "text/GlyphRecord.h"

namespace vfw {

class GlyphCache;
class GlyphCacheRegistry;

// A complete record of one table for the current direction, bits none.
using GlyphTemplate = GlyphRecord;

// The slot of all three engines: the current record, the table it describes (0 single-byte,
// 1 double-byte) and the templates of both tables.
struct FixedCellSlot {
    GlyphSlot head;
    uint8_t table;
    GlyphTemplate templates[2];
};

// DYNAMIC and GRAYTYPE also hold the record their cache lends until the next load or the free. It is
// kept apart from the bits, which a change of direction clears while the record is still lent.
struct CachedCellSlot {
    FixedCellSlot cells;
    GlyphCache* cache;
    const uint8_t* lent;
};

// Engines hand the slot out as a GlyphSlot and take it back the same way.
static_assert(std::is_standard_layout_v<FixedCellSlot> && std::is_standard_layout_v<CachedCellSlot> &&
                  offsetof(FixedCellSlot, head) == 0 && offsetof(CachedCellSlot, cells) == 0,
              "a slot begins with its record");

// Each makes an engine and loads it from a face's file attribute: the engine with one reference, or
// null when the load failed. The file-backed engines take their caches from `caches` (none: no load).
IFontEngine* MakeNativeFontEngine(const char* file);
IFontEngine* MakeDynamicFontEngine(const char* file, GlyphCacheRegistry* caches);
IFontEngine* MakeGrayFontEngine(const char* file, GlyphCacheRegistry* caches);

inline constexpr size_t kFontPathSize = 260;  // the platform's longest path, terminator included

// A GRAYTYPE attribute FILE/DX/DY: the name runs to the first '/', then the extra advance and the
// extra y offset (each 0 when absent; blanks and a sign may lead, reading stops at the first other
// character, values beyond 32 bits stop at the nearest limit). False for a null attribute or a name
// that does not fit.
struct GrayFontAttribute {
    char name[kFontPathSize];
    int32_t dx;
    int32_t dy;
};
bool SplitGrayFontAttribute(const char* attribute, GrayFontAttribute* out);

// The path of a raw-nff file: the font folder, a backslash (read as '/' by the platform) and the
// attribute. Of a gray file: the folder immediately followed by the name. False when the path does
// not fit.
bool RawNffFontPath(const char* file, char (&path)[kFontPathSize]);
bool GrayFontPath(const char* name, char (&path)[kFontPathSize]);

}  // namespace vfw
