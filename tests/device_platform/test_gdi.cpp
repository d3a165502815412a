// The GDI layer: DIB sections and their row padding, fills and block transfers with clipping, object
// selection, font families, font resources, system parameters, and text drawn by a real face.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "gdi.h"

namespace {

// The GDI calls take text as 16-bit units, so char16_t literals are passed through this cast.
const uint16_t* U(const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); }

// From the font package the setup script installs.
constexpr char16_t kFacePath[] = u"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// The same face is expected to be listed under both of these names.
constexpr char16_t kFaceName[] = u"WenQuanYi Micro Hei";
constexpr char16_t kFaceNameChinese[] = u"\u6587\u6cc9\u9a7f\u5fae\u7c73\u9ed1";

// Builds a 40-byte, one-plane, 16-bit header with compression left at 0. The refusal test shows
// that changing any of these fields is rejected.
GdiBitmapInfoHeader Header(int32_t width, int32_t height) {
    GdiBitmapInfoHeader info{};
    info.size = 40;
    info.width = width;
    info.height = height;
    info.planes = 1;
    info.bit_count = 16;
    return info;
}

// Memory contexts and objects made by a test, deleted at its end.
class GdiTest : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
    // that returns a value. Every context is recorded so that TearDown deletes it.
    uintptr_t Dc() {
        const uintptr_t dc = Gdi_Create_Compatible_DC(0);
        EXPECT_NE(dc, 0u);
        dcs_.push_back(dc);
        return dc;
    }
    uintptr_t Object(uintptr_t object) {
        EXPECT_NE(object, 0u);
        objects_.push_back(object);
        return object;
    }
    // A DIB section selected into a new context.
    uintptr_t DibDc(int32_t width, int32_t height, void** bits) {
        // The DIB is recorded as an object to delete. It stays selected until TearDown deletes the
        // context.
        const GdiBitmapInfoHeader info = Header(width, height);
        const uintptr_t dib = Object(Gdi_Create_DIB_Section(0, &info, bits));
        const uintptr_t dc = Dc();
        EXPECT_NE(Gdi_Select_Object(dc, dib), 0u);
        return dc;
    }
    void TearDown() override {
        // Contexts are deleted before objects, because a bitmap still selected into a context
        // cannot be deleted.
        for (uintptr_t dc : dcs_) EXPECT_EQ(Gdi_Delete_DC(dc), 1);
        for (uintptr_t object : objects_) EXPECT_EQ(Gdi_Delete_Object(object), 1);
    }

private:
    std::vector<uintptr_t> dcs_;
    std::vector<uintptr_t> objects_;
};

TEST_F(GdiTest, DibRowsStartOnFourByteBoundaries) {
    struct Case {
        int32_t width;
        // Every row is padded to a multiple of 4 bytes. Width 15 needs 30 bytes, padded to 32,
        // which is 16 units per row and 48 units for 3 rows. Width 1 needs 2 bytes, padded to 4,
        // which is 2 units per row and 6 units in all.
        int32_t height;          // negative: top-down
        size_t row_one_at;       // 16-bit units from the section's start to the pixels of row 1
        size_t units;            // the section's size
    };
    const Case cases[] = {
        {15, -3, 16, 48},  // 30 bytes of pixels, 2 of padding
        {16, -3, 16, 48},
        {1, -3, 2, 6},
        {15, 3, 16, 48},   // bottom-up: row 1 is the middle stored row
        {15, 2, 0, 32},    // bottom-up: row 1 is stored first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        void* bits = nullptr;
        const uintptr_t dc = DibDc(c.width, c.height, &bits);
        ASSERT_NE(bits, nullptr);
        const uintptr_t white = Object(Gdi_Create_Solid_Brush(0x00FFFFFF));
        // The right and bottom edges are exclusive, so the fill covers exactly row 1. Padding
        // units outside that row must stay 0.
        const GdiRect row_one{0, 1, c.width, 2};
        ASSERT_EQ(Gdi_Fill_Rect(dc, &row_one, white), 1);
        const auto* units = static_cast<const uint16_t*>(bits);
        for (size_t i = 0; i < c.units; ++i) {
            const bool inked = i >= c.row_one_at && i < c.row_one_at + static_cast<size_t>(c.width);
            ASSERT_EQ(units[i], inked ? 0xFFFF : 0x0000) << "unit " << i;
        }
    }
}

TEST_F(GdiTest, RefusesDibHeadersItCannotHold) {
    struct Case {
        const char* what;
        GdiBitmapInfoHeader info;
    };
    std::vector<Case> cases;
    auto with = [](const char* what, auto change) {
        GdiBitmapInfoHeader info = Header(8, -8);
        change(info);
        return Case{what, info};
    };
    cases.push_back(with("size", [](GdiBitmapInfoHeader& i) { i.size = 44; }));
    cases.push_back(with("planes", [](GdiBitmapInfoHeader& i) { i.planes = 2; }));
    cases.push_back(with("24 bits", [](GdiBitmapInfoHeader& i) { i.bit_count = 24; }));
    cases.push_back(with("compressed", [](GdiBitmapInfoHeader& i) { i.compression = 3; }));
    cases.push_back(with("width 0", [](GdiBitmapInfoHeader& i) { i.width = 0; }));
    cases.push_back(with("height 0", [](GdiBitmapInfoHeader& i) { i.height = 0; }));
    cases.push_back(with("height INT_MIN", [](GdiBitmapInfoHeader& i) { i.height = INT_MIN; }));
    cases.push_back(with("width INT_MAX", [](GdiBitmapInfoHeader& i) { i.width = INT_MAX; }));
    for (const Case& c : cases) {
        // Set to a non-null value first, so the check below proves that a refusal clears the
        // output to null.
        void* bits = &cases;
        EXPECT_EQ(Gdi_Create_DIB_Section(0, &c.info, &bits), 0u) << c.what;
        EXPECT_EQ(bits, nullptr) << c.what;
    }
    EXPECT_EQ(Gdi_Create_DIB_Section(0, nullptr, nullptr), 0u);
}

// Copies land where a per-pixel model says, with the parts outside either bitmap cut away.
TEST_F(GdiTest, BlockTransferCopiesAndClips) {
    constexpr int32_t kW = 6, kH = 5;
    struct Case {
        int32_t x, y, w, h, sx, sy;
    };
    // For the case at 2,1 of size 3x2 taken from 1,2: destination 2,1 receives source 1,2, whose
    // value is 1+32+1 = 34. Each INT_MIN case puts the whole span outside one of the bitmaps, so
    // nothing is copied.
    const Case cases[] = {
        {0, 0, kW, kH, 0, 0}, {2, 1, 3, 2, 1, 2}, {-2, -1, 4, 4, 0, 0}, {3, 3, 10, 10, 0, 0},
        {0, 0, 3, 3, -1, -2}, {INT_MIN, 0, INT_MAX, 2, 0, 0}, {0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " from " << c.sx << "," << c.sy);
        void* src_bits = nullptr;
        void* dst_bits = nullptr;
        const uintptr_t src = DibDc(kW, -kH, &src_bits);
        const uintptr_t dst = DibDc(kW, -kH, &dst_bits);
        const size_t pitch = 6;  // 12 bytes per row, already a multiple of 4
        auto* s = static_cast<uint16_t*>(src_bits);
        for (int32_t y = 0; y < kH; ++y) {
            // Every source value is at least 1, so any 0 in the destination marks a pixel that was
            // not copied.
            for (int32_t x = 0; x < kW; ++x) s[y * pitch + x] = static_cast<uint16_t>(1 + y * 16 + x);
        }
        ASSERT_EQ(Gdi_Block_Transfer(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, GDI_SRCCOPY), 1);
        const auto* d = static_cast<const uint16_t*>(dst_bits);
        // The model works in 64 bits, because an expression such as x - INT_MIN would overflow
        // int32_t.
        for (int64_t y = 0; y < kH; ++y) {
            for (int64_t x = 0; x < kW; ++x) {
                const int64_t i = x - c.x, j = y - c.y, sx = c.sx + i, sy = c.sy + j;
                const bool copied = i >= 0 && i < c.w && j >= 0 && j < c.h && sx >= 0 && sx < kW && sy >= 0 && sy < kH;
                const uint16_t want = copied ? static_cast<uint16_t>(1 + sy * 16 + sx) : 0;
                ASSERT_EQ(d[y * pitch + x], want) << x << "," << y;
            }
        }
    }
    const uintptr_t dc = Dc();
    // Any raster operation other than SRCCOPY fails, even for a one-pixel copy within the same
    // context.
    EXPECT_EQ(Gdi_Block_Transfer(dc, 0, 0, 1, 1, dc, 0, 0, 0x00EE0086u), 0) << "only SRCCOPY";
}

TEST_F(GdiTest, SelectionHandsBackWhatItReplaced) {
    const uintptr_t first = Dc();
    const uintptr_t second = Dc();
    const uintptr_t bitmap = Object(Gdi_Create_Compatible_Bitmap(0, 4, 4));
    // The first selection into a new context returns the stock object it displaced, and selecting
    // that stock object back returns the bitmap.
    const uintptr_t stock = Gdi_Select_Object(first, bitmap);
    ASSERT_NE(stock, 0u);
    EXPECT_EQ(Gdi_Select_Object(second, bitmap), 0u) << "a bitmap is in one context at most";
    EXPECT_EQ(Gdi_Delete_Object(bitmap), 0) << "still selected";
    EXPECT_EQ(Gdi_Select_Object(first, stock), bitmap);
    const uintptr_t brush = Object(Gdi_Create_Solid_Brush(0));
    const uintptr_t stock_brush = Gdi_Select_Object(first, brush);
    ASSERT_NE(stock_brush, 0u);
    EXPECT_EQ(Gdi_Select_Object(first, stock_brush), brush);
    EXPECT_EQ(Gdi_Select_Object(first, 0x7FFFFFFF), 0u);
    // The previous mode is returned, so the default is opaque. An unknown mode such as 7 returns
    // 0.
    EXPECT_EQ(Gdi_Set_Bk_Mode(first, GDI_TRANSPARENT), GDI_OPAQUE);
    EXPECT_EQ(Gdi_Set_Bk_Mode(first, 7), 0);
    // The previous colour is returned, so the default text colour is 0.
    EXPECT_EQ(Gdi_Set_Text_Color(first, 0x00FFFFFF), 0u);
    EXPECT_EQ(Gdi_Set_Text_Color(first, 0), 0x00FFFFFFu);
    const uintptr_t screen = Gdi_Get_Screen_DC();
    EXPECT_EQ(Gdi_Select_Object(screen, bitmap), 0u) << "the screen context draws nothing";
    EXPECT_EQ(Gdi_Release_Screen_DC(screen), 1);
    // A second release of the same screen context fails.
    EXPECT_EQ(Gdi_Release_Screen_DC(screen), 0);
}

struct Families {
    std::vector<std::u16string> names;
    // At -1 the count never matches, so the enumeration runs to its end.
    int32_t stop_after = -1;
};

// Returns 0 to stop the enumeration once stop_after names have been collected. Each face name is
// read as a null-terminated 16-bit string.
int32_t Collect(const GdiLogFont* font, void* context) {
    auto* families = static_cast<Families*>(context);
    families->names.emplace_back(reinterpret_cast<const char16_t*>(font->face_name));
    return static_cast<int32_t>(families->names.size()) == families->stop_after ? 0 : 1;
}

TEST_F(GdiTest, EnumeratesFamiliesUnderEveryNameAndStopsWhenAsked) {
    const uintptr_t screen = Gdi_Get_Screen_DC();
    Families all;
    EXPECT_EQ(Gdi_Enum_Font_Families(screen, Collect, &all), 1);
    auto has = [&](const char16_t* name) {
        return std::find(all.names.begin(), all.names.end(), name) != all.names.end();
    };
    EXPECT_TRUE(has(kFaceName));
    EXPECT_TRUE(has(kFaceNameChinese));
    Families one;
    one.stop_after = 1;
    // The enumeration itself returns 0 when the callback stopped it.
    EXPECT_EQ(Gdi_Enum_Font_Families(screen, Collect, &one), 0);
    EXPECT_EQ(one.names.size(), 1u);
    EXPECT_EQ(Gdi_Enum_Font_Families(screen, nullptr, nullptr), 0);
    EXPECT_EQ(Gdi_Enum_Font_Families(Dc(), Collect, &one), 0) << "only a screen context has families";
    Gdi_Release_Screen_DC(screen);
}

TEST_F(GdiTest, RemembersTheFontFilesItAdded) {
    EXPECT_EQ(Gdi_Has_Font_Resource(U(kFacePath)), 0);
    EXPECT_EQ(Gdi_Add_Font_Resource(U(kFacePath)), 2) << "the file holds two faces";
    // Adding the same file a second time still reports its two faces.
    EXPECT_EQ(Gdi_Add_Font_Resource(U(kFacePath)), 2);
    EXPECT_EQ(Gdi_Has_Font_Resource(U(kFacePath)), 1);
    const char16_t missing[] = u"/nonexistent/font.ttf";
    EXPECT_EQ(Gdi_Add_Font_Resource(U(missing)), 0);
    // A file that failed to load is still reported as added.
    EXPECT_EQ(Gdi_Has_Font_Resource(U(missing)), 1);
    EXPECT_EQ(Gdi_Add_Font_Resource(nullptr), 0);
}

TEST(GdiSystemParameters, StoresFontSmoothingAndContrast) {
    struct Case {
        uint32_t set, get, value;
    };
    const Case cases[] = {
        {GDI_SPI_SETFONTSMOOTHING, GDI_SPI_GETFONTSMOOTHING, 1},
        {GDI_SPI_SETFONTSMOOTHING, GDI_SPI_GETFONTSMOOTHING, 0},
        {GDI_SPI_SETFONTSMOOTHINGCONTRAST, GDI_SPI_GETFONTSMOOTHINGCONTRAST, 16000},
    };
    for (const Case& c : cases) {
        // A set takes the value in the second argument; a get writes it through the pointer. A get
        // without a pointer fails, and so does an unknown action.
        EXPECT_EQ(Win_System_Parameters_Info(c.set, c.value, nullptr, 3), 1);
        uint32_t read = 0xDEAD;
        EXPECT_EQ(Win_System_Parameters_Info(c.get, 0, &read, 0), 1);
        EXPECT_EQ(read, c.value);
    }
    EXPECT_EQ(Win_System_Parameters_Info(GDI_SPI_GETFONTSMOOTHING, 0, nullptr, 0), 0);
    EXPECT_EQ(Win_System_Parameters_Info(0x1234, 0, nullptr, 0), 0);
}

// White text on black, as the text engines render it: ink inside the rectangle only, grey levels
// (the three channels of one blend), intermediate levels only when anti-aliased.
TEST_F(GdiTest, DrawsTextOfARealFaceInsideItsRectangle) {
    struct Case {
        const char16_t* face;
        uint8_t quality;
        bool grey_levels;
    };
    const Case cases[] = {
        {kFaceName, GDI_QUALITY_ANTIALIASED, true},
        {kFaceNameChinese, GDI_QUALITY_ANTIALIASED, true},
        {kFaceName, GDI_QUALITY_NONANTIALIASED, false},
    };
    // Only the left 6 columns of the 24x16 bitmap lie inside the rectangle.
    constexpr int32_t kW = 24, kH = 16, kClipRight = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << int{c.quality});
        GdiLogFont record{};
        record.height = kH;
        record.quality = c.quality;
        // Copies the name without its terminator; the zero-initialised record ends it.
        std::memcpy(record.face_name, c.face, std::char_traits<char16_t>::length(c.face) * 2);
        const uintptr_t font = Object(Gdi_Create_Font(&record));
        const uintptr_t draw = Dc();
        const uintptr_t bitmap = Object(Gdi_Create_Compatible_Bitmap(0, kW, kH));
        const uintptr_t old_bitmap = Gdi_Select_Object(draw, bitmap);
        const uintptr_t old_font = Gdi_Select_Object(draw, font);
        ASSERT_NE(old_font, 0u);
        Gdi_Set_Bk_Mode(draw, GDI_TRANSPARENT);
        Gdi_Set_Text_Color(draw, 0x00FFFFFF);
        const GdiRect clip{0, 0, kClipRight, kH};
        EXPECT_GT(Gdi_Draw_Text(draw, U(u"W\u554a"), -1, &clip, GDI_DT_LEFT_TOP), 0);
        void* bits = nullptr;
        // The compatible bitmap's pixels are reached by copying it into a DIB. At 16 bits a
        // 24-pixel row is 48 bytes, so the row pitch is kW.
        const uintptr_t read = DibDc(kW, -kH, &bits);
        ASSERT_EQ(Gdi_Block_Transfer(read, 0, 0, kW, kH, draw, 0, 0, GDI_SRCCOPY), 1);
        const auto* pixels = static_cast<const uint16_t*>(bits);
        int ink = 0, partial = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const uint16_t p = pixels[y * kW + x];
                if (p == 0) continue;
                ASSERT_LT(x, kClipRight) << "ink outside the rectangle at " << x << "," << y;
                // A pixel is grey when its 5-bit red equals both the top five bits of green and
                // the 5-bit blue. For 0x8410, each of these is 16.
                ASSERT_EQ(p >> 11, (p >> 6) & 0x1F) << "not grey at " << x << "," << y;
                ASSERT_EQ(p >> 11, p & 0x1F) << "not grey at " << x << "," << y;
                ++ink;
                if (p != 0xFFFF) ++partial;
            }
        }
        EXPECT_GT(ink, 0);
        EXPECT_EQ(partial > 0, c.grey_levels);
        // Restoring the stock selections lets TearDown delete the bitmap and the font, since a
        // selected object cannot be deleted.
        Gdi_Select_Object(draw, old_bitmap);
        Gdi_Select_Object(draw, old_font);
    }
}

TEST_F(GdiTest, SurvivesHostileArguments) {
    const uintptr_t dc = Dc();
    const GdiRect huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    // The context has no bitmap selected, yet filling a rectangle that spans the whole int range
    // still returns 1.
    EXPECT_EQ(Gdi_Fill_Rect(dc, &huge, Object(Gdi_Create_Solid_Brush(0x123456))), 1);
    EXPECT_EQ(Gdi_Fill_Rect(dc, nullptr, 0), 0);
    EXPECT_EQ(Gdi_Draw_Text(dc, U(u"x"), -2, &huge, GDI_DT_LEFT_TOP), 0);
    EXPECT_EQ(Gdi_Draw_Text(dc, U(u"x"), 1, &huge, GDI_DT_LEFT_TOP), 0) << "the stock font draws nothing";
    EXPECT_EQ(Gdi_Create_Compatible_Bitmap(0, 0, 4), 0u);
    EXPECT_EQ(Gdi_Create_Compatible_Bitmap(0, INT_MAX, INT_MAX), 0u);
    EXPECT_EQ(Gdi_Create_Font(nullptr), 0u);
    EXPECT_EQ(Gdi_Delete_DC(0x7FFFFFFF), 0);
    GdiLogFont extreme{};
    extreme.height = INT_MIN;
    extreme.width = INT_MAX;
    // Either result is accepted for extreme sizes. The font is deleted here only when it was
    // created, because Object would expect a non-zero handle.
    const uintptr_t font = Gdi_Create_Font(&extreme);
    if (font != 0) {
        EXPECT_EQ(Gdi_Delete_Object(font), 1);
    }
}

}  // namespace
