// The <PaletteManager> section: palette groups by name or number, the layers that use them, aliases,
// entry colours and what the reader skips.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "layers/PaletteManager.h"
#include "render/Painter.h"
#include "render/Palette.h"
#include "support/AllocatorFixture.h"
#include "support/PaintedSurface.h"

using namespace vfw;

namespace {

// Palettes from the palette factory and a painter for each (group, order) the test asks for.
class TestSource final : public PaletteSource {
public:
    // Each request is counted, refused ones included, so `created` records attempts; with `refuse`
    // set the factory is not called and null is returned.
    IPalette* CreatePalette(int32_t count) override {
        ++created;
        if (refuse) return nullptr;
        void* out = nullptr;
        vfw::CreatePalette(count, IID_PALETTE, &out);
        return static_cast<IPalette*>(out);
    }
    // Any (group, order) that was never added gives null, so a user naming a missing layer binds
    // nothing.
    IPainter* LayerPainter(int32_t group, int32_t order) override {
        auto it = layers.find({group, order});
        return it == layers.end() ? nullptr : it->second->painter;
    }
    // A layer of that group and order (an ARGB8888 surface with its painter).
    IPainter* AddLayer(int32_t group, int32_t order) {
        // operator[] creates the slot or reuses it, so adding the same (group, order) twice
        // destroys the earlier surface and its painter.
        auto& slot = layers[{group, order}];
        slot = std::make_unique<PaintedSurface>(5, 1, 4, 4);
        return slot->painter;
    }
    // The palette bound to a painter (null when none); the reference taken to ask is given back.
    static IPalette* Bound(IPainter* painter) {
        IPalette* p = nullptr;
        painter->GetPalette(&p);
        if (p) p->Release();
        return p;
    }

    // Counts CreatePalette calls whether or not a palette came back; the UI/GUIDE test expects 2.
    int created = 0;
    bool refuse = false;
    // Keyed by (group, order) as LayerPainter asks; the surfaces own the painters handed out.
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<PaintedSurface>> layers;
};

class PaletteManagerTest : public AllocatorTest {
protected:
    // The base fixture's setup runs before anything is created, and ASSERT_NE ends the test at
    // once if Create fails.
    void SetUp() override {
        AllocatorTest::SetUp();
        manager_ = PaletteManager::Create();
        ASSERT_NE(manager_, nullptr);
    }
    // The manager goes first, then the surfaces and their painters, so the allocator fixture's own
    // teardown runs only after everything the test made is gone.
    void TearDown() override {
        PaletteManager::Destroy(manager_);
        source_.layers.clear();
        AllocatorTest::TearDown();
    }
    // Loads `section` from a text of its own and checks that the text is left as it was.
    void Load(const std::string& section) {
        // A FontSet follows the section so the reader meets more text rather than the string's
        // end; comparing with `before` afterwards shows Load did not write into the buffer.
        std::string text = section + "<FontSet><Font name=\"a\"/></FontSet>";
        const std::string before = text;
        manager_->Load(text.c_str(), source_);
        EXPECT_EQ(text, before);
    }
    // Find's result is used unchecked, so this must only be called for a palette that exists; a
    // failing GetEntry records a failure and returns 0.
    uint32_t Entry(int32_t number, int32_t index) {
        uint32_t c = 0;
        EXPECT_EQ(manager_->Find(number)->palette->GetEntry(index, &c), MCOM_OK);
        return c;
    }

    PaletteManager* manager_ = nullptr;
    TestSource source_;
};

// "VIEW" becomes palette 1 and binds the layer at (4, 0); "guide" in lower case still binds (2,
// 1); NONE and FIXED order 3 find no painter; the numeric name "7" is palette 7.
TEST_F(PaletteManagerTest, GroupsBindTheirUsersPaintersAndRecordAliasesAndEntries) {
    IPainter* view = source_.AddLayer(4, 0);
    IPainter* guide = source_.AddLayer(2, 1);
    IPainter* fixed = source_.AddLayer(1, 0);  // named by no user
    Load("<PaletteManager>\n"
         "  <Entry index=\"0\" color=\"0xFF000000\"/>\n"
         "  <Entry index=\"3\" color=\"0x80112233\"/>\n"
         "  <Entry index=\"9\" color=\"0xFFABCDEF\"/>\n"
         "  <PaletteGroup name=\"VIEW\" size=\"16\">\n"
         "    <User group=\"VIEW\" order=\"0\"/>\n"
         "    <User alias=\"map\"/>\n"
         "    <User group=\"guide\" order=\"1\"/>\n"
         "    <User group=\"NONE\" order=\"0\"/>\n"
         "    <User group=\"FIXED\" order=\"3\"/>\n"
         "    <User alias=\"roads\"/>\n"
         "  </PaletteGroup>\n"
         "  <PaletteGroup name=\"7\" size=\"4\"><User alias=\"seven\"/></PaletteGroup>\n"
         "</PaletteManager>");
    ColorMap* one = manager_->Find(1);
    ColorMap* seven = manager_->Find(7);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(seven, nullptr);
    // No group here is named UI or GUIDE, so palette 0 is never made.
    EXPECT_EQ(manager_->Find(0), nullptr);
    EXPECT_EQ(one->count, 16);
    EXPECT_EQ(seven->count, 4);
    EXPECT_EQ(TestSource::Bound(view), one->palette);
    EXPECT_EQ(TestSource::Bound(guide), one->palette);
    // The layer at (1, 0) is named by no user, so it stays without a palette even though a FIXED
    // user exists.
    EXPECT_EQ(TestSource::Bound(fixed), nullptr);

    // Aliases keep their order within the group even with users between them: "map" comes before
    // "roads".
    ASSERT_EQ(manager_->AliasCount(1), 2);
    EXPECT_STREQ(manager_->Alias(1, 0), "map");
    EXPECT_STREQ(manager_->Alias(1, 1), "roads");
    ASSERT_EQ(manager_->AliasCount(7), 1);
    EXPECT_STREQ(manager_->Alias(7, 0), "seven");

    // Every palette gets the entries that fit in it, shared and used once; the others stay free.
    EXPECT_EQ(Entry(1, 0), 0xFF000000u);
    EXPECT_EQ(Entry(1, 3), 0x80112233u);
    EXPECT_EQ(Entry(1, 9), 0xFFABCDEFu);
    EXPECT_EQ(Entry(7, 3), 0x80112233u);
    for (int32_t i = 0; i < 16; ++i) {
        const bool set = i == 0 || i == 3 || i == 9;
        EXPECT_EQ(one->refs[i], set ? 1 : 0) << i;
        EXPECT_EQ(one->shared[i], set ? 1 : 0) << i;
    }
    // Palette 7 holds four entries, so index 9 does not fit and only indices 0 and 3 are taken.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(seven->refs[i], i == 0 || i == 3 ? 1 : 0) << i;
}

// Entries are read up to the first place where the reader ended an element: the first user's "/>"
// or the character before the second group.
TEST_F(PaletteManagerTest, EntriesCountOnlyBeforeTheFirstUserAndTheSecondGroup) {
    // `colour` defaults to the value every case writes; only the hex case overrides it.
    const struct {
        const char* name;
        std::string section;
        bool applied;
        uint32_t colour = 0xFF0000FF;
    } cases[] = {
        {"before the groups", "<Entry index=\"2\" color=\"0xFF0000FF\"/><PaletteGroup name=\"UI\" size=\"4\">"
                              "<User alias=\"a\"/></PaletteGroup>", true},
        {"inside the group before its user", "<PaletteGroup name=\"UI\" size=\"4\"><Entry index=\"2\" "
                                             "color=\"0xFF0000FF\"/><User alias=\"a\"/></PaletteGroup>", true},
        {"after the first user", "<PaletteGroup name=\"UI\" size=\"4\"><User alias=\"a\"/><Entry index=\"2\" "
                                 "color=\"0xFF0000FF\"/></PaletteGroup>", false},
        {"in the second group", "<PaletteGroup name=\"UI\" size=\"4\"></PaletteGroup><PaletteGroup name=\"3\" "
                                "size=\"4\"><Entry index=\"2\" color=\"0xFF0000FF\"/></PaletteGroup>", false},
        {"without a colour", "<Entry index=\"2\"/><Entry color=\"0xFF0000FF\"/><PaletteGroup name=\"UI\" "
                             "size=\"4\"></PaletteGroup>", false},
        {"lower-case hex ends the number", "<Entry index=\"2\" color=\"0x1Fff\"/><PaletteGroup name=\"UI\" "
                                           "size=\"4\"></PaletteGroup>", true, 0x1F},
    };
    // Each case starts from a fresh manager; "UI" names palette 0, so Find(0) must exist even when
    // the entry was not applied.
    for (const auto& c : cases) {
        PaletteManager::Destroy(manager_);
        manager_ = PaletteManager::Create();
        Load("<PaletteManager>" + c.section + "</PaletteManager>");
        ColorMap* map = manager_->Find(0);
        ASSERT_NE(map, nullptr) << c.name;
        // For "without a colour", one entry lacks a colour and the other lacks an index, so
        // neither sets index 2.
        EXPECT_EQ(map->refs[2], c.applied ? 1 : 0) << c.name;
        if (c.applied) {
            // For the hex case, "0x1Fff" is read as 0x1F: reading stops at the first lower-case
            // letter.
            EXPECT_EQ(Entry(0, 2), c.colour) << c.name;
        }
    }
}

// "GUIDE" and "ui" both map to palette 0 regardless of case; the second group, size 32, replaces
// the first in the manager.
TEST_F(PaletteManagerTest, UiAndGuideAreBothPaletteZeroAndTheLaterReplacesTheEarlier) {
    IPainter* guide = source_.AddLayer(2, 0);
    IPainter* fixed = source_.AddLayer(1, 0);
    Load("<PaletteManager><PaletteGroup name=\"GUIDE\" size=\"8\"><User group=\"GUIDE\" order=\"0\"/>"
         "</PaletteGroup><PaletteGroup name=\"ui\" size=\"32\"><User group=\"FIXED\" order=\"0\"/></PaletteGroup>"
         "</PaletteManager>");
    ColorMap* zero = manager_->Find(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->count, 32);
    EXPECT_EQ(TestSource::Bound(fixed), zero->palette);
    // The earlier palette stays with the painter it was given.
    IPalette* earlier = TestSource::Bound(guide);
    ASSERT_NE(earlier, nullptr);
    EXPECT_NE(earlier, zero->palette);
    int32_t count = 0;
    earlier->GetCount(&count);
    EXPECT_EQ(count, 8);
    // One palette is made per group, even though the first no longer belongs to the manager.
    EXPECT_EQ(source_.created, 2);
}

TEST_F(PaletteManagerTest, MalformedGroupsAreSkipped) {
    const struct {
        const char* name;
        std::string section;
        // A palette not listed must be absent; the check loop treats a missing palette as count 0.
        std::vector<std::pair<int32_t, int32_t>> palettes;  // number, count
    } cases[] = {
        {"no section", "", {}},
        {"a name that is no palette, then a good one",
         "<PaletteGroup name=\"MAP\" size=\"4\"></PaletteGroup><PaletteGroup name=\"VIEW\" size=\"2\"></PaletteGroup>",
         {{1, 2}}},
        {"names must start with a digit",
         "<PaletteGroup name=\" 5\" size=\"4\"/><PaletteGroup name=\"-5\" size=\"4\"/><PaletteGroup name=\"12x\" "
         "size=\"3\"/>",
         {{12, 3}}},
        {"a group without a name reads the next one's", "<PaletteGroup size=\"4\"><PaletteGroup name=\"VIEW\" size=\"4\">",
         {{1, 4}}},
        {"without a name attribute anywhere", "<PaletteGroup size=\"4\"></PaletteGroup>", {}},
        {"no size, zero or negative size",
         "<PaletteGroup name=\"1\"></PaletteGroup><PaletteGroup name=\"2\" size=\"0\"/>"
         "<PaletteGroup name=\"3\" size=\"-4\"/><PaletteGroup name=\"4\" size=\"5\"/>",
         {{4, 5}}},
        {"a size only a later group has", "<PaletteGroup name=\"1\"/><PaletteGroup name=\"2\" size=\"6\"/>", {{2, 6}}},
        {"users without their end",
         "<PaletteGroup name=\"1\" size=\"2\"><User group=\"VIEW\" order=\"0\"><User alias=\"x", {{1, 2}}},
        {"a size too large for the memory", "<PaletteGroup name=\"1\" size=\"2000000000\"/>", {}},
    };
    // One layer at (4, 0) serves every case and the final refusal check.
    source_.AddLayer(4, 0);
    for (const auto& c : cases) {
        PaletteManager::Destroy(manager_);
        manager_ = PaletteManager::Create();
        Load("<PaletteManager>" + c.section + "</PaletteManager>");
        // The range covers -5, 12 and every other number a case could produce.
        for (int32_t n = -6; n <= 13; ++n) {
            int32_t want = 0;
            for (const auto& [number, count] : c.palettes) {
                if (number == n) want = count;
            }
            ColorMap* map = manager_->Find(n);
            // For "names must start with a digit", " 5" and "-5" are rejected while "12x" is read
            // as 12; for "a size only a later group has", group 1 does not take group 2's size,
            // unlike a missing name.
            EXPECT_EQ(map ? map->count : 0, want) << c.name << ": palette " << n;
        }
    }
    // A palette the display cannot make skips its group, and nothing else.
    PaletteManager::Destroy(manager_);
    manager_ = PaletteManager::Create();
    // From here on the factory returns null for every request.
    source_.refuse = true;
    Load("<PaletteGroup name=\"VIEW\" size=\"4\"><User group=\"VIEW\" order=\"0\"/></PaletteGroup>");
    EXPECT_EQ(manager_->Find(1), nullptr);
    // The (4, 0) layer that VIEW's user names stays without a palette.
    EXPECT_EQ(TestSource::Bound(source_.layers[{4, 0}]->painter), nullptr);
    // Load is called directly because the helper cannot pass a null text.
    manager_->Load(nullptr, source_);  // a missing section loads nothing
    EXPECT_EQ(manager_->Find(1), nullptr);
}

}  // namespace
