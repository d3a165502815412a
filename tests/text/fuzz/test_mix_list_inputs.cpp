// Hostile mixed-font lists through the fuzz target: a good list cut anywhere or missing a byte,
// overlong lines, separators only, and random bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

// Each input below is run once through the mixed-list fuzz target, which must return 0 every time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Passes the exact length, so an embedded NUL reaches the target.
int Feed(const std::string& s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A comment line, a ';' before CRLF, numbers followed by a comment, a gray file name with slashes,
// and a MIXTYPE member.
const std::string kGood =
    "; Latin from the BDF font, the rest from the fixed-cell font\nBDFTYPE latin.bdf;\r\n"
    "DYNAMIC hz16.nff 2 18 ; moved down\nGRAYTYPE g.gry/1/1 5 5\nMIXTYPE other.mix\n";

TEST(MixListInputs, CutsLongLinesAndRandomBytesAreReadSafely) {
    for (size_t n = 0; n <= kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n)), 0) << n;
    // Every single-byte deletion; n stays below size so that substr(n + 1) never throws.
    for (size_t n = 0; n < kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n) + kGood.substr(n + 1)), 0) << n;
    // The length argument of 12 is needed: the const char* constructor would stop at the embedded
    // NUL.
    const std::string soup[] = {
        std::string(1000, ' '), std::string(1000, ';'), std::string(1000, '\n'),
        "NATIVE " + std::string(600, 'a') + " 1 2\n", "NATIVE a 1 2 3 4 5 6 7 8 9 10 11 12 13\n",
        "NATIVE a.nff 99999999999999999999 -99999999999999999999\n", std::string("NATIVE a\0b c", 12),
    };
    for (const auto& s : soup) EXPECT_EQ(Feed(s), 0);
    // Fixed seed, so runs repeat.
    std::mt19937 rng(3464);
    const char* pieces[] = {"NATIVE", "DYNAMIC", "BDFTYPE", "MIXTYPE", " ", " a.nff", " -2", " 18", ";", "\n", "\r"};
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        // 0 to 29 pieces.
        const int count = static_cast<int>(rng() % 30);
        for (int p = 0; p < count; ++p) {
            // About one in five pieces is a random byte.
            if (rng() % 5 == 0) {
                s.push_back(static_cast<char>(rng()));
            } else {
                s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            }
        }
        EXPECT_EQ(Feed(s), 0);
    }
}

}  // namespace
