// Layer commands: the four-slot ring, merging once per frame, completions, scrolling, start states,
// the display hold and completion bits. The frame tick is driven by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "display/Plane.h"
#include "layers/LayerManager.h"
#include "platform/Memory.h"
#include "support/Eventually.h"
#include "tolva.h"

using namespace vfw;

namespace {

// What a plane reports: screen position x, y, source rectangle sx, sy, sw, sh, and visibility.
struct Placement {
    int32_t x, y, sx, sy, sw, sh;
    uint8_t visible;
};

Placement PlacementOf(IPlane* plane) {
    // Zero-initialised, so any field a getter leaves alone reads as 0. The waiting-start test
    // relies on this when it expects sw to be 0.
    Placement p{};
    plane->GetPlacement(&p.x, &p.y, &p.sx, &p.sy, &p.sw, &p.sh);
    plane->GetVisible(&p.visible);
    return p;
}

LayerCommand Viewport(float x, float y, int32_t w, int32_t h) {
    // Only kCmdViewport is set. The zeroed other fields carry no meaning because their flags are
    // off.
    LayerCommand c{};
    c.flags = kCmdViewport;
    c.viewport_x = x;
    c.viewport_y = y;
    c.viewport_width = w;
    c.viewport_height = h;
    return c;
}

LayerCommand Position(int32_t x, int32_t y) {
    LayerCommand c{};
    c.flags = kCmdPosition;
    c.position_x = x;
    c.position_y = y;
    return c;
}

class LayerCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        ASSERT_EQ(Tolva_Create_Flag(&vbflag_, "VBFlag"), 0);
        plane_ = Plane::Create(0);
        ASSERT_NE(plane_, nullptr);
        // The last argument is the display-hold bit. The hold test expects this layer's first Post
        // to clear 0x2.
        layer_ = Layer::Create(nullptr, vbflag_, 0x4, 0x2);
        ASSERT_NE(layer_, nullptr);
        plane_->AddRef();  // the layer releases its reference when destroyed
        layer_->SetPlane(plane_);
        layer_->SetStartState(kStartRunning);
        // The display hold is a free function's state, not the fixture's. It is cleared here and
        // again in TearDown so one test's hold cannot pause another's ticks.
        SetDisplayHold(0);
    }
    void TearDown() override {
        Layer::Destroy(layer_);
        if (plane_) plane_->Destroy(1);
        Tolva_Delete_Flag(vbflag_);
        SetDisplayHold(0);
    }
    // Simulates one frame tick. ApplyPending may set the compose byte to 0 to hold composition;
    // when the caller passes no byte, a local one set to 1 takes that write.
    void Tick(uint8_t* compose = nullptr) {
        uint8_t byte = 1;
        layer_->ApplyPending(compose ? compose : &byte);
    }

    TOLVA_HANDLE vbflag_ = 0;
    Plane* plane_ = nullptr;
    Layer* layer_ = nullptr;
};

// Completions record their user data and what the plane showed when they ran.
std::vector<std::pair<int32_t, int32_t>> g_done;  // (user data, plane source x at that moment)
// The plane read when a completion runs. Its source x shows whether the merged viewport was
// already applied.
IPlane* g_watched = nullptr;
void RecordDone(int32_t user_data, int32_t, int32_t) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (g_watched) g_watched->GetSourceRect(&x, &y, &w, &h);
    g_done.push_back({user_data, x});
}

// Both commands are posted before any tick, so the tick must merge them into one plane update and
// then run both completions.
TEST_F(LayerCommandTest, CommandsOfOneFrameAreMergedAndTheirCompletionsRunInOrderAfterThePlaneIsSet) {
    g_done.clear();
    g_watched = plane_;
    LayerCommand first = Viewport(10, 20, 100, 50);
    first.done = &RecordDone;
    first.user_data = 1;
    LayerCommand second = Viewport(30, 40, 200, 60);
    second.done = &RecordDone;
    second.user_data = 2;
    layer_->Post(first);
    layer_->Post(second);
    EXPECT_EQ(layer_->QueuedCount(), 2);
    EXPECT_TRUE(g_done.empty()) << "nothing takes effect before the frame tick";
    Tick();
    const Placement p = PlacementOf(plane_);
    EXPECT_EQ(p.sx, 30) << "only the later viewport reaches the plane";
    EXPECT_EQ(p.sy, 40);
    EXPECT_EQ(p.sw, 200);
    EXPECT_EQ(p.sh, 60);
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(g_done[0], std::make_pair(1, 30)) << "completions in posting order, after the plane was set";
    EXPECT_EQ(g_done[1], std::make_pair(2, 30));
    EXPECT_EQ(layer_->QueuedCount(), 0);
    g_watched = nullptr;
}

TEST_F(LayerCommandTest, TheFourthPostWaitsForTheTickAndAllFourTakeEffect) {
    layer_->Post(Position(1, 1));
    layer_->Post(Position(2, 2));
    layer_->Post(Position(3, 3));
    std::atomic<bool> fourth_done{false};
    std::thread poster([&] {
        layer_->Post(Position(4, 4));
        fourth_done = true;
    });
    // 50 ms gives the poster time to reach Post. If Post did not block, fourth_done would already
    // be true.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fourth_done) << "a ring of four slots holds three commands";
    EXPECT_EQ(layer_->QueuedCount(), 3);
    Tick();
    EXPECT_EQ(PlacementOf(plane_).x, 3) << "the first three are merged in one frame";
    EXPECT_TRUE(Eventually([&] { return fourth_done.load(); })) << "the tick makes room and wakes the poster";
    poster.join();
    Tick();
    EXPECT_EQ(PlacementOf(plane_).x, 4);
    EXPECT_EQ(PlacementOf(plane_).y, 4);
}

std::vector<int32_t> g_scroll_done_ticks;
int32_t g_tick_number = 0;
void ScrollDone(int32_t, int32_t, int32_t) { g_scroll_done_ticks.push_back(g_tick_number); }

// Period 3, count 2: steps on ticks 3 and 6 and completes on 9. Period 0, count 0 completes on the
// applying tick with no step. Period -5 acts like period 1: it steps on tick 1 and completes on
// tick 2.
TEST_F(LayerCommandTest, AScrollStepsEveryPeriodAndCompletesOnePeriodAfterItsLastStep) {
    const struct {
        int32_t period, count;
        std::vector<int32_t> step_ticks;  // ticks (the applying tick is 1) at which the source moves
        int32_t done_tick;
    } cases[] = {
        {3, 2, {3, 6}, 9},
        {1, 2, {1, 2}, 3},
        {0, 0, {}, 1},
        {-5, 1, {1}, 2},
    };
    for (const auto& c : cases) {
        // Resets the source x to 10 before each case. The previous case's scroll has already
        // completed within its 12 ticks.
        layer_->ApplyAtOnce(Viewport(10, 0, 100, 100));
        LayerCommand s{};
        s.flags = kCmdScroll;
        s.step_x = 1.5f;
        s.step_y = -2.0f;
        s.scroll_period = c.period;
        s.scroll_count = c.count;
        s.done = &ScrollDone;
        layer_->Post(s);
        g_scroll_done_ticks.clear();
        std::vector<int32_t> moved;
        // The expected x kept as a float: 10 + 1.5 = 11.5 shows as 11, then 13.0 shows as 13. Only
        // x is checked; the -2 y step is not.
        float x = 10;
        // Twelve ticks reach past the latest completion (tick 9), so an extra step or a second
        // completion would show.
        for (g_tick_number = 1; g_tick_number <= 12; ++g_tick_number) {
            const int32_t before = PlacementOf(plane_).sx;
            Tick();
            const int32_t after = PlacementOf(plane_).sx;
            if (after != before) {
                moved.push_back(g_tick_number);
                x += 1.5f;
                EXPECT_EQ(after, static_cast<int32_t>(x)) << "the step is added as a float, the fraction dropped";
            }
        }
        EXPECT_EQ(moved, c.step_ticks) << "period " << c.period << " count " << c.count;
        EXPECT_EQ(g_scroll_done_ticks, std::vector<int32_t>{c.done_tick}) << "period " << c.period;
    }
}

TEST_F(LayerCommandTest, ALayerWaitingForItsFirstCommandShowsItsGeometryInTheFrameAfterIt) {
    layer_->SetInitialGeometry(5, 6, 70, 80, 11, 12, 1);
    // In the waiting state the initial geometry is held back. The first Post moves the layer to
    // kStartPosted, and the next tick applies that geometry together with the command.
    layer_->SetStartState(kStartWaiting);
    Tick();
    EXPECT_EQ(PlacementOf(plane_).sw, 0) << "nothing reaches the plane before the first command";
    LayerCommand show{};
    show.flags = kCmdVisible;
    show.visible = 1;
    layer_->Post(show);
    EXPECT_EQ(layer_->StartState(), kStartPosted);
    Tick();
    const Placement p = PlacementOf(plane_);
    EXPECT_EQ(layer_->StartState(), kStartRunning);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 12);
    EXPECT_EQ(p.sx, 5);
    EXPECT_EQ(p.sy, 6);
    EXPECT_EQ(p.sw, 70);
    EXPECT_EQ(p.sh, 80);
    EXPECT_EQ(p.visible, 1);
}

TEST_F(LayerCommandTest, EffectiveValuesReplayTheCommandsStillQueued) {
    layer_->ApplyAtOnce(Viewport(1.75f, 2, 30, 40));
    // Effective() gives the current values with any queued commands applied over them. With an
    // empty queue it is the viewport just applied, 1.75 becoming 1.
    LayerGeometry g = layer_->Effective();
    EXPECT_EQ(g.viewport_x, 1) << "the current viewport with the fraction dropped";
    layer_->Post(Viewport(100, 200, 300, 400));
    LayerCommand buffer{};
    buffer.flags = kCmdBuffer;
    buffer.shown_buffer = 1;
    layer_->Post(buffer);
    layer_->Post(Position(-7, 9));
    g = layer_->Effective();
    EXPECT_EQ(g.viewport_x, 100);
    EXPECT_EQ(g.viewport_y, 200);
    EXPECT_EQ(g.viewport_width, 300);
    EXPECT_EQ(g.viewport_height, 400);
    EXPECT_EQ(g.position_x, -7);
    EXPECT_EQ(g.position_y, 9);
    EXPECT_EQ(g.shown_buffer, 1);
    EXPECT_EQ(PlacementOf(plane_).sx, 1) << "the plane is untouched until the tick";
}

TEST_F(LayerCommandTest, TheDisplayHoldPausesCompositionUntilEveryMaskedLayerGotACommand) {
    // A second layer with hold bit 0x1, a zero flag handle and no plane. Only its Post is used, to
    // clear its bit.
    Layer* other = Layer::Create(nullptr, 0, 0x8, 0x1);
    ASSERT_NE(other, nullptr);
    other->SetStartState(kStartRunning);
    // 0x3 covers both layers' bits. Composition stays off while any bit of the mask remains set.
    SetDisplayHold(0x3);
    uint8_t compose = 1;
    Tick(&compose);
    EXPECT_EQ(compose, 0);
    layer_->Post(Position(1, 1));  // clears 0x2
    EXPECT_EQ(DisplayHoldMask(), 0x1u);
    compose = 1;
    Tick(&compose);
    EXPECT_EQ(compose, 0) << "0x1 is still held";
    other->Post(Position(1, 1));  // clears 0x1
    compose = 1;
    Tick(&compose);
    EXPECT_EQ(compose, 1);

    // Eventually must poll for longer than the roughly 500 ms a hold lasts on its own.
    SetDisplayHold(0x1);
    EXPECT_TRUE(Eventually([&] {
        compose = 1;
        Tick(&compose);
        return compose == 1;
    })) << "a hold ends by itself after about 500 ms";
    EXPECT_EQ(DisplayHoldMask(), 0u);
    Layer::Destroy(other);
}

TEST_F(LayerCommandTest, TheFrameTickAllocatesNothing) {
    // A 100-step scroll keeps every one of the 20 ticks busy. The Core allocation count must not
    // change across them.
    LayerCommand s{};
    s.flags = kCmdScroll;
    s.step_x = 1;
    s.scroll_period = 1;
    s.scroll_count = 100;
    layer_->Post(s);
    layer_->Post(Viewport(1, 2, 3, 4));
    const MemoryStats before = VfwMemoryStats(MemoryCategory::Core);
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).allocations, before.allocations);
}

TEST(CompletionBits, TheLowestFreeBitIsHandedOutAndNoneWhenAllThirtyTwoAreInUse) {
    ASSERT_TRUE(VfwCreateAllocator());
    LayerManager* m = NewComponent<LayerManager>();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->Init());
    // Each take gives the lowest free bit, so 32 takes give 1<<0 through 1<<31, and the 33rd gives
    // 0.
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(m->TakeCompletionBit(), 1u << i);
    EXPECT_EQ(m->TakeCompletionBit(), 0u);
    // 0x14 frees bits 2 and 4. The next two takes return them lowest first, and the mask is full
    // again.
    m->ReturnCompletionBits(0x14);
    EXPECT_EQ(m->TakeCompletionBit(), 0x4u);
    EXPECT_EQ(m->TakeCompletionBit(), 0x10u);
    EXPECT_EQ(m->CompletionMask(), 0xFFFFFFFFu);
    m->Destroy(1);
}

}  // namespace
