// The glyph block cache: sharing through the registry, blocks and their counts, lending and giving
// back, the eviction order, failed reads, and the registry as a component of the engine root.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "platform/Memory.h"
#include "support/AllocatorFixture.h"
#include "text/GlyphCache.h"

namespace {

using namespace vfw;

// Fills record i with bytes i*7 + j and counts the reads per record; one record can be made to fail.
class CountingLoader final : public GlyphLoader {
public:
    bool ReadGlyphRecord(int32_t table, int32_t index, uint8_t* out, uint32_t size) override {
        last_table = table;
        ++reads[static_cast<size_t>(index)];
        if (index == failing) return false;
        for (uint32_t j = 0; j < size; ++j) out[j] = static_cast<uint8_t>(index * 7 + static_cast<int32_t>(j));
        return true;
    }
    int32_t TotalReads() const {
        int32_t n = 0;
        for (int32_t r : reads) n += r;
        return n;
    }
    std::vector<int32_t> reads = std::vector<int32_t>(30000, 0);
    int32_t failing = -1;
    int32_t last_table = -1;
};

class GlyphCacheTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        before_ = EngineUsageNow();
        registry_ = GlyphCacheRegistry::Create();
        ASSERT_NE(registry_, nullptr);
    }
    void TearDown() override {
        for (GlyphCache* c : mine_) c->Release();
        GlyphCacheRegistry::Destroy(registry_);
        EXPECT_TRUE(SameUsage(before_, EngineUsageNow())) << "the registry gives back every cache";
        AllocatorTest::TearDown();
    }

    GlyphCache* Make(uint32_t record_size, int32_t count, const char* key = "f.gry", int32_t table = 1,
                     int32_t extra = 0) {
        GlyphCache* c = registry_->GetOrCreate(&loader_, record_size, count, key, table, extra);
        if (c) mine_.push_back(c);
        return c;
    }

    // Get and Give `times` times; the data of the last Get.
    static const uint8_t* Use(GlyphCache* c, int32_t index, int times = 1) {
        const uint8_t* data = nullptr;
        for (int i = 0; i < times; ++i) {
            if (!c->Get(index, 1, &data)) return nullptr;
            c->Give(data);
        }
        return data;
    }

    static int32_t CachedAmong(GlyphCache* c, int32_t first, int32_t end) {
        int32_t n = 0;
        for (int32_t i = first; i < end; ++i) n += c->IsCached(i) ? 1 : 0;
        return n;
    }

    CountingLoader loader_;
    GlyphCacheRegistry* registry_ = nullptr;
    std::vector<GlyphCache*> mine_;
    EngineUsage before_{};
};

TEST_F(GlyphCacheTest, BlocksAreTheRecordPlusFourRoundedUpAndAtMost512) {
    const struct {
        uint32_t record_size;
        int32_t count;
        uint32_t blocks;
        ptrdiff_t block_size;
    } cases[] = {
        {32, 23940, 512, 36}, {1, 10, 10, 8},    {3, 2, 2, 8},
        {4, 513, 512, 8},     {5, 512, 512, 12}, {4100, 23940, 512, 4104},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.record_size);
        const std::string key = "size" + std::to_string(k.record_size);
        GlyphCache* c = Make(k.record_size, k.count, key.c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->BlockCount(), k.blocks);
        EXPECT_EQ(c->RecordSize(), k.record_size);
        // The free list starts in address order, so records 0 and 1 land in blocks 0 and 1.
        const uint8_t* first = Use(c, 0);
        const uint8_t* second = Use(c, 1);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(second - first, k.block_size);
        EXPECT_EQ(first[k.record_size - 1], static_cast<uint8_t>(k.record_size - 1)) << "record 0's last byte";
        EXPECT_EQ(second[0], 7);
    }
}

TEST_F(GlyphCacheTest, ATableOfAtMost512RecordsReadsEachOnceAndNeverEvicts) {
    GlyphCache* c = Make(8, 512);
    ASSERT_NE(c, nullptr);
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t i = 0; i < 512; ++i) ASSERT_NE(Use(c, i), nullptr) << i;
    }
    EXPECT_EQ(CachedAmong(c, 0, 512), 512);
    EXPECT_EQ(loader_.TotalReads(), 512);
    EXPECT_EQ(c->Hits(0), 3);
    EXPECT_EQ(loader_.last_table, 1) << "the table is passed on to the loader";
}

// 23940 records of 32 bytes: 512 blocks of 36. Records 0..9 are used 101 times, so the 513th record
// evicts the 100 blocks with hits <= 100 in record-number order (10..109), and, the free list being
// a stack, lands in the block that went last (record 109's).
TEST_F(GlyphCacheTest, The513thRecordEvicts100RarelyUsedBlocksInRecordOrder) {
    GlyphCache* c = Make(32, 23940);
    ASSERT_NE(c, nullptr);
    std::vector<const uint8_t*> data(512);
    for (int32_t i = 0; i < 512; ++i) data[static_cast<size_t>(i)] = Use(c, i, i < 10 ? 101 : 1);
    EXPECT_EQ(c->Hits(0), 101);
    const uint8_t* newcomer = Use(c, 20000);
    ASSERT_NE(newcomer, nullptr);
    EXPECT_EQ(CachedAmong(c, 0, 10), 10);
    EXPECT_EQ(CachedAmong(c, 10, 110), 0);
    EXPECT_EQ(CachedAmong(c, 110, 512), 402);
    EXPECT_EQ(newcomer, data[109]);
    EXPECT_EQ(newcomer[0], static_cast<uint8_t>(20000 * 7));
    // The next 99 misses take the remaining freed blocks without another eviction.
    for (int32_t i = 0; i < 99; ++i) ASSERT_NE(Use(c, 20001 + i), nullptr);
    EXPECT_EQ(CachedAmong(c, 0, 512), 412);
    EXPECT_EQ(Use(c, 21000), data[209]) << "the 101st miss evicts again: records 110..209";
}

// Record 0 is used `uses` times; records 1..lent_others are held while record 600 is read into the
// full pool of a 700-record table. Threshold 100 frees the others that qualify; only when fewer than
// 100 did is the walk repeated at 200 (and on up to 32800 for saturated counts).
TEST_F(GlyphCacheTest, OftenUsedAndLentRecordsGoLastOrNever) {
    const struct {
        const char* what;
        int uses;
        bool record0_lent;
        int32_t lent_others;
        bool record0_stays;
        int32_t freed;  // blocks freed by the eviction
        bool get_succeeds;
    } cases[] = {
        {"100 others qualify", 150, false, 0, true, 100, true},
        {"61 qualify: the 200 walk takes record 0", 150, false, 450, false, 62, true},
        {"record 0 lent", 150, true, 450, true, 61, true},
        {"saturated hits go in the last walk", 32767 + 5, false, 511, false, 1, true},
        {"everything lent", 150, true, 511, true, 0, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        GlyphCache* c = Make(4, 700, k.what);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(Use(c, 0, k.uses), nullptr);
        std::vector<const uint8_t*> held;
        const uint8_t* d = nullptr;
        if (k.record0_lent) {
            ASSERT_TRUE(c->Get(0, 1, &d));
            held.push_back(d);
        }
        for (int32_t i = 1; i < 512; ++i) {
            ASSERT_TRUE(c->Get(i, 1, &d));
            if (i <= k.lent_others) {
                held.push_back(d);
            } else {
                c->Give(d);
            }
        }
        EXPECT_EQ(c->Get(600, 1, &d), k.get_succeeds);
        if (k.get_succeeds) c->Give(d);
        EXPECT_EQ(c->IsCached(0), k.record0_stays);
        EXPECT_EQ(CachedAmong(c, 1, k.lent_others + 1), k.lent_others) << "lent blocks stay";
        EXPECT_EQ(512 - CachedAmong(c, 0, 512), k.freed);
        EXPECT_EQ(c->IsCached(600), k.get_succeeds);
        for (const uint8_t* h : held) c->Give(h);
    }
}

TEST_F(GlyphCacheTest, HitsStopAt32767) {
    const struct {
        int uses;
        int32_t hits;
    } cases[] = {{1, 1}, {32766, 32766}, {32767, 32767}, {32770, 32767}};
    GlyphCache* c = Make(4, 4);
    ASSERT_NE(c, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_NE(Use(c, i, cases[i].uses), nullptr);
        EXPECT_EQ(c->Hits(i), cases[i].hits) << cases[i].uses;
    }
}

TEST_F(GlyphCacheTest, UsersCountLendingWithin0And32767) {
    GlyphCache* c = Make(16, 4);
    ASSERT_NE(c, nullptr);
    const uint8_t* a = nullptr;
    const uint8_t* b = nullptr;
    ASSERT_TRUE(c->Get(2, 1, &a));
    ASSERT_TRUE(c->Get(2, 1, &b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(c->Users(2), 2);
    EXPECT_EQ(c->Hits(2), 2);
    c->Give(a + 1);  // not the start of a record
    c->Give(nullptr);
    EXPECT_EQ(c->Users(2), 2);
    c->Give(a);
    EXPECT_EQ(c->Users(2), 1);
    for (int i = 0; i < 3; ++i) c->Give(b);
    EXPECT_EQ(c->Users(2), 0);
    EXPECT_EQ(c->Users(3), -1) << "not cached";

    // A count that would pass 32767 is refused rather than wrapped: a wrapped count would let the
    // block be evicted while it is lent.
    for (int i = 0; i < 32767; ++i) ASSERT_TRUE(c->Get(1, 1, &a)) << i;
    EXPECT_EQ(c->Users(1), 32767);
    EXPECT_FALSE(c->Get(1, 1, &b));
    EXPECT_EQ(c->Users(1), 32767);
    c->Give(a);
    EXPECT_TRUE(c->Get(1, 1, &b));
    EXPECT_EQ(c->Users(1), 32767);
}

TEST_F(GlyphCacheTest, BadArgumentsFailWithoutAReadOrAChange) {
    GlyphCache* c = Make(8, 100);
    ASSERT_NE(c, nullptr);
    const uint8_t* d = nullptr;
    for (int32_t index : {-1, 100, INT32_MAX, INT32_MIN}) EXPECT_FALSE(c->Get(index, 1, &d)) << index;
    EXPECT_FALSE(c->Get(5, 1, nullptr));
    EXPECT_EQ(loader_.TotalReads(), 0);
    EXPECT_EQ(CachedAmong(c, 0, 100), 0);
    for (int32_t index : {-1, 100, INT32_MAX, INT32_MIN}) {
        EXPECT_FALSE(c->IsCached(index));
        EXPECT_EQ(c->Hits(index), -1);
    }
}

// A failed read leaves the record uncached and its block free: the next Get reads again, and 512
// other records still fit without an eviction.
TEST_F(GlyphCacheTest, AFailedReadCachesNothingAndGivesItsBlockBack) {
    GlyphCache* c = Make(8, 600);
    ASSERT_NE(c, nullptr);
    loader_.failing = 7;
    const uint8_t* d = nullptr;
    EXPECT_FALSE(c->Get(7, 1, &d));
    EXPECT_FALSE(c->Get(7, 1, &d));
    EXPECT_EQ(loader_.reads[7], 2);
    EXPECT_FALSE(c->IsCached(7));
    for (int32_t i = 8; i < 8 + 512; ++i) ASSERT_NE(Use(c, i), nullptr);
    EXPECT_EQ(CachedAmong(c, 0, 600), 512) << "no eviction";
    loader_.failing = -1;
    d = Use(c, 7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 49);
    EXPECT_EQ(loader_.reads[7], 3);
}

TEST_F(GlyphCacheTest, CreationRefusesMissingPiecesAndSizesPastTheBudget) {
    const struct {
        const char* what;
        bool loader;
        const char* key;
        uint32_t record_size;
        int32_t count;
    } cases[] = {
        {"count 0", true, "a", 8, 0},
        {"negative count", true, "a", 8, -1},
        {"INT32_MIN count", true, "a", 8, INT32_MIN},
        {"record size 0", true, "a", 0, 10},
        {"no loader", false, "a", 8, 10},
        {"no key", true, nullptr, 8, 10},
        {"largest record", true, "a", UINT32_MAX, 10},
        {"pool past the budget", true, "a", kAllocatorBudget / 512, 512},
        {"slot table past the budget", true, "a", 8, INT32_MAX},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(registry_->GetOrCreate(k.loader ? &loader_ : nullptr, k.record_size, k.count, k.key, 0, 0),
                  nullptr)
            << k.what;
    }
    EXPECT_EQ(registry_->CacheCount(), 0);
}

TEST_F(GlyphCacheTest, OutOfMemoryAtAnyStepAnswersNullAndLeaksNothing) {
    ASSERT_NE(Make(8, 10, "first"), nullptr);  // the registry's array exists from here on
    ZepUsage usage{};
    ZEP_Get_Usage(Handle(), &usage);
    const EngineUsage start = EngineUsageNow();
    GlyphCache* made = nullptr;
    for (size_t room = 0; room <= 16384 && !made; room += 16) {
        ZEP_Set_Budget(Handle(), usage.bytes + room);
        made = registry_->GetOrCreate(&loader_, 8, 600, "oom", 0, 0);
        if (!made) {
            EXPECT_EQ(registry_->CacheCount(), 1) << room;
            EXPECT_TRUE(SameUsage(start, EngineUsageNow())) << room;
        }
    }
    ZEP_Set_Budget(Handle(), kAllocatorBudget);
    ASSERT_NE(made, nullptr);
    mine_.push_back(made);
    EXPECT_EQ(made->BlockCount(), 512u);
}

// The key (over at most 256 bytes), the table and the extra value select a cache; the record size
// and count do not.
TEST_F(GlyphCacheTest, CachesAreSharedPerKeyTableAndExtra) {
    const std::string long_key(300, 'k');
    std::string other_tail = long_key;
    other_tail[280] = 'x';
    std::string other_at_255 = long_key;
    other_at_255[255] = 'x';
    GlyphCache* base = Make(8, 10, "f.gry", 1, 0);
    GlyphCache* longer = Make(8, 10, long_key.c_str(), 1, 0);
    ASSERT_TRUE(base && longer);
    EXPECT_EQ(std::strlen(longer->Key()), 256u);
    const struct {
        const char* what;
        std::string key;
        int32_t table;
        int32_t extra;
        uint32_t record_size;
        GlyphCache* same_as;
    } cases[] = {
        {"same", "f.gry", 1, 0, 8, base},
        {"same with another record size", "f.gry", 1, 0, 99, base},
        {"other table", "f.gry", 0, 0, 8, nullptr},
        {"other extra", "f.gry", 1, 1, 8, nullptr},
        {"other key", "g.gry", 1, 0, 8, nullptr},
        {"prefix of the key", "f.gr", 1, 0, 8, nullptr},
        {"differs after 256 bytes", other_tail, 1, 0, 8, longer},
        {"differs at the 256th byte", other_at_255, 1, 0, 8, nullptr},
    };
    for (const auto& k : cases) {
        const int32_t caches = registry_->CacheCount();
        GlyphCache* got = Make(k.record_size, 10, k.key.c_str(), k.table, k.extra);
        ASSERT_NE(got, nullptr) << k.what;
        if (k.same_as) {
            EXPECT_EQ(got, k.same_as) << k.what;
            EXPECT_EQ(registry_->CacheCount(), caches) << k.what;
        } else {
            EXPECT_EQ(registry_->CacheAt(caches), got) << k.what << ": appended in creation order";
            EXPECT_EQ(got->Table(), k.table);
            EXPECT_EQ(got->Extra(), k.extra);
        }
    }
    EXPECT_EQ(base->RecordSize(), 8u) << "the first asker's geometry stays";
    EXPECT_EQ(registry_->CacheAt(0), base);
    EXPECT_EQ(registry_->CacheAt(-1), nullptr);
    EXPECT_EQ(registry_->CacheAt(registry_->CacheCount()), nullptr);
}

using QueryFn = int32_t (*)(void*, const uint32_t*, void**);
using CountFn = int32_t (*)(void*);

template <class Fn>
Fn SlotOf(void* component, int slot) {
    return reinterpret_cast<Fn>((*static_cast<void***>(component))[slot]);
}

// Engines drop their references; the registry's keeps the cache (and its records) until the end.
TEST_F(GlyphCacheTest, AnswersNoInterfaceAndOutlivesItsEnginesInTheRegistry) {
    GlyphCache* c = registry_->GetOrCreate(&loader_, 8, 10, "r", 0, 0);
    ASSERT_NE(c, nullptr);
    void* out = &loader_;
    for (uint32_t id : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        EXPECT_EQ(SlotOf<QueryFn>(c, 0)(c, &id, &out), static_cast<int32_t>(MCOM_E_NO_INTERFACE)) << id;
    }
    EXPECT_EQ(out, &loader_) << "out is not written";
    EXPECT_EQ(SlotOf<CountFn>(c, 1)(c), 3);
    EXPECT_EQ(SlotOf<CountFn>(c, 2)(c), 2);
    EXPECT_EQ(c->Release(), 1);
    ASSERT_NE(Use(c, 4), nullptr);
    EXPECT_EQ(registry_->GetOrCreate(&loader_, 8, 10, "r", 0, 0), c);
    EXPECT_EQ(c->Hits(4), 1) << "still the same records";
    EXPECT_EQ(c->Release(), 1);
}

// An engine that goes detaches itself when it is the cache's loader: cached records are still
// lent, others fail without a read until the registry hands the cache to an engine over the same
// records. Engines that are not the loader, or that read records of another size, change nothing.
TEST_F(GlyphCacheTest, ALoaderThatGoesIsReplacedByTheNextEngineOfTheSameRecords) {
    CountingLoader first, second, other_size;
    GlyphCache* c = registry_->GetOrCreate(&first, 8, 10, "d", 0, 0);
    ASSERT_NE(c, nullptr);
    mine_.push_back(c);
    ASSERT_NE(Use(c, 1), nullptr);
    c->Detach(&second);  // not its loader
    c->Detach(nullptr);
    ASSERT_NE(Use(c, 2), nullptr);
    EXPECT_EQ(first.reads[2], 1);

    c->Detach(&first);
    EXPECT_NE(Use(c, 1), nullptr) << "a cached record needs no loader";
    EXPECT_EQ(Use(c, 3), nullptr);
    EXPECT_EQ(first.TotalReads(), 2);
    EXPECT_FALSE(c->IsCached(3));

    const struct Ask {
        CountingLoader* loader;
        uint32_t record_size;
        int32_t count;
        int32_t reader_of_3;  // 0 none, 1 second
    } asks[] = {
        {&other_size, 16, 10, 0},
        {&other_size, 8, 11, 0},
        {&second, 8, 10, 1},
        {&first, 8, 10, 1},  // the cache keeps the loader it has
    };
    for (const Ask& ask : asks) {
        SCOPED_TRACE(testing::Message() << ask.record_size << " x " << ask.count);
        GlyphCache* again = registry_->GetOrCreate(ask.loader, ask.record_size, ask.count, "d", 0, 0);
        ASSERT_EQ(again, c);
        mine_.push_back(again);
        const uint8_t* data = Use(c, 3);
        EXPECT_EQ(data != nullptr, ask.reader_of_3 == 1);
        EXPECT_EQ(second.reads[3], ask.reader_of_3);
        if (data) {
            EXPECT_EQ(data[5], 3 * 7 + 5);
        }
    }
    EXPECT_EQ(other_size.TotalReads(), 0);
    EXPECT_EQ(first.TotalReads(), 2);
}

// A slot's walk from record to record, made once with Exchange and once with Give then Get on twin
// caches: answers, bytes, reads, hits, users and what stays cached agree at every step, through
// hits, misses, evictions (700 records in 512 blocks) and refused arguments.
TEST_F(GlyphCacheTest, ExchangeCountsAsGiveThenGet) {
    CountingLoader twin_loader;
    GlyphCache* exchanged = Make(4, 700, "exchange");
    GlyphCache* twin = registry_->GetOrCreate(&twin_loader, 4, 700, "give-get", 1, 0);
    ASSERT_TRUE(exchanged && twin);
    mine_.push_back(twin);
    enum Previous { kHeld, kNone, kInside };  // what the slot hands back: its record, null, a bad address
    const struct {
        const char* what;
        Previous previous;
        int32_t index;
        bool want_out;
    } steps[] = {
        {"first miss", kNone, 3, true},         {"same record", kHeld, 3, true},
        {"another miss", kHeld, 4, true},       {"back to a hit", kHeld, 3, true},
        {"index below 0", kHeld, -1, true},     {"nothing held, hit", kNone, 4, true},
        {"index past the end", kHeld, 700, true}, {"no out", kNone, 5, false},
        {"INT32_MIN", kNone, INT32_MIN, true},  {"not a record start", kInside, 6, true},
        {"last record", kHeld, 699, true},
    };
    const uint8_t* held[2] = {};
    auto step = [&](int which, GlyphCache* c, Previous previous, int32_t index, bool want_out) {
        const uint8_t* given = previous == kHeld ? held[which] : previous == kInside && held[which] ? held[which] + 1 : nullptr;
        const uint8_t* out = nullptr;
        bool ok;
        if (which == 0) {
            ok = c->Exchange(given, index, 1, want_out ? &out : nullptr);
        } else {
            c->Give(given);
            ok = c->Get(index, 1, want_out ? &out : nullptr);
        }
        if (previous != kInside) held[which] = ok ? out : nullptr;
        return ok ? out : nullptr;
    };
    auto same_state = [&](const char* what) {
        for (int32_t i = 0; i < 700; ++i) {
            ASSERT_EQ(exchanged->Hits(i), twin->Hits(i)) << what << ", record " << i;
            ASSERT_EQ(exchanged->Users(i), twin->Users(i)) << what << ", record " << i;
        }
        for (int32_t i = 0; i < 700; ++i) ASSERT_EQ(loader_.reads[i], twin_loader.reads[i]) << what << ", record " << i;
    };
    for (const auto& k : steps) {
        SCOPED_TRACE(k.what);
        const uint8_t* a = step(0, exchanged, k.previous, k.index, k.want_out);
        const uint8_t* b = step(1, twin, k.previous, k.index, k.want_out);
        ASSERT_EQ(a != nullptr, b != nullptr);
        if (a) {
            EXPECT_EQ(std::memcmp(a, b, 4), 0);
            EXPECT_EQ(a[1], static_cast<uint8_t>(k.index * 7 + 1));
        }
        same_state(k.what);
    }
    // Eviction: 600 more records pass through, each used 1 to 3 times while the slot holds its own.
    for (int32_t i = 0; i < 600; ++i) {
        const int32_t index = (i * 37) % 700;
        for (int which = 0; which < 2; ++which) {
            GlyphCache* c = which == 0 ? exchanged : twin;
            for (int n = 0; n <= i % 3; ++n) step(which, c, kHeld, index, true);
        }
        ASSERT_TRUE(held[0] && held[1]) << index;
    }
    same_state("after the walk");
    exchanged->Give(held[0]);
    twin->Give(held[1]);
    same_state("given back");
}

// The record handed back is free to go before the new one is looked for: with every other block
// lent, the miss evicts exactly that record and reuses its block.
TEST_F(GlyphCacheTest, ARecordGivenBackByExchangeCanBeEvictedForTheNext) {
    GlyphCache* c = Make(4, 700);
    ASSERT_NE(c, nullptr);
    std::vector<const uint8_t*> held(512);
    for (int32_t i = 0; i < 512; ++i) ASSERT_TRUE(c->Get(i, 1, &held[static_cast<size_t>(i)])) << i;
    const uint8_t* d = nullptr;
    ASSERT_TRUE(c->Exchange(held[7], 600, 1, &d));
    EXPECT_EQ(d, held[7]) << "record 7's block";
    EXPECT_EQ(d[1], static_cast<uint8_t>(600 * 7 + 1));
    EXPECT_FALSE(c->IsCached(7));
    EXPECT_EQ(c->Users(600), 1);
    EXPECT_EQ(CachedAmong(c, 0, 512), 511);
    // With nothing given back, nothing can go.
    const uint8_t* e = nullptr;
    EXPECT_FALSE(c->Exchange(nullptr, 601, 1, &e));
    EXPECT_FALSE(c->IsCached(601));
    held[7] = d;
    for (const uint8_t* h : held) c->Give(h);
}

TEST(GlyphCacheRegistryRoot, TheEngineRootOwnsOneRegistry) {
    ASSERT_TRUE(VfwCreateAllocator());
    EXPECT_EQ(EngineGlyphCacheRegistry(), nullptr);
    const EngineUsage before = EngineUsageNow();
    ASSERT_NE(CreateEngineRoot(), nullptr);
    GlyphCacheRegistry* registry = EngineGlyphCacheRegistry();
    ASSERT_NE(registry, nullptr);
    CountingLoader loader;
    GlyphCache* c = registry->GetOrCreate(&loader, 8, 10, "root", 0, 0);
    ASSERT_NE(c, nullptr);
    c->Release();  // as an engine does when it goes; the root frees the cache with the registry
    DestroyEngineRoot();
    EXPECT_EQ(EngineGlyphCacheRegistry(), nullptr);
    EXPECT_TRUE(SameUsage(before, EngineUsageNow()));
}

}  // namespace
