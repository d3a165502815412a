// Palettes: entries, the run rules of SetEntries / GetEntries, the painter tables and
// their updates, empty palettes and the raw operation table.
#include <cstring>

#include "RawSlots.h"
#include "support/AllocatorFixture.h"
#include "render/Palette.h"
#include "render/PixelFormat.h"

using namespace vfw;
using render_test::SlotOf;

namespace {

// Every test must release all palettes it makes, because TearDown compares Display memory against
// the figures recorded in SetUp.
class PaletteTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        baseline_ = VfwMemoryStats(MemoryCategory::Display);
    }
    void TearDown() override {
        const MemoryStats now = VfwMemoryStats(MemoryCategory::Display);
        EXPECT_EQ(now.bytes, baseline_.bytes) << "Display memory leaked";
        EXPECT_EQ(now.blocks, baseline_.blocks);
        AllocatorTest::TearDown();
    }

    // Returns null when the factory fails, so callers can stop at ASSERT_NE.
    static Palette* Make(int32_t count) {
        void* out = nullptr;
        if (CreatePalette(count, IID_PALETTE, &out) != MCOM_OK) return nullptr;
        return static_cast<Palette*>(static_cast<IPalette*>(out));
    }

    MemoryStats baseline_{};
};

TEST_F(PaletteTest, NewPaletteHasZeroEntries) {
    // Asks for 8 entries, then checks that each reads back as 0 and that GetCount rejects a null
    // output pointer.
    Palette* p = Make(8);
    ASSERT_NE(p, nullptr);
    int32_t count = -1;
    EXPECT_EQ(p->GetCount(&count), MCOM_OK);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(p->GetCount(nullptr), MCOM_E_BAD_ARGUMENT);
    for (int32_t i = 0; i < 8; ++i) {
        uint32_t v = 1;
        EXPECT_EQ(p->GetEntry(i, &v), MCOM_OK);
        EXPECT_EQ(v, 0u) << "our choice: entries start at 0";
    }
    EXPECT_EQ(p->RefCount(), 1);
    p->Release();
}

TEST_F(PaletteTest, SetEntryStoresValueUnchangedAndChecksRange) {
    Palette* p = Make(4);
    ASSERT_NE(p, nullptr);
    // Index 3 is the last valid index of a 4-entry palette; 4 and -1 are both refused.
    EXPECT_EQ(p->SetEntry(3, 0x00123456u), MCOM_OK);
    uint32_t v = 0;
    EXPECT_EQ(p->GetEntry(3, &v), MCOM_OK);
    EXPECT_EQ(v, 0x00123456u) << "no HostColorToEntry inside the palette";
    EXPECT_EQ(p->SetEntry(4, 1), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(p->SetEntry(-1, 1), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(p->GetEntry(4, &v), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(p->GetEntry(-1, &v), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(p->GetEntry(0, nullptr), MCOM_E_BAD_ARGUMENT);
    p->Release();
}

TEST_F(PaletteTest, TablesConvertEntriesPerPainterFormat) {
    Palette* p = Make(4);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetEntry(0, 0x00ff0000u), MCOM_OK);
    ASSERT_EQ(p->SetEntry(1, 0x80ff0000u), MCOM_OK);
    ASSERT_EQ(p->SetEntry(2, 0xff00ff00u), MCOM_OK);
    ASSERT_EQ(p->SetEntry(3, 0x12345678u), MCOM_OK);
    // Tables are built on demand, one per format. Each 16-bit table holds one uint16_t per entry,
    // and the ARGB8888 table is the entry array itself.
    const auto* t1555 = static_cast<const uint16_t*>(p->TableFor(PIXEL_ARGB1555));
    const auto* t565 = static_cast<const uint16_t*>(p->TableFor(PIXEL_RGB565));
    const auto* t8888 = static_cast<const uint32_t*>(p->TableFor(PIXEL_ARGB8888));
    ASSERT_NE(t1555, nullptr);
    ASSERT_NE(t565, nullptr);
    ASSERT_NE(t8888, nullptr);
    // 0x00ff0000 has alpha 0, so the top bit stays clear and full red fills the five red bits,
    // giving 0x7c00.
    EXPECT_EQ(t1555[0], 0x7c00) << "alpha 0: alpha bit clear";
    EXPECT_EQ(t565[0], 0xf800);
    EXPECT_EQ(t1555[1], 0xfc00);
    EXPECT_EQ(t565[1], 0xf800);
    EXPECT_EQ(t1555[2], 0x83e0);
    EXPECT_EQ(t565[2], 0x07e0);
    // For 0x12345678, RGB565 takes 0x34>>3 = 6, 0x56>>2 = 21 and 0x78>>3 = 15, packing to 0x32af.
    // ARGB1555 uses 6, 0x56>>3 = 10 and 15 with the top bit set for the non-zero alpha 0x12,
    // giving 0x994f.
    EXPECT_EQ(t1555[3], 0x994f);
    EXPECT_EQ(t565[3], 0x32af);
    EXPECT_EQ(t8888[1], 0x80ff0000u) << "the entries themselves";
    // A second call returns the same pointer, so the table is not rebuilt.
    EXPECT_EQ(p->TableFor(PIXEL_ARGB1555), t1555) << "built once";
    EXPECT_EQ(p->TableFor(PIXEL_RGB565), t565);
    // Only the three listed formats have tables; any other value gives null.
    for (int32_t f : {0, 2, 4, 6, 7, -1}) EXPECT_EQ(p->TableFor(f), nullptr) << f;
    EXPECT_EQ(p->Count(), 4);
    p->Release();
}

TEST_F(PaletteTest, EntryChangesUpdateBuiltTablesAtOnce) {
    Palette* p = Make(8);
    ASSERT_NE(p, nullptr);
    const auto* t1555 = static_cast<const uint16_t*>(p->TableFor(PIXEL_ARGB1555));
    ASSERT_NE(t1555, nullptr);
    EXPECT_EQ(t1555[5], 0);
    // The pointer fetched before the change already shows the new value, so SetEntry rewrites the
    // built table in place.
    ASSERT_EQ(p->SetEntry(5, 0x80ff0000u), MCOM_OK);
    EXPECT_EQ(t1555[5], 0xfc00);
    const uint32_t run[3] = {0x000000ffu, 0x00ff0000u, 0xffffffffu};
    // Runs written with SetEntries update the built table the same way.
    ASSERT_EQ(p->SetEntries(1, 3, run), MCOM_OK);
    EXPECT_EQ(t1555[1], 0x001f);
    EXPECT_EQ(t1555[2], 0x7c00);
    EXPECT_EQ(t1555[3], 0xffff);

    // The 565 table is built later from the current entries, then kept up to date too.
    const auto* t565 = static_cast<const uint16_t*>(p->TableFor(PIXEL_RGB565));
    ASSERT_NE(t565, nullptr);
    EXPECT_EQ(t565[2], 0xf800);
    EXPECT_EQ(t565[5], 0xf800);
    // Both built tables are updated by this single change.
    ASSERT_EQ(p->SetEntry(2, 0x0000ff00u), MCOM_OK);
    EXPECT_EQ(t565[2], 0x07e0);
    EXPECT_EQ(t1555[2], 0x03e0);
    p->Release();
}

TEST_F(PaletteTest, SetEntriesWithNegativeStartSkipsCallerElements) {
    Palette* p = Make(8);
    ASSERT_NE(p, nullptr);
    const uint32_t colours[5] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4};
    // A start of -2 skips the first two caller elements, so entries 0..2 take 0xa2..0xa4.
    ASSERT_EQ(p->SetEntries(-2, 5, colours), MCOM_OK);
    uint32_t all[8] = {};
    ASSERT_EQ(p->GetEntries(0, 8, all), MCOM_OK);
    EXPECT_EQ(all[0], 0xa2u);
    EXPECT_EQ(all[1], 0xa3u);
    EXPECT_EQ(all[2], 0xa4u);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(all[i], 0u) << i;
    p->Release();
}

TEST_F(PaletteTest, RunRulesOfSetEntries) {
    Palette* p = Make(8);
    ASSERT_NE(p, nullptr);
    const uint32_t c[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The start must lie below the entry count of 8.
    EXPECT_EQ(p->SetEntries(8, 1, c), MCOM_E_BAD_ARGUMENT) << "start at the count";
    EXPECT_EQ(p->SetEntries(0, 1, nullptr), MCOM_E_BAD_ARGUMENT);
    // With start -5, skipping five of five elements leaves nothing to copy, which is refused.
    EXPECT_EQ(p->SetEntries(-5, 5, c), MCOM_E_BAD_ARGUMENT) << "nothing remains";
    EXPECT_EQ(p->SetEntries(-6, 5, c), MCOM_E_BAD_ARGUMENT);
    // Large start and length values are refused without changing any entry.
    EXPECT_EQ(p->SetEntries(INT32_MIN, INT32_MAX, c), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(p->SetEntries(0, 0, c), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(p->SetEntries(0, -3, c), MCOM_E_BAD_ARGUMENT);
    uint32_t all[8] = {};
    ASSERT_EQ(p->GetEntries(0, 8, all), MCOM_OK);
    for (uint32_t v : all) EXPECT_EQ(v, 0u) << "refused runs change nothing";

    // Copying stops at the end of the palette.
    ASSERT_EQ(p->SetEntries(6, 10, c), MCOM_OK);
    ASSERT_EQ(p->GetEntries(0, 8, all), MCOM_OK);
    // Entries 6 and 7 took c[0] and c[1], and the other eight elements found no room.
    EXPECT_EQ(all[5], 0u);
    EXPECT_EQ(all[6], 1u);
    EXPECT_EQ(all[7], 2u);
    // Negative start and the end of the palette together.
    ASSERT_EQ(p->SetEntries(-1, 10, c), MCOM_OK);
    // Start -1 skips c[0], then c[1..8] fill all 8 entries and the ninth element is dropped.
    ASSERT_EQ(p->GetEntries(0, 8, all), MCOM_OK);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(all[i], c[i + 1]) << i;
    p->Release();
}

TEST_F(PaletteTest, RunRulesOfGetEntries) {
    Palette* p = Make(4);
    ASSERT_NE(p, nullptr);
    const uint32_t c[4] = {10, 11, 12, 13};
    ASSERT_EQ(p->SetEntries(0, 4, c), MCOM_OK);
    uint32_t out[6];
    std::memset(out, 0xee, sizeof(out));
    // Negative start: the first two elements of out are skipped, entries 0..2 land in out[2..4].
    ASSERT_EQ(p->GetEntries(-2, 5, out), MCOM_OK);
    EXPECT_EQ(out[0], 0xeeeeeeeeu);
    EXPECT_EQ(out[1], 0xeeeeeeeeu);
    EXPECT_EQ(out[2], 10u);
    EXPECT_EQ(out[3], 11u);
    EXPECT_EQ(out[4], 12u);
    EXPECT_EQ(out[5], 0xeeeeeeeeu);
    std::memset(out, 0xee, sizeof(out));
    // From index 3 only one entry remains, so only out[0] is written.
    ASSERT_EQ(p->GetEntries(3, 6, out), MCOM_OK);
    EXPECT_EQ(out[0], 13u);
    EXPECT_EQ(out[1], 0xeeeeeeeeu) << "stops at the palette's end";
    // Start 4 equals the count of 4 and is refused.
    EXPECT_EQ(p->GetEntries(4, 1, out), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(p->GetEntries(0, 1, nullptr), MCOM_E_BAD_ARGUMENT);
    // A start of -1 with length 1 skips the only element, and an empty run is refused.
    EXPECT_EQ(p->GetEntries(-1, 1, out), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(p->GetEntries(0, 0, out), MCOM_E_BAD_ARGUMENT);
    p->Release();
}

TEST_F(PaletteTest, PaletteWithoutEntriesBehavesAsEmpty) {
    // Each count yields a palette object with no entries rather than a factory failure.
    for (int32_t count : {0, -5, INT32_MAX}) {  // INT32_MAX: the 8 GiB entries array cannot be had
        Palette* p = Make(count);
        ASSERT_NE(p, nullptr) << count;
        int32_t n = -1;
        EXPECT_EQ(p->GetCount(&n), MCOM_OK);
        EXPECT_EQ(n, 0) << count;
        uint32_t v = 0;
        const uint32_t c[2] = {1, 2};
        EXPECT_EQ(p->SetEntry(0, 1), MCOM_E_BAD_ARGUMENT);
        EXPECT_EQ(p->GetEntry(0, &v), MCOM_E_BAD_ARGUMENT);
        EXPECT_EQ(p->SetEntries(0, 2, c), MCOM_E_BAD_ARGUMENT);
        EXPECT_EQ(p->SetEntries(-1, 2, c), MCOM_E_BAD_ARGUMENT);
        EXPECT_EQ(p->GetEntries(-1, 2, &v), MCOM_E_BAD_ARGUMENT);
        // With no entries there is nothing to convert, so every format gives null, including
        // ARGB8888.
        for (int32_t f : {PIXEL_RGB565, PIXEL_ARGB1555, PIXEL_ARGB8888}) EXPECT_EQ(p->TableFor(f), nullptr);
        p->Release();
    }
}

TEST_F(PaletteTest, TableAllocationFailureGivesNullAndRetriesLater) {
    Palette* p = Make(256);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetEntry(7, 0x00ff0000u), MCOM_OK);
    // LeaveRoom(0) leaves no room in the budget, so the 16-bit tables cannot be allocated.
    LeaveRoom(0);
    EXPECT_EQ(p->TableFor(PIXEL_ARGB1555), nullptr);
    EXPECT_EQ(p->TableFor(PIXEL_RGB565), nullptr);
    // The ARGB8888 table is the entries themselves and needs no allocation.
    EXPECT_NE(p->TableFor(PIXEL_ARGB8888), nullptr) << "the entries need no allocation";
    EXPECT_EQ(p->SetEntry(7, 0x0000ff00u), MCOM_OK) << "entry changes without built tables";
    // Restores the full budget, so the next TableFor call can build the table.
    ZEP_Set_Budget(Handle(), kAllocatorBudget);
    const auto* t = static_cast<const uint16_t*>(p->TableFor(PIXEL_ARGB1555));
    ASSERT_NE(t, nullptr);
    // The table is built from the current entries, so entry 7 shows the green written while
    // allocation was failing.
    EXPECT_EQ(t[7], 0x03e0);
    p->Release();
}

TEST_F(PaletteTest, FactoryArgumentsAndQuery) {
    // Starts as a non-null value so the check below shows the factory wrote null on failure.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreatePalette(4, IID_PALETTE, nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(CreatePalette(4, IID_SURFACE, &out), MCOM_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    // The object made for the refused interface was already destroyed, so no Display block
    // remains.
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Display).blocks, baseline_.blocks) << "destroyed";
    ASSERT_EQ(CreatePalette(4, IID_COMPONENT, &out), MCOM_OK);
    auto* p = static_cast<Palette*>(static_cast<IPalette*>(static_cast<IComponent*>(out)));
    EXPECT_EQ(p->RefCount(), 1);
    p->Release();
    // With no room, the factory returns MCOM_E_NO_RESOURCE and nulls the output pointer.
    LeaveRoom(0);
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreatePalette(4, IID_PALETTE, &out), MCOM_E_NO_RESOURCE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(PaletteTest, RawTableSlots) {
    Palette* palette = Make(8);
    ASSERT_NE(palette, nullptr);
    // The raw slots are read through the IPalette pointer, so p must point at that interface.
    void* p = static_cast<IPalette*>(palette);
    using CountOutFn = int32_t (*)(void*, int32_t*);
    using SetFn = int32_t (*)(void*, int32_t, uint32_t);
    using SetRunFn = int32_t (*)(void*, int32_t, int32_t, const uint32_t*);
    using GetFn = int32_t (*)(void*, int32_t, uint32_t*);
    using GetRunFn = int32_t (*)(void*, int32_t, int32_t, uint32_t*);
    using QueryFn = int32_t (*)(void*, const uint32_t*, void**);
    using RefFn = int32_t (*)(void*);

    const uint32_t id = IID_PALETTE;
    void* again = nullptr;
    EXPECT_EQ(SlotOf<QueryFn>(p, 0)(p, &id, &again), MCOM_OK);
    EXPECT_EQ(again, p);
    // Slot 0 added a reference; slot 2 drops it and returns the remaining 1.
    EXPECT_EQ(SlotOf<RefFn>(p, 2)(p), 1);
    int32_t n = 0;
    EXPECT_EQ(SlotOf<CountOutFn>(p, 4)(p, &n), MCOM_OK);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(SlotOf<SetFn>(p, 5)(p, 2, 0xdeadbeefu), MCOM_OK);
    const uint32_t c[5] = {1, 2, 3, 4, 5};
    // Start -2 skips 1 and 2, so entries 0..2 become 3, 4 and 5. This overwrites the 0xdeadbeef
    // just written to entry 2.
    EXPECT_EQ(SlotOf<SetRunFn>(p, 6)(p, -2, 5, c), MCOM_OK);
    uint32_t v = 0;
    EXPECT_EQ(SlotOf<GetFn>(p, 7)(p, 2, &v), MCOM_OK);
    EXPECT_EQ(v, 5u) << "entry 2 overwritten by element 4 of the run";
    uint32_t all[8] = {};
    EXPECT_EQ(SlotOf<GetRunFn>(p, 8)(p, 0, 8, all), MCOM_OK);
    EXPECT_EQ(all[0], 3u);
    EXPECT_EQ(all[1], 4u);
    // Drops the last reference and destroys the palette, which is why no Release call follows
    // before TearDown's memory check.
    EXPECT_EQ(SlotOf<RefFn>(p, 2)(p), 0);
}

}  // namespace
