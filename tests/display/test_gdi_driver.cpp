// The GDI driver on headless windows: frame size, active flag, plain and stretched presents, the
// output surface and its painter over the bitmap, the fixed slots, a frame without a bitmap, and
// memory given back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "display/GdiDriver.h"
#include "support/AllocatorFixture.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/RawSlots.h"
#include "render/Surface.h"
#include "window.h"
#include "support/EnvValue.h"

using namespace vfw;
using render_test::SlotOf;

namespace {

// Views a char16_t literal as the uint16_t units the window functions take.
const uint16_t* U(const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); }

// The window layer's read-back of an RGB565 pixel: channels widened by repeating their top bits.
uint32_t Widen(uint16_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return 0xff000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Widens a whole frame for comparison with a client read-back of the same size.
std::vector<uint32_t> Widen(const std::vector<uint16_t>& pixels) {
    std::vector<uint32_t> out;
    for (uint16_t p : pixels) out.push_back(Widen(p));
    return out;
}

// TearDown destroys the shared driver before unregistering the windows; tests that make extra
// drivers destroy those themselves.
class GdiDriverTest : public AllocatorTest {
protected:
    void TearDown() override {
        if (driver_) driver_->Destroy(1);
        for (uintptr_t w : windows_) Win_Unregister_Headless_Window(w);
        AllocatorTest::TearDown();
    }

    uintptr_t Window(int32_t width, int32_t height) {
        const uintptr_t w = Win_Register_Headless_Window(U(u"GDI host"), width, height);
        EXPECT_NE(w, 0u);
        windows_.push_back(w);
        return w;
    }

    // Makes the driver once per test; later calls return the same one.
    GdiDriver* Driver() {
        if (!driver_) driver_ = static_cast<GdiDriver*>(CreateGdiDriver());
        return driver_;
    }

    // Opens the driver on `window` with the given size; expects success.
    GdiDriver* Open(uintptr_t window, int32_t width, int32_t height) {
        GdiDriver* d = Driver();
        // width and height are this method's own copies, so callers passing 0, 0 get the client
        // size but lose the written-back values and read them through FrameWidth and FrameHeight.
        EXPECT_EQ(d->Open(window, &width, &height), 1);
        return d;
    }

    // Copies width * height pixels from the start of the frame, taking rows as packed with no
    // padding; the output surface's row size of 16 bytes for 8 pixels agrees.
    static std::vector<uint16_t> Frame(const GdiDriver* d) {
        const uint16_t* p = d->FramePixels();
        return std::vector<uint16_t>(p, p + static_cast<size_t>(d->FrameWidth()) * d->FrameHeight());
    }

    // Reads the client area back as ARGB, row by row; 0 means success.
    static std::vector<uint32_t> ReadBack(uintptr_t w, int32_t width, int32_t height) {
        std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
        EXPECT_EQ(Win_Read_Client_Pixels(w, argb.data(), width, height), 0);
        return argb;
    }

    // Win_Get_Stats answers 1 for a known window and reports plain blits and stretched blits; a
    // null pointer is accepted for a count not wanted.
    static void Stats(uintptr_t w, int32_t* blits, int32_t* stretches) {
        ASSERT_EQ(Win_Get_Stats(w, blits, stretches), 1);
    }

    EnvValue video_{"VFW_VIDEO", "headless"};
    GdiDriver* driver_ = nullptr;
    std::vector<uintptr_t> windows_;
};

// Before Open nothing is allocated and every accessor answers zero or null.
TEST_F(GdiDriverTest, MadeWithEveryFieldZero) {
    GdiDriver* d = Driver();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->HostWindow(), 0u);
    EXPECT_EQ(d->FrameWidth(), 0);
    EXPECT_EQ(d->FrameHeight(), 0);
    EXPECT_EQ(d->FrameBitmap(), 0u);
    EXPECT_EQ(d->FramePixels(), nullptr);
    EXPECT_FALSE(d->IsActive());
    EXPECT_EQ(d->OutputSurface(), nullptr);
    EXPECT_EQ(d->OutputPainter(), nullptr);
}

TEST_F(GdiDriverTest, OpenKeepsAnExplicitSize) {
    const uintptr_t w = Window(320, 240);
    int32_t width = 200, height = 100;
    GdiDriver* d = Driver();
    EXPECT_EQ(d->Open(w, &width, &height), 1);
    // An explicit positive size is kept though it differs from the 320x240 client, and is written
    // back unchanged.
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    EXPECT_EQ(d->HostWindow(), w);
    EXPECT_EQ(d->FrameWidth(), 200);
    EXPECT_EQ(d->FrameHeight(), 100);
    ASSERT_NE(d->FramePixels(), nullptr);
    // Index 200 * 100 - 1 = 19999 is the last pixel of the frame.
    d->FramePixels()[200 * 100 - 1] = 0x1234;  // the frame holds width x height pixels
}

TEST_F(GdiDriverTest, OpenWithWidthZeroTakesTheClientSize) {
    const struct {
        int32_t height_in;  // ignored when the width is 0
    } cases[] = {{0}, {77}, {-5}};
    // Width 0 takes the 321x123 client size and writes it back, whatever height is passed, even 0
    // or negative.
    for (const auto& c : cases) {
        const uintptr_t w = Window(321, 123);
        GdiDriver* d = static_cast<GdiDriver*>(CreateGdiDriver());
        int32_t width = 0, height = c.height_in;
        EXPECT_EQ(d->Open(w, &width, &height), 1);
        EXPECT_EQ(width, 321) << "written back";
        EXPECT_EQ(height, 123) << "written back";
        EXPECT_EQ(d->FrameWidth(), 321);
        EXPECT_EQ(d->FrameHeight(), 123);
        EXPECT_NE(d->FramePixels(), nullptr);
        d->Destroy(1);
    }
}

// With host window 0 the driver opens on Win_Default_Screen, sized 64x48 by VFW_SCREEN; 0xF800
// reads back as 0xFFFF0000 since full red widens to 255.
TEST_F(GdiDriverTest, WithoutAHostWindowTheDefaultScreenIsUsed) {
    EnvValue screen("VFW_SCREEN", "64x48");
    int32_t width = 0, height = 0;
    GdiDriver* d = Driver();
    EXPECT_EQ(d->Open(0, &width, &height), 1);
    EXPECT_EQ(d->HostWindow(), Win_Default_Screen());
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    d->FramePixels()[0] = 0xf800;
    EXPECT_EQ(d->Present(), 1);
    EXPECT_EQ(ReadBack(Win_Default_Screen(), 64, 48)[0], 0xffff0000u);
}

// The driver starts active only when its host is both in front and visible; SetActive then
// overrides that.
TEST_F(GdiDriverTest, ActiveWhenTheHostIsInFrontAndVisible) {
    const struct {
        int32_t foreground, visible;
        bool active;
    } cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {0, 0, false}};
    for (const auto& c : cases) {
        const uintptr_t w = Window(4, 4);
        ASSERT_EQ(Win_Set_Window_State(w, c.foreground, c.visible), 1);
        GdiDriver* d = static_cast<GdiDriver*>(CreateGdiDriver());
        int32_t width = 0, height = 0;
        d->Open(w, &width, &height);
        EXPECT_EQ(d->IsActive(), c.active) << c.foreground << "," << c.visible;
        d->SetActive(!c.active);
        EXPECT_EQ(d->IsActive(), !c.active) << "SetActive stores";
        d->Destroy(1);
    }
}

// With the frame equal to the 5x3 client, the present is one plain blit and no stretch.
TEST_F(GdiDriverTest, EqualSizesPresentWithAPlainCopy) {
    const uintptr_t w = Window(5, 3);
    GdiDriver* d = Open(w, 0, 0);
    uint16_t* p = d->FramePixels();
    const uint16_t values[15] = {0xf800, 0x07e0, 0x001f, 0xffff, 0x8410, 0x0821, 0x7bef, 0x1234,
                                 0x4321, 0xabcd, 0xdcba, 0x0001, 0x0020, 0x0800, 0xfffe};
    std::copy(std::begin(values), std::end(values), p);
    // Inactive does not matter: the driver presents whenever it is asked.
    d->SetActive(0);
    EXPECT_EQ(d->Present(), 1);
    int32_t blits = -1, stretches = -1;
    Stats(w, &blits, &stretches);
    EXPECT_EQ(blits, 1);
    EXPECT_EQ(stretches, 0);
    EXPECT_EQ(ReadBack(w, 5, 3), Widen(Frame(d)));
}

TEST_F(GdiDriverTest, ADifferentClientSizeIsStretchedOntoTheWholeClientArea) {
    // Frame pixel (x, y) is blue level y * frame width + x + 1; expected pictures worked by hand
    // from (i * frame width / client width, j * frame height / client height).
    const struct {
        int32_t client_w, client_h, frame_w, frame_h;
        std::vector<uint16_t> levels;
    } cases[] = {
        // 3x2 onto 6x4: columns 0 0 1 1 2 2, rows 0 0 1 1.
        {6, 4, 3, 2, {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6}},
        // 2x2 onto 3x3: columns and rows 0 0 1 (i * 2 / 3).
        {3, 3, 2, 2, {1, 1, 2, 1, 1, 2, 3, 3, 4}},
        // 4x2 onto 2x1 (smaller is stretched too): columns 0 2, row 0.
        {2, 1, 4, 2, {1, 3}},
        // Same width, taller client: rows 0 0 1 1 2 2 (j * 3 / 6).
        {1, 6, 1, 3, {1, 1, 2, 2, 3, 3}},
    };
    for (const auto& c : cases) {
        const uintptr_t w = Window(c.client_w, c.client_h);
        GdiDriver* d = static_cast<GdiDriver*>(CreateGdiDriver());
        int32_t width = c.frame_w, height = c.frame_h;
        ASSERT_EQ(d->Open(w, &width, &height), 1);
        // Pixel i holds level i + 1 in the blue bits, so each read-back names its source pixel:
        // level 1 widens to 0xFF000008.
        for (int32_t i = 0; i < c.frame_w * c.frame_h; ++i) d->FramePixels()[i] = static_cast<uint16_t>(i + 1);
        EXPECT_EQ(d->Present(), 1);
        int32_t blits = -1, stretches = -1;
        Stats(w, &blits, &stretches);
        // Any size difference, larger or smaller, goes through one stretch and no plain blit.
        EXPECT_EQ(blits, 0);
        EXPECT_EQ(stretches, 1);
        EXPECT_EQ(ReadBack(w, c.client_w, c.client_h), Widen(c.levels)) << c.client_w << "x" << c.client_h;
        d->Destroy(1);
    }
}

TEST_F(GdiDriverTest, OutputSurfaceIsRgb565OverTheBitmapWithAWorkingPainter) {
    const uintptr_t w = Window(8, 6);
    GdiDriver* d = Open(w, 0, 0);
    ASSERT_NE(d->OutputSurface(), nullptr);
    ASSERT_NE(d->OutputPainter(), nullptr);

    void* queried = nullptr;
    const InterfaceId surface_id = IID_SURFACE;
    // QueryInterface adds a reference, released after use; the surface points into the bitmap's
    // pixels instead of owning them, with rows of 8 * 2 = 16 bytes.
    ASSERT_EQ(d->OutputSurface()->QueryInterface(&surface_id, &queried), MCOM_OK);
    auto* surface = static_cast<Surface*>(static_cast<ISurface*>(queried));
    int32_t description[kSurfaceDescriptionSize] = {};
    EXPECT_EQ(surface->GetDescription(description), MCOM_OK);
    const int32_t expected[kSurfaceDescriptionSize] = {8, 6, 1, 1, 16, 0, 0};
    for (int i = 0; i < kSurfaceDescriptionSize; ++i) EXPECT_EQ(description[i], expected[i]) << "field " << i;
    EXPECT_EQ(surface->Memory(), reinterpret_cast<uint8_t*>(d->FramePixels()));
    EXPECT_FALSE(surface->OwnsMemory()) << "the bitmap owns the pixels";
    EXPECT_EQ(surface->RowSize(), 16);
    surface->Release();

    const InterfaceId painter_id = IID_PAINTER;
    ASSERT_EQ(d->OutputPainter()->QueryInterface(&painter_id, &queried), MCOM_OK);
    auto* painter = static_cast<IPainter*>(static_cast<IComponent*>(queried));
    // Full red at point (3, 1) lands at index 1 * 8 + 3 = 11 as 0xF800 and reads back as
    // 0xFFFF0000; every other pixel keeps the bitmap's zero, read as opaque black.
    painter->SetColor(0xff, 0, 0, 0xff);
    const int16_t point[2] = {3, 1};
    painter->DrawPrimitive(point, 0, PRIM_POINTS, 0, 1);
    painter->Release();
    EXPECT_EQ(d->FramePixels()[1 * 8 + 3], 0xf800);

    EXPECT_EQ(d->Present(), 1);
    std::vector<uint32_t> picture(8 * 6, 0xff000000u);
    picture[1 * 8 + 3] = 0xffff0000u;
    EXPECT_EQ(ReadBack(w, 8, 6), picture);
}

// Calls the driver's virtual slots by index through SlotOf: the int slots answer fixed values and
// the void slots leave the frame alone, slot 10 with 0 clears the active flag, and slot 2 presents
// with one plain blit.
TEST_F(GdiDriverTest, FixedSlotsThroughTheRawTable) {
    const uintptr_t w = Window(4, 2);
    GdiDriver* d = Open(w, 0, 0);
    std::fill_n(d->FramePixels(), 8, uint16_t{0x5555});
    DisplayDriver* base = d;
    using IntNoArgs = int32_t (*)(DisplayDriver*);
    using VoidNoArgs = void (*)(DisplayDriver*);
    // Slot 4 with a null plane answers 0, and slot 5 answers 1 for these arguments.
    EXPECT_EQ(SlotOf<int32_t (*)(DisplayDriver*, IPlane*, int32_t)>(base, 4)(base, nullptr, 0), 0);
    EXPECT_EQ(SlotOf<int32_t (*)(DisplayDriver*, int32_t, int32_t)>(base, 5)(base, 1, 0), 1);
    const struct {
        int slot;
        int32_t expected;
    } int_slots[] = {{8, 0}, {9, 0}, {11, 0}};
    for (const auto& s : int_slots) EXPECT_EQ(SlotOf<IntNoArgs>(base, s.slot)(base), s.expected) << "slot " << s.slot;
    for (int slot : {6, 12, 13}) SlotOf<VoidNoArgs>(base, slot)(base);
    SlotOf<void (*)(DisplayDriver*, int32_t, int32_t)>(base, 14)(base, 1, 2);
    SlotOf<void (*)(DisplayDriver*, int32_t, int32_t, int32_t)>(base, 15)(base, 9, 9, 9);
    EXPECT_EQ(Frame(d), std::vector<uint16_t>(8, 0x5555)) << "none of them touches the frame";
    EXPECT_TRUE(d->IsActive()) << "Suspend does not deactivate a GDI driver";
    SlotOf<void (*)(DisplayDriver*, int32_t)>(base, 10)(base, 0);
    EXPECT_FALSE(d->IsActive());
    EXPECT_EQ(SlotOf<IntNoArgs>(base, 2)(base), 1) << "Present";
    int32_t blits = 0;
    Stats(w, &blits, nullptr);
    EXPECT_EQ(blits, 1);
}

TEST_F(GdiDriverTest, BackgroundAndPlanesAreDrawnIntoTheFrame) {
    const uintptr_t w = Window(4, 3);
    GdiDriver* d = Open(w, 0, 0);
    d->FillBackground(0, 0x0000ff00);  // green: RGB565 0x07E0
    EXPECT_EQ(Frame(d), std::vector<uint16_t>(12, 0x07e0));

    const uint16_t source[4] = {0xf800, 0x001f, 0xffff, 0x8410};
    TransferRequest request{};
    request.dst_x = 1;
    request.dst_y = 1;
    request.pixels = source;
    request.src_width = 2;
    request.src_height = 2;
    request.sw = 2;
    request.sh = 2;
    request.alpha = 255;
    request.format = PIXEL_RGB565;
    // At full alpha the 2x2 source replaces the frame pixels at columns 1 and 2, rows 1 and 2,
    // unchanged.
    d->BlitPlane(request);
    const std::vector<uint16_t> expected = {0x07e0, 0x07e0, 0x07e0, 0x07e0,  //
                                            0x07e0, 0xf800, 0x001f, 0x07e0,  //
                                            0x07e0, 0xffff, 0x8410, 0x07e0};
    EXPECT_EQ(Frame(d), expected);
}

// Sizes above WIN_MAX_SIDE or not positive still open but make no bitmap; a width of 4 keeps
// height 0 or -1 from meaning the client size, which only width 0 does. Drawing is then ignored,
// Present answers 0 without any blit, and the client stays black.
TEST_F(GdiDriverTest, WithoutABitmapTheDriverOpensAndDrawsNothing) {
    const struct {
        int32_t width, height;
    } sizes[] = {{WIN_MAX_SIDE + 1, 4}, {4, WIN_MAX_SIDE + 1}, {-3, 4}, {4, 0}, {4, -1}};
    for (const auto& s : sizes) {
        const uintptr_t w = Window(4, 4);
        GdiDriver* d = static_cast<GdiDriver*>(CreateGdiDriver());
        int32_t width = s.width, height = s.height;
        EXPECT_EQ(d->Open(w, &width, &height), 1) << s.width << "x" << s.height;
        EXPECT_EQ(d->FramePixels(), nullptr);
        EXPECT_EQ(d->FrameBitmap(), 0u);
        EXPECT_EQ(d->OutputSurface(), nullptr);
        EXPECT_EQ(d->OutputPainter(), nullptr);
        d->FillBackground(0, 0xffffff);
        const uint16_t source[1] = {0xffff};
        TransferRequest request{};
        request.pixels = source;
        request.src_width = request.src_height = request.sw = request.sh = 1;
        request.alpha = 255;
        request.format = PIXEL_RGB565;
        d->BlitPlane(request);
        EXPECT_EQ(d->Present(), 0);
        int32_t blits = -1, stretches = -1;
        Stats(w, &blits, &stretches);
        EXPECT_EQ(blits + stretches, 0);
        EXPECT_EQ(ReadBack(w, 4, 4), std::vector<uint32_t>(16, 0xff000000u));
        d->Destroy(1);
    }
    int32_t width = 0;
    EXPECT_EQ(Driver()->Open(Window(2, 2), &width, nullptr), 0) << "the size pointers are required";
}

TEST_F(GdiDriverTest, PresentNeedsTheHostWindow) {
    const uintptr_t w = Window(4, 4);
    GdiDriver* d = Open(w, 0, 0);
    ASSERT_EQ(Win_Unregister_Headless_Window(w), 1);
    EXPECT_EQ(d->Present(), 0);
}

// The driver itself is one Display block and Open adds more for the output surface and painter;
// Destroy(1) gives all back with the same byte count, and Gdi_Delete_Dib answering 0 shows a
// handle no longer names a bitmap.
TEST_F(GdiDriverTest, DestroyGivesEverythingBack) {
    const uintptr_t w = Window(16, 8);
    const MemoryStats before = VfwMemoryStats(MemoryCategory::Display);
    GdiDriver* d = static_cast<GdiDriver*>(CreateGdiDriver());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Display).blocks, before.blocks + 1);
    int32_t width = 0, height = 0;
    ASSERT_EQ(d->Open(w, &width, &height), 1);
    const uintptr_t first = d->FrameBitmap();
    // Reopening deletes the first bitmap before making a new one.
    ASSERT_EQ(d->Open(w, &width, &height), 1) << "a second Open starts over";
    EXPECT_EQ(Gdi_Delete_Dib(first), 0) << "the first bitmap is gone";
    const uintptr_t bitmap = d->FrameBitmap();
    EXPECT_GT(VfwMemoryStats(MemoryCategory::Display).blocks, before.blocks + 1) << "surface and painter";
    d->Destroy(1);
    const MemoryStats after = VfwMemoryStats(MemoryCategory::Display);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(Gdi_Delete_Dib(bitmap), 0) << "the bitmap was deleted";

    // Flags 0 runs the destructor and keeps the block.
    d = static_cast<GdiDriver*>(CreateGdiDriver());
    ASSERT_EQ(d->Open(w, &width, &height), 1);
    SlotOf<void (*)(DisplayDriver*, uint32_t)>(static_cast<DisplayDriver*>(d), 0)(d, 0);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Display).blocks, before.blocks + 1);
    // With the block kept, freeing it in the Display category is what brings the count back to the
    // start.
    VfwFree(MemoryCategory::Display, d);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Display).blocks, before.blocks);
}

// With no room left by LeaveRoom(0), CreateGdiDriver answers null.
TEST_F(GdiDriverTest, NoDriverWhenMemoryIsShort) {
    LeaveRoom(0);
    EXPECT_EQ(CreateGdiDriver(), nullptr);
}

}  // namespace
