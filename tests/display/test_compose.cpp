// Composition of the planes into the driver's frame, the start-up logo phase and the capture.
// The logo phase is process-wide state, so this binary starts with it.
#include <cstring>
#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "LogoFiles.h"
#include "display/Display.h"
#include "display/GdiDriver.h"
#include "display/ScreenDevice.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"

using namespace vfw;

namespace {

constexpr int32_t W = 800;
constexpr int32_t H = 480;

class ComposeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        // A long frame period: the presentation thread stays out of the way of these calls.
        display_ = Display::Create(nullptr, "<Screen><surfaceCnt>3<surfaceCnt/><vsync>5000<vsync/><render>GDI<render/><Screen/>");
        ASSERT_NE(display_, nullptr);
        screen_ = display_->Screen();
        gdi_ = static_cast<GdiDriver*>(screen_->Driver());
        ASSERT_NE(gdi_, nullptr);
        ASSERT_EQ(gdi_->FrameWidth(), W);
        ASSERT_EQ(gdi_->FrameHeight(), H);
    }
    void TearDown() override {
        for (Surface* s : surfaces_) s->Release();
        if (display_) display_->Release();
    }

    // A surface of the display filled with one value.
    Surface* MakeSurface(int32_t width, int32_t height, int32_t format, uint32_t value) {
        const int32_t desc[7] = {width, height, format, 1, 0, 0, 0};
        IComponent* out = nullptr;
        EXPECT_EQ(display_->CreateSurface(0, desc, &out), MCOM_OK);
        auto* s = static_cast<Surface*>(static_cast<ISurface*>(out));
        SurfaceBuffer* b = s->Buffer(0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = b->pixels + y * b->stride + x * b->bytes_per_pixel;
                if (b->bytes_per_pixel == 2) {
                    const uint16_t v = static_cast<uint16_t>(value);
                    std::memcpy(p, &v, 2);
                } else {
                    std::memcpy(p, &value, 4);
                }
            }
        surfaces_.push_back(s);
        return s;
    }
    Plane* Show(int32_t index, Surface* s, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
        Plane* p = screen_->PlaneAt(index);
        p->AttachSurface(s);
        p->SetPlacement(x, y, sx, sy, sw, sh);
        p->SetVisible(1);
        return p;
    }
    uint16_t Frame(int32_t x, int32_t y) const { return gdi_->FramePixels()[y * W + x]; }
    int CountFrame(uint16_t v) const {
        int n = 0;
        for (int32_t i = 0; i < W * H; ++i) n += gdi_->FramePixels()[i] == v;
        return n;
    }

    TempRoot root_;
    Display* display_ = nullptr;
    ScreenDevice* screen_ = nullptr;
    GdiDriver* gdi_ = nullptr;
    std::vector<Surface*> surfaces_;
};

TEST_F(ComposeTest, LogoIsShownUntilTheTopPlaneIsFirstVisible) {
    // Logo: the file's last row (the picture's top) in palette entry 1 (red), the rest entry 0 (blue).
    logofiles::Palette palette{};
    palette[0] = {0xFF, 0x00, 0x00, 0};
    palette[1] = {0x00, 0x00, 0xFF, 0};
    logofiles::BmpShape shape;
    shape.width = W;
    shape.height = H;
    const auto bmp = logofiles::MakeBmp(shape, palette, [](int32_t, int32_t row) { return row == H - 1 ? 1 : 0; });
    root_.Write("Skin/800480/Logo/Background.bmp", std::string(bmp.begin(), bmp.end()));

    Show(0, MakeSurface(W, H, PIXEL_RGB565, 0x07E0), 0, 0, 0, 0, W, H);  // green, bottom plane
    screen_->Compose();
    EXPECT_EQ(Frame(0, 0), 0xF800) << "top row of the frame from the file's last row";
    EXPECT_EQ(Frame(5, 1), 0x001F);
    EXPECT_EQ(CountFrame(0x07E0), 0) << "nothing but the logo";

    // The logo is drawn once per process; later logo frames only present.
    gdi_->FramePixels()[0] = 0x1234;
    screen_->Compose();
    EXPECT_EQ(Frame(0, 0), 0x1234);

    // Once the top plane is visible, the planes are composed, and from then on even when it hides.
    Show(2, MakeSurface(4, 4, PIXEL_ARGB1555, 0x0000), 0, 0, 0, 0, 4, 4);  // transparent
    screen_->Compose();
    EXPECT_EQ(CountFrame(0x07E0), W * H);
    screen_->PlaneAt(0)->AttachSurface(MakeSurface(W, H, PIXEL_RGB565, 0x001F));
    screen_->PlaneAt(2)->SetVisible(0);
    screen_->Compose();
    EXPECT_EQ(CountFrame(0x001F), W * H);
}

TEST_F(ComposeTest, BackgroundFillAndPlaneOrder) {
    screen_->SetBackgroundColor(0xFF, 0x80, 0x40);  // 0xFC08 in RGB565
    // Plane 0 invisible: the background is filled; plane 1 drawn over it, clipped at the left.
    Show(1, MakeSurface(10, 10, PIXEL_RGB565, 0xF800), -4, 5, 0, 0, 10, 10);
    screen_->Compose();
    EXPECT_EQ(Frame(0, 5), 0xF800);
    EXPECT_EQ(Frame(5, 14), 0xF800);
    EXPECT_EQ(Frame(6, 5), 0xFC08) << "the 4 leftmost columns fell off the frame";
    EXPECT_EQ(Frame(0, 15), 0xFC08);
    EXPECT_EQ(CountFrame(0xF800), 6 * 10);

    // Plane 0 visible but its source rectangle leaves its surface: background first, then the
    // plane (cut to its surface); plane 2 ARGB8888 half-transparent red over it.
    Show(0, MakeSurface(20, 20, PIXEL_RGB565, 0x001F), 100, 100, 10, 10, 20, 20);
    Show(2, MakeSurface(2, 2, PIXEL_ARGB8888, 0x80FF0000u), 100, 100, 0, 0, 2, 2);
    screen_->Compose();
    EXPECT_EQ(Frame(99, 100), 0xFC08);
    EXPECT_EQ(Frame(109, 109), 0x001F);
    EXPECT_EQ(Frame(110, 110), 0xFC08) << "the source rectangle was cut to 10 x 10";
    // (0xFF * 0x80 + 0 * 0x7F) >> 8 = 0x7F red; blue (0xF8 * 0x7F) >> 8 = 0x7B.
    EXPECT_EQ(Frame(100, 100), static_cast<uint16_t>(((0x7F & 0xF8) << 8) | (0x7B >> 3)));
}

TEST_F(ComposeTest, CaptureIsBottomRowFirstAndKeepsUncoveredPixels) {
    Surface* rows = MakeSurface(W, H, PIXEL_RGB565, 0);
    SurfaceBuffer* b = rows->Buffer(0);
    for (int32_t y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(b->pixels + y * b->stride);
        for (int32_t x = 0; x < W; ++x) row[x] = static_cast<uint16_t>(y & 0x1F);  // blue = row number
    }
    Show(0, rows, 0, 0, 0, 0, W, H / 2);  // covers the top half only
    Show(1, MakeSurface(1, 1, PIXEL_ARGB1555, 0x7C00), 3, 0, 0, 0, 1, 1);  // alpha bit clear
    std::vector<uint32_t> capture(static_cast<size_t>(W) * H, 0x12345678u);
    ASSERT_EQ(screen_->Capture(capture.data()), MCOM_OK);
    EXPECT_EQ(screen_->Capture(nullptr), MCOM_E_BAD_ARGUMENT);
    auto at = [&](int32_t x, int32_t frame_row) { return capture[static_cast<size_t>(H - 1 - frame_row) * W + x]; };
    EXPECT_EQ(at(0, 0), 0xFF000000u);
    EXPECT_EQ(at(0, 7), 0xFF000000u | (7u << 3));
    EXPECT_EQ(at(0, H / 2 - 1), 0xFF000000u | ((static_cast<uint32_t>(H / 2 - 1) & 0x1F) << 3));
    EXPECT_EQ(at(0, H / 2), 0x12345678u) << "no plane covers it: the caller's value stays";
    EXPECT_EQ(at(3, 0), 0xFFF80000u) << "the capture draws ARGB1555 pixels without testing bit 15";
    EXPECT_EQ(capture[0], 0x12345678u) << "the first row of the capture is the bottom row";
}

TEST_F(ComposeTest, CompositionAllocatesNothing) {
    Show(0, MakeSurface(W, H, PIXEL_RGB565, 0x1234), 0, 0, 0, 0, W, H);
    Show(1, MakeSurface(W, H, PIXEL_ARGB1555, 0x8000), 0, 0, 0, 0, W, H);
    Show(2, MakeSurface(W, H, PIXEL_ARGB8888, 0x80102030u), 0, 0, 0, 0, W, H);
    screen_->Compose();
    const MemoryStats before = VfwMemoryStats(MemoryCategory::Display);
    for (int i = 0; i < 5; ++i) screen_->Compose();
    const MemoryStats after = VfwMemoryStats(MemoryCategory::Display);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}

}  // namespace
