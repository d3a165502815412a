// Host colour indices mapped to painter indices through a host colour table.
#include <gtest/gtest.h>

#include "layers/ColorMapping.h"

using namespace vfw;

TEST(ColorMappingTest, HostIndices) {
    ColorTableEntry entries[3] = {};
    entries[0] = {7, 0, 1, {}};  // shared
    entries[2] = {9, 0, 2, {}};  // private; entry 1 is free
    ColorTable table{3, 2, 0, entries};
    struct Case {
        const ColorTable* table;
        int32_t host;
        bool mapped;
        int32_t painter;
    };
    const Case cases[] = {
        {nullptr, 0x405, true, 5},     // direct, no table needed
        {&table, 0x400, true, 0},      // direct index 0
        {&table, 0x7fffffff, true, 0x7ffffbff},  // direct: the bit is taken away, nothing else
        {&table, 0, true, 7},
        {&table, 2, true, 9},
        {&table, 1, false, -1},        // free entry
        {&table, 3, false, -1},        // not below the capacity
        {&table, -1, false, -1},       // negative, even with the direct bit
        {&table, INT32_MIN | 0x400, false, -1},
        {nullptr, 0, false, -1},       // no table
    };
    for (const Case& c : cases) {
        int32_t out = -1;
        EXPECT_EQ(MapColorIndex(c.table, c.host, &out), c.mapped) << c.host;
        EXPECT_EQ(out, c.painter) << c.host;
    }
    ColorTable no_entries{3, 0, 0, nullptr};
    int32_t out = -1;
    EXPECT_FALSE(MapColorIndex(&no_entries, 0, &out));
}
