// Repaint scheduling on a started engine: which callbacks run, in which order and with which codes,
// passes and buffers, batches, disabled canvases, synchronous requests and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/LayerManager.h"
#include "platform/Memory.h"
#include "support/EngineFixture.h"
#include "support/Eventually.h"
#include "vfw.h"

using namespace vfw;

namespace {

// One recorded callback call. Equality compares only user_data and code, so an expected list
// written with buffer 0 matches whatever buffer was drawn. Tests that care about buffers compare
// the buffer field separately.
struct Call {
    int32_t user_data;
    int32_t code;
    int32_t buffer;  // the buffer the canvas drew into
    bool operator==(const Call& o) const { return user_data == o.user_data && code == o.code; }
};

// Lets gtest print calls in failure messages; it shows only the two fields that equality checks.
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << "{" << c.user_data << ", " << c.code << "}"; }

// Guards g_calls and g_gate_open; g_cv wakes callbacks held at the gate.
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<Call> g_calls;
std::atomic<int32_t> g_stop_for{-1};  // the user data whose callback returns 1
std::atomic<int32_t> g_gate_for{-1};  // the user data whose callback waits for the gate
bool g_gate_open = false;
// Atomic so tests can poll it without taking g_mutex while a callback holds the wait.
std::atomic<bool> g_in_gate{false};

// The callback every canvas made by Spec gets. Only calls for the gated user data with a code
// other than 3 block, so the extra code-3 call a cancelled canvas gets is never held. The wait
// releases g_mutex, so TakeCalls and OpenGate still work while a pass sits here. g_in_gate stays
// true for as long as the call is blocked. The call is then recorded with the buffer the canvas
// drew into, and only the user data in g_stop_for gets 1 back.
int32_t Record(Canvas* canvas, int32_t user_data, int32_t code) {
    if (user_data == g_gate_for.load() && code != 3) {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_in_gate = true;
        g_cv.wait(lock, [] { return g_gate_open; });
        g_in_gate = false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({user_data, code, canvas->buffer_index});
    return user_data == g_stop_for.load() ? 1 : 0;
}

// The flag is set under the lock before notify_all, so a waiter cannot check the predicate and
// miss the wake-up. The gate stays open until SetUp closes it for the next test.
void OpenGate() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_gate_open = true;
    g_cv.notify_all();
}

// Swapping empties the shared list, so each check sees only the calls made since the last take.
// Calling it and ignoring the result discards them.
std::vector<Call> TakeCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Call> out;
    out.swap(g_calls);
    return out;
}

// A spec whose callback is Record; user_data is what the recorded Call carries.
CanvasSpec Spec(int32_t layer_id, int32_t user_data, uint8_t flags = 0) {
    return CanvasSpec{&Record, layer_id, user_data, flags, {0, 0, 0}};
}

constexpr int32_t kFixedCode = 256;  // group index 1 times 256
// Guide is group index 2 by the same rule, so a plain guide repaint arrives as 1 + 512 = 513.
constexpr int32_t kGuideCode = 512;

class RepaintTest : public ::testing::Test {
protected:
    // The globals are file-scope and outlive each test, so they are reset here, and calls left
    // from an earlier test are dropped. Region a (id 1) and region b (id 2) are 200 by 100 each
    // and overlap.
    void SetUp() override {
        TakeCalls();
        g_stop_for = -1;
        g_gate_for = -1;
        g_gate_open = false;
        ASSERT_EQ(root_.Start(), VFW_OK);
        a_ = VFW_Create_Region(100, 100, 200, 100, 1);
        b_ = VFW_Create_Region(150, 120, 200, 100, 2);
        ASSERT_TRUE(a_ && b_);
    }
    // The gate is opened first so no callback is left blocked in Record when VFW_Exit runs.
    void TearDown() override {
        OpenGate();
        VFW_Exit();
    }
    // The list points into the by-value vector, so it is valid only for the duration of the call.
    int32_t Attach(Region* r, std::vector<CanvasSpec> specs) {
        CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
        return VFW_Attach_Region(r, &list, nullptr);
    }
    int32_t Update(Region* r, std::vector<CanvasSpec> specs, int32_t flags) {
        CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
        return VFW_Update_Region(r, &list, flags);
    }
    // Attaches and paints once, so that the canvases may follow later repaints.
    void AttachPainted(Region* r, std::vector<CanvasSpec> specs) {
        ASSERT_EQ(Attach(r, specs), VFW_OK);
        ASSERT_EQ(Update(r, specs, VFW_UPDATE_SYNC), VFW_OK);
        TakeCalls();
    }

    enginetest::EngineRoot root_;
    Region* a_ = nullptr;
    Region* b_ = nullptr;
};

TEST_F(RepaintTest, AFullFixedUpdateClearsWithTheRootCanvasAndRepaintsEveryOtherInRegionAndLayerOrder) {
    // Region a (id 1) has layer ids 310 and 300, region b (id 2) has 300; attached out of order.
    AttachPainted(b_, {Spec(300, 20)});
    AttachPainted(a_, {Spec(310, 11), Spec(300, 10)});
    // A null list asks for the whole region. Every other canvas of the group follows, region 1
    // before region 2 and layer 300 before 310, each with 2 + 256 = 258.
    ASSERT_EQ(VFW_Update_Region(a_, nullptr, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC), VFW_OK);
    const std::vector<Call> expected = {{10, 2 + kFixedCode, 0}, {11, 2 + kFixedCode, 0}, {20, 2 + kFixedCode, 0}};
    EXPECT_EQ(TakeCalls(), expected);
}

TEST_F(RepaintTest, ANamedRepaintOfTheHiddenBufferRedrawsTheWholeLayerLedByTheRootCanvas) {
    AttachPainted(a_, {Spec(300, 10)});
    AttachPainted(b_, {Spec(300, 20)});
    // Naming only b's canvas still brings in a's canvas on the same layer, and a comes first.
    ASSERT_EQ(Update(b_, {Spec(300, 20)}, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC), VFW_OK);
    const std::vector<Call> expected = {{10, 2 + kFixedCode, 0}, {20, 2 + kFixedCode, 0}};
    EXPECT_EQ(TakeCalls(), expected);
}

// Each case checks one code. CODE2 turns the base 1 into 2, and the layer picks the group: 300
// adds 256, 200 adds 512. For example, layer 200 with CODE2 gives 514.
TEST_F(RepaintTest, CodesFollowTheRequestFlags) {
    ASSERT_EQ(Attach(a_, {Spec(300, 10), Spec(200, 30)}), VFW_OK);
    const struct {
        int32_t layer_id, user_data, flags, code;
    } cases[] = {
        {300, 10, VFW_UPDATE_SYNC, 1 + kFixedCode},
        {300, 10, VFW_UPDATE_SYNC | VFW_UPDATE_CODE2, 2 + kFixedCode},
        {200, 30, VFW_UPDATE_SYNC, 1 + kGuideCode},
        {200, 30, VFW_UPDATE_SYNC | VFW_UPDATE_CODE2, 2 + kGuideCode},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Update(a_, {Spec(c.layer_id, c.user_data)}, c.flags), VFW_OK);
        const std::vector<Call> expected = {{c.user_data, c.code, 0}};
        EXPECT_EQ(TakeCalls(), expected) << "flags 0x" << std::hex << c.flags;
    }
}

TEST_F(RepaintTest, ACallbackThatReturnsOneStopsThePass) {
    ASSERT_EQ(Attach(a_, {Spec(200, 1), Spec(201, 2), Spec(202, 3)}), VFW_OK);
    // Callback 1 returns 1; it is the first of the three in layer order.
    g_stop_for = 1;
    // One request, one sequence: the three jobs share a pass; the first callback stops it.
    ASSERT_EQ(Update(a_, {Spec(200, 1), Spec(201, 2), Spec(202, 3)}, VFW_UPDATE_SYNC), VFW_OK);
    // Only the first call happened; 2 and 3 were skipped in that pass.
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{1, 1 + kGuideCode, 0}}));
    g_stop_for = -1;
    // The others were marked painted, not lost: the next request paints them.
    ASSERT_EQ(Update(a_, {Spec(201, 2), Spec(202, 3)}, VFW_UPDATE_SYNC), VFW_OK);
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{2, 1 + kGuideCode, 0}, {3, 1 + kGuideCode, 0}}));
}

TEST_F(RepaintTest, DisabledCanvasesAreNeitherPaintedNorFollowers) {
    AttachPainted(a_, {Spec(300, 10), Spec(310, 11)});
    CanvasSpec spec = Spec(310, 11);
    CanvasSpecList one{1, &spec};
    // A last argument of 1 disables the canvas of layer 310; 0 enables it again.
    ASSERT_EQ(VFW_Lock_Region_Update(a_, &one, 1), VFW_OK);
    ASSERT_EQ(Update(a_, {Spec(310, 11)}, VFW_UPDATE_SYNC), VFW_OK);
    EXPECT_TRUE(TakeCalls().empty());
    // The full repaint calls only the enabled canvas, so the disabled one is not a follower
    // either.
    ASSERT_EQ(VFW_Update_Region(a_, nullptr, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC), VFW_OK);
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{10, 2 + kFixedCode, 0}}));
    ASSERT_EQ(VFW_Lock_Region_Update(a_, &one, 0), VFW_OK);
    ASSERT_EQ(Update(a_, {Spec(310, 11)}, VFW_UPDATE_SYNC), VFW_OK);
    // Enabled again, it is painted on its own request with the plain code 257.
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{11, 1 + kFixedCode, 0}}));
}

TEST_F(RepaintTest, ABatchHoldsPlainRequestsDropsSynchronousOnesAndPaintsInOnePassWhenItEnds) {
    AttachPainted(a_, {Spec(300, 10), Spec(310, 11)});
    AttachPainted(b_, {Spec(320, 12)});
    // Starts a batch for region a.
    ASSERT_EQ(VFW_Batch_Region_Update(a_, 1, 0), VFW_OK);
    // FIXED is busy with another region's paint: a synchronous request that waited for its canvas
    // would wait as long as that paint runs.
    g_gate_for = 12;
    // Region b's plain request holds a FIXED pass inside callback 12 until the gate opens.
    std::thread busy([&] { Update(b_, {Spec(320, 12)}, 0); });
    ASSERT_TRUE(Eventually([] { return g_in_gate.load(); }));
    std::atomic<int32_t> sync_result{1};
    std::thread sync([&] { sync_result = Update(a_, {Spec(300, 10)}, VFW_UPDATE_SYNC); });
    // The synchronous request must return while the gate is still closed, or Eventually fails.
    EXPECT_TRUE(Eventually([&] { return sync_result.load() != 1; }))
        << "a synchronous request of a batching region returns at once";
    OpenGate();
    sync.join();
    busy.join();
    EXPECT_EQ(sync_result.load(), VFW_OK);
    // Waits for the held pass to record call 12 before anything is taken.
    ASSERT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> lock(g_mutex);
        return !g_calls.empty();
    }));
    g_gate_for = -1;
    CanvasSpec busy_spec = Spec(320, 12);
    CanvasSpecList busy_list{1, &busy_spec};
    // Detaching b's canvas keeps it out of the calls the batch's pass makes below.
    ASSERT_EQ(VFW_Detach_Region(b_, &busy_list, 0), VFW_OK);  // it would follow the batch's pass
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{12, 1 + kFixedCode, 0}}));
    ASSERT_EQ(Update(a_, {Spec(300, 10)}, 0), VFW_OK);
    ASSERT_EQ(Update(a_, {Spec(310, 11)}, 0), VFW_OK);
    // Nothing shows a request being held rather than not yet painted: a short watch for paints.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(TakeCalls().empty()) << "held until the batch ends";
    // Ending the batch releases the two held requests.
    ASSERT_EQ(VFW_Batch_Region_Update(a_, 0, 0), VFW_OK);
    ASSERT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_calls.size() >= 2;
    }));
    const std::vector<Call> calls = TakeCalls();
    ASSERT_EQ(calls, (std::vector<Call>{{10, 1 + kFixedCode, 0}, {11, 1 + kFixedCode, 0}}));
    // Equality ignores buffers, so sharing one pass is checked through the buffer field.
    EXPECT_EQ(calls[0].buffer, calls[1].buffer) << "one pass, one buffer";
}

TEST_F(RepaintTest, RequestsWithDifferentSequencesArePaintedInSeparatePassesEachWithItsOwnFlip) {
    ASSERT_EQ(Attach(a_, {Spec(300, 10), Spec(310, 11), Spec(320, 12)}), VFW_OK);
    // The first pass blocks in callback 10, so the next two requests queue behind it.
    g_gate_for = 10;
    std::thread first([&] { Update(a_, {Spec(300, 10)}, VFW_UPDATE_HIDDEN | VFW_UPDATE_COPY); });
    ASSERT_TRUE(Eventually([] { return g_in_gate.load(); }));
    // Queued while the worker is busy, under two further sequence numbers.
    ASSERT_EQ(Update(a_, {Spec(310, 11)}, VFW_UPDATE_HIDDEN | VFW_UPDATE_COPY), VFW_OK);
    ASSERT_EQ(Update(a_, {Spec(320, 12)}, VFW_UPDATE_HIDDEN | VFW_UPDATE_COPY), VFW_OK);
    OpenGate();
    first.join();
    ASSERT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_calls.size() >= 3;
    }));
    const std::vector<Call> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 3u);
    // Alternating buffers: with three passes, the first and third may share one, so only
    // neighbours are compared.
    EXPECT_NE(calls[0].buffer, calls[1].buffer) << "each pass paints the buffer the previous one did not show";
    EXPECT_NE(calls[1].buffer, calls[2].buffer);
}

TEST_F(RepaintTest, ASynchronousFixedRequestReturnsOnceItsBufferIsShown) {
    ASSERT_EQ(Attach(a_, {Spec(300, 10)}), VFW_OK);
    for (int i = 0; i < 3; ++i) {
        // HIDDEN, COPY and SYNC together; each round must return only after the painted buffer is
        // shown.
        ASSERT_EQ(Update(a_, {Spec(300, 10)}, VFW_UPDATE_HIDDEN | VFW_UPDATE_COPY | VFW_UPDATE_SYNC), VFW_OK);
        const std::vector<Call> calls = TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        int16_t x = 0, y = 0, r = 0, b = 0;
        int32_t kind = 0;
        ASSERT_EQ(VFW_Get_Region_Layer_Rect(a_, VFW_GROUP_FIXED, 0, &x, &y, &r, &b, &kind), VFW_OK);
        // The layer reports kind 3 after buffer 0 was painted and 4 after any other buffer. The
        // rect is the region's 200 by 100.
        EXPECT_EQ(kind, calls[0].buffer ? 4 : 3) << "the buffer just painted is the one shown";
        EXPECT_EQ(r - x, 200);
        EXPECT_EQ(b - y, 100);
    }
}

TEST_F(RepaintTest, DetachingAPaintingCanvasCancelsItAndWaitsForThePaintToEnd) {
    ASSERT_EQ(Attach(a_, {Spec(200, 40)}), VFW_OK);
    g_gate_for = 40;
    // Flag bit 0: a cancelled canvas gets one more call with code 3.
    std::thread painter([&] { Update(a_, {Spec(200, 40)}, VFW_UPDATE_CANCEL_CALL); });
    ASSERT_TRUE(Eventually([] { return g_in_gate.load(); }));
    std::atomic<bool> detached{false};
    std::thread detacher([&] {
        CanvasSpec spec = Spec(200, 40);
        CanvasSpecList list{1, &spec};
        EXPECT_EQ(VFW_Detach_Region(a_, &list, 0), VFW_OK);
        detached = true;
    });
    // Gives the detacher time to return early if it did not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(detached) << "the detach waits while the paint runs";
    OpenGate();
    detacher.join();
    painter.join();
    // The running call finishes with 513, then the cancel call with code 3 runs, which Record
    // never holds.
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{40, 1 + kGuideCode, 0}, {40, 3, 0}}));
    // The guide group's first canvas has region id 0 once the detached canvas is gone.
    EXPECT_EQ(EngineLayerManager()->Group(kGroupGuide)->FirstCanvas()->region_id, 0) << "only the root canvas is left";
}

TEST_F(RepaintTest, ADetachGivesUpAfterSixWaitsAndTheCanvasIsNeverCalledAfterwards) {
    ASSERT_EQ(Attach(a_, {Spec(200, 40)}), VFW_OK);
    g_gate_for = 40;
    std::thread painter([&] { Update(a_, {Spec(200, 40)}, 0); });
    ASSERT_TRUE(Eventually([] { return g_in_gate.load(); }));
    CanvasSpec spec = Spec(200, 40);
    CanvasSpecList list{1, &spec};
    std::atomic<bool> detached{false};
    std::chrono::steady_clock::duration waited{};
    std::thread detacher([&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VFW_Detach_Region(a_, &list, 0), VFW_OK);
        waited = std::chrono::steady_clock::now() - start;
        detached = true;
    });
    // The gate is never opened here, so only a detach that gives up can finish.
    const bool gave_up = Eventually([&] { return detached.load(); });
    EXPECT_TRUE(gave_up) << "the detach gives up while the paint still runs";
    EXPECT_TRUE(g_in_gate.load()) << "the paint was still running when the detach returned";
    TakeCalls();
    OpenGate();
    detacher.join();
    painter.join();
    // 550 ms leaves slack under six waits of about 100 ms each.
    EXPECT_GE(waited, std::chrono::milliseconds(550)) << "six waits of about 100 ms";
    // The paint that was running finishes; nothing starts for the detached canvas afterwards.
    ASSERT_TRUE(Eventually([] { return !g_in_gate.load(); }));
    // Asking to paint the detached canvas still returns VFW_OK.
    ASSERT_EQ(VFW_Update_Region(a_, &list, 0), VFW_OK);
    // A later synchronous request in the same group returns after what was queued before it.
    AttachPainted(a_, {Spec(201, 41)});
    std::vector<Call> calls = TakeCalls();
    // Removing the new canvas's call 513 leaves only what the held paint of canvas 40 recorded.
    calls.erase(std::remove(calls.begin(), calls.end(), Call{41, 1 + kGuideCode, 0}), calls.end());
    EXPECT_LE(calls.size(), 1u) << "at most the return of the paint that was running";
}

// Set only while the request is waiting, read by AskRegion on the painting thread.
std::atomic<int32_t> g_rect_calls{0};
std::atomic<bool> g_request_returned{false};
// Counts the region queries answered while the request is still waiting.
int32_t AskRegion(Canvas* canvas, int32_t, int32_t) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    // Counted only when the query returns 5, the last argument the test gives VFW_Create_Region
    // for c, and only before the request has returned.
    if (VFW_Get_Region_Rect(canvas->region, &x, &y, &w, &h) == 5 && !g_request_returned.load()) ++g_rect_calls;
    return 0;
}

TEST_F(RepaintTest, ARequestForAllRegionsLetsCallbacksUseRegionExportsWhileItWaits) {
    Region* c = VFW_Create_Region(0, 0, 10, 10, 5);
    ASSERT_NE(c, nullptr);
    CanvasSpec spec{&AskRegion, 300, 0, 0, {0, 0, 0}};
    CanvasSpecList list{1, &spec};
    ASSERT_EQ(VFW_Attach_Region(c, &list, nullptr), VFW_OK);
    g_rect_calls = 0;
    g_request_returned = false;
    // The synchronous request for every region waits while the callback calls back into
    // VFW_Get_Region_Rect.
    ASSERT_EQ(VFW_Update_Region(VFW_ALL_REGIONS, &list, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC), VFW_OK);
    g_request_returned = true;
    EXPECT_EQ(g_rect_calls, 1) << "painted, and its region query answered, before the request returned";
}

TEST_F(RepaintTest, AWorkerPassAllocatesNothing) {
    AttachPainted(a_, {Spec(200, 50), Spec(201, 51)});
    g_gate_for = 50;
    std::thread painter([&] { Update(a_, {Spec(200, 50)}, 0); });
    ASSERT_TRUE(Eventually([] { return g_in_gate.load(); }));
    // A plain request returns without waiting for its paint, so the join finishes while callback
    // 50 is held.
    painter.join();  // the request (and its job) is made; the pass is waiting in the callback
    // A request of a later sequence: its pass, and so its callback, comes after the held pass ended.
    ASSERT_EQ(Update(a_, {Spec(201, 51)}, 0), VFW_OK);
    const int64_t before = VfwMemoryStats(MemoryCategory::Core).allocations;
    OpenGate();
    ASSERT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> lock(g_mutex);
        return std::find(g_calls.begin(), g_calls.end(), Call{51, 1 + kGuideCode, 0}) != g_calls.end();
    }));
    // Allocations counted from just before the gate opens until call 51 is recorded, which covers
    // the rest of the held pass and all of the later one.
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).allocations, before);
}

}  // namespace
