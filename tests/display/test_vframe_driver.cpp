// The VFRAME drivers (kinds 3 and 5) on the simulated frame buffer: what each kind accepts from the
// escapes, the selection falling back from kind 3 to kind 5, presents copying the frame (and not
// while inactive or when the escape fails), and an engine started on them showing its frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/DriverSelection.h"
#include "display/VframeDriver.h"
#include "layers/Canvas.h"
#include "render/Painter.h"
#include "framebuffer.h"
#include "gdi.h"
#include "platform/Memory.h"
#include "render/RawSlots.h"
#include "support/AllocatorFixture.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "support/Eventually.h"
#include "vfw.h"
#include "window.h"

using namespace vfw;
using render_test::SlotOf;

namespace {

// Widens an RGB565 pixel to opaque ARGB by repeating each channel's high bits in its low bits, so
// 0xF800 becomes 0xFFFF0000 and 0xFFFF becomes 0xFFFFFFFF. The tests expect the frame buffer's
// read-back to widen the same way.
uint32_t Widen(uint16_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return 0xff000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

std::vector<uint32_t> ReadFrameBuffer(int32_t width, int32_t height) {
    // The count is formed in size_t before the multiply. Fb_Read_Pixels fills the vector and is
    // expected to answer 0.
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
    EXPECT_EQ(Fb_Read_Pixels(argb.data(), width, height), 0);
    return argb;
}

// The frame buffer's pixels, through the platform's own answer on a screen context.
uint16_t* FrameBufferPixels() {
    // An answer of 1 means the escape filled in frame. The screen context is released at once, and
    // the tests still write through the pointer afterwards.
    const uintptr_t screen = Gdi_Get_Screen_DC();
    void* frame = nullptr;
    const int32_t answer = Gdi_Ext_Escape(screen, FB_ESCAPE_FRAME_POINTER, 0, nullptr, FB_POINTER_OUT_SIZE, &frame);
    Gdi_Release_Screen_DC(screen);
    EXPECT_EQ(answer, 1);
    return static_cast<uint16_t*>(frame);
}

class VframeDriverTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        // Each test starts on a freshly reset simulated frame buffer, after the member EnvValues
        // have already set the variables.
        Fb_Reset();
    }
    void TearDown() override {
        // Destroys a driver the test left in driver_. Tests that destroy their own driver set
        // driver_ to null so it is not destroyed twice.
        if (driver_) driver_->Destroy(1);
        Fb_Reset();
        AllocatorTest::TearDown();
    }

    static VframeDriver* Make(uint8_t kind) {
        // Any kind other than 3 makes a kind 5 driver.
        return static_cast<VframeDriver*>(kind == 3 ? CreateVframeDriver3() : CreateVframeDriver5());
    }

    // Opens a driver of `kind` on the default screen at the screen size; expects success.
    VframeDriver* Open(uint8_t kind) {
        // Open takes screen index 0 and reports the size through width and height. A result of 1
        // is success; on failure the driver's own reason is printed.
        driver_ = Make(kind);
        int32_t width = 0, height = 0;
        EXPECT_EQ(driver_->Open(0, &width, &height), 1) << (driver_->OpenFailure() ? driver_->OpenFailure() : "");
        return driver_;
    }

    static void Paint(VframeDriver* d) {
        // Scrambled values per index, so a present that put rows or pixels out of place would not
        // match Widened.
        for (int32_t i = 0; i < kWidth * kHeight; ++i) d->FramePixels()[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    }
    static std::vector<uint32_t> Widened(const VframeDriver* d) {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < kWidth * kHeight; ++i) out.push_back(Widen(d->FramePixels()[i]));
        return out;
    }

    static constexpr int32_t kWidth = 16;
    static constexpr int32_t kHeight = 12;
    // The defaults for every test are headless video, a 16x12 screen, the simulated frame buffer
    // and no escape override, which means all escape answers are right.
    EnvValue video_{"VFW_VIDEO", "headless"};
    EnvValue screen_{"VFW_SCREEN", "16x12"};
    EnvValue fb_{"VFW_FRAMEBUFFER", "sim"};
    EnvValue escapes_{"VFW_FRAMEBUFFER_ESCAPES", nullptr};
    VframeDriver* driver_ = nullptr;
};

// Both kinds are opened in turn under each frame-buffer and escape setting. One that opens must
// expose frame pixels and an output surface. One that fails must expose neither and give a reason
// containing the expected text. On both paths, Destroy must return the display block count to
// where it was. Per the table, kind 3 needs the pointer answer and kind 5 the information answer.
// Another size is refused unless anymode is set; another depth is refused even with it.
TEST_F(VframeDriverTest, EachKindOpensOnlyOnTheAnswersItNeeds) {
    const struct {
        const char* fb;
        const char* escapes;  // null: all answers right
        bool kind3, kind5;
        const char* why3;     // a part of the reason each failing kind gives
        const char* why5;
    } cases[] = {
        {"sim", nullptr, true, true, "", ""},
        {"sim:8x12x16", nullptr, false, false, "refused", "refused"},               // wrong size
        {"sim:16x12x32", nullptr, false, false, "refused", "refused"},              // wrong depth
        {"sim:16x12x32", "pointer,info,anymode", false, false, "refused", "refused"},
        {"sim:8x12x16", "pointer,info,anymode", false, false, "width x height x 2", "size differs"},
        {"sim", "pointer,info,null", false, false, "no pointer", "no pointer"},
        {"sim", "pointer,info,noflag", true, false, "", "bit 7"},
        {"sim", "pointer,info,wrongsize", false, true, "width x height x 2", ""},
        {"sim", "info", false, true, "refused", ""},
        {"sim", "pointer", true, false, "", "refused"},
        {"none", nullptr, false, false, "refused", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fb) + " " + (c.escapes ? c.escapes : "-"));
        EnvValue fb("VFW_FRAMEBUFFER", c.fb);
        // A null escapes value clears the override for this case.
        EnvValue escapes("VFW_FRAMEBUFFER_ESCAPES", c.escapes);
        Fb_Reset();
        for (uint8_t kind : {uint8_t{3}, uint8_t{5}}) {
            const bool opens = kind == 3 ? c.kind3 : c.kind5;
            const MemoryStats before = VfwMemoryStats(MemoryCategory::Display);
            VframeDriver* d = Make(kind);
            ASSERT_EQ(d->Kind(), kind);
            int32_t width = 0, height = 0;
            EXPECT_EQ(d->Open(0, &width, &height) != 0, opens) << "kind " << int{kind};
            EXPECT_EQ(d->FramePixels() != nullptr, opens) << "kind " << int{kind};
            EXPECT_EQ(d->OutputSurface() != nullptr, opens) << "kind " << int{kind};
            if (!opens) {
                ASSERT_NE(d->OpenFailure(), nullptr);
                EXPECT_NE(std::strstr(d->OpenFailure(), kind == 3 ? c.why3 : c.why5), nullptr)
                    << "kind " << int{kind} << ": " << d->OpenFailure();
            }
            d->Destroy(1);
            EXPECT_EQ(VfwMemoryStats(MemoryCategory::Display).blocks, before.blocks) << "kind " << int{kind};
        }
    }
}

// Each case runs SelectDriver on a requested render name and checks the returned kind (3, 5, 6, or
// 0 for none) and the name left in the buffer. An empty name or AUTO is rewritten to the name of
// the driver that opened, while a name starting VFRAME is kept as given.
TEST_F(VframeDriverTest, TheSelectionFallsBackFromKind3ToKind5) {
    const struct {
        const char* render;
        const char* escapes;
        const char* fb;
        uint8_t kind;            // 0: none opens
        const char* name_after;
    } cases[] = {
        {"VFRAME", nullptr, "sim", 3, "VFRAME"},
        {"VFRAME", "info", "sim", 5, "VFRAME"},
        {"VFRAME_X", "info", "sim", 5, "VFRAME_X"},  // prefix comparison; the given name stays
        {"VFRAME_X", nullptr, "sim", 3, "VFRAME_X"},
        {"", nullptr, "sim", 3, "VFRAME"},          // automatic: before DirectDraw and the GDI
        {"AUTO", "info", "sim", 5, "VFRAME"},
        {"AUTO", nullptr, "none", 6, "DDRAW"},      // no frame buffer: DirectDraw is next
        {"VFRAME", nullptr, "none", 0, "VFRAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.render) + " " + (c.escapes ? c.escapes : "-") + " " + c.fb);
        EnvValue fb("VFW_FRAMEBUFFER", c.fb);
        EnvValue escapes("VFW_FRAMEBUFFER_ESCAPES", c.escapes);
        Fb_Reset();
        // SelectDriver can write a name back, so it gets a writable zero-filled 64-byte buffer;
        // copying at most 63 bytes leaves the last byte 0.
        char name[64] = {};
        std::strncpy(name, c.render, 63);
        uint8_t kind = 0;
        int32_t width = 0, height = 0;
        // Standard error is captured so the reasons printed for the failing kinds can be checked.
        testing::internal::CaptureStderr();
        DisplayDriver* d = SelectDriver(0, name, &kind, &width, &height);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d != nullptr, c.kind != 0);
        EXPECT_EQ(kind, c.kind);
        EXPECT_STREQ(name, c.name_after);
        if (d) {
            EXPECT_EQ(width, kWidth);
            d->Destroy(1);
        } else {
            // Both kinds were tried, each with its reason.
            EXPECT_NE(said.find("VFRAME (frame-size escape refused"), std::string::npos) << said;
            EXPECT_NE(said.find("VFRAME (frame-information escape refused"), std::string::npos) << said;
        }
    }
}

// For each kind, the frame buffer is black until the first present. An active present copies the
// widened frame and adds one to Fb_Frames. An inactive Present returns 0, adds nothing and leaves
// the last frame shown. After reactivation the next present shows the newest frame.
TEST_F(VframeDriverTest, PresentCopiesTheFrameOnlyWhileActive) {
    for (uint8_t kind : {uint8_t{3}, uint8_t{5}}) {
        SCOPED_TRACE(int{kind});
        Fb_Reset();
        VframeDriver* d = Open(kind);
        ASSERT_NE(d->FramePixels(), nullptr);
        Paint(d);
        const std::vector<uint32_t> black(kWidth * kHeight, 0xff000000u);
        EXPECT_EQ(ReadFrameBuffer(kWidth, kHeight), black) << "nothing before the first present";

        const int32_t frames = Fb_Frames();
        ASSERT_TRUE(d->IsActive()) << "the default screen is in front and visible";
        EXPECT_EQ(d->Present(), 1);
        EXPECT_EQ(ReadFrameBuffer(kWidth, kHeight), Widened(d));
        EXPECT_EQ(Fb_Frames(), frames + 1);

        // Inactive: the frame buffer keeps the last present.
        const std::vector<uint32_t> shown = Widened(d);
        // 0xF800 everywhere differs from the painted frame, so an inactive present that copied
        // would show; read back, it widens to 0xFFFF0000.
        std::fill_n(d->FramePixels(), kWidth * kHeight, uint16_t{0xf800});
        d->SetActive(0);
        EXPECT_EQ(d->Present(), 0);
        EXPECT_EQ(ReadFrameBuffer(kWidth, kHeight), shown);
        EXPECT_EQ(Fb_Frames(), frames + 1);

        d->SetActive(1);
        EXPECT_EQ(d->Present(), 1);
        EXPECT_EQ(ReadFrameBuffer(kWidth, kHeight), std::vector<uint32_t>(kWidth * kHeight, 0xffff0000u));
        d->Destroy(1);
        // The driver is already destroyed, so TearDown must not see it.
        driver_ = nullptr;
    }
}

TEST_F(VframeDriverTest, SuspendDeactivatesKind5Only) {
    for (uint8_t kind : {uint8_t{3}, uint8_t{5}}) {
        Fb_Reset();
        VframeDriver* d = Open(kind);
        DisplayDriver* base = d;
        // Entry 14 of the driver's slot table is called with (1, 2). Afterwards kind 3 stays
        // active and kind 5 does not, and entry 2, Present, returns 1 or 0 to match.
        SlotOf<void (*)(DisplayDriver*, int32_t, int32_t)>(base, 14)(base, 1, 2);
        EXPECT_EQ(d->IsActive(), kind == 3) << int{kind};
        EXPECT_EQ(SlotOf<int32_t (*)(DisplayDriver*)>(base, 2)(base), kind == 3 ? 1 : 0) << "Present, kind " << int{kind};
        d->Destroy(1);
        driver_ = nullptr;
    }
}

// Each driver opens under the fixture's good settings. Then the escape answers, the frame buffer
// or the screen size change, so the present meets answers it did not open with. It must return 0
// and leave the buffer black at its new size.
TEST_F(VframeDriverTest, AnEscapeThatFailsAtPresentSkipsTheFrame) {
    const struct {
        uint8_t kind;
        const char* escapes;  // now answering
        const char* fb;       // the frame buffer now (reopened)
        const char* screen;   // the screen size now
        int32_t fb_width, fb_height;
    } cases[] = {
        {3, "info", "sim", "16x12", 16, 12},
        {5, "pointer", "sim", "16x12", 16, 12},
        {3, "pointer,info,null", "sim", "16x12", 16, 12},
        {5, "pointer,info,null", "sim", "16x12", 16, 12},
        // A smaller frame buffer answers now: the frame would not fit, so nothing is written.
        {3, "pointer,info,anymode", "sim:4x3x16", "16x12", 4, 3},
        {5, "pointer,info,anymode", "sim:4x3x16", "16x12", 4, 3},
        {3, nullptr, "sim", "4x3", 4, 3},
        {5, nullptr, "sim", "4x3", 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.escapes ? c.escapes : "-") + " " + c.fb + " " + c.screen + " kind " +
                     std::to_string(c.kind));
        Fb_Reset();
        VframeDriver* d = Open(c.kind);
        Paint(d);
        EnvValue escapes("VFW_FRAMEBUFFER_ESCAPES", c.escapes);
        EnvValue fb("VFW_FRAMEBUFFER", c.fb);
        EnvValue screen("VFW_SCREEN", c.screen);
        // The reset comes after the variables change, so the simulated frame buffer takes the new
        // settings.
        Fb_Reset();
        EXPECT_EQ(d->Present(), 0);
        // A 16x12 frame must not be written into a 4x3 buffer, so the buffer is read at its own
        // size and must be all black.
        EXPECT_EQ(ReadFrameBuffer(c.fb_width, c.fb_height),
                  std::vector<uint32_t>(static_cast<size_t>(c.fb_width) * c.fb_height, 0xff000000u));
        d->Destroy(1);
        driver_ = nullptr;
    }
}

// An engine whose gmi.conf asks for VFRAME shows its composed frames in the frame buffer: a region
// of FIXED painted red over the black screen.
int32_t PaintRed(Canvas* canvas, int32_t, int32_t) {
    // Opaque red fills the polygon with corners (0,0) and (9,4). The expectation below counts both
    // corners as included, a 10x5 block.
    canvas->painter->SetColor(0xff, 0, 0, 0xff);
    const int16_t corners[8] = {0, 0, 9, 0, 9, 4, 0, 4};
    canvas->painter->DrawPrimitive(corners, 1, PRIM_EVEN_ODD, 0, 4);
    return 0;
}

TEST(VframeEngine, TheComposedFrameReachesTheFrameBuffer) {
    enginetest::EngineRoot root;
    std::string gmi = enginetest::GmiConf(10);
    // "<render>GDI" is 11 characters, so exactly that text is replaced and the render entry asks
    // for VFRAME.
    gmi.replace(gmi.find("<render>GDI"), 11, "<render>VFRAME");
    root.Write("ViewCFG/800480/gmi.conf", gmi);
    EnvValue fb("VFW_FRAMEBUFFER", "sim");
    EnvValue escapes("VFW_FRAMEBUFFER_ESCAPES", nullptr);
    Fb_Reset();
    // Something the engine must overwrite.
    uint16_t* frame = FrameBufferPixels();
    ASSERT_NE(frame, nullptr);
    // Every pixel of the 800x480 buffer starts as 0x1234, so any pixel the engine did not present
    // keeps a colour that is neither black nor red.
    std::fill_n(frame, 800 * 480, uint16_t{0x1234});

    ASSERT_EQ(root.Start(), VFW_OK);
    Region* region = VFW_Create_Region(10, 20, 100, 50, 7);
    ASSERT_NE(region, nullptr);
    CanvasSpec spec{&PaintRed, 300, 1, 0, {0, 0, 0}};  // layer 0 of FIXED
    CanvasSpecList list{1, &spec};
    ASSERT_EQ(VFW_Attach_Region(region, &list, nullptr), VFW_OK);
    ASSERT_EQ(VFW_Update_Region(region, &list, VFW_UPDATE_SYNC), VFW_OK);
    const int32_t frames = Fb_Frames();
    // Waits for two more presents after the synchronous update, so the frame read below was
    // presented after that update returned.
    ASSERT_TRUE(Eventually([&] { return Fb_Frames() - frames >= 2; })) << "presents reach the frame buffer";

    // Black everywhere except the painted block offset by the region origin (10,20): columns
    // 10..19 and rows 20..24 in red.
    std::vector<uint32_t> expected(800 * 480, 0xff000000u);
    for (int32_t y = 20; y < 25; ++y) {
        for (int32_t x = 10; x < 20; ++x) expected[static_cast<size_t>(y) * 800 + x] = 0xffff0000u;
    }
    std::vector<uint32_t> shown = ReadFrameBuffer(800, 480);
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != expected[i];
    // Only the count of differing pixels is compared; the message shows the corner pixel and the
    // first red one as a clue.
    EXPECT_EQ(differing, 0u) << std::hex << "(0,0): " << shown[0] << ", (10,20): " << shown[20 * 800 + 10];
    // The engine is stopped before the frame buffer is reset.
    VFW_Exit();
    Fb_Reset();
}

}  // namespace
