// The background fill: the start-up logo read from <root>/Skin/<W><H>/Logo/Background.bmp, and the
// colour fill whenever the logo cannot be drawn. Every file is written by the tests into a fresh
// temporary root.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "LogoFiles.h"
#include "display/Background.h"
#include "support/AllocatorFixture.h"
#include "platform/Memory.h"
#include "support/EnvValue.h"

namespace {

namespace fs = std::filesystem;
using logofiles::BmpShape;
using logofiles::MakeBmp;
using logofiles::Palette;

std::vector<uint16_t> Frame(int32_t width, int32_t height, uint16_t fill = 0x5A5A) {
    return std::vector<uint16_t>(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

int CountNot(const std::vector<uint16_t>& frame, uint16_t value) {
    int n = 0;
    for (uint16_t p : frame) n += p != value;
    return n;
}

// 0x00FF8040 is red 31, green 32, blue 8 in RGB565.
constexpr uint32_t kColor = 0x00FF8040;
constexpr uint16_t kColor565 = 0xFC08;

class LogoTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        const fs::path base = fs::temp_directory_path() / "qrn06-logo-XXXXXX";
        std::string pattern = base.string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        AllocatorTest::TearDown();
    }

    // Writes bytes as <root>/Skin/<folder>/Logo/<name>.
    static void WriteLogo(const fs::path& root, const std::string& folder, const std::vector<uint8_t>& bytes,
                          const char* name = "Background.bmp") {
        const fs::path dir = root / "Skin" / folder / "Logo";
        fs::create_directories(dir);
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
    }

    fs::path root_;
};

// A logo whose picture pixel (x, y) has the index y * width + x, with the blue palette (index i
// shows as i): the frame then holds y * width + x wherever the logo was drawn.
std::vector<uint8_t> CountingLogo(int32_t width, int32_t height, uint8_t padding = 0) {
    BmpShape shape;
    shape.width = width;
    shape.height = height;
    return MakeBmp(shape, logofiles::BluePalette(),
                   [=](int32_t x, int32_t file_row) { return uint8_t((height - 1 - file_row) * width + x); }, padding);
}

TEST(BackgroundColor, ConvertsTheColourToRgb565) {
    struct Case {
        uint32_t rgb;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x00FF8040, 0xFC08},  // red 31, green 32, blue 8
        {0x00FFFFFF, 0xFFFF},
        {0x00000000, 0x0000},
        {0x00070307, 0x0000},  // bits below each channel's top 5 / 6 are dropped
        {0x00080400, 0x0820},  // red 1, green 1
        {0x0000FF00, 0x07E0},
        {0x00123456, 0x11AA},  // red 2, green 13, blue 10
        {0xFF000000, 0x0000},  // the top byte is ignored
    };
    for (const Case& c : cases) {
        auto frame = Frame(3, 2);
        vfw::FillBackground(frame.data(), 3, 2, false, c.rgb);
        EXPECT_EQ(CountNot(frame, c.expected), 0) << std::hex << c.rgb;
    }
}

TEST(BackgroundColor, BadFramesAreLeftAlone) {
    auto frame = Frame(2, 2);
    vfw::FillBackground(frame.data(), 0, 2, false, kColor);
    vfw::FillBackground(frame.data(), 2, -1, false, kColor);
    vfw::FillBackground(nullptr, 2, 2, true, kColor);
    EXPECT_EQ(CountNot(frame, 0x5A5A), 0);
}

TEST_F(LogoTest, BluePaletteEntryFillsTheScreen) {
    EnvValue root("VFW_ROOT", root_.string());
    EnvValue screen("VFW_SCREEN", "800x480");
    // Palette entry 0 = blue 0xFF, green 0, red 0; every index 0.
    Palette palette{};
    palette[0] = {0xFF, 0x00, 0x00, 0x00};
    for (size_t i = 1; i < 256; ++i) palette[i] = {0xFF, 0xFF, 0xFF, 0};
    BmpShape shape;
    shape.width = 800;
    shape.height = 480;
    WriteLogo(root_, "800480", MakeBmp(shape, palette, [](int32_t, int32_t) { return uint8_t{0}; }));
    auto frame = Frame(800, 480);
    vfw::FillBackground(frame.data(), 800, 480, true, kColor);
    EXPECT_EQ(CountNot(frame, 0x001F), 0);
}

TEST_F(LogoTest, FilesThatDoNotFitGiveTheColour) {
    EnvValue root("VFW_ROOT", root_.string());
    EnvValue screen("VFW_SCREEN", "800x480");
    struct Case {
        const char* what;
        BmpShape shape;
    };
    auto shape = [](int32_t w, int32_t h, uint16_t bpp) {
        BmpShape s;
        s.width = w;
        s.height = h;
        s.bits_per_pixel = bpp;
        if (bpp == 24) s.pixel_offset = 54;
        return s;
    };
    const Case cases[] = {
        {"24-bit of the right size", shape(800, 480, 24)},
        {"8-bit 799 x 480", shape(799, 480, 8)},
        {"8-bit 800 x 479", shape(800, 479, 8)},
        {"8-bit 801 x 480", shape(801, 480, 8)},
        {"8-bit 480 x 800", shape(480, 800, 8)},
    };
    Palette palette{};
    palette[1] = {0xFF, 0x00, 0x00, 0x00};
    for (const Case& c : cases) {
        WriteLogo(root_, "800480", MakeBmp(c.shape, palette, [](int32_t, int32_t) { return uint8_t{1}; }));
        auto frame = Frame(800, 480);
        vfw::FillBackground(frame.data(), 800, 480, true, kColor);
        EXPECT_EQ(CountNot(frame, kColor565), 0) << c.what;
    }
}

TEST_F(LogoTest, TopRowComesFromTheLastRowOfTheFile) {
    EnvValue root("VFW_ROOT", root_.string());
    EnvValue screen("VFW_SCREEN", "5x3");
    // Width 5: rows of 8 bytes. The 3 padding bytes of each row are index 31, which must never show.
    WriteLogo(root_, "53", CountingLogo(5, 3, 31));
    auto frame = Frame(5, 3);
    vfw::FillBackground(frame.data(), 5, 3, true, kColor);
    const std::vector<uint16_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    EXPECT_EQ(frame, expected);
}

TEST_F(LogoTest, NoLogoWithoutTheFlagTheFileOrTheRightFolder) {
    EnvValue root("VFW_ROOT", root_.string());
    EnvValue screen("VFW_SCREEN", "6x4");
    auto frame = Frame(6, 4);
    vfw::FillBackground(frame.data(), 6, 4, true, kColor);
    EXPECT_EQ(CountNot(frame, kColor565), 0) << "no file";

    WriteLogo(root_, "46", CountingLogo(6, 4));  // the folder of a 4 x 6 screen
    frame = Frame(6, 4);
    vfw::FillBackground(frame.data(), 6, 4, true, kColor);
    EXPECT_EQ(CountNot(frame, kColor565), 0) << "other resolution's folder";

    WriteLogo(root_, "64", CountingLogo(6, 4));
    frame = Frame(6, 4);
    vfw::FillBackground(frame.data(), 6, 4, false, kColor);
    EXPECT_EQ(CountNot(frame, kColor565), 0) << "logo flag clear";

    frame = Frame(6, 4);
    vfw::FillBackground(frame.data(), 6, 4, true, kColor);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[23], 23);
}

TEST_F(LogoTest, LogoFolderFollowsTheScreenNotTheFrame) {
    // The path names the screen size; the file must still match the frame.
    EnvValue root("VFW_ROOT", root_.string());
    EnvValue screen("VFW_SCREEN", "800x480");
    WriteLogo(root_, "800480", CountingLogo(6, 4));
    auto frame = Frame(6, 4);
    vfw::FillBackground(frame.data(), 6, 4, true, kColor);
    EXPECT_EQ(frame[7], 7);
}

TEST_F(LogoTest, PathOf260BytesOrMoreGivesTheColour) {
    // "<root>\Skin\64\Logo\Background.bmp" is the root plus 28 bytes; with its terminator it must
    // fit 260 bytes, so a root of 231 bytes still works and one of 232 does not (and the path is not
    // cut short either).
    EnvValue screen("VFW_SCREEN", "6x4");
    for (size_t root_length : {size_t{231}, size_t{232}}) {
        const size_t base = root_.string().size() + 1;
        ASSERT_LT(base + 1, root_length);
        const fs::path root = root_ / std::string(root_length - base, 'r');
        ASSERT_EQ(root.string().size(), root_length);
        WriteLogo(root, "64", CountingLogo(6, 4));
        // What a path cut to 259 bytes would name: it must not be opened either.
        WriteLogo(root, "64", CountingLogo(6, 4), "Background.bm");
        EnvValue env("VFW_ROOT", root.string());
        auto frame = Frame(6, 4);
        vfw::FillBackground(frame.data(), 6, 4, true, kColor);
        if (root_length == 231) {
            EXPECT_EQ(frame[5], 5) << "259-byte path";
        } else {
            EXPECT_EQ(CountNot(frame, kColor565), 0) << "260-byte path";
        }
    }
}

TEST_F(LogoTest, DamagedFilesGiveTheColour) {
    EnvValue root("VFW_ROOT", root_.string());
    EnvValue screen("VFW_SCREEN", "6x4");
    const std::vector<uint8_t> good = CountingLogo(6, 4);  // 1078 + 4 rows of 8 bytes
    struct Case {
        const char* what;
        size_t keep;  // bytes of the good file written
    };
    const Case cases[] = {
        {"empty", 0},
        {"signature only", 2},
        {"header only", 54},
        {"palette cut", 1077},
        {"no rows", 1078},
        {"last row short by one byte", good.size() - 1},
    };
    for (const Case& c : cases) {
        WriteLogo(root_, "64", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(c.keep)));
        auto frame = Frame(6, 4);
        vfw::FillBackground(frame.data(), 6, 4, true, kColor);
        EXPECT_EQ(CountNot(frame, kColor565), 0) << c.what;
    }
    // A directory where the file should be.
    fs::remove(root_ / "Skin" / "64" / "Logo" / "Background.bmp");
    fs::create_directories(root_ / "Skin" / "64" / "Logo" / "Background.bmp");
    auto frame = Frame(6, 4);
    vfw::FillBackground(frame.data(), 6, 4, true, kColor);
    EXPECT_EQ(CountNot(frame, kColor565), 0) << "directory";
}

TEST_F(LogoTest, BufferIsGivenBackAndMissingMemoryGivesTheColour) {
    EnvValue root("VFW_ROOT", root_.string());
    EnvValue screen("VFW_SCREEN", "6x4");
    const std::vector<uint8_t> good = CountingLogo(6, 4);
    WriteLogo(root_, "64", good);
    const int64_t before = vfw::VfwMemoryStats(vfw::MemoryCategory::Display).bytes;
    auto frame = Frame(6, 4);
    vfw::FillBackground(frame.data(), 6, 4, true, kColor);
    EXPECT_EQ(frame[23], 23);
    EXPECT_EQ(vfw::VfwMemoryStats(vfw::MemoryCategory::Display).bytes, before) << "after a drawn logo";

    WriteLogo(root_, "64", std::vector<uint8_t>(good.begin(), good.end() - 1));
    vfw::FillBackground(frame.data(), 6, 4, true, kColor);
    EXPECT_EQ(CountNot(frame, kColor565), 0);
    EXPECT_EQ(vfw::VfwMemoryStats(vfw::MemoryCategory::Display).bytes, before) << "after a refused logo";

    // Room for less than the file: the colour.
    WriteLogo(root_, "64", good);
    LeaveRoom(good.size() / 2);
    frame = Frame(6, 4);
    vfw::FillBackground(frame.data(), 6, 4, true, kColor);
    EXPECT_EQ(CountNot(frame, kColor565), 0) << "no memory";
}

// ---- DecodeLogo on buffers of exactly the file's size, so that the sanitizers see any read past
// the end.

TEST(DecodeLogo, ConvertsPaletteEntriesToRgb565) {
    Palette palette{};
    palette[0] = {0xFF, 0xFF, 0xFF, 0x00};  // white
    palette[1] = {0x07, 0x03, 0x07, 0xFF};  // below every channel's kept bits; reserved byte ignored
    palette[2] = {0x00, 0x80, 0x40, 0x00};  // red 0x40 -> 8 << 11, green 0x80 -> 32 << 5
    palette[3] = {0xFF, 0x00, 0x00, 0x00};  // blue
    BmpShape shape;
    shape.width = 4;
    shape.height = 1;
    const auto file = MakeBmp(shape, palette, [](int32_t x, int32_t) { return uint8_t(x); });
    auto frame = Frame(4, 1);
    ASSERT_TRUE(vfw::DecodeLogo(file.data(), file.size(), frame.data(), 4, 1));
    EXPECT_EQ(frame, (std::vector<uint16_t>{0xFFFF, 0x0000, 0x4400, 0x001F}));
}

TEST(DecodeLogo, PaletteIsReadAt54AndRowsAtTheirOffset) {
    // A larger header that announces 2 colours, and rows 300 bytes after the palette: the palette is
    // still the 256 entries at 54, the rows are where the offset says.
    Palette palette = logofiles::BluePalette();
    palette[200] = {0x00, 0x00, 0xF8, 0x00};  // red -> 0xF800
    BmpShape shape;
    shape.width = 3;
    shape.height = 2;
    shape.header_size = 124;
    shape.colors_used = 2;
    shape.pixel_offset = 1078 + 300;
    const auto file = MakeBmp(shape, palette, [](int32_t x, int32_t row) { return uint8_t(x == 1 ? 200 : row); });
    auto frame = Frame(3, 2);
    ASSERT_TRUE(vfw::DecodeLogo(file.data(), file.size(), frame.data(), 3, 2));
    EXPECT_EQ(frame, (std::vector<uint16_t>{1, 0xF800, 1, 0, 0xF800, 0}));
}

TEST(DecodeLogo, DamagedOrHostileFilesAreRefusedWithoutReadingOutside) {
    constexpr int32_t kW = 6, kH = 4;
    const std::vector<uint8_t> good = CountingLogo(kW, kH);  // rows of 8 bytes at 1078: 1110 bytes
    ASSERT_EQ(good.size(), 1110u);
    struct Case {
        const char* what;
        size_t size;       // bytes of the (edited) file handed over
        size_t at;         // edited field, or 0 for none
        int width_of_field;
        uint32_t value;
        bool drawn;
    };
    const Case cases[] = {
        {"whole file", 1110, 0, 0, 0, true},
        {"empty", 0, 0, 0, 0, false},
        {"one byte", 1, 0, 0, 0, false},
        {"header cut", 53, 0, 0, 0, false},
        {"palette cut", 1077, 0, 0, 0, false},
        {"rows cut by one byte", 1109, 0, 0, 0, false},
        {"signature MB", 1110, 0, 2, 0x424D, false},
        {"signature BA", 1110, 0, 2, 0x4142, false},
        {"24 bits per pixel", 1110, 28, 2, 24, false},
        {"1 bit per pixel", 1110, 28, 2, 1, false},
        {"bits per pixel 0x0108", 1110, 28, 2, 0x0108, false},
        {"width 5", 1110, 18, 4, 5, false},
        {"width 7", 1110, 18, 4, 7, false},
        {"width 0x7FFFFFFF", 1110, 18, 4, 0x7FFFFFFF, false},
        {"width -6", 1110, 18, 4, static_cast<uint32_t>(-6), false},
        {"height -4 (rows top-down)", 1110, 22, 4, static_cast<uint32_t>(-4), false},
        {"height 0x7FFFFFFF", 1110, 22, 4, 0x7FFFFFFF, false},
        {"height 0x80000004", 1110, 22, 4, 0x80000004, false},
        {"pixel offset one past the rows' fit", 1110, 10, 4, 1079, false},
        {"pixel offset at the end", 1110, 10, 4, 1110, false},
        {"pixel offset 0xFFFFFFFF", 1110, 10, 4, 0xFFFFFFFF, false},
        {"pixel offset wrapping in 32 bits", 1110, 10, 4, 0xFFFFFFF0, false},
        {"pixel offset 0x80000000", 1110, 10, 4, 0x80000000, false},
        {"rows ending on the last byte", 1110, 10, 4, 1078, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(good);
        for (int k = 0; k < c.width_of_field; ++k) bytes[c.at + static_cast<size_t>(k)] = uint8_t(c.value >> (8 * k));
        // Exactly c.size bytes on the heap: one byte more is outside.
        const std::vector<uint8_t> file(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(c.size));
        auto frame = Frame(kW, kH);
        EXPECT_EQ(vfw::DecodeLogo(file.data(), file.size(), frame.data(), kW, kH), c.drawn) << c.what;
        if (c.drawn) {
            for (size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(frame[i], i) << c.what;
        } else {
            EXPECT_EQ(CountNot(frame, 0x5A5A), 0) << c.what << ": the frame must stay untouched";
        }
    }
}

TEST(DecodeLogo, FrameOfNoSizeOrNoBuffer) {
    const std::vector<uint8_t> file = CountingLogo(6, 4);
    auto frame = Frame(6, 4);
    EXPECT_FALSE(vfw::DecodeLogo(file.data(), file.size(), frame.data(), 0, 4));
    EXPECT_FALSE(vfw::DecodeLogo(file.data(), file.size(), frame.data(), 6, -4));
    EXPECT_FALSE(vfw::DecodeLogo(file.data(), file.size(), nullptr, 6, 4));
    EXPECT_FALSE(vfw::DecodeLogo(nullptr, file.size(), frame.data(), 6, 4));
    EXPECT_EQ(CountNot(frame, 0x5A5A), 0);
}

}  // namespace
