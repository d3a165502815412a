// layermanager.xml: where it lies, how it is read into memory, and the scanner that finds its groups
// and layers. The file looks like XML but is read by substring search: elements end at their own
// closing tag, which the scanner overwrites with a zero byte while it reads the element.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw {

inline constexpr int kLayerFilePathSize = 260;

// "<root>\ViewCFG\<W><H>\<config>_<layout>_layermanager.xml". The configuration name comes from
// the driver name: "AU1200" stays as it is; any other name gets the six letters of "NORMAL" copied
// over its start (no terminator), so "GDI" gives "NORMAL" and "S3C2443" gives "NORMAL3". The layout
// number is 2 when the platform's layout variant is 1, else 1. An empty string when it does not fit.
void LayerFilePath(const char* driver_name, char (&path)[kLayerFilePathSize]);

// The configuration name for a driver name, as above, into a 260-byte buffer.
void LayerConfigName(const char* driver_name, char (&name)[kLayerFilePathSize]);

// Reads the whole file into a new buffer of length + 1 bytes ending in a zero byte (engine memory,
// category Core; free with VfwFree). Null when the file is missing, unreadable or empty, or larger
// than kLayerFileMaxBytes. *length (when not null) gets the file's length without the zero byte.
char* ReadLayerFile(const char* path, size_t* length);
inline constexpr long kLayerFileMaxBytes = 1L << 24;  // 16 MiB; a larger file counts as unreadable

// The value of an attribute: the text right after the first `name="` in `text` (case-sensitive),
// or null when the pattern is absent.
const char* FindAttributeValue(const char* text, const char* name);

// Value forms. Each searches `text` for the attribute pattern (name, '=', '"'; case-sensitive) and
// reads the value right after the quote. False when the pattern is absent (*out is then left as it
// was, so a caller's default stays).
bool FindDecimalAttribute(const char* text, const char* name, int32_t* out);
// `ClearColor="0x`: digits 0-9 and A-F (upper case only) until any other character; low 32 bits kept.
bool FindHexColorAttribute(const char* text, const char* name, uint32_t* out);
// Decimal number in the usual sense of the file: leading blanks, one optional sign, digits until the
// first non-digit; 0 when no digit follows. Overflow wraps (not detected).
int32_t ReadDecimal(const char* text);
// Pixel format code of a `format` value: longest case-insensitive prefix match, 5 when none.
int32_t PixelFormatCode(const char* value);
// Group index of an `id` value (first case-insensitive prefix match of CURSOR, FIXED, GUIDE,
// ASSIST, VIEW), or -1.
int32_t GroupIndexOfName(const char* value);

// One layer element as the file describes it.
struct LayerSpec {
    int32_t order;               // 0..2 (the scanner only passes those)
    int32_t description[7];      // width, height, format, buffer count, second count, stencil count,
                                 // clear colour
    bool has_plane_id;           // "<ID" present
    int32_t plane_id;            // first decimal number after "<ID"
    // Geometry; meaningful only when the plane exists (the consumer decides).
    uint8_t visible;             // "<Visible" present in the layer body
    float viewport_x;
    float viewport_y;
    int32_t viewport_width;
    int32_t viewport_height;
    int32_t position_x;
    int32_t position_y;
};

// What the scanner tells its consumer (the layer manager). The scanner keeps the grammar; the
// consumer creates the objects.
class LayerFileSink {
public:
    // True when the group of that index already exists (a second element for it is ignored).
    virtual bool GroupExists(int32_t index) = 0;
    // Starts creating a group. False: creating it failed (an error is marked).
    virtual bool BeginGroup(int32_t index) = 0;
    // Offers a layer element with a free order 0..2. True when the layer was created (its order is
    // then taken); false leaves the order free for a later element.
    virtual bool AddLayer(int32_t group_index, const LayerSpec& layer) = 0;
    // Ends the group that BeginGroup started. False: the group failed (no layer 0, no thread, ...)
    // and an error is marked.
    virtual bool EndGroup(int32_t index) = 0;

protected:
    ~LayerFileSink() = default;
};

// Why a file was refused, for the message a user reads when the engine does not start: the first
// fault, naming its element. Empty while there is none.
struct LayerFileFault {
    char text[256] = {};
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void Note(const char* format, ...);  // keeps the first fault only
};

// Scans the groups and layers of a zero-terminated text (cut while read, whole again afterwards).
// True when at least one "</LayerGroup>" was found and no error was marked; every group element is
// processed before an error is reported. A text whose surfaces together would take more pixel
// memory than the surface budget (PC_Get_Surface_Budget_MB, VFW_SURFACE_BUDGET_MB) is refused
// before anything is offered to the sink. `fault` (when not null) gets the first error.
bool ScanLayerFile(char* text, LayerFileSink& sink, LayerFileFault* fault = nullptr);

}  // namespace vfw
