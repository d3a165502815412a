// The screen device: screen text, driver selection, planes, clients, the SetActive handshake,
// composition and capture.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "DisplayTestSupport.h"
#include "display/Callbacks.h"
#include "display/Display.h"
#include "display/GdiDriver.h"
#include "display/ScreenDevice.h"
#include "display/ScreenText.h"
#include "render/Surface.h"
#include "window.h"
#include "support/EnvValue.h"
#include "support/Eventually.h"

using namespace vfw;
using namespace std::chrono_literals;

namespace {

std::string Screen(const std::string& inner) { return "<Screen>" + inner + "<Screen/>"; }

class ScreenDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(VfwCreateAllocator()); }
    Display* Make(const std::string& text) {
        Display* d = Display::Create(nullptr, text.c_str());
        EXPECT_NE(d, nullptr);
        return d;
    }
    TempRoot root_;
    EnvValue no_frame_buffer_{"VFW_FRAMEBUFFER", "none"};  // the automatic choice is the GDI driver
};

TEST(ScreenText, ElementsAreReadInOrderAndEachReadCutsTheText) {
    const struct {
        const char* text;
        const char* name;
        int32_t planes;
        int32_t period;
    } cases[] = {
        {"<vsync>70<vsync/><surfaceCnt>6<surfaceCnt/><render>GDI<render/>", "GDI", 6, 70},
        {"<render>GDI<render/><vsync>70<vsync/>", "GDI", 10, 20},  // vsync after render's end: unseen
        {"<surfaceCnt>3<surfaceCnt/><vsync>15<vsync/>", "", 3, 20},
        {"<vsync>15<vsync/><surfaceCnt>3<surfaceCnt/>", "", 3, 15},
        {"", "", 10, 20},
        {"<render>AUTO<render/>", "AUTO", 10, 20},
        {"<vsync>-5<vsync/>", "", 10, -5},
        {"<vsync>99999999999<vsync/>", "", 10, INT32_MAX},
        {"<render>GDI", "", 10, 20},  // no end tag: not read
        // An end tag before its start tag leaves an empty value and still cuts the text there.
        {"<render/>GDI<render><vsync>15<vsync/>", "", 10, 20},
        {"<vsync/>15<vsync><surfaceCnt>3<surfaceCnt/>", "", 3, 0},
        {"<vsync>15<vsync/><render/><render>GDI", "", 10, 15},
    };
    for (const auto& c : cases) {
        const ScreenSettings s = ReadScreenText(c.text);
        EXPECT_STREQ(s.driver_name, c.name) << c.text;
        EXPECT_EQ(s.plane_count, c.planes) << c.text;
        EXPECT_EQ(s.frame_period, c.period) << c.text;
    }
    EXPECT_EQ(ReadScreenText(nullptr).frame_period, 20);
    const std::string long_name = "<render>" + std::string(100, 'G') + "<render/>";
    EXPECT_EQ(std::strlen(ReadScreenText(long_name.c_str()).driver_name), 63u);
}

TEST_F(ScreenDeviceTest, DriverSelectionByNamePrefixAndAutomatic) {
    const struct {
        const char* render;
        bool opens;
        const char* name_after;
    } cases[] = {
        // No render element, or one beginning with AUTO: automatic, and the first driver that opens
        // on a headless window in a 16-bit display mode is DirectDraw.
        {nullptr, true, "DDRAW"},
        {"AUTO", true, "DDRAW"},
        {"AUTOMATIC", true, "DDRAW"},
        {"GDI", true, "GDI"},
        {"GDI_X", true, "GDI_X"},  // prefix comparison; the given name stays
        {"NONE", false, "NONE"},
        {"VFRAME", false, "VFRAME"},  // no frame buffer: nothing opens
        {"gdi", false, "gdi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.render ? c.render : "(none)");
        const std::string text = c.render ? Screen(std::string("<render>") + c.render + "<render/>") : Screen("<vsync>5<vsync/>");
        Display* d = Make(text);
        ASSERT_NE(d, nullptr);
        ScreenDevice* s = d->Screen();
        EXPECT_EQ(s->Driver() != nullptr, c.opens);
        char name[64] = {};
        s->GetDriverName(name, sizeof name);
        EXPECT_STREQ(name, c.name_after);
        char message[128] = {};
        Win_Last_Message(message, sizeof message);
        if (!c.opens) {
            EXPECT_NE(std::strstr(message, "initialize driver faild!-_-"), nullptr) << message;
            EXPECT_NE(std::strstr(message, "Bad Message"), nullptr) << message;
            s->Compose();  // without a driver nothing is composed or presented, and nothing breaks
            EXPECT_EQ(s->ComposeCount(), 0u);
        }
        d->Release();
    }
}

TEST_F(ScreenDeviceTest, PlaneCountIsHeldToTheTable) {
    const struct {
        const char* count;
        int32_t planes;
    } cases[] = {{"6", 6}, {"0", 1}, {"-3", 1}, {"11", 10}, {"10", 10}, {"1", 1}};
    for (const auto& c : cases) {
        Display* d = Make(Screen(std::string("<surfaceCnt>") + c.count + "<surfaceCnt/>"));
        ASSERT_NE(d, nullptr);
        int32_t planes = 0;
        d->Screen()->GetPlaneCount(&planes);
        EXPECT_EQ(planes, c.planes) << c.count;
        IPlane* plane = nullptr;
        EXPECT_EQ(d->Screen()->GetPlane(planes, &plane), MCOM_E_BAD_ARGUMENT);
        ASSERT_EQ(d->Screen()->GetPlane(planes - 1, &plane), MCOM_OK);
        int32_t index = -1;
        plane->GetIndex(&index);
        EXPECT_EQ(index, planes - 1);
        plane->Release();
        d->Release();
    }
}

// The layer manager is the screen's usual client; a test client answers to its id.
class ITestClient : public IScreenClient {
public:
    static constexpr InterfaceId kIid = IID_LAYER_MANAGER;
};

// A client that counts its calls and asks for composition when told to.
class CountingClient final : public ComponentImpl<CountingClient, ITestClient> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;
    int32_t OnFrame(int32_t, uint8_t* want) override {
        calls.fetch_add(1);
        if (wants.load()) *want = 1;
        return 0;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> wants{false};
};

TEST_F(ScreenDeviceTest, ClientTableHasTenSlots) {
    Display* d = Make(Screen("<vsync>2<vsync/>"));
    ScreenDevice* s = d->Screen();
    CountingClient* clients[11];
    for (int i = 0; i < 11; ++i) clients[i] = NewComponent<CountingClient>();
    for (int i = 0; i < 10; ++i) {
        int32_t index = -1;
        clients[i]->AddRef();  // the table takes over this reference
        ASSERT_EQ(s->AddClient(clients[i], &index), MCOM_OK);
        EXPECT_EQ(index, i);
    }
    int32_t index = -1;
    EXPECT_EQ(s->AddClient(clients[10], &index), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(s->AddClient(nullptr, &index), MCOM_E_BAD_ARGUMENT);
    IComponent* removed = nullptr;
    EXPECT_EQ(s->RemoveClient(3, &removed), MCOM_OK);
    EXPECT_EQ(removed, static_cast<IComponent*>(clients[3]));
    removed->Release();
    EXPECT_EQ(s->RemoveClient(10, &removed), MCOM_E_BAD_ARGUMENT);
    clients[10]->AddRef();
    EXPECT_EQ(s->AddClient(clients[10], &index), MCOM_OK);
    EXPECT_EQ(index, 3);
    // Every registered client is asked on every pass.
    EXPECT_TRUE(Eventually([&] { return clients[10]->calls.load() >= 3 && clients[9]->calls.load() >= 3; }));
    d->Release();
    for (auto* c : clients) EXPECT_EQ(c->Release(), 0) << "the device gave back every reference";
}

TEST_F(ScreenDeviceTest, SetActiveReturnsOnlyAfterTheThreadPassedTheStateOn) {
    // Long period: only the wake event can end the wait.
    Display* d = Make(Screen("<vsync>1000<vsync/><render>GDI<render/>"));
    ScreenDevice* s = d->Screen();
    auto* gdi = static_cast<GdiDriver*>(s->Driver());
    ASSERT_NE(gdi, nullptr);
    for (int32_t flag : {0, 1, 0}) {
        EXPECT_EQ(s->SetActive(flag), MCOM_OK);
        EXPECT_EQ(gdi->IsActive(), flag != 0);
    }
    d->Release();
}

TEST_F(ScreenDeviceTest, BackgroundColourPresentModeAndScreenSize) {
    Display* d = Make(Screen("<vsync>50<vsync/>"));
    ScreenDevice* s = d->Screen();
    int32_t w = 0, h = 0;
    EXPECT_EQ(s->GetScreenSize(&w, &h), MCOM_OK);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(s->GetScreenSize(nullptr, nullptr), MCOM_E_BAD_ARGUMENT);
    s->SetBackgroundColor(0x112, 0x34, 0x56);  // low bytes only
    EXPECT_EQ(s->BackgroundColor(), 0x123456u);
    int32_t mode = -1;
    EXPECT_EQ(s->GetPresentMode(&mode), MCOM_OK);
    EXPECT_EQ(mode, 2);
    const struct {
        int32_t mode, index, stored;
    } modes[] = {{0, 3, 0}, {1, 2, 1}, {2, 0, 2}, {7, 1, 2}, {0, -1, 2}};
    for (const auto& m : modes) {
        s->SetPresentMode(m.mode, m.index);
        s->GetPresentMode(&mode);
        EXPECT_EQ(mode, m.stored) << m.mode << "," << m.index;
    }
    d->Release();
}

// The presentation thread flips a double-buffered layer's shown buffer while a host thread captures
// the screen (here a second thread stands in for the flipping frame tick). Each capture reads the
// shown buffer once, so a plane comes out whole from one buffer.
TEST_F(ScreenDeviceTest, CaptureWhileTheShownBufferFlipsTakesOneWholeBuffer) {
    Display* d = Make(Screen("<surfaceCnt>1<surfaceCnt/><vsync>1000<vsync/>"));
    ScreenDevice* s = d->Screen();
    constexpr int32_t kSide = 16;
    const int32_t desc[7] = {kSide, kSide, 5, 2, 0, 0, 0};  // ARGB8888, two buffers
    IComponent* out = nullptr;
    ASSERT_EQ(d->CreateSurface(0, desc, &out), MCOM_OK);
    auto* surface = static_cast<Surface*>(static_cast<ISurface*>(out));
    const uint32_t colours[2] = {0xFF102030u, 0xFF405060u};
    for (int i = 0; i < 2; ++i) {
        SurfaceBuffer* b = surface->Buffer(i);
        ASSERT_NE(b, nullptr);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) std::memcpy(b->pixels + y * b->stride + x * 4, &colours[i], 4);
    }
    Plane* plane = s->PlaneAt(0);
    plane->AttachSurface(surface);
    plane->SetPlacement(0, 0, 0, 0, kSide, kSide);
    plane->SetVisible(1);

    std::vector<uint32_t> capture(800 * 480);
    std::atomic<bool> stop{false};
    std::atomic<int> flips{0};
    std::thread flipper([&] {
        for (int32_t i = 1; !stop.load(std::memory_order_relaxed); ++i) {
            surface->SelectBufferAndFlip(i & 1);
            if (i < 4) flips.fetch_add(1);
        }
    });
    ASSERT_TRUE(Eventually([&] { return flips.load() >= 3; }));
    for (int k = 0; k < 20; ++k) {
        std::fill(capture.begin(), capture.end(), 0u);
        ASSERT_EQ(s->Capture(capture.data()), MCOM_OK);
        int counts[2] = {};
        for (uint32_t v : capture) {
            counts[0] += (v & 0xFFFFFFu) == (colours[0] & 0xFFFFFFu);
            counts[1] += (v & 0xFFFFFFu) == (colours[1] & 0xFFFFFFu);
        }
        EXPECT_TRUE((counts[0] == kSide * kSide && counts[1] == 0) || (counts[1] == kSide * kSide && counts[0] == 0))
            << counts[0] << " + " << counts[1];
    }
    stop.store(true);
    flipper.join();
    plane->SetVisible(0);
    surface->Release();
    d->Release();
}

}  // namespace
