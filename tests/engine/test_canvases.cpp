// Canvases, targets, offscreen slots and the layer exports on a started engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "display/ScreenDevice.h"
#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/LayerManager.h"
#include "layers/Offscreen.h"
#include "layers/Region.h"
#include "render/Surface.h"
#include "support/EngineFixture.h"
#include "support/Eventually.h"
#include "vfw.h"

using namespace vfw;

namespace {

// Paint callback that draws nothing and answers 0. Because FindCanvas matches on the callback
// pointer, tests that look a canvas up pass &Quiet again.
int32_t Quiet(Canvas*, int32_t, int32_t) { return 0; }

// Builds a spec with the Quiet callback and the given layer id, user data and flags. Flags default
// to 0; the tests use bit 1 (0x02) to change the user data of an existing canvas instead of adding
// one.
CanvasSpec Spec(int32_t layer_id, int32_t user_data, uint8_t flags = 0) {
    return CanvasSpec{&Quiet, layer_id, user_data, flags, {0, 0, 0}};
}

// The canvases of a region in one group, as (layer id, user data), in list order.
std::vector<std::pair<int32_t, int32_t>> CanvasesOf(int32_t group, const Region* region) {
    std::vector<std::pair<int32_t, int32_t>> out;
    LayerGroup* g = EngineLayerManager()->Group(group);
    // The list walk holds the group's semaphore, the same one the other tests take before reading
    // canvases. Only canvases whose region pointer equals the given region are collected, so
    // canvases of the root region and of other regions are skipped.
    SemaphoreGuard guard(g->Lock());
    for (Canvas* c = g->FirstCanvas(); c; c = c->next) {
        if (c->region == region) out.push_back({c->layer_id, c->user_data});
    }
    return out;
}

// Returns the first canvas of the region in the group's list order, or nullptr when the region has
// none in that group.
Canvas* FirstCanvasOf(int32_t group, const Region* region) {
    LayerGroup* g = EngineLayerManager()->Group(group);
    SemaphoreGuard guard(g->Lock());
    for (Canvas* c = g->FirstCanvas(); c; c = c->next) {
        if (c->region == region) return c;
    }
    return nullptr;
}

// Each test starts its own engine and creates one region at (10, 20) with width 100 and height 50.
// The clip, rectangle and layer-rect expectations below derive from those four numbers.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(root_.Start(), VFW_OK);
        region_ = VFW_Create_Region(10, 20, 100, 50, 7);
        ASSERT_NE(region_, nullptr);
    }
    int32_t Attach(std::vector<CanvasSpec> specs) {
        // The list borrows specs.data(), which stays valid until the vector parameter is destroyed
        // on return, after the export has finished with it.
        CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
        return VFW_Attach_Region(region_, &list, nullptr);
    }
    int32_t Detach(std::vector<CanvasSpec> specs) {
        CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
        // Detach passes 0 as its last argument in every test that uses it.
        return VFW_Detach_Region(region_, &list, 0);
    }
    enginetest::EngineRoot root_;
    Region* region_ = nullptr;
};

TEST_F(CanvasTest, LayerIdsChooseTheGroupByHundreds) {
    // The specs are attached out of order on purpose. 399 must land in FIXED, 400 in CURSOR, -1
    // and 99 in VIEW, 100 in ASSIST and 250 in GUIDE, so both edges of each hundred are checked.
    ASSERT_EQ(Attach({Spec(399, 1), Spec(400, 2), Spec(99, 3), Spec(-1, 4), Spec(100, 5), Spec(250, 6)}), VFW_OK);
    using V = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(CanvasesOf(kGroupFixed, region_), (V{{399, 1}}));
    EXPECT_EQ(CanvasesOf(kGroupCursor, region_), (V{{400, 2}}));
    // Attached as 99 then -1, but read back as -1 then 99: the VIEW list is sorted by layer id,
    // not by arrival.
    EXPECT_EQ(CanvasesOf(kGroupView, region_), (V{{-1, 4}, {99, 3}})) << "ordered by layer id";
    EXPECT_EQ(CanvasesOf(kGroupAssist, region_), (V{{100, 5}}));
    EXPECT_EQ(CanvasesOf(kGroupGuide, region_), (V{{250, 6}}));
}

TEST_F(CanvasTest, AttachingTwiceKeepsOneCanvasAndTheUserDataFlagOnlyChangesAnExistingOne) {
    using V = std::vector<std::pair<int32_t, int32_t>>;
    ASSERT_EQ(Attach({Spec(300, 1)}), VFW_OK);
    // The second identical attach must not add a duplicate canvas; the list still holds exactly
    // one pair.
    ASSERT_EQ(Attach({Spec(300, 1)}), VFW_OK);
    EXPECT_EQ(CanvasesOf(kGroupFixed, region_), (V{{300, 1}}));
    // The existing canvas has user data 1 and this spec has 9. The canvas is still found by layer
    // id 300 and only its user data changes to 9.
    ASSERT_EQ(Attach({Spec(300, 9, 0x02)}), VFW_OK);
    EXPECT_EQ(CanvasesOf(kGroupFixed, region_), (V{{300, 9}})) << "bit 1 replaces the user data";
    // Layer 301 has no canvas, and with bit 1 set the attach answers VFW_OK without creating one.
    ASSERT_EQ(Attach({Spec(301, 5, 0x02)}), VFW_OK);
    EXPECT_EQ(CanvasesOf(kGroupFixed, region_), (V{{300, 9}})) << "bit 1 without a match creates nothing";
    EXPECT_EQ(Detach({Spec(301, 5)}), VFW_OK) << "detaching what does not exist changes nothing";
    EXPECT_EQ(CanvasesOf(kGroupFixed, region_), (V{{300, 9}}));
    EXPECT_EQ(Detach({Spec(300, 9)}), VFW_OK);
    EXPECT_TRUE(CanvasesOf(kGroupFixed, region_).empty());
}

TEST_F(CanvasTest, ANewCanvasDrawsOnLayerZeroWithTheClipOfItsGroup) {
    ASSERT_EQ(Attach({Spec(300, 1), Spec(200, 2)}), VFW_OK);
    LayerManager* m = EngineLayerManager();
    // The FIXED lock stays held while the GUIDE lock is taken below, so both groups are locked
    // together until the test ends.
    SemaphoreGuard fixed_guard(m->Group(kGroupFixed)->Lock());
    // Lookup by region, callback, user data and layer id; all four must match the attached spec.
    Canvas* fixed = m->Group(kGroupFixed)->FindCanvas(region_, &Quiet, 1, 300);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->target, 0);
    EXPECT_EQ(fixed->painter, m->FindLayer(kGroupFixed, 0)->Painter());
    EXPECT_EQ(fixed->state, kCanvasNew);
    // FIXED: the region's rectangle; other groups: the size of the group's layer 0.
    EXPECT_EQ(std::vector<int>({fixed->clip_left, fixed->clip_top, fixed->clip_right, fixed->clip_bottom}),
              std::vector<int>({10, 20, 110, 70}));
    // GUIDE's clip is the size of GUIDE's layer 0, 800 by 480, not the region's rectangle. FIXED's
    // clip is the region: 10+100 = 110 and 20+50 = 70.
    SemaphoreGuard guide_guard(m->Group(kGroupGuide)->Lock());
    Canvas* guide = m->Group(kGroupGuide)->FindCanvas(region_, &Quiet, 2, 200);
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(std::vector<int>({guide->clip_left, guide->clip_top, guide->clip_right, guide->clip_bottom}),
              std::vector<int>({0, 0, 800, 480}));
}

// Ten slots come out as 3 through 12 in order. The eleventh request is expected to answer
// VFW_E_NOT_STARTED. After slot 7 is freed, the second creation export, which writes a byte-sized
// index, must hand out 7 again.
TEST_F(CanvasTest, OffscreenSlotsRunFromThreeToTwelveAndTheEleventhFails) {
    std::vector<int32_t> targets;
    for (int i = 0; i < 10; ++i) {
        int32_t t = 0;
        ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_GUIDE, 16, 8, &t), VFW_OK);
        targets.push_back(t);
    }
    EXPECT_EQ(targets, (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    int32_t t = 0;
    EXPECT_EQ(VFW_Create_Offscreen(VFW_GROUP_GUIDE, 16, 8, &t), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Delete_Offscreen(7), VFW_OK);
    uint8_t small = 0;
    EXPECT_EQ(VFW_Create_Offscreen_2(VFW_GROUP_VIEW, 0, 16, 8, &small), VFW_OK);
    EXPECT_EQ(small, 7) << "the freed slot is used again";
}

TEST_F(CanvasTest, OffscreenSlotsTakeTheFormatOfTheGroupsFirstLayer) {
    // Each group's expected pixel format, including group 9, which answers format 3 as well.
    const struct {
        int32_t group, format;
    } cases[] = {{VFW_GROUP_FIXED, 5}, {VFW_GROUP_GUIDE, 3}, {VFW_GROUP_VIEW, 1}, {9, 3}};
    for (const auto& c : cases) {
        int32_t t = 0;
        ASSERT_EQ(VFW_Create_Offscreen(c.group, 4, 6, &t), VFW_OK);
        int32_t d[7] = {};
        ISurface* surface = EngineOffscreenTable()->SurfaceOf(t);
        ASSERT_NE(surface, nullptr);
        // The description is seven ints: the requested width 4 and height 6, then the group's
        // format, then 1, 0, 0, 0.
        ASSERT_EQ(surface->GetDescription(d), MCOM_OK);
        EXPECT_EQ(std::vector<int32_t>(d, d + 7), (std::vector<int32_t>{4, 6, c.format, 1, 0, 0, 0})) << c.group;
        ASSERT_EQ(VFW_Delete_Offscreen(t), VFW_OK);
        // Deleting the slot clears the table entry, so the same index yields no surface
        // afterwards.
        EXPECT_EQ(EngineOffscreenTable()->SurfaceOf(t), nullptr);
    }
}

// Atomics because the paint callback may write these from the engine's thread while the test
// thread reads them.
std::atomic<int32_t> g_buffers[4];
std::atomic<int32_t> g_target_seen{-1};
// Selects buffers 3, 0, 1, 2 in turn and records the resulting buffer_index after each. It then
// selects target 1, records what VFW_Get_Target reports, and restores target 0.
int32_t SelectBuffers(Canvas* c, int32_t, int32_t) {
    const int32_t whiches[4] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        VFW_Select_Buffer(c, 0, whiches[i]);
        g_buffers[i] = c->buffer_index;
    }
    VFW_Select_Target(c, 1);
    g_target_seen = VFW_Get_Target(c);
    VFW_Select_Target(c, 0);
    return 0;
}

TEST_F(CanvasTest, BufferThreeSelectsBufferZeroAndEveryOtherValueBufferOne) {
    CanvasSpec spec{&SelectBuffers, 300, 1, 0, {0, 0, 0}};
    CanvasSpecList list{1, &spec};
    ASSERT_EQ(VFW_Attach_Region(region_, &list, nullptr), VFW_OK);
    ASSERT_EQ(VFW_Update_Region(region_, &list, VFW_UPDATE_SYNC), VFW_OK);
    // Mapping traced: which 3 gives buffer 0; which 0, 1 and 2 each give buffer 1.
    EXPECT_EQ(g_buffers[0], 0);
    EXPECT_EQ(g_buffers[1], 1);
    EXPECT_EQ(g_buffers[2], 1);
    EXPECT_EQ(g_buffers[3], 1);
    EXPECT_EQ(g_target_seen, 1);
}

// ---- a slot deleted under a canvas that draws on it ----

// The VIEW canvas of these tests draws on an offscreen slot. The first paint selects the slot; the
// slot is deleted after that (inside the paint or by the host thread while the paint waits), and
// the canvas goes on drawing, in that paint and in the next one, without selecting again.
struct SlotPaint {
    // All fields below are read and written under this mutex by both the paint callback and the
    // test thread.
    std::mutex mutex;
    std::condition_variable cv;
    // Slot index the first paint selects; -1 until the test has created the slot.
    int32_t target = -1;
    // true: the paint deletes the slot itself. false: the paint blocks until the host thread has
    // deleted it.
    bool delete_inside = false;
    bool selected = false;
    bool deleted = false;
    int32_t paints = 0;
    int32_t draw_results = 0;  // sum of the drawing exports' answers
} g_slot;

// Paint calls with code 3 return at once and are not counted as paints. Only the first counted
// paint selects the slot; later paints draw with whatever target the canvas still holds.
int32_t DrawOnSlot(Canvas* c, int32_t, int32_t code) {
    if (code == 3) return 0;
    std::unique_lock<std::mutex> lock(g_slot.mutex);
    if (g_slot.paints == 0) {
        VFW_Select_Target(c, g_slot.target);
        if (g_slot.delete_inside) {
            VFW_Delete_Offscreen(g_slot.target);
        } else {
            g_slot.selected = true;
            g_slot.cv.notify_all();
            // wait_for releases g_slot.mutex while waiting, which lets the host thread take it,
            // delete the slot and set deleted. The 5-second bound keeps a missed signal from
            // hanging the paint.
            g_slot.cv.wait_for(lock, std::chrono::seconds(5), [] { return g_slot.deleted; });
        }
    }
    const int16_t triangle[9] = {0, 0, 0, 15, 0, 0, 0, 7, 0};
    const int16_t line[6] = {0, 0, 0, 15, 7, 0};
    // The three answers are summed, so any nonzero answer from a drawing export shows up in
    // draw_results.
    g_slot.draw_results += VFW_Set_Color(c, 255, 255, 255, 255);
    g_slot.draw_results += VFW_Fill_Polygon(c, 3, triangle);
    g_slot.draw_results += VFW_Draw_Line_Strip(c, 2, line);
    // Counted only after drawing, so paints == 1 tells the host that the first paint has finished
    // its draws.
    ++g_slot.paints;
    g_slot.cv.notify_all();
    return 0;
}

// The bool parameter chooses where the slot is deleted; see the suite names below.
class DeletedSlotTest : public CanvasTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeletedSlotTest, TheCanvasNeverDrawsOnTheSlotOrOnItsFreedPixels) {
    {
        // g_slot outlives a single test and both instantiations share it, so every field is reset
        // first.
        std::lock_guard<std::mutex> lock(g_slot.mutex);
        g_slot.target = -1;
        g_slot.delete_inside = GetParam();
        g_slot.selected = g_slot.deleted = false;
        g_slot.paints = g_slot.draw_results = 0;
    }
    int32_t t = 0;
    ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_VIEW, 16, 8, &t), VFW_OK);
    // Written before the canvas is attached, so no paint can read it yet.
    g_slot.target = t;
    CanvasSpec spec{&DrawOnSlot, 50, 1, 0, {0, 0, 0}};
    CanvasSpecList list{1, &spec};
    ASSERT_EQ(VFW_Attach_Region(region_, &list, nullptr), VFW_OK);
    if (GetParam()) {
        // A synchronous update returns only after the paint, which deletes the slot inside itself,
        // has run.
        ASSERT_EQ(VFW_Update_Region(region_, &list, VFW_UPDATE_SYNC), VFW_OK);
    } else {
        // Asynchronous update: the paint runs elsewhere while this thread waits for it to select
        // the slot, deletes the slot, then releases the paint and waits for its first draws.
        ASSERT_EQ(VFW_Update_Region(region_, &list, 0), VFW_OK);
        std::unique_lock<std::mutex> lock(g_slot.mutex);
        ASSERT_TRUE(g_slot.cv.wait_for(lock, std::chrono::seconds(5), [] { return g_slot.selected; }));
        EXPECT_EQ(VFW_Delete_Offscreen(t), VFW_OK);
        g_slot.deleted = true;
        g_slot.cv.notify_all();
        ASSERT_TRUE(g_slot.cv.wait_for(lock, std::chrono::seconds(5), [] { return g_slot.paints == 1; }));
    }
    EXPECT_EQ(EngineOffscreenTable()->SurfaceOf(t), nullptr);
    // A new slot takes the freed place; the stale canvas must not reach it.
    int32_t again = 0;
    ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_VIEW, 16, 8, &again), VFW_OK);
    // The freed index must come back, so the canvas's stale target index now names a different,
    // live surface.
    ASSERT_EQ(again, t);
    auto* fresh = static_cast<Surface*>(EngineOffscreenTable()->SurfaceOf(again));
    ASSERT_NE(fresh, nullptr);
    const SurfaceBuffer* b = fresh->Buffer(0);
    ASSERT_NE(b->pixels, nullptr);
    // Snapshot of buffer 0's stride * height bytes before the second paint, which draws without
    // selecting again.
    const std::vector<uint8_t> before(b->pixels, b->pixels + b->stride * b->height);
    ASSERT_EQ(VFW_Update_Region(region_, &list, VFW_UPDATE_SYNC), VFW_OK);
    std::lock_guard<std::mutex> lock(g_slot.mutex);
    EXPECT_EQ(g_slot.paints, 2);
    EXPECT_EQ(g_slot.draw_results, VFW_OK) << "every drawing export answered 0";
    // Unchanged pixels show the stale target reached neither the new slot nor the freed memory.
    EXPECT_EQ(std::vector<uint8_t>(b->pixels, b->pixels + b->stride * b->height), before);
    EXPECT_EQ(VFW_Get_Target(FirstCanvasOf(kGroupView, region_)), t) << "the canvas keeps its target index";
}

// Both parameter values run, named by where the deletion happens.
INSTANTIATE_TEST_SUITE_P(WhereTheSlotIsDeleted, DeletedSlotTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InsideThePaint") : std::string("ByTheHostMeanwhile");
                         });

TEST_F(CanvasTest, PushAndPopPaletteKeepOneSavedTable) {
    ASSERT_EQ(Attach({Spec(300, 1)}), VFW_OK);
    LayerGroup* g = EngineLayerManager()->Group(kGroupFixed);
    Canvas* c = nullptr;
    {
        SemaphoreGuard guard(g->Lock());
        // The guard ends before the palette calls; the canvas stays attached for the rest of the
        // test.
        c = g->FindCanvas(region_, &Quiet, 1, 300);
    }
    ASSERT_NE(c, nullptr);
    ColorTable a{}, b{};
    // Trace: push a makes a current; push b makes b current and a the one saved table.
    EXPECT_EQ(VFW_Push_Palette(c, &a), VFW_OK);
    EXPECT_EQ(VFW_Push_Palette(c, &b), VFW_OK);
    EXPECT_EQ(c->colors, &b);
    EXPECT_EQ(VFW_Pop_Palette(c), VFW_OK);
    EXPECT_EQ(c->colors, &a) << "one saved table, no stack";
    // A second pop with nothing further saved leaves the current table at a.
    EXPECT_EQ(VFW_Pop_Palette(c), VFW_OK);
    EXPECT_EQ(c->colors, &a);
}

TEST_F(CanvasTest, TheRootRegionIsTheFirstRegionAndOwnsTheClearCanvasesOfFixedAndGuide) {
    int32_t x = -1, y = -1, w = 0, h = 0;
    // The root region, created when the engine starts, takes id 0, so the fixture's region gets 1.
    EXPECT_EQ(region_->id, 1) << "the root region took id 0";
    LayerManager* m = EngineLayerManager();
    for (int32_t group : {kGroupFixed, kGroupGuide}) {
        LayerGroup* g = m->Group(group);
        SemaphoreGuard guard(g->Lock());
        Canvas* first = g->FirstCanvas();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->region_id, 0);
        EXPECT_EQ(first->paint, &BuiltInClearCallback);
        EXPECT_EQ(first->layer_id, group == kGroupFixed ? 0 : 200) << "the FIXED clear canvas carries layer id 0";
        // These are overwritten each iteration, so the values compared after the loop are GUIDE's;
        // FIXED's rectangle is not compared.
        x = first->region_x;
        y = first->region_y;
        w = first->region_width;
        h = first->region_height;
    }
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 800, 480}));
}

TEST_F(CanvasTest, ExportsRejectBadRegionsAndLists) {
    CanvasSpec spec = Spec(300, 1);
    CanvasSpecList list{1, &spec};
    // Both a null region and the VFW_ALL_REGIONS marker are rejected with VFW_E_HANDLE by these
    // four exports.
    for (Region* r : {static_cast<Region*>(nullptr), VFW_ALL_REGIONS}) {
        EXPECT_EQ(VFW_Attach_Region(r, &list, nullptr), VFW_E_HANDLE);
        EXPECT_EQ(VFW_Detach_Region(r, &list, 0), VFW_E_HANDLE);
        EXPECT_EQ(VFW_Lock_Region_Update(r, &list, 0), VFW_E_HANDLE);
        EXPECT_EQ(VFW_Show_Fixed_Region(r), VFW_E_HANDLE);
    }
    EXPECT_EQ(VFW_Attach_Region(region_, nullptr, nullptr), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Detach_Region(region_, nullptr, 0), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Update_Region(nullptr, &list, 0), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Batch_Region_Update(nullptr, 1, 0), VFW_E_HANDLE);
    // A count of -3 is accepted, and the attach creates no canvas.
    CanvasSpecList negative{-3, &spec};
    EXPECT_EQ(VFW_Attach_Region(region_, &negative, nullptr), VFW_OK);
    EXPECT_TRUE(CanvasesOf(kGroupFixed, region_).empty()) << "a negative count is an empty list";
}

TEST_F(CanvasTest, ExportsAnswerMinusFiveOnceTheEngineHasStopped) {
    // The engine is stopped first. The zeroed Region and the argument values below only need to
    // reach each export's started check.
    ASSERT_EQ(VFW_Exit(), VFW_OK);
    CanvasSpec spec = Spec(300, 1);
    CanvasSpecList list{1, &spec};
    Region fake{};
    int16_t a = 0, b = 0;
    int32_t t = 0;
    uint8_t* capture = nullptr;
    EXPECT_EQ(VFW_Attach_Region(&fake, &list, nullptr), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Update_Region(&fake, &list, 0), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Set_Layer_Position(1, 0, 0, 0, 3), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Get_Layer_Size(0, 1, 0, &a, &b), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Create_Offscreen(1, 4, 4, &t), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Capture_Screen(&capture, &t), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Hold_Display(1), VFW_E_NOT_STARTED);
    EXPECT_EQ(VFW_Create_Layer_Region(1, 0, 0), nullptr);
}

// ---- layer exports ----

TEST_F(CanvasTest, LayerAddressesAreCheckedAndLayerSizesReported) {
    int16_t w = 0, h = 0;
    // VIEW's layer 0 is 1600 by 960, twice the 800 by 480 screen in each direction.
    EXPECT_EQ(VFW_Get_Layer_Size(0, VFW_GROUP_VIEW, 0, &w, &h), VFW_OK);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 960);
    EXPECT_EQ(VFW_Get_Layer_Size(0, VFW_GROUP_VIEW, 3, &w, &h), VFW_E_HANDLE) << "layer index above 2";
    // Index 2 is inside the 0..2 range but VIEW has no layer 2 configured, so it is rejected too.
    EXPECT_EQ(VFW_Get_Layer_Size(0, VFW_GROUP_VIEW, 2, &w, &h), VFW_E_HANDLE) << "not configured";
    EXPECT_EQ(VFW_Get_Layer_Size(0, 7, 0, &w, &h), VFW_E_HANDLE) << "no such group";
    EXPECT_EQ(VFW_Show_Layer(0, VFW_GROUP_ASSIST, 5, 1), VFW_E_HANDLE);
}

TEST_F(CanvasTest, SetLayerOriginUsesTheLowSixteenBitsOfYAsASignedNumber) {
    const struct {
        int32_t y, expected;
    } cases[] = {{65536 + 100, 100}, {65535, -1}, {-2, -2}, {40, 40}};
    for (const auto& c : cases) {
        ASSERT_EQ(VFW_Set_Layer_Origin(0, VFW_GROUP_VIEW, 0, 30, c.y, nullptr, 3), VFW_OK);
        int16_t x = 0, y = 0, r = 0, b = 0;
        int32_t kind = 0;
        ASSERT_EQ(VFW_Get_Region_Layer_Rect(region_, VFW_GROUP_VIEW, 0, &x, &y, &r, &b, &kind), VFW_OK);
        EXPECT_EQ(x, 30);
        EXPECT_EQ(y, c.expected) << c.y;
        // Right and bottom add the region's width 100 and height 50 to the new origin: 30+100 =
        // 130, and for y = -1, -1+50 = 49.
        EXPECT_EQ(r, 30 + 100) << "x plus the region's width";
        EXPECT_EQ(b, c.expected + 50);
        EXPECT_EQ(kind, 3) << "which == 3 shows buffer 0";
    }
    // Setting the origin with which 0 is expected to report kind 4 instead of 3.
    ASSERT_EQ(VFW_Set_Layer_Origin(0, VFW_GROUP_VIEW, 0, 0, 0, nullptr, 0), VFW_OK);
    int32_t kind = 0;
    ASSERT_EQ(VFW_Get_Region_Layer_Rect(region_, VFW_GROUP_VIEW, 0, nullptr, nullptr, nullptr, nullptr, &kind), VFW_OK);
    EXPECT_EQ(kind, 4);
}

std::atomic<int32_t> g_origin_done{0};
// Sets the flag only when all three completion arguments match, so a completion carrying another
// tag leaves it at 0.
void OriginDone(int32_t user_data, int32_t argument, int32_t tag) {
    if (user_data == 77 && argument == 0 && tag == ((0x0A << 16) | (4 << 8) | 1)) g_origin_done = 1;
}

TEST_F(CanvasTest, CommandsCarryTheirTagToTheCompletion) {
    g_origin_done = 0;
    ASSERT_EQ(VFW_Set_Layer_Origin(77, VFW_GROUP_VIEW, 1, 5, 5, &OriginDone, 3), VFW_OK);
    // The completion arrives asynchronously, so Eventually polls until the flag is set.
    EXPECT_TRUE(Eventually([] { return g_origin_done.load() == 1; }));
}

TEST_F(CanvasTest, PositionsAndViewportsAreReportedWithQueuedCommandsIncluded) {
    ASSERT_EQ(VFW_Set_Layer_Position(VFW_GROUP_CURSOR, 0, 123, -45, 3), VFW_OK);
    int16_t x = 0, y = 0;
    // The position reads back before the command is applied, because queued commands are included
    // in the answer.
    ASSERT_EQ(VFW_Get_Layer_Position(0, VFW_GROUP_CURSOR, 0, &x, &y), VFW_OK);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, -45);
    // At y = -45 the layer starts above the screen, so no region is made. At y = 45 it is made
    // with the viewport's 30 by 31 size.
    EXPECT_EQ(VFW_Create_Layer_Region(VFW_GROUP_CURSOR, 0, 9), nullptr) << "a layer above the screen's top";
    ASSERT_EQ(VFW_Set_Layer_Position(VFW_GROUP_CURSOR, 0, 123, 45, 3), VFW_OK);
    ASSERT_EQ(VFW_Set_Layer_Viewport(VFW_GROUP_CURSOR, 0, 1, 2, 30, 31), VFW_OK);
    Region* r = VFW_Create_Layer_Region(VFW_GROUP_CURSOR, 0, 9);
    ASSERT_NE(r, nullptr);
    int32_t rx = 0, ry = 0, rw = 0, rh = 0;
    // Get_Region_Rect answers 9, the value passed as the third argument to Create_Layer_Region.
    EXPECT_EQ(VFW_Get_Region_Rect(r, &rx, &ry, &rw, &rh), 9);
    EXPECT_EQ(std::vector<int>({rx, ry, rw, rh}), std::vector<int>({123, 45, 30, 31}));
}

TEST_F(CanvasTest, FramePeriodsArePushedAndPopped) {
    // Trace: pop on an empty stack is VFW_OK; push 25, push 40 gives 40; pop gives 25; pop again
    // falls back to the configured 10.
    EXPECT_EQ(VFW_Pop_Frame_Period(0, 0, 0), VFW_OK) << "an empty stack does nothing";
    ASSERT_EQ(VFW_Push_Frame_Period(25, 0, 0), VFW_OK);
    ASSERT_EQ(VFW_Push_Frame_Period(40, 0, 0), VFW_OK);
    int32_t period = 0;
    EngineLayerManager()->Screen()->GetFramePeriod(&period);
    EXPECT_EQ(period, 40);
    EXPECT_EQ(VFW_Pop_Frame_Period(0, 0, 0), VFW_OK);
    EngineLayerManager()->Screen()->GetFramePeriod(&period);
    EXPECT_EQ(period, 25);
    EXPECT_EQ(VFW_Pop_Frame_Period(0, 0, 0), VFW_OK);
    EngineLayerManager()->Screen()->GetFramePeriod(&period);
    EXPECT_EQ(period, 10) << "the configured period";
}

TEST_F(CanvasTest, DisplayInfoReportsPlanesAndTheDriverName) {
    int32_t planes = 0;
    // Info 1 writes the plane count, 6.
    EXPECT_EQ(VFW_Get_Display_Info(1, &planes, 4), VFW_OK);
    EXPECT_EQ(planes, 6);
    char name[8];
    std::memset(name, 'x', sizeof name);
    // Info 3 copies the driver name into the caller's buffer, bounded by the length argument 4.
    EXPECT_EQ(VFW_Get_Display_Info(3, name, 4), VFW_OK);
    EXPECT_EQ(std::string(name, 4), std::string("GDI\0", 4));
    EXPECT_EQ(name[4], 'x') << "at most `length` characters";
    // A null output pointer is rejected.
    EXPECT_EQ(VFW_Get_Display_Info(1, nullptr, 4), VFW_E_HANDLE);
}

TEST_F(CanvasTest, TheCaptureIsA32BitBmpOfTheScreenBottomRowFirst) {
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    ASSERT_EQ(VFW_Capture_Screen(&buffer, &size), VFW_OK);
    ASSERT_NE(buffer, nullptr);
    // 1536056 = a 56-byte header plus 800 * 480 * 4 = 1536000 bytes of 32-bit pixels.
    EXPECT_EQ(size, 1536056);
    auto le32 = [&](int at) {
        return static_cast<uint32_t>(buffer[at] | buffer[at + 1] << 8 | buffer[at + 2] << 16 | buffer[at + 3] << 24);
    };
    EXPECT_EQ(buffer[0], 'B');
    EXPECT_EQ(buffer[1], 'M');
    EXPECT_EQ(le32(2), 1536056u);
    EXPECT_EQ(le32(6), 0u);
    // The pixel offset is 56, although the BMP file header and the 40-byte info header end at 54;
    // bytes 54 and 55 stay zero.
    EXPECT_EQ(le32(10), 56u);
    EXPECT_EQ(le32(14), 40u);
    EXPECT_EQ(le32(18), 800u);
    // A positive height of 480 marks the BMP as bottom row first.
    EXPECT_EQ(le32(22), 480u);
    EXPECT_EQ(buffer[26] | buffer[27] << 8, 1);
    EXPECT_EQ(buffer[28] | buffer[29] << 8, 32);
    EXPECT_EQ(le32(30), 0u);
    EXPECT_EQ(le32(34), 1536000u);
    // Bytes 38..53 are the resolution and colour-count fields of the info header; 54..55 are the
    // two bytes before the pixel data.
    for (int at = 38; at < 56; ++at) EXPECT_EQ(buffer[at], 0) << at;
    VFW_Free_Capture(buffer);
    // A null pointer is also passed to VFW_Free_Capture; the test expects that call to return
    // normally.
    VFW_Free_Capture(nullptr);
}

TEST_F(CanvasTest, DeletingARegionRemovesItsCanvasesFromEveryGroup) {
    // One canvas each in FIXED, GUIDE, VIEW and CURSOR, so the deletion must reach more than one
    // group.
    ASSERT_EQ(Attach({Spec(300, 1), Spec(200, 2), Spec(50, 3), Spec(450, 4)}), VFW_OK);
    Region* other = VFW_Create_Region(0, 0, 10, 10, 0);
    ASSERT_NE(other, nullptr);
    CanvasSpec keep = Spec(300, 1);
    CanvasSpecList keep_list{1, &keep};
    ASSERT_EQ(VFW_Attach_Region(other, &keep_list, nullptr), VFW_OK);
    ASSERT_EQ(VFW_Delete_Region(region_), VFW_OK);
    // Checks every group index from 0 to kGroupCount - 1, not only the four that had canvases.
    for (int32_t g = 0; g < kGroupCount; ++g) EXPECT_TRUE(CanvasesOf(g, region_).empty()) << g;
    EXPECT_EQ(CanvasesOf(kGroupFixed, other).size(), 1u);
    // The deleted region's handle is now rejected.
    EXPECT_EQ(VFW_Delete_Region(region_), VFW_E_HANDLE);
    Region* next = VFW_Create_Region(0, 0, 1, 1, 0);
    ASSERT_NE(next, nullptr);
    // Trace: the root region has id 0, region_ 1 and other 2, so the next region gets 3 even
    // though 1 is free again.
    EXPECT_EQ(next->id, 3) << "ids are never given again";
}

}  // namespace
