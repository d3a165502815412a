#include "layers/LayerFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "corelib.h"
#include "pc.h"
#include "platform/Memory.h"
#include "render/Surface.h"
#include "tolva.h"

namespace vfw {

// ---- location ----

void LayerConfigName(const char* driver_name, char (&name)[kLayerFilePathSize]) {
    std::memset(name, 0, sizeof name);
    if (driver_name) std::strncpy(name, driver_name, sizeof name - 1);  // stays terminated: the last byte is 0
    if (std::strcmp(name, "AU1200") == 0) return;
    // Six letters, no terminator: a short name becomes "NORMAL" (the rest of the buffer is zero), a
    // longer one keeps its tail ("S3C2443" -> "NORMAL3").
    std::memcpy(name, "NORMAL", 6);
}

void LayerFilePath(const char* driver_name, char (&path)[kLayerFilePathSize]) {
    char root[TOLVA_PATH_MAX] = {};
    Tolva_Get_Root_Path(root);
    char config[kLayerFilePathSize];
    LayerConfigName(driver_name, config);
    const int32_t layout = PC_Get_Layout_Variant() == 1 ? 2 : 1;
    const int n = std::snprintf(path, sizeof path, "%s\\ViewCFG\\%d%d\\%s_%d_%s", root, PC_Get_Screen_Width(),
                                PC_Get_Screen_Height(), config, layout, "layermanager.xml");
    if (n < 0 || n >= static_cast<int>(sizeof path)) path[0] = '\0';
}

char* ReadLayerFile(const char* path, size_t* length) {
    if (length) *length = 0;
    if (!path || !*path) return nullptr;
    CORE_FILE* f = Core_Fopen(path, "rb");
    if (!f) return nullptr;
    char* text = nullptr;
    if (Core_Fseek(f, 0, CORE_SEEK_END) == 0) {
        const long size = Core_Ftell(f);
        // An empty file has no groups; a huge one is no layer configuration. Both count as unreadable.
        if (size > 0 && size <= kLayerFileMaxBytes && Core_Fseek(f, 0, CORE_SEEK_SET) == 0) {
            const size_t bytes = static_cast<size_t>(size);
            text = static_cast<char*>(VfwAlloc(MemoryCategory::Core, bytes + 1));
            if (text) {
                // The whole file or nothing: a short read leaves no half configuration behind.
                if (Core_Fread(text, 1, bytes, f) == bytes) {
                    text[bytes] = '\0';
                    if (length) *length = bytes;
                } else {
                    VfwFree(MemoryCategory::Core, text);
                    text = nullptr;
                }
            }
        }
    }
    Core_Fclose(f);
    return text;
}

// ---- value forms ----

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `value` starts with `word`, letters compared ignoring case (ASCII only, never the
// locale). Stops at the first difference, so it never reads past the terminator of `value`.
bool StartsWithNoCase(const char* value, const char* word) {
    for (; *word; ++value, ++word) {
        if (AsciiUpper(*value) != AsciiUpper(*word)) return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first place where `name` is directly followed by `suffix`: one substring search for the
// pattern name + suffix, without building it. Null when absent.
const char* FindPattern(const char* text, const char* name, const char* suffix) {
    if (!text || !name) return nullptr;
    const size_t name_length = std::strlen(name);
    const size_t suffix_length = std::strlen(suffix);
    for (const char* at = std::strstr(text, name); at; at = std::strstr(at + 1, name)) {
        // strncmp stops at the first difference, so a suffix cut off by the terminator is no match.
        if (std::strncmp(at + name_length, suffix, suffix_length) == 0) return at;
        if (!*at) break;  // an empty name matches the terminator last
    }
    return nullptr;
}

// The attribute pattern `name="`.
const char* FindAttribute(const char* text, const char* name) { return FindPattern(text, name, "=\""); }
char* FindAttribute(char* text, const char* name) {
    return const_cast<char*>(FindAttribute(static_cast<const char*>(text), name));
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

struct NamedCode {
    const char* name;
    int32_t code;
};

constexpr NamedCode kPixelFormats[] = {
    {"RGB565", 1}, {"RGB555", 2}, {"ARGB1555", 3}, {"RGB888", 4}, {"RGB", 4},
    {"ARGB8888", 5}, {"RGBA", 5}, {"INDEX", 6}, {"INDEX8", 6}, {"INDEX4", 7},
};
constexpr int32_t kDefaultPixelFormat = 5;

// In group-index order: the index is the position in this list.
constexpr const char* kGroupNames[] = {"CURSOR", "FIXED", "GUIDE", "ASSIST", "VIEW"};

}  // namespace

const char* FindAttributeValue(const char* text, const char* name) {
    const char* at = FindAttribute(text, name);
    return at ? at + std::strlen(name) + 2 : nullptr;
}

int32_t ReadDecimal(const char* text) {
    if (!text) return 0;
    while (IsBlank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Unsigned arithmetic: a number too large for 32 bits wraps modulo 2^32, never undefined behaviour.
    uint32_t value = 0;
    for (; IsDigit(*text); ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool FindDecimalAttribute(const char* text, const char* name, int32_t* out) {
    const char* value = FindAttributeValue(text, name);
    if (!value) return false;
    if (out) *out = ReadDecimal(value);
    return true;
}

bool FindHexColorAttribute(const char* text, const char* name, uint32_t* out) {
    // The pattern includes the "0x" (lower-case x): "#FF" or "0XFF" is no colour at all.
    const char* at = FindPattern(text, name, "=\"0x");
    if (!at) return false;
    uint32_t value = 0;
    for (const char* digit = at + std::strlen(name) + 4;; ++digit) {
        uint32_t d = 0;
        if (IsDigit(*digit)) {
            d = static_cast<uint32_t>(*digit - '0');
        } else if (*digit >= 'A' && *digit <= 'F') {
            d = static_cast<uint32_t>(*digit - 'A' + 10);
        } else {
            break;  // lower-case a-f end the number too
        }
        value = value * 16u + d;  // more than eight digits keep the low 32 bits
    }
    if (out) *out = value;
    return true;
}

int32_t PixelFormatCode(const char* value) {
    if (!value) return kDefaultPixelFormat;
    int32_t code = kDefaultPixelFormat;
    size_t longest = 0;
    for (const NamedCode& format : kPixelFormats) {
        const size_t length = std::strlen(format.name);
        if (length > longest && StartsWithNoCase(value, format.name)) {
            longest = length;
            code = format.code;
        }
    }
    return code;
}

int32_t GroupIndexOfName(const char* value) {
    if (!value) return -1;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kGroupNames)); ++i) {
        if (StartsWithNoCase(value, kGroupNames[i])) return i;
    }
    return -1;
}

// ---- scanner ----

namespace {

constexpr size_t kGroupOpenLength = 11;     // "<LayerGroup"
constexpr size_t kGroupCloseLength = 13;    // "</LayerGroup>"
constexpr size_t kLayerOpenLength = 6;      // "<Layer"
constexpr size_t kLayerCloseLength = 8;     // "</Layer>"
constexpr size_t kSurfaceOpenLength = 8;    // "<Surface"
constexpr size_t kViewportOpenLength = 9;   // "<Viewport"
constexpr size_t kPositionOpenLength = 14;  // "<LayerPosition"
constexpr int32_t kMaxCount = 32;           // second buffer count and stencil count

// Ends the text at `at` while an element is read, and puts the character back afterwards, so that
// the text can be scanned twice (once for the surface budget, once for the sink).
class Cut {
public:
    explicit Cut(char* at) : at_(at), kept_(*at) { *at = '\0'; }
    ~Cut() { *at_ = kept_; }
    Cut(const Cut&) = delete;
    Cut& operator=(const Cut&) = delete;

private:
    char* at_;
    char kept_;
};

// The surface tag and the layer body of the text that starts at `order="`. False when the layer
// cannot be built (no surface tag, no size); the layer is then not offered.
bool BuildLayerSpec(char* text, LayerSpec* spec) {
    char* surface = std::strstr(text, "<Surface");
    if (!surface) return false;
    char* surface_end = std::strstr(surface + kSurfaceOpenLength, "/>");
    if (!surface_end) return false;
    const Cut surface_cut(surface_end);
    const char* tag = surface + kSurfaceOpenLength;
    char* body = surface_end + 2;  // '>' is still there, so this is at most the terminator

    int32_t width = 0;
    int32_t height = 0;
    if (!FindDecimalAttribute(tag, "w", &width) || width == 0) return false;
    if (!FindDecimalAttribute(tag, "h", &height) || height == 0) return false;
    const char* format = FindAttributeValue(tag, "format");
    // `double` is read twice: "true" asks for two buffers, a number is the second count.
    const char* double_value = FindAttributeValue(tag, "double");
    const int32_t buffers = double_value && StartsWithNoCase(double_value, "true") ? 2 : 1;
    const int32_t second = double_value ? Clamp(ReadDecimal(double_value), 0, kMaxCount) : 0;
    int32_t stencil = 0;
    FindDecimalAttribute(tag, "stencil", &stencil);
    uint32_t clear_color = 0;
    FindHexColorAttribute(tag, "ClearColor", &clear_color);
    spec->description[0] = width;
    spec->description[1] = height;
    spec->description[2] = format ? PixelFormatCode(format) : kDefaultPixelFormat;
    spec->description[3] = buffers;
    spec->description[4] = second;
    spec->description[5] = Clamp(stencil, 0, kMaxCount);
    spec->description[6] = static_cast<int32_t>(clear_color);

    // The plane: the first number after "<ID", wherever it stands (the digits need not be the ID
    // element's own). Read before the viewport cuts the body.
    const char* id = std::strstr(body, "<ID");
    if (!id) return true;
    const char* digit = id + 3;
    while (*digit && !IsDigit(*digit)) ++digit;
    if (!*digit) return true;
    spec->has_plane_id = true;
    spec->plane_id = ReadDecimal(digit);

    spec->visible = std::strstr(body, "<Visible") ? 1 : 0;
    char* position_from = body;
    if (char* viewport = std::strstr(body, "<Viewport")) {
        if (char* viewport_end = std::strstr(viewport + kViewportOpenLength, "/>")) {
            const Cut viewport_cut(viewport_end);
            const char* attributes = viewport + kViewportOpenLength;
            int32_t x = 0;
            int32_t y = 0;
            FindDecimalAttribute(attributes, "x", &x);
            FindDecimalAttribute(attributes, "y", &y);
            spec->viewport_x = static_cast<float>(x);
            spec->viewport_y = static_cast<float>(y);
            FindDecimalAttribute(attributes, "w", &spec->viewport_width);
            FindDecimalAttribute(attributes, "h", &spec->viewport_height);
            // The position is looked for after the viewport only: one written before it is not seen.
            position_from = viewport_end + 2;
        }
        // A "<Viewport" without "/>" is no viewport: the geometry keeps 0 and the position is looked
        // for from the start of the body.
    }
    if (const char* position = std::strstr(position_from, "<LayerPosition")) {
        // Not cut at its end: x and y are the first such attributes anywhere after the tag's name.
        FindDecimalAttribute(position + kPositionOpenLength, "x", &spec->position_x);
        FindDecimalAttribute(position + kPositionOpenLength, "y", &spec->position_y);
    }
    return true;
}

// The layer elements of one group, `text` being the group's text from right after its id quote.
//
// A layer element starts at any "<Layer" (a plain substring search), so "<LayerPosition" and a nested
// "<LayerGroup" start one too. Inside a layer that does no harm: the element began at the layer's own
// "<Layer" already. A "<LayerPosition" standing outside any layer opens an element that runs to the
// next "</Layer>", swallowing the real "<Layer" that follows; that layer's order, surface and body
// still lie inside, so it is read all the same (only an `order="` written in the stray tag itself
// would be taken for the layer's, and the stray tag, lying before the surface, is never taken for
// the layer's position). A stray one after the last layer finds no "</Layer>" and ends the group's
// layers.
//
// Returns why no layer of order 0 was taken (null when one was): a group cannot work without it.
const char* ScanLayers(char* text, int32_t group_index, LayerFileSink& sink) {
    bool order_taken[3] = {};
    const char* order0_missing = "there is no <Layer order=\"0\"> element";
    char* cursor = text;
    for (;;) {
        char* open = std::strstr(cursor, "<Layer");
        if (!open) break;
        char* close = std::strstr(open + kLayerOpenLength, "</Layer>");
        if (!close) break;
        const Cut layer_cut(close);
        cursor = close + kLayerCloseLength;  // "/Layer>" is still there, so this is at most the terminator

        char* order_at = FindAttribute(open, "order");
        if (!order_at) continue;
        const int32_t order = ReadDecimal(order_at + 7);  // after `order="`
        if (order < 0 || order > 2 || order_taken[order]) continue;
        LayerSpec spec{};
        spec.order = order;
        if (!BuildLayerSpec(order_at, &spec)) {
            if (order == 0) order0_missing = "its <Surface .../> tag is missing or lacks a nonzero w and h";
            continue;
        }
        if (sink.AddLayer(group_index, spec)) {
            order_taken[order] = true;
        } else if (order == 0) {
            order0_missing = "its surface, painter or plane could not be made";
        }
    }
    return order_taken[0] ? nullptr : order0_missing;
}

// The value of an attribute up to its closing quote, for a message (at most 32 characters).
int QuotedLength(const char* value) {
    int n = 0;
    while (n < 32 && value[n] && value[n] != '"') ++n;
    return n;
}

// The groups of the text, offered to the sink.
bool ScanGroups(char* text, LayerFileSink& sink, LayerFileFault& why) {
    char* open = std::strstr(text, "<LayerGroup");
    if (!open) {
        why.Note("no <LayerGroup element");
        return false;
    }
    bool closed = false;
    bool error = false;
    while (open) {
        char* close = std::strstr(open + kGroupOpenLength, "</LayerGroup>");
        if (!close) {
            if (!closed) why.Note("a <LayerGroup element without its </LayerGroup>");
            break;
        }
        closed = true;
        {
            const Cut group_cut(close);  // the group's text ends here
            char* id = FindAttribute(open + kGroupOpenLength, "id");
            char* value = id ? id + 4 : nullptr;  // after `id="`
            const int32_t index = value ? GroupIndexOfName(value) : -1;
            if (index < 0) {
                error = true;  // no id, or a name that is no group: the rest is still read
                if (value) {
                    why.Note("<LayerGroup id=\"%.*s\"> names no group (CURSOR, FIXED, GUIDE, ASSIST or VIEW)",
                             QuotedLength(value), value);
                } else {
                    why.Note("a <LayerGroup element has no id=\"...\" attribute");
                }
            } else if (!sink.GroupExists(index)) {
                // Only the first element of a group counts; a later one is ignored without error.
                // The group's text starts at its name, past its own "<LayerGroup" tag.
                if (!sink.BeginGroup(index)) {
                    error = true;  // nothing was started, so there are no layers to offer and nothing to end
                    why.Note("<LayerGroup id=\"%s\">: the group could not be made", kGroupNames[index]);
                } else {
                    const char* no_base = ScanLayers(value, index, sink);
                    if (!sink.EndGroup(index)) {
                        error = true;
                        if (no_base) {
                            why.Note("<LayerGroup id=\"%s\"> has no usable <Layer order=\"0\">: %s",
                                     kGroupNames[index], no_base);
                        } else {
                            why.Note("<LayerGroup id=\"%s\">: the group's worker could not start",
                                     kGroupNames[index]);
                        }
                    }
                }
            }
        }
        open = std::strstr(close + kGroupCloseLength, "<LayerGroup");
    }
    return closed && !error;
}

// Adds up the pixel memory of the surfaces that the layer manager would make: every layer the
// scanner offers whose description a surface accepts takes its order.
class SurfaceBytesSink final : public LayerFileSink {
public:
    bool GroupExists(int32_t index) override { return begun_[index]; }
    bool BeginGroup(int32_t index) override { return begun_[index] = true; }
    bool AddLayer(int32_t, const LayerSpec& layer) override {
        const int64_t bytes = SurfaceMemoryBytes(layer.description);
        if (bytes < 0) return false;
        total += bytes;
        return true;
    }
    bool EndGroup(int32_t) override { return true; }

    int64_t total = 0;  // at most 15 layers of at most 256 MiB each

private:
    bool begun_[5] = {};
};

}  // namespace

void LayerFileFault::Note(const char* format, ...) {
    if (text[0]) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
}

bool ScanLayerFile(char* text, LayerFileSink& sink, LayerFileFault* fault) {
    LayerFileFault ignored;
    LayerFileFault& why = fault ? *fault : ignored;
    if (!text) return false;
    // A counting pass first: a file whose surfaces would not fit is refused before any is made.
    SurfaceBytesSink need;
    LayerFileFault not_yet;  // the real pass reports the file's own faults
    ScanGroups(text, need, not_yet);
    const int64_t budget_mb = PC_Get_Surface_Budget_MB();
    if (need.total > (budget_mb << 20)) {
        why.Note("its layer surfaces need %lld KiB, more than the surface budget of %lld MiB "
                 "(VFW_SURFACE_BUDGET_MB)",
                 static_cast<long long>((need.total + 1023) >> 10), static_cast<long long>(budget_mb));
        return false;
    }
    return ScanGroups(text, sink, why);
}

}  // namespace vfw
