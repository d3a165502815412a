/*
 * Exercises the ZEP allocator through its C entry points: each test creates a named allocator with
 * a byte budget, then allocates, resizes and frees blocks, checking the counters from
 * ZEP_Get_Usage after each step. The tests require that a request is refused when it would push
 * live bytes past the budget, and that such refusals count as failures while invalid arguments do
 * not. They also require that a name maps to one allocator until it is deleted, and that freeing
 * or resizing charges the block's owning allocator whatever handle is passed. Each test deletes
 * the allocators it creates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "zep.h"

namespace {

// A non-zero return is recorded as a test failure without stopping the test, and the
// zero-initialised struct is returned either way.
ZepUsage usage_of(ZEP_HANDLE allocator) {
    ZepUsage usage{};
    EXPECT_EQ(ZEP_Get_Usage(allocator, &usage), 0);
    return usage;
}

// Checks the 16-byte alignment the tests expect of every block from ZEP_Malloc and ZEP_Realloc.
bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

TEST(Zep, BudgetRefusesRequestsPastItAndUsageIsExact) {
    ZEP_HANDLE heap = ZEP_New_Allocator_By_Name("zep.budget", 100, 0);
    ASSERT_NE(heap, nullptr);

    void* a = ZEP_Malloc(heap, 60);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(aligned16(a));
    std::memset(a, 0xA5, 60);  // the whole block must be usable
    EXPECT_EQ(ZEP_Malloc(heap, 41), nullptr);  // 60 + 41 > 100
    void* b = ZEP_Malloc(heap, 40);             // 60 + 40 == 100 fits exactly
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(aligned16(b));
    EXPECT_EQ(ZEP_Malloc(heap, 1), nullptr);

    // Live bytes equal the budget exactly (60 + 40 = 100), and the two refusals of 41 and 1 bytes
    // are both counted as failures.
    ZepUsage full = usage_of(heap);
    EXPECT_EQ(full.budget, 100u);
    EXPECT_EQ(full.bytes, 100u);
    EXPECT_EQ(full.blocks, 2u);
    EXPECT_EQ(full.peak_bytes, 100u);
    EXPECT_EQ(full.failures, 2u);

    // Freeing lowers bytes and blocks, but peak_bytes keeps its high-water mark of 100.
    ZEP_Free(heap, a);
    ZepUsage after_free = usage_of(heap);
    EXPECT_EQ(after_free.bytes, 40u);
    EXPECT_EQ(after_free.blocks, 1u);
    EXPECT_EQ(after_free.peak_bytes, 100u);

    void* c = ZEP_Malloc(heap, 60);  // the freed bytes are available again
    EXPECT_NE(c, nullptr);
    ZEP_Free(heap, c);
    ZEP_Free(heap, b);
    EXPECT_EQ(usage_of(heap).bytes, 0u);
    EXPECT_EQ(usage_of(heap).blocks, 0u);

    // A raised budget admits what the old one refused.
    EXPECT_EQ(ZEP_Set_Budget(heap, 200), 0);
    void* d = ZEP_Malloc(heap, 150);
    EXPECT_NE(d, nullptr);
    ZEP_Free(heap, d);
    ZEP_Delete_Allocator(heap);
}

// A null handle and a zero size both return null without counting a budget failure. Null or empty
// names refuse creation, queries on a null handle return -1, and freeing a null block is expected
// to do nothing.
TEST(Zep, RefusedRequestsThatAreNotBudgetFailures) {
    ZEP_HANDLE heap = ZEP_New_Allocator_By_Name("zep.refused", 64, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(ZEP_Malloc(nullptr, 8), nullptr);
    EXPECT_EQ(ZEP_Malloc(heap, 0), nullptr);
    EXPECT_EQ(usage_of(heap).failures, 0u);
    EXPECT_EQ(ZEP_New_Allocator_By_Name(nullptr, 64, 0), nullptr);
    EXPECT_EQ(ZEP_New_Allocator_By_Name("", 64, 0), nullptr);
    ZepUsage ignored{};
    EXPECT_EQ(ZEP_Get_Usage(nullptr, &ignored), -1);
    EXPECT_EQ(ZEP_Set_Budget(nullptr, 1), -1);
    ZEP_Free(heap, nullptr);
    ZEP_Delete_Allocator(heap);
}

TEST(Zep, ReallocKeepsContentsAndTheOldBlockOnFailure) {
    ZEP_HANDLE heap = ZEP_New_Allocator_By_Name("zep.realloc", 64, 0);
    ASSERT_NE(heap, nullptr);
    auto* block = static_cast<unsigned char*>(ZEP_Malloc(heap, 32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i) block[i] = static_cast<unsigned char>(i);

    // The failed grow leaves the block in place: bytes stay at 32, one failure is counted, and the
    // contents are checked unchanged.
    EXPECT_EQ(ZEP_Realloc(heap, block, 65), nullptr);  // would need 65 of 64
    EXPECT_EQ(usage_of(heap).bytes, 32u);
    EXPECT_EQ(usage_of(heap).failures, 1u);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(block[i], i) << "old block changed at " << i;

    // 64 of 64 fits exactly, and the first 32 bytes must survive the resize.
    auto* grown = static_cast<unsigned char*>(ZEP_Realloc(heap, block, 64));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(aligned16(grown));
    for (int i = 0; i < 32; ++i) ASSERT_EQ(grown[i], i) << "contents lost at " << i;
    std::memset(grown + 32, 0, 32);
    EXPECT_EQ(usage_of(heap).bytes, 64u);
    EXPECT_EQ(usage_of(heap).blocks, 1u);

    // Shrinking to 16 keeps the first 16 bytes and lowers usage from 64 to 16.
    auto* shrunk = static_cast<unsigned char*>(ZEP_Realloc(heap, grown, 16));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[15], 15);
    EXPECT_EQ(usage_of(heap).bytes, 16u);

    void* fresh = ZEP_Realloc(heap, nullptr, 8);  // a null block allocates
    ASSERT_NE(fresh, nullptr);
    // 16 + 8 = 24 bytes across two blocks.
    EXPECT_EQ(usage_of(heap).bytes, 24u);
    EXPECT_EQ(usage_of(heap).blocks, 2u);
    EXPECT_EQ(ZEP_Realloc(heap, fresh, 0), nullptr);  // size 0 frees
    EXPECT_EQ(usage_of(heap).bytes, 16u);
    EXPECT_EQ(usage_of(heap).blocks, 1u);
    ZEP_Free(heap, shrunk);
    ZEP_Delete_Allocator(heap);
}

TEST(Zep, SizesPastTheLargestBlockAreRefusedWhateverTheBudget) {
    // With no budget to stop them, sizes whose header (and alignment) would not fit in 32 bits are
    // refused by size alone: where size_t has 32 bits the block's total would wrap to a few bytes.
    ZEP_HANDLE heap = ZEP_New_Allocator_By_Name("zep.huge", 64, 0);
    ASSERT_NE(heap, nullptr);
    // With the budget at SIZE_MAX, size alone is left as a reason for refusal.
    ASSERT_EQ(ZEP_Set_Budget(heap, SIZE_MAX), 0);
    auto* block = static_cast<unsigned char*>(ZEP_Malloc(heap, 32));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x3C, 32);
    // Each size is tried through both Malloc and Realloc, so the expected failure count grows by 2
    // per size.
    const uint32_t sizes[] = {UINT32_MAX, UINT32_MAX - 3, UINT32_MAX - 15, ZEP_MAX_BLOCK + 1};
    size_t failures = 0;
    for (const uint32_t size : sizes) {
        EXPECT_EQ(ZEP_Malloc(heap, size), nullptr) << size;
        EXPECT_EQ(ZEP_Realloc(heap, block, size), nullptr) << size;
        failures += 2;
        const ZepUsage usage = usage_of(heap);
        EXPECT_EQ(usage.bytes, 32u) << size;
        EXPECT_EQ(usage.blocks, 1u) << size;
        EXPECT_EQ(usage.failures, failures) << size;
    }
    // None of the refused resizes may touch the original block.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(block[i], 0x3C) << "old block changed at " << i;
    ZEP_Free(heap, block);
    ZEP_Delete_Allocator(heap);
}

TEST(Zep, SameNameGivesSameAllocatorUntilDeleted) {
    ZEP_HANDLE first = ZEP_New_Allocator_By_Name("zep.shared", 100, 0);
    ASSERT_NE(first, nullptr);
    // A second create with the same name returns the existing handle and ignores its budget of
    // 999.
    EXPECT_EQ(ZEP_New_Allocator_By_Name("zep.shared", 999, 0), first);
    EXPECT_EQ(usage_of(first).budget, 100u);  // the second request does not change the budget
    EXPECT_EQ(ZEP_Find_Allocator("zep.shared"), first);
    EXPECT_EQ(ZEP_Find_Allocator("zep.no-such"), nullptr);

    void* kept = ZEP_Malloc(first, 50);
    ASSERT_NE(kept, nullptr);
    // Deleting while a block is still live is allowed, and that block stays usable below.
    ZEP_Delete_Allocator(first);
    EXPECT_EQ(ZEP_Find_Allocator("zep.shared"), nullptr);

    // The name is free again, and the new allocator owes nothing for the old one's block.
    ZEP_HANDLE second = ZEP_New_Allocator_By_Name("zep.shared", 10, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(usage_of(second).bytes, 0u);
    EXPECT_EQ(usage_of(second).budget, 10u);

    // A block of a deleted allocator can still be resized and freed, through any handle.
    kept = ZEP_Realloc(second, kept, 80);
    ASSERT_NE(kept, nullptr);
    std::memset(kept, 1, 80);
    EXPECT_EQ(usage_of(second).bytes, 0u);
    // A null handle is accepted when freeing a block whose owner is gone.
    ZEP_Free(nullptr, kept);
    ZEP_Delete_Allocator(second);
}

TEST(Zep, FreeThroughAnyHandleChargesTheOwner) {
    ZEP_HANDLE owner = ZEP_New_Allocator_By_Name("zep.owner", 1000, 0);
    ZEP_HANDLE other = ZEP_New_Allocator_By_Name("zep.other", 1000, 0);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(other, nullptr);
    void* a = ZEP_Malloc(owner, 100);
    void* b = ZEP_Malloc(owner, 200);
    void* c = ZEP_Malloc(other, 300);
    ASSERT_TRUE(a && b && c);

    // a is freed through another handle and b through null; both come off owner's counters, and
    // other stays at 300.
    ZEP_Free(other, a);
    ZEP_Free(nullptr, b);
    EXPECT_EQ(usage_of(owner).bytes, 0u);
    EXPECT_EQ(usage_of(owner).blocks, 0u);
    EXPECT_EQ(usage_of(other).bytes, 300u);

    // Realloc through the wrong handle charges the block's owner too.
    c = ZEP_Realloc(owner, c, 400);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(usage_of(other).bytes, 400u);
    EXPECT_EQ(usage_of(owner).bytes, 0u);
    ZEP_Free(owner, c);
    EXPECT_EQ(usage_of(other).bytes, 0u);
    ZEP_Delete_Allocator(owner);
    ZEP_Delete_Allocator(other);
}

TEST(Zep, ConcurrentUseNeverPassesTheBudgetAndBalances) {
    constexpr size_t kBudget = 512;
    constexpr uint32_t kBlock = 64;
    ZEP_HANDLE heap = ZEP_New_Allocator_By_Name("zep.concurrent", kBudget, 0);
    ASSERT_NE(heap, nullptr);
    // Set by any worker that sees live bytes above the budget after one of its own requests.
    std::atomic<bool> over_budget{false};
    std::atomic<size_t> granted{0};

    // Four threads each try to hold four blocks: twice the budget is asked for at the peak.
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // Captures by reference; heap, granted and over_budget outlive the threads because all are
        // joined before the checks.
        workers.emplace_back([&] {
            for (int round = 0; round < 500; ++round) {
                // held starts all null, so freeing the slots of refused requests passes null
                // blocks.
                void* held[4] = {};
                for (void*& block : held) {
                    block = ZEP_Malloc(heap, kBlock);
                    if (block != nullptr) {
                        granted.fetch_add(1);
                        std::memset(block, round & 0xFF, kBlock);
                    }
                    ZepUsage now{};
                    ZEP_Get_Usage(heap, &now);
                    // Reads usage while other threads run, so it only catches over-budget states
                    // it happens to observe.
                    if (now.bytes > kBudget) over_budget = true;
                }
                for (void* block : held) ZEP_Free(heap, block);
            }
        });
    }
    for (auto& worker : workers) worker.join();

    ZepUsage final_usage = usage_of(heap);
    EXPECT_FALSE(over_budget.load());
    EXPECT_EQ(final_usage.bytes, 0u);
    EXPECT_EQ(final_usage.blocks, 0u);
    EXPECT_LE(final_usage.peak_bytes, kBudget);
    EXPECT_GT(granted.load(), 0u);
    // Every request was either granted or counted as refused.
    EXPECT_EQ(granted.load() + final_usage.failures, 4u * 500u * 4u);
    ZEP_Delete_Allocator(heap);
}

}  // namespace
