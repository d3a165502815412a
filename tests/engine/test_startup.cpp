// Start-up from layermanager.xml and shut-down: what a bad file does, and what is left afterwards.
#include <gtest/gtest.h>


#include <string>
#include <thread>

#include "engine/Engine.h"
#include "layers/LayerManager.h"
#include "platform/DeviceConfig.h"
#include "platform/Memory.h"
#include "support/EngineFixture.h"
#include "support/ThreadCount.h"
#include "vfw.h"

using namespace enginetest;

namespace {


struct Usage {
    int64_t core_bytes, core_blocks, component_blocks;
};
Usage Snapshot() {
    return {vfw::VfwMemoryStats(vfw::MemoryCategory::Core).bytes, vfw::VfwMemoryStats(vfw::MemoryCategory::Core).blocks,
            vfw::VfwMemoryStats(vfw::MemoryCategory::Component).blocks};
}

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
    ASSERT_TRUE(vfw::VfwCreateAllocator());
    const int threads = BaselineThreadCount();
    for (const auto& c : cases) {
        EngineRoot root(c.text);
        const Usage before = Snapshot();
        EXPECT_EQ(root.Start(), VFW_E_NOT_STARTED) << c.what;
        EXPECT_EQ(vfw::Engine(), nullptr) << c.what;
        EXPECT_EQ(vfw::LoadedDeviceConfig(), nullptr) << c.what;
        const Usage after = Snapshot();
        EXPECT_EQ(after.core_bytes, before.core_bytes) << c.what;
        EXPECT_EQ(after.core_blocks, before.core_blocks) << c.what;
        EXPECT_EQ(after.component_blocks, before.component_blocks) << c.what;
        EXPECT_TRUE(ThreadCountBecomes(threads))
            << c.what << ": every worker and the presentation thread ended (" << ThreadCount() << " threads, "
            << threads << " before)";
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
    EXPECT_EQ(m->FindLayer(vfw::kGroupFixed, 0)->Description()[0], 800) << "the first FIXED element counts";
    EXPECT_EQ(m->FindLayer(vfw::kGroupView, 0)->Description()[0], 64) << "the first layer of order 0 counts";
    EXPECT_EQ(m->FindLayer(vfw::kGroupView, 1), nullptr);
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
        EXPECT_EQ(root.Start(), VFW_OK) << "a started engine stays as it is";
        EXPECT_GT(ThreadCount(), threads);
        Region* r = VFW_Create_Region(0, 0, 10, 10, 0);
        ASSERT_NE(r, nullptr);
        int32_t x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(VFW_Get_Region_Rect(r, &x, &y, &w, &h), 0);
        EXPECT_EQ(VFW_Exit(), VFW_OK);
        EXPECT_TRUE(ThreadCountBecomes(threads)) << ThreadCount() << " threads, " << threads << " before";
        EXPECT_EQ(VFW_Exit(), VFW_E_NOT_STARTED);
    }
}

}  // namespace
