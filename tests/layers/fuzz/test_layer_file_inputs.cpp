// Hostile layermanager.xml texts through the fuzz target: truncated, binary, huge and tag-soup inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

// Defined by the fuzz target and linked in. A failed check there traps instead of returning, so
// each EXPECT_EQ(…, 0) below only guards the return value; a broken invariant stops the whole test
// binary.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Passes size() rather than strlen, so soup entries with embedded zero bytes reach the target
// whole.
int Feed(const std::string& s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Two groups: FIXED with a fully described layer (id, visible, viewport, position) and a bare one,
// then VIEW with one layer. Cutting it exercises each grammar state.
const std::string kGood =
    "<LayerManager><LayerGroup id=\"FIXED\"><Layer order=\"0\"><Surface w=\"800\" h=\"480\" format=\"RGB565\" "
    "double=\"true\" stencil=\"8\" ClearColor=\"0xFF00FF00\"/><ID>2</ID><Visible/>"
    "<Viewport x=\"0\" y=\"0\" w=\"800\" h=\"480\"/><LayerPosition x=\"0\" y=\"0\"/></Layer>"
    "<Layer order=\"1\"><Surface w=\"400\" h=\"240\" format=\"ARGB8888\" double=\"24\"/></Layer></LayerGroup>"
    "<LayerGroup id=\"VIEW\"><Layer order=\"0\"><Surface w=\"800\" h=\"480\"/><ID>0</ID></Layer></LayerGroup>"
    "</LayerManager>";

TEST(LayerFileInputs, TruncationsTagSoupBinaryAndHugeInputsAreReadSafely) {
    // Every prefix, from the empty text to the whole, so every tag and quoted value is cut at
    // every byte.
    for (size_t n = 0; n <= kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n)), 0) << n;
    // Every single byte cut out of the good text.
    for (size_t n = 0; n < kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n) + kGood.substr(n + 1)), 0) << n;
    // Tags cut before their quote or closer, mismatched and nested groups, numbers far past 32
    // bits, 5000 '<', embedded zeros, and bare attribute openers with nothing after the quote.
    const std::string soup[] = {
        "</LayerGroup><LayerGroup", "<LayerGroup</LayerGroup>", "<LayerGroup id=\"</LayerGroup>",
        "<LayerGroup id=\"VIEW</LayerGroup>", "<LayerGroup id=\"VIEW\"><Layer</LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"</Layer></LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"0\"><Surface</Layer></LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"0\"><Surface/></Layer></LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"0\"><Surface w=\"1\" h=\"1\"/><ID</Layer></LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"0\"><Surface w=\"1\" h=\"1\"/><ID>9<Viewport/></Layer></LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"0\"><Surface w=\"1\" h=\"1\"/><ID>9<Viewport x=\"</Layer></LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"0\"><Surface w=\"1\" h=\"1\"/><ID>9<LayerPosition x=\"</Layer>"
        "</LayerGroup>",
        "<LayerGroup id=\"VIEW\"><LayerPosition/><LayerGroup id=\"FIXED\"></Layer></LayerGroup></LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"0\"><Surface w=\"1\" h=\"1\" ClearColor=\"0x\"/></Layer></LayerGroup>",
        "<LayerGroup id=\"VIEW\"><Layer order=\"99999999999999999999\"><Surface w=\"-99999999999999\" "
        "h=\"99999999999999999999999\" double=\"-2147483648\" stencil=\"4294967295\" "
        "ClearColor=\"0xFFFFFFFFFFFFFFFFFFFFFF\"/></Layer></LayerGroup>",
        std::string(5000, '<'), "<LayerGroup id=\"VIEW\">" + std::string(3, '\0') + "</LayerGroup>",
        "id=\"", "order=\"", "ClearColor=\"0x", "ClearColor=\"", "=\"", "\"",
    };
    for (const auto& s : soup) EXPECT_EQ(Feed(s), 0);
    std::string huge;
    // 2000 copies of kGood give a text 2000 times its length, which stresses the scanner's
    // repeated substring searches.
    for (int i = 0; i < 2000; ++i) huge += kGood;
    EXPECT_EQ(Feed(huge), 0);
    // A fixed seed makes the random inputs the same on every run, so a failure repeats.
    std::mt19937 rng(4321);
    const char* tags[] = {"<LayerGroup", "</LayerGroup>", " id=\"", "VIEW", "FIXED\"", "<Layer", "</Layer>",
                          " order=\"", "0", "1\"", "2", "<Surface", " w=\"", " h=\"", "8\"", "/>", " format=\"",
                          "RGB", " double=\"", "true", " stencil=\"", " ClearColor=\"0x", "1F", "<ID>", "<Visible",
                          "<Viewport", " x=\"", " y=\"", "<LayerPosition", ">", "\"", "-"};
    constexpr size_t kTags = sizeof tags / sizeof tags[0];
    for (int i = 0; i < 3000; ++i) {
        // Length 0 to 299 with any byte value, zeros included.
        std::string s(rng() % 300, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        EXPECT_EQ(Feed(s), 0);
        // Random splices of real tags and attributes.
        std::string t;
        // From 0 to 39 fragments, picked with repeats, so tags come unbalanced and quotes
        // unclosed.
        for (int k = rng() % 40; k > 0; --k) t += tags[rng() % kTags];
        EXPECT_EQ(Feed(t), 0);
    }
}

// Palette entries, a named group with one user by group and order and one by alias, and a group
// with a numeric name. The FontSet after the closing tag gives the reader text beyond its section.
const std::string kGoodPalettes =
    "<PaletteManager><Entry index=\"0\" color=\"0xFF000000\"/><Entry index=\"3\" color=\"0xFF112233\"/>"
    "<PaletteGroup name=\"UI\" size=\"16\"><User group=\"FIXED\" order=\"0\"/><User alias=\"ui\"/>"
    "</PaletteGroup><PaletteGroup name=\"12\" size=\"4\"><User group=\"VIEW\" order=\"2\"/></PaletteGroup>"
    "</PaletteManager><FontSet></FontSet>";

TEST(LayerFileInputs, PaletteSectionsCutAnywhereAreReadSafely) {
    for (size_t n = 0; n <= kGoodPalettes.size(); ++n) EXPECT_EQ(Feed(kGoodPalettes.substr(0, n)), 0) << n;
    // Each single byte removed in turn, as for kGood.
    for (size_t n = 0; n < kGoodPalettes.size(); ++n) {
        EXPECT_EQ(Feed(kGoodPalettes.substr(0, n) + kGoodPalettes.substr(n + 1)), 0) << n;
    }
    // Unclosed tags and quotes, indices and sizes at and beyond the 32-bit limits, a negative
    // size, and a user order of INT32_MIN.
    const std::string soup[] = {
        "<PaletteGroup", "<PaletteGroup name=\"", "<PaletteGroup name=\"1\" size=\"", "<PaletteGroup<PaletteGroup",
        "<PaletteGroup name=\"1\" size=\"2\"><User", "<PaletteGroup name=\"1\" size=\"2\"><User/>",
        "<PaletteGroup name=\"1\" size=\"2\"><User alias=\"/>", "<Entry index=\"-2147483648\" color=\"0x",
        "<Entry index=\"99999999999\" color=\"0xFFFFFFFFFFFF\"/><PaletteGroup name=\"VIEW\" size=\"1\"/>",
        "<PaletteGroup name=\"1\" size=\"2147483647\"/>", "<PaletteGroup name=\"GUIDE\" size=\"-1\"/>",
        "<PaletteGroup name=\"1\" size=\"2\"><User group=\"VIEW\" order=\"-2147483648\"/>",
    };
    for (const auto& s : soup) EXPECT_EQ(Feed(s), 0);
}

}  // namespace
