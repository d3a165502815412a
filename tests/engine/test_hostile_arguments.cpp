// Exports called with hostile arguments on a started engine: extreme integers, non-finite and huge
// floats, targets and counts far outside their ranges. Every call answers its result code without
// undefined behaviour (the sanitizer builds abort on any), and the values the exports report are the
// ones their rules give, computed without overflow. Layer geometry is moved on ASSIST, whose plane
// is hidden, and drawing goes to offscreen slots: what the screen shows stays out of these tests.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/LayerManager.h"
#include "layers/Offscreen.h"
#include "support/EngineFixture.h"
#include "support/Eventually.h"
#include "text/FontSet.h"
#include "text/TextFakes.h"
#include "vfw.h"

using namespace vfw;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Both int32 limits and their neighbours, the edges of the 16-bit range, and small values around
// zero. Every numeric argument below is driven with these.
const int32_t kInts[] = {INT_MIN, INT_MIN + 1, -65536, -1, 0, 1, 65535, INT_MAX - 1, INT_MAX};
// Infinities, finite values near the float maximum, a half, zero and NaN, for the exports that
// take floats.
const float kFloats[] = {-kInf, -3e38f, -1e9f, -0.5f, 0.0f, 0.5f, 1e9f, 3e38f, kInf, kNaN};

// Runs `work` inside the paint callback of a VIEW canvas (drawing exports belong on the worker).
std::function<void(Canvas*)> g_work;
// The paint callback runs the pending work for every callback code except 3, and it always answers
// 0.
int32_t RunWork(Canvas* c, int32_t, int32_t code) {
    if (code != 3 && g_work) g_work(c);
    return 0;
}

// Completions are counted in atomics because the test thread polls them with Eventually while
// another thread writes them.
std::atomic<int32_t> g_done_calls{0};
std::atomic<int32_t> g_done_tag{0};
// Records the tag of the latest completion and counts every call.
void CountDone(int32_t, int32_t, int32_t tag) {
    g_done_tag = tag;
    g_done_calls.fetch_add(1);
}

class HostileArgumentTest : public ::testing::Test {
protected:
    // Every test gets a started engine and one region at (10, 20), 100 by 50, whose user value 7
    // comes back from Get_Region_Rect.
    void SetUp() override {
        g_done_calls = 0;
        g_work = nullptr;
        ASSERT_EQ(root_.Start(), VFW_OK);
        region_ = VFW_Create_Region(10, 20, 100, 50, 7);
        ASSERT_NE(region_, nullptr);
    }
    // Clearing `g_work` keeps any later paint from calling a lambda that captured this test's
    // locals.
    void TearDown() override { g_work = nullptr; }

    // Runs `work` once in a paint of the region's VIEW canvas and waits for it.
    void InPaint(std::function<void(Canvas*)> work) {
        CanvasSpec spec{&RunWork, 50, 1, 0, {0, 0, 0}};
        CanvasSpecList list{1, &spec};
        // `g_work` is installed only between the attach and the synchronous update and is cleared
        // afterwards. Only the paint that this update waits for runs it.
        ASSERT_EQ(VFW_Attach_Region(region_, &list, nullptr), VFW_OK);
        g_work = std::move(work);
        ASSERT_EQ(VFW_Update_Region(region_, &list, VFW_UPDATE_SYNC), VFW_OK);
        g_work = nullptr;
    }

    // x, y, right and bottom of the region over ASSIST's layer 0.
    std::vector<int32_t> RegionLayerRect() {
        // The outputs are 16-bit, so the vector holds them as the export stores them. `kind` is
        // read but not compared.
        int16_t x = 0, y = 0, right = 0, bottom = 0;
        int32_t kind = 0;
        EXPECT_EQ(VFW_Get_Region_Layer_Rect(region_, VFW_GROUP_ASSIST, 0, &x, &y, &right, &bottom, &kind), VFW_OK);
        return {x, y, right, bottom};
    }

    // Waits until every layer has applied what was posted before: a completion posted last runs.
    void WaitForTicks() {
        // The count before posting is kept because earlier completions may already have been
        // counted. Only a rise past it means this one has run.
        const int32_t before = g_done_calls.load();
        ASSERT_EQ(VFW_Set_Layer_Origin(0, VFW_GROUP_ASSIST, 0, 0, 0, &CountDone, 3), VFW_OK);
        ASSERT_TRUE(Eventually([&] { return g_done_calls.load() > before; }));
    }

    // Waits until ASSIST's layer 0 has applied every command posted to it.
    static void WaitForAssist() {
        // The layer is looked up once and its queue length is polled until it drains.
        Layer* assist = EngineLayerManager()->FindLayer(VFW_GROUP_ASSIST, 0);
        ASSERT_NE(assist, nullptr);
        ASSERT_TRUE(Eventually([assist] { return assist->QueuedCount() == 0; }));
    }

    // `root_` owns the engine started in SetUp for the length of the test.
    enginetest::EngineRoot root_;
    Region* region_ = nullptr;
};

// Right and bottom are x + width and y + height as 16-bit values: a viewport corner at the int32
// limits wraps there, as 16-bit addition does, instead of overflowing 32 bits.
TEST_F(HostileArgumentTest, RegionLayerRectangleAddsTheRegionSizeInAWideType) {
    const struct {
        const char* how;
        std::function<void()> move;
        std::vector<int32_t> rect;  // x, y, right, bottom
    } cases[] = {
        {"origin at INT_MAX", [] { VFW_Set_Layer_Origin(0, VFW_GROUP_ASSIST, 0, INT_MAX, 32767, nullptr, 3); },
         {-1, 32767, 99, -32719}},
        {"origin at INT_MIN", [] { VFW_Set_Layer_Origin(0, VFW_GROUP_ASSIST, 0, INT_MIN, -32768, nullptr, 3); },
         {0, -32768, 100, -32718}},
        {"viewport at INT_MAX", [] { VFW_Set_Layer_Viewport(VFW_GROUP_ASSIST, 0, INT_MAX, INT_MAX, 800, 480); },
         {-1, -1, 99, 49}},
        {"scroll step 1e9", [] { VFW_Jump_Scroll_Layer(2147000000, 0, 1e9f, 0.0f, 1, VFW_GROUP_ASSIST << 8, 3); },
         {-1, 0, 99, 50}},
        {"scroll step 3e38", [] { VFW_Jump_Scroll_Layer(0, 0, 3e38f, -3e38f, 1, VFW_GROUP_ASSIST << 8, 3); },
         {-1, 0, 99, 50}},
        {"scroll step infinity", [] { VFW_Jump_Scroll_Layer(0, 0, kInf, -kInf, 1, VFW_GROUP_ASSIST << 8, 3); },
         {-1, 0, 99, 50}},
        {"scroll step NaN", [] { VFW_Jump_Scroll_Layer(5, 6, kNaN, kNaN, 1, VFW_GROUP_ASSIST << 8, 3); },
         {0, 0, 100, 50}},
    };
    // The cases run in order on the same layer. Each is checked as soon as it is posted and again
    // after ASSIST has applied it, so the reported rectangle agrees with the applied state. For
    // example, an origin of (INT_MAX, 32767) keeps the 16-bit x of -1, so right = -1 + 100 = 99,
    // while 32767 + 50 wraps to -32719.
    for (const auto& c : cases) {
        c.move();
        EXPECT_EQ(RegionLayerRect(), c.rect) << c.how;
        WaitForAssist();
        EXPECT_EQ(RegionLayerRect(), c.rect) << c.how << ", applied";
    }
}

// Targets outside 0..12 name nothing: the canvas keeps the index and has no painter, so drawing answers
// -1; deleting such a target changes no slot.
TEST_F(HostileArgumentTest, TargetsFarOutsideTheirRangeNameNothing) {
    int32_t slot = 0;
    ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_VIEW, 8, 8, &slot), VFW_OK);
    // Every one of these out-of-range targets answers VFW_OK, and the check that follows shows the
    // slot just created is still there.
    for (int32_t target : {INT_MIN, INT_MIN + 2, -1, 13, INT_MAX}) EXPECT_EQ(VFW_Delete_Offscreen(target), VFW_OK);
    EXPECT_NE(EngineOffscreenTable()->SurfaceOf(slot), nullptr) << "no other target reaches slot " << slot;

    struct Seen {
        int32_t target, select, get, draw;
    };
    std::vector<Seen> seen;
    InPaint([&](Canvas* c) {
        const int16_t line[6] = {0, 0, 0, 5, 5, 0};
        // Target 3 lies inside 0..12, but unless it is the slot created above it holds no surface,
        // so drawing there answers VFW_E_HANDLE like the far targets.
        for (int32_t target : {INT_MIN, INT_MIN + 2, -1, 3, 13, INT_MAX, slot}) {
            const int32_t select = VFW_Select_Target(c, target);
            seen.push_back({target, select, VFW_Get_Target(c), VFW_Draw_Line_Strip(c, 2, line)});
        }
        // Selecting target 0 again returns the canvas to its own layer before the paint ends.
        VFW_Select_Target(c, 0);
    });
    ASSERT_EQ(seen.size(), 7u);
    for (const Seen& s : seen) {
        // Select always answers VFW_OK and Get hands back the index unchanged, so only the draw
        // result shows whether a target names a surface.
        const bool names_something = s.target == slot;
        EXPECT_EQ(s.select, VFW_OK) << s.target;
        EXPECT_EQ(s.get, s.target);
        EXPECT_EQ(s.draw, names_something ? VFW_OK : VFW_E_HANDLE) << s.target;
    }
}

// Scroll periods and counts at the int32 limits: a period of 1 or less steps every frame, a count of
// 0 or less ends the scroll at its first step, and the completion runs once.
TEST_F(HostileArgumentTest, ScrollPeriodsAndCountsAtTheLimitsEndTheScroll) {
    const struct {
        int32_t period, count;
    } cases[] = {{INT_MIN, 1}, {INT_MIN, INT_MIN}, {1, INT_MIN}, {-1, -1}, {0, 0}};
    for (const auto& c : cases) {
        g_done_calls = 0;
        // Each case scrolls ASSIST's layer 0 with tag 9. Every pairing of a period of 1 or less
        // with a count of 0 or less must finish after one completion.
        ASSERT_EQ(VFW_Scroll_Layer(5, VFW_GROUP_ASSIST, 0, 1.0f, 1.0f, c.period, c.count, &CountDone, 9), VFW_OK);
        EXPECT_TRUE(Eventually([] { return g_done_calls.load() == 1; })) << c.period << " " << c.count;
        // WaitForTicks adds one completion of its own. A total of exactly 2 therefore shows that
        // the scroll's completion did not fire again during the ticks.
        WaitForTicks();
        EXPECT_EQ(g_done_calls.load(), 2) << "the scroll completion ran once";
    }
    // A jump keeps the layer's period and completion and takes the count given.
    for (int32_t count : {INT_MIN, 0}) {
        g_done_calls = 0;
        // A zero step with a period of INT_MIN and a count of INT_MAX keeps this scroll running,
        // so only the jump below can end it.
        ASSERT_EQ(VFW_Scroll_Layer(5, VFW_GROUP_ASSIST, 0, 0.0f, 0.0f, INT_MIN, INT_MAX, &CountDone, 9), VFW_OK);
        WaitForAssist();
        ASSERT_EQ(g_done_calls.load(), 0) << "the long scroll still runs";
        // The address packs the group above the low 8 bits and layer index 0 in them. A count of 0
        // or INT_MIN must end the running scroll.
        ASSERT_EQ(VFW_Jump_Scroll_Layer(0, 0, 1.0f, 1.0f, count, (VFW_GROUP_ASSIST << 8) | 0, 3), VFW_OK);
        EXPECT_TRUE(Eventually([] { return g_done_calls.load() == 1; })) << count;
        // The completion receives the engine's command tag built from scroll, group and layer, not
        // the 9 passed to Scroll_Layer.
        EXPECT_EQ(g_done_tag.load(), CommandTag(kTagScroll, VFW_GROUP_ASSIST, 0));
    }
}

// Every export that takes numbers, called with each extreme value in every numeric argument at once,
// answers one of its codes. Posted commands are applied by the frame tick before the test ends.
TEST_F(HostileArgumentTest, EveryExportAnswersExtremeValues) {
    using Answers = std::vector<int32_t>;
    // An answer counts only if it is in the export's list. Exports that return a pointer or a bool
    // are mapped to 0 or -1 first.
    const Answers ok{VFW_OK};
    const Answers ok_or_handle{VFW_OK, VFW_E_HANDLE};
    const struct {
        const char* name;
        std::function<int32_t(int32_t, float)> call;
        Answers answers;
        // Without floats the inner loop stops after the first float, so each int is tried once.
        // Float-taking exports get all 9 × 10 pairings.
        bool takes_floats = false;
    } exports[] = {
        {"Create_Region", [](int32_t v, float) { return VFW_Create_Region(v, v, v, v, v) ? 0 : -1; }, ok_or_handle},
        {"Create_Layer_Region",
         [](int32_t v, float) { return VFW_Create_Layer_Region(v, static_cast<uint32_t>(v), v) ? 0 : -1; },
         ok_or_handle},
        {"Set_Layer_Origin",
         [](int32_t v, float) { return VFW_Set_Layer_Origin(v, VFW_GROUP_VIEW, 0, v, v, nullptr, v); }, ok},
        {"Set_Layer_Origin group",
         [](int32_t v, float) { return VFW_Set_Layer_Origin(v, v, static_cast<uint32_t>(v), v, v, nullptr, v); },
         ok_or_handle},
        {"Scroll_Layer",
         [](int32_t v, float f) { return VFW_Scroll_Layer(v, VFW_GROUP_ASSIST, 0, f, -f, v, v, nullptr, v); }, ok,
         true},
        {"Jump_Scroll_Layer",
         [](int32_t v, float f) { return VFW_Jump_Scroll_Layer(v, v, f, -f, v, VFW_GROUP_ASSIST << 8, v); }, ok, true},
        // 0 would address CURSOR's shown layer; the jump writes its buffer choice on this thread.
        {"Jump_Scroll_Layer address",
         [](int32_t v, float f) { return VFW_Jump_Scroll_Layer(v, v, f, f, v, v != 0 ? v : VFW_GROUP_ASSIST << 8, v); },
         ok_or_handle, true},
        {"Show_Layer", [](int32_t v, float) { return VFW_Show_Layer(v, v, static_cast<uint32_t>(v), v); },
         ok_or_handle},
        {"Set_Layer_Position",
         [](int32_t v, float) { return VFW_Set_Layer_Position(VFW_GROUP_ASSIST, 0, v, v, v); }, ok},
        {"Set_Layer_Viewport",
         [](int32_t v, float) { return VFW_Set_Layer_Viewport(VFW_GROUP_ASSIST, 0, v, v, v, v); }, ok},
        {"Show_Fixed_Rect", [](int32_t v, float) { return VFW_Show_Fixed_Rect(v, v, v, v, v); }, ok},
        {"Show_Assist_Layers", [](int32_t v, float) { return VFW_Show_Assist_Layers(v, v); }, ok},
        {"Get_Layer_Size",
         [](int32_t v, float) {
             int16_t w = 0, h = 0;
             return VFW_Get_Layer_Size(v, v, static_cast<uint32_t>(v), &w, &h);
         },
         ok_or_handle},
        {"Get_Layer_Position",
         [](int32_t v, float) {
             int16_t x = 0, y = 0;
             return VFW_Get_Layer_Position(v, VFW_GROUP_ASSIST, 0, &x, &y);
         },
         ok},
        {"Set_Present_Mode", [](int32_t v, float) { return VFW_Set_Present_Mode(v, v, static_cast<uint32_t>(v)); }, ok},
        {"Get_Display_Info",
         [](int32_t v, float) {
             char buffer[32] = {};
             // The length is capped at the 32-byte buffer, while negative values are passed
             // through unchanged.
             return VFW_Get_Display_Info(v, buffer, v > 32 ? 32 : v);
         },
         ok},
        {"Hold_Display", [](int32_t v, float) { return VFW_Hold_Display(v); }, ok},
        {"Update_Region all",
         [](int32_t v, float) { return VFW_Update_Region(VFW_ALL_REGIONS, nullptr, v & ~VFW_UPDATE_SYNC); }, ok},
        {"Batch_Region_Update all",
         [](int32_t v, float) { return VFW_Batch_Region_Update(VFW_ALL_REGIONS, v, v); }, ok},
        {"canvas specs",
         [this](int32_t v, float) {
             CanvasSpec spec{&RunWork, v, v, static_cast<uint8_t>(v), {0, 0, 0}};
             CanvasSpecList list{1, &spec};
             int32_t r = VFW_Attach_Region(region_, &list, nullptr);
             // The results are ORed together, and the only answer listed is VFW_OK, so every call
             // in the chain has to answer it.
             r |= VFW_Update_Region(region_, &list, v & ~VFW_UPDATE_SYNC);
             r |= VFW_Lock_Region_Update(region_, &list, v);
             r |= VFW_Lock_Region_Update(region_, &list, 0);
             r |= VFW_Detach_Region(region_, &list, v);
             // The count is forced to zero or below: -v for non-negative v, and v itself when
             // negative, so INT_MIN is never negated.
             CanvasSpecList negative{v < 0 ? v : -v, &spec};
             return r | VFW_Attach_Region(region_, &negative, nullptr);
         },
         ok},
        {"Create_Offscreen",
         [](int32_t v, float) {
             int32_t t = 0;
             const int32_t r = VFW_Create_Offscreen(v, v, v, &t);
             // A slot that was created is deleted at once, leaving the offscreen table as it was
             // for the next value.
             if (r == VFW_OK) VFW_Delete_Offscreen(t);
             return r;
         },
         Answers{VFW_OK, VFW_E_NOT_STARTED}},
        {"Create_Offscreen_2",
         [](int32_t v, float) {
             uint8_t t = 0;
             const int32_t r = VFW_Create_Offscreen_2(v, v, v, v, &t);
             if (r == VFW_OK) VFW_Delete_Offscreen(t);
             return r;
         },
         Answers{VFW_OK, VFW_E_NOT_STARTED}},
        {"Delete_Offscreen", [](int32_t v, float) { return VFW_Delete_Offscreen(v); }, ok},
        {"Rect_Area",
         [](int32_t v, float) {
             int32_t area = 0;
             // With edges v and ~v the width is -1 - 2v and the height is 2v + 1. For example, v =
             // 1 gives -3 * 3 = -9, and the extremes wrap past 32 bits.
             return VFW_Rect_Area(nullptr, v, ~v, ~v, v, &area);
         },
         ok},
        // Colour tables: the value as host index, colour, mode, palette number and (up to the four
        // entries there are) capacity and count.
        {"Alloc_Color",
         [](int32_t v, float) {
             ColorTableEntry e[4] = {};
             ColorTable t{4, 0, -1, e};
             return VFW_Alloc_Color(&t, v, static_cast<uint32_t>(v), v, v) | VFW_Alloc_Color(&t, v, 0, 5, v);
         },
         Answers{VFW_OK, VFW_E_HANDLE, VFW_E_NOT_STARTED, VFW_E_NO_COLOR}},
        {"Alloc_Color_16",
         [](int32_t v, float) {
             ColorTableEntry e[4] = {};
             ColorTable t{4, 0, -1, e};
             return VFW_Alloc_Color_16(&t, v, static_cast<uint32_t>(v), v);
         },
         Answers{VFW_OK, VFW_E_HANDLE, VFW_E_NOT_STARTED, VFW_E_NO_COLOR}},
        {"colour-table entries",
         [](int32_t v, float) {
             ColorTableEntry e[4] = {};
             // Capacity and count passed to the calls are kept to at most the four entries, or
             // passed as negative, so no call is told of more entries than `e` holds.
             ColorTable t{v < 0 ? v : std::min(v, 4), v, v, e};
             int32_t out = 0;
             uint32_t colours[4] = {static_cast<uint32_t>(v), 0, 0, 0};
             uint16_t results[4] = {};
             const int32_t count = v < 0 ? v : std::min(v, 4);
             const int32_t r[] = {VFW_Free_Color(&t, v), VFW_Change_Color(&t, v, static_cast<uint32_t>(v)),
                                  VFW_Get_Color(&t, v, &out), VFW_Get_Color_Count(&t, &out),
                                  VFW_Find_Colors(&t, colours, results, count), VFW_Free_Colors(&t),
                                  VFW_Reset_Color_Table(&t) ? 0 : -1};
             // Any code other than VFW_OK or VFW_E_HANDLE is passed on, which fails the `ok` list.
             for (int32_t x : r) {
                 if (x != VFW_OK && x != VFW_E_HANDLE) return x;
             }
             return VFW_OK;
         },
         ok},
        {"Unsupported_32", [](int32_t, float) { return VFW_Unsupported_32(); }, Answers{VFW_E_NOT_STARTED}},
        {"Empty", [](int32_t v, float) { return VFW_Empty(v) == v ? 0 : -1; }, ok},
        {"image runs",
         [](int32_t v, float) {
             static const uint8_t pixels[8] = {};
             ImageRun record{pixels, v, v, v, static_cast<int8_t>(v), static_cast<int8_t>(v >> 8),
                             static_cast<uint16_t>(v), nullptr, nullptr, {v, v}};
             ImageRun* items[2] = {};
             // The item count is capped at the two pointers `items` can hold, and negatives are
             // passed as they are.
             int32_t r = VFW_Create_Image_Runs(&record, v < 0 ? v : (v > 2 ? 2 : v), items);
             if (r == VFW_OK && items[0]) {
                 ColorTable t{};
                 r |= VFW_Set_Image_Run_Palette(items[0], &t);
                 // The runs are deleted through their first item, after its palette has been set.
                 r |= VFW_Delete_Image_Runs(items[0]);
             }
             const int32_t single = VFW_Create_Image_Run(&record, items);
             if (single == VFW_OK) r |= VFW_Delete_Image_Runs(items[0]);
             return r;
         },
         ok_or_handle},
        {"Get_Region_Rect",
         [this](int32_t, float) {
             int32_t x = 0, y = 0, w = 0, h = 0;
             // The region's user value 7 must still come back after every other export has run, so
             // none of them has deleted or changed the fixture's region.
             return VFW_Get_Region_Rect(region_, &x, &y, &w, &h);
         },
         Answers{7}},
    };
    for (const auto& e : exports) {
        for (int32_t v : kInts) {
            for (float f : kFloats) {
                const int32_t r = e.call(v, f);
                EXPECT_NE(std::find(e.answers.begin(), e.answers.end(), r), e.answers.end())
                    << e.name << "(" << v << ", " << f << ") answered " << r;
                if (!e.takes_floats) break;
            }
        }
    }
    // The loop's last value left batching and hold at INT_MAX, and 0 undoes both.
    VFW_Batch_Region_Update(VFW_ALL_REGIONS, 0, 0);
    VFW_Hold_Display(0);
    // Frame periods: pushed and popped in pairs so the screen keeps ticking for the rest of the test.
    for (int32_t v : kInts) {
        VFW_Push_Frame_Period(v, v, v);
        EXPECT_EQ(VFW_Pop_Frame_Period(v, v, v), VFW_OK) << v;
    }
    // The fixed rectangle and ASSIST's viewport are put back to the full 800 by 480 screen.
    VFW_Show_Fixed_Rect(0, 0, 0, 800, 480);
    VFW_Set_Layer_Viewport(VFW_GROUP_ASSIST, 0, 0, 0, 800, 480);
    WaitForTicks();
    uint8_t* capture = nullptr;
    int32_t size = 0;
    // A completed tick followed by a successful capture shows that presentation still works after
    // all the extremes.
    ASSERT_EQ(VFW_Capture_Screen(&capture, &size), VFW_OK);
    VFW_Free_Capture(capture);
}

// Drawing exports and canvas exports with extreme counts, colours and selections, on the worker. They
// draw on an offscreen slot: no plane shows it, so the presentation thread never reads these pixels.
TEST_F(HostileArgumentTest, CanvasExportsAnswerExtremeValues) {
    int32_t slot = 0;
    ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_VIEW, 64, 32, &slot), VFW_OK);
    std::vector<std::string> wrong;
    // That is 2,097,152 bytes, twice the 32 rows × 32768 bytes = 1,048,576 of the largest 4-bit
    // image the loop can draw on this slot.
    std::vector<uint8_t> pixels(2u << 20, 0x5a);
    const uint8_t* data = pixels.data();
    // The first four indices include 0x7ff and 0xffff, and the remaining twelve are zero.
    const uint16_t indices[16] = {1, 2, 0x7ff, 0xffff};
    ColorTable colors{};
    using Image = std::function<int32_t(Canvas*, int32_t, int32_t, int32_t, int32_t)>;
    const std::pair<const char*, Image> images[] = {
        {"Draw_Mono_Bitmap", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             // The colour argument always carries bit 0x400, the bit Set_Color_Index needs before
             // it answers VFW_OK.
             return VFW_Draw_Mono_Bitmap(c, data, x, y, w, h, x, 0x400 | y);
         }},
        {"Draw_Mono_Bitmap_Transparent", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Mono_Bitmap_Transparent(c, data, x, y, w, h, x);
         }},
        {"Draw_Bitmap4", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap4(c, data, x, y, w, h);
         }},
        {"Draw_Bitmap4_Palette", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap4_Palette(c, data, x, y, w, h, &colors);
         }},
        {"Draw_Bitmap4_Indexed", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap4_Indexed(c, data, x, y, w, h, indices);
         }},
        {"Draw_Bitmap8", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap8(c, data, x, y, w, h);
         }},
        {"Draw_Bitmap8_Palette", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap8_Palette(c, data, x, y, w, h, &colors);
         }},
        {"Draw_Bitmap16", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap16(c, data, x, y, w, h);
         }},
        {"Draw_Bitmap24", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap24(c, data, x, y, w, h);
         }},
        {"Draw_Bitmap32", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             return VFW_Draw_Bitmap32(c, data, x, y, w, h);
         }},
        {"Draw_Bitmap24_Transformed", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             static const float kHuge[4] = {3e38f, -1e30f, 1e-30f, -3e38f}, kTurn[4] = {0, 1, -1, 0};
             // kTurn is a quarter-turn matrix, and kHuge mixes values near the float limits with a
             // tiny one. The parity of x and y picks which matrix goes in which argument.
             return VFW_Draw_Bitmap24_Transformed(c, data, x, y, w, h, x & 1 ? kHuge : kTurn, y & 1 ? kTurn : kHuge);
         }},
        {"Draw_Bitmap24_Transformed NaN", [&](Canvas* c, int32_t x, int32_t y, int32_t w, int32_t h) {
             static const float kOdd[4] = {NAN, INFINITY, -INFINITY, 1};
             return VFW_Draw_Bitmap24_Transformed(c, data, x, y, w, h, kOdd, kOdd);
         }},
    };
    // One item of each kind with offsets at their limits.
    const ImageRun records[4] = {{data, 8, 8, 0, 127, -128, 0xffff, nullptr, nullptr, {0, 0}},
                                 {data, 8, 8, 1, -128, 127, 0, &colors, nullptr, {0, 0}},
                                 {data, 8, 8, 2, 127, 127, 0, nullptr, nullptr, {0, 0}},
                                 {data, 8, 8, 3, -128, -128, 0, nullptr, nullptr, {0, 0}}};
    ImageRun* runs[4] = {};
    ASSERT_EQ(VFW_Create_Image_Runs(records, 4, runs), VFW_OK);
    InPaint([&](Canvas* c) {
        // The slot is selected first so that everything below draws offscreen.
        VFW_Select_Target(c, slot);
        const int16_t points[9] = {-32768, 32767, 0, 32767, -32768, 0, 0, 0, 0};
        // The bitmap offset at 0, then at its limits.
        for (int32_t offset : {0, INT_MAX})
        for (int32_t v : kInts) {
            c->style->bitmap_x = offset;
            c->style->bitmap_y = -offset - 1;
            // Mismatches are gathered in `wrong` on the paint thread and reported once on the test
            // thread after the paint.
            auto expect = [&](const char* name, int32_t got, int32_t want) {
                if (got != want) {
                    wrong.push_back(std::string(name) + "(" + std::to_string(v) + ") = " + std::to_string(got));
                }
            };
            expect("Set_Color", VFW_Set_Color(c, v, v, v, v), VFW_OK);
            expect("Set_Background_Color", VFW_Set_Background_Color(c, v, v, v, v), VFW_OK);
            // Negative counts and missing points are refused, never read.
            const int32_t answer = v < 0 ? VFW_E_HANDLE : VFW_OK;
            // Counts above 3 become 3, so no more than the three entries of `points` can be read.
            // For example, v = 65535 draws 3 points, while v = -1 stays -1 and must be refused.
            expect("Draw_Line_Strip", VFW_Draw_Line_Strip(c, v > 3 || v < 0 ? (v < 0 ? v : 3) : v, points), answer);
            expect("Fill_Polygon", VFW_Fill_Polygon(c, v > 3 || v < 0 ? (v < 0 ? v : 3) : v, points), answer);
            // A null point list is refused whatever the count, including 0.
            expect("Fill_Polygon without points", VFW_Fill_Polygon(c, v, nullptr), VFW_E_HANDLE);
            expect("Fill_Even_Odd", VFW_Fill_Even_Odd(c, v > 3 || v < 0 ? (v < 0 ? v : 3) : v, points), answer);
            expect("Fill_Even_Odd without points", VFW_Fill_Even_Odd(c, v, nullptr), VFW_E_HANDLE);
            // Clip, pens, brushes, styled drawing, copies and ellipses: (x, y) pairs; a negative
            // count answers -1; the copies draw only on the slot.
            const int16_t pairs[6] = {-32768, 32767, 32767, -32768, 0, 0};
            const uint16_t dash = static_cast<uint16_t>(v);
            const uint16_t indices[2] = {static_cast<uint16_t>(v), static_cast<uint16_t>(~v)};
            const uint8_t pattern[8] = {0xff, 0, 0, 0, 0, 0, 0, 1};
            // Caps at the three pairs but keeps negative counts, which must be refused.
            const int32_t n = v > 3 ? 3 : v;
            const int32_t points_answer = v < 0 ? VFW_E_HANDLE : VFW_OK;
            const int32_t other = v >= 0 && v <= 2 ? slot : v;  // never a layer that a plane shows
            expect("Set_Clip", VFW_Set_Clip(c, v, v, ~v, ~v), VFW_OK);
            expect("Set_Clip_Direct", VFW_Set_Clip_Direct(c, v, ~v, ~v, v), VFW_OK);
            expect("Set_Pen", VFW_Set_Pen(c, v, v, &dash), VFW_OK);
            expect("Stroke_Points", VFW_Stroke_Points(c, pairs, n, v), points_answer);
            expect("Set_Pen_Dotted", VFW_Set_Pen_Dotted(c, v, v), VFW_OK);
            expect("Stroke_Points_With", VFW_Stroke_Points_With(c, pairs, n, v, v, v, &dash), points_answer);
            expect("Set_Brush", VFW_Set_Brush(c, pattern, v, pattern, v, v, v), VFW_OK);
            expect("Fill_Points", VFW_Fill_Points(c, pairs, n, v), points_answer);
            expect("Fill_Points_With", VFW_Fill_Points_With(c, pairs, n, v, v, v, v, pattern, nullptr), points_answer);
            expect("Fill_Points_Solid_With", VFW_Fill_Points_Solid_With(c, pairs, n, v, v, v, v), points_answer);
            expect("Set_Brush_Halftone", VFW_Set_Brush_Halftone(c, v, v, indices, v, v, v, v, v), VFW_OK);
            expect("Fill_Points_Halftone_With",
                   VFW_Fill_Points_Halftone_With(c, pairs, n, v, v, v, indices, v, v, v, v, v), points_answer);
            expect("Draw_Point", VFW_Draw_Point(c, v, ~v, v), VFW_OK);
            expect("Fill_Rect", VFW_Fill_Rect(c, v, ~v, ~v, v, v), VFW_OK);
            expect("Copy_Rect", VFW_Copy_Rect(c, v, ~v, ~v, v, v, v, ~v), VFW_OK);
            // A copy may be refused with VFW_E_HANDLE when the source or target names nothing. Any
            // other answer is recorded.
            const int32_t from = VFW_Copy_From_Target(c, other, v, ~v, ~v, v, v, ~v, v);
            if (from != VFW_OK && from != VFW_E_HANDLE) expect("Copy_From_Target", from, VFW_OK);
            const int32_t copied = VFW_Copy_Target(c, v, other, v, ~v, v, ~v, ~v, v);
            if (copied != VFW_OK && copied != VFW_E_HANDLE) expect("Copy_Target", copied, VFW_OK);
            expect("Fill_Ellipse", VFW_Fill_Ellipse(c, v, ~v, v, ~v, v), VFW_OK);
            expect("Draw_Ellipse", VFW_Draw_Ellipse(c, v, ~v, v, ~v, v), VFW_OK);
            expect("Draw_Circle", VFW_Draw_Circle(c, ~v, v, v, v), VFW_OK);
            expect("Clear", VFW_Clear(c, v), VFW_OK);
            // Images at extreme positions and of extreme sizes. The data holds every visible row of
            // any size that is not refused (4-bit rows of 32768 bytes, 32 of them on this slot).
            for (const auto& [name, draw] : images) {
                expect(name, draw(c, v, v, 8, 8), VFW_OK);
                const int32_t sized = draw(c, 0, 0, v, v);
                // A negative size must be refused. A non-negative one may either draw or be
                // refused as too large, and nothing else is accepted.
                if (v < 0 ? sized != VFW_E_HANDLE : sized != VFW_OK && sized != VFW_E_HANDLE) {
                    expect((std::string(name) + " sized").c_str(), sized, VFW_OK);
                }
            }
            int32_t w = 0, h = 0;
            // Draws through the first of the four runs created above.
            expect("Draw_Image_Runs", VFW_Draw_Image_Runs(c, runs[0], v, v, v, &w, &h), VFW_OK);
            expect("Select_Buffer", VFW_Select_Buffer(c, v, v), VFW_OK);
            // Painter access: every value reaches the painter or the style without harm.
            const int32_t small = v > 3 || v < 0 ? (v < 0 ? v : 3) : v;  // counts within `points`
            const int32_t want_count = v < 0 ? VFW_E_HANDLE : VFW_OK;
            const int32_t xy[4] = {v, v, v, v};
            const uint32_t argb[2] = {static_cast<uint32_t>(v), static_cast<uint32_t>(v)};
            expect("Push_State", VFW_Push_State(c, v, v), VFW_OK);
            expect("Pop_State", VFW_Pop_State(c, v, v), VFW_OK);
            expect("Reserved_81", VFW_Reserved_81(c, v, v), VFW_OK);
            expect("Reserved_82", VFW_Reserved_82(c, v, v, v), VFW_OK);
            expect("Reserved_83", VFW_Reserved_83(c, v, v, v), VFW_OK);
            expect("Reserved_84", VFW_Reserved_84(c, v, v, v, v), VFW_OK);
            expect("Reserved_86", VFW_Reserved_86(c, v), VFW_OK);
            expect("Reserved_87", VFW_Reserved_87(c, v), VFW_OK);
            expect("Reserved_88", VFW_Reserved_88(c, v, v, v, v, v, v), VFW_OK);
            expect("Reapply_Origin", VFW_Reapply_Origin(c, v, v, v, v), VFW_OK);
            expect("Reserved_91", VFW_Reserved_91(c, v), VFW_OK);
            // Feature numbers 0 to 3 are accepted, and everything else is refused.
            expect("Disable_Feature", VFW_Disable_Feature(c, v, v), v >= 0 && v <= 3 ? VFW_OK : VFW_E_HANDLE);
            expect("Enable_Feature", VFW_Enable_Feature(c, v, v), v >= 0 && v <= 3 ? VFW_OK : VFW_E_HANDLE);
            expect("Reserved_94", VFW_Reserved_94(c, v, v), VFW_OK);
            expect("Enable_Caps", VFW_Enable_Caps(c, v), VFW_OK);
            expect("Disable_Caps", VFW_Disable_Caps(c, v), VFW_OK);
            expect("Reserved_97", VFW_Reserved_97(c, v, v), VFW_OK);
            expect("Set_Line_Width", VFW_Set_Line_Width(c, v, v), VFW_OK);
            expect("Set_Line_Stipple", VFW_Set_Line_Stipple(c, v), VFW_OK);
            expect("Reserved_100", VFW_Reserved_100(c, v, v), VFW_OK);
            // An index is accepted only when it is non-negative and has bit 0x400. Of kInts that
            // means 65535, INT_MAX - 1 and INT_MAX, while 0, 1 and every negative value are
            // refused.
            expect("Set_Color_Index", VFW_Set_Color_Index(c, v), v >= 0 && (v & 0x400) ? VFW_OK : VFW_E_HANDLE);
            expect("Set_Background_Index", VFW_Set_Background_Index(c, v),
                   v >= 0 && (v & 0x400) ? VFW_OK : VFW_E_HANDLE);
            expect("Fill_Fan", VFW_Fill_Fan(c, small, points), want_count);
            expect("Fill_Fan_Ex", VFW_Fill_Fan_Ex(c, small, points, v), want_count);
            expect("Fill_Quad_Strip", VFW_Fill_Quad_Strip(c, small, points), want_count);
            expect("Fill_Quad_Strip without points", VFW_Fill_Quad_Strip(c, v, nullptr), VFW_E_HANDLE);
            expect("Draw_Line_Strip_Direct", VFW_Draw_Line_Strip_Direct(c, small, points), want_count);
            expect("Reserved_115", VFW_Reserved_115(c, v, v), VFW_OK);
            expect("Create_Images without values", VFW_Create_Images(c, v, v, nullptr), VFW_E_HANDLE);
            expect("Bind_Pattern", VFW_Bind_Pattern(c, nullptr, v), VFW_OK);
            expect("Set_Pattern_Pixels", VFW_Set_Pattern_Pixels(c, v, v, nullptr), VFW_E_HANDLE);
            // Counts are capped at 2 so they fit the two pairs in `xy` and the two colours in
            // `argb`.
            expect("Set_Aux_Array", VFW_Set_Aux_Array(c, v > 2 ? 2 : v, xy), want_count);
            expect("Set_Color_Array", VFW_Set_Color_Array(c, v > 2 ? 2 : v, argb), want_count);
            expect("Set_Origin", VFW_Set_Origin(c, v, v, v), VFW_OK);
            expect("Set_Bitmap_Offset", VFW_Set_Bitmap_Offset(c, v, v), VFW_OK);
        }
        // A pattern with pixels at the extremes of size: refused by the image, answered 0 here.
        void* image = nullptr;
        if (VFW_Create_Images(c, 1, 0, &image) == VFW_OK && image) {
            const uint16_t pixels[32 * 32] = {};
            VFW_Bind_Pattern(c, image, 0);
            for (int32_t v : kInts) {
                // The side is capped at 32 so `pixels` always covers side × side, and negative
                // sides must be refused.
                const int32_t side = v > 32 ? 32 : v;
                if (VFW_Set_Pattern_Pixels(c, side, side, pixels) != (v < 0 ? VFW_E_HANDLE : VFW_OK)) {
                    wrong.push_back("Set_Pattern_Pixels(" + std::to_string(v) + ")");
                }
            }
            VFW_Bind_Pattern(c, nullptr, 0);
        }
        // This resets what the loop changed: all caps off, line width 1, origin and bitmap offsets
        // 0, the buffer selection and target 0.
        VFW_Disable_Caps(c, 0xFFFF);
        VFW_Set_Line_Width(c, 1, 0);
        VFW_Set_Origin(c, 0, 0, 0);
        c->style->bitmap_x = c->style->bitmap_y = 0;
        VFW_Select_Buffer(c, 0, 3);
        VFW_Select_Target(c, 0);
    });
    // Deleting through the first item frees all four runs created before the paint.
    EXPECT_EQ(VFW_Delete_Image_Runs(runs[0]), VFW_OK);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// Text exports with extreme lengths, positions, offsets, directions, scales and flags, on a real
// painter (an offscreen slot) with a recording face whose advances and offsets are at the limits.
// Contexts with no face, or a face pointer that is no face of the engine, answer without reading it.
TEST_F(HostileArgumentTest, TextExportsAnswerExtremeValues) {
    auto* face = NewComponent<texttest::FakeFontEngine>();
    ASSERT_NE(face, nullptr);
    // The face reports its advance and offsets at the int32 limits, so any position sum built from
    // them can overflow unless it is widened.
    face->advance = INT_MAX;
    face->offset_x = INT_MIN;
    face->offset_y = INT_MAX;
    ASSERT_TRUE(EngineFontSet()->Put("Song", face));
    // After Put the test drops its own reference to the face.
    face->Release();
    int32_t slot = 0;
    ASSERT_EQ(VFW_Create_Offscreen(VFW_GROUP_VIEW, 64, 32, &slot), VFW_OK);
    TextContext context{};
    ASSERT_EQ(VFW_Init_Text_Context("Song", &context), VFW_OK);
    TextContext stray = context;
    // The copy's face points at the context itself, which is no face of the engine. The exports
    // below must answer VFW_E_NOT_STARTED for it.
    stray.face = &stray;
    // The text mixes tab, newline and carriage return with bytes above 0x7f, and it ends on such a
    // byte with nothing after it.
    const std::string text = "A\tB\n\xD6\xD0\rC\xB0";
    const int32_t length = static_cast<int32_t>(text.size());
    std::vector<std::string> wrong;
    auto expect = [&](const std::string& name, int32_t v, int32_t got, int32_t want) {
        if (got != want) wrong.push_back(name + "(" + std::to_string(v) + ") = " + std::to_string(got));
    };
    InPaint([&](Canvas* c) {
        VFW_Select_Target(c, slot);
        for (int32_t offset : {0, INT_MAX})
        for (int32_t v : kInts) {
            c->style->bitmap_x = offset;
            c->style->bitmap_y = -offset - 1;
            // The length is capped at the text's size, and negative lengths are kept so they are
            // refused.
            const int32_t n = v < 0 ? v : std::min(v, length);
            const int32_t answer = v < 0 ? VFW_E_HANDLE : VFW_OK;
            // Scale and flags take bytes derived from each value, so each pass renders under a
            // different combination.
            context.scale = static_cast<uint8_t>(v);
            context.flags = static_cast<uint8_t>(v & 0x63);
            expect("Set_Text_Direction", v, VFW_Set_Text_Direction(&context, v), VFW_OK);
            int32_t out[2] = {0, 0};
            expect("Measure_Text", v, VFW_Measure_Text(&context, text.c_str(), n, v, out), answer);
            expect("Measure_Text_Cells", v, VFW_Measure_Text_Cells(&context, text.c_str(), n, v, out), answer);
            expect("Draw_Text", v, VFW_Draw_Text(c, &context, text.c_str(), n, v, ~v, v), answer);
            expect("Draw_Text_Indexed", v, VFW_Draw_Text_Indexed(c, &context, text.c_str(), n, ~v, v, v), answer);
            // This one answers VFW_OK for every length, negative ones included.
            expect("Draw_Text_Reserved", v, VFW_Draw_Text_Reserved(c, &context, text.c_str(), n, v, v, v), VFW_OK);
            expect("Draw_Text stray face", v, VFW_Draw_Text(c, &stray, text.c_str(), length, v, v, v),
                   VFW_E_NOT_STARTED);
            expect("Measure_Text stray face", v, VFW_Measure_Text(&stray, text.c_str(), length, v, out),
                   VFW_E_NOT_STARTED);
            // Null text is refused even when the length is 0.
            expect("Draw_Text without text", v, VFW_Draw_Text(c, &context, nullptr, n, v, v, v), VFW_E_HANDLE);
        }
        VFW_Disable_Caps(c, 0xFFFF);
        c->style->bitmap_x = c->style->bitmap_y = 0;
        VFW_Select_Target(c, 0);
    });
    // Outside the paint, null contexts and a null output are refused in the same way.
    EXPECT_EQ(VFW_Init_Text_Context(nullptr, nullptr), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Set_Text_Face(nullptr, "Song"), VFW_E_HANDLE);
    EXPECT_EQ(VFW_Set_Text_Direction(nullptr, INT_MIN), VFW_E_HANDLE);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
