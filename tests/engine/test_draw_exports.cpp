// Drawing exports on a canvas over a bare surface: what reaches the pixels, alpha included, and
// what the exports answer for canvases they cannot draw on.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "layers/Canvas.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "render/VertexArray.h"
#include "vfw.h"

using namespace vfw;

namespace {

constexpr int32_t kSide = 16;

// A canvas record pointing at the painter and vertex array of a 16x16 surface of one format.
class DrawExportTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        const int32_t desc[7] = {kSide, kSide, GetParam(), 1, 0, 0, 0};
        void* out = nullptr;
        ASSERT_EQ(CreateSurface(0, desc, nullptr, 4, IID_SURFACE, &out), MCOM_OK);
        surface_ = static_cast<Surface*>(static_cast<ISurface*>(out));
        IComponent* p = nullptr;
        ASSERT_EQ(surface_->CreatePainter(1, &p), MCOM_OK);
        painter_ = static_cast<IPainter*>(p);
        IComponent* a = nullptr;
        ASSERT_EQ(painter_->CreateVertexArray(&a), MCOM_OK);
        array_ = static_cast<IVertexArray*>(a);
        std::memset(&canvas_, 0, sizeof canvas_);
        canvas_.painter = painter_;
        canvas_.vertex_array = array_;
    }
    void TearDown() override {
        if (array_) array_->Release();
        if (painter_) painter_->Release();
        if (surface_) surface_->Release();
    }
    uint32_t Pixel(int x, int y) const {
        const SurfaceBuffer* b = surface_->Buffer(0);
        const uint8_t* p = b->pixels + y * b->stride + x * b->bytes_per_pixel;
        if (b->bytes_per_pixel == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // The pixels that differ from the surface's initial 0, as (x, y) pairs.
    std::vector<std::pair<int, int>> Drawn() const {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (Pixel(x, y) != 0) out.push_back({x, y});
        return out;
    }
    Surface* surface_ = nullptr;
    IPainter* painter_ = nullptr;
    IVertexArray* array_ = nullptr;
    ::Canvas canvas_;
};

// Red with a translucent alpha argument, as each format stores it after an even-odd fill: the
// alpha bit set (ARGB1555), the alpha byte 0xff (ARGB8888), or no alpha at all (RGB565).
uint32_t OpaqueRed(int32_t format) {
    switch (format) {
        case PIXEL_ARGB1555: return 0xFC00;
        case PIXEL_ARGB8888: return 0xFFFF0000u;
        default: return 0xF800;
    }
}

TEST_P(DrawExportTest, EvenOddFillCoversBothEdgesAndWritesOpaquePixels) {
    ASSERT_EQ(VFW_Set_Color(&canvas_, 255, 0, 0, 0x40), VFW_OK);
    const int16_t square[] = {2, 3, 7, 3, 7, 8, 2, 8};
    ASSERT_EQ(VFW_Fill_Even_Odd(&canvas_, 4, square), VFW_OK);
    std::vector<std::pair<int, int>> expected;
    for (int y = 3; y <= 8; ++y)
        for (int x = 2; x <= 7; ++x) expected.push_back({x, y});
    EXPECT_EQ(Drawn(), expected);
    EXPECT_EQ(Pixel(2, 3), OpaqueRed(GetParam()));
    EXPECT_EQ(Pixel(7, 8), OpaqueRed(GetParam()));
}

TEST_P(DrawExportTest, EvenOddFillDrawsNothingForTooFewPointsOrNone) {
    ASSERT_EQ(VFW_Set_Color(&canvas_, 255, 255, 255, 255), VFW_OK);
    const int16_t line[] = {1, 1, 9, 9, 1, 9};
    for (int32_t count : {INT_MIN, -1, 0, 2}) EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, count, line), VFW_OK) << count;
    for (int32_t count : {3, 4, INT_MAX}) EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, count, nullptr), VFW_OK) << count;
    EXPECT_TRUE(Drawn().empty());
}

TEST_P(DrawExportTest, EvenOddFillRefusesCanvasesItCannotDrawOn) {
    const int16_t square[] = {0, 0, 5, 0, 5, 5, 0, 5};
    EXPECT_EQ(VFW_Fill_Even_Odd(nullptr, 4, square), VFW_E_HANDLE);
    canvas_.vertex_array = nullptr;
    EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, 4, square), VFW_E_HANDLE);
    canvas_.vertex_array = array_;
    canvas_.painter = nullptr;
    EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, 4, square), VFW_E_HANDLE);
    EXPECT_TRUE(Drawn().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawExportTest, ::testing::Values(PIXEL_ARGB1555, PIXEL_RGB565, PIXEL_ARGB8888),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param == PIXEL_ARGB1555 ? std::string("ARGB1555")
                                    : info.param == PIXEL_RGB565 ? std::string("RGB565")
                                                                 : std::string("ARGB8888");
                         });

}  // namespace
