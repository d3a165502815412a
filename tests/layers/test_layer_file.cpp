// The layer-configuration file: where layermanager.xml lies, how it is read into memory, the value
// forms of its attributes and the scanner's grammar of groups and layers (through a sink that
// records what it is told and refuses on request).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "layers/LayerFile.h"
#include "support/AllocatorFixture.h"
#include "platform/Memory.h"
#include "support/EnvValue.h"

namespace {

using namespace vfw;
namespace fs = std::filesystem;

// ---- value forms ----

TEST(LayerFileValues, DecimalTakesBlanksOneSignAndDigitsAndWraps) {
    EXPECT_EQ(ReadDecimal("42"), 42);
    EXPECT_EQ(ReadDecimal("  \t-17"), -17);
    EXPECT_EQ(ReadDecimal("+5"), 5);
    // Digits stop at the first non-digit, so "12ab" and "12 3" both read 12.
    EXPECT_EQ(ReadDecimal("12ab"), 12);
    EXPECT_EQ(ReadDecimal("12 3"), 12);
    EXPECT_EQ(ReadDecimal("abc"), 0);
    EXPECT_EQ(ReadDecimal(""), 0);
    EXPECT_EQ(ReadDecimal("-"), 0);
    EXPECT_EQ(ReadDecimal("+-5"), 0);  // one sign only
    EXPECT_EQ(ReadDecimal("- 5"), 0);
    // Null reads as 0, just like text without digits.
    EXPECT_EQ(ReadDecimal(nullptr), 0);
    // Overflow is not detected: the value wraps modulo 2^32.
    EXPECT_EQ(ReadDecimal("2147483647"), INT32_MAX);
    // 2147483648 wraps to INT32_MIN. The negative form negates that wrapped value and lands on
    // INT32_MIN again.
    EXPECT_EQ(ReadDecimal("2147483648"), INT32_MIN);
    EXPECT_EQ(ReadDecimal("-2147483648"), INT32_MIN);
    // 4294967296 is exactly 2^32, so it wraps to 0, and one more gives 1.
    EXPECT_EQ(ReadDecimal("4294967296"), 0);
    EXPECT_EQ(ReadDecimal("4294967297"), 1);
    // 99999999999 - 23 × 4294967296 = 1215752191, the value left after wrapping.
    EXPECT_EQ(ReadDecimal("99999999999"), static_cast<int32_t>(static_cast<uint32_t>(99999999999ULL % 4294967296ULL)));
    EXPECT_EQ(ReadDecimal(std::string(1000, '9').c_str()),
              static_cast<int32_t>([] {
                  // The reference applies the same unsigned ×10 + digit step 1000 times, so the
                  // test expects exactly the scanner's wrapping.
                  uint32_t v = 0;
                  for (int i = 0; i < 1000; ++i) v = v * 10u + 9u;
                  return v;
              }()));
}

TEST(LayerFileValues, AttributePatternIsNameEqualsQuoteCaseSensitive) {
    int32_t v = -1;
    EXPECT_TRUE(FindDecimalAttribute("<Surface w=\"800\" h=\"480\"", "w", &v));
    EXPECT_EQ(v, 800);
    EXPECT_TRUE(FindDecimalAttribute("<Surface w=\"800\" h=\"480\"", "h", &v));
    EXPECT_EQ(v, 480);
    v = -1;
    EXPECT_FALSE(FindDecimalAttribute("<Surface W=\"800\"", "w", &v));   // case-sensitive
    EXPECT_FALSE(FindDecimalAttribute("<Surface w = \"800\"", "w", &v)); // no blanks around '='
    EXPECT_FALSE(FindDecimalAttribute("<Surface w='800'", "w", &v));     // double quotes only
    EXPECT_FALSE(FindDecimalAttribute("<Surface w=\"", "x", &v));
    EXPECT_FALSE(FindDecimalAttribute("w=", "w", &v));                   // pattern cut by the end
    EXPECT_EQ(v, -1);                                                    // absent: left as it was
    // A substring search: the first name=" anywhere, also inside a longer name.
    EXPECT_TRUE(FindDecimalAttribute("<Surface depth=\"16\" h=\"480\"", "h", &v));
    EXPECT_EQ(v, 16);
    // "w=x" has no quote, so the first full pattern is w="7". The later w="8" is never read.
    EXPECT_TRUE(FindDecimalAttribute("w w=x w=\"7\" w=\"8\"", "w", &v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(FindDecimalAttribute("w=\"\"", "w", &v));  // present without digits: 0
    EXPECT_EQ(v, 0);
    // The result points into the given text just past the opening quote, so it runs on to the
    // text's end.
    EXPECT_STREQ(FindAttributeValue("a id=\"VIEW\">", "id"), "VIEW\">");
    EXPECT_EQ(FindAttributeValue("a id=VIEW", "id"), nullptr);
}

TEST(LayerFileValues, HexColorReadsUpperCaseDigitsAfterTheZeroX) {
    uint32_t c = 77;
    // Resets the output to 77 before each call, so a failed lookup shows the value left untouched.
    auto color = [&c](const char* text) {
        c = 77;
        return FindHexColorAttribute(text, "ClearColor", &c);
    };
    EXPECT_TRUE(color("ClearColor=\"0x1F\""));
    EXPECT_EQ(c, 31u);
    EXPECT_TRUE(color("ClearColor=\"0x1f\""));  // a lower-case letter ends the number
    EXPECT_EQ(c, 1u);
    EXPECT_TRUE(color("ClearColor=\"0xff\""));
    EXPECT_EQ(c, 0u);
    EXPECT_TRUE(color("ClearColor=\"0x\""));
    EXPECT_EQ(c, 0u);
    EXPECT_TRUE(color("ClearColor=\"0xFF00FF00\""));
    EXPECT_EQ(c, 0xFF00FF00u);
    // Each digit shifts the value left by 4 bits; nine digits push the leading 1 out.
    EXPECT_TRUE(color("ClearColor=\"0x123456789\""));  // nine digits: the low 32 bits
    EXPECT_EQ(c, 0x23456789u);
    // Twenty F digits leave the low 32 bits all ones.
    EXPECT_TRUE(color("ClearColor=\"0xFFFFFFFFFFFFFFFFFFFF\""));
    EXPECT_EQ(c, 0xFFFFFFFFu);
    // 'G' is no hex digit and ends the number after ABCDEF.
    EXPECT_TRUE(color("ClearColor=\"0xABCDEFG\""));
    EXPECT_EQ(c, 0xABCDEFu);
    EXPECT_FALSE(color("ClearColor=\"#FF\""));  // the pattern includes 0x
    EXPECT_EQ(c, 77u);
    // Only a lower-case x is part of the pattern.
    EXPECT_FALSE(color("ClearColor=\"0XFF\""));
    EXPECT_FALSE(color("ClearColor=\"FF\""));
    EXPECT_FALSE(color("clearcolor=\"0xFF\""));
    // The text ends inside the pattern, so nothing is found and 77 remains.
    EXPECT_FALSE(color("ClearColor=\"0"));
    EXPECT_EQ(c, 77u);
    // The first place where the whole pattern stands.
    EXPECT_TRUE(color("ClearColor=\"#1\" ClearColor=\"0x2\""));
    EXPECT_EQ(c, 2u);
}

// A name matches when the value starts with it, in any case. Among the matches the longest
// decides, and no match gives 5.
TEST(LayerFileValues, PixelFormatLongestCaseInsensitivePrefixWinsElseFive) {
    EXPECT_EQ(PixelFormatCode("RGB565"), 1);
    EXPECT_EQ(PixelFormatCode("rgb555"), 2);
    EXPECT_EQ(PixelFormatCode("argb1555"), 3);
    EXPECT_EQ(PixelFormatCode("RGB888"), 4);  // RGB888 and RGB both match: the same code
    EXPECT_EQ(PixelFormatCode("RGB"), 4);
    EXPECT_EQ(PixelFormatCode("ARGB8888"), 5);
    EXPECT_EQ(PixelFormatCode("rgba"), 5);   // RGBA beats RGB
    EXPECT_EQ(PixelFormatCode("RGBA8888"), 5);
    EXPECT_EQ(PixelFormatCode("INDEX"), 6);
    EXPECT_EQ(PixelFormatCode("INDEX8"), 6);
    EXPECT_EQ(PixelFormatCode("index4"), 7);  // INDEX4 beats INDEX
    EXPECT_EQ(PixelFormatCode("RGB565X"), 1);  // the value may go on after the name; RGB565 beats RGB
    EXPECT_EQ(PixelFormatCode("RGB565\" double=\"true"), 1);
    // RGB5 is too short for RGB565 and RGB555, so only RGB matches.
    EXPECT_EQ(PixelFormatCode("RGB5"), 4);      // only RGB matches
    // "INDEX2" matches neither INDEX4 nor INDEX8 in full, so INDEX gives 6.
    EXPECT_EQ(PixelFormatCode("INDEX2"), 6);
    // No match: the default 5. "ARGB" is shorter than both ARGB names; ARGB8888 and RGBA can never
    // match the same value (their first letters differ), so longest-match only decides among RGB*,
    // INDEX* and the like.
    EXPECT_EQ(PixelFormatCode("ARGB"), 5);
    EXPECT_EQ(PixelFormatCode("YUV"), 5);
    EXPECT_EQ(PixelFormatCode("RG"), 5);
    // No blanks are skipped before the name.
    EXPECT_EQ(PixelFormatCode(" RGB565"), 5);
    EXPECT_EQ(PixelFormatCode(""), 5);
    EXPECT_EQ(PixelFormatCode(nullptr), 5);
}

TEST(LayerFileValues, GroupNamesFirstCaseInsensitivePrefixMatch) {
    // The names are tried in the order CURSOR, FIXED, GUIDE, ASSISTANT, VIEW, and the index of the
    // first whose letters start the value is returned.
    EXPECT_EQ(GroupIndexOfName("CURSOR"), 0);
    EXPECT_EQ(GroupIndexOfName("fixed"), 1);
    EXPECT_EQ(GroupIndexOfName("Guide\">"), 2);
    EXPECT_EQ(GroupIndexOfName("ASSISTANT"), 3);
    EXPECT_EQ(GroupIndexOfName("view2"), 4);
    EXPECT_EQ(GroupIndexOfName("CURS"), -1);  // shorter than the name
    EXPECT_EQ(GroupIndexOfName("VIE"), -1);
    EXPECT_EQ(GroupIndexOfName(" VIEW"), -1);
    EXPECT_EQ(GroupIndexOfName(""), -1);
    EXPECT_EQ(GroupIndexOfName(nullptr), -1);
}

// ---- location ----

TEST(LayerFilePath, RootScreenConfigurationAndLayoutMakeThePath) {
    EnvValue root("VFW_ROOT", "/tmp/x");
    EnvValue screen("VFW_SCREEN", "800x480");
    EnvValue layout("VFW_LAYOUT_VARIANT", "0");
    char path[kLayerFilePathSize];
    LayerFilePath("GDI", path);
    // Root, "ViewCFG", the screen size without its 'x' (800x480 gives 800480), then the
    // configuration name, the layout number and "layermanager.xml". Backslashes separate the
    // parts. Layout variant 0 gives _1.
    EXPECT_STREQ(path, "/tmp/x\\ViewCFG\\800480\\NORMAL_1_layermanager.xml");
    LayerFilePath("AU1200", path);
    EXPECT_STREQ(path, "/tmp/x\\ViewCFG\\800480\\AU1200_1_layermanager.xml");
    LayerFilePath("S3C2443", path);
    // S3C2443 keeps its seventh character after NORMAL is copied over the first six, giving
    // NORMAL3.
    EXPECT_STREQ(path, "/tmp/x\\ViewCFG\\800480\\NORMAL3_1_layermanager.xml");
    {
        EnvValue second("VFW_LAYOUT_VARIANT", "1");
        LayerFilePath("GDI", path);
        EXPECT_STREQ(path, "/tmp/x\\ViewCFG\\800480\\NORMAL_2_layermanager.xml");
    }
    {
        EnvValue other("VFW_LAYOUT_VARIANT", "2");  // only 1 selects the second layout
        LayerFilePath("GDI", path);
        EXPECT_STREQ(path, "/tmp/x\\ViewCFG\\800480\\NORMAL_1_layermanager.xml");
    }
    {
        EnvValue unset("VFW_LAYOUT_VARIANT", nullptr);
        EnvValue wide("VFW_SCREEN", "1024x600");
        EnvValue slash("VFW_ROOT", "/tmp/x/");  // the platform gives the root without a trailing '/'
        LayerFilePath("GDI", path);
        // With the variant unset the layout is 1, and 1024x600 becomes 1024600.
        EXPECT_STREQ(path, "/tmp/x\\ViewCFG\\1024600\\NORMAL_1_layermanager.xml");
    }
}

TEST(LayerFilePath, APathThatDoesNotFitIsEmpty) {
    const std::string tail = "\\ViewCFG\\800480\\NORMAL_1_layermanager.xml";
    // 1 + (kLayerFilePathSize - 2 - tail) + tail = kLayerFilePathSize - 1 characters. That is 259,
    // and with the terminator it fills the buffer exactly.
    const std::string fits = "/" + std::string(kLayerFilePathSize - 2 - tail.size(), 'r');  // 259 characters in all
    EnvValue screen("VFW_SCREEN", "800x480");
    EnvValue layout("VFW_LAYOUT_VARIANT", nullptr);
    char path[kLayerFilePathSize];
    {
        EnvValue root("VFW_ROOT", fits);
        LayerFilePath("GDI", path);
        EXPECT_EQ(std::string(path), fits + tail);
        EXPECT_EQ(std::strlen(path), 259u);
    }
    {
        EnvValue root("VFW_ROOT", fits + "r");
        // Filled with 'z' so the empty result proves the first byte was written, not left over.
        std::memset(path, 'z', sizeof path);
        LayerFilePath("GDI", path);
        // One more root character does not fit. The result is the empty string, not a truncated
        // path.
        EXPECT_STREQ(path, "");
    }
}

TEST(LayerFilePath, ConfigurationNameCopiesSixLettersOverAnyNameButAU1200) {
    char name[kLayerFilePathSize];
    // Filled with 'z' so the zero-filling of everything after the name is visible.
    std::memset(name, 'z', sizeof name);
    LayerConfigName("GDI", name);
    EXPECT_STREQ(name, "NORMAL");
    for (size_t i = 6; i < sizeof name; ++i) ASSERT_EQ(name[i], '\0') << i;  // zero-filled
    LayerConfigName("AU1200", name);
    EXPECT_STREQ(name, "AU1200");
    LayerConfigName("au1200", name);  // case-sensitive, whole string
    EXPECT_STREQ(name, "NORMAL");
    // Only the exact text AU1200 is kept. For AU1200X, NORMAL replaces its first six characters,
    // and the 'X' remains.
    LayerConfigName("AU1200X", name);
    EXPECT_STREQ(name, "NORMALX");
    LayerConfigName("S3C2443", name);
    EXPECT_STREQ(name, "NORMAL3");
    LayerConfigName("ABCDEF", name);
    EXPECT_STREQ(name, "NORMAL");
    LayerConfigName("", name);
    EXPECT_STREQ(name, "NORMAL");
    LayerConfigName(nullptr, name);
    EXPECT_STREQ(name, "NORMAL");
    const std::string long_name(400, 'q');
    LayerConfigName(long_name.c_str(), name);
    // 400 characters are cut to 259. NORMAL replaces the first six, leaving 253 'q's.
    EXPECT_EQ(std::string(name), "NORMAL" + std::string(259 - 6, 'q'));
}

// ---- reading ----

class LayerFileReadTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "qrn06-layers-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it writes through the string's own buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a cleanup failure from throwing in TearDown.
        fs::remove_all(root_, ignored);
        AllocatorTest::TearDown();
    }
    // The file where LayerFilePath("GDI") points on an 800x480 screen, layout 1.
    fs::path File() const { return root_ / "ViewCFG" / "800480" / "NORMAL_1_layermanager.xml"; }
    void Write(const std::string& content) const {
        fs::create_directories(File().parent_path());
        // Binary mode writes the bytes unchanged, including the zero and 0xff in the read test.
        std::ofstream out(File(), std::ios::binary);
        out << content;
    }

    fs::path root_;
    // Fixed screen and layout so that LayerFilePath("GDI") points at File().
    EnvValue screen_{"VFW_SCREEN", "800x480"};
    EnvValue layout_{"VFW_LAYOUT_VARIANT", nullptr};
};

TEST_F(LayerFileReadTest, WholeFileIsReadIntoAZeroTerminatedCoreBuffer) {
    EnvValue root("VFW_ROOT", root_.string());
    // The count of 30 covers the 22-character opening tag, the zero byte, "binary" and 0xff. The
    // embedded zero means the length must come from the file, not from strlen.
    const std::string content = std::string("<LayerGroup id=\"VIEW\">\0binary\xff", 30) + "</LayerGroup>";
    Write(content);
    char path[kLayerFilePathSize];
    LayerFilePath("GDI", path);
    ASSERT_STRNE(path, "");
    const MemoryStats before = VfwMemoryStats(MemoryCategory::Core);
    size_t length = 0;
    char* text = ReadLayerFile(path, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, content.size());
    EXPECT_EQ(std::string(text, length), content);
    EXPECT_EQ(text[length], '\0');
    const MemoryStats during = VfwMemoryStats(MemoryCategory::Core);
    // One new Core block, at least one byte longer than the file for the terminator.
    EXPECT_EQ(during.blocks, before.blocks + 1);
    EXPECT_GE(during.bytes, before.bytes + static_cast<int64_t>(content.size()) + 1);
    VfwFree(MemoryCategory::Core, text);
    // Freeing returns Core to its former byte count, so the block was the only cost.
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).bytes, before.bytes);
    char* again = ReadLayerFile(path, nullptr);  // the length is optional
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again, content.size()), content);
    VfwFree(MemoryCategory::Core, again);
}

TEST_F(LayerFileReadTest, MissingEmptyAndHugeFilesAreUnreadable) {
    EnvValue root("VFW_ROOT", root_.string());
    char path[kLayerFilePathSize];
    LayerFilePath("GDI", path);
    const MemoryStats before = VfwMemoryStats(MemoryCategory::Core);
    size_t length = 99;
    EXPECT_EQ(ReadLayerFile(path, &length), nullptr);  // missing
    // A failed read sets the length to 0 rather than leaving 99.
    EXPECT_EQ(length, 0u);
    Write("");
    length = 99;
    EXPECT_EQ(ReadLayerFile(path, &length), nullptr);  // empty
    EXPECT_EQ(length, 0u);
    Write("x");
    // One byte over kLayerFileMaxBytes, which is enough to be refused.
    fs::resize_file(File(), static_cast<uintmax_t>(kLayerFileMaxBytes) + 1);  // sparse: costs no disk
    EXPECT_EQ(ReadLayerFile(path, &length), nullptr);
    EXPECT_EQ(ReadLayerFile(nullptr, &length), nullptr);
    EXPECT_EQ(ReadLayerFile("", &length), nullptr);
    fs::remove(File());
    // A directory at the file's path: opening it does not give a readable file.
    fs::create_directories(File());  // a folder of that name
    EXPECT_EQ(ReadLayerFile(path, &length), nullptr);
    // None of the failures above leaves Core memory behind.
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).bytes, before.bytes);
}

TEST_F(LayerFileReadTest, AFileLargerThanTheAllocatorCanGiveIsUnreadable) {
    EnvValue root("VFW_ROOT", root_.string());
    Write("x");
    fs::resize_file(File(), 4096);
    // With the allocator narrowed so that a 4096-byte buffer cannot be had, the read gives null
    // rather than part of the file.
    LeaveRoom(1024);
    char path[kLayerFilePathSize];
    LayerFilePath("GDI", path);
    EXPECT_EQ(ReadLayerFile(path, nullptr), nullptr);
}

// ---- scanner ----

// Records every call as a line of text; refuses what it is told to.
class FakeSink final : public LayerFileSink {
public:
    bool GroupExists(int32_t index) override {
        log.push_back("exists " + std::to_string(index));
        // Reports only groups that BeginGroup accepted or that the test placed in existing
        // beforehand.
        return existing.count(index) > 0;
    }
    bool BeginGroup(int32_t index) override {
        log.push_back("begin " + std::to_string(index));
        if (refuse_begin.count(index)) return false;
        // Once begun, a group counts as existing, so a second group with the same id finds it.
        existing.insert(index);
        return true;
    }
    bool AddLayer(int32_t group_index, const LayerSpec& layer) override {
        ++adds;
        log.push_back("add " + std::to_string(group_index) + " order " + std::to_string(layer.order));
        // The layer is recorded before the refusal check, so refused layers still appear in log
        // and layers.
        layers.push_back(layer);
        return refuse_add.count(adds) == 0;
    }
    bool EndGroup(int32_t index) override {
        log.push_back("end " + std::to_string(index));
        return refuse_end.count(index) == 0;
    }

    std::set<int32_t> existing;      // groups that exist (BeginGroup adds to it)
    std::set<int32_t> refuse_begin;  // group indices
    std::set<int32_t> refuse_end;    // group indices
    std::set<int> refuse_add;        // 1-based numbers of AddLayer calls
    int adds = 0;
    std::vector<std::string> log;
    std::vector<LayerSpec> layers;
};

using Log = std::vector<std::string>;

// Copies into a writable, zero-terminated buffer because ScanLayerFile takes a char* to the text.
bool Scan(const std::string& text, FakeSink& sink) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return ScanLayerFile(buffer.data(), sink);
}

// The default surface is 800x480. The body goes between the surface tag and "</Layer>", where the
// id and geometry are read.
std::string Layer(const std::string& order, const std::string& surface = "w=\"800\" h=\"480\"",
                  const std::string& body = "") {
    return "<Layer order=\"" + order + "\"><Surface " + surface + "/>" + body + "</Layer>";
}

std::string Group(const std::string& id, const std::string& layers) {
    return "<LayerGroup id=\"" + id + "\">" + layers + "</LayerGroup>";
}

TEST(LayerFileScan, ATypicalFileGivesItsGroupsAndLayersInOrder) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<LayerManager>\n"
        "  <LayerGroup id=\"FIXED\">\n"
        "    <Layer order=\"0\">\n"
        "      <Surface w=\"800\" h=\"480\" format=\"RGB565\" double=\"true\" stencil=\"4\"\n"
        "               ClearColor=\"0xFF102030\"/>\n"
        "      <ID>2</ID>\n      <Visible/>\n"
        "      <Viewport x=\"16\" y=\"-8\" w=\"640\" h=\"360\"/>\n"
        "      <LayerPosition x=\"80\" y=\"60\"/>\n"
        "    </Layer>\n"
        "    <Layer order=\"1\">\n"
        "      <Surface w=\"400\" h=\"240\" format=\"ARGB8888\" double=\"2\"/>\n"
        "    </Layer>\n"
        "  </LayerGroup>\n"
        "  <LayerGroup id=\"VIEW\">\n"
        "    <Layer order=\"0\"><Surface w=\"800\" h=\"480\" format=\"INDEX8\"/><ID>0</ID></Layer>\n"
        "  </LayerGroup>\n"
        "</LayerManager>\n";
    FakeSink sink;
    EXPECT_TRUE(Scan(text, sink));
    // Each group is first checked with GroupExists, then begun, given its layers in text order,
    // and ended. FIXED is index 1 and VIEW is index 4.
    EXPECT_EQ(sink.log, (Log{"exists 1", "begin 1", "add 1 order 0", "add 1 order 1", "end 1", "exists 4", "begin 4",
                             "add 4 order 0", "end 4"}));
    ASSERT_EQ(sink.layers.size(), 3u);
    const LayerSpec& a = sink.layers[0];
    EXPECT_EQ(a.order, 0);
    // The slots are width, height, format code, buffer count, the numeric double value, stencil,
    // and clear color. double="true" gives 2 buffers and leaves slot 4 at 0.
    EXPECT_EQ(std::vector<int32_t>(a.description, a.description + 7),
              (std::vector<int32_t>{800, 480, 1, 2, 0, 4, static_cast<int32_t>(0xFF102030u)}));
    EXPECT_TRUE(a.has_plane_id);
    EXPECT_EQ(a.plane_id, 2);
    EXPECT_EQ(a.visible, 1);
    EXPECT_EQ(a.viewport_x, 16.0f);
    EXPECT_EQ(a.viewport_y, -8.0f);
    EXPECT_EQ(a.viewport_width, 640);
    EXPECT_EQ(a.viewport_height, 360);
    EXPECT_EQ(a.position_x, 80);
    EXPECT_EQ(a.position_y, 60);
    const LayerSpec& b = sink.layers[1];
    EXPECT_EQ(b.order, 1);
    // double="2" is a number, not the keyword, so there is 1 buffer and 2 goes into slot 4.
    EXPECT_EQ(std::vector<int32_t>(b.description, b.description + 7), (std::vector<int32_t>{400, 240, 5, 1, 2, 0, 0}));
    EXPECT_FALSE(b.has_plane_id);
    EXPECT_EQ(b.visible, 0);
    const LayerSpec& c = sink.layers[2];
    EXPECT_EQ(c.description[2], 6);
    // <ID>0</ID> still sets has_plane_id, which tells a plane 0 apart from no id.
    EXPECT_TRUE(c.has_plane_id);
    EXPECT_EQ(c.plane_id, 0);
    EXPECT_EQ(c.visible, 0);
    EXPECT_EQ(c.viewport_width, 0);
    EXPECT_EQ(c.position_x, 0);
}

// The description of the one layer of a VIEW group with that surface tag; `offered` false when the
// scanner did not offer it.
struct OneLayer {
    bool offered = false;
    LayerSpec layer{};
};
OneLayer ScanOne(const std::string& surface, const std::string& body = "") {
    FakeSink sink;
    // A single group VIEW (index 4) with one layer of order 0.
    Scan(Group("VIEW", Layer("0", surface, body)), sink);
    OneLayer result;
    if (sink.layers.size() == 1) {
        result.offered = true;
        result.layer = sink.layers[0];
    }
    return result;
}

TEST(LayerFileScan, SurfaceFormat) {
    const struct {
        const char* value;
        int32_t code;
    } cases[] = {{"index4", 7}, {"INDEX8", 6}, {"rgba", 5}, {"RGB565X", 1}, {"YUV", 5}, {"RGB", 4},
                 {"ARGB8888", 5}, {"RGBA8888", 5}, {"ARGB1555", 3}, {"rgb555", 2}, {"RGB888", 4}, {"", 5}};
    for (const auto& c : cases) {
        const OneLayer one = ScanOne(std::string("w=\"8\" h=\"8\" format=\"") + c.value + "\"");
        ASSERT_TRUE(one.offered) << c.value;
        EXPECT_EQ(one.layer.description[2], c.code) << c.value;
    }
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\"").layer.description[2], 5);             // absent
    // The attribute name is case-sensitive, so Format is absent and the default 5 applies.
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" Format=\"RGB\"").layer.description[2], 5);  // case-sensitive name
}

TEST(LayerFileScan, SurfaceDoubleIsReadAsKeywordAndAsNumber) {
    const struct {
        const char* attribute;
        int32_t buffers;
        int32_t second;
    } cases[] = {
        {" double=\"TRUE\"", 2, 0}, {" double=\"true\"", 2, 0}, {" double=\"TrueColor\"", 2, 0},
        {" double=\"tru\"", 1, 0},  {" double=\"false\"", 1, 0}, {" double=\"24\"", 1, 24},
        {" double=\"40\"", 1, 32},  {" double=\"-3\"", 1, 0},    {" double=\" 2\"", 1, 2},
        {"", 1, 0},
    };
    for (const auto& c : cases) {
        const OneLayer one = ScanOne(std::string("w=\"8\" h=\"8\"") + c.attribute);
        ASSERT_TRUE(one.offered) << c.attribute;
        EXPECT_EQ(one.layer.description[3], c.buffers) << c.attribute;
        EXPECT_EQ(one.layer.description[4], c.second) << c.attribute;
    }
}

TEST(LayerFileScan, SurfaceStencilAndClearColor) {
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" stencil=\"8\"").layer.description[5], 8);
    // The stencil is clamped to 0 to 32 like the numeric double.
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" stencil=\"99\"").layer.description[5], 32);
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" stencil=\"-1\"").layer.description[5], 0);
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\"").layer.description[5], 0);
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" ClearColor=\"0x1F\"").layer.description[6], 31);
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" ClearColor=\"0x1f\"").layer.description[6], 1);
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" ClearColor=\"0xff\"").layer.description[6], 0);
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" ClearColor=\"#FF\"").layer.description[6], 0);
    // 0x1FFFFFFFF keeps the low 32 bits, 0xFFFFFFFF, which is -1 as int32. The next line's
    // 0x180000000 keeps 0x80000000.
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" ClearColor=\"0x1FFFFFFFF\"").layer.description[6], -1);
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\" ClearColor=\"0x180000000\"").layer.description[6], INT32_MIN);
    EXPECT_EQ(ScanOne("w=\"8\" h=\"8\"").layer.description[6], 0);
}

TEST(LayerFileScan, ALayerWithoutSurfaceOrSizeIsNotOfferedAndLeavesItsOrderFree) {
    EXPECT_FALSE(ScanOne("h=\"8\"").offered);
    EXPECT_FALSE(ScanOne("w=\"8\"").offered);
    EXPECT_FALSE(ScanOne("w=\"0\" h=\"8\"").offered);
    EXPECT_FALSE(ScanOne("w=\"8\" h=\"abc\"").offered);
    EXPECT_TRUE(ScanOne("w=\"-8\" h=\"8\"").offered);  // only 0 and absent fail; the consumer judges the rest
    FakeSink sink;
    // The surface must close with "/>", must exist, and needs a non-zero w. Only the fourth layer,
    // 5 wide, passes.
    EXPECT_TRUE(Scan(Group("VIEW", "<Layer order=\"0\"><Surface w=\"8\" h=\"8\"></Surface></Layer>"  // no "/>"
                                   "<Layer order=\"0\"></Layer>"                                     // no surface
                                   "<Layer order=\"0\"><Surface h=\"8\" w=\"0\"/></Layer>" +
                                       Layer("0", "w=\"5\" h=\"5\"")),
                     sink));
    ASSERT_EQ(sink.layers.size(), 1u);
    EXPECT_EQ(sink.layers[0].description[0], 5);
    // The surface is looked for after order=" only.
    FakeSink late;
    EXPECT_TRUE(Scan(Group("VIEW", "<Layer><Surface w=\"8\" h=\"8\"/><Order order=\"0\"/></Layer>"), late));
    EXPECT_TRUE(late.layers.empty());
}

TEST(LayerFileScan, OrdersOutsideZeroToTwoOrTakenAreSkipped) {
    FakeSink sink;
    // Orders 3 and -1 and a layer without order are skipped. The second order 1 is skipped as
    // taken. " 0" is order 0 because blanks before the digits are read past.
    EXPECT_TRUE(Scan(Group("VIEW", Layer("3") + Layer("-1") + "<Layer><Surface w=\"8\" h=\"8\"/></Layer>" +
                                       Layer("1", "w=\"1\" h=\"1\"") + Layer("1", "w=\"2\" h=\"2\"") + Layer("2") +
                                       Layer(" 0")),
                     sink));
    EXPECT_EQ(sink.log, (Log{"exists 4", "begin 4", "add 4 order 1", "add 4 order 2", "add 4 order 0", "end 4"}));
    EXPECT_EQ(sink.layers[0].description[0], 1);  // the first order 1 counts

    // A refused layer leaves its order free: the next one of that order is offered.
    FakeSink refusing;
    refusing.refuse_add = {1};
    EXPECT_TRUE(Scan(Group("VIEW", Layer("1", "w=\"1\" h=\"1\"") + Layer("1", "w=\"2\" h=\"2\"") +
                                       Layer("1", "w=\"3\" h=\"3\"")),
                     refusing));
    ASSERT_EQ(refusing.layers.size(), 2u);
    EXPECT_EQ(refusing.layers[0].description[0], 1);
    EXPECT_EQ(refusing.layers[1].description[0], 2);

    // Orders are per group.
    FakeSink two;
    // Each group starts with all three orders free.
    EXPECT_TRUE(Scan(Group("VIEW", Layer("0")) + Group("GUIDE", Layer("0")), two));
    EXPECT_EQ(two.log, (Log{"exists 4", "begin 4", "add 4 order 0", "end 4", "exists 2", "begin 2", "add 2 order 0",
                            "end 2"}));
}

TEST(LayerFileScan, GroupIdsSelectGroupsAndBadOnesFailAfterAllGroupsAreRead) {
    FakeSink view2;
    // view2 starts with VIEW, so it selects group 4.
    EXPECT_TRUE(Scan(Group("view2", Layer("0")), view2));
    EXPECT_EQ(view2.log, (Log{"exists 4", "begin 4", "add 4 order 0", "end 4"}));

    FakeSink curs;
    // CURS is too short for any name, so that group is skipped. CURSOR is still read, and the
    // skipped group makes the result false.
    EXPECT_FALSE(Scan(Group("CURS", Layer("0")) + Group("CURSOR", Layer("0")), curs));
    EXPECT_EQ(curs.log, (Log{"exists 0", "begin 0", "add 0 order 0", "end 0"}));

    FakeSink no_id;
    const std::string without_id = "<LayerGroup name=\"VIEW\">" + Layer("0") + "</LayerGroup>";
    // A group with name= instead of id= and a group whose id is ASSIST: one of the two is offered,
    // and the result is still false.
    EXPECT_FALSE(Scan(without_id + Group("ASSIST", Layer("0")), no_id));
    EXPECT_EQ(no_id.log, (Log{"exists 3", "begin 3", "add 3 order 0", "end 3"}));

    FakeSink second_fixed;
    EXPECT_TRUE(Scan(Group("FIXED", Layer("0", "w=\"1\" h=\"1\"")) + Group("FIXED", Layer("0", "w=\"2\" h=\"2\"")),
                     second_fixed));
    // The second FIXED finds its group existing. It is neither begun nor reported as an error, and
    // its layer is dropped.
    EXPECT_EQ(second_fixed.log, (Log{"exists 1", "begin 1", "add 1 order 0", "end 1", "exists 1"}));
    ASSERT_EQ(second_fixed.layers.size(), 1u);
    EXPECT_EQ(second_fixed.layers[0].description[0], 1);

    FakeSink existing;  // a group the consumer has already
    existing.existing = {4};
    EXPECT_TRUE(Scan(Group("VIEW", Layer("0")), existing));
    // A group the consumer already has gets only the existence query. No layers are read, and this
    // is no error.
    EXPECT_EQ(existing.log, (Log{"exists 4"}));
}

TEST(LayerFileScan, ClosingTagsDecideTheGroups) {
    FakeSink none;
    EXPECT_FALSE(Scan("", none));
    EXPECT_FALSE(Scan("<Layer order=\"0\"><Surface w=\"8\" h=\"8\"/></Layer>", none));
    // An unclosed first group counts as no group at all, so the scan fails without calling the
    // sink.
    EXPECT_FALSE(Scan("<LayerGroup id=\"VIEW\">" + Layer("0"), none));  // no "</LayerGroup>"
    EXPECT_FALSE(Scan("</LayerGroup><LayerGroup id=\"VIEW\">" + Layer("0"), none));
    EXPECT_TRUE(none.log.empty());
    // A group without layers is still a group (the consumer's EndGroup judges it).
    FakeSink empty;
    // Index 2 is GUIDE.
    EXPECT_TRUE(Scan(Group("GUIDE", ""), empty));
    EXPECT_EQ(empty.log, (Log{"exists 2", "begin 2", "end 2"}));
    // An unterminated group after a good one ends the scan without error.
    FakeSink tail;
    EXPECT_TRUE(Scan(Group("VIEW", Layer("0")) + "<LayerGroup id=\"FIXED\">" + Layer("0"), tail));
    EXPECT_EQ(tail.log, (Log{"exists 4", "begin 4", "add 4 order 0", "end 4"}));
    // A group's text ends at its first closing tag; text between groups is not read.
    FakeSink between;
    // The stray Layer between the groups and the text after the last group are never offered.
    EXPECT_TRUE(Scan(Group("VIEW", "") + Layer("0") + Group("FIXED", "") + "trailing </Layer>", between));
    EXPECT_EQ(between.log, (Log{"exists 4", "begin 4", "end 4", "exists 1", "begin 1", "end 1"}));
}

TEST(LayerFileScan, RefusedBeginOrEndMarksAnErrorAndTheOtherGroupsAreStillRead) {
    FakeSink begin;
    begin.refuse_begin = {1};
    EXPECT_FALSE(Scan(Group("FIXED", Layer("0")) + Group("VIEW", Layer("0")), begin));
    // A refused begin skips the group's layers and its EndGroup, while the next group is read in
    // full.
    EXPECT_EQ(begin.log, (Log{"exists 1", "begin 1", "exists 4", "begin 4", "add 4 order 0", "end 4"}));

    FakeSink end;
    end.refuse_end = {1};
    EXPECT_FALSE(Scan(Group("FIXED", Layer("0")) + Group("VIEW", Layer("0")), end));
    // A refused end does not undo the layers already offered. It only makes the result false.
    EXPECT_EQ(end.log, (Log{"exists 1", "begin 1", "add 1 order 0", "end 1", "exists 4", "begin 4", "add 4 order 0",
                            "end 4"}));
}

TEST(LayerFileScan, PlaneIdIsTheFirstNumberAfterTheIdTag) {
    const std::string surface = "w=\"8\" h=\"8\"";
    // The id is read from the first digit after "<ID", so text before the digits is skipped.
    OneLayer one = ScanOne(surface, "<ID>7</ID>");
    EXPECT_TRUE(one.layer.has_plane_id);
    EXPECT_EQ(one.layer.plane_id, 7);
    one = ScanOne(surface, "<ID>plane 12</ID>");
    EXPECT_EQ(one.layer.plane_id, 12);
    // Reading starts at the first digit, so the '-' is skipped, and -4 reads as 4.
    one = ScanOne(surface, "<ID>-4</ID>");  // skipped to the digit: the sign is not read
    EXPECT_EQ(one.layer.plane_id, 4);
    one = ScanOne(surface, "<ID></ID><Viewport x=\"5\"/>");  // any digit after the tag, also an attribute's
    EXPECT_TRUE(one.layer.has_plane_id);
    EXPECT_EQ(one.layer.plane_id, 5);
    // Without a digit there is no plane id. Visible and geometry are read only when an id is
    // found.
    one = ScanOne(surface, "<ID></ID><Visible/>");  // no digit at all: no plane id, no geometry
    EXPECT_TRUE(one.offered);
    EXPECT_FALSE(one.layer.has_plane_id);
    EXPECT_EQ(one.layer.visible, 0);
    // No "<ID": no geometry, whatever the body says.
    one = ScanOne(surface, "<Visible/><Viewport x=\"1\" y=\"2\" w=\"3\" h=\"4\"/><LayerPosition x=\"5\" y=\"6\"/>");
    EXPECT_TRUE(one.offered);
    EXPECT_FALSE(one.layer.has_plane_id);
    EXPECT_EQ(one.layer.plane_id, 0);
    EXPECT_EQ(one.layer.visible, 0);
    EXPECT_EQ(one.layer.viewport_x, 0.0f);
    EXPECT_EQ(one.layer.viewport_width, 0);
    EXPECT_EQ(one.layer.position_x, 0);
    // "<ID" inside the surface tag is not in the body.
    one = ScanOne(surface + " <ID=\"3\"");
    EXPECT_FALSE(one.layer.has_plane_id);
}

TEST(LayerFileScan, Geometry) {
    const std::string surface = "w=\"8\" h=\"8\"";
    OneLayer one = ScanOne(surface, "<ID>1</ID><Visible/><Viewport x=\"-5\" y=\"10\" w=\"320\" h=\"240\"/>"
                                    "<LayerPosition x=\"7\" y=\"-9\"/>");
    EXPECT_EQ(one.layer.visible, 1);
    // Viewport x and y become floats; width, height and position stay integers.
    EXPECT_EQ(one.layer.viewport_x, -5.0f);
    EXPECT_EQ(one.layer.viewport_y, 10.0f);
    EXPECT_EQ(one.layer.viewport_width, 320);
    EXPECT_EQ(one.layer.viewport_height, 240);
    EXPECT_EQ(one.layer.position_x, 7);
    EXPECT_EQ(one.layer.position_y, -9);

    // A viewport element without attributes; "<Visible" counts by presence, wherever in the body.
    one = ScanOne(surface, "<Viewport/><ID>1</ID><Visible>0</Visible>");
    EXPECT_EQ(one.layer.visible, 1);
    EXPECT_EQ(one.layer.viewport_x, 0.0f);
    EXPECT_EQ(one.layer.viewport_y, 0.0f);
    EXPECT_EQ(one.layer.viewport_width, 0);
    EXPECT_EQ(one.layer.viewport_height, 0);

    // Viewport attributes are read between "<Viewport" and its "/>" only.
    one = ScanOne(surface, "<ID>1</ID><Viewport x=\"3\"/><Other y=\"4\" w=\"5\" h=\"6\"/>");
    EXPECT_EQ(one.layer.viewport_x, 3.0f);
    EXPECT_EQ(one.layer.viewport_y, 0.0f);
    EXPECT_EQ(one.layer.viewport_width, 0);

    // The position is looked for after the viewport: one written before it is not found.
    one = ScanOne(surface, "<ID>1</ID><LayerPosition x=\"7\" y=\"9\"/><Viewport w=\"2\" h=\"2\"/>");
    EXPECT_EQ(one.layer.viewport_width, 2);
    EXPECT_EQ(one.layer.position_x, 0);
    EXPECT_EQ(one.layer.position_y, 0);
    // Without a viewport it is looked for from the start of the body.
    one = ScanOne(surface, "<LayerPosition x=\"7\" y=\"9\"/><ID>1</ID>");
    EXPECT_EQ(one.layer.position_x, 7);
    EXPECT_EQ(one.layer.position_y, 9);
    // A "<Viewport" without "/>" is no viewport.
    one = ScanOne(surface, "<ID>1</ID><LayerPosition x=\"4\" y=\"5\"><Viewport x=\"3\"></Viewport>");
    EXPECT_EQ(one.layer.viewport_x, 0.0f);
    EXPECT_EQ(one.layer.position_x, 4);
    EXPECT_EQ(one.layer.position_y, 5);
    // Missing position attributes keep 0.
    one = ScanOne(surface, "<ID>1</ID><LayerPosition y=\"5\"/>");
    EXPECT_EQ(one.layer.position_x, 0);
    EXPECT_EQ(one.layer.position_y, 5);
}

TEST(LayerFileScan, AStrayLayerPositionOutsideALayerStartsALayerElement) {
    // "<LayerPosition" also starts with "<Layer": between two layers it opens an element that runs to
    // the next "</Layer>". The real layer inside it is still read (its order, surface and body lie
    // after the stray tag), and the stray tag is before the body, so it is no position.
    FakeSink sink;
    EXPECT_TRUE(Scan(Group("VIEW", Layer("0") + "<LayerPosition x=\"9\" y=\"9\"/>" +
                                       Layer("1", "w=\"8\" h=\"8\"", "<ID>1</ID><LayerPosition x=\"3\" y=\"4\"/>")),
                     sink));
    ASSERT_EQ(sink.layers.size(), 2u);
    EXPECT_EQ(sink.layers[1].order, 1);
    EXPECT_EQ(sink.layers[1].position_x, 3);
    EXPECT_EQ(sink.layers[1].position_y, 4);
    // After the last layer it finds no "</Layer>" and ends the group's layers.
    FakeSink tail;
    EXPECT_TRUE(Scan(Group("VIEW", Layer("0") + "<LayerPosition x=\"9\"/>"), tail));
    EXPECT_EQ(tail.log, (Log{"exists 4", "begin 4", "add 4 order 0", "end 4"}));
    // Before a layer's own position it takes the layer's order as its own element's.
    FakeSink before;
    // The stray tag opens the element, and the order found after it is the real layer's 2.
    EXPECT_TRUE(Scan(Group("VIEW", "<LayerPosition x=\"9\"/>" + Layer("2")), before));
    EXPECT_EQ(before.log, (Log{"exists 4", "begin 4", "add 4 order 2", "end 4"}));
}

TEST_F(LayerFileReadTest, ReadThenScan) {
    EnvValue root("VFW_ROOT", root_.string());
    Write(Group("FIXED", Layer("0", "w=\"800\" h=\"480\" format=\"RGB565\"", "<ID>3</ID><Visible/>")));
    char path[kLayerFilePathSize];
    LayerFilePath("GDI", path);
    // The buffer from ReadLayerFile goes straight to the scanner. It belongs to the caller and is
    // freed to Core once the scan is done.
    char* text = ReadLayerFile(path, nullptr);
    ASSERT_NE(text, nullptr);
    FakeSink sink;
    EXPECT_TRUE(ScanLayerFile(text, sink));
    VfwFree(MemoryCategory::Core, text);
    ASSERT_EQ(sink.layers.size(), 1u);
    EXPECT_EQ(sink.layers[0].description[2], 1);
    EXPECT_EQ(sink.layers[0].plane_id, 3);
    EXPECT_EQ(sink.layers[0].visible, 1);
}

}  // namespace
