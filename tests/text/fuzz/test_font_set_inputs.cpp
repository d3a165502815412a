// Hostile <FontSet> texts through the fuzz target: truncations, cut bytes, tag soup and random bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

// Each input below is run once through the FontSet fuzz target, which must return 0 every time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Passes the exact length, so the NUL in the soup reaches the target.
int Feed(const std::string& s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Two faces inside <FontSet> and a third after its closing tag.
const std::string kGood =
    "<FontSet><FontFace name=\"Song\" file=\"song16.nff\" type=\"NATIVE\"/>"
    "<FontFace name=\"Hei\" file=\"hei.gray/16/16\" type=\"GRAYTYPE\"/></FontSet>"
    "<FontFace name=\"late\" file=\"l.nff\" type=\"DYNAMIC\"/>";

TEST(FontSetInputs, TruncationsCutsSoupAndRandomBytesAreReadSafely) {
    // Every prefix, including empty and whole.
    for (size_t n = 0; n <= kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n)), 0) << n;
    // Every single-byte deletion; n stays below size so that substr(n + 1) never throws.
    for (size_t n = 0; n < kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n) + kGood.substr(n + 1)), 0) << n;
    // Unclosed tags and values, empty values, attributes run together, 3000 '<', 2000 quotes,
    // attributes with no tag, and a NUL before "/>".
    const std::string soup[] = {
        "<FontFace", "<FontFace/>", "<FontFace/", "<FontFace name=\"/>", "<FontFace name=\"\"/>",
        "<FontFace name=\"\" file=\"/>", "<FontFace name=\"\" file=\"\"/>", "<FontFace name=\"\" file=\"\" type=\"/>",
        "<FontFace name=\"a\" file=\"b\" type=\"", "<FontFacename=\"a\"file=\"b\"type=\"/>",
        std::string(3000, '<'), "<FontFace" + std::string(2000, '"') + "/>", "name=\"file=\"type=\"/>",
        "<FontFace name=\"a\" file=\"b\" type=\"NATIVE\"" + std::string(1, '\0') + "/>",
    };
    for (const auto& s : soup) EXPECT_EQ(Feed(s), 0);
    // Fixed seed, so runs repeat.
    std::mt19937 rng(2530);
    const char* tags[] = {"<FontFace", "/>", " name=\"", " file=\"", " type=\"", "\"", "NATIVE", "<FontSet>", "x"};
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        // 0 to 23 pieces.
        const int pieces = static_cast<int>(rng() % 24);
        for (int p = 0; p < pieces; ++p) {
            // About one in four pieces is a random byte; the rest are tag fragments.
            if (rng() % 4 == 0) {
                s.push_back(static_cast<char>(rng()));
            } else {
                s += tags[rng() % (sizeof tags / sizeof tags[0])];
            }
        }
        EXPECT_EQ(Feed(s), 0);
    }
}

}  // namespace
