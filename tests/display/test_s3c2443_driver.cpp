// The S3C2443 driver on the simulated board: the buffer size rule, the refusals of Open and what a
// refused Open leaves, flips shown by the controller with the painter in the hidden buffer,
// deactivation and reactivation, another party reprogramming the controller, and an engine whose
// frames reach the board's screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/S3c2443Driver.h"
#include "hal.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/RawSlots.h"
#include "render/Surface.h"
#include "support/AllocatorFixture.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "vfw.h"

using namespace vfw;
using render_test::SlotOf;

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 480;
constexpr uint32_t kBlack = 0xFF000000u;  // the frame without a logo file: colour 0
constexpr uint32_t kRed = 0xFFFF0000u;    // RGB565 0xF800 widened
constexpr uint32_t kGreen = 0xFF00FF00u;  // RGB565 0x07E0 widened

// The registers the driver writes, as another mapping of the controller sees them.
class Registers {
public:
    Registers() : words_(static_cast<uint32_t*>(Hal_Map_Physical(HAL_LCD_REGISTERS_PHYSICAL, HAL_LCD_REGISTERS_SIZE))) {}
    ~Registers() {
        if (words_) Hal_Unmap_Physical(words_);
    }
    bool Mapped() const { return words_ != nullptr; }
    uint32_t operator[](uint32_t offset) const {
        return std::atomic_ref<uint32_t>(words_[offset / 4]).load(std::memory_order_relaxed);
    }
    void Set(uint32_t offset, uint32_t value) const {
        std::atomic_ref<uint32_t>(words_[offset / 4]).store(value, std::memory_order_relaxed);
    }
    // Every word but the line status, which follows the clock, and the panel size, which the board
    // sets from its panel.
    std::vector<uint32_t> Snapshot() const {
        std::vector<uint32_t> out;
        for (uint32_t offset = 0; offset < HAL_LCD_REGISTERS_SIZE; offset += 4) {
            if (offset == LCD_VIDTCON2) continue;
            out.push_back(offset == LCD_VIDCON1 ? (*this)[offset] & ~(3u << 13) : (*this)[offset]);
        }
        return out;
    }

private:
    uint32_t* words_;
};

// Pixels of the simulated screen that differ from `argb`; -1 when nothing is shown.
int64_t ScreenDiffersFrom(uint32_t argb) {
    std::vector<uint32_t> screen(static_cast<size_t>(kWidth) * kHeight);
    if (Lcd_Read_Scanout(screen.data(), kWidth, kHeight) != 0) return -1;
    int64_t differ = 0;
    for (uint32_t p : screen) differ += p != argb;
    return differ;
}

class S3c2443DriverTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        ASSERT_TRUE(registers_.Mapped());
        // The controller as a boot loader could have left it, for the driver to give back.
        Lcd_Sim_Reprogram(0x33C00000u, 0x33D00000u);
        registers_.Set(LCD_WINCON0, 0x15);
        registers_.Set(LCD_VIDCON0, 0x3);
        registers_.Set(LCD_PAGE_A, 2 * kWidth);
        registers_.Set(LCD_PAGE_B, 2 * kWidth);
        boot_ = registers_.Snapshot();
    }
    void TearDown() override {
        if (driver_) driver_->Destroy(1);
        driver_ = nullptr;
        AllocatorTest::TearDown();
    }

    S3c2443Driver* Open() {
        driver_ = static_cast<S3c2443Driver*>(CreateS3c2443Driver());
        int32_t w = kWidth, h = kHeight;
        EXPECT_EQ(driver_->Open(0, &w, &h), 1) << (driver_->OpenFailure() ? driver_->OpenFailure() : "");
        return driver_;
    }
    IPainter* Painter() const { return static_cast<IPainter*>(driver_->OutputPainter()); }
    // Clears the painter's current buffer to an opaque colour.
    void Paint(int32_t r, int32_t g, int32_t b) const {
        Painter()->SetBackgroundColor(r, g, b, 255);
        Painter()->Clear(1);
    }

    EnvValue processor_{"VFW_PROCESSOR", "S3C2443"};
    EnvValue device_{"VFW_PHYSICAL_MEMORY", nullptr};
    EnvValue screen_{"VFW_SCREEN", nullptr};
    EnvValue panel_{"VFW_LCD_PANEL", nullptr};
    EnvValue budget_{"VFW_PHYSICAL_BUDGET_MB", nullptr};
    EnvValue root_{"VFW_ROOT", "/nonexistent/vfw-lcd"};  // no logo: the buffers start black
    Registers registers_;
    std::vector<uint32_t> boot_;
    S3c2443Driver* driver_ = nullptr;
};

TEST(S3c2443BufferSize, IsTheFrameRoundedUpToWholePages) {
    const struct {
        int32_t width, height;
        uint64_t bytes;
    } cases[] = {
        {800, 480, 770048},   // 768000 = 187.5 pages
        {320, 240, 155648},   // 153600 = 37.5 pages
        {640, 480, 614400},   // exactly 150 pages
        {1, 1, 4096},
        {0, 480, 0},
        {800, -1, 0},
        {INT32_MAX, INT32_MAX, ((uint64_t{INT32_MAX} * INT32_MAX * 2 + 4095) / 4096) * 4096},
    };
    for (const auto& c : cases) EXPECT_EQ(LcdBufferSize(c.width, c.height), c.bytes) << c.width << "x" << c.height;
}

TEST_F(S3c2443DriverTest, OpenPlacesBufferBOneRoundedBufferAfterA) {
    S3c2443Driver* d = Open();
    EXPECT_EQ(d->BufferSize(), 770048u);
    EXPECT_EQ(d->PhysicalA() % (4u << 20), 0u) << "4 MiB aligned";
    EXPECT_EQ(d->PhysicalB(), d->PhysicalA() + 770048);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d->BufferB()) - reinterpret_cast<uint8_t*>(d->BufferA()), 770048);
    auto* surface = static_cast<Surface*>(static_cast<ISurface*>(d->OutputSurface()));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->BufferCount(), 2);
    EXPECT_EQ(surface->Buffer(0)->pixels, reinterpret_cast<uint8_t*>(d->BufferA()));
    EXPECT_EQ(surface->Buffer(1)->pixels, reinterpret_cast<uint8_t*>(d->BufferB()));
    EXPECT_EQ(d->BackBuffer(), d->BufferA());
    EXPECT_FALSE(d->IsActive());
    EXPECT_EQ(registers_.Snapshot(), boot_) << "Open only reads the controller";
    // A second Open keeps what the first made, whatever size it is given.
    const uint16_t* a = d->BufferA();
    int32_t w = 640, h = 480;
    EXPECT_EQ(d->Open(0, &w, &h), 1);
    EXPECT_EQ(d->BufferA(), a);
    EXPECT_EQ(d->FrameWidth(), kWidth);
    EXPECT_EQ(d->OutputSurface(), static_cast<IComponent*>(static_cast<ISurface*>(surface)));
}

// Each refusal says why, and gives back what was made before it: the mapping of the registers, the
// physical memory, the engine memory.
TEST_F(S3c2443DriverTest, ARefusedOpenSaysWhyAndLeavesNothing) {
    const struct {
        const char* what;
        const char* setting;
        const char* value;
        size_t engine_room;  // engine memory left for the surface, or 0 for all of it
        const char* reason;
    } cases[] = {
        {"another processor", "VFW_PROCESSOR", "ARM920T", 0, "processor is not S3C2443"},
        {"no processor setting", "VFW_PROCESSOR", nullptr, 0, "processor is not S3C2443"},
        {"another panel", "VFW_LCD_PANEL", "640x480", 0, "LCD controller is programmed for another panel size"},
        {"panel one line short", "VFW_LCD_PANEL", "800x479", 0, "LCD controller is programmed for another panel size"},
        {"no physical memory", "VFW_PHYSICAL_BUDGET_MB", "1", 0, "no physical memory for two frame buffers"},
        {"no engine memory for the surface", nullptr, nullptr, 16, "no output surface over the frame buffers"},
    };
    for (const auto& c : cases) {
        const MemoryStats before = VfwMemoryStats(MemoryCategory::Display);
        auto* d = static_cast<S3c2443Driver*>(CreateS3c2443Driver());
        ASSERT_NE(d, nullptr);
        {
            std::optional<EnvValue> setting;
            if (c.setting) setting.emplace(c.setting, c.value);
            if (c.engine_room) LeaveRoom(c.engine_room);
            int32_t w = kWidth, h = kHeight;
            EXPECT_EQ(d->Open(0, &w, &h), 0) << c.what;
            ZEP_Set_Budget(Handle(), kAllocatorBudget);
        }
        ASSERT_NE(d->OpenFailure(), nullptr) << c.what;
        EXPECT_STREQ(d->OpenFailure(), c.reason) << c.what;
        EXPECT_EQ(d->BufferA(), nullptr) << c.what;
        EXPECT_EQ(d->OutputSurface(), nullptr) << c.what;
        EXPECT_EQ(d->OutputPainter(), nullptr) << c.what;
        EXPECT_EQ(registers_.Snapshot(), boot_) << c.what;
        d->Destroy(1);
        const MemoryStats after = VfwMemoryStats(MemoryCategory::Display);
        EXPECT_EQ(after.bytes, before.bytes) << c.what;
        EXPECT_EQ(after.blocks, before.blocks) << c.what;
        // The whole budget is free again: nothing physical was kept.
        uint64_t physical = 0;
        void* all = Hal_Alloc_Physical(size_t{64} << 20, 0x3FFFFF, &physical);
        EXPECT_NE(all, nullptr) << c.what;
        Hal_Free_Physical(all);
    }
}

TEST_F(S3c2443DriverTest, ActivationProgramsTheControllerForBothBuffersShowingTheHiddenOne) {
    S3c2443Driver* d = Open();
    d->SetActive(1);
    const uint32_t a = static_cast<uint32_t>(d->PhysicalA());
    const uint32_t b = static_cast<uint32_t>(d->PhysicalB());
    EXPECT_EQ(registers_[LCD_START_A], a);
    EXPECT_EQ(registers_[LCD_START_B], b);
    EXPECT_EQ(registers_[LCD_END_A], (a + 770048) & 0xFFFFFFu);
    EXPECT_EQ(registers_[LCD_END_B], (b + 770048) & 0xFFFFFFu);
    EXPECT_EQ(registers_[LCD_PAGE_A], 1600u);
    EXPECT_EQ(registers_[LCD_PAGE_B], 1600u);
    EXPECT_EQ(registers_[LCD_WINCON0], 0x15u | kLcdShowB) << "the painter draws into A, so B is shown";
    EXPECT_EQ(registers_[LCD_VIDCON0] & 3u, 3u);
    EXPECT_EQ(ScreenDiffersFrom(kBlack), 0);
}

// The painter draws into the hidden buffer; each present shows what it drew and hands it the other.
TEST_F(S3c2443DriverTest, TwoPresentsShowAThenBWithThePainterInTheHiddenOne) {
    S3c2443Driver* d = Open();
    ASSERT_NE(Painter(), nullptr);
    d->SetActive(1);
    const int32_t frames = Lcd_Frames();

    Paint(255, 0, 0);  // into A
    EXPECT_EQ(ScreenDiffersFrom(kBlack), 0) << "drawing into A changes nothing on the screen";
    DisplayDriver* base = d;
    EXPECT_EQ(SlotOf<int32_t (*)(DisplayDriver*)>(base, 2)(base), 1) << "Present";
    EXPECT_EQ(registers_[LCD_WINCON0] & kLcdShowB, 0u) << "A shown";
    EXPECT_EQ(ScreenDiffersFrom(kRed), 0);
    EXPECT_EQ(d->BackBuffer(), d->BufferB());
    EXPECT_EQ(Lcd_Frames(), frames + 1);

    Paint(0, 255, 0);  // into B
    EXPECT_EQ(ScreenDiffersFrom(kRed), 0) << "drawing into B changes nothing on the screen";
    EXPECT_EQ(d->BufferB()[0], 0x07E0);
    EXPECT_EQ(d->Present(), 1);
    EXPECT_EQ(registers_[LCD_WINCON0] & kLcdShowB, kLcdShowB) << "B shown";
    EXPECT_EQ(ScreenDiffersFrom(kGreen), 0);
    EXPECT_EQ(d->BackBuffer(), d->BufferA());
    EXPECT_EQ(Lcd_Frames(), frames + 2);

    // The engine's own drawing lands in the hidden buffer too.
    d->FillBackground(0, 0x0000FF);
    EXPECT_EQ(d->BufferA()[kWidth * kHeight - 1], 0x001F);
    EXPECT_EQ(ScreenDiffersFrom(kGreen), 0);
    // Resync brings the shown frame into the hidden one.
    d->Resync();
    EXPECT_EQ(std::memcmp(d->BufferA(), d->BufferB(), size_t{kWidth} * kHeight * 2), 0);
}

TEST_F(S3c2443DriverTest, AnInactivePresentOnlyHandsThePainterTheOtherBuffer) {
    S3c2443Driver* d = Open();
    const int32_t frames = Lcd_Frames();
    EXPECT_EQ(d->Present(), 1);
    EXPECT_EQ(d->BackBuffer(), d->BufferB());
    Paint(0, 255, 0);
    EXPECT_EQ(d->BufferB()[0], 0x07E0);
    EXPECT_EQ(d->BufferA()[0], 0x0000);
    EXPECT_EQ(registers_.Snapshot(), boot_);
    EXPECT_EQ(Lcd_Frames(), frames);
    // Activation shows the buffer the painter left, A.
    d->SetActive(1);
    EXPECT_EQ(registers_[LCD_WINCON0] & kLcdShowB, 0u);
}

TEST_F(S3c2443DriverTest, DeactivationRestoresTheControllerAndReactivationReprogramsIt) {
    S3c2443Driver* d = Open();
    d->SetActive(1);
    EXPECT_EQ(d->Present(), 1);
    EXPECT_EQ(d->Present(), 1);  // B shown, painter in A
    const std::vector<uint32_t> programmed = registers_.Snapshot();
    ASSERT_EQ(registers_[LCD_WINCON0], 0x15u | kLcdShowB);

    DisplayDriver* base = d;
    SlotOf<void (*)(DisplayDriver*, int32_t, int32_t)>(base, 14)(base, 0, 0);  // Suspend
    EXPECT_FALSE(d->IsActive());
    EXPECT_EQ(registers_.Snapshot(), boot_) << "as Open found it";
    EXPECT_EQ(ScreenDiffersFrom(kBlack), -1) << "the boot loader's frame is not board memory";
    d->SetActive(0);
    EXPECT_EQ(registers_.Snapshot(), boot_);

    d->SetActive(1);
    EXPECT_EQ(registers_.Snapshot(), programmed) << "programmed again, still showing B";
    EXPECT_EQ(d->TakeRedraw(), 0);

    d->Destroy(1);
    driver_ = nullptr;
    EXPECT_EQ(registers_.Snapshot(), boot_) << "destroying gives the controller back";
}

TEST_F(S3c2443DriverTest, AnotherPartysProgrammingAsksForARedrawAndIsUndoneAtTheNextPresent) {
    S3c2443Driver* d = Open();
    EXPECT_EQ(d->TakeRedraw(), 1) << "inactive: the controller holds the boot loader's addresses";
    d->SetActive(1);
    EXPECT_EQ(d->TakeRedraw(), 0);
    Paint(255, 0, 0);

    Lcd_Sim_Reprogram(0x33C00000u, static_cast<uint32_t>(d->PhysicalB()));
    EXPECT_EQ(d->TakeRedraw(), 1);
    EXPECT_EQ(d->TakeRedraw(), 1) << "asked for until the controller is taken back";
    EXPECT_EQ(ScreenDiffersFrom(kBlack), 0) << "B is still shown";
    Lcd_Sim_Reprogram(static_cast<uint32_t>(d->PhysicalA()), 0x33D00000u);
    EXPECT_EQ(d->TakeRedraw(), 1);
    EXPECT_EQ(ScreenDiffersFrom(kBlack), -1) << "B's start register points outside the board's memory";
    d->SetActive(1);
    EXPECT_EQ(d->TakeRedraw(), 1) << "an unchanged active flag does not reprogram";

    EXPECT_EQ(d->Present(), 1);
    EXPECT_EQ(registers_[LCD_START_A], static_cast<uint32_t>(d->PhysicalA()));
    EXPECT_EQ(registers_[LCD_START_B], static_cast<uint32_t>(d->PhysicalB()));
    EXPECT_EQ(d->TakeRedraw(), 0);
    EXPECT_EQ(ScreenDiffersFrom(kRed), 0);
}

// The VIEW layer's paint: the whole layer cleared to red. Setting a canvas's background colour sets
// the screen's too, so it is set back to black afterwards.
int32_t PaintRed(Canvas* canvas, int32_t, int32_t) {
    VFW_Set_Background_Color(canvas, 255, 0, 0, 255);
    VFW_Clear(canvas, 2);  // the colour buffer
    VFW_Set_Background_Color(canvas, 0, 0, 0, 255);
    return 0;
}

// The engine started on a configuration that names the driver composes its frames into the board's
// buffers, and the board shows them once the host resumes the display.
TEST(S3c2443Engine, ComposedFramesReachTheBoardsScreen) {
    EnvValue processor("VFW_PROCESSOR", "S3C2443");
    EnvValue device("VFW_PHYSICAL_MEMORY", nullptr);
    EnvValue panel("VFW_LCD_PANEL", nullptr);
    EnvValue budget("VFW_PHYSICAL_BUDGET_MB", nullptr);
    ASSERT_TRUE(VfwCreateAllocator());
    // VIEW alone: a 64x64 RGB565 layer at (100, 50) on the top plane (until the top plane has been
    // shown, the screen shows the logo frame); nothing under it but the black background.
    constexpr int32_t kSide = 64, kX = 100, kY = 50;
    const std::string layers =
        "<LayerManager>" +
        enginetest::GroupXml("VIEW", enginetest::LayerXml(0, kSide, kSide, "RGB565", false, 5, true, kSide, kSide, kX, kY)) +
        "</LayerManager>";
    enginetest::EngineRoot root(layers);
    std::string gmi = enginetest::GmiConf(5);
    gmi.replace(gmi.find("<render>GDI"), 11, "<render>S3C2443");
    root.Write("ViewCFG/800480/gmi.conf", gmi);
    // The layer file's name follows the driver's: "S3C2443" keeps its tail.
    root.Write("ViewCFG/800480/NORMAL3_1_layermanager.xml", layers);
    const Registers registers;
    ASSERT_TRUE(registers.Mapped());
    const std::vector<uint32_t> before = registers.Snapshot();
    ASSERT_EQ(root.Start(), VFW_OK);
    ASSERT_EQ(VFW_Resume_Display(0, 0, 0), VFW_OK);

    Region* region = VFW_Create_Region(0, 0, kWidth, kHeight, 1);
    ASSERT_NE(region, nullptr);
    CanvasSpec view{&PaintRed, 0, 0, 0, {0, 0, 0}};  // layer id 0: VIEW
    CanvasSpecList list{1, &view};
    ASSERT_EQ(VFW_Attach_Region(region, &list, nullptr), VFW_OK);
    ASSERT_EQ(VFW_Update_Region(region, &list, VFW_UPDATE_SYNC), VFW_OK);

    // Bounded wait: two more flips since the paint show a frame composed after it.
    const int32_t start = Lcd_Frames();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Lcd_Frames() - start < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(Lcd_Frames() - start, 2) << "the board saw no flips";
    std::vector<uint32_t> screen(static_cast<size_t>(kWidth) * kHeight);
    ASSERT_EQ(Lcd_Read_Scanout(screen.data(), kWidth, kHeight), 0);
    int64_t wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool in_layer = x >= kX && x < kX + kSide && y >= kY && y < kY + kSide;
            wrong += screen[static_cast<size_t>(y) * kWidth + x] != (in_layer ? kRed : kBlack);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(VFW_Delete_Region(region), VFW_OK);
    EXPECT_EQ(VFW_Exit(), VFW_OK);
    EXPECT_EQ(registers.Snapshot(), before) << "the engine gives the controller back at its end";
}

}  // namespace
