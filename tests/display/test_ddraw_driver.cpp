// The DirectDraw driver over the platform's DDraw.DLL on headless windows: Open and its failures,
// the selection, copy and flip presents, a present while inactive, lost surfaces, and an engine
// started on it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ddraw.h"
#include "display/DDrawDriver.h"
#include "display/DriverSelection.h"
#include "display/ScreenDevice.h"
#include "engine/Engine.h"
#include "layers/LayerManager.h"
#include "platform/Memory.h"
#include "render/PixelFormat.h"
#include "support/AllocatorFixture.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "support/Eventually.h"
#include "vfw.h"
#include "window.h"

using namespace vfw;

namespace {

// Views a char16_t literal as the uint16_t units the window functions take; both types are 16 bits
// wide, so each unit passes unchanged.
const uint16_t* U(const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); }

// Expands RGB565 to opaque ARGB by repeating each channel's top bits in its low bits, the rule the
// read-backs use, so compared pixels match exactly: for 0xF800, r is 31 and 31 << 3 | 31 >> 2 is
// 255, giving 0xFFFF0000.
uint32_t Widen(uint16_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return 0xff000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// 0x00RRGGBB to RGB565 by dropping the low bits of each channel.
uint16_t To565(uint32_t rgb) {
    // For 0x3090C0: red 0x30 >> 3 is 6, green 0x90 >> 2 is 36 and blue 0xC0 >> 3 is 24, so the
    // result is 6 << 11 | 36 << 5 | 24 = 0x3498; 0x0000FF gives 0x001F.
    return static_cast<uint16_t>(((rgb >> 19) & 0x1f) << 11 | ((rgb >> 10) & 0x3f) << 5 | ((rgb >> 3) & 0x1f));
}

// Tests subtract two snapshots, so only calls made between them count; EXPECT is used because
// gtest's ASSERT cannot appear in a function that returns a value.
DdrawStats Stats() {
    DdrawStats s{};
    EXPECT_EQ(Ddraw_Get_Stats(&s), 0);
    return s;
}

// A 64x48 screen; the driver's host window is a headless window placed on it.
class DDrawDriverTest : public AllocatorTest {
protected:
    // The driver is destroyed while its host window still exists, and the allocator fixture tears
    // down last, after the driver and the windows are gone.
    void TearDown() override {
        if (driver_) driver_->Destroy(1);
        for (uintptr_t w : windows_) Win_Unregister_Headless_Window(w);
        AllocatorTest::TearDown();
    }

    // The position matters in copy mode, where the frame lands on the primary at the client
    // origin.
    uintptr_t Window(int32_t width, int32_t height, int32_t x = 0, int32_t y = 0) {
        const uintptr_t w = Win_Register_Headless_Window(U(u"DDRAW host"), width, height);
        EXPECT_NE(w, 0u);
        EXPECT_EQ(Win_Set_Window_Position(w, x, y), 1);
        windows_.push_back(w);
        return w;
    }

    // Makes the driver once and reopens it on later calls, so tests that move to another window
    // destroy it and clear driver_ first; 64x48 matches VFW_SCREEN below.
    DDrawDriver* Open(uintptr_t window) {
        if (!driver_) driver_ = static_cast<DDrawDriver*>(CreateDDrawDriver());
        int32_t width = 64, height = 48;
        EXPECT_EQ(driver_->Open(window, &width, &height), 1);
        return driver_;
    }

    // The client pixels as RGB565 values widened, row by row.
    static std::vector<uint32_t> Client(uintptr_t w, int32_t width, int32_t height) {
        std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
        // The pixels come back row by row, so client pixel (i, j) sits at j * width + i.
        EXPECT_EQ(Win_Read_Client_Pixels(w, argb.data(), width, height), 0);
        return argb;
    }

    // Each EnvValue holds its variable for the fixture's life; with no value for VFW_DDRAW_MODE
    // and VFW_DDRAW_FLIP the driver opens in flip mode on an RGB565 display, as the flip test
    // relies on.
    EnvValue screen_{"VFW_SCREEN", "64x48"};
    EnvValue video_{"VFW_VIDEO", nullptr};
    EnvValue mode_{"VFW_DDRAW_MODE", nullptr};
    EnvValue flip_{"VFW_DDRAW_FLIP", nullptr};
    DDrawDriver* driver_ = nullptr;
    std::vector<uintptr_t> windows_;
};

// Each case makes its own driver, since Open expects success. The Component count is taken before
// the driver is made and read again before Destroy, so an equal count shows a failed Open gave
// back what it took from that category.
TEST_F(DDrawDriverTest, OpenFailsUnlessTheDisplayIsRgb565AndGivesBackWhatItMade) {
    const uintptr_t w = Window(64, 48);
    const struct {
        const char* mode;
        const char* flip;
        bool opens;
    } cases[] = {{"888", "1", false}, {"888", "0", false}, {"555", "1", false},
                 {"555", "0", false}, {"565", "1", true},  {"565", "0", true}};
    for (const auto& c : cases) {
        EnvValue mode("VFW_DDRAW_MODE", c.mode);
        EnvValue flip("VFW_DDRAW_FLIP", c.flip);
        const MemoryStats before = VfwMemoryStats(MemoryCategory::Component);
        auto* d = static_cast<DDrawDriver*>(CreateDDrawDriver());
        ASSERT_NE(d, nullptr);
        int32_t width = 64, height = 48;
        EXPECT_EQ(d->Open(w, &width, &height), c.opens ? 1 : 0) << c.mode << " flip " << c.flip;
        if (c.opens) {
            EXPECT_EQ(d->OpenFailure(), nullptr);
            EXPECT_EQ(d->IsFlipMode(), std::string(c.flip) == "1");
            std::vector<uint32_t> argb(64 * 48);
            EXPECT_EQ(Ddraw_Read_Primary(argb.data(), 64, 48), 0) << "a primary is shown on the window";
        } else {
            ASSERT_NE(d->OpenFailure(), nullptr);
            EXPECT_EQ(std::string(d->OpenFailure()), "display mode is not RGB565");
            std::vector<uint32_t> argb(64 * 48);
            EXPECT_EQ(Ddraw_Read_Primary(argb.data(), 64, 48), -1) << "the primary was given back";
            const MemoryStats after = VfwMemoryStats(MemoryCategory::Component);
            EXPECT_EQ(after.blocks, before.blocks) << "the library component was given back";
        }
        d->Destroy(1);
    }
}

// Per the table, kind is 6 for DirectDraw and 1 for GDI. An explicit DDRAW on a non-RGB565 display
// yields no driver and stderr names the DDRAW failure, while AUTO or an empty name falls back to
// GDI and writes GDI into the name buffer.
TEST_F(DDrawDriverTest, TheSelectionTriesDdrawAndGoesOnToGdi) {
    const uintptr_t w = Window(64, 48);
    const struct {
        const char* render;
        const char* mode;
        int kind;  // 0: no driver
        const char* chosen;
    } cases[] = {
        {"DDRAW", "565", 6, "DDRAW"}, {"DDRAW", "555", 0, "DDRAW"}, {"DDRAW", "888", 0, "DDRAW"},
        {"AUTO", "565", 6, "DDRAW"},  {"AUTO", "555", 1, "GDI"},    {"", "888", 1, "GDI"},
    };
    for (const auto& c : cases) {
        EnvValue mode("VFW_DDRAW_MODE", c.mode);
        char name[64] = {};
        std::snprintf(name, sizeof name, "%s", c.render);
        uint8_t kind = 0;
        int32_t width = 64, height = 48;
        testing::internal::CaptureStderr();
        DisplayDriver* d = SelectDriver(w, name, &kind, &width, &height);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d != nullptr, c.kind != 0) << c.render << " " << c.mode;
        if (d) {
            EXPECT_EQ(kind, c.kind) << c.render << " " << c.mode;
            EXPECT_EQ(std::string(name), c.chosen);
            d->Destroy(1);
        } else {
            EXPECT_NE(told.find("DDRAW (display mode is not RGB565)"), std::string::npos) << told;
        }
    }
}

// Copy mode: the frame is copied onto the primary at the window's client origin, wherever the
// window stands on the screen.
TEST_F(DDrawDriverTest, CopyModePlacesTheFrameAtTheClientOrigin) {
    EnvValue copy("VFW_DDRAW_FLIP", "0");
    // A 4x4 green plane whose last pixel is blue, so a shifted or flipped copy shows; drawn at (2,
    // 3), that pixel lands at client (5, 6).
    const uint16_t plane[16] = {0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x07E0,
                                0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x07E0, 0x001F};
    const struct {
        int32_t x, y;
    } places[] = {{16, 8}, {0, 0}, {30, 20}};
    for (const auto& p : places) {
        const uintptr_t w = Window(32, 24, p.x, p.y);
        DDrawDriver* d = Open(w);
        ASSERT_FALSE(d->IsFlipMode());
        ASSERT_TRUE(d->IsActive());
        // 0xFF0000 becomes RGB565 0xF800, the value expected everywhere outside the plane.
        d->FillBackground(0, 0xFF0000);
        TransferRequest r{};
        r.dst_x = 2;
        r.dst_y = 3;
        r.pixels = plane;
        r.src_width = 4;
        r.src_height = 4;
        r.sw = 4;
        r.sh = 4;
        r.alpha = 255;
        r.format = PIXEL_RGB565;
        d->BlitPlane(r);
        const int32_t frames = Ddraw_Frames();
        EXPECT_EQ(d->Present(), 1);
        EXPECT_EQ(Ddraw_Frames(), frames + 1);
        const std::vector<uint32_t> client = Client(w, 32, 24);
        for (int32_t j = 0; j < 24; ++j) {
            for (int32_t i = 0; i < 32; ++i) {
                const bool in_plane = i >= 2 && i < 6 && j >= 3 && j < 7;
                const uint16_t want = !in_plane ? 0xF800 : (i == 5 && j == 6 ? 0x001F : 0x07E0);
                ASSERT_EQ(client[static_cast<size_t>(j) * 32 + i], Widen(want))
                    << "window at " << p.x << "," << p.y << ", client " << i << "," << j;
            }
        }
        // Open would otherwise reuse the driver opened on the previous window; TearDown skips a
        // null driver_.
        driver_->Destroy(1);
        driver_ = nullptr;
    }
}

// Each fill locks the back buffer and each Present flips and unlocks it, so three frames give
// three flips, three unlocks and no blits; the first and last client pixels show the whole frame
// arrived, e.g. 0xFF00FF as 0xF81F.
TEST_F(DDrawDriverTest, FlipModeShowsEachFrameInTurn) {
    const uintptr_t w = Window(64, 48);
    DDrawDriver* d = Open(w);
    ASSERT_TRUE(d->IsFlipMode());
    const DdrawStats before = Stats();
    for (uint32_t rgb : {0x0000FFu, 0x00FF00u, 0xFF00FFu}) {
        d->FillBackground(0, rgb);
        EXPECT_EQ(d->Present(), 1);
        EXPECT_FALSE(d->IsLocked());
        const std::vector<uint32_t> client = Client(w, 64, 48);
        EXPECT_EQ(client.front(), Widen(To565(rgb)));
        EXPECT_EQ(client.back(), Widen(To565(rgb)));
    }
    const DdrawStats after = Stats();
    EXPECT_EQ(after.flips - before.flips, 3);
    EXPECT_EQ(after.unlocks - before.unlocks, 3);
    EXPECT_EQ(after.blts - before.blts, 0);
}

// While inactive a present neither unlocks nor shows anything; the next active one shows the
// frame locked before, without locking again.
TEST_F(DDrawDriverTest, APresentWhileInactiveKeepsTheFrameLocked) {
    for (const char* flip : {"0", "1"}) {
        EnvValue mode("VFW_DDRAW_FLIP", flip);
        const uintptr_t w = Window(64, 48);
        DDrawDriver* d = Open(w);
        // Deactivating before the snapshot keeps whatever SetActive itself does out of the counts.
        d->SetActive(0);
        const DdrawStats before = Stats();
        const int32_t frames = Ddraw_Frames();
        d->FillBackground(0, 0x00FF00);
        // Drawing locks the back surface; a Present while inactive answers 0 and leaves it locked.
        EXPECT_TRUE(d->IsLocked()) << flip;
        EXPECT_EQ(d->Present(), 0);
        EXPECT_TRUE(d->IsLocked()) << flip;
        DdrawStats now = Stats();
        EXPECT_EQ(now.locks - before.locks, 1) << flip;
        EXPECT_EQ(now.unlocks, before.unlocks) << flip;
        EXPECT_EQ(now.flips, before.flips) << flip;
        EXPECT_EQ(now.blts, before.blts) << flip;
        EXPECT_EQ(Ddraw_Frames(), frames);
        EXPECT_EQ(Client(w, 64, 48).front(), Widen(0)) << flip << ": nothing shown";

        // Reactivating lets the held frame through: one unlock and one shown frame, while the lock
        // count stays at the one taken by the fill.
        d->SetActive(1);
        EXPECT_EQ(d->Present(), 1);
        EXPECT_FALSE(d->IsLocked());
        now = Stats();
        EXPECT_EQ(now.locks - before.locks, 1) << flip << ": the frame was not locked again";
        EXPECT_EQ(now.unlocks - before.unlocks, 1) << flip;
        EXPECT_EQ(Ddraw_Frames(), frames + 1);
        EXPECT_EQ(Client(w, 64, 48).front(), Widen(0x07E0)) << flip;
        driver_->Destroy(1);
        driver_ = nullptr;
    }
}

// Surfaces lost while inactive are restored by the next activation only, and a restored primary
// asks once for a full composition.
TEST_F(DDrawDriverTest, LostSurfacesAreRestoredOnceForTwoActivations) {
    // Restored are the back surface the driver holds and the primary. In flip mode the driver
    // holds the back buffer only during a frame (here one tried while lost); otherwise the
    // primary brings it back with itself.
    const struct {
        const char* flip;
        bool frame_tried;
        int32_t restores;
    } cases[] = {{"0", true, 2}, {"0", false, 2}, {"1", true, 2}, {"1", false, 1}};
    for (const auto& c : cases) {
        EnvValue mode("VFW_DDRAW_FLIP", c.flip);
        const uintptr_t w = Window(64, 48);
        DDrawDriver* d = Open(w);
        EXPECT_EQ(d->TakeRedraw(), 0);
        d->SetActive(0);
        // Its answer must be at least 2, the primary and a back surface, for the restore counts
        // below to mean anything.
        ASSERT_GE(Ddraw_Lose_Surfaces(), 2);
        if (c.frame_tried) {
            d->FillBackground(0, 0x0000FF);
            EXPECT_FALSE(d->IsLocked()) << c.flip << ": a lost back surface does not lock";
        }
        // The baseline is read after the loss and the optional frame, so only restores made by the
        // activation are counted.
        const int32_t restores = Stats().restores;
        d->SetActive(1);
        EXPECT_EQ(Stats().restores - restores, c.restores) << c.flip;
        // TakeRedraw answers 1 once after a restored primary and then clears the request.
        EXPECT_EQ(d->TakeRedraw(), 1) << c.flip;
        EXPECT_EQ(d->TakeRedraw(), 0) << c.flip;
        // Lost again while active: a second activation in a row changes nothing.
        Ddraw_Lose_Surfaces();
        d->SetActive(1);
        EXPECT_EQ(Stats().restores - restores, c.restores) << c.flip << ": the second activation restores nothing";
        EXPECT_EQ(d->TakeRedraw(), 0) << c.flip;
        // Only a deactivation followed by an activation restores again, and it asks for one more
        // composition.
        d->SetActive(0);
        d->SetActive(1);
        EXPECT_GT(Stats().restores - restores, c.restores) << c.flip;
        EXPECT_EQ(d->TakeRedraw(), 1) << c.flip;
        // After the restore a frame draws and shows normally; 0x0000FF is 0x001F in RGB565.
        d->FillBackground(0, 0x0000FF);
        EXPECT_EQ(d->Present(), 1) << c.flip;
        EXPECT_EQ(Client(w, 64, 48).front(), Widen(0x001F)) << c.flip;
        driver_->Destroy(1);
        driver_ = nullptr;
    }
}

// A foreground but invisible window still opens, inactive; a null height or width pointer makes
// Open answer 0 with the reason no screen size, and HostWindow stays w.
TEST_F(DDrawDriverTest, AHiddenWindowOpensInactiveAndAMissingSizeFails) {
    const uintptr_t w = Window(64, 48);
    ASSERT_EQ(Win_Set_Window_State(w, 1, 0), 1);
    DDrawDriver* d = Open(w);
    EXPECT_FALSE(d->IsActive());
    int32_t width = 64;
    EXPECT_EQ(d->Open(w, &width, nullptr), 0);
    EXPECT_EQ(d->Open(w, nullptr, &width), 0);
    EXPECT_EQ(std::string(d->OpenFailure()), "no screen size");
    EXPECT_EQ(d->HostWindow(), w);
}

// The engine on <render>DDRAW<render/>: the composed frame (the background colour around one small
// layer) reaches the default screen in both present modes.
TEST(DDrawEngine, AStartedEngineShowsItsComposedFrameThroughDirectDraw) {
    // A driver block with one display whose screen asks for DDRAW; in this format end tags carry
    // the slash after the name.
    const std::string gmi =
        "<Driver><Path>AuDrv.dll<Path/><Desc><Desc/><Display><Screen><vsync>10<vsync/><surfaceCnt>6<surfaceCnt/>"
        "<render>DDRAW<render/><Screen/><Display/><Driver/>";
    const std::string layers = enginetest::GroupXml(
        "VIEW", enginetest::LayerXml(0, 64, 64, "RGB565", false, 5, true, 64, 64, 100, 40));
    for (const char* flip : {"1", "0"}) {
        enginetest::EngineRoot root(layers);
        root.Write("ViewCFG/800480/gmi.conf", gmi);
        EnvValue mode("VFW_DDRAW_FLIP", flip);
        // Clearing VFW_DDRAW_MODE leaves the display RGB565, so DDRAW opens.
        EnvValue depth("VFW_DDRAW_MODE", nullptr);
        ASSERT_EQ(root.Start(), VFW_OK) << flip;
        char name[8] = {};
        EXPECT_EQ(VFW_Get_Display_Info(3, name, 7), VFW_OK);
        EXPECT_EQ(std::string(name), "DDRAW");
        IScreen* screen = EngineLayerManager()->Screen();
        ASSERT_NE(screen, nullptr);
        const uint32_t rgb = 0x3090C0;
        screen->SetBackgroundColor(0x30, 0x90, 0xC0);
        const int32_t frames = Ddraw_Frames();
        // Waiting for two frames rather than one keeps a frame begun before the colour change from
        // ending the wait.
        EXPECT_TRUE(Eventually([&] { return Ddraw_Frames() >= frames + 2; })) << flip;
        std::vector<uint32_t> argb(800 * 480);
        ASSERT_EQ(Ddraw_Read_Primary(argb.data(), 800, 480), 0);
        for (const auto& p : {std::pair{0, 0}, std::pair{99, 40}, std::pair{164, 103}, std::pair{799, 479}}) {
            EXPECT_EQ(argb[static_cast<size_t>(p.second) * 800 + p.first], Widen(To565(rgb)))
                << flip << ": background at " << p.first << "," << p.second;
        }
        size_t background = 0;
        for (uint32_t v : argb) background += v == Widen(To565(rgb));
        // 800 * 480 - 64 * 64 = 379904 pixels must match; only the layer's 64x64 square differs.
        EXPECT_EQ(background, 800u * 480u - 64u * 64u) << flip << ": all but the layer's square";
        EXPECT_EQ(VFW_Exit(), VFW_OK);
    }
}

}  // namespace
