// Interlocked operations, critical sections, events and the tick count of the core library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "corelib.h"
#include "support/Eventually.h"
#include "tolva.h"

namespace {

using namespace std::chrono_literals;
// Upper limit for every wait that must end: the `eventually` polls and the async waiter in
// ClosedAndBadHandlesFail. It is large so that a slow machine does not fail these tests.
constexpr auto kBound = 10s;
// Short pause used to show that something did not happen. It only catches a wrong wake-up or entry
// that occurs within this window.
constexpr auto kQuiet = 50ms;

// Passes kBound as the limit to EventuallyWithin, so each test states only the condition it waits
// for.
template <typename Predicate>
bool eventually(Predicate predicate) {
    return EventuallyWithin(kBound, predicate);
}

TEST(CoreInterlocked, ReturnValues) {
    // Trace: increment returns the new value 6, decrement returns 5, and exchange returns the old
    // value 5 and stores 9.
    volatile int32_t value = 5;
    EXPECT_EQ(Core_Interlocked_Increment(&value), 6);
    EXPECT_EQ(Core_Interlocked_Decrement(&value), 5);
    EXPECT_EQ(Core_Interlocked_Exchange(&value, 9), 5);
    EXPECT_EQ(value, 9);
    // The argument order is target, new value, comparand. The old value is returned whether or not
    // the store happened.
    EXPECT_EQ(Core_Interlocked_Compare_Exchange(&value, 1, 4), 9);  // no match: unchanged
    EXPECT_EQ(value, 9);
    EXPECT_EQ(Core_Interlocked_Compare_Exchange(&value, 1, 9), 9);  // match: stored
    EXPECT_EQ(value, 1);
    value = INT32_MAX;
    EXPECT_EQ(Core_Interlocked_Increment(&value), INT32_MIN);  // wraps like the device's
}

// Four threads times 5000 iterations gives the expected 20000 for both the interlocked counter and
// the lock-guarded plain counter.
TEST(CoreInterlocked, ConcurrentCountsAreExact) {
    volatile int32_t counter = 0;
    volatile int32_t spin_lock = 0;
    long guarded = 0;  // plain: protected only by the compare-exchange spin lock
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                Core_Interlocked_Increment(&counter);
                while (Core_Interlocked_Compare_Exchange(&spin_lock, 1, 0) != 0) std::this_thread::yield();
                ++guarded;
                // Releases the lock. A lost or overlapping `++guarded` would leave the total below
                // 20000.
                Core_Interlocked_Exchange(&spin_lock, 0);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_EQ(guarded, 20000);
}

TEST(CoreCriticalSection, RecursiveForTheOwnerExclusiveForOthers) {
    CORE_CRITICAL_SECTION section;
    Core_Initialize_Critical_Section(&section);
    Core_Enter_Critical_Section(&section);
    Core_Enter_Critical_Section(&section);  // would deadlock if it were not recursive

    // Atomic because it is written by the other thread and read here.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        Core_Enter_Critical_Section(&section);
        entered = true;
        Core_Leave_Critical_Section(&section);
    });
    // The owner has entered twice and left once, so it still holds the section.
    Core_Leave_Critical_Section(&section);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_FALSE(entered.load());  // still held once
    Core_Leave_Critical_Section(&section);
    // The second leave fully releases the section, so the blocked thread can now enter.
    EXPECT_TRUE(eventually([&] { return entered.load(); }));
    other.join();
    Core_Delete_Critical_Section(&section);
}

TEST(CoreEvent, ManualResetStaysSignalledUntilReset) {
    // Judging by the test names, the first argument selects manual reset and the second the
    // initial signalled state. Here the event is manual reset and starts unsignalled.
    CORE_HANDLE event = Core_Create_Event(1, 0);
    ASSERT_NE(event, 0u);
    // A timeout of 0 polls without blocking.
    EXPECT_EQ(Core_Wait_For_Event(event, 0), CORE_WAIT_TIMEOUT);
    EXPECT_EQ(Core_Set_Event(event), 1);
    EXPECT_EQ(Core_Wait_For_Event(event, 0), CORE_WAIT_OBJECT_0);
    // An infinite wait returns at once because a manual-reset event stays signalled after the
    // previous wait.
    EXPECT_EQ(Core_Wait_For_Event(event, CORE_INFINITE), CORE_WAIT_OBJECT_0);
    EXPECT_EQ(Core_Reset_Event(event), 1);
    EXPECT_EQ(Core_Wait_For_Event(event, 10), CORE_WAIT_TIMEOUT);
    EXPECT_EQ(Core_Close_Event(event), 1);
}

TEST(CoreEvent, AutoResetLetsOneWaitThroughPerSignal) {
    // Auto reset, starting signalled.
    CORE_HANDLE event = Core_Create_Event(0, 1);
    ASSERT_NE(event, 0u);
    EXPECT_EQ(Core_Wait_For_Event(event, 0), CORE_WAIT_OBJECT_0);
    EXPECT_EQ(Core_Wait_For_Event(event, 0), CORE_WAIT_TIMEOUT);  // the first wait consumed it

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (Core_Wait_For_Event(event, CORE_INFINITE) == CORE_WAIT_OBJECT_0) ++woken;
        });
    }
    Core_Set_Event(event);
    EXPECT_TRUE(eventually([&] { return woken == 1; }));
    // Gives the second waiter time to pass wrongly on the same signal.
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(woken.load(), 1);
    Core_Set_Event(event);
    EXPECT_TRUE(eventually([&] { return woken == 2; }));
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(Core_Close_Event(event), 1);
}

TEST(CoreEvent, ClosedAndBadHandlesFail) {
    CORE_HANDLE event = Core_Create_Event(1, 0);
    ASSERT_NE(event, 0u);
    // This waiter blocks on an unsignalled event. Closing the event must wake it with
    // CORE_WAIT_FAILED, and kBound limits how long a hang would take to show.
    auto waiter = std::async(std::launch::async, [&] { return Core_Wait_For_Event(event, CORE_INFINITE); });
    EXPECT_EQ(waiter.wait_for(kQuiet), std::future_status::timeout);
    EXPECT_EQ(Core_Close_Event(event), 1);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(waiter.get(), CORE_WAIT_FAILED);
    // A handle that is already closed and the zero handle are both rejected by every call. This
    // includes a second close.
    for (CORE_HANDLE bad : {event, CORE_HANDLE{0}}) {
        EXPECT_EQ(Core_Wait_For_Event(bad, 0), CORE_WAIT_FAILED);
        EXPECT_EQ(Core_Set_Event(bad), 0);
        EXPECT_EQ(Core_Reset_Event(bad), 0);
        EXPECT_EQ(Core_Close_Event(bad), 0);
    }
}

// The sleep's minimum is what is tested; how long it took beyond that is not.
TEST(CoreTime, TickCountAdvancesAcrossASleep) {
    // The clock is read before the first tick read and after the second one, so its interval
    // encloses the tick interval.
    const auto start = std::chrono::steady_clock::now();
    const uint32_t before = Core_Get_Tick_Count();
    Tolva_Sleep(30);
    const uint32_t elapsed = Core_Get_Tick_Count() - before;  // unsigned: right across a wrap too
    const auto clock_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(elapsed, 30u);
    // Milliseconds: no more ticks than the clock measured around them (one for the truncations).
    EXPECT_LE(elapsed, static_cast<uint64_t>(clock_ms.count()) + 1);
}

}  // namespace
