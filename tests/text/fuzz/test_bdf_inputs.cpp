// Hostile BDF files through the fuzz target: a good font cut anywhere or missing a byte, keyword soup
// with extreme numbers, overlong lines and random bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

// Declared here and called directly, so each hostile input below runs once through the BDF fuzz
// target, which must return 0 every time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Passes the string's bytes with their length, so embedded NUL bytes reach the target and nothing
// depends on a terminator.
int Feed(const std::string& s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Three characters: an 'A', a 16-wide code with a negative box offset, and a space with an empty
// box and no rows.
const std::string kGood =
    "STARTFONT 2.1\nFONT \"a b\"\nFONTBOUNDINGBOX 16 16 0 -2\nSTARTPROPERTIES 1\nFONT_ASCENT 14\nENDPROPERTIES\n"
    "CHARS 3\nDWIDTH 8 0\nSTARTCHAR A\nENCODING 65\nBBX 6 9 1 0\nBITMAP\n30\n48\n84\n84\nFC\n84\n84\n84\n84\nENDCHAR\n"
    "STARTCHAR hz\nENCODING 45217\nDWIDTH 16 0\nBBX 16 2 0 -2\nBITMAP\nFFFF\n8001\nENDCHAR\n"
    "STARTCHAR sp\nENCODING 32\nBBX 0 0 0 0\nBITMAP\nENDCHAR\nENDFONT\n";

TEST(BdfInputs, CutsSoupLongLinesAndRandomBytesAreReadSafely) {
    // Every prefix, from the empty input up to and including the whole font.
    for (size_t n = 0; n <= kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n)), 0) << n;
    // Every single-byte deletion; n stops below size because substr(n + 1) throws once its start
    // passes the string's length.
    for (size_t n = 0; n < kGood.size(); ++n) EXPECT_EQ(Feed(kGood.substr(0, n) + kGood.substr(n + 1)), 0) << n;
    // Counts and boxes at int limits or negative, extra BITMAP lines, numbers past the int and
    // double ranges, a 600-digit row, an unclosed quote, ENDCHAR with no character open, and a NUL
    // inside a row.
    const std::string soup[] = {
        "CHARS 2147483647\nSTARTCHAR a\nBBX 2147483647 2147483647 0 0\nBITMAP\nFF\nENDCHAR\n",
        "CHARS -5\nSTARTCHAR a\nBBX -8 -8 0 0\nBITMAP\nFF\nENDCHAR\n",
        "CHARS 9\nSTARTCHAR a\nBBX 8 1 0 0\nBITMAP\nFF\nFF\nFF\nBITMAP\nFF\nFF\nBBX 16 1 0 0\nFFFF\nENDCHAR\n",
        "CHARS 9\nFONTBOUNDINGBOX 2147483647 2147483647 -2147483648 2147483647\nSTARTPROPERTIES\nENDPROPERTIES\n"
        "STARTCHAR a\nENCODING 99999999999999999999\nDWIDTH 1e308 -1e999\nBBX 1 1 2147483647 -2147483648\nENDCHAR\n",
        "CHARS 9\nSTARTCHAR a\nDWIDTH 0e999999 nan\nBBX 8 1 0 0\nBITMAP\n" + std::string(600, 'F') + "\nENDCHAR\n",
        "CHARS 9\nSTARTCHAR \"" + std::string(300, ' ') + "\nENCODING 1\nENDCHAR\n",
        "CHARS 9\nENDCHAR\nBITMAP\nFF\nENDCHAR\nENCODING 5\nBBX 8 8 0 0\nENDCHAR\n",
        std::string(1000, '\n'), std::string(1000, ' '), std::string(1000, '"'),
        "CHARS 9\nSTARTCHAR a\nBBX 8 1 0 0\nBITMAP\nF" + std::string(1, '\0') + "F\nENDCHAR\n",
    };
    for (const auto& s : soup) EXPECT_EQ(Feed(s), 0);
    // Fixed seed, so the 3000 random inputs are the same on every run and a failure can be
    // replayed.
    std::mt19937 rng(3353);
    const char* pieces[] = {"STARTCHAR x\n", "ENCODING ", "BBX ", "BITMAP\n", "ENDCHAR\n", "CHARS ", "DWIDTH ",
                            "STARTPROPERTIES\n", "ENDPROPERTIES\n", "FONTBOUNDINGBOX ", "FF", "-", "9", " ", "\n",
                            "\r\n", "\""};
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        // Between 0 and 39 pieces per input.
        const int count = static_cast<int>(rng() % 40);
        for (int p = 0; p < count; ++p) {
            // About one piece in five is a single random byte (the low 8 bits of the draw); the
            // rest are keyword fragments.
            if (rng() % 5 == 0) {
                s.push_back(static_cast<char>(rng()));
            } else {
                // Chooses among all 17 fragments.
                s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            }
        }
        EXPECT_EQ(Feed(s), 0);
    }
}

}  // namespace
