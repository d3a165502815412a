// Searching, settings from the environment, paths and character conversion.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "corelib.h"
#include "pc.h"
#include "tolva.h"
#include "support/EnvValue.h"

namespace {

// A three-way comparison without subtraction, so no pair of ints can overflow. It returns -1, 0 or
// 1.
int compare_ints(const void* key, const void* element) {
    const int a = *static_cast<const int*>(key);
    const int b = *static_cast<const int*>(element);
    return (a > b) - (a < b);
}

TEST(TolvaSearch, FindsEqualElementsOnly) {
    const int table[] = {2, 4, 6, 8, 10};
    struct Case {
        int key;
        int index;  // -1: not found
    };
    // Keys below, between and above the sorted table all miss.
    const Case cases[] = {{2, 0}, {6, 2}, {10, 4}, {8, 3}, {1, -1}, {5, -1}, {11, -1}};
    for (const Case& c : cases) {
        // The arguments are the key, the table, the element count, the element size and the
        // comparator. A match returns the address of the equal element.
        void* found = Tolva_Search(&c.key, table, 5, sizeof(int), compare_ints);
        if (c.index < 0) {
            EXPECT_EQ(found, nullptr) << "key " << c.key;
        } else {
            EXPECT_EQ(found, &table[c.index]) << "key " << c.key;
        }
    }
    const int key = 2;
    // With a count of zero nothing is compared and the result is null.
    EXPECT_EQ(Tolva_Search(&key, table, 0, sizeof(int), compare_ints), nullptr);
}

TEST(TolvaSearch, NearEndsBesideWhereTheKeyWouldGo) {
    const int five[] = {2, 4, 6, 8, 10};
    const int four[] = {10, 20, 30, 40};
    const int one[] = {7};
    struct Case {
        const int* table;
        uint32_t count;
        int key;
        int index;  // element the search ends on
        int sign;   // sign of the last comparison
    };
    // Worked by hand with the midpoint (low + high) / 2 over [low, high).
    const Case cases[] = {
        {five, 5, 6, 2, 0},   {five, 5, 2, 0, 0},  {five, 5, 10, 4, 0}, {five, 5, 1, 0, -1},
        {five, 5, 11, 4, 1},  {five, 5, 5, 1, 1},  {five, 5, 7, 3, -1}, {four, 4, 25, 1, 1},
        {four, 4, 45, 3, 1},  {four, 4, 5, 0, -1}, {four, 4, 35, 3, -1}, {one, 1, 3, 0, -1},
        {one, 1, 9, 0, 1},    {one, 1, 7, 0, 0},
    };
    // The search ends on the last element it compared. Worked example for key 7 in five: mid 2
    // holds 6 and 7 > 6, giving [3,5); mid 4 holds 10 and 7 < 10, giving [3,4); mid 3 holds 8 and
    // 7 < 8, giving [3,3). It ends on index 3 with sign -1.
    for (const Case& c : cases) {
        // The 99 sentinel shows the last comparison is always written.
        int32_t last = 99;
        void* ended = Tolva_Search_Near(&c.key, c.table, c.count, sizeof(int), compare_ints, &last);
        EXPECT_EQ(ended, &c.table[c.index]) << "key " << c.key;
        // Only the sign is compared, so comparators that return any magnitude would also pass.
        EXPECT_EQ((last > 0) - (last < 0), c.sign) << "key " << c.key;
    }
    const int key = 3;
    int32_t last = 99;
    EXPECT_EQ(Tolva_Search_Near(&key, five, 0, sizeof(int), compare_ints, &last), nullptr);
    // Traced for key 3: it compares against 6, then 4, then 2, and ends on five[0]. The search
    // still runs when there is no place to store the sign.
    EXPECT_EQ(Tolva_Search_Near(&key, five, 5, sizeof(int), compare_ints, nullptr), &five[0]);  // last may be null
}

TEST(PcSettings, ScreenSize) {
    struct Case {
        const char* value;  // null: unset
        int32_t width;
        int32_t height;
    };
    // Only digits, then x or X, then digits are accepted, with each side from 1 to 16384 and
    // leading zeros allowed. Spaces, signs, a zero side, a third part, another separator or an
    // overflowing number all give the 800x480 default.
    const Case cases[] = {
        {nullptr, 800, 480},       {"", 800, 480},           {"1024x600", 1024, 600},
        {"1024X600", 1024, 600},   {"16384x1", 16384, 1},    {"16385x600", 800, 480},
        {"0x480", 800, 480},       {"1024x0", 800, 480},     {"1024x", 800, 480},
        {"x600", 800, 480},        {"1024x600x2", 800, 480}, {" 1024x600", 800, 480},
        {"1024x600 ", 800, 480},   {"+1024x600", 800, 480},  {"-1024x600", 800, 480},
        {"99999999999x1", 800, 480}, {"1024*600", 800, 480}, {"abc", 800, 480},
        {"0640x0480", 640, 480},
    };
    for (const Case& c : cases) {
        EnvValue screen("VFW_SCREEN", c.value);
        EXPECT_EQ(PC_Get_Screen_Width(), c.width) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(PC_Get_Screen_Height(), c.height) << (c.value ? c.value : "(unset)");
    }
}

TEST(PcSettings, LayoutVariant) {
    struct Case {
        const char* value;
        int32_t expected;
    };
    // A decimal int32 with an optional sign is accepted. Out-of-range values, surrounding spaces,
    // trailing letters, a lone or doubled sign and hex all give 0.
    const Case cases[] = {
        {nullptr, 0}, {"", 0},   {"3", 3},   {"-2", -2},  {"+4", 4},     {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN}, {"2147483648", 0}, {"3a", 0}, {" 3", 0}, {"3 ", 0},
        {"+-1", 0},   {"-", 0},  {"+", 0},   {"0x10", 0},
    };
    for (const Case& c : cases) {
        EnvValue variant("VFW_LAYOUT_VARIANT", c.value);
        EXPECT_EQ(PC_Get_Layout_Variant(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(PcSettings, WindowTitleIsUtf16) {
    struct Case {
        const char* value;
        std::vector<uint16_t> expected;  // with the terminator
    };
    // The setting is UTF-8 and comes back as UTF-16. The four-byte sequence becomes the surrogate
    // pair 0xD83D 0xDE00, and an unset or empty setting gives the default title.
    const Case cases[] = {
        {nullptr, {'Q', 'R', 'N', '0', '6', 0}},
        {"", {'Q', 'R', 'N', '0', '6', 0}},
        {"Ab\xE4\xB8\xAD", {'A', 'b', 0x4E2D, 0}},
        {"\xF0\x9F\x98\x80!", {0xD83D, 0xDE00, '!', 0}},
    };
    for (const Case& c : cases) {
        EnvValue title("VFW_WINDOW_TITLE", c.value);
        const uint16_t* text = PC_Get_Window_Title();
        ASSERT_NE(text, nullptr);
        // Reads exactly as many units as the expected list holds, terminator included.
        std::vector<uint16_t> got(text, text + c.expected.size());
        EXPECT_EQ(got, c.expected) << (c.value ? c.value : "(unset)");
    }
}

// The EXPECT lets the caller's loop go on to the next case even if a call fails.
std::string root_path() {
    char buffer[TOLVA_PATH_MAX];
    EXPECT_EQ(Tolva_Get_Root_Path(buffer), TOLVA_OK);
    return buffer;
}

TEST(TolvaPaths, RootHasNoTrailingSlash) {
    const std::string bundled = VFW_BUILD_DATA_DIR;  // exists while running from the build
    struct Case {
        const char* value;
        std::string expected;
    };
    // Any number of trailing slashes is removed, and a relative path is kept as it is. Unset or
    // empty falls back to the build's data directory.
    const Case cases[] = {
        {nullptr, bundled}, {"", bundled}, {"/opt/qrn", "/opt/qrn"}, {"/opt/qrn/", "/opt/qrn"},
        {"/opt/qrn///", "/opt/qrn"}, {"relative/dir", "relative/dir"},
    };
    for (const Case& c : cases) {
        EnvValue root("VFW_ROOT", c.value);
        EXPECT_EQ(root_path(), c.expected) << (c.value ? c.value : "(unset)");
    }
    // A null buffer is refused.
    EXPECT_EQ(Tolva_Get_Root_Path(nullptr), TOLVA_ERROR);
}

TEST(TolvaPaths, LongRootIsCutToTheBuffer) {
    // The 401-character root is longer than the buffer. The result is cut to TOLVA_PATH_MAX - 1
    // characters plus a terminator, and every byte from TOLVA_PATH_MAX on must keep 0x7F.
    const std::string long_root = "/" + std::string(400, 'r');
    EnvValue root("VFW_ROOT", long_root.c_str());
    char buffer[TOLVA_PATH_MAX + 40];
    std::memset(buffer, 0x7F, sizeof buffer);
    ASSERT_EQ(Tolva_Get_Root_Path(buffer), TOLVA_OK);
    EXPECT_EQ(std::string(buffer), long_root.substr(0, TOLVA_PATH_MAX - 1));
    for (size_t i = TOLVA_PATH_MAX; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x7F) << "written past at " << i;
}

TEST(TolvaPaths, FontFolderEndsWithOneSlash) {
    // The folder always ends in exactly one slash, whether the setting has none, one or several.
    const std::string bundled = std::string(VFW_BUILD_DATA_DIR) + "/fonts/";
    struct Case {
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, bundled}, {"", bundled}, {"/usr/share/f", "/usr/share/f/"}, {"/usr/share/f/", "/usr/share/f/"},
        {"/usr/share/f///", "/usr/share/f/"},
    };
    for (const Case& c : cases) {
        EnvValue fonts("VFW_FONT_DIR", c.value);
        EXPECT_EQ(std::string(Tolva_Get_Base_Path()), c.expected) << (c.value ? c.value : "(unset)");
    }
}

// Converts into a buffer of the given capacity and trims it to the returned count, so a refusal (a
// count of 0) gives an empty vector.
std::vector<uint16_t> to_wide(uint32_t code_page, const char* text, int32_t length, int32_t capacity = 64) {
    std::vector<uint16_t> buffer(static_cast<size_t>(capacity));
    const int32_t written = Core_Multi_Byte_To_Wide(code_page, 0, text, length, buffer.data(), capacity);
    buffer.resize(static_cast<size_t>(written));
    return buffer;
}

TEST(CoreText, ConvertsToUtf16) {
    struct Case {
        uint32_t code_page;
        const char* text;
        int32_t length;
        std::vector<uint16_t> expected;
    };
    // A length of -1 converts through the terminator and includes it in the output. Code page 0
    // gives the same result as 936 here. An invalid byte, a cut-off character, an overlong
    // sequence or an encoded surrogate becomes 0xFFFD per bad unit, as each case shows. An
    // embedded zero inside an explicit length is kept.
    const Case cases[] = {
        {936, "Hi, 1!", -1, {'H', 'i', ',', ' ', '1', '!', 0}},
        {936, "ab", 2, {'a', 'b'}},
        {936, "\xD6\xD0\xCE\xC4", 4, {0x4E2D, 0x6587}},
        {0, "\xD6\xD0\xCE\xC4", -1, {0x4E2D, 0x6587, 0}},
        {936, "A\xFF" "B", 3, {'A', 0xFFFD, 'B'}},
        {936, "A\x80" "B", 3, {'A', 0x20AC, 'B'}},  // code page 936 has the euro sign at 0x80
        {936, "\xD6\xD0" "A\xD6", 4, {0x4E2D, 'A', 0xFFFD}},  // a character cut off at the end
        {936, "a\0b", 3, {'a', 0, 'b'}},
        {65001, "\xE4\xB8\xAD" "x", -1, {0x4E2D, 'x', 0}},
        {65001, "\xF0\x9F\x98\x80", 4, {0xD83D, 0xDE00}},
        {65001, "\xC0\xAF" "a", 3, {0xFFFD, 0xFFFD, 'a'}},  // overlong '/'
        {65001, "\xED\xA0\x80", 3, {0xFFFD, 0xFFFD, 0xFFFD}},  // an encoded surrogate
        {65001, "\xE4\xB8", 2, {0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_wide(c.code_page, c.text, c.length), c.expected) << "code page " << c.code_page;
    }
    uint16_t via_tolva[4] = {};
    // Returns the number of units written, as the core call does.
    EXPECT_EQ(Tolva_To_Wide(0, 0, "\xD6\xD0\xCE\xC4", 4, via_tolva, 4), 2);
    EXPECT_EQ(via_tolva[0], 0x4E2D);
    EXPECT_EQ(via_tolva[1], 0x6587);
}

TEST(CoreText, RefusedConversionsWriteNothing) {
    struct Case {
        uint32_t code_page;
        const char* text;
        int32_t length;
        int32_t capacity;
    };
    // Each refusal must leave all eight units at 0x7777: there is no partial output, even when
    // some characters would fit.
    const Case cases[] = {
        {936, "abc", -1, 3},  // the terminator does not fit
        {936, "\xD6\xD0\xCE\xC4", 4, 1},
        {1252, "abc", 3, 8},  // unknown code page
        {936, nullptr, 3, 8},
        {936, "abc", 0, 8},
        {936, "abc", -2, 8},
        {936, "abc", 3, 0},
    };
    for (const Case& c : cases) {
        uint16_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), 0x7777);
        EXPECT_EQ(Core_Multi_Byte_To_Wide(c.code_page, 0, c.text, c.length, buffer, c.capacity), 0)
            << "code page " << c.code_page << " capacity " << c.capacity;
        for (uint16_t unit : buffer) EXPECT_EQ(unit, 0x7777);
    }
}

TEST(CoreText, WideToUtf8) {
    const uint16_t text[] = {'a', 0x4E2D, 0xD83D, 0xDE00, 0};
    char buffer[16];
    // 'a' takes 1 byte, 0x4E2D takes 3, and the surrogate pair becomes one 4-byte sequence, 8 in
    // all. The count leaves out the terminator.
    EXPECT_EQ(Core_Wide_To_Utf8(text, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(Core_Wide_To_Utf8(text, buffer, 8), -1);  // 8 bytes and the terminator need 9

    const uint16_t lone[] = {0xDC00, 'z', 0xD800, 0};
    // Each lone surrogate becomes the 3-byte replacement character: 3 + 1 + 3 = 7.
    EXPECT_EQ(Core_Wide_To_Utf8(lone, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "\xEF\xBF\xBDz\xEF\xBF\xBD");
    EXPECT_EQ(Core_Wide_To_Utf8(nullptr, buffer, sizeof buffer), -1);
}

}  // namespace
