// Surfaces: layout, memory, initial contents, buffer selection, painter creation, the
// plane slots without a plane, and the raw operation table.
//
// The real painter factory (render/PainterFactoryImpl.cpp) is the lead's; this binary defines its
// own CreatePainterFor that hands out small fake painters, so the surface is tested on its own.
#include <cstring>
#include <vector>

#include "RawSlots.h"
#include "corelib.h"
#include "support/AllocatorFixture.h"
#include "render/PainterFactory.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"

using namespace vfw;
using render_test::SlotOf;

namespace {

// ---- the test-local painter factory ----

enum class FactoryMode { Fake, Null, WrongInterface };
// State shared by the test-local factory and the tests. SetUp resets all of it before each test,
// so call and destruction counts start at zero.
FactoryMode g_mode = FactoryMode::Fake;
int g_factory_calls = 0;
int g_fakes_destroyed = 0;
// Records the surface the factory was given, so a test can check the surface passes itself.
Surface* g_factory_surface = nullptr;

// Painter interface answering IID_PAINTER, with one extra slot whose fixed return value lets a
// test prove which object came back.
class IFakePainter : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_PAINTER;
    virtual int32_t Marker() = 0;  // slot 4

protected:
    ~IFakePainter() = default;
};

class FakePainter final : public ComponentImpl<FakePainter, IFakePainter> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;
    // Counts destructions so tests can see when the last reference to a fake goes away.
    ~FakePainter() { ++g_fakes_destroyed; }
    int32_t Marker() override { return 4242; }
};

// Answers only IID_COMPONENT and IID_IMAGE: the surface's query for IID_PAINTER fails.
class INotAPainter : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_IMAGE;

protected:
    ~INotAPainter() = default;
};

class NotAPainter final : public ComponentImpl<NotAPainter, INotAPainter> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;
    // Counted in the same total, so the failed-query test can see that the surface destroyed it.
    ~NotAPainter() { ++g_fakes_destroyed; }
};

}  // namespace

namespace vfw {
// Takes the place of the real painter factory in this binary. It counts the call and records the
// surface before any check, so a test can tell whether the surface called it at all. Non-drawable
// formats get null whatever the mode.
IComponent* CreatePainterFor(Surface* surface) {
    ++g_factory_calls;
    g_factory_surface = surface;
    if (!IsDrawableFormat(surface->Format())) return nullptr;
    switch (g_mode) {
        // Each mode returns a fresh component converted to its IComponent base. The WrongInterface
        // object later fails the surface's query for IID_PAINTER.
        case FactoryMode::Fake: return static_cast<IFakePainter*>(NewComponent<FakePainter>());
        case FactoryMode::Null: return nullptr;
        case FactoryMode::WrongInterface: return static_cast<INotAPainter*>(NewComponent<NotAPainter>());
    }
    return nullptr;
}
}  // namespace vfw

namespace {

// Fixture that resets the fake factory's globals, then applies the same Display leak check as the
// image tests. Every surface and painter a test makes must be released.
class SurfaceTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        g_mode = FactoryMode::Fake;
        g_factory_calls = 0;
        g_fakes_destroyed = 0;
        g_factory_surface = nullptr;
        baseline_ = VfwMemoryStats(MemoryCategory::Display);
    }
    void TearDown() override {
        const MemoryStats now = VfwMemoryStats(MemoryCategory::Display);
        EXPECT_EQ(now.bytes, baseline_.bytes) << "Display memory leaked";
        EXPECT_EQ(now.blocks, baseline_.blocks);
        AllocatorTest::TearDown();
    }

    // A surface made by the factory, asked for IID_SURFACE; null on failure.
    static Surface* Make(std::initializer_list<int32_t> d, void* memory = nullptr, int32_t alignment = 4,
                         int32_t owner = 0) {
        // Pads the list with zeros to kSurfaceDescriptionSize, so tests give only the leading
        // entries. Entry 2 is the format, entry 3 the buffer count and entry 6 the fill value, as
        // the description test shows.
        std::vector<int32_t> desc(d);
        desc.resize(kSurfaceDescriptionSize, 0);
        void* out = nullptr;
        if (CreateSurface(owner, desc.data(), memory, alignment, IID_SURFACE, &out) != MCOM_OK) return nullptr;
        return static_cast<Surface*>(static_cast<ISurface*>(out));
    }

    // Addresses a pixel through the buffer's stride and bytes per pixel, so it follows padded rows
    // and second buffers correctly.
    template <class T>
    static T PixelAt(const SurfaceBuffer* b, int x, int y) {
        T v;
        std::memcpy(&v, b->pixels + y * b->stride + x * b->bytes_per_pixel, sizeof(T));
        return v;
    }

    MemoryStats baseline_{};
};

// ---- layout ----

TEST_F(SurfaceTest, ThreeByOneRgb565HasRowSixAndOneBufferOfEight) {
    // Three RGB565 pixels make a 6-byte row, and the 6 bytes of pixels are rounded up to 8 for the
    // memory size.
    Surface* s = Make({3, 1, PIXEL_RGB565, 1, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->RowSize(), 6);
    EXPECT_EQ(s->MemorySize(), 8u) << "6 rounded up to a multiple of 4";
    EXPECT_EQ(s->BufferCount(), 1);
    EXPECT_TRUE(s->HasPixels());
    EXPECT_TRUE(s->OwnsMemory());
    const SurfaceBuffer* b = s->Buffer(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pixels, s->Memory());
    EXPECT_EQ(b->stride, 6);
    EXPECT_EQ(b->bytes_per_pixel, 2);
    EXPECT_EQ(b->width, 3);
    EXPECT_EQ(b->height, 1);
    EXPECT_EQ(s->Buffer(1), nullptr);
    EXPECT_EQ(s->Buffer(-1), nullptr);
    EXPECT_EQ(s->CurrentIndex(), 0);
    EXPECT_EQ(s->RefCount(), 1);
    s->Release();
}

// Rows are width times bytes per pixel with no padding, and only the total memory rounds up to 4.
// For example, 5 x 3 RGB555 is 10-byte rows and 30 bytes, rounded up to 32.
TEST_F(SurfaceTest, RowSizesFollowBitsPerPixelWithoutPadding) {
    struct Case {
        int32_t format, width, height, row, memory;
    };
    const Case cases[] = {
        {PIXEL_RGB555, 5, 3, 10, 32},   // 30 -> 32
        {PIXEL_ARGB1555, 2, 2, 4, 8},
        {PIXEL_RGB888, 3, 3, 12, 36},
        {PIXEL_ARGB8888, 1, 1, 4, 4},
        {PIXEL_INDEX8, 3, 3, 3, 12},    // 9 -> 12
    };
    for (const Case& c : cases) {
        Surface* s = Make({c.width, c.height, c.format, 1, 0, 0, 0});
        ASSERT_NE(s, nullptr) << c.format;
        EXPECT_EQ(s->RowSize(), c.row) << c.format;
        EXPECT_EQ(s->MemorySize(), static_cast<size_t>(c.memory)) << c.format;
        EXPECT_EQ(s->Buffer(0)->bytes_per_pixel, BitsPerPixel(c.format) / 8) << c.format;
        s->Release();
    }
}

TEST_F(SurfaceTest, SecondOwnBufferStartsAtNextMultipleOfFourAfterFirstPixels) {
    // 3 x 3 RGB565: row 6, pixels 18 bytes, buffer 20 bytes, total 40.
    Surface* s = Make({3, 3, PIXEL_RGB565, 2, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->MemorySize(), 40u);
    ASSERT_EQ(s->BufferCount(), 2);
    const SurfaceBuffer* b0 = s->Buffer(0);
    const SurfaceBuffer* b1 = s->Buffer(1);
    ASSERT_NE(b1, nullptr);
    // Buffer 0 has 18 bytes of pixels, and buffer 1 starts at the next multiple of 4, 20 bytes in.
    EXPECT_EQ(b1->pixels, b0->pixels + 20) << "base + 18 rounded up to a multiple of 4";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b1->pixels) % 4, 0u);
    EXPECT_EQ(b1->stride, 6);
    EXPECT_EQ(b1->bytes_per_pixel, 2);
    EXPECT_EQ(b1->width, 3);
    EXPECT_EQ(b1->height, 3);
    s->Release();
}

TEST_F(SurfaceTest, SecondBufferOfCreatorMemoryUsesCreatorAlignment) {
    // 3 x 3 RGB565: buffer 0 ends at base + 18; with alignment 64 buffer 1 starts at base + 64.
    alignas(64) static uint8_t memory[4096];
    Surface* s = Make({3, 3, PIXEL_RGB565, 2, 0, 0, 0}, memory, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->OwnsMemory());
    ASSERT_EQ(s->BufferCount(), 2);
    EXPECT_EQ(s->Buffer(0)->pixels, memory);
    EXPECT_EQ(s->Buffer(1)->pixels, memory + 64);
    s->Release();

    // An unaligned base: buffer 1 is at the first multiple of 16 at or after base + 18.
    Surface* t = Make({3, 3, PIXEL_RGB565, 2, 0, 0, 0}, memory + 4, 16);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Buffer(1)->pixels, memory + 32);
    t->Release();
}

TEST_F(SurfaceTest, CreatorMemoryKeepsSecondBufferBeyondCountTimesBufferSize) {
    // The S3C2443 case: buffers page-aligned by the creator, so buffer 1 ends past 2 x buffer size.
    // The creator vouches for its memory; the surface keeps both buffers.
    alignas(4096) static uint8_t frame[3 * 4096];
    // 50 x 30 x 2 bytes is 3000 bytes per buffer, so the memory size is 6000. Alignment 4096 still
    // puts buffer 1 at frame + 4096, past 6000, and the surface keeps it because the memory
    // belongs to the creator.
    Surface* s = Make({50, 30, PIXEL_RGB565, 2, 16, 0, 0}, frame, 4096);  // 3000 bytes per buffer
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->MemorySize(), 6000u);
    ASSERT_EQ(s->BufferCount(), 2);
    EXPECT_EQ(s->Buffer(1)->pixels, frame + 4096);
    s->Release();
}

// With its own 40-byte allocation, the surface keeps a second buffer only if it fits. Here it does
// not, so selecting buffer 1 is refused.
TEST_F(SurfaceTest, OwnMemoryDropsSecondBufferThatAlignmentPushesOutside) {
    // Own memory of 40 bytes; alignment 4096 would put buffer 1 at base + 4096: only buffer 0.
    Surface* s = Make({3, 3, PIXEL_RGB565, 2, 0, 0, 0}, nullptr, 4096);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->HasPixels());
    EXPECT_EQ(s->BufferCount(), 1);
    EXPECT_EQ(s->Buffer(1), nullptr);
    EXPECT_EQ(s->SelectBufferAndFlip(1), MCOM_E_BAD_ARGUMENT);
    s->Release();
}

TEST_F(SurfaceTest, BufferCountAboveTwoSizesMemoryButOnlyTwoBuffersExist) {
    // A count of 3 sizes the memory for three 64-byte buffers, but records exist only for buffers
    // 0 and 1. Entry 6 is the fill value checked below.
    Surface* s = Make({4, 4, PIXEL_ARGB8888, 3, 0, 0, 0x11223344});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->MemorySize(), 3u * 64u);
    EXPECT_EQ(s->BufferCount(), 2);
    EXPECT_EQ(s->Buffer(2), nullptr);
    // Every buffer of the total memory is filled, including the third that has no record.
    const uint8_t* m = s->Memory();
    for (size_t i = 0; i < s->MemorySize(); i += 4) {
        uint32_t v;
        std::memcpy(&v, m + i, 4);
        ASSERT_EQ(v, 0x11223344u) << i;
    }
    s->Release();
}

TEST_F(SurfaceTest, ZeroTotalAllocatesNothingButSucceeds) {
    // Each description gives a total of zero, from a format with no pixel size, a zero side, or a
    // buffer count below one. The call still succeeds with no pixel memory.
    for (auto d : {std::vector<int32_t>{8, 8, PIXEL_INDEX4, 1, 0, 0, 0},
                   std::vector<int32_t>{8, 8, 0, 1, 0, 0, 0}, std::vector<int32_t>{8, 8, 42, 2, 0, 0, 0},
                   std::vector<int32_t>{0, 8, PIXEL_RGB565, 1, 0, 0, 0},
                   std::vector<int32_t>{8, 0, PIXEL_ARGB1555, 2, 0, 0, 0xff},
                   std::vector<int32_t>{8, 8, PIXEL_RGB565, 0, 0, 0, 0},
                   std::vector<int32_t>{8, 8, PIXEL_RGB565, -3, 0, 0, 0}}) {
        void* out = nullptr;
        ASSERT_EQ(CreateSurface(0, d.data(), nullptr, 4, IID_SURFACE, &out), MCOM_OK) << d[2] << " " << d[3];
        auto* s = static_cast<Surface*>(static_cast<ISurface*>(out));
        EXPECT_FALSE(s->HasPixels());
        EXPECT_EQ(s->MemorySize(), 0u);
        ASSERT_NE(s->Buffer(0), nullptr) << "buffer 0 always exists";
        EXPECT_EQ(s->Buffer(0)->pixels, nullptr);
        // A count above 1 gives two buffer records and anything else gives one, including 0 and
        // -3.
        EXPECT_EQ(s->BufferCount(), d[3] > 1 ? 2 : 1);
        if (d[3] > 1) {
            EXPECT_EQ(s->Buffer(1)->pixels, nullptr);
        }
        s->Release();
    }
}

TEST_F(SurfaceTest, HugeOrNegativeSizesAreRefusedWithoutAllocation) {
    // Every size here is refused with MCOM_E_NO_RESOURCE, and the record already allocated for the
    // surface is freed, as the block count after each call shows.
    const std::vector<int32_t> refused[] = {
        {-1, 10, PIXEL_RGB565, 1, 0, 0, 0},
        {10, -1, PIXEL_RGB565, 1, 0, 0, 0},
        {INT32_MIN, INT32_MIN, PIXEL_ARGB8888, 1, 0, 0, 0},
        {INT32_MAX, INT32_MAX, PIXEL_ARGB8888, 1, 0, 0, 0},   // would overflow 64 bits if multiplied
        {INT32_MAX, 1, PIXEL_ARGB8888, 1, 0, 0, 0},           // one row of 8 GiB
        {100000, 100000, PIXEL_ARGB8888, 1, 0, 0, 0},         // 40 GB
        {8192, 8193, PIXEL_ARGB8888, 1, 0, 0, 0},             // just above 256 MiB
        {1024, 1024, PIXEL_ARGB8888, 65, 0, 0, 0},            // 65 x 4 MiB
        {16, 16, PIXEL_RGB565, INT32_MAX, 0, 0, 0},           // count x size beyond 32 bits
        {INT32_MAX, INT32_MAX, PIXEL_RGB565, 0, 0, 0, 0},     // refused even without a buffer
    };
    for (const auto& d : refused) {
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CreateSurface(0, d.data(), nullptr, 4, IID_SURFACE, &out), MCOM_E_NO_RESOURCE)
            << d[0] << "x" << d[1] << " count " << d[3];
        EXPECT_EQ(out, nullptr);
        const MemoryStats now = VfwMemoryStats(MemoryCategory::Display);
        EXPECT_EQ(now.blocks, baseline_.blocks) << "the record is freed";
    }
    // Exactly 256 MiB is accepted (the pages are only reserved and committed, not touched: RGB565).
    Surface* s = Make({8192, 8192, PIXEL_RGB565, 2, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->MemorySize(), size_t{256} << 20);
    s->Release();
}

// ---- memory ----

TEST_F(SurfaceTest, OwnMemoryIsReleasedOnDestroy) {
    Surface* s = Make({16, 16, PIXEL_RGB565, 2, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    uint8_t* base = s->Memory();
    ASSERT_NE(base, nullptr);
    // Writing at both ends shows the whole range is committed and writable.
    base[0] = 1;  // committed read-write
    base[s->MemorySize() - 1] = 1;
    EXPECT_EQ(s->Release(), 0);
    // A return of 0 here shows the surface already released its own reservation on destroy.
    EXPECT_EQ(Core_Virtual_Free(base, 0, CORE_MEM_RELEASE), 0) << "the reservation is already gone";
}

TEST_F(SurfaceTest, CreatorMemoryIsNeverFreed) {
    // Memory the creator reserved itself: still reserved after the surface is gone.
    void* memory = Core_Virtual_Alloc(nullptr, 4096, CORE_MEM_RESERVE | CORE_MEM_COMMIT, CORE_PAGE_READWRITE);
    ASSERT_NE(memory, nullptr);
    Surface* s = Make({16, 16, PIXEL_ARGB8888, 1, 0, 0, 0x55667788}, memory);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->OwnsMemory());
    EXPECT_EQ(s->Memory(), memory);
    s->Release();
    uint32_t v;
    std::memcpy(&v, memory, 4);
    EXPECT_EQ(v, 0x55667788u) << "still readable";
    // A return of 1 shows the reservation was still live, so the surface left the creator's memory
    // alone.
    EXPECT_EQ(Core_Virtual_Free(memory, 0, CORE_MEM_RELEASE), 1) << "the surface did not release it";

    // Heap and stack memory of the creator (ASan reports any free or release of these).
    std::vector<uint8_t> heap(16 * 16 * 2);
    Surface* h = Make({16, 16, PIXEL_RGB565, 1, 0, 0, 0}, heap.data());
    ASSERT_NE(h, nullptr);
    h->Release();
    uint8_t stack[64];
    Surface* t = Make({4, 4, PIXEL_ARGB1555, 1, 0, 0, 0xff}, stack);
    ASSERT_NE(t, nullptr);
    t->Release();
    EXPECT_EQ(stack[0], 0xff);
}

// ---- initial contents ----

TEST_F(SurfaceTest, Argb1555StartsWithGreyFromClearColour) {
    // For ARGB1555, only the low byte of entry 6 matters: its top five bits become red, green and
    // blue, with alpha clear. 0xff gives 0x7fff, 0x00 gives 0, and 0x88 gives 0x11, so the fill is
    // 0x0421 * 0x11.
    Surface* white = Make({5, 3, PIXEL_ARGB1555, 2, 0, 0, 0x000000ff});
    ASSERT_NE(white, nullptr);
    Surface* black = Make({5, 3, PIXEL_ARGB1555, 2, 0, 0, 0x00ffff00});
    ASSERT_NE(black, nullptr);
    Surface* mid = Make({5, 3, PIXEL_ARGB1555, 1, 0, 0, 0x12345688});  // (0x88 >> 3) & 0x1f = 0x11
    ASSERT_NE(mid, nullptr);
    for (int i = 0; i < 2; ++i) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(PixelAt<uint16_t>(white->Buffer(i), x, y), 0x7fff);
                EXPECT_EQ(PixelAt<uint16_t>(black->Buffer(i), x, y), 0x0000);
            }
        }
    }
    EXPECT_EQ(PixelAt<uint16_t>(mid->Buffer(0), 4, 2), 0x0421 * 0x11);
    // Every 16-bit word of the total memory, padding included.
    for (size_t i = 0; i < white->MemorySize(); i += 2) {
        uint16_t v;
        std::memcpy(&v, white->Memory() + i, 2);
        ASSERT_EQ(v, 0x7fff) << i;
    }
    white->Release();
    black->Release();
    mid->Release();
}

TEST_F(SurfaceTest, Argb8888StartsWithClearColourOthersUntouched) {
    // ARGB8888 buffers are filled with entry 6 as a whole 32-bit word, alpha included.
    Surface* s = Make({3, 2, PIXEL_ARGB8888, 2, 0, 0, static_cast<int32_t>(0x80a0b0c0u)});
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt<uint32_t>(s->Buffer(i), x, y), 0x80a0b0c0u);
    s->Release();

    // Other formats keep what they were given: fresh pages read as zero, creator memory as it was.
    Surface* r = Make({3, 2, PIXEL_RGB565, 1, 0, 0, 0xff});
    ASSERT_NE(r, nullptr);
    // RGB565 is not filled, and fresh own memory reads as zero even though entry 6 is 0xff.
    for (size_t i = 0; i < r->MemorySize(); ++i) EXPECT_EQ(r->Memory()[i], 0);
    r->Release();
    uint8_t memory[64];
    std::memset(memory, 0xab, sizeof(memory));
    // For these formats, creator memory keeps its bytes through both creation and destruction.
    for (int32_t format : {PIXEL_RGB565, PIXEL_RGB555, PIXEL_RGB888, PIXEL_INDEX8}) {
        Surface* c = Make({2, 2, format, 1, 0, 0, 0xff}, memory);
        ASSERT_NE(c, nullptr);
        c->Release();
        for (uint8_t b : memory) ASSERT_EQ(b, 0xab) << format;
    }
}

TEST_F(SurfaceTest, CreatorMemoryIsFilledOnlyInItsBuffers) {
    alignas(32) uint8_t memory[128];
    std::memset(memory, 0xab, sizeof(memory));
    // 2 x 2 ARGB8888, two buffers, alignment 32: buffer 0 at 0..15, buffer 1 at 32..47.
    Surface* s = Make({2, 2, PIXEL_ARGB8888, 2, 0, 0, 0x01020304}, memory, 32);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Buffer(1)->pixels, memory + 32);
    for (int i = 0; i < 128; ++i) {
        const bool in_buffer = i < 16 || (i >= 32 && i < 48);
        if (!in_buffer) {
            EXPECT_EQ(memory[i], 0xab) << i;
        }
    }
    EXPECT_EQ(PixelAt<uint32_t>(s->Buffer(1), 1, 1), 0x01020304u);
    s->Release();
}

// ---- interface operations ----

TEST_F(SurfaceTest, DescriptionSizeAndOwner) {
    // The last factory argument, 99, comes back from Owner(). All seven description entries,
    // including 4 and 5, are returned as given.
    Surface* s = Make({7, 5, PIXEL_RGB565, 2, 16, 3, 0x00abcdef}, nullptr, 4, 99);
    ASSERT_NE(s, nullptr);
    int32_t d[7] = {};
    EXPECT_EQ(s->GetDescription(d), MCOM_OK);
    const int32_t expected[7] = {7, 5, PIXEL_RGB565, 2, 16, 3, 0x00abcdef};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(d[i], expected[i]) << i;
    EXPECT_EQ(s->GetDescription(nullptr), MCOM_E_BAD_ARGUMENT);
    int32_t w = 0, h = 0;
    EXPECT_EQ(s->GetSize(&w, &h), MCOM_OK);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(s->GetSize(&w, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->GetSize(nullptr, &h), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->Owner(), 99);
    EXPECT_EQ(s->Format(), PIXEL_RGB565);
    s->Release();
}

TEST_F(SurfaceTest, SelectBufferRules) {
    Surface* s = Make({4, 4, PIXEL_RGB565, 2, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    // SelectBufferAndPlace takes a buffer index and four more values. Only the index is checked:
    // it must name an existing buffer record.
    EXPECT_EQ(s->SelectBufferAndPlace(1, 1, 2, 3, 4), MCOM_OK);
    EXPECT_EQ(s->CurrentIndex(), 1);
    EXPECT_EQ(s->CurrentBuffer(), s->Buffer(1));
    EXPECT_EQ(s->SelectBufferAndPlace(2, 0, 0, 0, 0), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->SelectBufferAndPlace(-1, 0, 0, 0, 0), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->CurrentIndex(), 1) << "a refused index changes nothing";
    EXPECT_EQ(s->SelectBufferAndFlip(0), MCOM_OK);
    EXPECT_EQ(s->CurrentIndex(), 0);
    EXPECT_EQ(s->SelectBufferAndFlip(2), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->SelectBufferAndFlip(-1), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->CurrentIndex(), 0);
    s->Release();

    Surface* one = Make({4, 4, PIXEL_RGB565, 1, 0, 0, 0});
    ASSERT_NE(one, nullptr);
    // A surface with one buffer refuses index 1 in both select calls.
    EXPECT_EQ(one->SelectBufferAndFlip(1), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(one->SelectBufferAndPlace(1, 0, 0, 0, 0), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(one->SelectBufferAndFlip(0), MCOM_OK);
    one->Release();
}

TEST_F(SurfaceTest, PlaneSlotsWithoutPlaneAndUnsupportedSlots) {
    Surface* s = Make({4, 4, PIXEL_RGB565, 2, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->SelectBufferAndFlip(1), MCOM_OK);
    int32_t index = -1, x = -1, y = -1, w = -1, h = -1;
    // With no plane attached, GetPlaneInfo reports the current buffer index and zeros for position
    // and size.
    EXPECT_EQ(s->GetPlaneInfo(&index, &x, &y, &w, &h), MCOM_OK);
    EXPECT_EQ(index, 1) << "the current buffer";
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    index = -1;
    EXPECT_EQ(s->GetPlaneInfo(&index, nullptr, nullptr, nullptr, nullptr), MCOM_OK);
    EXPECT_EQ(index, 1);
    // Null is accepted for every output except the index, but null for all of them is refused.
    EXPECT_EQ(s->GetPlaneInfo(nullptr, nullptr, nullptr, nullptr, nullptr), MCOM_E_BAD_ARGUMENT);
    x = -1;
    EXPECT_EQ(s->GetSourceRect(&x, nullptr, nullptr, nullptr), MCOM_OK);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(s->GetSourceRect(nullptr, nullptr, nullptr, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->SetSourceRect(1, 2, 3, 4), MCOM_OK);
    void* out = reinterpret_cast<void*>(0x1);
    // Reserved16 returns MCOM_E_NO_MEMORY and writes null through a valid pointer, but refuses a
    // null pointer.
    EXPECT_EQ(s->Reserved16(&out), MCOM_E_NO_MEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(s->Reserved16(nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->NotSupported10(), MCOM_E_NOT_SUPPORTED);
    EXPECT_EQ(s->NotSupported11(), MCOM_E_NOT_SUPPORTED);
    EXPECT_EQ(s->NotSupported12(), MCOM_E_NOT_SUPPORTED);
    EXPECT_EQ(s->NotSupported13(), MCOM_E_NOT_SUPPORTED);
    EXPECT_EQ(s->NotSupported17(), MCOM_E_NOT_SUPPORTED);
    s->Release();
}

TEST_F(SurfaceTest, RawTableSlots) {
    Surface* s = Make({6, 2, PIXEL_ARGB8888, 2, 0, 0, 0}, nullptr, 4, 0);
    ASSERT_NE(s, nullptr);
    void* p = static_cast<ISurface*>(s);
    // The ISurface pointer equals the object pointer, so the table sits at the start of the
    // object.
    ASSERT_EQ(p, static_cast<void*>(s)) << "the operation table is the first word";
    using QueryFn = int32_t (*)(void*, const uint32_t*, void**);
    using DescFn = int32_t (*)(void*, int32_t*);
    using PlaneInfoFn = int32_t (*)(void*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);
    using PlaceFn = int32_t (*)(void*, int32_t, int32_t, int32_t, int32_t, int32_t);
    using IndexFn = int32_t (*)(void*, int32_t);
    using NoArgFn = int32_t (*)(void*);
    using SizeFn = int32_t (*)(void*, int32_t*, int32_t*);
    using PainterFn = int32_t (*)(void*, int32_t, IComponent**);
    using Reserved16Fn = int32_t (*)(void*, void**);
    using CountFn = int32_t (*)(void*);

    for (uint32_t id : {IID_COMPONENT, IID_SURFACE}) {
        void* out = nullptr;
        EXPECT_EQ(SlotOf<QueryFn>(p, 0)(p, &id, &out), MCOM_OK) << id;
        EXPECT_EQ(out, p);
        // Each successful query adds a reference, so slot 2 drops it to keep the count at 1 for
        // the final releases.
        SlotOf<CountFn>(p, 2)(p);
    }
    for (uint32_t id : {IID_RUNNABLE, IID_PAINTER, IID_PALETTE}) {
        void* out = nullptr;
        EXPECT_EQ(SlotOf<QueryFn>(p, 0)(p, &id, &out), MCOM_E_NO_INTERFACE) << id;
    }
    int32_t d[7] = {};
    EXPECT_EQ(SlotOf<DescFn>(p, 4)(p, d), MCOM_OK);
    EXPECT_EQ(d[0], 6);
    EXPECT_EQ(d[3], 2);
    // Slot 6 places and selects buffer 1, slot 5 reports it, and slot 9 selects with a flip. Slots
    // 14, 15 and 16 match GetSize, CreatePainter and Reserved16 as called by name.
    EXPECT_EQ(SlotOf<PlaceFn>(p, 6)(p, 1, 0, 0, 6, 2), MCOM_OK);
    int32_t index = -1;
    EXPECT_EQ(SlotOf<PlaneInfoFn>(p, 5)(p, &index, nullptr, nullptr, nullptr, nullptr), MCOM_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(SlotOf<IndexFn>(p, 9)(p, 0), MCOM_OK);
    EXPECT_EQ(s->CurrentIndex(), 0);
    EXPECT_EQ(SlotOf<IndexFn>(p, 9)(p, 5), MCOM_E_BAD_ARGUMENT);
    for (int slot : {10, 11, 12, 13, 17}) EXPECT_EQ(SlotOf<NoArgFn>(p, slot)(p), MCOM_E_NOT_SUPPORTED) << slot;
    int32_t w = 0, h = 0;
    EXPECT_EQ(SlotOf<SizeFn>(p, 14)(p, &w, &h), MCOM_OK);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 2);
    IComponent* painter = nullptr;
    EXPECT_EQ(SlotOf<PainterFn>(p, 15)(p, 1, &painter), MCOM_OK);
    ASSERT_NE(painter, nullptr);
    painter->Release();
    void* reserved = nullptr;
    EXPECT_EQ(SlotOf<Reserved16Fn>(p, 16)(p, &reserved), MCOM_E_NO_MEMORY);
    // Slot 1 adds a reference and returns 2. The two releases then return 1 and 0, and reaching 0
    // destroys the surface.
    EXPECT_EQ(SlotOf<CountFn>(p, 1)(p), 2);
    EXPECT_EQ(SlotOf<CountFn>(p, 2)(p), 1);
    EXPECT_EQ(SlotOf<CountFn>(p, 2)(p), 0) << "destroyed through the table";
}

// ---- painter creation ----

TEST_F(SurfaceTest, CreatePainterArgumentsAndFormats) {
    Surface* s = Make({4, 4, PIXEL_RGB565, 1, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    IComponent* out = reinterpret_cast<IComponent*>(0x1);
    // The first argument 0 and a null output pointer are refused before the factory is ever
    // called.
    EXPECT_EQ(s->CreatePainter(0, &out), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(s->CreatePainter(1, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(g_factory_calls, 0);
    s->Release();

    // Non-drawable formats, including 0 and the out-of-range 9, get MCOM_E_NO_RESOURCE and a null
    // output without reaching the factory.
    for (int32_t format : {int32_t{PIXEL_RGB555}, int32_t{PIXEL_RGB888}, int32_t{PIXEL_INDEX8},
                           int32_t{PIXEL_INDEX4}, 0, 9}) {
        Surface* t = Make({4, 4, format, 1, 0, 0, 0});
        ASSERT_NE(t, nullptr) << format;
        out = reinterpret_cast<IComponent*>(0x1);
        EXPECT_EQ(t->CreatePainter(1, &out), MCOM_E_NO_RESOURCE) << format;
        EXPECT_EQ(out, nullptr) << format;
        t->Release();
    }
    EXPECT_EQ(g_factory_calls, 0) << "non-drawable formats never reach the factory";

    for (int32_t format : {PIXEL_RGB565, PIXEL_ARGB1555, PIXEL_ARGB8888}) {
        Surface* t = Make({4, 4, format, 1, 0, 0, 0});
        ASSERT_NE(t, nullptr) << format;
        IComponent* painter = nullptr;
        EXPECT_EQ(t->CreatePainter(7, &painter), MCOM_OK) << format;
        ASSERT_NE(painter, nullptr);
        EXPECT_EQ(g_factory_surface, t);
        auto* fake = static_cast<FakePainter*>(static_cast<IFakePainter*>(painter));
        // After the surface's query for IID_PAINTER, exactly one reference is left, so the single
        // Release below destroys the fake.
        EXPECT_EQ(fake->RefCount(), 1) << "one reference for the caller";
        EXPECT_EQ(fake->Marker(), 4242);
        EXPECT_EQ(painter->Release(), 0);
        t->Release();
    }
    // One fake per drawable format was made and destroyed.
    EXPECT_EQ(g_fakes_destroyed, 3);
}

TEST_F(SurfaceTest, CreatePainterFactoryFailures) {
    Surface* s = Make({4, 4, PIXEL_ARGB1555, 1, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    g_mode = FactoryMode::Null;
    IComponent* out = reinterpret_cast<IComponent*>(0x1);
    EXPECT_EQ(s->CreatePainter(1, &out), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_factory_calls, 1);

    g_mode = FactoryMode::WrongInterface;
    out = reinterpret_cast<IComponent*>(0x1);
    // The surface returns the error code of its failed query and destroys the object the factory
    // made.
    EXPECT_EQ(s->CreatePainter(1, &out), MCOM_E_NO_INTERFACE) << "the query's code";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_fakes_destroyed, 1) << "the painter that failed its query is destroyed";
    s->Release();
}

// Painter creation depends only on the format. A surface with a zero buffer count and no pixel
// memory still gets a painter.
TEST_F(SurfaceTest, PainterOnSurfaceWithoutPixelsIsStillMade) {
    Surface* s = Make({4, 4, PIXEL_RGB565, 0, 0, 0, 0});
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(s->HasPixels());
    IComponent* painter = nullptr;
    EXPECT_EQ(s->CreatePainter(1, &painter), MCOM_OK);
    ASSERT_NE(painter, nullptr);
    painter->Release();
    s->Release();
}

// ---- the factory ----

TEST_F(SurfaceTest, FactoryArgumentsQueryAndRecordFailure) {
    const int32_t d[7] = {4, 4, PIXEL_RGB565, 1, 0, 0, 0};
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreateSurface(0, nullptr, nullptr, 4, IID_SURFACE, &out), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(CreateSurface(0, d, nullptr, 4, IID_SURFACE, nullptr), MCOM_E_BAD_ARGUMENT);

    // Asked for an interface it does not have: destroyed, the query's code returned.
    out = reinterpret_cast<void*>(0x1);
    // A surface asked for an interface it lacks is destroyed before returning, so Display blocks
    // are back at the baseline.
    EXPECT_EQ(CreateSurface(0, d, nullptr, 4, IID_PAINTER, &out), MCOM_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Display).blocks, baseline_.blocks);

    // IID_COMPONENT is the same pointer with a count of 1.
    ASSERT_EQ(CreateSurface(0, d, nullptr, 4, IID_COMPONENT, &out), MCOM_OK);
    auto* s = static_cast<Surface*>(static_cast<ISurface*>(static_cast<IComponent*>(out)));
    EXPECT_EQ(s->RefCount(), 1);
    s->Release();

    // No room for the record.
    LeaveRoom(0);
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreateSurface(0, d, nullptr, 4, IID_SURFACE, &out), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SurfaceTest, NonPositiveAlignmentIsTreatedAsFour) {
    for (int32_t alignment : {0, -8}) {
        // Alignments of 0 and -8 both act as 4, so buffer 1 lands at base + 20, as with the
        // default.
        Surface* s = Make({3, 3, PIXEL_RGB565, 2, 0, 0, 0}, nullptr, alignment);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->BufferCount(), 2);
        EXPECT_EQ(s->Buffer(1)->pixels, s->Buffer(0)->pixels + 20);
        s->Release();
    }
}

}  // namespace
