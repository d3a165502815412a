// The engine root, regions and the exports that need no canvas.
#include <gtest/gtest.h>

#include <climits>

#include "engine/Engine.h"
#include "layers/Region.h"
#include "platform/ComThread.h"
#include "platform/DeviceConfig.h"
#include "platform/Memory.h"
#include "support/AllocatorFixture.h"
#include "support/EnvValue.h"
#include "vfw.h"
#include "zep.h"

using namespace vfw;

namespace {

Region* const kAll = VFW_ALL_REGIONS;

class EngineRootTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        ASSERT_EQ(Engine(), nullptr);
    }
    void TearDown() override {
        DestroyEngineRoot();
        AllocatorTest::TearDown();
    }
};

// The zeroed `fake` was never added to a list. Without an engine it gets VFW_E_NOT_STARTED, while
// null and kAll get VFW_E_HANDLE. Those two are refused before the engine's absence is checked;
// any other pointer is not.
TEST_F(EngineRootTest, ExportsAnswerWithTheirCodesWhileTheEngineIsAbsent) {
    int32_t w = 7, h = 7;
    EXPECT_EQ(VFW_Get_Screen_Size(&w, &h), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Create_Region(0, 0, 10, 10, 1), nullptr);
    EXPECT_EQ(VFW_Exit(), VFW_E_NOT_STARTED);
    Region fake{};
    for (Region* r : {static_cast<Region*>(nullptr), kAll}) {
        EXPECT_EQ(VFW_Delete_Region(r), VFW_E_HANDLE);
        EXPECT_EQ(VFW_Get_Region_Rect(r, &w, &h, &w, &h), VFW_E_HANDLE);
        EXPECT_EQ(VFW_Get_Region_Size(r, &w, &h), VFW_E_HANDLE);
    }
    EXPECT_EQ(VFW_Delete_Region(&fake), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Get_Region_Rect(&fake, &w, &h, &w, &h), VFW_E_NOT_STARTED);
}

TEST_F(EngineRootTest, InitWithoutALayerFileFailsAndLeavesNothingBehind) {
    // VFW_ROOT points at a directory that does not exist for this test's scope, so Init finds no
    // layer file to load.
    EnvValue root("VFW_ROOT", "/nonexistent/vfw-root");
    // Usage is taken before Init, so the comparison below shows that a failing Init gives back
    // everything it allocated.
    const EngineUsage before = EngineUsageNow();
    EXPECT_EQ(VFW_Init(), VFW_E_NOT_STARTED);
    EXPECT_EQ(vfw::LoadedDeviceConfig(), nullptr) << "the configuration is freed again";
    EXPECT_EQ(Engine(), nullptr);
    EXPECT_TRUE(SameUsage(before, EngineUsageNow()));
    EXPECT_EQ(VFW_Create_Region(0, 0, 1, 1, 0), nullptr);
}

TEST_F(EngineRootTest, RegionRectanglesAreCheckedValueByValueAgainstTheScreen) {
    ASSERT_NE(CreateEngineRoot(), nullptr);
    RegionList* list = EngineRegionList();
    ASSERT_NE(list, nullptr);
    // The screen size is passed to every Add call; the list checks each value against it.
    const int32_t W = 800, H = 480;
    const struct {
        int32_t x, y, w, h;
        bool ok;
    } cases[] = {
        {W, H, W, H, true},      {0, 0, 0, 0, true},       {700, 0, 800, 10, true},  // x + width may pass W
        {-1, 0, 10, 10, false},  {0, -1, 10, 10, false},   {0, 0, W + 1, 10, false},
        {0, 0, 10, H + 1, false}, {W + 1, 0, 1, 1, false}, {0, H + 1, 1, 1, false},
        {0, 0, -5, 10, false},   {INT_MIN, 0, 1, 1, false}, {0, 0, 1, INT_MAX, false},
    };
    // Only accepted requests advance `expected_id`, so at the end it equals the number of regions
    // the list should hold.
    int32_t expected_id = 0;
    // Each value is compared on its own: W and H themselves pass, W + 1 or H + 1 fail, and any
    // negative fails. No sum is formed, so INT_MIN and INT_MAX are refused without overflow.
    for (const auto& c : cases) {
        // 5 is the user value, which the rectangle checks never look at.
        Region* r = list->Add(c.x, c.y, c.w, c.h, 5, W, H);
        EXPECT_EQ(r != nullptr, c.ok) << c.x << "," << c.y << "," << c.w << "," << c.h;
        if (r) {
            EXPECT_EQ(r->id, expected_id++) << "ids follow creation order; rejected requests take none";
        }
    }
    EXPECT_EQ(list->Count(), expected_id);
}

TEST_F(EngineRootTest, RegionQueriesDeletionAndIdsThatAreNeverReused) {
    const EngineUsage before = EngineUsageNow();
    ASSERT_NE(CreateEngineRoot(), nullptr);
    RegionList* list = EngineRegionList();
    Region* a = list->Add(10, 20, 300, 200, 42, 800, 480);
    Region* b = list->Add(0, 0, 800, 480, -1, 800, 480);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);

    int32_t x = 0, y = 0, w = 0, h = 0;
    // This export returns the region's user value in place of a status code. A user value can
    // therefore look like an error code, as the -1 below shows.
    EXPECT_EQ(VFW_Get_Region_Rect(a, &x, &y, &w, &h), 42) << "returns the user value";
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    w = h = 0;
    EXPECT_EQ(VFW_Get_Region_Size(b, &w, &h), -1) << "a user value of -1 comes back as is";
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 480);

    EXPECT_EQ(VFW_Delete_Region(a), VFW_OK);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(VFW_Delete_Region(a), VFW_E_HANDLE) << "a deleted region is no longer a handle";
    EXPECT_EQ(VFW_Get_Region_Rect(a, &x, &y, &w, &h), VFW_E_HANDLE);
    Region* c = list->Add(1, 1, 1, 1, 0, 800, 480);
    ASSERT_NE(c, nullptr);
    // The new region gets id 2 even though the count fell to 1. Ids keep counting past deleted
    // regions instead of refilling their numbers.
    EXPECT_EQ(c->id, 2);

    // Shut-down frees the remaining regions with their locks.
    DestroyEngineRoot();
    EXPECT_EQ(Engine(), nullptr);
    // `b` was never deleted, but with the root gone the absent engine is reported first, as for
    // the `fake` region in the first test.
    EXPECT_EQ(VFW_Get_Region_Rect(b, &x, &y, &w, &h), VFW_E_NOT_STARTED);
    // Matching the usage from before creation shows that shut-down freed region `b` as well as the
    // root.
    EXPECT_TRUE(SameUsage(before, EngineUsageNow()));
}

TEST_F(EngineRootTest, RootCreationOutOfMemoryCleansUp) {
    const EngineUsage before = EngineUsageNow();
    ZepUsage usage{};
    // The allocator's current byte count is the base that each trial budget below adds room to.
    ZEP_Get_Usage(Handle(), &usage);
    // Every budget short of what the root needs fails somewhere along its creation; each such
    // failure must give back what was taken before it.
    bool created = false;
    // Budgets grow 8 bytes at a time, up to 4096 past current usage. Every failed creation must
    // leave no engine and unchanged usage; the first budget that succeeds ends the loop.
    for (size_t room = 0; room <= 4096 && !created; room += 8) {
        ZEP_Set_Budget(Handle(), usage.bytes + room);
        if (CreateEngineRoot()) {
            created = true;
            break;
        }
        EXPECT_EQ(Engine(), nullptr);
        EXPECT_TRUE(SameUsage(before, EngineUsageNow()));
    }
    // This fails if 4096 extra bytes never sufficed, which would mean no successful creation was
    // reached.
    EXPECT_TRUE(created);
    DestroyEngineRoot();
    // The normal budget is restored so the next root and the region test below start from a
    // working allocator.
    ZEP_Set_Budget(Handle(), kAllocatorBudget);
    ASSERT_NE(CreateEngineRoot(), nullptr);
    RegionList* list = EngineRegionList();
    LeaveRoom(40);
    // After LeaveRoom(40), Add returns null, and the failed Add leaves the count at 0 instead of
    // keeping a half-made region.
    EXPECT_EQ(list->Add(0, 0, 1, 1, 0, 800, 480), nullptr) << "region creation out of memory";
    EXPECT_EQ(list->Count(), 0);
}

TEST(BasicExports, FixedInfoAreaNopAndEmpty) {
    // The -99 in the seventh slot shows that Get_Info writes exactly six values and leaves the
    // next one untouched.
    int32_t info[7] = {0, 0, 0, 0, 0, 0, -99};
    EXPECT_EQ(VFW_Get_Info(123, info), VFW_OK);
    const int32_t expected[7] = {29, 38, 10, 20, 32, 7, -99};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(info[i], expected[i]) << i;
    EXPECT_EQ(VFW_Get_Info(0, nullptr), VFW_E_HANDLE);

    // Area is (r - l) * (b - t) in wrapping 32-bit arithmetic, with no reordering of the edges.
    // For example {10, 10, 0, 0} gives -10 * -10 = 100, and {10, 0, 0, 5} gives -10 * 5 = -50.
    const struct {
        int32_t l, t, r, b, area;
    } rects[] = {
        {0, 0, 10, 20, 200},  {5, 5, 5, 100, 0},  {10, 10, 0, 0, 100},  {10, 0, 0, 5, -50},
        // 65536 * 65536 wraps to 0 in 32 bits; INT_MIN..INT_MAX is 2^32 - 1 wide.
        {0, 0, 65536, 65536, 0}, {INT_MIN, 0, INT_MAX, 1, -1},
    };
    for (const auto& r : rects) {
        int32_t area = 12345;
        EXPECT_EQ(VFW_Rect_Area(nullptr, r.l, r.t, r.r, r.b, &area), VFW_OK);
        EXPECT_EQ(area, r.area) << r.l << "," << r.t << "," << r.r << "," << r.b;
    }
    EXPECT_EQ(VFW_Rect_Area(nullptr, 0, 0, 1, 1, nullptr), VFW_E_HANDLE);

    EXPECT_EQ(VFW_Nop(), 0);
    // Empty hands back its argument unchanged across the whole int32 range.
    for (int32_t v : {0, 1, -1, INT_MIN, INT_MAX}) EXPECT_EQ(VFW_Empty(v), v);
}

TEST(BasicExports, SetThreadOptionStoresTheOption) {
    ASSERT_TRUE(VfwCreateAllocator());
    const int32_t option = 1;
    IComponent* c = nullptr;
    ASSERT_EQ(CreateComponent(COMPONENT_THREAD, &option, &c), MCOM_OK);
    auto* thread = static_cast<ComThread*>(c);
    // The export's handle is the thread's IThread interface pointer. The cast goes through IThread
    // first so the address is that of the interface, not of the ComThread object.
    auto* handle = reinterpret_cast<VfwComponent*>(static_cast<IThread*>(thread));
    EXPECT_EQ(VFW_Set_Thread_Option(handle, 0x5A), VFW_OK);
    EXPECT_EQ(thread->Option(), 0x5A);
    EXPECT_EQ(VFW_Set_Thread_Option(nullptr, 1), VFW_E_HANDLE);
    // Both a null handle and an all-ones pointer are refused, and the check that follows shows
    // that neither changed the stored option.
    EXPECT_EQ(VFW_Set_Thread_Option(reinterpret_cast<VfwComponent*>(intptr_t{-1}), 1), VFW_E_HANDLE);
    EXPECT_EQ(thread->Option(), 0x5A);
    // This Release drops the reference CreateComponent returned.
    thread->Release();
}

}  // namespace
