// Start-up from layermanager.xml and shut-down: what a bad file does, and what is left afterwards.
#include <gtest/gtest.h>


#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "engine/Engine.h"
#include "layers/LayerManager.h"
#include "platform/DeviceConfig.h"
#include "platform/Memory.h"
#include "support/AllocatorFixture.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "support/ThreadCount.h"
#include "vfw.h"

using namespace enginetest;

namespace {


// A FIXED group whose layer 0 is 800 wide, the value the ignored-elements test reads back; kView's
// layer is 64 wide.
const std::string kFixed = GroupXml("FIXED", LayerXml(0, 800, 480, "ARGB8888", true, 3, true, 800, 480));
const std::string kView = GroupXml("VIEW", LayerXml(0, 64, 64, "RGB565", false, 0, true, 64, 64));

TEST(Startup, ABadLayerFileStopsTheStartAndLeavesNothingBehind) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"no group", "<LayerManager></LayerManager>"},
        {"no closing tag", "<LayerGroup id=\"FIXED\"><Layer order=\"0\"><Surface w=\"8\" h=\"8\"/></Layer>"},
        {"unknown group name", kFixed + GroupXml("CURS", LayerXml(0, 8, 8, "ARGB8888", false, 5, true, 8, 8))},
        {"group without id", kFixed + "<LayerGroup>" + LayerXml(0, 8, 8, "RGB565", false, -1, false, 0, 0) +
                                 "</LayerGroup>"},
        {"group without layer 0", kFixed + GroupXml("VIEW", LayerXml(1, 8, 8, "RGB565", false, 0, true, 8, 8) +
                                                                 LayerXml(2, 8, 8, "RGB565", false, 1, true, 8, 8))},
        {"layer without size", GroupXml("FIXED", "<Layer order=\"0\"><Surface w=\"0\" h=\"8\"/></Layer>")},
    };
    // The allocator is created before any case, so usage snapshots are compared against the same
    // allocator.
    ASSERT_TRUE(vfw::VfwCreateAllocator());
    const int threads = BaselineThreadCount();
    for (const auto& c : cases) {
        EngineRoot root(c.text);
        // Taken before each start, so a failed start must leave usage exactly as it found it.
        const EngineUsage before = EngineUsageNow();
        EXPECT_EQ(root.Start(), VFW_E_NOT_STARTED) << c.what;
        EXPECT_EQ(vfw::Engine(), nullptr) << c.what;
        EXPECT_EQ(vfw::LoadedDeviceConfig(), nullptr) << c.what;
        EXPECT_TRUE(SameUsage(before, EngineUsageNow())) << c.what;
        // Polls until the thread count drops back to the number from before any start.
        EXPECT_TRUE(ThreadCountBecomes(threads))
            << c.what << ": every worker and the presentation thread ended (" << ThreadCount() << " threads, "
            << threads << " before)";
    }
}

// What a user reads when the engine does not start: VFW_Init answers only -5, so the message on
// standard error has to name the file, the size and layout, the element or the drivers tried.
TEST(Startup, AFailedStartSaysWhyOnStandardError) {
    const std::string view = GroupXml("VIEW", LayerXml(0, 8, 8, "RGB565", false, 0, true, 8, 8));
    const struct {
        const char* what;
        std::string layers;                          // NORMAL_1_layermanager.xml
        const char* gmi;                             // gmi.conf, null: the fixture's own
        const char* setting;                         // an environment setting to change, or null
        const char* value;
        std::vector<std::string> expected;           // each must appear in the message
    } cases[] = {
        {"root without the file", StandardLayers(), nullptr, "VFW_ROOT", "/nonexistent/vfw-root",
         {"/nonexistent/vfw-root/ViewCFG/800480/NORMAL_1_layermanager.xml", "800x480", "layout 1"}},
        {"second layout not there", StandardLayers(), nullptr, "VFW_LAYOUT_VARIANT", "1",
         {"/ViewCFG/800480/NORMAL_2_layermanager.xml", "layout 2 for layout variant 1"}},
        {"screen size not there", StandardLayers(), nullptr, "VFW_SCREEN", "1024x600",
         {"/ViewCFG/1024600/NORMAL_1_layermanager.xml", "1024x600"}},
        {"no group", "<LayerManager></LayerManager>", nullptr, nullptr, nullptr,
         {"NORMAL_1_layermanager.xml", "no <LayerGroup"}},
        {"unclosed group", "<LayerGroup id=\"FIXED\"><Layer order=\"0\"></Layer>", nullptr, nullptr, nullptr,
         {"</LayerGroup>"}},
        {"unknown group name", view + GroupXml("CURS", LayerXml(0, 8, 8, "ARGB8888", false, 5, true, 8, 8)), nullptr,
         nullptr, nullptr, {"id=\"CURS\"", "names no group"}},
        {"group without id", view + "<LayerGroup>" + LayerXml(0, 8, 8, "RGB565", false, -1, false, 0, 0) +
                                 "</LayerGroup>",
         nullptr, nullptr, nullptr, {"no id="}},
        {"group without layer 0", GroupXml("VIEW", LayerXml(1, 8, 8, "RGB565", false, 0, true, 8, 8)), nullptr,
         nullptr, nullptr, {"<LayerGroup id=\"VIEW\">", "<Layer order=\"0\">"}},
        {"layer without size", GroupXml("FIXED", "<Layer order=\"0\"><Surface w=\"0\" h=\"8\"/></Layer>"), nullptr,
         nullptr, nullptr, {"<LayerGroup id=\"FIXED\">", "<Surface"}},
        {"device file without a display", view, "<Driver><Path>AuDrv.dll<Path/><Desc><Desc/><Driver/>", nullptr,
         nullptr, {"/ViewCFG/800480/gmi.conf", "<Display>"}},
        {"device file without a description", view, "<Driver><Path>AuDrv.dll<Path/><Display><Display/><Driver/>",
         nullptr, nullptr, {"gmi.conf", "<Desc>"}},
        {"driver that cannot open", view,
         "<Driver><Path>a<Path/><Desc><Desc/><Display><Screen><render>DDRAW<render/><Screen/><Display/><Driver/>",
         "VFW_DDRAW_MODE", "555", {"\"DDRAW\"", "DDRAW (display mode is not RGB565)"}},
        {"render name of no driver", view,
         "<Driver><Path>a<Path/><Desc><Desc/><Display><Screen><render>FOO<render/><Screen/><Display/><Driver/>",
         nullptr, nullptr, {"\"FOO\"", "GDI"}},
    };
    // Each case writes its own gmi.conf when one is given, and changes at most one environment
    // setting.
    for (const auto& c : cases) {
        EngineRoot root(c.layers);
        if (c.gmi) root.Write("ViewCFG/800480/gmi.conf", c.gmi);
        std::optional<EnvValue> setting;
        if (c.setting) setting.emplace(c.setting, c.value);
        // Captures standard error around only the start, so the message checked is the one that
        // start printed.
        testing::internal::CaptureStderr();
        EXPECT_EQ(root.Start(), VFW_E_NOT_STARTED) << c.what;
        const std::string message = testing::internal::GetCapturedStderr();
        // Each fragment is searched for on its own; their order in the message is not checked.
        for (const std::string& part : c.expected) {
            EXPECT_NE(message.find(part), std::string::npos) << c.what << ": \"" << part << "\" not in: " << message;
        }
    }
}

TEST(Startup, AStartThatSucceedsSaysNothing) {
    EngineRoot root;
    // Capture covers both start and exit, so neither may write anything.
    testing::internal::CaptureStderr();
    EXPECT_EQ(root.Start(), VFW_OK);
    EXPECT_EQ(VFW_Exit(), VFW_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

#ifdef VFW_TEST_HAVE_SDL2
// A real window asked for where none can be opened: the engine does not run blind.
TEST(Startup, ARealWindowWithoutADisplayStopsTheStartAndSaysSo) {
    EngineRoot root;
    EnvValue video("VFW_VIDEO", "sdl");
    // A null value leaves DISPLAY, and WAYLAND_DISPLAY below, without a value, so SDL has no
    // display.
    EnvValue x11("DISPLAY", nullptr);
    EnvValue wayland("WAYLAND_DISPLAY", nullptr);
    // Both ways SDL ends up without a window: its X11 driver failing, and its memory-only fallback.
    for (const char* driver : {"x11", static_cast<const char*>(nullptr)}) {
        EnvValue chosen("SDL_VIDEODRIVER", driver);
        testing::internal::CaptureStderr();
        EXPECT_EQ(root.Start(), VFW_E_NOT_STARTED) << (driver ? driver : "unset");
        const std::string message = testing::internal::GetCapturedStderr();
        // Both drivers must produce the same two messages, naming the video setting and the GDI
        // fallback.
        EXPECT_NE(message.find("VFW_VIDEO=sdl: no window can be opened"), std::string::npos) << message;
        EXPECT_NE(message.find("GDI (no window to draw in)"), std::string::npos) << message;
    }
}
#endif

// Every layout the settings can choose starts from the bundled data, with all five groups.
TEST(Startup, TheBundledDataStartsInEveryLayout) {
    for (const char* variant : {"0", "1"}) {
        // These settings are made inside the loop, once for each layout variant.
        EnvValue root("VFW_ROOT", VFW_TEST_BUNDLED_DATA);
        EnvValue layout("VFW_LAYOUT_VARIANT", variant);
        EnvValue screen("VFW_SCREEN", nullptr);
        EnvValue video("VFW_VIDEO", nullptr);
        ASSERT_EQ(VFW_Init(), VFW_OK) << "layout variant " << variant;
        vfw::LayerManager* m = vfw::EngineLayerManager();
        ASSERT_NE(m, nullptr);
        // Each group index up to kGroupCount must have its layer 0.
        for (int32_t group = 0; group < vfw::kGroupCount; ++group) {
            EXPECT_NE(m->FindLayer(group, 0), nullptr) << "layout variant " << variant << ", group " << group;
        }
        EXPECT_EQ(VFW_Exit(), VFW_OK);
    }
}

TEST(Startup, IgnoredElementsDoNotStopTheStart) {
    // A second FIXED element, a layer with order 3 and a duplicate order: ignored, the rest loads.
    const std::string text = kFixed + GroupXml("fixed", LayerXml(0, 16, 16, "RGB565", false, 1, true, 16, 16)) +
                             GroupXml("view2", LayerXml(3, 8, 8, "RGB565", false, 1, true, 8, 8) +
                                                   LayerXml(0, 64, 64, "RGB565", false, 0, true, 64, 64) +
                                                   LayerXml(0, 32, 32, "RGB565", false, 2, true, 32, 32));
    EngineRoot root(text);
    ASSERT_EQ(root.Start(), VFW_OK);
    vfw::LayerManager* m = vfw::EngineLayerManager();
    ASSERT_NE(m, nullptr);
    // The second element, lowercase "fixed", would have given 16.
    EXPECT_EQ(m->FindLayer(vfw::kGroupFixed, 0)->Description()[0], 800) << "the first FIXED element counts";
    EXPECT_EQ(m->FindLayer(vfw::kGroupView, 0)->Description()[0], 64) << "the first layer of order 0 counts";
    // Besides the ignored order-3 layer, no layer 1 exists in this file at all.
    EXPECT_EQ(m->FindLayer(vfw::kGroupView, 1), nullptr);
    // The file has no guide group, so none is made.
    EXPECT_EQ(m->Group(vfw::kGroupGuide), nullptr);
    // The layers took VBFlag bits in file order: FIXED 0 first, then VIEW 0.
    EXPECT_EQ(m->FindLayer(vfw::kGroupFixed, 0)->VbBit(), 0x1u);
    EXPECT_EQ(m->FindLayer(vfw::kGroupView, 0)->VbBit(), 0x2u);
    EXPECT_EQ(VFW_Exit(), VFW_OK);
}

TEST(Startup, ExitStopsEveryThreadAndASecondStartWorks) {
    const int threads = BaselineThreadCount();
    for (int round = 0; round < 2; ++round) {
        EngineRoot root;
        ASSERT_EQ(root.Start(), VFW_OK);
        // Starting again while running returns OK and changes nothing.
        EXPECT_EQ(root.Start(), VFW_OK) << "a started engine stays as it is";
        EXPECT_GT(ThreadCount(), threads);
        Region* r = VFW_Create_Region(0, 0, 10, 10, 0);
        ASSERT_NE(r, nullptr);
        int32_t x = 0, y = 0, w = 0, h = 0;
        // Returns 0 for this region, created with 0 as its last argument.
        EXPECT_EQ(VFW_Get_Region_Rect(r, &x, &y, &w, &h), 0);
        EXPECT_EQ(VFW_Exit(), VFW_OK);
        EXPECT_TRUE(ThreadCountBecomes(threads)) << ThreadCount() << " threads, " << threads << " before";
        // A second exit finds no engine and reports it as not started.
        EXPECT_EQ(VFW_Exit(), VFW_E_NOT_STARTED);
    }
}

}  // namespace
