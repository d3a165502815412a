// Reading GB2312/GBK codes from bytes, and the single- and double-byte table indices.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "text/CharCodes.h"

namespace {

using namespace vfw;

std::vector<uint32_t> Codes(const std::vector<uint8_t>& bytes, int32_t length) {
    std::vector<uint32_t> codes;
    int32_t pos = 0;
    uint32_t code = 0;
    while (ReadCharCode(bytes.data(), length, &pos, &code)) codes.push_back(code);
    return codes;
}

TEST(CharCodes, OneAndTwoByteCodesAndALeadByteAtTheEnd) {
    const std::vector<uint8_t> text = {0x41, 0xB0, 0xA1, 0x42};
    EXPECT_EQ(Codes(text, 4), (std::vector<uint32_t>{0x41, 0xB0A1, 0x42}));
    // The lead byte is the last of the text: it ends the text without a code, even though the
    // buffer holds a byte after it.
    EXPECT_EQ(Codes(text, 2), (std::vector<uint32_t>{0x41}));
    EXPECT_EQ(Codes(text, 1), (std::vector<uint32_t>{0x41}));
    EXPECT_TRUE(Codes(text, 0).empty());
    EXPECT_TRUE(Codes(text, -5).empty());
    EXPECT_EQ(Codes({0xFF, 0xFF, 0x80}, 3), (std::vector<uint32_t>{0xFFFF}));
}

TEST(CharCodes, DoubleByteIndicesOfTheWorkedCodes) {
    struct Case {
        uint32_t code;
        int32_t index;
    };
    const Case cases[] = {
        {0xA1A1, 6176},  // (0xA1 - 0x81) * 190 + 63 + (0xA1 - 0x80)
        {0x8140, 0},     {0x817E, 62},   {0x8180, 63},  {0x81FE, 189}, {0x8240, 190},
        {0xF7FE, (0xF7 - 0x81) * 190 + 189}, {0xFEFE, 23939},
        {0x817F, -1},    {0x81FF, -1},   {0x8040, -1},  {0xFF40, -1},  {0x813F, -1},
        {0x41, -1},      {0x10000 + 0x8140, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(DbcsIndex(c.code), c.index) << std::hex << c.code;
}

// Walking every lead and trail in code order, the codes that have an index get 0, 1, 2, ... with
// no gap and no repeat, and exactly 23940 of them.
TEST(CharCodes, DoubleByteIndicesNumberTheTableWithoutGaps) {
    int32_t next = 0;
    for (uint32_t lead = 0x80; lead <= 0xFF; ++lead) {
        for (uint32_t trail = 0; trail <= 0xFF; ++trail) {
            const bool has_index =
                lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
            const int32_t index = DbcsIndex(lead * 256 + trail);
            if (has_index) {
                ASSERT_EQ(index, next) << std::hex << lead << " " << trail;
                ++next;
            } else {
                ASSERT_EQ(index, -1) << std::hex << lead << " " << trail;
            }
        }
    }
    EXPECT_EQ(next, kDbcsCount);
    EXPECT_EQ(kDbcsCount, 23940);
}

TEST(CharCodes, SingleByteIndices) {
    EXPECT_EQ(SbcsIndex(32), 0);
    EXPECT_EQ(SbcsIndex('A'), 33);
    EXPECT_EQ(SbcsIndex(127), 95);
    for (uint32_t code : {0u, 9u, 10u, 13u, 31u, 128u, 0xB0A1u}) EXPECT_EQ(SbcsIndex(code), -1) << code;
}

}  // namespace
