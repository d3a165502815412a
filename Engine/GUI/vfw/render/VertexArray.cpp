/*
 * Implements the vertex array component. SetFormat and SetCapacity only record settings. Begin
 * turns them into byte ranges, one per stream, reusing or growing each stream's block and
 * rewinding every write position. The appenders convert their inputs (floats in FromFloat, integer
 * narrowing in StoreComponents) and hand single elements to PutPosition, PutNormal, PutColor or
 * PutAux, which claim bytes through Reserve and drop the element when the range is full. End only
 * clears the open flag, so written data stays readable until the next Begin or destruction.
 */
#include "render/VertexArray.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vfw {
namespace {

// A float truncated toward zero and clamped to int16 (wide false) or int32 (wide true); NaN: 0.
int64_t FromFloat(float f, bool wide) {
    // NaN is caught before trunc because comparing NaN against the bounds would let it through
    // unclamped.
    if (std::isnan(f)) return 0;
    const double lo = wide ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int16_t>::min();
    const double hi = wide ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int16_t>::max();
    // Example: 70000.7f with wide false truncates to 70000 and is clamped to 32767; -3.9f gives
    // -3.
    double t = std::trunc(static_cast<double>(f));
    if (t < lo) t = lo;
    if (t > hi) t = hi;
    return static_cast<int64_t>(t);
}

// Stores `count` components at p as int32 (wide) or int16, keeping the low bits.
void StoreComponents(uint8_t* p, const int64_t* c, int count, bool wide) {
    // memcpy writes each component in native byte order without requiring p to be aligned for
    // int16 or int32.
    for (int i = 0; i < count; ++i) {
        if (wide) {
            const auto v = static_cast<int32_t>(c[i]);
            std::memcpy(p + i * 4, &v, 4);
        } else {
            // Narrowing keeps the low 16 bits, so 70000 is stored as 4464 (70000 - 65536).
            const auto v = static_cast<int16_t>(c[i]);
            std::memcpy(p + i * 2, &v, 2);
        }
    }
}

}  // namespace

VertexArray::~VertexArray() {
    // Each block is released and the stream reset, leaving every pointer null and size 0.
    for (Stream& s : streams_) {
        VfwFree(kCategory, s.start);
        s = Stream{};
    }
}

int32_t VertexArray::StreamBytesPerVertex(int index) const {
    switch (index) {
        case kPosition:
            return vertex_size_;
        case kNormal:
            // NORMAL32 is tested first, so a format with both normal bits gives 12 bytes.
            if (format_ & VERTEX_NORMAL32) return 12;
            return (format_ & VERTEX_NORMAL16) ? 6 : 0;
        case kColor:
            if (format_ & VERTEX_COLOR3) return 3;
            return (format_ & VERTEX_COLOR4) ? 4 : 0;
        case kAux:
            return (format_ & VERTEX_AUX) ? 8 : 0;
        default:
            return 0;
    }
}

// Only records the format and position size; stream ranges keep their old ends until the next
// Begin. Examples: 0x5 (XY, 32-bit) gives 8 bytes per position, 0x0 gives 6.
Result VertexArray::SetFormat(int32_t bits) {
    format_ = bits;
    const bool wide = (bits & VERTEX_32BIT) != 0;
    if (bits & VERTEX_XY) {
        vertex_size_ = wide ? 8 : 4;
    } else {
        vertex_size_ = wide ? 12 : 6;
    }
    return MCOM_OK;
}

Result VertexArray::SetCapacity(int32_t n) {
    // Not validated here; Begin treats zero or negative as no room in any stream.
    capacity_ = n;
    return MCOM_OK;
}

Result VertexArray::GetFormat(int32_t* out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = format_;
    return MCOM_OK;
}

Result VertexArray::GetCapacity(int32_t* out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = capacity_;
    return MCOM_OK;
}

Result VertexArray::Begin() {
    // A second Begin without End is refused, leaving the current streams and their contents
    // untouched.
    if (open_) return MCOM_E_ALREADY;
    for (int index = 0; index < kStreamCount; ++index) {
        Stream& s = streams_[index];
        const int32_t per_vertex = StreamBytesPerVertex(index);
        if (per_vertex == 0) {
            // Not enabled: no room, so appends after a later SetFormat are dropped until Begin.
            s.write = s.start;
            s.end = s.start;
            continue;
        }
        // Computed in 64 bits so that a large capacity times 12 bytes cannot overflow int32; e.g.
        // capacity 1000 with 12-byte normals needs 12000 bytes.
        const int64_t need = capacity_ > 0 ? int64_t{capacity_} * per_vertex : 0;
        // Blocks only grow: a smaller need reuses the existing block and size keeps the larger
        // allocation.
        if (s.size < static_cast<uint64_t>(need)) {
            VfwFree(kCategory, s.start);
            // The stream is reset before allocating, so a failed allocation leaves it empty rather
            // than pointing at freed memory; streams handled earlier in this call stay prepared,
            // and open_ stays false.
            s = Stream{};
            void* block = VfwAlloc(kCategory, static_cast<size_t>(need));
            if (!block) return MCOM_E_NO_RESOURCE;
            s.start = static_cast<uint8_t*>(block);
            s.size = static_cast<size_t>(need);
        }
        // Rewinding write discards everything appended since the previous Begin.
        s.write = s.start;
        s.end = s.start + need;
    }
    open_ = true;
    return MCOM_OK;
}

Result VertexArray::End() {
    // No stream is touched; appenders do not consult open_, only the room left in each stream.
    open_ = false;
    return MCOM_OK;
}

int32_t VertexArray::VertexCount() const {
    const Stream& s = streams_[kPosition];
    // vertex_size_ is always 4, 6, 8 or 12 after SetFormat or construction, so the division is
    // never by zero; e.g. 12 bytes at 4 bytes per vertex give 3.
    return static_cast<int32_t>((s.write - s.start) / vertex_size_);
}

size_t VertexArray::StreamBytes(int index) const {
    if (index < 0 || index >= kStreamCount) return 0;
    return static_cast<size_t>(streams_[index].write - streams_[index].start);
}

const uint8_t* VertexArray::StreamStart(int index) const {
    if (index < 0 || index >= kStreamCount) return nullptr;
    return streams_[index].start;
}

uint8_t* VertexArray::Reserve(Stream& s, int32_t bytes) {
    // Null start, write and end (never prepared) give 0 room, so the element is refused.
    if (s.end - s.write < bytes) return nullptr;
    uint8_t* p = s.write;
    s.write += bytes;
    return p;
}

Result VertexArray::PutPosition(int64_t x, int64_t y, int64_t z) {
    uint8_t* p = Reserve(streams_[kPosition], vertex_size_);
    if (!p) return MCOM_E_NO_RESOURCE;
    const int64_t c[3] = {x, y, z};
    // With format 0x1 only two components are stored and z is discarded.
    StoreComponents(p, c, (format_ & VERTEX_XY) ? 2 : 3, (format_ & VERTEX_32BIT) != 0);
    return MCOM_OK;
}

Result VertexArray::PutNormal(int64_t x, int64_t y, int64_t z) {
    const int32_t per_vertex = StreamBytesPerVertex(kNormal);
    if (per_vertex == 0) return MCOM_OK;
    uint8_t* p = Reserve(streams_[kNormal], per_vertex);
    if (!p) return MCOM_E_NO_RESOURCE;
    const int64_t c[3] = {x, y, z};
    // The component width follows the normal bits, not VERTEX_32BIT: 12 bytes means int32, 6 means
    // int16.
    StoreComponents(p, c, 3, per_vertex == 12);
    return MCOM_OK;
}

Result VertexArray::PutColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const int32_t per_vertex = StreamBytesPerVertex(kColor);
    if (per_vertex == 0) return MCOM_OK;
    uint8_t* p = Reserve(streams_[kColor], per_vertex);
    if (!p) return MCOM_E_NO_RESOURCE;
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
    // With three-byte colour the alpha argument is accepted but not stored.
    if (per_vertex == 4) p[3] = static_cast<uint8_t>(a);
    return MCOM_OK;
}

Result VertexArray::PutAux(int64_t u, int64_t v) {
    if (StreamBytesPerVertex(kAux) == 0) return MCOM_OK;
    // Auxiliary elements are always two int32 components, whatever VERTEX_32BIT says.
    uint8_t* p = Reserve(streams_[kAux], 8);
    if (!p) return MCOM_E_NO_RESOURCE;
    const int64_t c[2] = {u, v};
    StoreComponents(p, c, 2, true);
    return MCOM_OK;
}

// n elements of `stride` inputs each; stops at the first element that is dropped.
template <class T, class Fn>
Result VertexArray::AppendArray(int32_t n, const T* data, int32_t stride, Fn put) {
    if (n <= 0) return MCOM_OK;
    // n is checked first, so null data with n <= 0 is accepted.
    if (!data) return MCOM_E_BAD_ARGUMENT;
    for (int32_t i = 0; i < n; ++i) {
        // stride counts elements of T, not bytes; the product is taken in size_t. Elements put
        // before a failure stay written.
        const Result r = put(data + static_cast<size_t>(i) * static_cast<size_t>(stride));
        if (Failed(r)) return r;
    }
    return MCOM_OK;
}

// ---- positions ----

Result VertexArray::AppendVertexInt2D(int32_t x, int32_t y) { return PutPosition(x, y, 0); }
// Integer inputs reach StoreComponents unchanged and are narrowed there by keeping low bits.
Result VertexArray::AppendVertexInt3D(int32_t x, int32_t y, int32_t z) { return PutPosition(x, y, z); }
Result VertexArray::AppendVertexInt2_2D(int32_t x, int32_t y) { return PutPosition(x, y, 0); }
Result VertexArray::AppendVertexInt2_3D(int32_t x, int32_t y, int32_t z) { return PutPosition(x, y, z); }

Result VertexArray::AppendVertexFloat2D(float x, float y) {
    // The clamp range follows the position component type, so 16-bit positions saturate at
    // ±32767/-32768 instead of wrapping.
    const bool wide = (format_ & VERTEX_32BIT) != 0;
    return PutPosition(FromFloat(x, wide), FromFloat(y, wide), 0);
}

Result VertexArray::AppendVertexFloat3D(float x, float y, float z) {
    const bool wide = (format_ & VERTEX_32BIT) != 0;
    return PutPosition(FromFloat(x, wide), FromFloat(y, wide), FromFloat(z, wide));
}

Result VertexArray::AppendShort2(int32_t n, const int16_t* data) {
    return AppendArray(n, data, 2, [this](const int16_t* v) { return PutPosition(v[0], v[1], 0); });
}

Result VertexArray::AppendShort3(int32_t n, const int16_t* data) {
    return AppendArray(n, data, 3, [this](const int16_t* v) { return PutPosition(v[0], v[1], v[2]); });
}

Result VertexArray::AppendInt2(int32_t n, const int32_t* data) {
    return AppendArray(n, data, 2, [this](const int32_t* v) { return PutPosition(v[0], v[1], 0); });
}

Result VertexArray::AppendInt3(int32_t n, const int32_t* data) {
    return AppendArray(n, data, 3, [this](const int32_t* v) { return PutPosition(v[0], v[1], v[2]); });
}

Result VertexArray::AppendFloat2(int32_t n, const float* data) {
    const bool wide = (format_ & VERTEX_32BIT) != 0;
    return AppendArray(n, data, 2, [this, wide](const float* v) {
        return PutPosition(FromFloat(v[0], wide), FromFloat(v[1], wide), 0);
    });
}

Result VertexArray::AppendFloat3(int32_t n, const float* data) {
    const bool wide = (format_ & VERTEX_32BIT) != 0;
    return AppendArray(n, data, 3, [this, wide](const float* v) {
        return PutPosition(FromFloat(v[0], wide), FromFloat(v[1], wide), FromFloat(v[2], wide));
    });
}

// ---- normals ----

Result VertexArray::AppendNormalInt(int32_t x, int32_t y, int32_t z) { return PutNormal(x, y, z); }

Result VertexArray::AppendNormalFloat(float x, float y, float z) {
    // Uses the normal stream's width; when normals are disabled PutNormal returns MCOM_OK without
    // storing.
    const bool wide = StreamBytesPerVertex(kNormal) == 12;
    return PutNormal(FromFloat(x, wide), FromFloat(y, wide), FromFloat(z, wide));
}

Result VertexArray::AppendNormalShort3(int32_t n, const int16_t* data) {
    // Checked before AppendArray, so a disabled stream answers MCOM_OK even for null data with n >
    // 0.
    if (StreamBytesPerVertex(kNormal) == 0) return MCOM_OK;
    return AppendArray(n, data, 3, [this](const int16_t* v) { return PutNormal(v[0], v[1], v[2]); });
}

Result VertexArray::AppendNormalInt3(int32_t n, const int32_t* data) {
    if (StreamBytesPerVertex(kNormal) == 0) return MCOM_OK;
    return AppendArray(n, data, 3, [this](const int32_t* v) { return PutNormal(v[0], v[1], v[2]); });
}

Result VertexArray::AppendNormalFloat3(int32_t n, const float* data) {
    if (StreamBytesPerVertex(kNormal) == 0) return MCOM_OK;
    const bool wide = StreamBytesPerVertex(kNormal) == 12;
    return AppendArray(n, data, 3, [this, wide](const float* v) {
        return PutNormal(FromFloat(v[0], wide), FromFloat(v[1], wide), FromFloat(v[2], wide));
    });
}

Result VertexArray::AppendNormalByte3(int32_t n, const int8_t* data) {
    if (StreamBytesPerVertex(kNormal) == 0) return MCOM_OK;
    return AppendArray(n, data, 3, [this](const int8_t* v) { return PutNormal(v[0], v[1], v[2]); });
}

// ---- colours ----

Result VertexArray::AppendColor(int32_t r, int32_t g, int32_t b) {
    // Channels are masked to a byte, so 300 becomes 44; alpha is 255.
    return PutColor(static_cast<uint32_t>(r) & 0xff, static_cast<uint32_t>(g) & 0xff,
                    static_cast<uint32_t>(b) & 0xff, 0xff);
}

Result VertexArray::AppendColorA(int32_t r, int32_t g, int32_t b, int32_t a) {
    return PutColor(static_cast<uint32_t>(r) & 0xff, static_cast<uint32_t>(g) & 0xff,
                    static_cast<uint32_t>(b) & 0xff, static_cast<uint32_t>(a) & 0xff);
}

Result VertexArray::AppendColor3(int32_t n, const uint8_t* rgb) {
    if (StreamBytesPerVertex(kColor) == 0) return MCOM_OK;
    return AppendArray(n, rgb, 3, [this](const uint8_t* v) { return PutColor(v[0], v[1], v[2], 0xff); });
}

Result VertexArray::AppendColor4(int32_t n, const uint8_t* rgba) {
    if (StreamBytesPerVertex(kColor) == 0) return MCOM_OK;
    return AppendArray(n, rgba, 4, [this](const uint8_t* v) { return PutColor(v[0], v[1], v[2], v[3]); });
}

Result VertexArray::AppendColorARGB(int32_t n, const uint32_t* argb) {
    if (StreamBytesPerVertex(kColor) == 0) return MCOM_OK;
    // One uint32 per element, hence stride 1.
    return AppendArray(n, argb, 1, [this](const uint32_t* v) {
        const uint32_t c = *v;
        // Example: 0x80FF2010 gives r 0xFF, g 0x20, b 0x10, a 0x80.
        return PutColor((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24);
    });
}

// ---- auxiliary ----

Result VertexArray::AppendAuxInt(int32_t u, int32_t v) { return PutAux(u, v); }

// Always clamped to the int32 range, since auxiliary components are 32-bit.
Result VertexArray::AppendAuxFloat(float u, float v) { return PutAux(FromFloat(u, true), FromFloat(v, true)); }

Result VertexArray::AppendAuxShort2(int32_t n, const int16_t* data) {
    if (StreamBytesPerVertex(kAux) == 0) return MCOM_OK;
    return AppendArray(n, data, 2, [this](const int16_t* v) { return PutAux(v[0], v[1]); });
}

Result VertexArray::AppendAuxInt2(int32_t n, const int32_t* data) {
    if (StreamBytesPerVertex(kAux) == 0) return MCOM_OK;
    return AppendArray(n, data, 2, [this](const int32_t* v) { return PutAux(v[0], v[1]); });
}

Result VertexArray::AppendAuxFloat2(int32_t n, const float* data) {
    if (StreamBytesPerVertex(kAux) == 0) return MCOM_OK;
    return AppendArray(n, data, 2, [this](const float* v) {
        return PutAux(FromFloat(v[0], true), FromFloat(v[1], true));
    });
}

Result VertexArray::AppendAuxByte2(int32_t n, const uint8_t* data) {
    if (StreamBytesPerVertex(kAux) == 0) return MCOM_OK;
    // The bytes are unsigned, so 200 stays 200 rather than becoming -56.
    return AppendArray(n, data, 2, [this](const uint8_t* v) { return PutAux(v[0], v[1]); });
}

Result CreateVertexArray(IComponent** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = nullptr;
    VertexArray* array = NewComponent<VertexArray>();
    if (!array) return MCOM_E_NO_RESOURCE;
    *out = static_cast<IVertexArray*>(array);
    return MCOM_OK;
}

}  // namespace vfw
