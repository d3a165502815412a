// Single interleavings of repaint requests, pinned down: a paint callback can be held at a gate
// while the host queues more requests, so that each case reaches exactly the order it names.
// The random harness beside it (test_stress_random.cpp) looks for such orders at large.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "StressSupport.h"
#include "support/EngineFixture.h"
#include "support/Eventually.h"
#include "vfw.h"

namespace {

using namespace stresstest;

// Far above what a healthy engine needs even under a sanitizer.
constexpr milliseconds kCaseDeadline{30000};

// ---- a paint callback that can hold the worker ----

// The callbacks of `held_user` pass the gate one ticket each; the others never wait. A paint
// counts once its callback returned.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int32_t held_user = -1;
    int tickets = -1;      // -1: open
    bool holding = false;  // a callback waits at the gate
    std::atomic<uint32_t> calls[16] = {};
};
Gate g_gate;

int32_t GatedPaint(Canvas*, int32_t user_data, int32_t) {
    {
        std::unique_lock<std::mutex> lock(g_gate.mutex);
        if (user_data == g_gate.held_user && g_gate.tickets == 0) {
            g_gate.holding = true;
            g_gate.changed.notify_all();
            g_gate.changed.wait(lock, [] { return g_gate.tickets != 0; });
            g_gate.holding = false;
        }
        if (user_data == g_gate.held_user && g_gate.tickets > 0) --g_gate.tickets;
        g_gate.changed.notify_all();
    }
    if (user_data >= 0 && user_data < 16) g_gate.calls[user_data].fetch_add(1);
    return 0;
}

void ResetGate() {
    std::lock_guard<std::mutex> lock(g_gate.mutex);
    for (auto& c : g_gate.calls) c.store(0);
    g_gate.held_user = -1;
    g_gate.tickets = -1;
    g_gate.holding = false;
}

uint32_t Calls(int32_t user_data) { return g_gate.calls[user_data].load(); }

CanvasSpec GatedSpec(int32_t layer_id, int32_t user_data) {
    CanvasSpec s{};
    s.paint = &GatedPaint;
    s.layer_id = layer_id;
    s.user_data = user_data;
    return s;
}

int32_t AttachOne(Region* r, CanvasSpec spec) {
    const CanvasSpecList list{1, &spec};
    return VFW_Attach_Region(r, &list, nullptr);
}

int32_t UpdateOne(Region* r, CanvasSpec spec, int32_t flags) {
    const CanvasSpecList list{1, &spec};
    return VFW_Update_Region(r, &list, flags);
}

// True once a callback waits at the gate (at most 5 s).
bool WaitHolding() {
    std::unique_lock<std::mutex> lock(g_gate.mutex);
    return g_gate.changed.wait_for(lock, std::chrono::seconds(5), [] { return g_gate.holding; });
}

// Closes the gate for the canvas's callbacks and requests a paint of it with `flags`: true once the
// group's worker waits at the gate.
bool HoldWorkerIn(Region* r, CanvasSpec spec, int32_t flags) {
    {
        std::lock_guard<std::mutex> lock(g_gate.mutex);
        g_gate.held_user = spec.user_data;
        g_gate.tickets = 0;
        g_gate.holding = false;
    }
    return UpdateOne(r, spec, flags) == VFW_OK && WaitHolding();
}

// Lets the waiting callback go on; the next callback of the held canvas waits again.
void PassOne() {
    std::lock_guard<std::mutex> lock(g_gate.mutex);
    g_gate.tickets = 1;
    g_gate.changed.notify_all();
}

// Lets the waiting callback go on and, once it did, holds the callbacks of `next_user` instead.
bool PassOneThenHold(int32_t next_user) {
    std::unique_lock<std::mutex> lock(g_gate.mutex);
    g_gate.tickets = 1;
    g_gate.changed.notify_all();
    if (!g_gate.changed.wait_for(lock, std::chrono::seconds(5), [] { return !g_gate.holding && g_gate.tickets == 0; })) {
        return false;
    }
    g_gate.held_user = next_user;
    return true;
}

void OpenGate() {
    std::lock_guard<std::mutex> lock(g_gate.mutex);
    g_gate.tickets = -1;
    g_gate.changed.notify_all();
}

// A synchronous request made on another thread; remembers the calls of one canvas at its return.
class SyncRequest {
public:
    SyncRequest(Region* r, CanvasSpec spec, int32_t flags)
        : thread_([this, r, spec, flags] {
              UpdateOne(r, spec, flags);
              at_return_ = Calls(spec.user_data);
              returned_.store(true);
          }) {}
    ~SyncRequest() {
        if (thread_.joinable()) thread_.join();
    }
    bool Returned() const { return returned_.load(); }
    // Nothing marks the moment the request waits inside the engine: a request that must not return
    // yet is watched for `limit`. A slow machine can only make the watch miss a fault, never fail.
    bool ReturnsWithin(milliseconds limit) const {
        return EventuallyWithin(limit, [this] { return Returned(); });
    }
    uint32_t CallsAtReturn() {
        thread_.join();
        return at_return_;
    }

private:
    std::atomic<bool> returned_{false};
    uint32_t at_return_ = 0;
    std::thread thread_;
};

class StressCase : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGate();
        dog_.Arm("case", kCaseDeadline);
        ASSERT_EQ(root_.Start(), VFW_OK);
        ASSERT_TRUE(HideFixedUnderThreadSanitizer());
        region_ = VFW_Create_Region(40, 40, 200, 100, 0);
        ASSERT_NE(region_, nullptr);
    }
    void TearDown() override { OpenGate(); }

    Watchdog dog_;
    enginetest::EngineRoot root_;
    Region* region_ = nullptr;
};

// A synchronous request for a canvas that an earlier plain request already queued waits for that
// paint, in every group and in both FIXED modes.
TEST_F(StressCase, SyncRequestForAnAlreadyQueuedCanvasWaitsForItsPaint) {
    struct Row {
        const char* name;
        int32_t layer_id;
        int32_t flags;
    };
    const Row rows[] = {
        {"GUIDE", 250, VFW_UPDATE_SYNC},
        {"VIEW", 5, VFW_UPDATE_SYNC},
        {"CURSOR", 450, VFW_UPDATE_SYNC},
        {"FIXED", 310, VFW_UPDATE_SYNC},
        {"FIXED, hidden buffer", 320, VFW_UPDATE_SYNC | VFW_UPDATE_HIDDEN},
    };
    int32_t next_user = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CanvasSpec blocker = GatedSpec(row.layer_id, next_user++);
        const CanvasSpec target = GatedSpec(row.layer_id + 1, next_user++);
        ASSERT_EQ(AttachOne(region_, blocker), VFW_OK);
        ASSERT_EQ(AttachOne(region_, target), VFW_OK);
        ASSERT_TRUE(HoldWorkerIn(region_, blocker, 0));
        ASSERT_EQ(UpdateOne(region_, target, 0), VFW_OK);  // queued behind the held paint
        const uint32_t before = Calls(target.user_data);
        SyncRequest sync(region_, target, row.flags);
        const bool returned_while_held = sync.ReturnsWithin(milliseconds(200));
        OpenGate();
        EXPECT_FALSE(returned_while_held) << "the request returned while its canvas could not be painted";
        EXPECT_GT(sync.CallsAtReturn(), before) << "the request returned before its canvas was painted";
    }
}

// A full FIXED request of one region makes every other FIXED canvas follow the group's first
// canvas. A synchronous request that another region made before for one of them still waits for
// that canvas's paint.
TEST_F(StressCase, FullRequestOfAnotherRegionDoesNotEndAPendingSyncRequest) {
    // FIXED paints its canvases in region order: the root region's, then H (region_), then X.
    Region* other = VFW_Create_Region(300, 200, 100, 60, 0);
    ASSERT_NE(other, nullptr);
    const CanvasSpec h = GatedSpec(300, 1);
    const CanvasSpec x = GatedSpec(300, 2);
    ASSERT_EQ(AttachOne(region_, h), VFW_OK);
    ASSERT_EQ(AttachOne(other, x), VFW_OK);
    // The worker waits in H's callback; a partial request paints no followers after H.
    ASSERT_TRUE(HoldWorkerIn(region_, h, 0x0002));
    const uint32_t before = Calls(x.user_data);
    SyncRequest sync(other, x, VFW_UPDATE_SYNC);
    EXPECT_FALSE(sync.ReturnsWithin(milliseconds(100))) << "returned while FIXED was busy";
    ASSERT_EQ(VFW_Update_Region(region_, nullptr, 0), VFW_OK);
    PassOne();  // H's paint ends; H's next callback, as a follower of the full request, waits again
    const bool returned_while_held = sync.ReturnsWithin(milliseconds(500));
    OpenGate();
    EXPECT_GT(sync.CallsAtReturn(), before)
        << "the request returned before its canvas was painted"
        << (returned_while_held ? " (while the worker still waited in H's callback)" : "");
}

// A hidden-buffer request that finds the lead canvas of FIXED already queued joins its job. The
// joined request still paints the canvases it names.
TEST_F(StressCase, HiddenSyncRequestJoiningAQueuedLeadIsPainted) {
    const CanvasSpec h = GatedSpec(300, 1);
    const CanvasSpec x = GatedSpec(310, 2);
    ASSERT_EQ(AttachOne(region_, h), VFW_OK);
    ASSERT_EQ(AttachOne(region_, x), VFW_OK);
    ASSERT_TRUE(HoldWorkerIn(region_, h, 0x0002));
    // Queues the lead canvas with a partial hidden request of H's.
    ASSERT_EQ(UpdateOne(region_, h, VFW_UPDATE_HIDDEN | 0x0002), VFW_OK);
    const uint32_t before = Calls(x.user_data);
    SyncRequest sync(region_, x, VFW_UPDATE_SYNC | VFW_UPDATE_HIDDEN);
    EXPECT_FALSE(sync.ReturnsWithin(milliseconds(100))) << "returned while FIXED was busy";
    OpenGate();
    EXPECT_GT(sync.CallsAtReturn(), before) << "the request returned, but its canvas was not painted";
}

// A synchronous request for two canvases of a group, one of them already queued by an earlier
// request: it returns only when both are painted, although they are painted in different passes.
TEST_F(StressCase, SyncRequestSpanningTwoPassesWaitsForBoth) {
    struct Row {
        const char* name;
        int32_t layer_id;
    };
    const Row rows[] = {{"GUIDE", 250}, {"FIXED", 300}};
    int32_t next_user = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CanvasSpec a = GatedSpec(row.layer_id, next_user++);
        const CanvasSpec b = GatedSpec(row.layer_id + 1, next_user++);
        ASSERT_EQ(AttachOne(region_, a), VFW_OK);
        ASSERT_EQ(AttachOne(region_, b), VFW_OK);
        // The worker waits in B's callback while A gets a job of an earlier sequence.
        ASSERT_TRUE(HoldWorkerIn(region_, b, 0));
        ASSERT_EQ(UpdateOne(region_, a, 0), VFW_OK);
        const uint32_t a_before = Calls(a.user_data);
        const uint32_t b_before = Calls(b.user_data) + 1;  // the held paint ends before the request's
        CanvasSpec both[2] = {a, b};
        std::atomic<bool> returned{false};
        uint32_t a_at_return = 0;
        uint32_t b_at_return = 0;
        std::thread sync([&] {
            const CanvasSpecList list{2, both};
            VFW_Update_Region(region_, &list, VFW_UPDATE_SYNC);
            a_at_return = Calls(a.user_data);
            b_at_return = Calls(b.user_data);
            returned.store(true);
        });
        const auto has_returned = [&returned] { return returned.load(); };
        EXPECT_FALSE(EventuallyWithin(milliseconds(100), has_returned)) << "returned while B's paint was held";
        PassOne();  // B's held paint ends; A's pass follows, then B's, whose callback waits again
        EXPECT_TRUE(Eventually([&] { return Calls(b.user_data) >= b_before; }));
        EXPECT_TRUE(WaitHolding()) << "B's paint for the request did not begin";
        EXPECT_FALSE(EventuallyWithin(milliseconds(100), has_returned)) << "returned while B's paint was held";
        OpenGate();
        sync.join();
        EXPECT_GT(a_at_return, a_before) << "A was not painted when the request returned";
        EXPECT_GT(b_at_return, b_before) << "B was not painted when the request returned";
    }
}

// FIXED signals a pass's completion bits with the frame tick that shows the pass. A detach whose
// canvas was cancelled in such a pass may return before that tick; the signal still on its way
// must not release a later synchronous request that took the same bit. The test makes the frame
// ticks itself (a frame period of a minute, VFW_Resume_Display for each tick).
TEST_F(StressCase, CancellationSignalDoesNotReleaseALaterSyncRequest) {
    const CanvasSpec h = GatedSpec(300, 1);
    const CanvasSpec d = GatedSpec(301, 2);
    const CanvasSpec x = GatedSpec(302, 3);
    for (const CanvasSpec& spec : {h, d, x}) ASSERT_EQ(AttachOne(region_, spec), VFW_OK);
    ASSERT_EQ(VFW_Push_Frame_Period(60000, 0, 0), VFW_OK);
    ASSERT_EQ(VFW_Resume_Display(0, 0, 0), VFW_OK);  // a tick; the next one comes when asked for
    ASSERT_TRUE(HoldWorkerIn(region_, h, 0x0002));
    ASSERT_EQ(UpdateOne(region_, d, 0x0002), VFW_OK);  // D waits behind the held paint
    std::atomic<bool> detached{false};
    std::thread detach([this, d, &detached] {
        CanvasSpec spec = d;
        const CanvasSpecList list{1, &spec};
        VFW_Detach_Region(region_, &list, 0);
        detached.store(true);
    });
    // The detach waits for D's cancellation; nothing shows when it has begun to, so it gets a moment.
    const auto has_detached = [&detached] { return detached.load(); };
    EventuallyWithin(milliseconds(150), has_detached);
    ASSERT_TRUE(PassOneThenHold(x.user_data));  // D is cancelled in the next pass
    // The detach may return as soon as it sees D cancelled, before any tick; should it wait for the
    // cancellation's signal instead, it gets its ticks after a second.
    if (!EventuallyWithin(milliseconds(1000), has_detached)) {
        const auto tick_until_detached = [&detached] {
            if (detached.load()) return true;
            VFW_Resume_Display(0, 0, 0);
            return false;
        };
        EXPECT_TRUE(EventuallyWithin(milliseconds(5000), tick_until_detached, milliseconds(10)))
            << "the detach did not return";
    }
    detach.join();
    const uint32_t before = Calls(x.user_data);
    SyncRequest sync(region_, x, VFW_UPDATE_SYNC);
    ASSERT_TRUE(WaitHolding());                      // X's paint has begun and waits at the gate
    ASSERT_EQ(VFW_Resume_Display(0, 0, 0), VFW_OK);  // the tick that shows D's cancellation
    const bool returned_while_held = sync.ReturnsWithin(milliseconds(200));
    OpenGate();
    // Frame ticks until the request returns.
    EventuallyWithin(
        milliseconds(2000),
        [&sync] {
            if (sync.Returned()) return true;
            VFW_Resume_Display(0, 0, 0);
            return false;
        },
        milliseconds(20));
    EXPECT_FALSE(returned_while_held) << "the request returned while its canvas's paint was held";
    EXPECT_GT(sync.CallsAtReturn(), before) << "the request returned before its canvas was painted";
}

// A batch that ends paints what it held; a hidden request made inside the batch must not leave the
// FIXED group unable to paint afterwards.
TEST_F(StressCase, HiddenRequestInsideABatchLeavesFixedWorking) {
    const CanvasSpec x = GatedSpec(300, 1);
    ASSERT_EQ(AttachOne(region_, x), VFW_OK);
    ASSERT_EQ(VFW_Batch_Region_Update(region_, 1, 0), VFW_OK);
    ASSERT_EQ(UpdateOne(region_, x, VFW_UPDATE_HIDDEN), VFW_OK);
    ASSERT_EQ(VFW_Batch_Region_Update(region_, 0, 0), VFW_OK);
    const uint32_t before = Calls(x.user_data);
    ASSERT_EQ(UpdateOne(region_, x, VFW_UPDATE_SYNC), VFW_OK);
    EXPECT_GT(Calls(x.user_data), before) << "FIXED did not paint a synchronous request after the batch ended";
}

// The statement of the death test below, run in a child process: the FIXED worker has a backlog of
// repaints of different sequences (one pass each) and waits for a frame to take its next show
// command when the host calls VFW_Exit. Frames come once a second here, so that the backlog is
// certain; VFW_Exit may wait for a frame, but it must return. Exits with 0 when VFW_Exit returned
// within 5 s, with 1 and a message when it did not.
std::atomic<bool> g_ticked{false};
void Ticked(int32_t, int32_t, int32_t) { g_ticked.store(true); }

void ExitWithAFixedBacklog() {
    enginetest::EngineRoot root;
    if (root.Start() != VFW_OK) {
        std::fprintf(stderr, "the engine did not start\n");
        std::_Exit(2);
    }
    Region* region = VFW_Create_Region(40, 40, 200, 100, 0);
    std::vector<CanvasSpec> specs;
    for (int32_t i = 0; i < 12; ++i) {
        specs.push_back(GatedSpec(300 + i, i));
        if (AttachOne(region, specs.back()) != VFW_OK) {
            std::fprintf(stderr, "attach failed\n");
            std::_Exit(2);
        }
    }
    VFW_Push_Frame_Period(1000, 0, 0);
    // The presentation thread takes the new period after the frame it waits for: once a command
    // posted now has completed, at most one more frame comes at the old pace.
    g_ticked.store(false);
    VFW_Set_Layer_Origin(1, VFW_GROUP_VIEW, 0, 0, 0, &Ticked, 3);
    if (!Eventually([] { return g_ticked.load(); })) {
        std::fprintf(stderr, "no frame tick after the new frame period\n");
        std::_Exit(2);
    }
    for (const CanvasSpec& spec : specs) UpdateOne(region, spec, 0x0002);
    // The first pass paints and waits for a frame to show; the others queue behind it.
    if (!Eventually([] { return Calls(0) > 0; })) {
        std::fprintf(stderr, "the first repaint never ran\n");
        std::_Exit(2);
    }
    std::atomic<bool> returned{false};
    std::thread exiter([&returned] {
        VFW_Exit();
        returned.store(true);
    });
    if (!EventuallyWithin(milliseconds(5000), [&returned] { return returned.load(); })) {
        std::fprintf(stderr, "VFW_Exit did not return within 5 s while FIXED had repaints queued\n");
        std::_Exit(1);
    }
    exiter.join();
}

TEST(StressExitDeathTest, ExitReturnsWhileFixedHasRepaintsQueued) {
    // Forks without re-executing the program, which under an emulator (qemu-user without binfmt)
    // cannot be run again; death tests run before every other test, so no engine thread is forked.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            ExitWithAFixedBacklog();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
}  // namespace
