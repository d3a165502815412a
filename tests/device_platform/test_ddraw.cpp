// The built-in DDraw.DLL module over headless windows: the surface record's layout, loading by
// name, the primary shown through a window at its screen position (copy and flip), display
// modes, lost surfaces, and hostile arguments to every operation.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "corelib.h"
#include "ddraw.h"
#include "support/EnvValue.h"
#include "window.h"

namespace {

// Reinterprets a UTF-16 literal as the `uint16_t` string that the Core and Win calls take, since
// `char16_t` and `uint16_t` have the same size.
const uint16_t* U(const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); }

// Expands an RGB565 pixel to opaque ARGB by repeating each channel's top bits in its low bits, so
// full intensity maps to 0xff. For example, 0xF800 gives r = 31, and (31 << 3 | 31 >> 2) = 255, so
// the result is 0xFFFF0000. The client pixels read back from the window are compared against this.
uint32_t Widen(uint16_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return 0xff000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// A pixel value that differs at every position of a surface, so a misplaced copy shows.
uint16_t Pattern(int32_t x, int32_t y) { return static_cast<uint16_t>(0x8000 | (y << 7) | x); }

// Returns a zeroed description whose size field is `DDRAW_SURFACE_DESC_SIZE`, which CreateSurface,
// Lock and GetSurfaceDesc check. With no arguments it is an empty record for Lock or
// GetSurfaceDesc to fill in.
DdrawSurfaceDesc Desc(uint32_t flags = 0, uint32_t caps = 0, uint32_t width = 0, uint32_t height = 0) {
    DdrawSurfaceDesc d{};
    d.size = DDRAW_SURFACE_DESC_SIZE;
    d.flags = flags;
    d.caps = caps;
    d.width = width;
    d.height = height;
    return d;
}

// A 64x48 screen and a 32x24 headless window whose client origin sits at (16, 8) on it.
class DdrawTest : public ::testing::Test {
protected:
    // The client area covers screen x 16..47 and y 8..31, inside the 64x48 screen that `screen_`
    // sets.
    static constexpr int32_t kScreenW = 64, kScreenH = 48, kWinW = 32, kWinH = 24, kWinX = 16, kWinY = 8;

    // An ASSERT failing here stops the test before its body runs, so no test works with a missing
    // or misplaced window.
    void SetUp() override {
        window_ = Win_Register_Headless_Window(U(u"ddraw host"), kWinW, kWinH);
        ASSERT_NE(window_, 0u);
        ASSERT_EQ(Win_Set_Window_Position(window_, kWinX, kWinY), 1);
    }
    // Kept surfaces are released before the object they came from, and the window goes last. Tests
    // that release things themselves must remove them from `surfaces_` and null `object_` so
    // nothing is released twice.
    void TearDown() override {
        for (DdrawSurface* s : surfaces_) s->Release();
        if (object_) object_->Release();
        Win_Unregister_Headless_Window(window_);
    }

    // A DirectDraw object made through the module's entry, cooperating with the window.
    DdrawObject* Object() {
        // Loads the module through its full `\Windows\` path.
        CORE_HANDLE module = Core_Load_Library(U(u"\\Windows\\ddraw.dll"));
        EXPECT_NE(module, 0u);
        auto create = reinterpret_cast<DDRAW_CREATE>(Core_Get_Proc_Address(module, U(u"DirectDrawCreate")));
        EXPECT_NE(create, nullptr);
        void* object = nullptr;
        // The first and third arguments stay null: the hostile test shows that a non-null first
        // argument gives `DDRAW_E_INVALID_PARAMS` and a non-null third gives
        // `DDRAW_E_NO_AGGREGATION`.
        EXPECT_EQ(create(nullptr, &object, nullptr), DDRAW_OK);
        object_ = static_cast<DdrawObject*>(object);
        Core_Free_Library(module);  // the module is part of the platform: its objects stay valid
        // A cooperative level must be set before a primary can be created; without it
        // CreateSurface answers `DDRAW_E_NO_COOPERATIVE_LEVEL`.
        EXPECT_EQ(object_->SetCooperativeLevel(window_, DDRAW_LEVEL_FULL_SCREEN | DDRAW_LEVEL_EXCLUSIVE), DDRAW_OK);
        return object_;
    }
    // Records each non-null surface so that TearDown releases it. Null results are passed through
    // so callers can ASSERT on them.
    DdrawSurface* Keep(DdrawSurface* s) {
        if (s) surfaces_.push_back(s);
        return s;
    }
    // Only the caps flag is set: the primary takes its size from the screen, and a primary created
    // with a width and height is refused.
    DdrawSurface* Primary() {
        DdrawSurfaceDesc d = Desc(DDRAW_SD_CAPS, DDRAW_CAPS_PRIMARY);
        DdrawSurface* s = nullptr;
        EXPECT_EQ(object_->CreateSurface(&d, &s, nullptr), DDRAW_OK);
        return Keep(s);
    }
    // An off-screen surface filled with Pattern.
    DdrawSurface* Patterned(int32_t width, int32_t height) {
        // An off-screen surface needs all three flags; without the caps flag, or without both size
        // flags, creation is refused.
        DdrawSurfaceDesc d = Desc(DDRAW_SD_CAPS | DDRAW_SD_WIDTH | DDRAW_SD_HEIGHT, 0, width, height);
        DdrawSurface* s = nullptr;
        EXPECT_EQ(object_->CreateSurface(&d, &s, nullptr), DDRAW_OK);
        if (!s) return nullptr;
        Fill(s, Pattern);
        return Keep(s);
    }
    // Locks the whole surface (null rectangle) and writes `value(x, y)` row by row. Rows are
    // stepped by `d.pitch` rather than by `width * 2`, since the locked record gives the real row
    // stride. Pixels are taken to be 16 bits wide. The ASSERTs return only from Fill, not from the
    // calling test.
    template <class F>
    static void Fill(DdrawSurface* s, F value) {
        DdrawSurfaceDesc d = Desc();
        ASSERT_EQ(s->Lock(nullptr, &d, DDRAW_LOCK_WAIT, 0), DDRAW_OK);
        for (uint32_t y = 0; y < d.height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch);
            for (uint32_t x = 0; x < d.width; ++x) row[x] = value(static_cast<int32_t>(x), static_cast<int32_t>(y));
        }
        ASSERT_EQ(s->Unlock(nullptr), DDRAW_OK);
    }
    // Returns the client area as ARGB in row-major order, 32 pixels per row, so client point (i,
    // j) is at `j * kWinW + i`.
    std::vector<uint32_t> Client() const {
        std::vector<uint32_t> argb(static_cast<size_t>(kWinW) * kWinH);
        EXPECT_EQ(Win_Read_Client_Pixels(window_, argb.data(), kWinW, kWinH), 0);
        return argb;
    }

    // These values are set for the life of each test. The screen matches the `kScreen` constants.
    // `flip_` and `mode_` are given nullptr, and the tests expect the defaults under them:
    // flipping with one back buffer and 565 pixels. Tests that need other values create a local
    // EnvValue before calling Object().
    EnvValue screen_{"VFW_SCREEN", "64x48"};
    EnvValue flip_{"VFW_DDRAW_FLIP", nullptr};
    EnvValue mode_{"VFW_DDRAW_MODE", nullptr};
    uintptr_t window_ = 0;
    // Stays null until Object() is called. It is reset to null wherever a test releases the object
    // itself, so TearDown does not release it again.
    DdrawObject* object_ = nullptr;
    std::vector<DdrawSurface*> surfaces_;
};

// Compares each field's offset with the offset expected for the pointer width of the build.
TEST(DdrawRecord, TheSurfaceDescriptionHasTheDocumentedLayout) {
    // 32-bit targets: 108 bytes; on 64-bit the pointer is 8 bytes on an 8-byte boundary.
    const bool wide = sizeof(void*) == 8;
    const struct {
        const char* field;
        size_t offset;
        size_t offset64;
    } fields[] = {
        {"size", offsetof(DdrawSurfaceDesc, size), 0},
        {"flags", offsetof(DdrawSurfaceDesc, flags), 4},
        {"height", offsetof(DdrawSurfaceDesc, height), 8},
        {"width", offsetof(DdrawSurfaceDesc, width), 12},
        {"pitch", offsetof(DdrawSurfaceDesc, pitch), 16},
        {"back buffer count", offsetof(DdrawSurfaceDesc, back_buffer_count), 20},
        {"surface", offsetof(DdrawSurfaceDesc, surface), 40},
        {"colour keys", offsetof(DdrawSurfaceDesc, dest_overlay_key), 48},
        {"pixel format", offsetof(DdrawSurfaceDesc, pixel_format), 80},
        {"bit count", offsetof(DdrawSurfaceDesc, pixel_format) + offsetof(DdrawPixelFormat, bit_count), 92},
        {"green mask", offsetof(DdrawSurfaceDesc, pixel_format) + offsetof(DdrawPixelFormat, green_mask), 100},
        {"caps", offsetof(DdrawSurfaceDesc, caps), 112},
    };
    // These are listed in the same order as `fields`. On 64-bit, every offset after the surface
    // pointer is 8 larger: 4 bytes of alignment padding before the pointer plus its 4 extra bytes.
    // For example, colour keys move from 40 to 48.
    const size_t offsets32[] = {0, 4, 8, 12, 16, 20, 36, 40, 72, 84, 92, 104};
    for (size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_EQ(fields[i].offset, wide ? fields[i].offset64 : offsets32[i]) << fields[i].field;
    }
    // The pixel-format record does not change with pointer width. Its bit count is 12 bytes in (84
    // - 72) and its green mask 20 bytes in (92 - 72).
    EXPECT_EQ(sizeof(DdrawPixelFormat), 32u);
    EXPECT_EQ(DDRAW_SURFACE_DESC_SIZE, wide ? 120u : 108u);
}

// The name lookup ignores case and accepts either a bare file name or a `\Windows\` path; a name
// without ".DLL" is not found. Only DirectDrawCreate is exported, and each successful load is
// matched by a free that returns 1.
TEST_F(DdrawTest, TheModuleIsFoundByNameAndItsObjectsAnswerThroughTheirTables) {
    const struct {
        const char16_t* name;
        bool found;
    } names[] = {{u"DDraw.DLL", true}, {u"DDRAW.dll", true}, {u"\\Windows\\DDraw.DLL", true}, {u"DDraw", false}};
    for (const auto& n : names) {
        CORE_HANDLE m = Core_Load_Library(U(n.name));
        EXPECT_EQ(m != 0, n.found);
        if (!m) continue;
        EXPECT_NE(Core_Get_Proc_Address(m, U(u"DirectDrawCreate")), nullptr);
        EXPECT_EQ(Core_Get_Proc_Address(m, U(u"DirectDrawCreateEx")), nullptr);
        EXPECT_EQ(Core_Free_Library(m), 1);
    }
    Object();
    DdrawSurface* primary = Primary();
    ASSERT_NE(primary, nullptr);
    // Slot 1 (AddRef) and slot 5 (IsLost) through the raw tables.
    using AddRefFn = uint32_t (*)(void*);
    using IsLostFn = int32_t (*)(void*);
    // The first word of each object points at its function table, so slot n is reached by indexing
    // that table.
    void** object_table = *reinterpret_cast<void***>(object_);
    void** surface_table = *reinterpret_cast<void***>(primary);
    EXPECT_EQ(reinterpret_cast<AddRefFn>(object_table[1])(object_), 4u)
        << "the test's, the primary's and its back buffer's, this one";
    // Brings the count back to 3, the value TearDown's releases expect.
    EXPECT_EQ(object_->Release(), 3u);
    // A newly created primary is not lost.
    EXPECT_EQ(reinterpret_cast<IsLostFn>(surface_table[5])(primary), DDRAW_OK);
}

// Copy mode: a blt at the window's client origin lands at the client origin; one at the screen
// origin shows only the part of it under the window.
TEST_F(DdrawTest, CopyModeShowsTheScreenRectangleUnderTheWindow) {
    // Set before Object(), so the object and its primary are made in copy mode.
    EnvValue copy("VFW_DDRAW_FLIP", "0");
    Object();
    DdrawSurface* primary = Primary();
    ASSERT_NE(primary, nullptr);
    DdrawSurface* attached = nullptr;
    // In copy mode the primary has no back buffer and cannot flip.
    EXPECT_EQ(primary->GetAttachedSurface(DDRAW_CAPS_BACK_BUFFER, &attached), DDRAW_E_NOT_FOUND);
    EXPECT_EQ(primary->Flip(nullptr, DDRAW_FLIP_WAIT), DDRAW_E_NOT_FLIPPABLE);
    // The frame is screen-sized, so a blit of the whole frame covers everything from the blit
    // point to the right and bottom edges of the screen.
    DdrawSurface* frame = Patterned(kScreenW, kScreenH);
    ASSERT_NE(frame, nullptr);

    const struct {
        int32_t x, y;  // screen point of the blt
    } cases[] = {{kWinX, kWinY}, {0, 0}, {kWinX + 5, kWinY + 3}};
    for (const auto& c : cases) {
        // Start from a known client area.
        Fill(frame, [](int32_t, int32_t) { return uint16_t{0}; });
        ASSERT_EQ(primary->BltFast(0, 0, frame, nullptr, DDRAW_BLTFAST_WAIT), DDRAW_OK);
        Fill(frame, Pattern);
        // In copy mode each blit to the primary presents exactly one frame.
        const int32_t frames = Ddraw_Frames();
        const DdrawRect whole{0, 0, kScreenW, kScreenH};
        ASSERT_EQ(primary->BltFast(c.x, c.y, frame, &whole, DDRAW_BLTFAST_WAIT), DDRAW_OK);
        EXPECT_EQ(Ddraw_Frames(), frames + 1);
        const std::vector<uint32_t> client = Client();
        for (int32_t j = 0; j < kWinH; ++j) {
            for (int32_t i = 0; i < kWinW; ++i) {
                // Client (i, j) is screen (i + 16, j + 8), which shows frame pixel (screen - blt point).
                const int32_t fx = i + kWinX - c.x, fy = j + kWinY - c.y;
                const uint16_t want = fx >= 0 && fy >= 0 ? Pattern(fx, fy) : 0;
                ASSERT_EQ(client[static_cast<size_t>(j) * kWinW + i], Widen(want))
                    << "blt at " << c.x << "," << c.y << " client " << i << "," << j;
            }
        }
    }
}

// Flip mode: each flip shows the back buffer and hands the old front back to be drawn into.
TEST_F(DdrawTest, FlipModeShowsTheBackBufferAndSwapsTheBuffers) {
    // VFW_DDRAW_FLIP is left unset here, so the default flip mode applies.
    Object();
    DdrawSurface* primary = Primary();
    ASSERT_NE(primary, nullptr);
    DdrawSurfaceDesc d = Desc();
    // In flip mode the primary reports the 64x48 screen size and one back buffer.
    ASSERT_EQ(primary->GetSurfaceDesc(&d), DDRAW_OK);
    EXPECT_EQ(d.back_buffer_count, 1u);
    EXPECT_EQ(d.width, 64u);
    EXPECT_EQ(d.height, 48u);
    DdrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(DDRAW_CAPS_BACK_BUFFER, &back), DDRAW_OK);
    // GetAttachedSurface hands out a reference, which TearDown releases through `surfaces_`.
    Keep(back);
    EXPECT_EQ(primary->GetAttachedSurface(DDRAW_CAPS_OFF_SCREEN, &back), DDRAW_E_NOT_FOUND);
    // Re-reads the kept pointer, so the rest of the test does not depend on what the failed call
    // left in `back`.
    back = surfaces_.back();

    // Pure red, green and blue in 565. A white marker goes at screen (20, 10), which is client (4,
    // 2).
    const uint16_t colours[] = {0xF800, 0x07E0, 0x001F};
    for (uint16_t colour : colours) {
        // The whole buffer is rewritten on every round, so whatever the previous flip handed back
        // does not matter.
        Fill(back, [colour](int32_t x, int32_t y) { return x == 20 && y == 10 ? uint16_t{0xFFFF} : colour; });
        const int32_t frames = Ddraw_Frames();
        ASSERT_EQ(primary->Flip(back, DDRAW_FLIP_WAIT), DDRAW_OK);
        EXPECT_EQ(Ddraw_Frames(), frames + 1);
        const std::vector<uint32_t> client = Client();
        EXPECT_EQ(client[0], Widen(colour));
        // (10 - 8) * 32 + (20 - 16) = index 68. 0xFFFF widens to 0xFFFFFFFF.
        EXPECT_EQ(client[(10 - kWinY) * kWinW + (20 - kWinX)], 0xFFFFFFFFu) << "screen (20, 10)";
        // The last client pixel is screen (47, 31), the window's bottom-right corner.
        EXPECT_EQ(client.back(), Widen(colour));
    }
    // The back buffer now holds the frame shown before the last flip.
    DdrawSurfaceDesc locked = Desc();
    ASSERT_EQ(back->Lock(nullptr, &locked, DDRAW_LOCK_WAIT, 0), DDRAW_OK);
    // Tracing the flips: the first shows red, the second shows green and hands back red, the third
    // shows blue and hands back green. So pixel 0 holds 0x07E0.
    EXPECT_EQ(static_cast<uint16_t*>(locked.surface)[0], colours[1]);
    EXPECT_EQ(primary->Flip(nullptr, DDRAW_FLIP_WAIT), DDRAW_E_SURFACE_BUSY) << "a locked back buffer";
    EXPECT_EQ(back->Unlock(nullptr), DDRAW_OK);
    // The flip shows green again, which proves the locked buffer's contents survived.
    EXPECT_EQ(primary->Flip(nullptr, DDRAW_FLIP_WAIT), DDRAW_OK) << "null target: the attached buffer";
    EXPECT_EQ(Client()[0], Widen(colours[1]));
}

// Each row gives a mode setting and the expected primary format. 888 is 24-bit, with no back
// buffer and no off-screen surfaces. An unrecognised value such as "RGB565x" falls back to 565.
TEST_F(DdrawTest, TheDisplayModeSettingChangesThePrimarysPixelFormat) {
    const struct {
        const char* value;
        uint32_t bits, red, green, blue;
        bool back_buffer;
    } modes[] = {
        {nullptr, 16, 0xF800, 0x07E0, 0x001F, true},  {"565", 16, 0xF800, 0x07E0, 0x001F, true},
        {"555", 16, 0x7C00, 0x03E0, 0x001F, true},    {"888", 24, 0xFF0000, 0x00FF00, 0x0000FF, false},
        {"RGB565x", 16, 0xF800, 0x07E0, 0x001F, true},
    };
    for (const auto& m : modes) {
        EnvValue mode("VFW_DDRAW_MODE", m.value);
        // Stderr is captured only while the object is made, since the warning about a bad setting
        // is expected then. It must name the variable for "RGB565x" and must stay silent for valid
        // settings.
        testing::internal::CaptureStderr();
        Object();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(told.find("VFW_DDRAW_MODE") != std::string::npos, m.value && std::string(m.value) == "RGB565x")
            << told;
        DdrawSurface* primary = Primary();
        ASSERT_NE(primary, nullptr);
        DdrawSurfaceDesc d = Desc();
        ASSERT_EQ(primary->GetSurfaceDesc(&d), DDRAW_OK);
        EXPECT_EQ(d.pixel_format.bit_count, m.bits);
        EXPECT_EQ(d.pixel_format.red_mask, m.red);
        EXPECT_EQ(d.pixel_format.green_mask, m.green);
        EXPECT_EQ(d.pixel_format.blue_mask, m.blue);
        // For example, 64 pixels * 16 / 8 = 128 bytes, and 64 * 24 / 8 = 192 bytes.
        EXPECT_EQ(d.pitch, static_cast<int32_t>(64 * m.bits / 8));
        DdrawSurface* back = nullptr;
        EXPECT_EQ(primary->GetAttachedSurface(DDRAW_CAPS_BACK_BUFFER, &back) == DDRAW_OK, m.back_buffer);
        // This reference is not kept, so it is released here.
        if (back) back->Release();
        DdrawSurfaceDesc off = Desc(DDRAW_SD_CAPS | DDRAW_SD_WIDTH | DDRAW_SD_HEIGHT, 0, 8, 8);
        DdrawSurface* s = nullptr;
        EXPECT_EQ(object_->CreateSurface(&off, &s, nullptr), m.bits == 16 ? DDRAW_OK : DDRAW_E_UNSUPPORTED_MODE);
        if (s) s->Release();
        // The primary was the last surface kept. Releasing it and the object lets the next round's
        // Object() start afresh and leaves TearDown nothing to release.
        surfaces_.back()->Release();
        surfaces_.pop_back();
        object_->Release();
        object_ = nullptr;
    }
}

TEST_F(DdrawTest, LostSurfacesRefuseUntilRestoredAndKeepTheirPixels) {
    // The same checks run in copy mode ("0") and flip mode ("1").
    for (const char* flip : {"0", "1"}) {
        EnvValue mode("VFW_DDRAW_FLIP", flip);
        Object();
        DdrawSurface* primary = Primary();
        DdrawSurface* frame = Patterned(8, 8);
        ASSERT_TRUE(primary && frame);
        DdrawSurface* back = nullptr;
        // The result is not checked: in copy mode no back buffer is returned and `back` stays
        // null, which the later branches rely on.
        primary->GetAttachedSurface(DDRAW_CAPS_BACK_BUFFER, &back);
        // The primary and the frame, plus the back buffer in flip mode, must be among the surfaces
        // lost.
        EXPECT_GE(Ddraw_Lose_Surfaces(), back ? 3 : 2);
        // The snapshot is taken after losing the surfaces, so the difference below counts only the
        // restores that follow.
        DdrawStats before{};
        ASSERT_EQ(Ddraw_Get_Stats(&before), 0);
        DdrawSurfaceDesc d = Desc();
        EXPECT_EQ(primary->IsLost(), DDRAW_E_SURFACE_LOST);
        EXPECT_EQ(frame->Lock(nullptr, &d, 0, 0), DDRAW_E_SURFACE_LOST);
        EXPECT_EQ(primary->BltFast(0, 0, frame, nullptr, 0), DDRAW_E_SURFACE_LOST);
        if (back) {
            EXPECT_EQ(primary->Flip(nullptr, 0), DDRAW_E_SURFACE_LOST);
            EXPECT_EQ(back->IsLost(), DDRAW_E_SURFACE_LOST);
        }
        // Restoring the primary also restores its back buffer.
        EXPECT_EQ(primary->Restore(), DDRAW_OK);
        EXPECT_EQ(primary->IsLost(), DDRAW_OK);
        if (back) {
            EXPECT_EQ(back->IsLost(), DDRAW_OK) << "restored with its primary";
        }
        EXPECT_EQ(frame->IsLost(), DDRAW_E_SURFACE_LOST) << "other surfaces are restored one by one";
        EXPECT_EQ(frame->Restore(), DDRAW_OK);
        ASSERT_EQ(frame->Lock(nullptr, &d, 0, 0), DDRAW_OK);
        // Index 9 of an 8-pixel row is pixel (1, 1), assuming a 16-byte pitch; the pattern
        // survives the loss and the restore.
        EXPECT_EQ(static_cast<uint16_t*>(d.surface)[9], Pattern(1, 1));
        EXPECT_EQ(frame->Unlock(nullptr), DDRAW_OK);
        DdrawStats after{};
        ASSERT_EQ(Ddraw_Get_Stats(&after), 0);
        // Only the two explicit Restore calls are counted; the back buffer restored along with the
        // primary adds nothing.
        EXPECT_EQ(after.restores - before.restores, 2);
        // This round's surfaces and object are released here so the next round starts empty and
        // TearDown finds nothing left.
        if (back) back->Release();
        for (DdrawSurface* s : surfaces_) s->Release();
        surfaces_.clear();
        object_->Release();
        object_ = nullptr;
    }
}

TEST_F(DdrawTest, HostileArgumentsAreRefusedWithoutHarm) {
    CORE_HANDLE module = Core_Load_Library(U(u"DDraw.DLL"));
    auto create = reinterpret_cast<DDRAW_CREATE>(Core_Get_Proc_Address(module, U(u"DirectDrawCreate")));
    ASSERT_NE(create, nullptr);
    // Preset to a non-null value so the next check shows that a refused create writes null.
    void* object = reinterpret_cast<void*>(1);
    int guid = 0, outer = 0;
    EXPECT_EQ(create(nullptr, nullptr, nullptr), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(create(&guid, &object, nullptr), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(create(nullptr, &object, &outer), DDRAW_E_NO_AGGREGATION);
    // The function pointer is still used after the free, which relies on the module being part of
    // the platform.
    Core_Free_Library(module);

    ASSERT_EQ(create(nullptr, &object, nullptr), DDRAW_OK);
    object_ = static_cast<DdrawObject*>(object);
    DdrawSurfaceDesc primary_desc = Desc(DDRAW_SD_CAPS, DDRAW_CAPS_PRIMARY);
    // Preset to a non-null value so the refused primary shows that null is written.
    DdrawSurface* s = reinterpret_cast<DdrawSurface*>(1);
    EXPECT_EQ(object_->CreateSurface(&primary_desc, &s, nullptr), DDRAW_E_NO_COOPERATIVE_LEVEL);
    EXPECT_EQ(s, nullptr);
    // A null handle, an all-ones handle and an unregistered handle are all refused. After that,
    // flags 0 on the real window are refused and 0x11 is accepted.
    for (uintptr_t bad : {uintptr_t{0}, ~uintptr_t{0}, uintptr_t{12345}}) {
        EXPECT_EQ(object_->SetCooperativeLevel(bad, 0x11), DDRAW_E_INVALID_PARAMS) << bad;
    }
    EXPECT_EQ(object_->SetCooperativeLevel(window_, 0), DDRAW_E_INVALID_PARAMS);
    ASSERT_EQ(object_->SetCooperativeLevel(window_, 0x11), DDRAW_OK);
    // Preset to a non-null value: an unknown interface must write null.
    void* iface = &guid;
    EXPECT_EQ(object_->QueryInterface(&guid, &iface), DDRAW_E_NO_INTERFACE);
    EXPECT_EQ(iface, nullptr);
    EXPECT_EQ(object_->QueryInterface(&guid, nullptr), DDRAW_E_INVALID_PARAMS);

    const uint32_t sized = DDRAW_SD_CAPS | DDRAW_SD_WIDTH | DDRAW_SD_HEIGHT;
    DdrawSurfaceDesc wrong_size = Desc(sized, 0, 8, 8);
    // 112 bytes matches neither 108 nor 120, so the record is refused on either pointer width.
    wrong_size.size = 108 + 4;
    // With the mode unset the display is 565; a 16-bit format with the 555 green mask belongs to
    // another mode.
    DdrawSurfaceDesc bad_format = Desc(sized | DDRAW_SD_PIXEL_FORMAT, 0, 8, 8);
    bad_format.pixel_format.bit_count = 16;
    bad_format.pixel_format.green_mask = 0x03E0;
    // A primary with a width and height is refused, since its size comes from the screen.
    DdrawSurfaceDesc sized_primary = Desc(sized | DDRAW_SD_CAPS, DDRAW_CAPS_PRIMARY, 8, 8);
    const struct {
        const char* what;
        DdrawSurfaceDesc desc;
        int32_t expected;
    } creations[] = {
        {"no caps flag", Desc(DDRAW_SD_WIDTH | DDRAW_SD_HEIGHT, 0, 8, 8), DDRAW_E_INVALID_PARAMS},
        {"record size", wrong_size, DDRAW_E_INVALID_PARAMS},
        {"no size", Desc(DDRAW_SD_CAPS, 0, 8, 8), DDRAW_E_INVALID_PARAMS},
        {"width 0", Desc(sized, 0, 0, 8), DDRAW_E_INVALID_PARAMS},
        {"width INT_MAX", Desc(sized, 0, INT_MAX, 8), DDRAW_E_INVALID_PARAMS},
        {"height -1", Desc(sized, 0, 8, static_cast<uint32_t>(-1)), DDRAW_E_INVALID_PARAMS},
        {"height INT_MIN", Desc(sized, 0, 8, static_cast<uint32_t>(INT_MIN)), DDRAW_E_INVALID_PARAMS},
        {"pixel format of another mode", bad_format, DDRAW_E_INVALID_PIXEL_FORMAT},
        {"sized primary", sized_primary, DDRAW_E_INVALID_PARAMS},
    };
    for (const auto& c : creations) {
        DdrawSurfaceDesc d = c.desc;
        // Reset each round so every refusal is seen writing null.
        s = reinterpret_cast<DdrawSurface*>(1);
        EXPECT_EQ(object_->CreateSurface(&d, &s, nullptr), c.expected) << c.what;
        EXPECT_EQ(s, nullptr) << c.what;
    }
    EXPECT_EQ(object_->CreateSurface(nullptr, &s, nullptr), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(object_->CreateSurface(&primary_desc, nullptr, nullptr), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(object_->CreateSurface(&primary_desc, &s, &outer), DDRAW_E_NO_AGGREGATION);

    DdrawSurface* primary = Primary();
    ASSERT_NE(primary, nullptr);
    // Only one primary may exist at a time.
    EXPECT_EQ(object_->CreateSurface(&primary_desc, &s, nullptr), DDRAW_E_PRIMARY_EXISTS);
    DdrawSurface* frame = Patterned(8, 8);
    ASSERT_NE(frame, nullptr);

    DdrawSurfaceDesc d = Desc();
    DdrawSurfaceDesc short_desc = Desc();
    short_desc.size = 100;
    EXPECT_EQ(primary->GetSurfaceDesc(nullptr), DDRAW_E_INVALID_PARAMS);
    // A record whose size is 100 is refused wherever a description is taken.
    EXPECT_EQ(primary->GetSurfaceDesc(&short_desc), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(primary->GetAttachedSurface(DDRAW_CAPS_BACK_BUFFER, nullptr), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(frame->GetAttachedSurface(DDRAW_CAPS_BACK_BUFFER, &s), DDRAW_E_NOT_FOUND);
    // The primary has no memory to lock.
    EXPECT_EQ(primary->Lock(nullptr, &d, 0, 0), DDRAW_E_CANNOT_LOCK);
    EXPECT_EQ(frame->Lock(nullptr, nullptr, 0, 0), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(frame->Lock(nullptr, &short_desc, 0, 0), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(frame->Unlock(nullptr), DDRAW_E_NOT_LOCKED);
    EXPECT_EQ(frame->Flip(nullptr, 0), DDRAW_E_NOT_FLIPPABLE);

    // For the 8x8 frame (`left, top, right, bottom`): a right edge past the width, a negative
    // left, zero width, left greater than right, and extreme values.
    const DdrawRect bad_rects[] = {
        {0, 0, 9, 8}, {-1, 0, 8, 8}, {4, 4, 4, 8}, {5, 0, 4, 8}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, INT_MAX, 1},
    };
    for (const DdrawRect& r : bad_rects) {
        EXPECT_EQ(frame->Lock(&r, &d, 0, 0), DDRAW_E_INVALID_RECT) << r.left << "," << r.top << "," << r.right;
        // BltFast checks its source rectangle by the same rules as Lock.
        EXPECT_EQ(primary->BltFast(0, 0, frame, &r, 0), DDRAW_E_INVALID_RECT) << r.left << "," << r.top;
    }
    // A rectangle of a lock points at its first pixel.
    const DdrawRect inner{2, 3, 5, 7};
    ASSERT_EQ(frame->Lock(&inner, &d, 0, 0), DDRAW_OK);
    // The lock returns the address of the rectangle's top-left pixel, here (2, 3), not of the
    // surface's start.
    EXPECT_EQ(*static_cast<uint16_t*>(d.surface), Pattern(2, 3));
    // A locked surface refuses a second lock and cannot be a blit source until it is unlocked.
    EXPECT_EQ(frame->Lock(nullptr, &d, 0, 0), DDRAW_E_SURFACE_BUSY);
    EXPECT_EQ(primary->BltFast(0, 0, frame, nullptr, 0), DDRAW_E_SURFACE_BUSY);
    EXPECT_EQ(frame->Unlock(nullptr), DDRAW_OK);

    // A zeroed block posing as a surface is detected and answered with `DDRAW_E_INVALID_OBJECT`;
    // null and self as the source are `DDRAW_E_INVALID_PARAMS`.
    int not_a_surface[16] = {};
    DdrawSurface* strangers[] = {nullptr, reinterpret_cast<DdrawSurface*>(not_a_surface), primary};
    EXPECT_EQ(primary->BltFast(0, 0, strangers[0], nullptr, 0), DDRAW_E_INVALID_PARAMS);
    EXPECT_EQ(primary->BltFast(0, 0, strangers[1], nullptr, 0), DDRAW_E_INVALID_OBJECT);
    EXPECT_EQ(primary->BltFast(0, 0, strangers[2], nullptr, 0), DDRAW_E_INVALID_PARAMS) << "itself";
    EXPECT_EQ(frame->BltFast(0, 0, primary, nullptr, 0), DDRAW_E_INVALID_PARAMS) << "the primary has no memory";
    EXPECT_EQ(frame->BltFast(0, 0, frame, nullptr, 0), DDRAW_E_INVALID_PARAMS);

    // Far-away destinations are clipped away: accepted, nothing written anywhere.
    const std::vector<uint32_t> before = Client();
    // Blits at the integer extremes must not overflow when clipped. At (63, 47), the 8x8 frame
    // covers x 63..70 and y 47..54, which is outside the client area at x 16..47 and y 8..31.
    const int32_t far[][2] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, 0}, {0, INT_MAX}, {63, 47}};
    for (const auto& p : far) {
        EXPECT_EQ(primary->BltFast(p[0], p[1], frame, nullptr, 0), DDRAW_OK) << p[0] << "," << p[1];
    }
    EXPECT_EQ(Client(), before) << "nothing reaches the window from beyond it";
    // With the client origin at (INT_MIN, INT_MAX), no screen rectangle can be mapped to the
    // window, so the blit is accepted and nothing is shown.
    ASSERT_EQ(Win_Set_Window_Position(window_, INT_MIN, INT_MAX), 1);
    EXPECT_EQ(primary->BltFast(0, 0, frame, nullptr, 0), DDRAW_OK);
    int32_t x = 1, y = 1;
    EXPECT_EQ(Win_Client_To_Screen(window_, &x, &y), 0) << "the sum leaves int32";
    // The refused conversion leaves its input untouched.
    EXPECT_EQ(x, 1);
    EXPECT_EQ(Win_Client_To_Screen(window_, nullptr, &y), 0);
    // A null out pointer and a null window are refused by the conversion, and a null window by
    // positioning.
    EXPECT_EQ(Win_Client_To_Screen(0, &x, &y), 0);
    EXPECT_EQ(Win_Set_Window_Position(0, 1, 1), 0);
    EXPECT_EQ(Client(), before);

    EXPECT_EQ(Ddraw_Get_Stats(nullptr), -1);
    std::vector<uint32_t> argb(8);
    EXPECT_EQ(Ddraw_Read_Primary(nullptr, kWinW, kWinH), -1);
    // The 8-element buffer is large enough for 2x4, so the refusal comes from the size differing
    // from the 64x48 primary.
    EXPECT_EQ(Ddraw_Read_Primary(argb.data(), 2, 4), -1) << "a size that differs";
}

}  // namespace
