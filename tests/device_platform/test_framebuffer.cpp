// The frame-buffer escapes on the simulated frame buffer: their answers and refusals, the test
// settings that make them misbehave, bad arguments, the frame counter, the read-back, and the
// memory probe on memory that would fault.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "framebuffer.h"
#include "gdi.h"
#include "support/EnvValue.h"
#include "window.h"

namespace {

// What the three escapes answer on one device context.
struct Answers {
    // Each result starts at -9, which is none of the 1, 0 or -1 the tests expect, so a result that
    // was never written cannot pass by accident.
    int32_t pointer_result = -9, size_result = -9, info_result = -9;
    // Starts at 1 rather than null, so a refusal that writes nothing can be told apart from an
    // answer that writes a null pointer.
    void* pointer = reinterpret_cast<void*>(1);
    int32_t size = -1;
    // Zeroed, so after a refused info escape the width word still reads 0.
    uint8_t record[FB_INFO_RECORD_SIZE] = {};

    // Copies the bytes out instead of casting, since an offset into a byte array need not be
    // aligned for int32_t.
    int32_t Word(int32_t offset) const {
        int32_t v;
        std::memcpy(&v, record + offset, 4);
        return v;
    }
    void* RecordPointer() const {
        void* p;
        // Reads a whole pointer at FB_INFO_POINTER_OFFSET, where the info record repeats the
        // address the pointer escape answers.
        std::memcpy(&p, record + FB_INFO_POINTER_OFFSET, sizeof p);
        return p;
    }
};

// Runs the pointer, size and info escapes in that order, each writing into its own field of a
// fresh Answers. The record's first four bytes get FB_INFO_TAG before the info escape runs,
// because that escape refuses a record without the caller's tag.
Answers Ask(uintptr_t dc) {
    Answers a;
    a.pointer_result = Gdi_Ext_Escape(dc, FB_ESCAPE_FRAME_POINTER, 0, nullptr, FB_POINTER_OUT_SIZE, &a.pointer);
    a.size_result = Gdi_Ext_Escape(dc, FB_ESCAPE_FRAME_SIZE, 0, nullptr, 4, &a.size);
    const int32_t tag = FB_INFO_TAG;
    std::memcpy(a.record, &tag, 4);
    a.info_result = Gdi_Ext_Escape(dc, FB_ESCAPE_FRAME_INFO, 0, nullptr, FB_INFO_RECORD_SIZE, a.record);
    return a;
}

// Expands an RGB565 pixel to opaque ARGB, copying each channel's top bits into its empty low bits
// so that full scale maps to 0xff. For 0x1234: r=2, g=17, b=20, which become 0x10, 0x45 and 0xa5,
// giving 0xff1045a5.
uint32_t Widen(uint16_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return 0xff000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

class FramebufferTest : public ::testing::Test {
protected:
    // The fixture's EnvValue members are built before SetUp runs, so the headless mode and the
    // 64x48 screen are in force here. Fb_Reset drops any frame buffer a previous test opened, so
    // the first escape or read in this test opens one under the settings in force at that moment.
    void SetUp() override {
        Fb_Reset();
        screen_ = Gdi_Get_Screen_DC();
        ASSERT_NE(screen_, 0u);
    }
    // Resets after releasing the context so that a frame buffer opened under this test's settings
    // is not seen by the next test.
    void TearDown() override {
        Gdi_Release_Screen_DC(screen_);
        Fb_Reset();
    }

    EnvValue video_{"VFW_VIDEO", "headless"};
    EnvValue screen_size_{"VFW_SCREEN", "64x48"};
    // A null value means unset, as in the refusal table, so every test starts without escape
    // settings.
    EnvValue escapes_{"VFW_FRAMEBUFFER_ESCAPES", nullptr};
    uintptr_t screen_ = 0;
};

TEST_F(FramebufferTest, AnRgb565FrameBufferOfTheScreenSizeAnswersAllThree) {
    EnvValue fb("VFW_FRAMEBUFFER", "sim");
    const Answers a = Ask(screen_);
    EXPECT_EQ(a.pointer_result, 1);
    ASSERT_NE(a.pointer, nullptr);
    EXPECT_EQ(a.size_result, 1);
    // The buffer takes the screen's size, with 2 bytes per pixel: 64*48*2 = 6144 bytes.
    EXPECT_EQ(a.size, 64 * 48 * 2);
    EXPECT_EQ(a.info_result, 1);
    EXPECT_EQ(a.Word(0), FB_INFO_TAG) << "the caller's tag stays";
    EXPECT_EQ(a.RecordPointer(), a.pointer);
    EXPECT_EQ(a.Word(FB_INFO_WIDTH_OFFSET), 64);
    EXPECT_EQ(a.Word(FB_INFO_HEIGHT_OFFSET), 48);
    EXPECT_EQ(a.Word(FB_INFO_BPP_OFFSET), 16);
    EXPECT_EQ(a.Word(FB_INFO_FLAGS_OFFSET) & 0x80, 0x80);
    for (int32_t offset = 28; offset < FB_INFO_RECORD_SIZE; offset += 4) EXPECT_EQ(a.Word(offset), 0) << offset;

    // The pointer is the picture: rows of 64 pixels, read back widened.
    auto* frame = static_cast<uint16_t*>(a.pointer);
    // In 5-6-5 layout, 0xf800 is full red and 0x07e0 full green, so they widen to 0xffff0000 and
    // 0xff00ff00. Index 64*47+63 is the last pixel.
    frame[0] = 0xf800;
    frame[64 * 47 + 63] = 0x07e0;
    // Index 64+1 is row 1, column 1. Here the row pitch equals the width, since a 64-pixel row
    // needs no padding.
    frame[64 + 1] = 0x1234;
    std::vector<uint32_t> argb(64 * 48);
    ASSERT_EQ(Fb_Read_Pixels(argb.data(), 64, 48), 0);
    EXPECT_EQ(argb[0], 0xffff0000u);
    EXPECT_EQ(argb[64 * 47 + 63], 0xff00ff00u);
    EXPECT_EQ(argb[64 + 1], Widen(0x1234));
    // Pixel 2 was never written, so it shows that a new frame buffer starts at zero, which widens
    // to opaque black.
    EXPECT_EQ(argb[2], 0xff000000u);
}

TEST_F(FramebufferTest, AnyOtherModeOrNoFrameBufferRefusesTheEscapes) {
    const struct {
        const char* fb;
        const char* escapes;  // null: unset
        int32_t pointer, size, info;
    } cases[] = {
        {"sim:32x48x16", nullptr, 0, 0, 0},   // narrower than the screen
        {"sim:64x47x16", nullptr, 0, 0, 0},   // shorter
        {"sim:64x48x32", nullptr, 0, 0, 0},   // 32-bit
        {"sim:64x48x24", nullptr, 0, 0, 0},
        {"sim:64x48x8", nullptr, 0, 0, 0},
        {"none", nullptr, 0, 0, 0},
        {"/nonexistent/fb9", nullptr, 0, 0, 0},
        {"/dev/null", nullptr, 0, 0, 0},      // opens, but is no frame buffer
        {"sim", "info", 0, 0, 1},             // only the record
        {"sim", "pointer", 1, 1, 0},          // only the pointer pair
        {"sim", "pointer,info", 1, 1, 1},
    };
    for (const auto& c : cases) {
        // An unset escape setting shows as "-" in the trace. The "pointer" setting enables the
        // size escape too, as the expected results pair them.
        SCOPED_TRACE(std::string(c.fb) + " " + (c.escapes ? c.escapes : "-"));
        EnvValue fb("VFW_FRAMEBUFFER", c.fb);
        EnvValue escapes("VFW_FRAMEBUFFER_ESCAPES", c.escapes);
        // Needed because an opened frame buffer is kept until reset. Without this call, every case
        // would still see the buffer opened by the first case.
        Fb_Reset();
        const Answers a = Ask(screen_);
        EXPECT_EQ(a.pointer_result, c.pointer);
        EXPECT_EQ(a.size_result, c.size);
        EXPECT_EQ(a.info_result, c.info);
        // Only a case whose pointer escape is refused can check that the starting value of 1
        // survived.
        if (c.pointer == 0) {
            EXPECT_EQ(a.pointer, reinterpret_cast<void*>(1)) << "a refusal writes nothing";
        }
        if (c.info == 0) {
            EXPECT_EQ(a.Word(FB_INFO_WIDTH_OFFSET), 0) << "a refusal writes nothing";
        }
    }
}

TEST_F(FramebufferTest, TestSettingsMakeTheAnswersWrong) {
    // The 32x16 mode does not match the 64x48 screen, so every case lists "anymode". Without it
    // the escapes refuse, as in the refusal table.
    EnvValue fb("VFW_FRAMEBUFFER", "sim:32x16x16");
    const struct {
        const char* escapes;
        bool null_pointer, no_flag;
        // With "wrongsize" the size answer is 2 bytes more than 32*16*2 = 1024. The record still
        // reports the buffer's own 32x16, not the screen's size.
        int32_t size, width, height;  // 6145's size; the record's size (0: refused)
    } cases[] = {
        {"pointer,info,anymode", false, false, 32 * 16 * 2, 32, 16},
        {"pointer,info,anymode,null", true, false, 32 * 16 * 2, 32, 16},
        {"pointer,info,anymode,noflag", false, true, 32 * 16 * 2, 32, 16},
        {"pointer,info,anymode,wrongsize", false, false, 32 * 16 * 2 + 2, 32, 16},
        {"pointer,info,anymode,nonsense", false, false, 32 * 16 * 2, 32, 16},  // unknown word: ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escapes);
        EnvValue escapes("VFW_FRAMEBUFFER_ESCAPES", c.escapes);
        const Answers a = Ask(screen_);
        ASSERT_EQ(a.pointer_result, 1);
        ASSERT_EQ(a.info_result, 1);
        EXPECT_EQ(a.pointer == nullptr, c.null_pointer);
        EXPECT_EQ(a.RecordPointer() == nullptr, c.null_pointer);
        EXPECT_EQ((a.Word(FB_INFO_FLAGS_OFFSET) & 0x80) == 0, c.no_flag);
        EXPECT_EQ(a.size, c.size);
        EXPECT_EQ(a.Word(FB_INFO_WIDTH_OFFSET), c.width);
        EXPECT_EQ(a.Word(FB_INFO_HEIGHT_OFFSET), c.height);
    }
    // "anymode" still wants 16 bits per pixel.
    Fb_Reset();
    // The reset just above leaves no frame buffer open, so the next escape opens this 32-bit one,
    // which "anymode" still refuses.
    EnvValue deep("VFW_FRAMEBUFFER", "sim:32x16x32");
    EnvValue escapes("VFW_FRAMEBUFFER_ESCAPES", "pointer,info,anymode");
    EXPECT_EQ(Ask(screen_).info_result, 0);
}

TEST_F(FramebufferTest, BadArgumentsFailAndUnknownCodesAreUnsupported) {
    EnvValue fb("VFW_FRAMEBUFFER", "sim");
    const uintptr_t screen = screen_;
    const uintptr_t window = Win_Register_Headless_Window(nullptr, 4, 4);
    // Getting and then releasing the context leaves "released" holding a handle that is no longer
    // valid.
    const uintptr_t released = Gdi_Get_DC(window);
    ASSERT_EQ(Gdi_Release_DC(window, released), 1);
    const uintptr_t memory = Gdi_Create_Compatible_DC(0);
    uint8_t out[FB_INFO_RECORD_SIZE] = {FB_INFO_TAG};
    const struct {
        uintptr_t dc;
        int32_t code, out_size;
        void* out;
        int32_t expected;
    } cases[] = {
        {0, FB_ESCAPE_FRAME_POINTER, FB_POINTER_OUT_SIZE, out, -1},
        {released, FB_ESCAPE_FRAME_POINTER, FB_POINTER_OUT_SIZE, out, -1},
        {window, FB_ESCAPE_FRAME_POINTER, FB_POINTER_OUT_SIZE, out, -1},  // a window is no context
        {memory, FB_ESCAPE_FRAME_POINTER, FB_POINTER_OUT_SIZE, out, -1},  // a memory context has no screen
        {UINTPTR_MAX, FB_ESCAPE_FRAME_SIZE, 4, out, -1},
        {screen, FB_ESCAPE_FRAME_POINTER, FB_POINTER_OUT_SIZE - 1, out, -1},
        {screen, FB_ESCAPE_FRAME_POINTER, FB_POINTER_OUT_SIZE, nullptr, -1},
        {screen, FB_ESCAPE_FRAME_SIZE, 3, out, -1},
        {screen, FB_ESCAPE_FRAME_SIZE, INT_MIN, out, -1},
        {screen, FB_ESCAPE_FRAME_INFO, FB_INFO_RECORD_SIZE - 1, out, -1},
        {screen, FB_ESCAPE_FRAME_INFO, INT_MIN, out, -1},
        {screen, 6146, 4, out, 0},
        {screen, 0, 4, out, 0},
        {screen, INT_MIN, INT_MAX, nullptr, 0},
        {screen, INT_MAX, 4, out, 0},
    };
    for (const auto& c : cases) {
        // Undersized or INT_MIN output sizes and null outputs fail with -1. Unknown codes answer 0
        // even with a null output and INT_MAX as the size, so an unknown code is reported as
        // unsupported before the outputs are checked.
        EXPECT_EQ(Gdi_Ext_Escape(c.dc, c.code, INT_MIN, nullptr, c.out_size, c.out), c.expected)
            << c.dc << " " << c.code << " " << c.out_size;
    }
    // The record must carry the caller's tag.
    uint8_t untagged[FB_INFO_RECORD_SIZE] = {99};
    // The first byte is 99 instead of the tag, so the call fails. The width byte staying 0 shows
    // that the failed call wrote nothing into the record.
    EXPECT_EQ(Gdi_Ext_Escape(screen, FB_ESCAPE_FRAME_INFO, 0, nullptr, FB_INFO_RECORD_SIZE, untagged), -1);
    EXPECT_EQ(untagged[FB_INFO_WIDTH_OFFSET], 0);

    uint32_t argb[64 * 48];
    const struct {
        uint32_t* out;
        int32_t width, height;
    } reads[] = {{nullptr, 64, 48}, {argb, 63, 48}, {argb, 64, 49}, {argb, INT_MIN, INT_MIN}, {argb, 0, 0},
                 {argb, INT_MAX, 48}};
    // A read-back must name exactly the open buffer's 64x48 with a non-null target. Any other
    // size, including 0x0 and the extremes, fails with -1.
    for (const auto& r : reads) EXPECT_EQ(Fb_Read_Pixels(r.out, r.width, r.height), -1) << r.width << "x" << r.height;
    Win_Unregister_Headless_Window(window);
    Gdi_Delete_DC(memory);
}

TEST_F(FramebufferTest, FramesCountPointerAndRecordAnswersOnAWindowContext) {
    EnvValue fb("VFW_FRAMEBUFFER", "sim");
    const uintptr_t window = Win_Register_Headless_Window(nullptr, 64, 48);
    const uintptr_t dc = Gdi_Get_DC(window);
    const int32_t before = Fb_Frames();
    // The answers are discarded here; only the counter matters.
    Ask(screen_);
    EXPECT_EQ(Fb_Frames(), before) << "the screen's context does not count";
    const Answers a = Ask(dc);
    ASSERT_EQ(a.pointer_result, 1);
    // Of the three escapes Ask makes, two add to the counter.
    EXPECT_EQ(Fb_Frames(), before + 2) << "6144 and 0x20000 count, 6145 does not";
    {
        EnvValue escapes("VFW_FRAMEBUFFER_ESCAPES", "info");
        // With only "info" enabled, the pointer and size escapes are refused and only the info
        // answer counts, so the total rises by one.
        Ask(dc);
        EXPECT_EQ(Fb_Frames(), before + 3) << "a refused escape does not count";
    }
    Gdi_Release_DC(window, dc);
    Win_Unregister_Headless_Window(window);
}

TEST_F(FramebufferTest, ResetReopensPerTheCurrentSetting) {
    // Declared after the fixture's member, so this 16x8 screen is the setting in force when the
    // buffer is first opened below.
    EnvValue screen("VFW_SCREEN", "16x8");
    EnvValue fb("VFW_FRAMEBUFFER", "sim");
    std::vector<uint32_t> argb(16 * 8);
    ASSERT_EQ(Fb_Read_Pixels(argb.data(), 16, 8), 0);
    // Changing the setting alone does not reopen the buffer. The 16x8 buffer stays until Fb_Reset.
    EnvValue other("VFW_FRAMEBUFFER", "sim:8x4x16");
    EXPECT_EQ(Fb_Read_Pixels(argb.data(), 16, 8), 0) << "kept until reset";
    Fb_Reset();
    // After the reset the 8x4 buffer is open, so a 16x8 read no longer matches it and fails.
    EXPECT_EQ(Fb_Read_Pixels(argb.data(), 16, 8), -1);
    EXPECT_EQ(Fb_Read_Pixels(argb.data(), 8, 4), 0);
    EXPECT_EQ(argb[0], 0xff000000u) << "a new frame buffer is black";
    EnvValue deep("VFW_FRAMEBUFFER", "sim:8x4x32");
    Fb_Reset();
    EXPECT_EQ(Fb_Read_Pixels(argb.data(), 8, 4), -1) << "16 bits only";
}

TEST(MemoryProbe, AnswersWithoutFaulting) {
    const long page = sysconf(_SC_PAGESIZE);
    // Maps four pages, then gives them four different access levels: writable, read-only, no
    // access and unmapped. The probe is then run against each one.
    auto* pages = static_cast<uint8_t*>(mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    uint8_t* writable = pages;
    uint8_t* read_only = pages + page;
    uint8_t* no_access = pages + 2 * page;
    uint8_t* unmapped = pages + 3 * page;
    // Marks placed before the protections change, so after probing the test can see that a write
    // probe leaves memory as it was.
    writable[0] = 0x5a;
    writable[page - 1] = 0xa5;
    read_only[0] = 0x3c;
    ASSERT_EQ(mprotect(read_only, page, PROT_READ), 0);
    ASSERT_EQ(mprotect(no_access, page, PROT_NONE), 0);
    ASSERT_EQ(munmap(unmapped, page), 0);
    const struct {
        void* address;
        size_t size;
        int32_t read, write;
    } cases[] = {
        {writable, 1, 1, 1},
        {writable, static_cast<size_t>(page), 1, 1},
        {read_only, 1, 1, 0},
        {writable, static_cast<size_t>(page) + 1, 1, 0},  // runs into the read-only page
        {no_access, 1, 0, 0},
        {read_only, static_cast<size_t>(page) + 1, 0, 0},  // runs into the page without access
        {unmapped, 1, 0, 0},
        {nullptr, 1, 0, 0},
        {writable, 0, 0, 0},
        {writable, SIZE_MAX, 0, 0},  // wraps around the address space
    };
    for (const auto& c : cases) {
        // A third argument of 0 probes for reading and 1 for writing. A range counts only if every
        // page it touches allows the access, and a zero size or null address answers 0.
        EXPECT_EQ(Core_Probe_Memory(c.address, c.size, 0), c.read) << c.address << " " << c.size;
        EXPECT_EQ(Core_Probe_Memory(c.address, c.size, 1), c.write) << c.address << " " << c.size;
    }
    EXPECT_EQ(writable[0], 0x5a) << "written back unchanged";
    EXPECT_EQ(writable[page - 1], 0xa5);
    EXPECT_EQ(read_only[0], 0x3c);
    // Only three pages are still mapped, because the fourth was already unmapped above.
    munmap(pages, 3 * page);
}

}  // namespace
