// The glyph block cache under threads: reads run outside the cache lock, two threads reading one
// record keep one block, and a record lent to a thread is never evicted and refilled under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/Memory.h"
#include "support/AllocatorFixture.h"
#include "text/GlyphCache.h"

namespace {

using namespace vfw;

// Record i: its index (4 bytes, little-endian), then bytes derived from it.
uint8_t PatternByte(int32_t index, uint32_t j) {
    if (j < 4) return static_cast<uint8_t>(static_cast<uint32_t>(index) >> (8 * j));
    return static_cast<uint8_t>(static_cast<uint32_t>(index) * 31u + j * 7u);
}

bool HoldsRecord(const uint8_t* data, int32_t index, uint32_t size) {
    for (uint32_t j = 0; j < size; ++j) {
        if (data[j] != PatternByte(index, j)) return false;
    }
    return true;
}

// Reads records as their patterns and fails every record whose index is 50 modulo 97. Readers of
// `meet_index` wait (bounded) until a second reader of it has come in; Met() counts the readers that
// saw the other one arrive while they were still reading.
class PatternLoader final : public GlyphLoader {
public:
    bool ReadGlyphRecord(int32_t, int32_t index, uint8_t* out, uint32_t size) override {
        if (index == meet_index) {
            std::unique_lock<std::mutex> hold(mutex_);
            ++inside_;
            met_.notify_all();
            if (met_.wait_for(hold, std::chrono::seconds(10), [this] { return inside_ >= 2; })) ++met_count_;
        }
        if (index % 97 == 50) return false;
        for (uint32_t j = 0; j < size; ++j) out[j] = PatternByte(index, j);
        return true;
    }
    int Met() {
        std::lock_guard<std::mutex> hold(mutex_);
        return met_count_;
    }
    int32_t meet_index = -1;

private:
    std::mutex mutex_;
    std::condition_variable met_;
    int inside_ = 0;
    int met_count_ = 0;
};

class GlyphCacheThreadsTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        registry_ = GlyphCacheRegistry::Create();
        ASSERT_NE(registry_, nullptr);
    }
    void TearDown() override {
        GlyphCacheRegistry::Destroy(registry_);
        AllocatorTest::TearDown();
    }
    GlyphCache* Make(uint32_t record_size, int32_t count) {
        GlyphCache* c = registry_->GetOrCreate(&loader_, record_size, count, "threads.gry", 1, 0);
        if (c) c->Release();  // the registry's reference keeps it for the test
        return c;
    }

    PatternLoader loader_;
    GlyphCacheRegistry* registry_ = nullptr;
};

// Both threads are inside the read at once, which only happens when it runs outside the cache lock;
// the first to store its block wins and the other block goes back to the pool: with 8 blocks for 8
// records, all of them still fit while every one is held.
TEST_F(GlyphCacheThreadsTest, TwoThreadsReadingOneRecordShareOneBlock) {
    GlyphCache* c = Make(24, 8);
    ASSERT_NE(c, nullptr);
    loader_.meet_index = 3;
    const uint8_t* got[2] = {nullptr, nullptr};
    bool ok[2] = {false, false};
    std::thread a([&] { ok[0] = c->Get(3, 1, &got[0]); });
    std::thread b([&] { ok[1] = c->Get(3, 1, &got[1]); });
    a.join();
    b.join();
    EXPECT_EQ(loader_.Met(), 2) << "the second read could not start while the first ran";
    ASSERT_TRUE(ok[0] && ok[1]);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_TRUE(HoldsRecord(got[0], 3, 24));
    EXPECT_EQ(c->Users(3), 2);
    EXPECT_EQ(c->Hits(3), 2);
    std::vector<const uint8_t*> held;
    for (int32_t i = 0; i < 8; ++i) {
        if (i == 3) continue;
        const uint8_t* d = nullptr;
        ASSERT_TRUE(c->Get(i, 1, &d)) << i << ": a block was lost in the race";
        held.push_back(d);
    }
    for (const uint8_t* d : held) c->Give(d);
    c->Give(got[0]);
    c->Give(got[1]);
    EXPECT_EQ(c->Users(3), 0);
}

// Threads take random records of a table eight times larger than the pool, so eviction runs all the
// time, hold a few at once and check, on every step, the bytes of everything they hold. A record
// evicted and read again under its holder would show another record's bytes. One record is read by
// two threads at once at the start.
TEST_F(GlyphCacheThreadsTest, ManyThreadsNeverSeeARecordReplacedUnderThem) {
    constexpr uint32_t kSize = 40;
    constexpr int32_t kCount = 4096;
    constexpr int kThreads = 4;
    constexpr int kSteps = 40000;
    constexpr size_t kHeld = 3;
    GlyphCache* c = Make(kSize, kCount);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->BlockCount(), 512u);
    loader_.meet_index = 1000;

    std::atomic<int> wrong_bytes{0};
    std::atomic<int> wrong_answers{0};
    std::atomic<int> loads{0};
    auto run = [&](int t) {
        std::minstd_rand random(static_cast<uint32_t>(1234 + t));
        std::vector<std::pair<int32_t, const uint8_t*>> held;
        for (int step = 0; step < kSteps; ++step) {
            // The first two threads start on the same record.
            int32_t index = static_cast<int32_t>(random() % static_cast<uint32_t>(kCount));
            if (index == 1000) index = 1001;  // read only by that first pair
            if (step == 0 && t < 2) index = 1000;
            const uint8_t* d = nullptr;
            const bool ok = c->Get(index, 1, &d);
            if (ok != (index % 97 != 50)) wrong_answers.fetch_add(1, std::memory_order_relaxed);
            if (ok) {
                loads.fetch_add(1, std::memory_order_relaxed);
                held.emplace_back(index, d);
            }
            for (const auto& h : held) {
                if (!HoldsRecord(h.second, h.first, kSize)) wrong_bytes.fetch_add(1, std::memory_order_relaxed);
            }
            if (held.size() > kHeld) {
                c->Give(held.front().second);
                held.erase(held.begin());
            }
        }
        for (const auto& h : held) c->Give(h.second);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, t);
    for (std::thread& th : threads) th.join();

    EXPECT_EQ(wrong_bytes.load(), 0);
    EXPECT_EQ(wrong_answers.load(), 0);
    EXPECT_EQ(loader_.Met(), 2);
    EXPECT_GT(loads.load(), kThreads * kSteps * 9 / 10);
    // Every Get was matched by a Give: no count was lost between threads.
    int32_t cached = 0;
    for (int32_t i = 0; i < kCount; ++i) {
        const int32_t users = c->Users(i);
        if (users >= 0) ++cached;
        ASSERT_TRUE(users == -1 || users == 0) << i << " has " << users << " users";
    }
    EXPECT_GT(cached, 0);
    EXPECT_LE(cached, 512);
}

// Threads that draw move one slot from record to record (Exchange) while holding two records of their
// own (Get, Give), on a table eight times larger than the pool: the slot's record and the held ones
// keep their bytes on every step, and every lending is given back in the end.
TEST_F(GlyphCacheThreadsTest, ExchangingSlotsNeverSeeARecordReplacedUnderThem) {
    constexpr uint32_t kSize = 40;
    constexpr int32_t kCount = 4096;
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    GlyphCache* c = Make(kSize, kCount);
    ASSERT_NE(c, nullptr);

    std::atomic<int> wrong_bytes{0};
    std::atomic<int> wrong_answers{0};
    auto run = [&](int t) {
        std::minstd_rand random(static_cast<uint32_t>(99 + t));
        auto any = [&] { return static_cast<int32_t>(random() % static_cast<uint32_t>(kCount)); };
        const uint8_t* slot = nullptr;
        int32_t slot_index = -1;
        std::pair<int32_t, const uint8_t*> held[2] = {{-1, nullptr}, {-1, nullptr}};
        for (int step = 0; step < kSteps; ++step) {
            const int32_t index = any();
            const uint8_t* d = nullptr;
            const bool ok = c->Exchange(slot, index, 1, &d);
            if (ok != (index % 97 != 50)) wrong_answers.fetch_add(1, std::memory_order_relaxed);
            slot = d;
            slot_index = index;
            if (step % 16 == 0) {
                auto& h = held[(step / 16) % 2];
                c->Give(h.second);
                h = {any(), nullptr};
                if (!c->Get(h.first, 1, &h.second)) h.second = nullptr;
            }
            if (slot && !HoldsRecord(slot, slot_index, kSize)) wrong_bytes.fetch_add(1, std::memory_order_relaxed);
            for (const auto& h : held) {
                if (h.second && !HoldsRecord(h.second, h.first, kSize)) wrong_bytes.fetch_add(1, std::memory_order_relaxed);
            }
        }
        c->Give(slot);
        for (const auto& h : held) c->Give(h.second);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, t);
    for (std::thread& th : threads) th.join();

    EXPECT_EQ(wrong_bytes.load(), 0);
    EXPECT_EQ(wrong_answers.load(), 0);
    for (int32_t i = 0; i < kCount; ++i) {
        const int32_t users = c->Users(i);
        ASSERT_TRUE(users == -1 || users == 0) << i << " has " << users << " users";
    }
}

}  // namespace
