// Vertex arrays: creation defaults, Begin / End, element conversion per format, the
// optional streams, dropped appends, vertex count and the raw operation table.
#include <cmath>
#include <cstring>
#include <limits>

#include "RawSlots.h"
#include "support/AllocatorFixture.h"
#include "render/VertexArray.h"

using namespace vfw;
using render_test::SlotOf;

namespace {

// Fixture that records Display memory stats before each test and compares them afterwards, so
// every test must Release or destroy its array or TearDown reports a leak.
class VertexArrayTest : public AllocatorTest {
protected:
    // The baseline is taken after the allocator fixture is set up, so only Display memory that the
    // test itself allocates is counted.
    void SetUp() override {
        AllocatorTest::SetUp();
        baseline_ = VfwMemoryStats(MemoryCategory::Display);
    }
    // Both byte and block totals must return to the baseline; equal byte totals alone could hide a
    // freed block and a leaked block of the same size.
    void TearDown() override {
        const MemoryStats now = VfwMemoryStats(MemoryCategory::Display);
        EXPECT_EQ(now.bytes, baseline_.bytes) << "Display memory leaked";
        EXPECT_EQ(now.blocks, baseline_.blocks);
        AllocatorTest::TearDown();
    }

    // Returns nullptr if creation fails, which is why each test asserts non-null first; format and
    // capacity are set before any Begin, so the first Begin can size its blocks.
    static VertexArray* Make(int32_t format, int32_t capacity) {
        IComponent* out = nullptr;
        if (CreateVertexArray(&out) != MCOM_OK) return nullptr;
        // The downcast goes in two steps, from IComponent to IVertexArray and then to the concrete
        // class; both are static casts, so they rely on the object really being a VertexArray.
        auto* va = static_cast<VertexArray*>(static_cast<IVertexArray*>(out));
        va->SetFormat(format);
        va->SetCapacity(capacity);
        return va;
    }

    // Reads the element at index, counted in units of T from p, through memcpy, so the stream
    // bytes need no alignment for T.
    template <class T>
    static T At(const uint8_t* p, size_t index) {
        T v;
        std::memcpy(&v, p + index * sizeof(T), sizeof(T));
        return v;
    }

    // Holds the SetUp snapshot until TearDown compares against it.
    MemoryStats baseline_{};
};

TEST_F(VertexArrayTest, CreationDefaults) {
    IComponent* out = nullptr;
    // A null output pointer is rejected before anything is allocated, so no leak is possible here.
    EXPECT_EQ(CreateVertexArray(nullptr), MCOM_E_BAD_ARGUMENT);
    ASSERT_EQ(CreateVertexArray(&out), MCOM_OK);
    auto* va = static_cast<VertexArray*>(static_cast<IVertexArray*>(out));
    EXPECT_EQ(va->RefCount(), 1);
    int32_t v = -1;
    EXPECT_EQ(va->GetFormat(&v), MCOM_OK);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(va->GetCapacity(&v), MCOM_OK);
    EXPECT_EQ(v, 0);
    // The default format 2 gives three int16 per position, 3 × 2 = 6 bytes.
    EXPECT_EQ(va->VertexSize(), 6);
    EXPECT_EQ(va->GetFormat(nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(va->GetCapacity(nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(va->VertexCount(), 0);
    EXPECT_EQ(va->Positions(), nullptr);
    void* again = nullptr;
    // Each successful QueryInterface adds a reference, and the Release inside the loop drops it
    // again, so the count is back to 1 before the final Release returns 0.
    for (uint32_t id : {IID_COMPONENT, IID_VERTEX_ARRAY}) {
        EXPECT_EQ(va->QueryInterface(&id, &again), MCOM_OK);
        EXPECT_EQ(again, static_cast<void*>(out));
        va->Release();
    }
    // A rejected interface id must not add a reference, or the last Release would not return 0.
    const uint32_t other = IID_PAINTER;
    EXPECT_EQ(va->QueryInterface(&other, &again), MCOM_E_NO_INTERFACE);
    EXPECT_EQ(va->Release(), 0);
}

TEST_F(VertexArrayTest, VertexSizeFollowsFormat) {
    VertexArray* va = Make(2, 0);
    ASSERT_NE(va, nullptr);
    const struct {
        int32_t format, size;
    } cases[] = {{0x1, 4}, {0x0, 6}, {0x5, 8}, {0x4, 12}, {0x1 | 0x8 | 0x20 | 0x80, 4}, {0x2, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(va->SetFormat(c.format), MCOM_OK);
        EXPECT_EQ(va->VertexSize(), c.size) << c.format;
        int32_t f = 0;
        va->GetFormat(&f);
        EXPECT_EQ(f, c.format);
    }
    // 2048 is only stored here; it is checked again in BlocksGrowStayAndFailCleanly, where it is
    // filled.
    EXPECT_EQ(va->SetCapacity(2048), MCOM_OK);
    int32_t cap = 0;
    va->GetCapacity(&cap);
    EXPECT_EQ(cap, 2048);
    va->Release();
}

TEST_F(VertexArrayTest, BeginEndAndAlready) {
    VertexArray* va = Make(0x1, 4);
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(va->Begin(), MCOM_OK);
    EXPECT_TRUE(va->IsOpen());
    // A second Begin while open returns MCOM_E_ALREADY and, as the count check below shows, does
    // not empty the array.
    EXPECT_EQ(va->Begin(), MCOM_E_ALREADY);
    EXPECT_EQ(va->AppendVertexInt2D(1, 2), MCOM_OK);
    EXPECT_EQ(va->End(), MCOM_OK);
    EXPECT_FALSE(va->IsOpen());
    EXPECT_EQ(va->VertexCount(), 1) << "End does not empty the array";
    // End on an array that is already closed still succeeds.
    EXPECT_EQ(va->End(), MCOM_OK);
    EXPECT_EQ(va->Begin(), MCOM_OK);
    // Count 0 here shows that the next Begin resets the count kept by End.
    EXPECT_EQ(va->VertexCount(), 0) << "Begin empties it";
    va->Release();
}

TEST_F(VertexArrayTest, XyFormatStoresInt16PairsAndDropsZ) {
    VertexArray* va = Make(0x1, 16);
    ASSERT_NE(va, nullptr);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2D(1, 2), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt3D(3, 4, 99), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2_2D(-5, 6), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2_3D(7, -8, 99), MCOM_OK);
    // Floats are truncated toward zero: 2.9 becomes 2, -2.9 becomes -2, and below -0.5 becomes 0
    // and 100.99 becomes 100.
    EXPECT_EQ(va->AppendVertexFloat2D(2.9f, -2.9f), MCOM_OK);
    EXPECT_EQ(va->AppendVertexFloat3D(-0.5f, 100.99f, 5.0f), MCOM_OK);
    const int16_t s3[6] = {10, 11, 99, 12, 13, 99};
    EXPECT_EQ(va->AppendShort3(2, s3), MCOM_OK);
    const int16_t s2[2] = {14, 15};
    EXPECT_EQ(va->AppendShort2(1, s2), MCOM_OK);
    // Only the low 16 bits are kept: 70000 - 65536 = 4464, and -70000 becomes -4464.
    const int32_t i2[2] = {70000, -70000};  // low 16 bits kept
    EXPECT_EQ(va->AppendInt2(1, i2), MCOM_OK);
    const int32_t i3[3] = {16, 17, 99};
    EXPECT_EQ(va->AppendInt3(1, i3), MCOM_OK);
    // Floats out of int16 range are clamped, so 1e9 becomes 32767 and -1e9 becomes -32768, unlike
    // the wrapping of int32 input.
    const float f2[2] = {1e9f, -1e9f};  // clamped
    EXPECT_EQ(va->AppendFloat2(1, f2), MCOM_OK);
    // NaN is stored as 0 and 18.7 as 18; the z value 99.0 is dropped like every other z in this
    // two-component format.
    const float f3[3] = {std::numeric_limits<float>::quiet_NaN(), 18.7f, 99.0f};
    EXPECT_EQ(va->AppendFloat3(1, f3), MCOM_OK);
    // Thirteen appends in all: six single calls, two from AppendShort3 and one each from the five
    // other list calls.
    ASSERT_EQ(va->VertexCount(), 13);
    const int16_t expected[] = {1, 2, 3, 4, -5, 6, 7, -8, 2, -2, 0, 100, 10, 11, 12, 13, 14, 15,
                                4464, -4464, 16, 17, 32767, -32768, 0, 18};
    const int16_t* pos = va->Positions();
    ASSERT_NE(pos, nullptr);
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) EXPECT_EQ(pos[i], expected[i]) << i;
    // Two int16 per vertex, so 13 × 4 = 52 bytes.
    EXPECT_EQ(va->StreamBytes(VertexArray::kPosition), 13u * 4u);
    va->Release();
}

TEST_F(VertexArrayTest, ThreeComponentAndThirtyTwoBitPositions) {
    VertexArray* va = Make(0x2, 4);  // three int16
    ASSERT_NE(va, nullptr);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2D(1, 2), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt3D(3, 4, 5), MCOM_OK);
    ASSERT_EQ(va->VertexCount(), 2);
    const int16_t e16[] = {1, 2, 0, 3, 4, 5};
    // With three int16 per vertex, a 2D append stores z as 0.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(va->Positions()[i], e16[i]) << i;
    ASSERT_EQ(va->End(), MCOM_OK);

    ASSERT_EQ(va->SetFormat(0x4), MCOM_OK);  // three int32
    ASSERT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt3D(70000, -70000, 1), MCOM_OK);
    // 3e9 is clamped to the int32 maximum, -2.5 truncates to -2 and 1.5 to 1.
    EXPECT_EQ(va->AppendVertexFloat3D(3e9f, -2.5f, 1.5f), MCOM_OK);
    ASSERT_EQ(va->VertexCount(), 2);
    const uint8_t* p = va->StreamStart(VertexArray::kPosition);
    EXPECT_EQ(At<int32_t>(p, 0), 70000);
    EXPECT_EQ(At<int32_t>(p, 1), -70000);
    EXPECT_EQ(At<int32_t>(p, 2), 1);
    EXPECT_EQ(At<int32_t>(p, 3), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(At<int32_t>(p, 4), -2);
    EXPECT_EQ(At<int32_t>(p, 5), 1);
    ASSERT_EQ(va->End(), MCOM_OK);

    // p is still the pointer taken under format 0x4, so the reads below rely on Begin keeping the
    // same block when the vertex size drops from 12 to 8 bytes.
    ASSERT_EQ(va->SetFormat(0x5), MCOM_OK);  // two int32
    ASSERT_EQ(va->Begin(), MCOM_OK);
    const int16_t s3[3] = {-1, -2, -3};
    EXPECT_EQ(va->AppendShort3(1, s3), MCOM_OK);
    EXPECT_EQ(va->VertexCount(), 1);
    // int16 input is widened with its sign, and z = -3 is dropped for this two-component format.
    EXPECT_EQ(At<int32_t>(p, 0), -1);
    EXPECT_EQ(At<int32_t>(p, 1), -2);
    EXPECT_EQ(va->StreamBytes(VertexArray::kPosition), 8u);
    va->Release();
}

TEST_F(VertexArrayTest, AppendsBeyondCapacityOrBeforeBeginAreDropped) {
    VertexArray* va = Make(0x1, 2);
    ASSERT_NE(va, nullptr);
    // Before the first Begin there is no room, so appends fail with MCOM_E_NO_RESOURCE and store
    // nothing.
    EXPECT_EQ(va->AppendVertexInt2D(1, 1), MCOM_E_NO_RESOURCE) << "before the first Begin";
    const int16_t pts[10] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    EXPECT_EQ(va->AppendShort2(5, pts), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(va->VertexCount(), 0);

    ASSERT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2D(1, 1), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2D(2, 2), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2D(3, 3), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(va->VertexCount(), 2);
    ASSERT_EQ(va->End(), MCOM_OK);

    ASSERT_EQ(va->Begin(), MCOM_OK);
    // The list call writes vertices until the capacity of 2 is reached and then fails;
    // Positions()[2] is the x of the second vertex, 2.
    EXPECT_EQ(va->AppendShort2(5, pts), MCOM_E_NO_RESOURCE) << "the first two fit, the rest is dropped";
    EXPECT_EQ(va->VertexCount(), 2);
    EXPECT_EQ(va->Positions()[2], 2);
    ASSERT_EQ(va->End(), MCOM_OK);

    // Capacity 0: nothing fits.
    ASSERT_EQ(va->SetCapacity(0), MCOM_OK);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2D(1, 1), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(va->VertexCount(), 0);
    ASSERT_EQ(va->End(), MCOM_OK);
    // A negative capacity is accepted and behaves like 0.
    ASSERT_EQ(va->SetCapacity(-7), MCOM_OK);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendVertexInt2D(1, 1), MCOM_E_NO_RESOURCE);
    va->Release();
}

TEST_F(VertexArrayTest, NegativeCountsAndNullData) {
    VertexArray* va = Make(0x1 | 0x8 | 0x40 | 0x80, 4);
    ASSERT_NE(va, nullptr);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    const int16_t s[6] = {};
    // A count of zero or below succeeds and writes nothing, even with null data as in the next
    // line.
    EXPECT_EQ(va->AppendShort2(-1, s), MCOM_OK);
    EXPECT_EQ(va->AppendShort3(0, s), MCOM_OK);
    EXPECT_EQ(va->AppendInt2(-100, nullptr), MCOM_OK);
    // A positive count with null data is rejected with MCOM_E_BAD_ARGUMENT for every stream.
    EXPECT_EQ(va->AppendShort2(1, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(va->AppendFloat3(1, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(va->AppendNormalShort3(1, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(va->AppendColor4(1, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(va->AppendAuxInt2(1, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(va->AppendNormalInt3(-1, nullptr), MCOM_OK);
    EXPECT_EQ(va->VertexCount(), 0);
    // Every stream, the optional ones included, is still empty after the rejected and empty calls.
    for (int i = 0; i < VertexArray::kStreamCount; ++i) EXPECT_EQ(va->StreamBytes(i), 0u) << i;
    va->Release();
}

TEST_F(VertexArrayTest, OptionalStreams) {
    VertexArray* va = Make(0x1 | 0x8 | 0x40 | 0x80, 8);
    ASSERT_NE(va, nullptr);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    // Normals: three int16.
    EXPECT_EQ(va->AppendNormalInt(1, -2, 70000), MCOM_OK);
    // Floats truncate toward zero: 0.9, -1.9 and 2.5 become 0, -1 and 2.
    EXPECT_EQ(va->AppendNormalFloat(0.9f, -1.9f, 2.5f), MCOM_OK);
    const int16_t ns[3] = {4, 5, 6};
    EXPECT_EQ(va->AppendNormalShort3(1, ns), MCOM_OK);
    const int32_t ni[3] = {7, 8, 9};
    EXPECT_EQ(va->AppendNormalInt3(1, ni), MCOM_OK);
    const float nf[3] = {10.5f, 11.5f, -12.5f};
    EXPECT_EQ(va->AppendNormalFloat3(1, nf), MCOM_OK);
    const int8_t nb[3] = {-1, 0, 127};
    // Signed bytes are widened with their sign, so -1 stays -1.
    EXPECT_EQ(va->AppendNormalByte3(1, nb), MCOM_OK);
    ASSERT_EQ(va->StreamBytes(VertexArray::kNormal), 6u * 6u);
    const int16_t en[] = {1, -2, 4464, 0, -1, 2, 4, 5, 6, 7, 8, 9, 10, 11, -12, -1, 0, 127};
    const uint8_t* n = va->StreamStart(VertexArray::kNormal);
    for (size_t i = 0; i < sizeof(en) / sizeof(en[0]); ++i) EXPECT_EQ(At<int16_t>(n, i), en[i]) << i;

    // Colours: four bytes r, g, b, a.
    EXPECT_EQ(va->AppendColor(0x1ff, 2, 3), MCOM_OK);
    // Alpha 0x180 keeps its low byte, 0x80; the RawTableSlots test shows the same wrap with 260
    // giving 4.
    EXPECT_EQ(va->AppendColorA(4, 5, 6, 0x180), MCOM_OK);
    const uint8_t rgb[3] = {7, 8, 9};
    EXPECT_EQ(va->AppendColor3(1, rgb), MCOM_OK);
    const uint8_t rgba[4] = {10, 11, 12, 13};
    EXPECT_EQ(va->AppendColor4(1, rgba), MCOM_OK);
    const uint32_t argb[1] = {0x80102030u};
    // The packed word is split from ARGB order into r, g, b, a: 0x80102030 becomes 0x10, 0x20,
    // 0x30, 0x80.
    EXPECT_EQ(va->AppendColorARGB(1, argb), MCOM_OK);
    ASSERT_EQ(va->StreamBytes(VertexArray::kColor), 5u * 4u);
    const uint8_t ec[] = {0xff, 2, 3, 0xff, 4, 5, 6, 0x80, 7, 8, 9, 0xff, 10, 11, 12, 13, 0x10, 0x20, 0x30, 0x80};
    const uint8_t* c = va->StreamStart(VertexArray::kColor);
    for (size_t i = 0; i < sizeof(ec); ++i) EXPECT_EQ(c[i], ec[i]) << i;

    // Auxiliary: two int32.
    EXPECT_EQ(va->AppendAuxInt(1, -2), MCOM_OK);
    // Aux floats also truncate: 1.5 and -2.5 become 1 and -2.
    EXPECT_EQ(va->AppendAuxFloat(1.5f, -2.5f), MCOM_OK);
    const int16_t as[2] = {-3, 4};
    EXPECT_EQ(va->AppendAuxShort2(1, as), MCOM_OK);
    const int32_t ai[2] = {70000, -70000};
    EXPECT_EQ(va->AppendAuxInt2(1, ai), MCOM_OK);
    const float af[2] = {5e9f, 6.75f};
    // 5e9 is clamped to the int32 maximum, and 6.75 becomes 6.
    EXPECT_EQ(va->AppendAuxFloat2(1, af), MCOM_OK);
    const uint8_t ab[2] = {200, 7};
    // The bytes are unsigned, so 200 stays 200.
    EXPECT_EQ(va->AppendAuxByte2(1, ab), MCOM_OK);
    ASSERT_EQ(va->StreamBytes(VertexArray::kAux), 6u * 8u);
    const int32_t ea[] = {1, -2, 1, -2, -3, 4, 70000, -70000, std::numeric_limits<int32_t>::max(), 6, 200, 7};
    const uint8_t* a = va->StreamStart(VertexArray::kAux);
    for (size_t i = 0; i < sizeof(ea) / sizeof(ea[0]); ++i) EXPECT_EQ(At<int32_t>(a, i), ea[i]) << i;

    // The optional streams fill independently of the position stream, so VertexCount stays 0.
    EXPECT_EQ(va->VertexCount(), 0) << "only the position stream counts vertices";
    va->Release();
}

// Shows which stream flags take precedence when more than one is set, and that each optional
// stream is also bounded by the capacity.
TEST_F(VertexArrayTest, StreamPrecedenceAndWideNormals) {
    VertexArray* va = Make(0x1 | 0x8 | 0x10 | 0x20 | 0x40, 2);
    ASSERT_NE(va, nullptr);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendNormalInt(70000, -1, 2), MCOM_OK);
    // 3e10 is clamped to the int32 maximum and -7.9 truncates to -7; these are elements 4 and 5,
    // the second normal's y and z.
    EXPECT_EQ(va->AppendNormalFloat(1.5f, 3e10f, -7.9f), MCOM_OK);
    EXPECT_EQ(va->AppendNormalInt(1, 1, 1), MCOM_E_NO_RESOURCE) << "capacity 2";
    ASSERT_EQ(va->StreamBytes(VertexArray::kNormal), 2u * 12u) << "0x10 takes precedence: int32";
    const uint8_t* n = va->StreamStart(VertexArray::kNormal);
    EXPECT_EQ(At<int32_t>(n, 0), 70000);
    EXPECT_EQ(At<int32_t>(n, 4), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(At<int32_t>(n, 5), -7);
    EXPECT_EQ(va->AppendColorA(1, 2, 3, 4), MCOM_OK);
    // Three-byte colours drop the alpha argument.
    EXPECT_EQ(va->StreamBytes(VertexArray::kColor), 3u) << "0x20 takes precedence: three bytes";
    const uint32_t argb[1] = {0xff112233u};
    // In three-byte form the ARGB word gives 0x11, 0x22, 0x33, and its alpha 0xff is dropped.
    EXPECT_EQ(va->AppendColorARGB(1, argb), MCOM_OK);
    const uint8_t* c = va->StreamStart(VertexArray::kColor);
    const uint8_t ec[] = {1, 2, 3, 0x11, 0x22, 0x33};
    for (size_t i = 0; i < sizeof(ec); ++i) EXPECT_EQ(c[i], ec[i]) << i;
    va->Release();
}

TEST_F(VertexArrayTest, DisabledStreamsDoNothing) {
    VertexArray* va = Make(0x1, 4);
    ASSERT_NE(va, nullptr);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    const int16_t s[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t b[8] = {};
    EXPECT_EQ(va->AppendNormalInt(1, 2, 3), MCOM_OK);
    EXPECT_EQ(va->AppendNormalShort3(2, s), MCOM_OK);
    EXPECT_EQ(va->AppendColor(1, 2, 3), MCOM_OK);
    EXPECT_EQ(va->AppendColor4(2, b), MCOM_OK);
    EXPECT_EQ(va->AppendAuxInt(1, 2), MCOM_OK);
    EXPECT_EQ(va->AppendAuxShort2(3, s), MCOM_OK);
    // A stream that is not enabled ignores the call and reads no data, so even null returns
    // MCOM_OK.
    EXPECT_EQ(va->AppendNormalShort3(1, nullptr), MCOM_OK) << "not enabled: nothing is read";
    // The loop starts at 1, leaving stream 0 out of the check.
    for (int i = 1; i < VertexArray::kStreamCount; ++i) {
        EXPECT_EQ(va->StreamStart(i), nullptr) << i;
        EXPECT_EQ(va->StreamBytes(i), 0u) << i;
    }
    // A stream enabled after Begin has no room until the next Begin.
    ASSERT_EQ(va->SetFormat(0x1 | 0x20), MCOM_OK);
    EXPECT_EQ(va->AppendColor(1, 2, 3), MCOM_E_NO_RESOURCE);
    ASSERT_EQ(va->End(), MCOM_OK);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendColor(1, 2, 3), MCOM_OK);
    EXPECT_EQ(va->StreamBytes(VertexArray::kColor), 3u);
    va->Release();
}

TEST_F(VertexArrayTest, BlocksGrowStayAndFailCleanly) {
    VertexArray* va = Make(0x1, 2);
    ASSERT_NE(va, nullptr);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    const uint8_t* first = va->StreamStart(VertexArray::kPosition);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(va->End(), MCOM_OK);
    ASSERT_EQ(va->SetCapacity(1), MCOM_OK);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    // Begin keeps the existing block when it is large enough for the new capacity rather than
    // reallocating.
    EXPECT_EQ(va->StreamStart(VertexArray::kPosition), first) << "a large enough block stays";
    EXPECT_EQ(va->AppendVertexInt2D(1, 1), MCOM_OK);
    // The block still has room for two vertices, but appends stop at the capacity of 1.
    EXPECT_EQ(va->AppendVertexInt2D(2, 2), MCOM_E_NO_RESOURCE) << "room is the capacity, not the block";
    ASSERT_EQ(va->End(), MCOM_OK);
    ASSERT_EQ(va->SetCapacity(2048), MCOM_OK);
    ASSERT_EQ(va->Begin(), MCOM_OK);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(va->AppendVertexInt2D(i, -i), MCOM_OK) << i;
    EXPECT_EQ(va->VertexCount(), 2048);
    // Element 2 × 2047 is the x of the last vertex, 2047.
    EXPECT_EQ(va->Positions()[2 * 2047], 2047);
    ASSERT_EQ(va->End(), MCOM_OK);

    // A block that cannot be had: MCOM_E_NO_RESOURCE, the stream emptied, the array not open.
    ASSERT_EQ(va->SetCapacity(std::numeric_limits<int32_t>::max()), MCOM_OK);
    EXPECT_EQ(va->Begin(), MCOM_E_NO_RESOURCE);
    EXPECT_FALSE(va->IsOpen());
    EXPECT_EQ(va->StreamStart(VertexArray::kPosition), nullptr);
    EXPECT_EQ(va->VertexCount(), 0);
    EXPECT_EQ(va->AppendVertexInt2D(1, 1), MCOM_E_NO_RESOURCE);
    ASSERT_EQ(va->SetCapacity(4), MCOM_OK);
    ASSERT_EQ(va->SetFormat(0x1 | 0x80), MCOM_OK);
    // After LeaveRoom(0), Begin cannot get its blocks and fails; the budget is restored on the
    // next line and the same Begin then succeeds.
    LeaveRoom(0);
    EXPECT_EQ(va->Begin(), MCOM_E_NO_RESOURCE);
    ZEP_Set_Budget(Handle(), kAllocatorBudget);
    EXPECT_EQ(va->Begin(), MCOM_OK);
    EXPECT_EQ(va->AppendAuxInt(1, 2), MCOM_OK);
    va->Release();
}

// Calls the operations through SlotOf, which takes the function at a slot index of the object's
// table and passes the object as the first argument, checking that each slot is bound to the
// expected operation.
TEST_F(VertexArrayTest, RawTableSlots) {
    VertexArray* va = Make(2, 0);
    ASSERT_NE(va, nullptr);
    void* p = static_cast<IVertexArray*>(va);
    using IntFn = int32_t (*)(void*, int32_t);
    using OutFn = int32_t (*)(void*, int32_t*);
    using NoArgFn = int32_t (*)(void*);
    using Int2Fn = int32_t (*)(void*, int32_t, int32_t);
    using Int3Fn = int32_t (*)(void*, int32_t, int32_t, int32_t);
    using Float2Fn = int32_t (*)(void*, float, float);
    using Short3Fn = int32_t (*)(void*, int32_t, const int16_t*);
    using Color4Fn = int32_t (*)(void*, int32_t, int32_t, int32_t, int32_t);
    using AuxFloatFn = int32_t (*)(void*, float, float);

    // Slot 4 sets the format and slot 5 the capacity, and slots 6 and 7 below read them back.
    EXPECT_EQ(SlotOf<IntFn>(p, 4)(p, 0x1 | 0x40 | 0x80), MCOM_OK);
    EXPECT_EQ(SlotOf<IntFn>(p, 5)(p, 8), MCOM_OK);
    int32_t v = 0;
    EXPECT_EQ(SlotOf<OutFn>(p, 6)(p, &v), MCOM_OK);
    // 0x1 | 0x40 | 0x80 = 0xc1.
    EXPECT_EQ(v, 0xc1);
    EXPECT_EQ(SlotOf<OutFn>(p, 7)(p, &v), MCOM_OK);
    EXPECT_EQ(v, 8);
    // Slot 8 behaves as Begin, so a second call returns MCOM_E_ALREADY.
    EXPECT_EQ(SlotOf<NoArgFn>(p, 8)(p), MCOM_OK);
    EXPECT_EQ(SlotOf<NoArgFn>(p, 8)(p), MCOM_E_ALREADY);
    EXPECT_EQ(SlotOf<Int2Fn>(p, 10)(p, 1, 2), MCOM_OK);
    EXPECT_EQ(SlotOf<Int3Fn>(p, 11)(p, 3, 4, 5), MCOM_OK);
    EXPECT_EQ(SlotOf<Int2Fn>(p, 12)(p, 5, 6), MCOM_OK);
    EXPECT_EQ(SlotOf<Int3Fn>(p, 13)(p, 7, 8, 9), MCOM_OK);
    // 9.9 and -10.9 truncate to 9 and -10.
    EXPECT_EQ(SlotOf<Float2Fn>(p, 14)(p, 9.9f, -10.9f), MCOM_OK);
    const int16_t pts[6] = {11, 12, 0, 13, 14, 0};
    // The z values in this list are dropped, because the format stores two int16.
    EXPECT_EQ(SlotOf<Short3Fn>(p, 17)(p, 2, pts), MCOM_OK) << "the canvas point lists";
    // Slots 10 to 14 added one vertex each and slot 17 added two, seven in all, which slot 9
    // closes like End.
    EXPECT_EQ(SlotOf<Color4Fn>(p, 29)(p, 1, 2, 3, 260), MCOM_OK);
    EXPECT_EQ(SlotOf<AuxFloatFn>(p, 34)(p, 2.5f, -3.5f), MCOM_OK);
    EXPECT_EQ(SlotOf<NoArgFn>(p, 9)(p), MCOM_OK);
    ASSERT_EQ(va->VertexCount(), 7);
    const int16_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10, 11, 12, 13, 14};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(va->Positions()[i], expected[i]) << i;
    const uint8_t* c = va->StreamStart(VertexArray::kColor);
    EXPECT_EQ(c[3], 4) << "alpha 260 modulo 256";
    const uint8_t* a = va->StreamStart(VertexArray::kAux);
    EXPECT_EQ(At<int32_t>(a, 0), 2);
    EXPECT_EQ(At<int32_t>(a, 1), -3);
    // Slot 2 returns 0 and frees the streams, so no Release follows and TearDown finds no leak.
    EXPECT_EQ(SlotOf<NoArgFn>(p, 2)(p), 0) << "destroy frees the streams";
}

}  // namespace
