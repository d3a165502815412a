// Event flags, semaphores and threads of TOLVA. Threaded checks wait on observable effects with a
// bounded time-out; a short bounded wait is used only to show that something has NOT happened.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corelib.h"
#include "support/Eventually.h"
#include "tolva.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 10s;         // how long something that must happen may take
constexpr auto kQuiet = 50ms;        // how long we watch for something that must not happen

// Waits for the predicate to become true within `kBound`, and reports whether it did.
template <typename Predicate>
bool eventually(Predicate predicate) {
    return EventuallyWithin(kBound, predicate);
}

// Creates a named flag group and deletes it at scope exit. The create uses EXPECT, so a failure
// leaves handle 0, which later calls refuse.
struct Flag {
    TOLVA_HANDLE handle = 0;
    explicit Flag(const char* name) { EXPECT_EQ(Tolva_Create_Flag(&handle, name), TOLVA_OK); }
    ~Flag() { Tolva_Delete_Flag(handle); }
};

// `TOLVA_FLAG_SET` ORs the pattern into the bits and `TOLVA_FLAG_KEEP` ANDs it, and each call
// reports the result. Trace: 0x05, then 0x05 | 0x0A = 0x0F, then & 0x06 = 0x06, then | 0x100 =
// 0x106, then & all ones = 0x106, then & 0 = 0.
TEST(TolvaFlag, SetOrsAndKeepAnds) {
    Flag flag("flag.set-keep");
    struct Step {
        int32_t mode;
        uint32_t pattern;
        uint32_t expected;
    };
    const Step steps[] = {
        {TOLVA_FLAG_SET, 0x05, 0x05},  {TOLVA_FLAG_SET, 0x0A, 0x0F},       {TOLVA_FLAG_KEEP, 0x06, 0x06},
        {TOLVA_FLAG_SET, 0x100, 0x106}, {TOLVA_FLAG_KEEP, 0xFFFFFFFF, 0x106}, {TOLVA_FLAG_KEEP, 0, 0},
    };
    for (const Step& step : steps) {
        // Preset so the check proves the call wrote the resulting bits.
        uint32_t scratch = 0xDEAD;
        EXPECT_EQ(Tolva_Set_Flag(step.mode, &scratch, flag.handle, step.pattern), TOLVA_OK);
        EXPECT_EQ(scratch, step.expected) << "mode " << step.mode << " pattern " << step.pattern;
        EXPECT_EQ(Tolva_Peek_Flag(flag.handle), step.expected);
    }
    EXPECT_EQ(Tolva_Set_Flag(7, nullptr, flag.handle, 1), TOLVA_ERROR);  // no such set mode
}

// Each case starts with a fresh group holding `bits` and waits with a time-out of 5. Clearing
// removes only the pattern's bits: 0x7 & ~0x3 = 0x4, and 0x5 waited on with OR and clear also
// leaves 0x4. An empty pattern is an error and changes nothing.
TEST(TolvaFlag, WaitModesOnBitsAlreadySet) {
    struct Case {
        uint32_t bits;
        int32_t mode;
        uint32_t pattern;
        int32_t result;
        uint32_t bits_after;
    };
    const Case cases[] = {
        {0x3, TOLVA_WAIT_AND, 0x3, TOLVA_OK, 0x3},
        {0x1, TOLVA_WAIT_AND, 0x3, TOLVA_TIMEOUT, 0x1},
        {0x1, TOLVA_WAIT_OR, 0x3, TOLVA_OK, 0x1},
        {0x4, TOLVA_WAIT_OR, 0x3, TOLVA_TIMEOUT, 0x4},
        {0x1, 2, 0x3, TOLVA_OK, 0x1},  // any mode other than 0 waits for any bit
        {0x7, TOLVA_WAIT_AND | TOLVA_WAIT_CLEAR, 0x3, TOLVA_OK, 0x4},
        {0x1, TOLVA_WAIT_AND | TOLVA_WAIT_CLEAR, 0x3, TOLVA_TIMEOUT, 0x1},
        {0x5, TOLVA_WAIT_OR | TOLVA_WAIT_CLEAR, 0x3, TOLVA_OK, 0x4},
        {0x5, TOLVA_WAIT_OR, 0x0, TOLVA_ERROR, 0x5},
    };
    for (const Case& c : cases) {
        Flag flag("flag.wait-modes");
        // The out pointer may be null when the result is not wanted.
        Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, flag.handle, c.bits);
        uint32_t received = 0xDEAD;
        const int32_t result = Tolva_Wait_Flag(c.mode, &received, flag.handle, c.pattern, 5);
        SCOPED_TRACE(::testing::Message() << "bits " << c.bits << " mode " << c.mode << " pattern " << c.pattern);
        EXPECT_EQ(result, c.result);
        // A failed wait leaves `received` untouched.
        EXPECT_EQ(received, result == TOLVA_OK ? c.bits : 0xDEADu);  // the bits before any clearing
        EXPECT_EQ(Tolva_Peek_Flag(flag.handle), c.bits_after);
    }
}

// The time-out's minimum is what is tested; that the wait ends at all is a bounded wait.
TEST(TolvaFlag, TimeoutWaitsAtLeastItsTime) {
    Flag flag("flag.timeout");
    // The wait runs on another thread so the main thread can bound how long it waits for the
    // time-out.
    auto waiter = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = Tolva_Wait_Flag(TOLVA_WAIT_OR, nullptr, flag.handle, 0x1, 60);
        return std::make_pair(result, std::chrono::steady_clock::now() - start);
    });
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready) << "the wait did not time out";
    const auto [result, waited] = waiter.get();
    EXPECT_EQ(result, TOLVA_TIMEOUT);
    // A time-out of 60 must last at least 60 ms.
    EXPECT_GE(waited, 60ms);
}

TEST(TolvaFlag, BadHandles) {
    Flag flag("flag.bad");
    // One past a live handle is taken as a handle that names nothing.
    const TOLVA_HANDLE bogus = flag.handle + 1;
    for (TOLVA_HANDLE handle : {TOLVA_HANDLE{0}, bogus}) {
        EXPECT_EQ(Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, handle, 1), TOLVA_ERROR);
        EXPECT_EQ(Tolva_Wait_Flag(TOLVA_WAIT_OR, nullptr, handle, 1, 1), TOLVA_ERROR);
        // Peek has no error code; on a bad handle it returns 0 bits.
        EXPECT_EQ(Tolva_Peek_Flag(handle), 0u);
        EXPECT_EQ(Tolva_Delete_Flag(handle), TOLVA_ERROR);
    }
    EXPECT_EQ(Tolva_Create_Flag(nullptr, "flag.bad"), TOLVA_ERROR);
    TOLVA_HANDLE unnamed = 1;
    EXPECT_EQ(Tolva_Create_Flag(&unnamed, nullptr), TOLVA_ERROR);
    // A refused create zeroes the out handle.
    EXPECT_EQ(unnamed, 0u);
}

// Creating an existing name returns the same handle and counts one more open. Each delete closes
// one open, and the group ends with the last delete.
TEST(TolvaFlag, EachCreateOfANameIsMatchedByADelete) {
    TOLVA_HANDLE first = 0, second = 0;
    ASSERT_EQ(Tolva_Create_Flag(&first, "flag.opens"), TOLVA_OK);
    ASSERT_EQ(Tolva_Create_Flag(&second, "flag.opens"), TOLVA_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, first, 0x8), TOLVA_OK);

    EXPECT_EQ(Tolva_Delete_Flag(first), TOLVA_OK);
    EXPECT_EQ(Tolva_Peek_Flag(second), 0x8u);  // still open once
    EXPECT_EQ(Tolva_Delete_Flag(second), TOLVA_OK);
    EXPECT_EQ(Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, second, 0x1), TOLVA_ERROR);

    Flag again("flag.opens");  // a new group, without the old bits
    EXPECT_EQ(Tolva_Peek_Flag(again.handle), 0u);
}

TEST(TolvaFlag, WaitForeverIsWokenOnlyWhenSatisfied) {
    Flag flag("flag.forever");
    auto waiter = std::async(std::launch::async, [&] {
        uint32_t received = 0;
        const int32_t result = Tolva_Wait_Flag(TOLVA_WAIT_AND, &received, flag.handle, 0x3, TOLVA_WAIT_FOREVER);
        return std::make_pair(result, received);
    });
    Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, flag.handle, 0x1);
    // After only bit 0x1 is set, a short watch shows the AND wait is still blocked.
    EXPECT_EQ(waiter.wait_for(kQuiet), std::future_status::timeout);  // half the pattern is not enough
    Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, flag.handle, 0x2);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    const auto [result, received] = waiter.get();
    EXPECT_EQ(result, TOLVA_OK);
    EXPECT_EQ(received, 0x3u);
}

// Without the clear option, one set satisfies every waiter blocked on the bit.
TEST(TolvaFlag, OneSetWakesEveryWaiterUnlessTheyClear) {
    Flag flag("flag.many");
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (Tolva_Wait_Flag(TOLVA_WAIT_OR, nullptr, flag.handle, 0x1, TOLVA_WAIT_FOREVER) == TOLVA_OK) ++woken;
        });
    }
    std::this_thread::sleep_for(kQuiet);  // nobody passes before the set (and they are blocked by now)
    EXPECT_EQ(woken.load(), 0);
    Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, flag.handle, 0x1);
    EXPECT_TRUE(eventually([&] { return woken == 4; }));
    for (auto& waiter : waiters) waiter.join();

    // Waiters that clear consume the bit: one set lets exactly one of them through.
    Tolva_Set_Flag(TOLVA_FLAG_KEEP, nullptr, flag.handle, 0);
    woken = 0;
    waiters.clear();
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (Tolva_Wait_Flag(TOLVA_WAIT_OR | TOLVA_WAIT_CLEAR, nullptr, flag.handle, 0x1, TOLVA_WAIT_FOREVER) ==
                TOLVA_OK)
                ++woken;
        });
    }
    Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, flag.handle, 0x1);
    // The first waiter to pass clears the bit, so the other stays blocked; the quiet watch and the
    // Peek of 0 confirm it.
    EXPECT_TRUE(eventually([&] { return woken == 1; }));
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(Tolva_Peek_Flag(flag.handle), 0u);
    // A second set releases the remaining waiter, so the join below does not block.
    Tolva_Set_Flag(TOLVA_FLAG_SET, nullptr, flag.handle, 0x1);
    EXPECT_TRUE(eventually([&] { return woken == 2; }));
    for (auto& waiter : waiters) waiter.join();
}

// A waiter blocked forever must return `TOLVA_ERROR` once the group's last open is deleted.
TEST(TolvaFlag, DeletingTheLastOpenFailsItsWaiters) {
    TOLVA_HANDLE handle = 0;
    ASSERT_EQ(Tolva_Create_Flag(&handle, "flag.deleted"), TOLVA_OK);
    auto waiter = std::async(std::launch::async, [&] {
        return Tolva_Wait_Flag(TOLVA_WAIT_OR, nullptr, handle, 0x1, TOLVA_WAIT_FOREVER);
    });
    EXPECT_EQ(waiter.wait_for(kQuiet), std::future_status::timeout);
    Tolva_Delete_Flag(handle);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(waiter.get(), TOLVA_ERROR);
}

// Four threads each enter 2000 times. `inside` counts the current holders, so any overlap is
// recorded. With no overlap, the plain counter ends at exactly 4 * 2000 = 8000.
TEST(TolvaSemaphore, OneHolderAtATimeAcrossThreads) {
    TOLVA_HANDLE semaphore = 0;
    EXPECT_EQ(Tolva_Prepare_Semaphore("sem.exclusive"), TOLVA_OK);
    ASSERT_EQ(Tolva_Create_Semaphore(&semaphore, "sem.exclusive"), TOLVA_OK);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    long counter = 0;  // plain on purpose: only the semaphore protects it
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // A failed ASSERT here returns only from the worker lambda.
                ASSERT_EQ(Tolva_Obtain_Semaphore(semaphore), TOLVA_OK);
                if (inside.fetch_add(1) != 0) overlapped = true;
                ++counter;
                inside.fetch_sub(1);
                ASSERT_EQ(Tolva_Release_Semaphore(semaphore), TOLVA_OK);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(counter, 8000);
    // Deleting by name zeroes the caller's handle.
    EXPECT_EQ(Tolva_Delete_Semaphore(&semaphore, "sem.exclusive"), TOLVA_OK);
    EXPECT_EQ(semaphore, 0u);
}

// The semaphore is binary, holding at most one. It is not recursive, and the main thread may
// release it while another thread holds it.
TEST(TolvaSemaphore, BlocksEvenItsHolderAndAnyThreadMayRelease) {
    TOLVA_HANDLE semaphore = 0;
    ASSERT_EQ(Tolva_Create_Semaphore(&semaphore, "sem.binary"), TOLVA_OK);
    EXPECT_EQ(Tolva_Release_Semaphore(semaphore), TOLVA_ERROR);  // not held: it cannot count past one

    // The holder obtaining again blocks (no recursion) until another thread releases.
    std::promise<void> first;
    std::atomic<bool> second{false};
    std::thread holder([&] {
        Tolva_Obtain_Semaphore(semaphore);
        first.set_value();
        Tolva_Obtain_Semaphore(semaphore);
        second = true;
    });
    ASSERT_EQ(first.get_future().wait_for(kBound), std::future_status::ready);
    // The quiet watch shows the holder's second obtain is still blocked.
    std::this_thread::sleep_for(kQuiet);
    EXPECT_FALSE(second.load());
    EXPECT_EQ(Tolva_Release_Semaphore(semaphore), TOLVA_OK);
    EXPECT_TRUE(eventually([&] { return second.load(); }));
    holder.join();

    // Still held (the holder ended without releasing): closing it fails the waiter instead of
    // leaving it blocked for good.
    auto blocked = std::async(std::launch::async, [&] { return Tolva_Obtain_Semaphore(semaphore); });
    EXPECT_EQ(blocked.wait_for(kQuiet), std::future_status::timeout);
    EXPECT_EQ(Tolva_Close_Semaphore(semaphore), TOLVA_OK);
    ASSERT_EQ(blocked.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(blocked.get(), TOLVA_ERROR);
    // After the close, both obtaining and closing again are refused.
    EXPECT_EQ(Tolva_Obtain_Semaphore(semaphore), TOLVA_ERROR);
    EXPECT_EQ(Tolva_Close_Semaphore(semaphore), TOLVA_ERROR);
    EXPECT_EQ(Tolva_Create_Semaphore(nullptr, "sem.binary"), TOLVA_ERROR);
}

// Shared between the test and `started_entry`. The thread publishes its handle through `current`
// and then waits on `may_finish` until the test releases `go`. `finished` and `name_inside` report
// what happened inside. `may_finish` is initialised from `go`, so `go` must stay declared before
// it.
struct Started {
    std::promise<TOLVA_HANDLE> current;
    std::promise<void> go;
    std::shared_future<void> may_finish = go.get_future().share();
    std::atomic<bool> finished{false};
    std::string name_inside;
};

// Publishes the thread's own handle and blocks until the test sets `go`. It then reads its own
// name and sets `finished` last, so a true `finished` means `name_inside` is already written.
int32_t started_entry(void* argument) {
    auto* started = static_cast<Started*>(argument);
    TOLVA_HANDLE self = 0;
    Tolva_Current_Thread(&self, 0, 0);
    started->current.set_value(self);
    started->may_finish.wait();
    // The handle may have been given up by now; the thread's own record must still be valid.
    char name[32] = {};
    Tolva_Get_Thread_Name(self, name, sizeof name);
    started->name_inside = name;
    started->finished = true;
    return 0;
}

TEST(TolvaThread, RunsEntryWithArgumentAndRecordsItsTraits) {
    Started started;
    // The record gives the entry, option 7 and priority 12, as the checks below read them back.
    const TolvaThreadRecord record{started_entry, 7, 12};
    TOLVA_HANDLE thread = 0;
    ASSERT_EQ(Tolva_Create_Thread(&thread, "worker", &record, &started), TOLVA_OK);
    ASSERT_NE(thread, 0u);
    auto current = started.current.get_future();
    ASSERT_EQ(current.wait_for(kBound), std::future_status::ready);
    // The handle the thread sees for itself equals the one Tolva_Create_Thread returned.
    EXPECT_EQ(current.get(), thread);

    char name[16];
    EXPECT_EQ(Tolva_Get_Thread_Name(thread, name, sizeof name), TOLVA_OK);
    EXPECT_STREQ(name, "worker");
    // A 4-byte buffer holds three characters and the terminator.
    EXPECT_EQ(Tolva_Get_Thread_Name(thread, name, 4), TOLVA_OK);
    EXPECT_STREQ(name, "wor");
    int32_t option = 0;
    EXPECT_EQ(Tolva_Get_Thread_Option(thread, &option), TOLVA_OK);
    EXPECT_EQ(option, 7);
    int16_t priority = 0;
    EXPECT_EQ(Tolva_Get_Thread_Priority(thread, &priority), TOLVA_OK);
    EXPECT_EQ(priority, 12);
    EXPECT_EQ(Tolva_Set_Thread_Priority(thread, -3), TOLVA_OK);
    EXPECT_EQ(Tolva_Get_Thread_Priority(thread, &priority), TOLVA_OK);
    EXPECT_EQ(priority, -3);
    // Setting the quantum returns 1 on success and 0 for a null handle.
    EXPECT_EQ(Core_Set_Thread_Quantum(thread, 25), 1);

    // Lets the entry read its name and return.
    started.go.set_value();
    EXPECT_TRUE(eventually([&] { return started.finished.load(); }));
    EXPECT_EQ(started.name_inside, "worker");
    EXPECT_EQ(Tolva_Delete_Thread(thread), TOLVA_OK);
    EXPECT_EQ(Tolva_Delete_Thread(thread), TOLVA_ERROR);  // the handle is already given up
}

TEST(TolvaThread, DeletingTheHandleOfARunningThreadLetsItFinish) {
    Started started;
    const TolvaThreadRecord record{started_entry, 0, 1};
    TOLVA_HANDLE thread = 0;
    ASSERT_EQ(Tolva_Create_Thread(&thread, "detached", &record, &started), TOLVA_OK);
    auto current = started.current.get_future();
    ASSERT_EQ(current.wait_for(kBound), std::future_status::ready);

    EXPECT_EQ(Tolva_Delete_Thread(thread), TOLVA_OK);
    started.go.set_value();
    EXPECT_TRUE(eventually([&] { return started.finished.load(); }));
    EXPECT_EQ(started.name_inside, "detached");
    // Once the entry has returned, the thread gives up the last reference and the handle is dead.
    char name[16];
    // The wait is bounded rather than immediate because the thread gives up its reference some
    // time after the entry returns.
    EXPECT_TRUE(eventually([&] { return Tolva_Get_Thread_Name(thread, name, sizeof name) == TOLVA_ERROR; }));
}

TEST(TolvaThread, RefusedCreations) {
    Started unused;
    const TolvaThreadRecord no_entry{nullptr, 0, 0};
    const TolvaThreadRecord valid{started_entry, 0, 0};
    // Preset to a non-null value so each refusal is seen zeroing the out handle.
    TOLVA_HANDLE thread = 99;
    EXPECT_EQ(Tolva_Create_Thread(&thread, "x", nullptr, &unused), TOLVA_ERROR);
    EXPECT_EQ(thread, 0u);
    thread = 99;
    EXPECT_EQ(Tolva_Create_Thread(&thread, "x", &no_entry, &unused), TOLVA_ERROR);
    EXPECT_EQ(thread, 0u);
    EXPECT_EQ(Tolva_Create_Thread(nullptr, "x", &valid, &unused), TOLVA_ERROR);
    EXPECT_EQ(Core_Set_Thread_Quantum(0, 10), 0);
    int16_t priority;
    EXPECT_EQ(Tolva_Get_Thread_Priority(0, &priority), TOLVA_ERROR);
}

// A thread that Tolva did not create gets a record on its first Tolva_Current_Thread. Later calls
// return the same handle, and its priority can be set. The record is refused by
// Tolva_Delete_Thread and ends with the thread, so the handle is invalid after the join.
TEST(TolvaThread, HostThreadsGetARecordThatEndsWithThem) {
    TOLVA_HANDLE seen = 0;
    std::thread host([&] {
        TOLVA_HANDLE first = 0, again = 0;
        ASSERT_EQ(Tolva_Current_Thread(&first, 0, 0), TOLVA_OK);
        ASSERT_EQ(Tolva_Current_Thread(&again, 0, 0), TOLVA_OK);
        EXPECT_NE(first, 0u);
        EXPECT_EQ(first, again);
        EXPECT_EQ(Tolva_Set_Thread_Priority(first, 5), TOLVA_OK);
        int16_t priority = 0;
        EXPECT_EQ(Tolva_Get_Thread_Priority(first, &priority), TOLVA_OK);
        EXPECT_EQ(priority, 5);
        EXPECT_EQ(Tolva_Delete_Thread(first), TOLVA_ERROR);  // nothing was handed out to give up
        seen = first;
    });
    host.join();
    int16_t priority = 0;
    EXPECT_EQ(Tolva_Get_Thread_Priority(seen, &priority), TOLVA_ERROR);
}

}  // namespace
