// The window layer, headless backend: lookup by title, client rectangles, the default screen,
// bitmaps, plain and stretched copies with clipping, read-back, flags, counters and the message box.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "window.h"
#include "support/EnvValue.h"

namespace {

// Reinterprets char16_t text as the uint16_t units the window API takes; both types are 16 bits
// wide.
const uint16_t* U(const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); }

// Every test runs headless and without a desktop, whatever the caller's environment says, and
// removes the windows it registered.
class WindowTest : public ::testing::Test {
protected:
    // Records only nonzero handles for TearDown to unregister. A refused registration returns 0
    // and is not recorded.
    uintptr_t Register(const char16_t* title, int32_t width, int32_t height) {
        const uintptr_t w = Win_Register_Headless_Window(U(title), width, height);
        if (w != 0) registered_.push_back(w);
        return w;
    }
    void TearDown() override {
        for (uintptr_t w : registered_) Win_Unregister_Headless_Window(w);
    }

    // A bitmap whose pixels are `values`, row by row.
    uintptr_t MakeDib(int32_t width, int32_t height, const std::vector<uint16_t>& values) {
        uint16_t* pixels = nullptr;
        const uintptr_t dib = Gdi_Create_Dib_Section_565(width, height, &pixels);
        EXPECT_NE(dib, 0u);
        if (dib == 0) return 0;
        std::memcpy(pixels, values.data(), values.size() * sizeof(uint16_t));
        dibs_.push_back(dib);
        return dib;
    }
    ~WindowTest() override {
        for (uintptr_t d : dibs_) Gdi_Delete_Dib(d);
    }

    // Prefilled with 0x12345678, so a read that writes nothing cannot pass as black. The read must
    // return 0.
    static std::vector<uint32_t> ReadBack(uintptr_t w, int32_t width, int32_t height) {
        std::vector<uint32_t> argb(static_cast<size_t>(width) * height, 0x12345678u);
        EXPECT_EQ(Win_Read_Client_Pixels(w, argb.data(), width, height), 0);
        return argb;
    }

    // Forces the headless backend and clears both desktop variables for every test.
    EnvValue video_{"VFW_VIDEO", "headless"};
    EnvValue ci_{"CI", "true"};
    EnvValue display_{"DISPLAY", nullptr};
    EnvValue wayland_{"WAYLAND_DISPLAY", nullptr};

private:
    std::vector<uintptr_t> registered_;
    std::vector<uintptr_t> dibs_;
};

// The read-back of a pure-blue RGB565 value v (0..31): 0xFF0000BB with B8 = v << 3 | v >> 2.
uint32_t Blue(uint32_t v) { return 0xff000000u | (v << 3) | (v >> 2); }
constexpr uint32_t kBlack = 0xff000000u;

// Expected client pixels from a picture of blue levels (0 = untouched black).
std::vector<uint32_t> Picture(const std::vector<uint32_t>& levels) {
    std::vector<uint32_t> out;
    // Level 0 can stand for untouched because the test bitmaps number their pixels from 1.
    for (uint32_t v : levels) out.push_back(v == 0 ? kBlack : Blue(v));
    return out;
}

TEST_F(WindowTest, FindsWindowsByTheirExactTitle) {
    Win_Default_Screen();  // has no title: an empty title must not find it
    const uintptr_t main = Register(u"Main", 8, 8);
    const uintptr_t second = Register(u"Main 2", 8, 8);
    const uintptr_t wide = Register(u"\u4e3b\u7a97", 8, 8);
    const uintptr_t twin = Register(u"Twin", 8, 8);
    // A second "Twin" is registered after the first; the lookup must still return the first one.
    Register(u"Twin", 4, 4);
    ASSERT_NE(main, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(wide, 0u);
    const struct {
        const char16_t* title;
        uintptr_t expected;
    } cases[] = {
        {u"Main", main},   {u"Main 2", second}, {u"\u4e3b\u7a97", wide}, {u"Twin", twin},
        {u"Mai", 0},       {u"main", 0},        {u"Main 22", 0},         {u"", 0},
        {u"\u4e3b", 0},
    };
    // Only exact titles match. Prefixes, a different case, longer titles, the empty title and part
    // of a wide title all miss.
    for (const auto& c : cases) {
        EXPECT_EQ(Win_Find_Window(U(c.title)), c.expected);
    }
    EXPECT_EQ(Win_Find_Window(nullptr), 0u);

    EXPECT_EQ(Win_Unregister_Headless_Window(main), 1);
    EXPECT_EQ(Win_Find_Window(U(u"Main")), 0u);
    EXPECT_EQ(Win_Unregister_Headless_Window(main), 0) << "already gone";
}

TEST_F(WindowTest, UnknownVideoValuesMeanHeadlessAndAreReportedOnce) {
    const uintptr_t w = Register(u"Host", 8, 8);
    const struct {
        const char* value;
        bool reported;
    } cases[] = {{"headless", false}, {"HEADLESS", false}, {"bogus", true}, {"sdl2", true}, {"", false}};
    // An unknown value is treated as headless and reported on stderr. "headless" matches in any
    // case, and the empty value is not reported.
    for (const auto& c : cases) {
        EnvValue video("VFW_VIDEO", c.value);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Win_Find_Window(U(u"Host")), w) << c.value;
        EXPECT_EQ(Win_Find_Window(U(u"Nobody")), 0u) << c.value << ": headless makes no window";
        const std::string told = testing::internal::GetCapturedStderr();
        if (c.reported) {
            const std::string expected = std::string("VFW_VIDEO=") + c.value + " is no window backend";
            EXPECT_NE(told.find(expected), std::string::npos) << told;
            // The warning appears once per value, even though two lookups run under the capture.
            EXPECT_EQ(told.find(expected), told.rfind(expected)) << "said once, not on every lookup: " << told;
        } else {
            EXPECT_EQ(told, "") << c.value;
        }
    }
}

TEST_F(WindowTest, ClientRectangleIsTheRegisteredSize) {
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 1}, {320, 200}, {WIN_MAX_SIDE, 1}, {1, WIN_MAX_SIDE}};
    // The client rectangle is always (0, 0, width, height), for sides from 1 to WIN_MAX_SIDE.
    for (const auto& s : sizes) {
        const uintptr_t w = Register(u"R", s.width, s.height);
        ASSERT_NE(w, 0u) << s.width << "x" << s.height;
        int32_t l = -1, t = -1, r = -1, b = -1;
        EXPECT_EQ(Win_Get_Client_Rect(w, &l, &t, &r, &b), 1);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(t, 0);
        EXPECT_EQ(r, s.width);
        EXPECT_EQ(b, s.height);
    }
    const struct {
        int32_t width, height;
    } refused[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -7}, {WIN_MAX_SIDE + 1, 1}, {1, WIN_MAX_SIDE + 1}};
    // Zero, negative or oversized sides are refused with handle 0.
    for (const auto& s : refused) {
        EXPECT_EQ(Register(u"R", s.width, s.height), 0u) << s.width << "x" << s.height;
    }

    const uintptr_t w = Register(u"R", 10, 20);
    int32_t l = 7, t = 7, r = 7, b = 7;
    // A null output pointer is refused, and so is an unknown handle. r still being 7 shows nothing
    // was written.
    EXPECT_EQ(Win_Get_Client_Rect(w, &l, &t, &r, nullptr), 0);
    EXPECT_EQ(Win_Get_Client_Rect(w + 1000000, &l, &t, &r, &b), 0);
    EXPECT_EQ(r, 7) << "a refused call writes nothing";
    EXPECT_EQ(Win_Unregister_Headless_Window(w), 1);
    EXPECT_EQ(Win_Get_Client_Rect(w, &l, &t, &r, &b), 0) << "stale handle";
}

TEST_F(WindowTest, DefaultScreenHasTheScreenSizeFromVfwScreen) {
    const struct {
        const char* setting;
        int32_t width, height;
    } cases[] = {
        {nullptr, 800, 480}, {"640x360", 640, 360}, {"320X240", 320, 240}, {"garbage", 800, 480},
        {"1x1", 1, 1},
    };
    // The same handle comes back for every setting, resized to it. A malformed setting gives
    // 800x480.
    uintptr_t first = 0;
    for (const auto& c : cases) {
        EnvValue screen("VFW_SCREEN", c.setting);
        const uintptr_t s = Win_Default_Screen();
        ASSERT_NE(s, 0u);
        if (first == 0) first = s;
        EXPECT_EQ(s, first) << "one default screen, resized";
        int32_t l, t, r, b;
        ASSERT_EQ(Win_Get_Client_Rect(s, &l, &t, &r, &b), 1);
        EXPECT_EQ(r, c.width) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(b, c.height) << (c.setting ? c.setting : "unset");
    }
    // The default screen cannot be unregistered.
    EXPECT_EQ(Win_Unregister_Headless_Window(first), 0) << "the default screen stays";
}

TEST_F(WindowTest, DefaultScreenIsClearedWhenTheScreenSizeChanges) {
    EnvValue screen("VFW_SCREEN", "4x2");
    const uintptr_t s = Win_Default_Screen();
    const uintptr_t dib = MakeDib(4, 2, std::vector<uint16_t>(8, 0xffff));
    const uintptr_t dc = Gdi_Get_DC(s);
    // White 0xffff widens to 0xffffffff in the read-back.
    ASSERT_EQ(Gdi_Bit_Blt(dc, 0, 0, 4, 2, dib, 0, 0), 1);
    EXPECT_EQ(ReadBack(s, 4, 2), std::vector<uint32_t>(8, 0xffffffffu));
    EXPECT_EQ(Win_Default_Screen(), s);
    EXPECT_EQ(ReadBack(s, 4, 2), std::vector<uint32_t>(8, 0xffffffffu)) << "same size: kept";
    {
        EnvValue other("VFW_SCREEN", "3x2");
        EXPECT_EQ(Win_Default_Screen(), s);
        EXPECT_EQ(ReadBack(s, 3, 2), std::vector<uint32_t>(6, kBlack));
    }
    // Going back to 4x2 is another size change, so the screen is cleared again.
    Win_Default_Screen();
    EXPECT_EQ(ReadBack(s, 4, 2), std::vector<uint32_t>(8, kBlack));
    EXPECT_EQ(Gdi_Release_DC(s, dc), 1);
}

TEST_F(WindowTest, BitmapsAreMadeClearedAndDeletedOnce) {
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 1}, {5, 3}, {WIN_MAX_SIDE, 1}, {1, WIN_MAX_SIDE}};
    for (const auto& s : sizes) {
        uint16_t* pixels = nullptr;
        const uintptr_t dib = Gdi_Create_Dib_Section_565(s.width, s.height, &pixels);
        ASSERT_NE(dib, 0u);
        ASSERT_NE(pixels, nullptr);
        // Rows are packed with a pitch equal to the width, so width * height units belong to the
        // bitmap, and all of them start at zero.
        const size_t count = static_cast<size_t>(s.width) * s.height;
        size_t nonzero = 0;
        for (size_t i = 0; i < count; ++i) nonzero += pixels[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        pixels[count - 1] = 0xffff;  // the last pixel of a row pitch of width belongs to it
        // A bitmap handle is refused where a window is expected.
        EXPECT_EQ(Gdi_Get_DC(dib), 0u) << "a bitmap handle is not a window";
        EXPECT_EQ(Gdi_Delete_Dib(dib), 1);
        EXPECT_EQ(Gdi_Delete_Dib(dib), 0);
    }
    const struct {
        int32_t width, height;
    } refused[] = {{0, 1}, {1, 0}, {-4, 4}, {4, -4}, {WIN_MAX_SIDE + 1, 1}, {1, WIN_MAX_SIDE + 1}};
    for (const auto& s : refused) {
        // The sentinel shows the out pointer is reset to null on refusal.
        uint16_t sentinel = 0;
        uint16_t* pixels = &sentinel;
        EXPECT_EQ(Gdi_Create_Dib_Section_565(s.width, s.height, &pixels), 0u) << s.width << "x" << s.height;
        EXPECT_EQ(pixels, nullptr);
    }
    EXPECT_NE(Gdi_Create_Dib_Section_565(2, 2, nullptr), 0u) << "the pixel pointer is optional";
    EXPECT_EQ(Gdi_Delete_Dib(0), 0);
}

// Worked example: 0x0821 has R=1, G=1, B=1. R and B widen as 1<<3|1>>2 = 8 and G as 1<<2|1>>4 = 4,
// which gives 0xFF080408.
TEST_F(WindowTest, PlainCopyIsReadBackWithWidenedChannels) {
    // RGB565 -> 0xFFRRGGBB, each channel widened by repeating its top bits (worked by hand).
    const struct {
        uint16_t rgb565;
        uint32_t argb;
    } cases[] = {
        {0xf800, 0xffff0000}, {0x07e0, 0xff00ff00}, {0x001f, 0xff0000ff}, {0x8410, 0xff848284},
        {0xffff, 0xffffffff}, {0x0000, 0xff000000}, {0x0821, 0xff080408}, {0x7bef, 0xff7b7d7b},
    };
    std::vector<uint16_t> source;
    std::vector<uint32_t> expected;
    for (const auto& c : cases) {
        source.push_back(c.rgb565);
        expected.push_back(c.argb);
    }
    const uintptr_t w = Register(u"Copy", 4, 2);
    const uintptr_t dib = MakeDib(4, 2, source);
    const uintptr_t dc = Gdi_Get_DC(w);
    ASSERT_NE(dc, 0u);
    // A plain copy counts as one blit and no stretches.
    EXPECT_EQ(Gdi_Bit_Blt(dc, 0, 0, 4, 2, dib, 0, 0), 1);
    EXPECT_EQ(ReadBack(w, 4, 2), expected);
    int32_t blits = -1, stretches = -1;
    EXPECT_EQ(Win_Get_Stats(w, &blits, &stretches), 1);
    EXPECT_EQ(blits, 1);
    EXPECT_EQ(stretches, 0);
    EXPECT_EQ(Gdi_Release_DC(w, dc), 1);

    std::vector<uint32_t> argb(8);
    // The size must match the client exactly. A null buffer is refused, and so is a bitmap handle
    // in place of a window.
    EXPECT_EQ(Win_Read_Client_Pixels(w, argb.data(), 2, 4), -1) << "the size must be the client size";
    EXPECT_EQ(Win_Read_Client_Pixels(w, nullptr, 4, 2), -1);
    EXPECT_EQ(Win_Read_Client_Pixels(dib, argb.data(), 4, 2), -1);
}

// Describes one stretch: the window size, the bitmap size, the destination rectangle, the source
// rectangle, and the expected picture.
struct StretchCase {
    const char* name;
    int32_t window_w, window_h;
    int32_t dib_w, dib_h;  // pixel (x, y) of the bitmap has blue level y * dib_w + x + 1
    int32_t x, y, w, h, sx, sy, sw, sh;
    std::vector<uint32_t> levels;  // expected client picture, row by row; 0 = untouched
};

// Names a failing case by its name rather than by a dump of its bytes.
void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }

// Keeps WindowTest's environment and cleanup, and adds the case parameter.
class StretchTest : public WindowTest, public ::testing::WithParamInterface<StretchCase> {};

// Expected pictures worked by hand from (sx + i * sw / w, sy + j * sh / h).
const StretchCase kStretchCases[] = {
    // Twice the size: every pixel becomes a 2x2 block.
    {"double", 4, 4, 2, 2, 0, 0, 4, 4, 0, 0, 2, 2,
     {1, 1, 2, 2,  //
      1, 1, 2, 2,  //
      3, 3, 4, 4,  //
      3, 3, 4, 4}},
    // 3x2 onto 5x3: columns i * 3 / 5 = 0 0 1 1 2, rows j * 2 / 3 = 0 0 1.
    {"five_thirds", 5, 3, 3, 2, 0, 0, 5, 3, 0, 0, 3, 2,
     {1, 1, 2, 2, 3,  //
      1, 1, 2, 2, 3,  //
      4, 4, 5, 5, 6}},
    // Shrinking 5 to 2: columns i * 5 / 2 = 0 2.
    {"shrink", 2, 1, 5, 1, 0, 0, 2, 1, 0, 0, 5, 1, {1, 3}},
    // A source rectangle inside a 4x4 bitmap: columns 1 + i * 2 / 4 = 1 1 2 2, rows 1 + j / 2 = 1 1.
    {"sub_rectangle", 4, 2, 4, 4, 0, 0, 4, 2, 1, 1, 2, 1,
     {6, 6, 7, 7,  //
      6, 6, 7, 7}},
    // Off the left edge: i = 0..5 map to columns 0 0 1 1 2 2, x = -2 + i; only i >= 2 land.
    {"clipped_left", 4, 3, 3, 3, -2, 0, 6, 3, 0, 0, 3, 3,
     {2, 2, 3, 3,  //
      5, 5, 6, 6,  //
      8, 8, 9, 9}},
    // Off the bottom-right: i, j = 0..3 map to 0 0 1 1; only (1..2, 1..2) is inside the 3x3 client.
    {"clipped_bottom_right", 3, 3, 2, 2, 1, 1, 4, 4, 0, 0, 2, 2,
     {0, 0, 0,  //
      0, 1, 1,  //
      0, 1, 1}},
    // Source columns 2 + i = 2 3 4 5 of a 3-wide bitmap: only column 2 exists.
    {"source_outside", 4, 1, 3, 1, 0, 0, 4, 1, 2, 0, 4, 1, {3, 0, 0, 0}},
};

TEST_P(StretchTest, MapsEveryPixelToItsNearestSource) {
    const StretchCase& c = GetParam();
    const uintptr_t w = Register(u"Stretch", c.window_w, c.window_h);
    std::vector<uint16_t> source;
    // Pixel i gets level i + 1. The largest level used, 16, still fits in the 5 blue bits.
    for (int32_t i = 0; i < c.dib_w * c.dib_h; ++i) source.push_back(static_cast<uint16_t>(i + 1));
    const uintptr_t dib = MakeDib(c.dib_w, c.dib_h, source);
    const uintptr_t dc = Gdi_Get_DC(w);
    // Must return 1 and count as exactly one stretch, even when part of the picture is clipped
    // away.
    EXPECT_EQ(Gdi_Stretch_Blt(dc, c.x, c.y, c.w, c.h, dib, c.sx, c.sy, c.sw, c.sh), 1);
    EXPECT_EQ(ReadBack(w, c.window_w, c.window_h), Picture(c.levels));
    int32_t blits = -1, stretches = -1;
    EXPECT_EQ(Win_Get_Stats(w, &blits, &stretches), 1);
    EXPECT_EQ(blits, 0);
    EXPECT_EQ(stretches, 1);
    Gdi_Release_DC(w, dc);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, StretchTest, ::testing::ValuesIn(kStretchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, PlainCopyIsClippedToTheClientAreaAndTheBitmap) {
    // A 4x3 client and a 3x3 bitmap with levels 1..9 (worked by hand).
    const struct {
        int32_t x, y, w, h, sx, sy;
        std::vector<uint32_t> levels;
    } cases[] = {
        {0, 0, 3, 3, 0, 0, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}},
        // Past the right and bottom edges: bitmap (0..1, 0..1) lands on (2..3, 1..2).
        {2, 1, 3, 3, 0, 0, {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 4, 5}},
        // Past the left and top edges: bitmap (1..2, 2) lands on (0..1, 0).
        {-1, -2, 3, 3, 0, 0, {8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Source beyond the bitmap: only column 2, rows 1..2 exist.
        {0, 0, 3, 3, 2, 1, {6, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}},
        // Source before the bitmap: column -1 and row -1 do not exist.
        {0, 0, 3, 3, -1, -1, {0, 0, 0, 0, 0, 1, 2, 0, 0, 4, 5, 0}},
        // Entirely outside: accepted, nothing drawn.
        {4, 0, 3, 3, 0, 0, std::vector<uint32_t>(12, 0)},
        {0, -3, 3, 3, 0, 0, std::vector<uint32_t>(12, 0)},
        {0, 0, 3, 3, 3, 0, std::vector<uint32_t>(12, 0)},
        // Coordinates whose sums overflow 32 bits.
        {INT32_MAX, 0, INT32_MAX, 3, 0, 0, std::vector<uint32_t>(12, 0)},
        {0, 0, INT32_MAX, INT32_MAX, INT32_MIN, 0, std::vector<uint32_t>(12, 0)},
    };
    // The bitmap is shared by all cases. Each case registers a fresh window, so earlier copies
    // never show.
    const uintptr_t dib = MakeDib(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    int n = 0;
    for (const auto& c : cases) {
        const uintptr_t w = Register(u"Clip", 4, 3);
        const uintptr_t dc = Gdi_Get_DC(w);
        // Every case returns 1, including copies that draw nothing and sums that would overflow
        // int32.
        EXPECT_EQ(Gdi_Bit_Blt(dc, c.x, c.y, c.w, c.h, dib, c.sx, c.sy), 1) << "case " << n;
        EXPECT_EQ(ReadBack(w, 4, 3), Picture(c.levels)) << "case " << n;
        Gdi_Release_DC(w, dc);
        ++n;
    }
}

TEST_F(WindowTest, StretchWithExtremeSizesStaysInside) {
    // i * sw must not overflow: the column of the last client pixel of a 2-wide stretch from a
    // source of width INT32_MAX is 1 * INT32_MAX / 2 = 1073741823, far outside a 3-wide bitmap.
    const uintptr_t w = Register(u"Big", 2, 1);
    const uintptr_t dib = MakeDib(3, 1, {1, 2, 3});
    const uintptr_t dc = Gdi_Get_DC(w);
    EXPECT_EQ(Gdi_Stretch_Blt(dc, 0, 0, 2, 1, dib, 0, 0, INT32_MAX, 1), 1);
    // Column 0 maps to source 0, which is level 1. Column 1 maps to 1073741823, which is outside
    // the bitmap, so it stays black.
    EXPECT_EQ(ReadBack(w, 2, 1), Picture({1, 0}));
    Gdi_Release_DC(w, dc);
}

TEST_F(WindowTest, RefusedCopiesDrawAndCountNothing) {
    const uintptr_t w = Register(u"Refuse", 2, 2);
    const uintptr_t dib = MakeDib(2, 2, {1, 2, 3, 4});
    const uintptr_t dc = Gdi_Get_DC(w);
    ASSERT_NE(dc, 0u);
    const struct {
        int32_t w, h;
    } plain[] = {{0, 2}, {2, 0}, {-1, 2}, {2, -1}};
    // Zero or negative sizes are refused.
    for (const auto& c : plain) EXPECT_EQ(Gdi_Bit_Blt(dc, 0, 0, c.w, c.h, dib, 0, 0), 0);
    const struct {
        int32_t w, h, sw, sh;
    } stretched[] = {{0, 2, 2, 2}, {2, 0, 2, 2}, {2, 2, 0, 2}, {2, 2, 2, 0}, {-2, 2, 2, 2}, {2, 2, -2, 2}};
    for (const auto& c : stretched) {
        EXPECT_EQ(Gdi_Stretch_Blt(dc, 0, 0, c.w, c.h, dib, 0, 0, c.sw, c.sh), 0);
    }
    // Handles are looked up exactly: a shifted value, or a handle of the wrong kind, is refused.
    EXPECT_EQ(Gdi_Bit_Blt(dc + 1000000, 0, 0, 2, 2, dib, 0, 0), 0) << "unknown context";
    EXPECT_EQ(Gdi_Bit_Blt(dc, 0, 0, 2, 2, dib + 1000000, 0, 0), 0) << "unknown bitmap";
    EXPECT_EQ(Gdi_Bit_Blt(dc, 0, 0, 2, 2, w, 0, 0), 0) << "a window is not a bitmap";
    // None of the refused copies drew anything.
    EXPECT_EQ(ReadBack(w, 2, 2), std::vector<uint32_t>(4, kBlack));
    int32_t blits = -1, stretches = -1;
    // Either counter pointer may be null.
    EXPECT_EQ(Win_Get_Stats(w, &blits, nullptr), 1);
    EXPECT_EQ(Win_Get_Stats(w, nullptr, &stretches), 1);
    EXPECT_EQ(blits, 0);
    EXPECT_EQ(stretches, 0);
    // Counters exist only for windows, not for bitmaps.
    EXPECT_EQ(Win_Get_Stats(dib, &blits, &stretches), 0);

    // Contexts belong to one window and are given back once; a window that is gone takes no copy.
    const uintptr_t other = Register(u"Other", 2, 2);
    // A context can only be released through the window that gave it, and only once. After that it
    // can no longer draw.
    EXPECT_EQ(Gdi_Release_DC(other, dc), 0);
    EXPECT_EQ(Gdi_Release_DC(w, dc), 1);
    EXPECT_EQ(Gdi_Release_DC(w, dc), 0);
    EXPECT_EQ(Gdi_Bit_Blt(dc, 0, 0, 2, 2, dib, 0, 0), 0) << "released context";
    const uintptr_t orphan_dc = Gdi_Get_DC(other);
    ASSERT_EQ(Win_Unregister_Headless_Window(other), 1);
    // Once the window is unregistered its context can no longer draw, but it can still be
    // released. The window hands out no new contexts.
    EXPECT_EQ(Gdi_Bit_Blt(orphan_dc, 0, 0, 2, 2, dib, 0, 0), 0) << "window gone";
    EXPECT_EQ(Gdi_Release_DC(other, orphan_dc), 1) << "the context can still be given back";
    EXPECT_EQ(Gdi_Get_DC(other), 0u);
    EXPECT_EQ(Gdi_Get_DC(0), 0u);
}

TEST_F(WindowTest, ForegroundAndVisibleFlags) {
    const uintptr_t w = Register(u"Flags", 2, 2);
    EXPECT_EQ(Win_Is_Foreground(w), 1) << "registered windows start in front";
    EXPECT_EQ(Win_Is_Visible(w), 1);
    const struct {
        int32_t foreground, visible;
        int32_t expected_foreground, expected_visible;
    } cases[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {7, -1, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Win_Set_Window_State(w, c.foreground, c.visible), 1);
        EXPECT_EQ(Win_Is_Foreground(w), c.expected_foreground) << c.foreground << "," << c.visible;
        EXPECT_EQ(Win_Is_Visible(w), c.expected_visible) << c.foreground << "," << c.visible;
    }
    // Handle 0 is refused, and queries on it answer 0.
    EXPECT_EQ(Win_Set_Window_State(0, 1, 1), 0);
    EXPECT_EQ(Win_Is_Foreground(0), 0);
    EXPECT_EQ(Win_Is_Visible(0), 0);
}

TEST_F(WindowTest, MessageBoxWritesCaptionAndTextAndKeepsThem) {
    const struct {
        const char16_t* text;
        const char16_t* caption;
        std::string expected;
    } cases[] = {
        {u"initialize driver faild!-_-", u"Bad Message", "Bad Message: initialize driver faild!-_-"},
        {u"A", u"\u9519", "\xe9\x94\x99: A"},  // U+9519 in UTF-8 is E9 94 99
        {nullptr, u"Only caption", "Only caption: "},
        {u"only text", nullptr, ": only text"},
    };
    // Each box writes "caption: text" and a newline to stderr, with a null part printed as empty.
    // The last message keeps that line without the newline and returns its length.
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Win_Message_Box(0, c.text ? U(c.text) : nullptr, c.caption ? U(c.caption) : nullptr, 0), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected + "\n");
        char buffer[128];
        EXPECT_EQ(Win_Last_Message(buffer, sizeof buffer), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(std::string(buffer), c.expected);
    }
    Win_Message_Box(0, U(u"initialize driver faild!-_-"), U(u"Bad Message"), 0);
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // "Bad Message" (11) plus ": " (2) plus the 27-character text make 40. The 5-byte buffer
    // receives the first 4 characters and a terminator.
    EXPECT_EQ(Win_Last_Message(small, sizeof small), 40) << "the full length, for a bigger buffer";
    EXPECT_STREQ(small, "Bad ");
    // A null buffer or a zero size gives -1.
    EXPECT_EQ(Win_Last_Message(nullptr, 10), -1);
    EXPECT_EQ(Win_Last_Message(small, 0), -1);
}

// Copies are whole: a reader never sees a client area half from one copy and half from another.
TEST_F(WindowTest, ConcurrentCopiesAreWholeWhenReadBack) {
    constexpr int32_t kSide = 64;
    constexpr int kRounds = 200;
    const uintptr_t w = Register(u"Busy", kSide, kSide);
    // Every whole frame is all red or all blue, so any pixel that differs from the first one marks
    // a torn read.
    const uintptr_t red = MakeDib(kSide, kSide, std::vector<uint16_t>(kSide * kSide, 0xf800));
    const uintptr_t blue = MakeDib(kSide, kSide, std::vector<uint16_t>(kSide * kSide, 0x001f));
    std::atomic<bool> done{false};
    // Alternates a red plain copy with a blue stretched copy, 100 of each, through one context.
    std::thread presenter([&] {
        const uintptr_t dc = Gdi_Get_DC(w);
        for (int i = 0; i < kRounds; ++i) {
            if (i % 2 == 0) {
                Gdi_Bit_Blt(dc, 0, 0, kSide, kSide, red, 0, 0);
            } else {
                Gdi_Stretch_Blt(dc, 0, 0, kSide, kSide, blue, 0, 0, kSide, kSide);
            }
        }
        Gdi_Release_DC(w, dc);
        done.store(true);
    });
    // Reads for as long as the copies go on (a bounded number of them), and at least kRounds times.
    std::vector<uint32_t> argb(kSide * kSide);
    int torn = 0;
    int reads = 0;
    bool read_failed = false;
    // Keeps reading until the presenter is done and at least kRounds reads have been made.
    while (!done.load() || reads < kRounds) {
        read_failed |= Win_Read_Client_Pixels(w, argb.data(), kSide, kSide) != 0;
        for (uint32_t p : argb) torn += p != argb[0];
        ++reads;
    }
    presenter.join();
    EXPECT_FALSE(read_failed);
    EXPECT_EQ(torn, 0);
    int32_t blits = 0, stretches = 0;
    Win_Get_Stats(w, &blits, &stretches);
    // Each round counted exactly once, even under concurrent reads.
    EXPECT_EQ(blits, kRounds / 2);
    EXPECT_EQ(stretches, kRounds / 2);
}

}  // namespace
