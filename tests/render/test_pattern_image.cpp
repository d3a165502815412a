// Pattern images: SetImage sizing and copies, converted rows per painter format, stale
// conversions dropped by SetImage, refusals and the raw operation table.
#include <cstring>
#include <vector>

#include "RawSlots.h"
#include "support/AllocatorFixture.h"
#include "render/PatternImage.h"
#include "render/PixelFormat.h"

using namespace vfw;
using render_test::SlotOf;

namespace {

// Fixture that snapshots the Display memory statistics after the base setup and compares bytes and
// blocks again at teardown. Every test must therefore Release each image it makes, and any pixel
// or conversion block an image still holds at that point shows up as a leak.
class PatternImageTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        baseline_ = VfwMemoryStats(MemoryCategory::Display);
    }
    void TearDown() override {
        const MemoryStats now = VfwMemoryStats(MemoryCategory::Display);
        EXPECT_EQ(now.bytes, baseline_.bytes) << "Display memory leaked";
        EXPECT_EQ(now.blocks, baseline_.blocks);
        AllocatorTest::TearDown();
    }

    // Goes through the public factory and narrows the returned interface pointer to the
    // implementation by casting to IImage first, which is the pointer type the factory hands out.
    // It returns null when the factory reports anything other than MCOM_OK, so callers only need
    // the ASSERT_NE that follows.
    static PatternImage* Make() {
        void* out = nullptr;
        if (CreatePatternImage(IID_IMAGE, &out) != MCOM_OK) return nullptr;
        return static_cast<PatternImage*>(static_cast<IImage*>(out));
    }

    // Reads element index of type T from an untyped block with memcpy rather than a typed pointer,
    // so unaligned or differently typed blocks read correctly. The index counts elements, not
    // bytes: At<uint16_t>(p, 31) reads bytes 62 and 63.
    template <class T>
    static T At(const void* block, size_t index) {
        T v;
        std::memcpy(&v, static_cast<const uint8_t*>(block) + index * sizeof(T), sizeof(T));
        return v;
    }

    MemoryStats baseline_{};
};

// A 32 x 32 image of 32-bit words: pixel (x, y) = 0xAARRGGBB with distinct channels.
std::vector<uint32_t> Argb32x32() {
    // Alpha and red are both x * 8, green is y * 8 and blue is (x ^ y) * 8, so no channel exceeds
    // 31 * 8 = 248 or spills into its neighbour. For example, pixel (31, 0) is 0xf8f800f8, the
    // value hand-checked in the ARGB8888 conversion test.
    std::vector<uint32_t> px(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) px[y * 32 + x] = (x * 8u) << 24 | (x * 8u) << 16 | (y * 8u) << 8 | (x ^ y) * 8u;
    return px;
}

// 32-bit formats give rows of width * 4 with no padding, while 16- and 24-bit rows round up to a
// multiple of 4 bytes. For example, format 4 with width 1 has 3 bytes rounded up to 4, and width 4
// has exactly 12.
TEST_F(PatternImageTest, SetImageSizesRowsByFormat) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    // 4096 bytes is far more than the largest case reads, which is 2 rows of 12 bytes.
    std::vector<uint8_t> data(4096, 0x5a);
    struct Case {
        int32_t format, width, row, pixel;
    };
    const Case cases[] = {
        {0, 3, 12, 4}, {5, 3, 12, 4}, {6, 3, 12, 4}, {12, 3, 12, 4},  // 32-bit words
        {1, 3, 8, 2},  {2, 1, 4, 2},  {3, 4, 8, 2},                   // 16-bit, rows to 4 bytes
        {4, 3, 12, 3}, {4, 1, 4, 3},  {4, 4, 12, 3},                  // 24-bit, rows to 4 bytes
    };
    for (const Case& c : cases) {
        ASSERT_EQ(img->SetImage(c.width, 2, c.format, data.data()), MCOM_OK) << c.format;
        EXPECT_EQ(img->Format(), c.format);
        EXPECT_EQ(img->Width(), c.width);
        EXPECT_EQ(img->Height(), 2);
        EXPECT_EQ(img->RowSize(), c.row) << c.format << " width " << c.width;
        EXPECT_EQ(img->PixelSize(), c.pixel) << c.format;
        ASSERT_NE(img->StoredPixels(), nullptr);
        // BlockOf reports a slot as it stands without building anything, unlike PatternRows. Only
        // the slot of the source format holds a block. Because one image serves every case, this
        // also shows that each SetImage empties the slot of the previous case's format.
        EXPECT_EQ(img->StoredPixels(), img->BlockOf(c.format));
        for (int f = 0; f < PatternImage::kBlockCount; ++f) {
            if (f != c.format) {
                EXPECT_EQ(img->BlockOf(f), nullptr) << f;
            }
        }
    }
    img->Release();
}

TEST_F(PatternImageTest, SetImageCopiesHeightTimesRowSize) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    uint8_t data[24];
    for (int i = 0; i < 24; ++i) data[i] = static_cast<uint8_t>(i + 1);
    // Width 3 in RGB565 is 6 bytes, rounded up to 8, so three rows copy all 24 bytes, including
    // the padding the caller supplied.
    ASSERT_EQ(img->SetImage(3, 3, PIXEL_RGB565, data), MCOM_OK);  // 3 rows of 8 bytes
    EXPECT_EQ(std::memcmp(img->StoredPixels(), data, 24), 0);
    // Changing the caller's array after the call must not reach the stored pixels.
    data[0] = 99;
    EXPECT_EQ(At<uint8_t>(img->StoredPixels(), 0), 1) << "a copy, not the caller's array";
    img->Release();
}

TEST_F(PatternImageTest, BadInputLeavesImageUnchanged) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    std::vector<uint32_t> px = Argb32x32();
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_ARGB8888, px.data()), MCOM_OK);
    const void* stored = img->StoredPixels();
    // Builds a conversion before the refusals so the test can show that no refused call drops it.
    const void* rows565 = img->PatternRows(PIXEL_RGB565);
    ASSERT_NE(rows565, nullptr);
    EXPECT_EQ(img->SetImage(32, 32, PIXEL_ARGB8888, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(img->SetImage(0, 32, PIXEL_ARGB8888, px.data()), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(img->SetImage(32, 0, PIXEL_ARGB8888, px.data()), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(img->SetImage(-1, 32, PIXEL_ARGB8888, px.data()), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(img->SetImage(32, -1, PIXEL_ARGB8888, px.data()), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(img->SetImage(32, 32, -1, px.data()), MCOM_E_BAD_ARGUMENT);
    // Format 13 is refused, while 12 is accepted in the sizing test above.
    EXPECT_EQ(img->SetImage(32, 32, 13, px.data()), MCOM_E_BAD_ARGUMENT);
    // These sizes come back as MCOM_E_BAD_ARGUMENT rather than MCOM_E_NO_RESOURCE, so they are
    // caught by the size check before any allocation is tried. For example, 65536 x 32768 x 4
    // bytes is 8 GiB.
    EXPECT_EQ(img->SetImage(INT32_MAX, 1, PIXEL_ARGB8888, px.data()), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(img->SetImage(65536, 32768, PIXEL_ARGB8888, px.data()), MCOM_E_BAD_ARGUMENT) << "8 GiB";
    EXPECT_EQ(img->SetImage(INT32_MAX, INT32_MAX, PIXEL_RGB888, px.data()), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(img->StoredPixels(), stored);
    EXPECT_EQ(img->Width(), 32);
    EXPECT_EQ(img->Format(), PIXEL_ARGB8888);
    EXPECT_EQ(img->BlockOf(PIXEL_RGB565), rows565) << "conversions survive a refused SetImage";

    // No memory for a larger copy: refused, unchanged.
    std::vector<uint32_t> big(64 * 64, 7);
    // With no room left, a larger image needs a new block and cannot get one. A same-size image
    // would reuse the existing block, as a later test shows, which is why 64 x 64 is used here.
    LeaveRoom(0);
    EXPECT_EQ(img->SetImage(64, 64, PIXEL_ARGB8888, big.data()), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(img->StoredPixels(), stored);
    EXPECT_EQ(img->Width(), 32);
    // Element 33 is pixel (1, 1). Its old value shows that the pixel data, and not only the block
    // pointer, survived the failed call.
    EXPECT_EQ(At<uint32_t>(img->StoredPixels(), 33), px[33]);
    img->Release();
}

// PatternRows needs stored pixels, at least 1024 of them, and a target of format 1, 3 or 5. Any
// other case gives null.
TEST_F(PatternImageTest, NoRowsWithoutPixelsSmallImagesOrOtherFormats) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    EXPECT_FALSE(img->HasPixels());
    for (int32_t f : {1, 3, 5}) EXPECT_EQ(img->PatternRows(f), nullptr) << "no stored pixels";
    std::vector<uint32_t> px(32 * 32, 0x12345678u);
    ASSERT_EQ(img->SetImage(32, 31, PIXEL_ARGB8888, px.data()), MCOM_OK);
    for (int32_t f : {1, 3, 5}) EXPECT_EQ(img->PatternRows(f), nullptr) << "fewer than 32 x 32 pixels";
    // 1024 x 1 still counts as enough, so the limit is on the total pixel count and not on each
    // side being 32.
    ASSERT_EQ(img->SetImage(1024, 1, PIXEL_ARGB8888, px.data()), MCOM_OK);
    EXPECT_NE(img->PatternRows(PIXEL_RGB565), nullptr) << "1024 pixels are enough to stay inside";
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_ARGB8888, px.data()), MCOM_OK);
    // Format 5 is left out of this list because, with an ARGB8888 source, asking for it returns
    // the stored copy.
    for (int32_t f : {0, 2, 4, 6, 7, 12, -1, 13}) EXPECT_EQ(img->PatternRows(f), nullptr) << f;
    img->Release();
}

// For an ARGB8888 source, the two 16-bit targets get newly built blocks, while the 8888 target is
// the stored block itself.
TEST_F(PatternImageTest, Argb8888SourceConvertsPerTarget) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    const std::vector<uint32_t> px = Argb32x32();
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_ARGB8888, px.data()), MCOM_OK);
    const void* r1555 = img->PatternRows(PIXEL_ARGB1555);
    const void* r565 = img->PatternRows(PIXEL_RGB565);
    const void* r8888 = img->PatternRows(PIXEL_ARGB8888);
    ASSERT_NE(r1555, nullptr);
    ASSERT_NE(r565, nullptr);
    EXPECT_EQ(r8888, img->StoredPixels()) << "same format: the stored copy";
    for (size_t r = 0; r < 32; ++r) {
        for (size_t c = 0; c < 32; ++c) {
            const uint32_t src = px[r * 32 + c];
            // Converted blocks are packed at 32 pixels per row with no padding, so pixel (c, r) is
            // element r * 32 + c.
            const size_t i = r * 32 + c;  // row r starts at r x 32 pixels
            // Pattern rows use the 1555 conversion that drops alpha, not ArgbTo1555, so bit 15 is
            // always clear here.
            ASSERT_EQ(At<uint16_t>(r1555, i), ArgbTo1555NoAlpha(src)) << r << "," << c;
            ASSERT_EQ(At<uint16_t>(r565, i), ArgbTo565(src)) << r << "," << c;
            ASSERT_EQ(At<uint32_t>(r8888, i), src);
        }
    }
    // Hand-checked: pixel (31, 0) = 0xf8f800f8 -> 1555 without alpha 0x7c1f, 565 0xf81f.
    EXPECT_EQ(At<uint16_t>(r1555, 31), 0x7c1f);
    EXPECT_EQ(At<uint16_t>(r565, 31), 0xf81f);
    // A second request returns the cached block instead of building it again.
    EXPECT_EQ(img->PatternRows(PIXEL_ARGB1555), r1555) << "built once";
    img->Release();
}

TEST_F(PatternImageTest, SixteenBitSourcesConvertPerTarget) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    std::vector<uint16_t> px(32 * 32);
    // Fills the pixels with varied bit patterns, then overwrites the first three with values
    // checked by hand below.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint16_t>(i * 0x9e37u);
    px[0] = 0x03e0;  // 1555 pure green
    px[1] = 0xfc00;  // 1555 opaque red
    px[2] = 0xffff;

    // ARGB1555 source.
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_ARGB1555, px.data()), MCOM_OK);
    const void* a3 = img->PatternRows(PIXEL_ARGB1555);
    const void* a1 = img->PatternRows(PIXEL_RGB565);
    const void* a5 = img->PatternRows(PIXEL_ARGB8888);
    EXPECT_EQ(a3, img->StoredPixels());
    ASSERT_NE(a1, nullptr);
    ASSERT_NE(a5, nullptr);
    // Pixel 0 is 1555 green 31, which widens to 31 << 3 = 0xf8 in the green byte with alpha 0.
    // Pixel 1 has bit 15 set, so it gets alpha 0xff and red 0xf8.
    EXPECT_EQ(At<uint32_t>(a5, 0), 0x0000f800u);
    EXPECT_EQ(At<uint32_t>(a5, 1), 0xfff80000u);
    // 565 green is the 1555 green shifted up one bit with a zero low bit, so 0x03e0 becomes 0x07c0
    // and 0xffff becomes 0xffdf.
    EXPECT_EQ(At<uint16_t>(a1, 0), 0x07c0);
    EXPECT_EQ(At<uint16_t>(a1, 1), 0xf800);
    EXPECT_EQ(At<uint16_t>(a1, 2), 0xffdf);
    for (size_t i = 0; i < px.size(); ++i) {
        ASSERT_EQ(At<uint16_t>(a1, i), Pixel1555To565(px[i])) << i;
        ASSERT_EQ(At<uint32_t>(a5, i), Pixel1555To8888(px[i])) << i;
    }

    // RGB565 source: to 1555 keeps the upper five green bits; to 8888 gives 0.
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_RGB565, px.data()), MCOM_OK);
    const void* b3 = img->PatternRows(PIXEL_ARGB1555);
    const void* b5 = img->PatternRows(PIXEL_ARGB8888);
    EXPECT_EQ(img->PatternRows(PIXEL_RGB565), img->StoredPixels());
    ASSERT_NE(b3, nullptr);
    ASSERT_NE(b5, nullptr);
    // 0xffff read as 565 keeps every five-bit channel full with alpha clear, giving 0x7fff.
    EXPECT_EQ(At<uint16_t>(b3, 2), 0x7fff);
    for (size_t i = 0; i < px.size(); ++i) {
        ASSERT_EQ(At<uint16_t>(b3, i), Pixel565To1555(px[i])) << i;
        ASSERT_EQ(At<uint32_t>(b5, i), 0u) << i;
    }

    // RGB555 source: bit 15 ignored.
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_RGB555, px.data()), MCOM_OK);
    const void* c3 = img->PatternRows(PIXEL_ARGB1555);
    const void* c5 = img->PatternRows(PIXEL_ARGB8888);
    ASSERT_NE(c3, nullptr);
    ASSERT_NE(c5, nullptr);
    EXPECT_EQ(At<uint16_t>(c3, 1), 0x7c00);
    EXPECT_EQ(At<uint32_t>(c5, 1), 0x00f80000u);
    img->Release();
}

TEST_F(PatternImageTest, TwentyFourBitSourceWithPaddedRowsConvertsPacked) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    // 33 x 32 pixels of 3 bytes: rows of 99 bytes padded to 100.
    const int w = 33, h = 32, row = 100;
    // The 0xcc padding bytes must never appear in a converted pixel.
    std::vector<uint8_t> data(static_cast<size_t>(row) * h, 0xcc);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &data[static_cast<size_t>(y) * row + x * 3];
            p[0] = static_cast<uint8_t>(x * 7);   // R
            p[1] = static_cast<uint8_t>(y * 5);   // G
            p[2] = static_cast<uint8_t>(x + y);   // B
        }
    ASSERT_EQ(img->SetImage(w, h, PIXEL_RGB888, data.data()), MCOM_OK);
    EXPECT_EQ(img->RowSize(), row);
    const void* t3 = img->PatternRows(PIXEL_ARGB1555);
    const void* t1 = img->PatternRows(PIXEL_RGB565);
    const void* t5 = img->PatternRows(PIXEL_ARGB8888);
    ASSERT_NE(t3, nullptr);
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(t5, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t r = static_cast<uint8_t>(x * 7), g = static_cast<uint8_t>(y * 5),
                          b = static_cast<uint8_t>(x + y);
            // Converted rows are packed at width 33, so the index ignores the 100-byte source row.
            const size_t i = static_cast<size_t>(y) * w + x;  // packed: no padding
            ASSERT_EQ(At<uint16_t>(t3, i), Rgb24To1555(r, g, b)) << x << "," << y;
            ASSERT_EQ(At<uint16_t>(t1, i), Rgb24To565(r, g, b)) << x << "," << y;
            ASSERT_EQ(At<uint32_t>(t5, i), Rgb24To8888(r, g, b)) << x << "," << y;
        }
    // Pixel (0, 0) has all colour bytes at 0, so only the opaque alpha is left. A 24-bit source
    // always converts to alpha 0xff.
    EXPECT_EQ(At<uint32_t>(t5, 0), 0xff000000u);
    img->Release();
}

TEST_F(PatternImageTest, SetImageDropsStaleConversionsAndReusesLargeEnoughBlock) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    std::vector<uint32_t> red(32 * 32, 0xffff0000u);
    std::vector<uint32_t> blue(32 * 32, 0xff0000ffu);
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_ARGB8888, red.data()), MCOM_OK);
    const void* stored = img->StoredPixels();
    const void* old1555 = img->PatternRows(PIXEL_ARGB1555);
    ASSERT_NE(old1555, nullptr);
    // Opaque red converts to 1555 red 31 with the alpha dropped: 0x7c00.
    EXPECT_EQ(At<uint16_t>(old1555, 0), 0x7c00);
    ASSERT_NE(img->PatternRows(PIXEL_RGB565), nullptr);

    ASSERT_EQ(img->SetImage(32, 32, PIXEL_ARGB8888, blue.data()), MCOM_OK);
    EXPECT_EQ(img->StoredPixels(), stored) << "same size: the block is reused";
    // A new SetImage empties every conversion slot even when size and format are unchanged, so no
    // pattern is ever built from old pixels.
    EXPECT_EQ(img->BlockOf(PIXEL_ARGB1555), nullptr) << "stale conversion dropped";
    EXPECT_EQ(img->BlockOf(PIXEL_RGB565), nullptr);
    const void* new1555 = img->PatternRows(PIXEL_ARGB1555);
    ASSERT_NE(new1555, nullptr);
    // Blue gives 0x001f, which shows the rebuilt block comes from the new pixels.
    EXPECT_EQ(At<uint16_t>(new1555, 0), 0x001f);

    // A smaller image of another format moves into the same block.
    std::vector<uint16_t> small(32 * 32, 0xf800);
    // 32 x 32 RGB565 is 2048 bytes, which fits in the 4096-byte block. The block moves to the
    // RGB565 slot and the ARGB8888 slot empties.
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_RGB565, small.data()), MCOM_OK);
    EXPECT_EQ(img->StoredPixels(), stored);
    EXPECT_EQ(img->BlockOf(PIXEL_RGB565), stored);
    EXPECT_EQ(img->BlockOf(PIXEL_ARGB8888), nullptr);
    EXPECT_EQ(img->BlockOf(PIXEL_ARGB1555), nullptr);
    // 565 red 0xf800 converts to 1555 0x7c00 at every index.
    EXPECT_EQ(At<uint16_t>(img->PatternRows(PIXEL_ARGB1555), 5), 0x7c00);

    // A larger one needs a new block; the stored block and conversions go.
    std::vector<uint32_t> big(64 * 64, 0xff00ff00u);
    // 64 x 64 x 4 = 16384 bytes is more than the old 4096-byte block can hold.
    ASSERT_EQ(img->SetImage(64, 64, PIXEL_ARGB8888, big.data()), MCOM_OK);
    EXPECT_EQ(img->BlockOf(PIXEL_RGB565), nullptr);
    EXPECT_EQ(img->BlockOf(PIXEL_ARGB1555), nullptr);
    // Element 4095 is the last of the 64 x 64 pixels, and opaque green converts to 565 0x07e0.
    EXPECT_EQ(At<uint16_t>(img->PatternRows(PIXEL_RGB565), 4095), 0x07e0);
    img->Release();
}

TEST_F(PatternImageTest, ConversionAllocationFailureGivesNull) {
    PatternImage* img = Make();
    ASSERT_NE(img, nullptr);
    std::vector<uint32_t> px = Argb32x32();
    ASSERT_EQ(img->SetImage(32, 32, PIXEL_ARGB8888, px.data()), MCOM_OK);
    LeaveRoom(0);
    EXPECT_EQ(img->PatternRows(PIXEL_RGB565), nullptr);
    // The same-format request returns the stored block, so it succeeds even with no room left.
    EXPECT_EQ(img->PatternRows(PIXEL_ARGB8888), img->StoredPixels()) << "needs no allocation";
    // Restores the fixture's budget. The earlier failure is not remembered, so the next request
    // builds the block.
    ZEP_Set_Budget(Handle(), kAllocatorBudget);
    EXPECT_NE(img->PatternRows(PIXEL_RGB565), nullptr) << "built on a later ask";
    img->Release();
}

TEST_F(PatternImageTest, FactoryAndRawTable) {
    // Seeded non-null so the test can see the factory write null when it fails.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreatePatternImage(IID_IMAGE, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(CreatePatternImage(IID_SURFACE, &out), MCOM_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(CreatePatternImage(IID_COMPONENT, &out), MCOM_OK);
    auto* img = static_cast<PatternImage*>(static_cast<IImage*>(static_cast<IComponent*>(out)));
    EXPECT_EQ(img->RefCount(), 1);

    // SlotOf calls entries of the operation table directly through the interface pointer, with
    // that pointer as the first argument. Slot 4 is SetImage, and slots 1 and 2 add and drop a
    // reference, returning the new count.
    void* p = static_cast<IImage*>(img);
    using SetImageFn = int32_t (*)(void*, int32_t, int32_t, int32_t, const void*);
    using RefFn = int32_t (*)(void*);
    std::vector<uint32_t> px = Argb32x32();
    EXPECT_EQ(SlotOf<SetImageFn>(p, 4)(p, 32, 32, PIXEL_ARGB8888, px.data()), MCOM_OK);
    EXPECT_EQ(img->Width(), 32);
    EXPECT_EQ(SlotOf<SetImageFn>(p, 4)(p, 32, 32, PIXEL_ARGB8888, nullptr), MCOM_E_BAD_ARGUMENT);
    ASSERT_NE(img->PatternRows(PIXEL_RGB565), nullptr);
    EXPECT_EQ(SlotOf<RefFn>(p, 1)(p), 2);
    EXPECT_EQ(SlotOf<RefFn>(p, 2)(p), 1);
    // The last release destroys the image, and the teardown check shows its stored and converted
    // blocks were freed with it.
    EXPECT_EQ(SlotOf<RefFn>(p, 2)(p), 0) << "destroy frees every block";

    LeaveRoom(0);
    out = reinterpret_cast<void*>(0x1);
    // With no room, even the image record cannot be allocated, and the factory writes null.
    EXPECT_EQ(CreatePatternImage(IID_IMAGE, &out), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
