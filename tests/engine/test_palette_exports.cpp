// Colour tables through the ordinal table on a started engine whose layer file names three palettes:
// allocation modes, releasing, changing, lookups and the answers for what cannot be used.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Engine.h"
#include "layers/ColorMapping.h"
#include "layers/LayerManager.h"
#include "layers/PaletteManager.h"
#include "render/Painter.h"
#include "render/Palette.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "vfw.h"

using namespace vfw;

namespace {

// Entries 0 to 4 of every palette come from the file; 2, 3 and 4 lie near 0x64320A (below).
const char kPalettes[] =
    "<PaletteManager>"
    "<Entry index=\"0\" color=\"0xFF000000\"/><Entry index=\"1\" color=\"0xFFFFFFFF\"/>"
    "<Entry index=\"2\" color=\"0xFF643228\"/><Entry index=\"3\" color=\"0xFF67320A\"/>"
    "<Entry index=\"4\" color=\"0xFF64370F\"/>"
    "<PaletteGroup name=\"UI\" size=\"16\"><User group=\"FIXED\" order=\"0\"/><User group=\"GUIDE\" order=\"0\"/>"
    "</PaletteGroup>"
    "<PaletteGroup name=\"VIEW\" size=\"16\"><User group=\"VIEW\" order=\"0\"/><User alias=\"map\"/></PaletteGroup>"
    "<PaletteGroup name=\"2\" size=\"8\"></PaletteGroup>"
    "</PaletteManager>";
constexpr int32_t kFirstFree = 5;  // the first entry the file leaves free

using ResetFn = ColorTable* (*)(ColorTable*);
using AllocFn = int32_t (*)(ColorTable*, int32_t, uint32_t, int32_t, int32_t);
using Alloc16Fn = int32_t (*)(ColorTable*, int32_t, uint32_t, int32_t);
using FreeFn = int32_t (*)(ColorTable*, int32_t);
using FreeAllFn = int32_t (*)(ColorTable*);
using CountFn = int32_t (*)(ColorTable*, int32_t*);
using ChangeFn = int32_t (*)(ColorTable*, int32_t, uint32_t);
using GetFn = int32_t (*)(ColorTable*, int32_t, int32_t*);
using FindFn = int32_t (*)(ColorTable*, const uint32_t*, uint16_t*, int32_t);
using UnsupportedFn = int32_t (*)();

template <typename Fn>
Fn Ordinal(uint32_t ordinal) {
    void* p = VFW_Get_Proc_By_Ordinal(ordinal);
    EXPECT_NE(p, nullptr) << ordinal;
    return reinterpret_cast<Fn>(p);
}

// A host colour table with its own entries, empty.
struct HostTable {
    explicit HostTable(int32_t capacity) : entries(static_cast<size_t>(capacity)), table{capacity, 0, -1, nullptr} {
        table.entries = entries.data();
    }
    ColorTableEntry& operator[](int32_t h) { return entries[static_cast<size_t>(h)]; }
    std::vector<ColorTableEntry> entries;
    ColorTable table;
};

class PaletteExportTest : public ::testing::Test {
protected:
    PaletteExportTest() : root_(enginetest::StandardLayers() + kPalettes) {}
    void SetUp() override { ASSERT_EQ(root_.Start(), VFW_OK); }

    static ColorMap* Map(int32_t number) {
        PaletteManager* m = EnginePaletteManager();
        return m ? m->Find(number) : nullptr;
    }
    static uint32_t PaletteColour(int32_t number, int32_t index) {
        uint32_t c = 0;
        EXPECT_EQ(Map(number)->palette->GetEntry(index, &c), MCOM_OK);
        return c;
    }

    enginetest::EngineRoot root_;
    ResetFn reset_ = Ordinal<ResetFn>(25);
    AllocFn alloc_ = Ordinal<AllocFn>(26);
    FreeFn free_ = Ordinal<FreeFn>(27);
    CountFn count_ = Ordinal<CountFn>(30);
    ChangeFn change_ = Ordinal<ChangeFn>(31);
    GetFn get_ = Ordinal<GetFn>(33);
    FindFn find_ = Ordinal<FindFn>(34);
    Alloc16Fn alloc16_ = Ordinal<Alloc16Fn>(156);
    FreeAllFn free_all_ = Ordinal<FreeAllFn>(157);
};

TEST_F(PaletteExportTest, PalettesOfTheFileAreBoundToTheirUsersPainters) {
    LayerManager* m = EngineLayerManager();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(Map(0), nullptr);
    ASSERT_NE(Map(1), nullptr);
    ASSERT_NE(Map(2), nullptr);
    const struct {
        int32_t group;
        IPalette* palette;
    } cases[] = {{VFW_GROUP_FIXED, Map(0)->palette}, {VFW_GROUP_GUIDE, Map(0)->palette},
                 {VFW_GROUP_VIEW, Map(1)->palette}, {VFW_GROUP_CURSOR, nullptr}, {VFW_GROUP_ASSIST, nullptr}};
    for (const auto& c : cases) {
        IPalette* bound = nullptr;
        m->FindLayer(c.group, 0)->Painter()->GetPalette(&bound);
        EXPECT_EQ(bound, c.palette) << c.group;
        if (bound) bound->Release();
    }
    EXPECT_STREQ(EnginePaletteManager()->Alias(1, 0), "map");
}

TEST_F(PaletteExportTest, SharedAllocationsOfOneColourShareOnePaletteEntry) {
    HostTable t(8);
    ASSERT_EQ(alloc_(&t.table, 1, 0xFF123456u, kAllocShared, 0), VFW_OK);
    ASSERT_EQ(alloc_(&t.table, 2, 0xFF123456u, kAllocShared, 0), VFW_OK);
    EXPECT_EQ(t.table.palette, 0);
    EXPECT_EQ(t.table.used, 2);
    EXPECT_EQ(t[1].painter_index, kFirstFree);
    EXPECT_EQ(t[2].painter_index, kFirstFree);
    EXPECT_EQ(t[1].state, kEntryShared);
    EXPECT_EQ(Map(0)->refs[kFirstFree], 2);
    EXPECT_EQ(PaletteColour(0, kFirstFree), 0xFF123456u);
    // Black from the file is shared too: host colour 0 is opaque black.
    ASSERT_EQ(alloc_(&t.table, 3, 0, kAllocShared, 0), VFW_OK);
    EXPECT_EQ(t[3].painter_index, 0);
    EXPECT_EQ(Map(0)->refs[0], 2);
}

TEST_F(PaletteExportTest, PrivateAllocationsTakeAnEntryEachAndAreNotShared) {
    HostTable t(8);
    ASSERT_EQ(alloc_(&t.table, 1, 0xFF123456u, kAllocPrivate, 0), VFW_OK);
    ASSERT_EQ(alloc_(&t.table, 2, 0xFF123456u, kAllocPrivate, 0), VFW_OK);
    ASSERT_EQ(alloc_(&t.table, 3, 0xFF123456u, kAllocShared, 0), VFW_OK);
    EXPECT_EQ(t[1].painter_index, kFirstFree);
    EXPECT_EQ(t[2].painter_index, kFirstFree + 1);
    EXPECT_EQ(t[3].painter_index, kFirstFree + 2);
    EXPECT_EQ(t[1].state, kEntryPrivate);
    EXPECT_EQ(Map(0)->refs[kFirstFree], 1);
    EXPECT_EQ(Map(0)->shared[kFirstFree], 0);
    // Mode 2 into a private entry gives its palette entry the new colour and records nothing.
    ASSERT_EQ(alloc_(&t.table, 1, 0xFF00FF00u, kAllocPrivate, 0), VFW_OK);
    EXPECT_EQ(PaletteColour(0, kFirstFree), 0xFF00FF00u);
    EXPECT_EQ(t.table.used, 3);
    // A palette without free entries: -10, the table unchanged.
    HostTable many(16);
    int32_t result = VFW_OK;
    for (int32_t h = 0; h < 16 && result == VFW_OK; ++h) result = alloc_(&many.table, h, 0xFF000001u + h, 2, 2);
    EXPECT_EQ(result, VFW_E_NO_COLOR);
    EXPECT_EQ(many.table.used, 8 - kFirstFree);
}

TEST_F(PaletteExportTest, HostIndexZeroIsRecordedAgainAndOtherUsedIndicesAreNot) {
    HostTable t(4);
    EXPECT_EQ(alloc_(&t.table, 0, 0xFF010101u, kAllocShared, 0), VFW_OK);
    EXPECT_EQ(alloc_(&t.table, 0, 0xFF020202u, kAllocShared, 0), VFW_OK);
    EXPECT_EQ(t[0].color, static_cast<int32_t>(0xFF020202u));
    EXPECT_EQ(t[0].painter_index, kFirstFree + 1);
    EXPECT_EQ(alloc_(&t.table, 3, 0xFF030303u, kAllocShared, 0), VFW_OK);
    const int32_t refs = Map(0)->refs[t[3].painter_index];
    EXPECT_EQ(alloc_(&t.table, 3, 0xFF030303u, kAllocShared, 0), VFW_E_NO_COLOR);
    EXPECT_EQ(Map(0)->refs[t[3].painter_index], refs);
    for (int32_t h : {4, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(alloc_(&t.table, h, 0xFF050505u, 1, 0), -10) << h;
    EXPECT_EQ(t.table.used, 3);
}

TEST_F(PaletteExportTest, ColoursWithoutATopByteBecomeOpaque) {
    const struct {
        uint32_t given;
        uint32_t stored;
    } cases[] = {{0x00123456u, 0xFF123456u}, {0x00FFFFFEu, 0xFFFFFFFEu}, {0x00000000u, 0xFF000000u},
                 {0x01000000u, 0x01000000u}, {0x80ABCDEFu, 0x80ABCDEFu}};
    HostTable t(8);
    int32_t h = 0;
    for (const auto& c : cases) {
        ++h;
        ASSERT_EQ(alloc_(&t.table, h, c.given, kAllocPrivate, 1), VFW_OK);
        EXPECT_EQ(static_cast<uint32_t>(t[h].color), c.stored) << std::hex << c.given;
        EXPECT_EQ(PaletteColour(1, t[h].painter_index), c.stored) << std::hex << c.given;
        // Changing the colour follows the same rule.
        ASSERT_EQ(change_(&t.table, h, c.given & 0x00FFFFFFu), VFW_OK);
        EXPECT_EQ(PaletteColour(1, t[h].painter_index), (c.given & 0x00FFFFFFu) | 0xFF000000u);
    }
}

TEST_F(PaletteExportTest, DirectModesRecordTheirIndexAndUseItsEntry) {
    HostTable t(4);
    ASSERT_EQ(alloc_(&t.table, 1, 0xFF123456u, kAllocDirect1, 0), VFW_OK);
    ASSERT_EQ(alloc_(&t.table, 2, 0xFF123456u, kAllocDirect0, 0), VFW_OK);
    EXPECT_EQ(t[1].painter_index, 1);
    EXPECT_EQ(t[1].color, 0x401);
    EXPECT_EQ(t[1].state, kEntryDirect1);
    EXPECT_EQ(t[2].painter_index, 0);
    EXPECT_EQ(t[2].color, 0x400);
    EXPECT_EQ(t[2].state, kEntryDirect0);
    EXPECT_EQ(Map(0)->refs[1], 2);
    EXPECT_EQ(Map(0)->refs[0], 2);
}

TEST_F(PaletteExportTest, FindColorsSkipsDirectIndexZeroAndComparesTwentyFourBits) {
    HostTable t(6);
    ASSERT_EQ(alloc_(&t.table, 0, 0, kAllocDirect0, 0), VFW_OK);             // colour 0x400
    ASSERT_EQ(alloc_(&t.table, 1, 0x123456u, kAllocShared, 0), VFW_OK);      // 0xFF123456
    ASSERT_EQ(alloc_(&t.table, 2, 0x80000400u, kAllocPrivate, 0), VFW_OK);   // low 24 bits 0x400
    ASSERT_EQ(alloc_(&t.table, 5, 0xFF654321u, kAllocPrivate, 0), VFW_OK);  // the fourth record
    ASSERT_EQ(t.table.used, 4);
    const uint32_t wanted[] = {0x400u, 0x00123456u, 0x7F123456u, 0xFF000400u, 0x00ABCDEFu};
    uint16_t results[5] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    ASSERT_EQ(find_(&t.table, wanted, results, 5), VFW_OK);
    const uint16_t expected[] = {2, 1, 1, 2, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(results[i], expected[i]) << std::hex << wanted[i];
    // An entry at or beyond the used count is not looked at: host index 5 while the count is 4.
    const uint32_t beyond = 0x654321u;
    uint16_t r = 0xEEEE;
    ASSERT_EQ(find_(&t.table, &beyond, &r, 1), VFW_OK);
    EXPECT_EQ(r, 0);
}

// Wanted 0x64320A: red 100 is above both others (its difference squared twice), green 50 above blue
// (squared once), blue 10 above none (taken as it is, with its sign).
//   entry 2 (100, 50, 40): 0 + 0 + 30 = 30
//   entry 3 (103, 50, 10): 3^4 = 81
//   entry 4 (100, 55, 15): 5^2 + 5 = 30, as near as entry 2 and later: it wins
// (A plain sum of squares would pick entry 3: 9 against 900 and 50.)
TEST_F(PaletteExportTest, NearestColourFollowsTheExponentRuleAndTheLaterEntryWinsATie) {
    HostTable t(4);
    ASSERT_EQ(alloc_(&t.table, 1, 0x64320Au, kAllocNearest, 2), VFW_OK);
    EXPECT_EQ(t.table.palette, 2);
    EXPECT_EQ(t[1].painter_index, 4);
    EXPECT_EQ(t[1].state, kEntryShared);
    EXPECT_EQ(static_cast<uint32_t>(t[1].color), 0xFF64320Au);
    EXPECT_EQ(Map(2)->refs[4], 2);
    // Blue's difference keeps its sign: (100, 50, 44) is 4 from entry 2 (-4) and 4 from entry 4
    // (25 - 29), far closer than a sum of squares would say; the later entry wins again.
    ASSERT_EQ(alloc_(&t.table, 2, 0x64322Cu, kAllocNearest, 2), VFW_OK);
    EXPECT_EQ(t[2].painter_index, 4);
}

TEST_F(PaletteExportTest, SixteenBitColoursAreWidenedIntoPaletteZero) {
    const struct {
        uint32_t given;
        uint32_t stored;
    } cases[] = {
        // 0xA5C3: nibbles 3, C, 5 to bits 4-7, 12-15, 20-23; bit 13 to bit 10, bit 15 to bit 19.
        {0xA5C3u, 0xFF58C430u},
        {0x1000u, 0xFF000008u},       // bit 12 to bit 3
        {0x4000u, 0xFF000800u},       // bit 14 to bit 11
        {0xFFFFu, 0xFFF8FCF8u},
        {0xFFFF0000u, 0xFF000000u},  // bits above 15 are dropped
    };
    HostTable t(8);
    int32_t h = 0;
    for (const auto& c : cases) {
        ++h;
        ASSERT_EQ(alloc16_(&t.table, h, c.given, kAllocPrivate), VFW_OK);
        EXPECT_EQ(static_cast<uint32_t>(t[h].color), c.stored) << std::hex << c.given;
        EXPECT_EQ(PaletteColour(0, t[h].painter_index), c.stored) << std::hex << c.given;
    }
    EXPECT_EQ(t.table.palette, 0);
}

TEST_F(PaletteExportTest, FreeColorReleasesItsEntryAndKeepsTheOthers) {
    HostTable t(6);
    for (int32_t h = 1; h <= 3; ++h) ASSERT_EQ(alloc_(&t.table, h, 0xFF000100u * h, kAllocPrivate, 0), VFW_OK);
    ASSERT_EQ(alloc_(&t.table, 4, 0xFF000000u, kAllocShared, 0), VFW_OK);  // file black, now used twice
    const std::vector<ColorTableEntry> before = t.entries;
    ASSERT_EQ(free_(&t.table, 2), VFW_OK);
    EXPECT_EQ(t[2].state, kEntryFree);
    EXPECT_EQ(Map(0)->refs[kFirstFree + 1], 0);
    for (int32_t h : {1, 3, 4}) {
        EXPECT_EQ(t[h].state, before[static_cast<size_t>(h)].state) << h;
        EXPECT_EQ(t[h].painter_index, before[static_cast<size_t>(h)].painter_index) << h;
        EXPECT_EQ(t[h].color, before[static_cast<size_t>(h)].color) << h;
    }
    EXPECT_EQ(t.table.used, 4);
    EXPECT_EQ(t.table.palette, 0);
    EXPECT_EQ(Map(0)->refs[kFirstFree], 1);
    // Freeing a free entry or one outside the table changes nothing.
    EXPECT_EQ(free_(&t.table, 2), VFW_OK);
    EXPECT_EQ(free_(&t.table, 99), VFW_OK);
    EXPECT_EQ(Map(0)->refs[kFirstFree + 1], 0);
    // A shared entry loses one user; the released private entry is taken again.
    ASSERT_EQ(free_(&t.table, 4), VFW_OK);
    EXPECT_EQ(Map(0)->refs[0], 1);
    ASSERT_EQ(alloc_(&t.table, 5, 0xFF777777u, kAllocPrivate, 0), VFW_OK);
    EXPECT_EQ(t[5].painter_index, kFirstFree + 1);

    // Free_Colors releases them all and empties the table.
    ASSERT_EQ(free_all_(&t.table), VFW_OK);
    for (int32_t i = kFirstFree; i < 16; ++i) EXPECT_EQ(Map(0)->refs[i], 0) << i;
    EXPECT_EQ(Map(0)->refs[0], 1);  // the file's own use
    EXPECT_EQ(t.table.used, 0);
    EXPECT_EQ(t.table.palette, -1);
    for (const ColorTableEntry& e : t.entries) EXPECT_EQ(e.state, kEntryFree);
}

TEST_F(PaletteExportTest, ChangeColorChangesPrivateEntriesOnly) {
    HostTable t(4);
    ASSERT_EQ(alloc_(&t.table, 1, 0xFF111111u, kAllocPrivate, 0), VFW_OK);
    ASSERT_EQ(alloc_(&t.table, 2, 0xFF222222u, kAllocShared, 0), VFW_OK);
    ASSERT_EQ(change_(&t.table, 1, 0x80333333u), VFW_OK);
    ASSERT_EQ(change_(&t.table, 2, 0x80444444u), VFW_OK);
    EXPECT_EQ(static_cast<uint32_t>(t[1].color), 0x80333333u);
    EXPECT_EQ(PaletteColour(0, t[1].painter_index), 0x80333333u);
    EXPECT_EQ(static_cast<uint32_t>(t[2].color), 0xFF222222u);
    EXPECT_EQ(PaletteColour(0, t[2].painter_index), 0xFF222222u);
    int32_t colour = 0;
    ASSERT_EQ(get_(&t.table, 1, &colour), VFW_OK);
    EXPECT_EQ(static_cast<uint32_t>(colour), 0x80333333u);
    int32_t used = -1;
    ASSERT_EQ(count_(&t.table, &used), VFW_OK);
    EXPECT_EQ(used, 2);
}

TEST_F(PaletteExportTest, ColourOfAHostIndex) {
    HostTable t(4);
    ASSERT_EQ(alloc_(&t.table, 0, 0xFF123456u, kAllocPrivate, 1), VFW_OK);
    const PaletteManager* m = EnginePaletteManager();
    EXPECT_EQ(HostIndexColor(m, &t.table, 0), 0xFF123456u);        // below the used count: the entry
    EXPECT_EQ(HostIndexColor(m, &t.table, 0x402), 0xFF643228u);    // palette 1's entry 2
    EXPECT_EQ(HostIndexColor(m, &t.table, 3), 0xFF67320Au);        // not below the used count
    EXPECT_EQ(HostIndexColor(m, &t.table, 9), 0xFF000000u);        // not in use: entry 0
    EXPECT_EQ(HostIndexColor(m, &t.table, 99), 0xFF000000u);       // outside the palette: entry 0
    EXPECT_EQ(HostIndexColor(m, nullptr, 1), 0xFFFFFFFFu);         // no table: palette 1
    t.table.palette = 9;
    EXPECT_EQ(HostIndexColor(m, &t.table, 3), 0u);                 // no such palette
}

TEST_F(PaletteExportTest, UnusableTablesAndPointersAreRefusedAndNothingIsRead) {
    ColorTableEntry one{};
    ColorTable no_entries{4, 0, -1, nullptr};
    ColorTable negative{-1, 0, -1, &one};
    for (ColorTable* bad : {static_cast<ColorTable*>(nullptr), &no_entries, &negative}) {
        int32_t out = 0;
        uint32_t wanted = 0;
        uint16_t result = 0;
        EXPECT_EQ(reset_(bad), nullptr);
        EXPECT_EQ(alloc_(bad, 0, 0, kAllocShared, 0), VFW_E_HANDLE);
        EXPECT_EQ(alloc16_(bad, 0, 0, kAllocShared), VFW_E_HANDLE);
        EXPECT_EQ(free_(bad, 0), VFW_E_HANDLE);
        EXPECT_EQ(free_all_(bad), VFW_E_HANDLE);
        EXPECT_EQ(change_(bad, 0, 0), VFW_E_HANDLE);
        EXPECT_EQ(count_(bad, &out), VFW_E_HANDLE);
        EXPECT_EQ(get_(bad, 0, &out), VFW_E_HANDLE);
        EXPECT_EQ(find_(bad, &wanted, &result, 1), VFW_E_HANDLE);
    }
    EXPECT_EQ(no_entries.capacity, 4);
    EXPECT_EQ(negative.capacity, -1);

    HostTable t(2);
    uint32_t wanted = 0;
    uint16_t result = 0xEEEE;
    EXPECT_EQ(count_(&t.table, nullptr), VFW_E_HANDLE);
    EXPECT_EQ(get_(&t.table, 0, nullptr), VFW_E_HANDLE);
    int32_t out = 7;
    EXPECT_EQ(get_(&t.table, 2, &out), VFW_E_HANDLE);
    EXPECT_EQ(get_(&t.table, -1, &out), VFW_E_HANDLE);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(find_(&t.table, nullptr, &result, 1), VFW_E_HANDLE);
    EXPECT_EQ(find_(&t.table, &wanted, nullptr, 1), VFW_E_HANDLE);
    EXPECT_EQ(find_(&t.table, &wanted, &result, -1), VFW_E_HANDLE);
    EXPECT_EQ(find_(&t.table, &wanted, &result, INT32_MIN), VFW_E_HANDLE);
    EXPECT_EQ(result, 0xEEEE);
    for (int32_t mode : {0, 6, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(alloc_(&t.table, 0, 0, mode, 0), -1) << mode;
    // A palette the file does not name: nothing changes.
    EXPECT_EQ(alloc_(&t.table, 0, 0, kAllocShared, 9), VFW_E_NOT_STARTED);
    EXPECT_EQ(t.table.palette, -1);
    EXPECT_EQ(t.table.used, 0);
    for (uint32_t ordinal : {32u, 35u, 36u}) EXPECT_EQ(Ordinal<UnsupportedFn>(ordinal)(), VFW_E_NOT_STARTED);

    // Without the engine, what needs the palettes answers -5; the table itself is untouched.
    ASSERT_EQ(alloc_(&t.table, 1, 0, kAllocShared, 0), VFW_OK);
    const ColorTableEntry kept = t[1];
    ASSERT_EQ(VFW_Exit(), VFW_OK);
    EXPECT_EQ(alloc_(&t.table, 0, 0, kAllocShared, 0), VFW_E_NOT_STARTED);
    EXPECT_EQ(alloc16_(&t.table, 0, 0, kAllocShared), VFW_E_NOT_STARTED);
    EXPECT_EQ(free_(&t.table, 1), VFW_E_NOT_STARTED);
    EXPECT_EQ(change_(&t.table, 1, 0), VFW_E_NOT_STARTED);
    EXPECT_EQ(free_all_(&t.table), VFW_E_NOT_STARTED);
    EXPECT_EQ(t[1].state, kept.state);
    EXPECT_EQ(t.table.used, 1);
    EXPECT_EQ(reset_(&t.table), &t.table);  // needs no engine
    EXPECT_EQ(t.table.used, 0);
}

// The bundled configuration gives hosts palette 0 for the windows, guidance, overlays and pointer and
// palette 1 for the map, with twelve opaque colours in entries 0 to 11 that shared allocations find.
TEST(BundledPalettes, EveryLayoutHasPalettesZeroAndOneWithTheirTwelveColours) {
    const uint32_t colours[12] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                  0xFF00FFFFu, 0xFFFF00FFu, 0xFF808080u, 0xFF404040u, 0xFFC0C0C0u, 0xFFFF8000u};
    for (const char* variant : {"0", "1"}) {
        EnvValue root("VFW_ROOT", VFW_TEST_BUNDLED_DATA);
        EnvValue layout("VFW_LAYOUT_VARIANT", variant);
        EnvValue screen("VFW_SCREEN", nullptr);
        EnvValue video("VFW_VIDEO", nullptr);
        ASSERT_EQ(VFW_Init(), VFW_OK) << variant;
        PaletteManager* palettes = EnginePaletteManager();
        ASSERT_NE(palettes, nullptr);
        const struct {
            int32_t number;
            std::vector<int32_t> groups;
        } cases[] = {{0, {VFW_GROUP_CURSOR, VFW_GROUP_FIXED, VFW_GROUP_GUIDE, VFW_GROUP_ASSIST}},
                     {1, {VFW_GROUP_VIEW}}};
        for (const auto& c : cases) {
            ColorMap* map = palettes->Find(c.number);
            ASSERT_NE(map, nullptr) << variant << ": palette " << c.number;
            EXPECT_EQ(map->count, 256);
            for (int32_t i = 0; i < 12; ++i) {
                uint32_t have = 0;
                map->palette->GetEntry(i, &have);
                EXPECT_EQ(have, colours[i]) << variant << ": palette " << c.number << " entry " << i;
                EXPECT_EQ(map->refs[i], 1);
            }
            EXPECT_EQ(map->refs[12], 0);
            for (int32_t group : c.groups) {
                IPalette* bound = nullptr;
                EngineLayerManager()->FindLayer(group, 0)->Painter()->GetPalette(&bound);
                EXPECT_EQ(bound, map->palette) << variant << ": group " << group;
                if (bound) bound->Release();
            }
        }
        EXPECT_STREQ(palettes->Alias(0, 0), "WINDOWS");
        EXPECT_STREQ(palettes->Alias(1, 0), "MAP");
        // Orange, given without its top byte, is shared with entry 11.
        HostTable t(2);
        ASSERT_EQ(VFW_Alloc_Color(&t.table, 1, 0xFF8000u, kAllocShared, 1), VFW_OK);
        EXPECT_EQ(t[1].painter_index, 11);
        EXPECT_EQ(VFW_Exit(), VFW_OK);
    }
}

}  // namespace
