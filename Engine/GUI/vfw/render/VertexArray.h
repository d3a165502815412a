// The vertex array: up to four streams (position, normal, colour, auxiliary) filled by
// appenders between Begin calls. Painters read only the position stream, as (x, y) int16 pairs.
//
// Element types (our choice; no painter reads anything but 16-bit (x, y)):
//   position   format 0x4 clear: int16 components; set: int32 components. Two components with
//              format 0x1, else three. A missing z is stored as 0; with 0x1 a given z is dropped.
//   normal     0x10: three int32; else 0x8: three int16 (0x10 takes precedence).
//   colour     0x20: three bytes r, g, b (alpha dropped); else 0x40: four bytes r, g, b, a.
//   auxiliary  0x80: two int32 (u, v).
// Integer inputs are converted by keeping their low bits (int32 -> int16 wraps modulo 2^16); float
// inputs are truncated toward zero and clamped to the element's range (NaN gives 0).
//
// Appends (our choice): every append writes whole elements into the
// room of its stream between the write position and the stream's end (capacity elements after
// Begin); an element that does not fit is dropped and the appender answers MCOM_E_NO_RESOURCE
// (nothing is ever written outside a block; before the first Begin every stream has no room). An
// appender whose stream the format does not enable does nothing and answers MCOM_OK. n <= 0
// appends nothing (MCOM_OK); null data with n > 0 gives MCOM_E_BAD_ARGUMENT. Colour channels are
// taken modulo 256.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Component.h"

namespace vfw {

enum VertexFormatBits : int32_t {
    VERTEX_XY = 0x1,            // two position components, else three
    VERTEX_32BIT = 0x4,         // 32-bit position components, else 16-bit
    VERTEX_NORMAL16 = 0x8,      // normal stream, 16-bit components
    VERTEX_NORMAL32 = 0x10,     // normal stream, 32-bit components (precedes 0x8)
    VERTEX_COLOR3 = 0x20,       // colour stream, three bytes
    VERTEX_COLOR4 = 0x40,       // colour stream, four bytes (0x20 precedes)
    VERTEX_AUX = 0x80,          // auxiliary stream, two 32-bit components
};

class IVertexArray : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_VERTEX_ARRAY;
    virtual Result SetFormat(int32_t bits) = 0;                                  // slot 4
    virtual Result SetCapacity(int32_t n) = 0;                                   // slot 5
    virtual Result GetFormat(int32_t* out) = 0;                                  // slot 6
    virtual Result GetCapacity(int32_t* out) = 0;                                // slot 7
    virtual Result Begin() = 0;                                                  // slot 8
    virtual Result End() = 0;                                                    // slot 9
    virtual Result AppendVertexInt2D(int32_t x, int32_t y) = 0;                  // slot 10
    virtual Result AppendVertexInt3D(int32_t x, int32_t y, int32_t z) = 0;       // slot 11
    virtual Result AppendVertexInt2_2D(int32_t x, int32_t y) = 0;                // slot 12 (= 10)
    virtual Result AppendVertexInt2_3D(int32_t x, int32_t y, int32_t z) = 0;     // slot 13 (= 11)
    virtual Result AppendVertexFloat2D(float x, float y) = 0;                    // slot 14
    virtual Result AppendVertexFloat3D(float x, float y, float z) = 0;           // slot 15
    virtual Result AppendShort2(int32_t n, const int16_t* data) = 0;             // slot 16: (x, y)
    virtual Result AppendShort3(int32_t n, const int16_t* data) = 0;             // slot 17: (x, y, z)
    virtual Result AppendInt2(int32_t n, const int32_t* data) = 0;               // slot 18
    virtual Result AppendInt3(int32_t n, const int32_t* data) = 0;               // slot 19
    virtual Result AppendFloat2(int32_t n, const float* data) = 0;               // slot 20
    virtual Result AppendFloat3(int32_t n, const float* data) = 0;               // slot 21
    // Normal stream (formats 0x8 and 0x10); each normal has three components.
    virtual Result AppendNormalInt(int32_t x, int32_t y, int32_t z) = 0;         // slot 22
    virtual Result AppendNormalFloat(float x, float y, float z) = 0;             // slot 23
    virtual Result AppendNormalShort3(int32_t n, const int16_t* data) = 0;       // slot 24
    virtual Result AppendNormalInt3(int32_t n, const int32_t* data) = 0;         // slot 25
    virtual Result AppendNormalFloat3(int32_t n, const float* data) = 0;         // slot 26
    virtual Result AppendNormalByte3(int32_t n, const int8_t* data) = 0;         // slot 27
    // Colour stream (formats 0x20 and 0x40).
    virtual Result AppendColor(int32_t r, int32_t g, int32_t b) = 0;             // slot 28: alpha 255
    virtual Result AppendColorA(int32_t r, int32_t g, int32_t b, int32_t a) = 0; // slot 29
    virtual Result AppendColor3(int32_t n, const uint8_t* rgb) = 0;              // slot 30: alpha 255
    virtual Result AppendColor4(int32_t n, const uint8_t* rgba) = 0;             // slot 31
    virtual Result AppendColorARGB(int32_t n, const uint32_t* argb) = 0;         // slot 32: 0xAARRGGBB
    // Auxiliary stream (format 0x80); each element has two components (u, v).
    virtual Result AppendAuxInt(int32_t u, int32_t v) = 0;                       // slot 33
    virtual Result AppendAuxFloat(float u, float v) = 0;                         // slot 34
    virtual Result AppendAuxShort2(int32_t n, const int16_t* data) = 0;          // slot 35
    virtual Result AppendAuxInt2(int32_t n, const int32_t* data) = 0;            // slot 36
    virtual Result AppendAuxFloat2(int32_t n, const float* data) = 0;            // slot 37
    virtual Result AppendAuxByte2(int32_t n, const uint8_t* data) = 0;           // slot 38: unsigned

protected:
    ~IVertexArray() = default;
};

class VertexArray final : public ComponentImpl<VertexArray, IVertexArray> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;

    VertexArray() = default;
    ~VertexArray();

    // IVertexArray
    Result SetFormat(int32_t bits) override;
    Result SetCapacity(int32_t n) override;
    Result GetFormat(int32_t* out) override;
    Result GetCapacity(int32_t* out) override;
    Result Begin() override;
    Result End() override;
    Result AppendVertexInt2D(int32_t x, int32_t y) override;
    Result AppendVertexInt3D(int32_t x, int32_t y, int32_t z) override;
    Result AppendVertexInt2_2D(int32_t x, int32_t y) override;
    Result AppendVertexInt2_3D(int32_t x, int32_t y, int32_t z) override;
    Result AppendVertexFloat2D(float x, float y) override;
    Result AppendVertexFloat3D(float x, float y, float z) override;
    Result AppendShort2(int32_t n, const int16_t* data) override;
    Result AppendShort3(int32_t n, const int16_t* data) override;
    Result AppendInt2(int32_t n, const int32_t* data) override;
    Result AppendInt3(int32_t n, const int32_t* data) override;
    Result AppendFloat2(int32_t n, const float* data) override;
    Result AppendFloat3(int32_t n, const float* data) override;
    Result AppendNormalInt(int32_t x, int32_t y, int32_t z) override;
    Result AppendNormalFloat(float x, float y, float z) override;
    Result AppendNormalShort3(int32_t n, const int16_t* data) override;
    Result AppendNormalInt3(int32_t n, const int32_t* data) override;
    Result AppendNormalFloat3(int32_t n, const float* data) override;
    Result AppendNormalByte3(int32_t n, const int8_t* data) override;
    Result AppendColor(int32_t r, int32_t g, int32_t b) override;
    Result AppendColorA(int32_t r, int32_t g, int32_t b, int32_t a) override;
    Result AppendColor3(int32_t n, const uint8_t* rgb) override;
    Result AppendColor4(int32_t n, const uint8_t* rgba) override;
    Result AppendColorARGB(int32_t n, const uint32_t* argb) override;
    Result AppendAuxInt(int32_t u, int32_t v) override;
    Result AppendAuxFloat(float u, float v) override;
    Result AppendAuxShort2(int32_t n, const int16_t* data) override;
    Result AppendAuxInt2(int32_t n, const int32_t* data) override;
    Result AppendAuxFloat2(int32_t n, const float* data) override;
    Result AppendAuxByte2(int32_t n, const uint8_t* data) override;

    // ---- for painters ----
    // (position write position - position start) / vertex size.
    int32_t VertexCount() const;
    // The position stream's start; with format 0x1 painters read it as 4-byte (x, y) pairs.
    const int16_t* Positions() const { return reinterpret_cast<const int16_t*>(streams_[kPosition].start); }

    int32_t Format() const { return format_; }
    int32_t Capacity() const { return capacity_; }
    int32_t VertexSize() const { return vertex_size_; }
    bool IsOpen() const { return open_; }
    // Bytes written to stream `index` (0 position, 1 normal, 2 colour, 3 auxiliary) since Begin,
    // and its start; for tests.
    size_t StreamBytes(int index) const;
    const uint8_t* StreamStart(int index) const;

    enum StreamIndex { kPosition = 0, kNormal = 1, kColor = 2, kAux = 3, kStreamCount = 4 };

private:
    struct Stream {
        uint8_t* start = nullptr;
        uint8_t* write = nullptr;
        uint8_t* end = nullptr;  // start + capacity x bytes per vertex after Begin
        size_t size = 0;         // bytes allocated (may exceed end - start)
    };

    // Bytes per vertex of stream `index` under the current format; 0 when not enabled.
    int32_t StreamBytesPerVertex(int index) const;
    // Append one element to a stream, storing each component as the stream's component type
    // (low bits kept); floats are truncated and clamped by the caller. A disabled normal, colour
    // or auxiliary stream: MCOM_OK and nothing stored; no room: MCOM_E_NO_RESOURCE.
    Result PutPosition(int64_t x, int64_t y, int64_t z);
    Result PutNormal(int64_t x, int64_t y, int64_t z);
    Result PutColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    Result PutAux(int64_t u, int64_t v);
    // Room for one more element of `bytes` in a stream.
    uint8_t* Reserve(Stream& s, int32_t bytes);

    template <class T, class Fn>
    Result AppendArray(int32_t n, const T* data, int32_t stride, Fn put);

    int32_t format_ = 0x2;
    int32_t capacity_ = 0;
    int32_t vertex_size_ = 6;
    bool open_ = false;
    Stream streams_[kStreamCount];
};

// The painter's CreateVertexArray: a new array with a count of 1. Null out:
// MCOM_E_BAD_ARGUMENT; no memory: MCOM_E_NO_RESOURCE.
Result CreateVertexArray(IComponent** out);

}  // namespace vfw
