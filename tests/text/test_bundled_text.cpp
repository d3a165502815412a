// Text in the bundled faces from end to end: the engine starts on the bundled configuration and the
// fonts the build made, a context on each face measures a mixed Chinese and Latin string and draws
// it on a painter's pixels. The expected sizes and pixels come from the font files themselves, read
// here by a small model of their layout: the pen moves by the cells (raw-nff) or by the records'
// advances plus the face's extra advance (gray), and every glyph's bitmap lands at the pen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "layers/Canvas.h"
#include "render/PixelFormat.h"
#include "support/EnvValue.h"
#include "support/PaintedSurface.h"
#include "vfw.h"

namespace {

using namespace vfw;
using Bytes = std::vector<uint8_t>;

// 中文 and three Latin characters.
const std::string kMixed = "\xD6\xD0\xCE\xC4" "Ab1";
constexpr uint32_t kTextColor = 0xFF00FF00;
constexpr int kWidth = 200, kHeight = 120;
constexpr int kPenX = 10, kPenY = 20;

int32_t Int32At(const Bytes& b, size_t at) {
    if (at + 4 > b.size()) return -1;
    return static_cast<int32_t>(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                                uint32_t{b[at + 3]} << 24);
}

// One glyph as the file gives it, placed relative to the pen.
struct Glyph {
    int left = 0, top = 0, advance = 0;
    int width = 0, height = 0, bits = 1;
    const uint8_t* rows = nullptr;  // height rows of (width * bits + 7) / 8 bytes, first pixel high
    // Coverage of pixel (x, y) of the bitmap, 0 to (1 << bits) - 1.
    int Level(int x, int y) const {
        const int row_bytes = (width * bits + 7) / 8;
        const int bit = x * bits;
        const uint8_t byte = rows[y * row_bytes + bit / 8];
        return (byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
    }
};

// A raw-nff or gray file: two tables of cells, records in index order.
struct FontModel {
    Bytes file;
    bool gray = false;
    int dx = 0, dy = 0;
    int width[2] = {}, height[2] = {}, count[2] = {}, bits[2] = {1, 1};
    size_t offset[2] = {}, record[2] = {};

    bool Load(const std::string& path, bool is_gray, int extra_x, int extra_y) {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        gray = is_gray;
        dx = extra_x;
        dy = extra_y;
        const size_t fields = 8, per_table = gray ? 4 : 3;
        for (int t = 0; t < 2; ++t) {
            width[t] = Int32At(file, fields + 4 * per_table * t);
            height[t] = Int32At(file, fields + 4 * per_table * t + 4);
            count[t] = Int32At(file, fields + 4 * per_table * t + 8);
            if (gray) bits[t] = Int32At(file, fields + 4 * per_table * t + 12);
            if (width[t] <= 0 || height[t] <= 0 || count[t] <= 0 || bits[t] <= 0) return false;
            record[t] = (gray ? 4 : 0) + size_t((width[t] * bits[t] + 7) / 8) * height[t];
        }
        offset[0] = gray ? 40 : 32;
        const size_t sbcs_bytes = record[0] * count[0];
        offset[1] = offset[0] + (gray ? sbcs_bytes : (sbcs_bytes + 3) / 4 * 4);
        return offset[1] + record[1] * count[1] <= file.size();
    }

    // The glyph of a code: single-byte codes 32..127, double-byte codes by their GBK position.
    Glyph At(uint32_t code) const {
        const int t = code < 256 ? 0 : 1;
        const int lead = static_cast<int>(code >> 8), trail = static_cast<int>(code & 0xFF);
        const int index = t == 0 ? static_cast<int>(code) - 32 : (lead - 0x81) * 190 + trail - (trail < 0x80 ? 0x40 : 0x41);
        const uint8_t* r = file.data() + offset[t] + record[t] * static_cast<size_t>(index);
        Glyph g;
        g.width = width[t];
        g.height = height[t];
        g.bits = bits[t];
        g.advance = width[t];
        g.rows = r;
        if (gray) {
            g.left = static_cast<int8_t>(r[0]);
            g.top = dy + height[t] - static_cast<int8_t>(r[1]);
            g.advance = dx + static_cast<int8_t>(r[2]);
            g.rows = r + 4;
        }
        return g;
    }
};

std::vector<uint32_t> Codes(const std::string& text) {
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b >= 0x81 && i + 1 < text.size()) {
            codes.push_back(uint32_t{b} << 8 | static_cast<uint8_t>(text[++i]));
        } else {
            codes.push_back(b);
        }
    }
    return codes;
}

// The faces of the bundled <FontSet>, with the extra advance and offset their file attribute gives.
struct BundledFace {
    const char* name;
    const char* file;
    bool gray;
    int dx, dy;
};
const BundledFace kFaces[] = {
    {"song16", "song16.nff", false, 0, 0},
    {"song16d", "song16d.nff", false, 0, 0},
    {"gray16", "gray16.gry", true, 1, 0},
    {"gray24", "gray24.gry", true, 0, 0},
};

class BundledTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(VFW_Init(), VFW_OK);
        target_.emplace(PIXEL_ARGB8888, 1, kWidth, kHeight);  // memory of the started engine
        ASSERT_NE(target_->painter, nullptr);
        InitDrawStyle(&style_);
        std::memset(&canvas_, 0, sizeof canvas_);
        canvas_.painter = target_->painter;
        canvas_.style = &style_;
    }
    void TearDown() override {
        target_.reset();
        EXPECT_EQ(VFW_Exit(), VFW_OK);
    }

    void Clear() {
        const SurfaceBuffer* b = target_->surface->Buffer(0);
        std::memset(b->pixels, 0, static_cast<size_t>(b->stride) * b->height);
    }

    EnvValue root_{"VFW_ROOT", VFW_SOURCE_DATA_DIR};
    EnvValue fonts_{"VFW_FONT_DIR", VFW_BUILT_FONT_DIR};
    EnvValue screen_{"VFW_SCREEN", nullptr};
    EnvValue video_{"VFW_VIDEO", nullptr};
    EnvValue layout_{"VFW_LAYOUT_VARIANT", nullptr};
    std::optional<PaintedSurface> target_;
    DrawStyle style_{};
    ::Canvas canvas_;
};

// What the model expects on the canvas: per pixel the highest coverage any glyph puts there, as a
// share of the face's full coverage (0 none, 255 full).
std::vector<int> ExpectedCoverage(const FontModel& font, const std::vector<uint32_t>& codes, bool vertical) {
    std::vector<int> want(size_t{kWidth} * kHeight, 0);
    int pen_x = kPenX, pen_y = kPenY;
    for (uint32_t code : codes) {
        const Glyph g = font.At(code);
        const int full = (1 << g.bits) - 1;
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                const int px = pen_x + g.left + x, py = pen_y + g.top + y;
                if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
                int& w = want[size_t(py) * kWidth + px];
                w = std::max(w, g.Level(x, y) * 255 / full);
            }
        }
        // Vertical templates step by the cell height and keep x; the single-byte cell is as high.
        if (vertical) {
            pen_y += g.height;
        } else {
            pen_x += g.advance;
        }
    }
    return want;
}

// Compares the canvas with the model: no ink where no glyph covers a pixel, every covered pixel
// inside the measured box (width x height from the pen), full coverage in the text colour (exactly
// for 1-bit glyphs; a gray glyph's blend of full weight may lose a step of green), and at least two
// pixels of full coverage per character.
::testing::AssertionResult ShowsTheText(const PaintedSurface& target, const std::vector<int>& want, bool one_bit,
                                        int width, int height, int characters) {
    int full = 0, wrong = 0;
    std::string first;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t pixel = target.Pixel(x, y);
            const int w = want[size_t(y) * kWidth + x];
            const bool inside = x >= kPenX && x < kPenX + width && y >= kPenY && y < kPenY + height;
            const bool text_color = one_bit ? pixel == kTextColor
                                            : ((pixel >> 8) & 0xFF) >= 0xFE && (pixel & 0xFF00FF) == 0;
            full += w == 255;
            const bool ok = w == 0 ? pixel == 0 : inside && (w < 255 || text_color);
            if (!ok && wrong++ == 0) {
                first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " = " + std::to_string(pixel) +
                        " where the glyphs cover " + std::to_string(w) + "/255";
            }
        }
    }
    if (wrong != 0) return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
    if (full < 2 * characters) return ::testing::AssertionFailure() << "only " << full << " pixels of full coverage";
    return ::testing::AssertionSuccess();
}

// Each face measures the string from its cells or advances and draws its glyphs' ink in the text
// colour inside the measured box, nothing anywhere else.
TEST_F(BundledTextTest, EachFaceMeasuresAndDrawsMixedTextHorizontally) {
    const std::vector<uint32_t> codes = Codes(kMixed);
    ASSERT_EQ(codes.size(), 5u);
    for (const BundledFace& face : kFaces) {
        SCOPED_TRACE(face.name);
        FontModel font;
        ASSERT_TRUE(font.Load(std::string(VFW_BUILT_FONT_DIR) + "/" + face.file, face.gray, face.dx, face.dy));
        TextContext context;
        ASSERT_EQ(VFW_Init_Text_Context(face.name, &context), VFW_OK);
        context.text_color = kTextColor;

        int expected_width = 0, expected_height = 0;
        for (uint32_t code : codes) {
            const Glyph g = font.At(code);
            expected_width += g.advance;
            expected_height = std::max(expected_height, g.height);
        }
        if (!face.gray) {
            // Worked out from the cells: two 16x16 characters and three 8x16 ones.
            EXPECT_EQ(expected_width, 2 * 16 + 3 * 8);
            EXPECT_EQ(expected_height, 16);
        }
        int32_t size[2] = {-1, -1};
        ASSERT_EQ(VFW_Measure_Text(&context, kMixed.data(), static_cast<int32_t>(kMixed.size()), 0, size), VFW_OK);
        EXPECT_EQ(size[0], expected_width);
        EXPECT_EQ(size[1], expected_height);

        Clear();
        ASSERT_EQ(VFW_Draw_Text(&canvas_, &context, kMixed.data(), static_cast<int32_t>(kMixed.size()), kPenX, kPenY, 0),
                  VFW_OK);
        EXPECT_TRUE(ShowsTheText(*target_, ExpectedCoverage(font, codes, false), !face.gray, size[0], size[1],
                                 static_cast<int>(codes.size())));
    }
}

// Vertically the fixed-cell faces stack their cells: the column is as wide as the widest cell and
// as high as the cells together, and each glyph starts at the pen's x.
TEST_F(BundledTextTest, OneBitFacesDrawMixedTextVertically) {
    const std::vector<uint32_t> codes = Codes(kMixed);
    for (const BundledFace& face : {kFaces[0], kFaces[1]}) {
        SCOPED_TRACE(face.name);
        FontModel font;
        ASSERT_TRUE(font.Load(std::string(VFW_BUILT_FONT_DIR) + "/" + face.file, face.gray, face.dx, face.dy));
        TextContext context;
        ASSERT_EQ(VFW_Init_Text_Context(face.name, &context), VFW_OK);
        context.text_color = kTextColor;
        ASSERT_EQ(VFW_Set_Text_Direction(&context, 1), VFW_OK);
        int32_t size[2] = {-1, -1};
        ASSERT_EQ(VFW_Measure_Text(&context, kMixed.data(), static_cast<int32_t>(kMixed.size()), 0, size), VFW_OK);
        EXPECT_EQ(size[0], 16);
        EXPECT_EQ(size[1], 5 * 16);
        // Turned by 90 degrees the two numbers change places.
        int32_t turned[2] = {-1, -1};
        ASSERT_EQ(VFW_Measure_Text(&context, kMixed.data(), static_cast<int32_t>(kMixed.size()), 90, turned), VFW_OK);
        EXPECT_EQ(turned[0], size[1]);
        EXPECT_EQ(turned[1], size[0]);

        Clear();
        ASSERT_EQ(VFW_Draw_Text(&canvas_, &context, kMixed.data(), static_cast<int32_t>(kMixed.size()), kPenX, kPenY, 0),
                  VFW_OK);
        EXPECT_TRUE(ShowsTheText(*target_, ExpectedCoverage(font, codes, true), true, size[0], size[1],
                                 static_cast<int>(codes.size())));
    }
}

}  // namespace
