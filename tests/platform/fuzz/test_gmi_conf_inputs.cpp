// Hostile gmi.conf texts through the fuzz target: truncated, binary, huge and tag-soup inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

// The fuzz target returns 0 for every input, so each check below asserts only that the input ran
// through to the end without a trap or a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Passes the bytes with their length, so embedded NULs reach the target, which copies them and
// appends its own terminator.
int Feed(const std::string& s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A complete description with one driver and one display, written in the file's tag style where a
// closing tag is spelled <Name/>.
const std::string kGood =
    "<Driver><Path>AuDrv.dll<Path/><Desc><Desc/><Display><Screen><vsync>70<vsync/><render>GDI<render/>"
    "<Screen/><Display/><Driver/>";

TEST(GmiConfInputs, TruncationsTagSoupBinaryAndHugeInputsAreReadSafely) {
    // Every prefix from empty to whole, so cuts fall inside tags, inside values and between
    // elements.
    for (size_t n = 0; n <= kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n)), 0) << n;
    // Unbalanced, repeated and out-of-order tags, 5000 '<' bytes, and a display whose content is
    // three NUL bytes, the first of which ends the C string the reader gets.
    const std::string soup[] = {
        "<Driver/><Driver>", "<Driver><Driver/>", "<Path/><Path>", "<Driver><Path>x<Path/><Desc/><Desc><Driver/>",
        "<Driver><Path>x<Path/><Desc><Desc/><Display/><Display><Driver/>",
        "<Driver><Driver><Path>x<Path/><Desc><Desc/><Display>a<Display/><Driver/><Driver/>",
        std::string(5000, '<'), "<Display>" + std::string(3, '\0') + "<Display/>",
    };
    for (const auto& s : soup) EXPECT_EQ(Feed(s), 0);
    // Screen parts whose end tags come before their start tags.
    const std::string screens[] = {
        "<render/>GDI<render>", "<vsync/>15<vsync>", "<surfaceCnt/><surfaceCnt>3", "<render/><render>",
        "<vsync>70<vsync/><render/>GDI<render><surfaceCnt/>6<surfaceCnt>",
    };
    for (const auto& screen : screens)
        EXPECT_EQ(Feed("<Driver><Path>x<Path/><Desc><Desc/><Display><Screen>" + screen + "<Screen/><Display/><Driver/>"), 0);
    // Many valid displays in one driver are valid input.
    std::string many = "<Driver><Path>x<Path/><Desc><Desc/>";
    // One hundred displays in a single driver.
    for (int i = 0; i < 100; ++i) many += "<Display><Screen><vsync>70<vsync/><Screen/><Display/>";
    EXPECT_EQ(Feed(many + "<Driver/>"), 0);
    std::string huge;
    for (int i = 0; i < 2000; ++i) huge += kGood;
    EXPECT_EQ(Feed(huge), 0);
    // A fixed seed makes the 2000 random rounds the same on every run.
    std::mt19937 rng(1234);
    for (int i = 0; i < 2000; ++i) {
        // Between 0 and 299 random bytes.
        std::string s(rng() % 300, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        EXPECT_EQ(Feed(s), 0);
        // Random splices of real tags.
        std::string t;
        const char* tags[] = {"<Driver>", "<Driver/>", "<Path>", "<Path/>", "<Desc>", "<Desc/>", "<Display>", "<Display/>", "x"};
        // Between 0 and 19 picks from the nine entries of tags.
        for (int k = rng() % 20; k > 0; --k) t += tags[rng() % 9];
        EXPECT_EQ(Feed(t), 0);
        // Random splices of screen tags inside one display.
        std::string screen;
        const char* screen_tags[] = {"<Screen>", "<Screen/>", "<render>", "<render/>", "<vsync>",
                                     "<vsync/>", "<surfaceCnt>", "<surfaceCnt/>", "GDI", "7"};
        for (int k = rng() % 12; k > 0; --k) screen += screen_tags[rng() % 10];
        EXPECT_EQ(Feed("<Driver><Path>x<Path/><Desc><Desc/><Display><Screen>" + screen + "<Screen/><Display/><Driver/>"), 0);
    }
}

}  // namespace
