// The HAL: the processor-information answer, physical registers and contiguous memory on the
// simulated board and through a physical-memory device, the board's line status, panel size and
// scan-out, and what every call answers to hostile arguments.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hal.h"
#include "support/EnvValue.h"

namespace {

// Byte offsets into the mapped register block. Get and Set divide them by 4 to index the uint32_t
// array, so each one is a multiple of 4.
constexpr uint32_t kVidcon0 = 0x00, kVidcon1 = 0x04, kVidtcon2 = 0x10, kWincon0 = 0x14;
constexpr uint32_t kStartA = 0x64, kStartB = 0x68, kPageA = 0x94, kPageB = 0x98;
// The WINCON0 bit that selects buffer B for scan-out. When it is clear, buffer A is shown.
constexpr uint32_t kShowB = 1u << 23;

// Collects the name field of a processor-information block as 16-bit units and stops at the first
// zero unit or after HAL_PROCESSOR_NAME_UNITS units. Units at 0x80 or above become '#', so the
// result compares as plain ASCII.
std::string NameField(const uint8_t* info) {
    std::string out;
    for (uint32_t i = 0; i < HAL_PROCESSOR_NAME_UNITS; ++i) {
        uint16_t unit = 0;
        // The offset in the byte buffer need not be 2-byte aligned, so memcpy is used instead of a
        // cast. Units are read in host byte order.
        std::memcpy(&unit, info + HAL_PROCESSOR_NAME_OFFSET + 2 * i, 2);
        if (unit == 0) break;
        out += unit < 0x80 ? static_cast<char>(unit) : '#';
    }
    return out;
}

TEST(HalProcessor, ReportsTheSettingsNameOrTheMachinesOwn) {
    // The name field cannot hold this setting, so the case below expects only its first
    // HAL_PROCESSOR_NAME_UNITS - 1 characters.
    const std::string long_name(60, 'N');
    const struct {
        const char* setting;
        std::string expected;  // empty: the machine's own, which is not empty
    } cases[] = {
        {"S3C2443", "S3C2443"},
        {"Simulated S3C2443X rev 1", "Simulated S3C2443X rev 1"},
        {long_name.c_str(), std::string(HAL_PROCESSOR_NAME_UNITS - 1, 'N')},  // cut, still terminated
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        // Each iteration gets its own setting. The case with a null setting checks the fallback to
        // the machine's own name.
        EnvValue processor("VFW_PROCESSOR", c.setting);
        // The buffer has eight spare bytes beyond the information size, all filled with 0xAB. This
        // shows the call writes exactly HAL_PROCESSOR_INFO_SIZE bytes even when it is offered more
        // room.
        uint8_t info[HAL_PROCESSOR_INFO_SIZE + 8];
        std::memset(info, 0xAB, sizeof info);
        uint32_t returned = 0;
        // Success is 1, and the byte count comes back through the last argument.
        ASSERT_EQ(Hal_Get_Processor_Info(HAL_IOCTL_PROCESSOR_INFO, info, sizeof info, &returned), 1);
        EXPECT_EQ(returned, HAL_PROCESSOR_INFO_SIZE);
        if (c.expected.empty()) {
            EXPECT_FALSE(NameField(info).empty());
        } else {
            EXPECT_EQ(NameField(info), c.expected);
        }
        for (size_t i = HAL_PROCESSOR_INFO_SIZE; i < sizeof info; ++i) EXPECT_EQ(info[i], 0xAB) << "byte " << i;
    }
}

TEST(HalProcessor, RefusesAnotherCodeAndOutputsThatAreMissingOrShort) {
    EnvValue processor("VFW_PROCESSOR", "S3C2443");
    uint8_t info[HAL_PROCESSOR_INFO_SIZE];
    const struct {
        uint32_t code;
        void* out;
        uint32_t size;
    } cases[] = {
        {HAL_IOCTL_PROCESSOR_INFO + 1, info, sizeof info},
        {0, info, sizeof info},
        {HAL_IOCTL_PROCESSOR_INFO, nullptr, sizeof info},
        {HAL_IOCTL_PROCESSOR_INFO, info, HAL_PROCESSOR_INFO_SIZE - 1},
        {HAL_IOCTL_PROCESSOR_INFO, info, 0},
    };
    for (const auto& c : cases) {
        std::memset(info, 0xAB, sizeof info);
        // The 12345 sentinel shows that a refusal sets the count to 0 rather than leaving it
        // alone.
        uint32_t returned = 12345;
        EXPECT_EQ(Hal_Get_Processor_Info(c.code, c.out, c.size, &returned), 0);
        EXPECT_EQ(returned, 0u);
        // A null output has no first byte to touch. In every other case info[0] still holding 0xAB
        // shows that nothing was copied in.
        EXPECT_EQ(info[0], 0xAB) << "nothing written";
    }
    // The count pointer is optional: passing null still gives success.
    EXPECT_EQ(Hal_Get_Processor_Info(HAL_IOCTL_PROCESSOR_INFO, info, sizeof info, nullptr), 1);
}

// The simulated board, with its registers saved and given back around each test.
class SimulatedBoard : public ::testing::Test {
protected:
    // Maps the whole register block and snapshots every word, so a test that writes registers
    // leaves no state for later tests. A failed ASSERT here leaves registers_ null, and TearDown
    // checks for that.
    void SetUp() override {
        registers_ = static_cast<uint32_t*>(Hal_Map_Physical(HAL_LCD_REGISTERS_PHYSICAL, HAL_LCD_REGISTERS_SIZE));
        ASSERT_NE(registers_, nullptr);
        for (uint32_t i = 0; i < HAL_LCD_REGISTERS_SIZE / 4; ++i) saved_[i] = Get(4 * i);
    }
    // Restores the snapshot word by word before unmapping. It does nothing if SetUp never mapped
    // the block.
    void TearDown() override {
        if (!registers_) return;
        for (uint32_t i = 0; i < HAL_LCD_REGISTERS_SIZE / 4; ++i) Set(4 * i, saved_[i]);
        EXPECT_EQ(Hal_Unmap_Physical(registers_), 1);
    }
    // The board changes some words by itself, such as the line status polled in VIDCON1. Because
    // of that, every access goes through atomic_ref, and relaxed order is enough since each word
    // is read or written alone.
    uint32_t Get(uint32_t offset) const {
        return std::atomic_ref<uint32_t>(registers_[offset / 4]).load(std::memory_order_relaxed);
    }
    void Set(uint32_t offset, uint32_t value) const {
        std::atomic_ref<uint32_t>(registers_[offset / 4]).store(value, std::memory_order_relaxed);
    }
    // Shows `physical` as buffer A or B with the given row pitch.
    void Show(bool b, uint64_t physical, uint32_t pitch) const {
        // The start register holds only the low 32 bits of the physical address.
        Set(b ? kStartB : kStartA, static_cast<uint32_t>(physical));
        Set(b ? kPageB : kPageA, pitch);
        // Only kShowB is changed; the other WINCON0 bits are kept.
        Set(kWincon0, b ? Get(kWincon0) | kShowB : Get(kWincon0) & ~kShowB);
        // Scan-out needs both VIDCON0 bits 0 and 1; the refusal cases with 0 and 1 in those bits
        // fail.
        Set(kVidcon0, Get(kVidcon0) | 3u);
    }

    // These defaults bring up the simulated board with no physical-memory device, the default
    // budget and screen, and a 4x3 panel. The panel size matches the 12-word screen buffers in the
    // scan-out tests.
    EnvValue processor_{"VFW_PROCESSOR", "S3C2443"};
    EnvValue device_{"VFW_PHYSICAL_MEMORY", nullptr};
    EnvValue budget_{"VFW_PHYSICAL_BUDGET_MB", nullptr};
    EnvValue screen_{"VFW_SCREEN", nullptr};
    EnvValue panel_{"VFW_LCD_PANEL", "4x3"};
    // Stays null until SetUp maps the block.
    uint32_t* registers_ = nullptr;
    uint32_t saved_[HAL_LCD_REGISTERS_SIZE / 4] = {};
};

TEST_F(SimulatedBoard, MapsOnlyTheControllersRegisters) {
    const uint64_t base = HAL_LCD_REGISTERS_PHYSICAL;
    const struct {
        uint64_t physical;
        size_t size;
        bool maps;
    } cases[] = {
        {base, HAL_LCD_REGISTERS_SIZE, true},
        {base + 0x14, 4, true},
        {base + 312, 4, true},
        {base, 0, false},
        {base, HAL_LCD_REGISTERS_SIZE + 1, false},
        {base + 312, 8, false},
        {base + 316, 4, false},
        {base - 4, 8, false},
        {base + 2, 4, false},
        {0, 4, false},
        {UINT64_MAX, 1, false},
        {base, SIZE_MAX, false},
    };
    // A mapping must lie wholly inside the block. +312 with 4 bytes is the last word that maps, so
    // 8 bytes from +312, or anything from +316, runs past the end. Starting 4 bytes before the
    // base, or at base + 2, is refused. A zero size, SIZE_MAX and UINT64_MAX are refused without
    // wrapping round.
    for (const auto& c : cases) {
        void* p = Hal_Map_Physical(c.physical, c.size);
        EXPECT_EQ(p != nullptr, c.maps) << std::hex << c.physical << " + " << std::dec << c.size;
        if (!p) continue;
        // A mapping inside the block aliases the fixture's view: its address is registers_ plus
        // the same offset.
        EXPECT_EQ(p, reinterpret_cast<uint8_t*>(registers_) + (c.physical - base));
        EXPECT_EQ(Hal_Unmap_Physical(p), 1);
        // Each mapping is given back once (the fixture holds one of the whole block).
        if (p != registers_) {
            EXPECT_EQ(Hal_Unmap_Physical(p), 0);
        }
    }
    int local = 0;
    // Null, and an address that was never mapped, are both refused.
    EXPECT_EQ(Hal_Unmap_Physical(nullptr), 0);
    EXPECT_EQ(Hal_Unmap_Physical(&local), 0);
    EnvValue other("VFW_PROCESSOR", "ARM920T");
    EXPECT_EQ(Hal_Map_Physical(base, HAL_LCD_REGISTERS_SIZE), nullptr) << "no board without its processor";
}

TEST_F(SimulatedBoard, VidtconHoldsThePanelSize) {
    // Each expected word packs (height - 1) << 11 | (width - 1); for 1024x600 that is 599 << 11 |
    // 1023. A 2048-pixel side is the largest case accepted (2047 in 11 bits). A 2049-wide or
    // malformed panel falls back to the screen size, and a 4096-wide screen leaves the register 0.
    const struct {
        const char* screen;
        const char* panel;
        uint32_t expected;
    } cases[] = {
        {nullptr, nullptr, (479u << 11) | 799u},  // the default screen, 800x480
        {"1024x600", nullptr, (599u << 11) | 1023u},
        {nullptr, "640x480", (479u << 11) | 639u},
        {nullptr, "2048x2048", (2047u << 11) | 2047u},
        {nullptr, "2049x10", (479u << 11) | 799u},  // not a panel this controller drives: the screen's
        {nullptr, "640x", (479u << 11) | 799u},
        {"4096x2048", nullptr, 0u},  // the screen is wider than the controller can describe
    };
    for (const auto& c : cases) {
        // Both settings last only for this iteration, so no case sees the previous one's panel or
        // screen.
        EnvValue screen("VFW_SCREEN", c.screen);
        EnvValue panel("VFW_LCD_PANEL", c.panel);
        Hal_Present_Routine(4);  // an entry: the board catches up
        EXPECT_EQ(Get(kVidtcon2), c.expected) << (c.screen ? c.screen : "-") << " " << (c.panel ? c.panel : "-");
    }
}

// Polling as a driver does, the line status is seen both outside and inside the vertical blank.
TEST_F(SimulatedBoard, LineStatusFollowsTheVerticalBlank) {
    // A 200 Hz refresh brings the vertical blank round often enough for the bounded polling loop
    // to see both states.
    EnvValue refresh("VFW_LCD_REFRESH_HZ", "200");
    bool blank = false, active = false;
    // Stops once both states have been seen, or after 100000 polls. A nonzero VIDCON1 bit 13 or 14
    // counts as blank.
    for (int i = 0; i < 100000 && !(blank && active); ++i) {
        Hal_Yield();
        ((Get(kVidcon1) & (3u << 13)) != 0 ? blank : active) = true;
    }
    EXPECT_TRUE(blank);
    EXPECT_TRUE(active);
}

TEST_F(SimulatedBoard, GivesAlignedContiguousMemoryWithinItsBudget) {
    uint64_t a = 0, b = 0;
    uint8_t* pa = static_cast<uint8_t*>(Hal_Alloc_Physical(2 * 770048, 0x3FFFFF, &a));
    uint8_t* pb = static_cast<uint8_t*>(Hal_Alloc_Physical(4096, 0xFFF, &b));
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(a % (4u << 20), 0u);
    EXPECT_EQ(b % 4096, 0u);
    // The two physical ranges must not overlap, whichever comes first.
    EXPECT_TRUE(b >= a + 2 * 770048 || b + 4096 <= a) << "disjoint";
    // Fresh memory reads as zero at both of its ends.
    EXPECT_EQ(pa[0], 0);
    EXPECT_EQ(pa[2 * 770048 - 1], 0);
    pa[2 * 770048 - 1] = 7;  // all of it is writable
    EXPECT_EQ(Hal_Free_Physical(pa), 1);
    EXPECT_EQ(Hal_Free_Physical(pa), 0) << "only once";
    EXPECT_EQ(Hal_Free_Physical(pb), 1);

    // With a 1 MiB budget a full-megabyte block uses all of it, so even one more byte is refused
    // until that block is freed.
    EnvValue budget("VFW_PHYSICAL_BUDGET_MB", "1");
    void* whole = Hal_Alloc_Physical(1u << 20, 0, &a);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Hal_Alloc_Physical(1, 0, &b), nullptr) << "over the budget";
    EXPECT_EQ(Hal_Free_Physical(whole), 1);
    void* again = Hal_Alloc_Physical(1, 0, &b);
    EXPECT_NE(again, nullptr) << "freed memory counts no more";
    Hal_Free_Physical(again);
}

TEST_F(SimulatedBoard, RefusesHostileAllocations) {
    const struct {
        size_t size;
        uint32_t mask;
        bool with_physical;
    } cases[] = {
        {0, 0x3FFFFF, true},
        {SIZE_MAX, 0x3FFFFF, true},
        {(size_t{64} << 20) + 1, 0, true},  // over the default budget
        {4096, 0x3FFFFE, true},              // not 2^k - 1
        {4096, 0x7FFFFFFF, true},
        {4096, 0xFFFFFFFF, true},
        {4096, 0xFFF, false},
    };
    for (const auto& c : cases) {
        // The 0x1234 sentinel shows a refusal never writes the physical address. In the last case
        // a null address pointer alone is enough to be refused.
        uint64_t physical = 0x1234;
        EXPECT_EQ(Hal_Alloc_Physical(c.size, c.mask, c.with_physical ? &physical : nullptr), nullptr)
            << c.size << " mask " << std::hex << c.mask;
        EXPECT_EQ(physical, 0x1234u);
    }
    int local = 0;
    EXPECT_EQ(Hal_Free_Physical(nullptr), 0);
    EXPECT_EQ(Hal_Free_Physical(&local), 0);
    // The fixture leaves VFW_PHYSICAL_MEMORY unset, so with no processor setting there is neither
    // the board nor a device to allocate from.
    EnvValue other("VFW_PROCESSOR", nullptr);
    uint64_t physical = 0;
    EXPECT_EQ(Hal_Alloc_Physical(4096, 0xFFF, &physical), nullptr) << "no board, no device";
}

// A 4x3 panel: each RGB565 pixel widened by repeating its channels' top bits, rows `pitch` apart.
TEST_F(SimulatedBoard, ScanOutShowsTheSelectedBufferAtItsStartAndPitch) {
    uint64_t physical = 0;
    // 8192 bytes aligned to 4 KiB hold two copies of the picture: B's rows start at offset 100 and
    // A's at offset 4196.
    uint8_t* memory = static_cast<uint8_t*>(Hal_Alloc_Physical(8192, 0xFFF, &physical));
    ASSERT_NE(memory, nullptr);
    const uint16_t pixels[3][4] = {{0xF800, 0x07E0, 0x001F, 0xFFFF},
                                   {0x0000, 0x1234, 0x8410, 0x0821},
                                   {0x7BEF, 0xF81F, 0x07FF, 0xFFE0}};
    // Worked example: 0x8410 has R=16, G=32, B=16. R and B widen as 16<<3|16>>2 = 132 = 0x84, and
    // G as 32<<2|32>>4 = 130 = 0x82, which gives 0xFF848284.
    const uint32_t expected[12] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                   0xFF000000, 0xFF1045A5, 0xFF848284, 0xFF080408,
                                   0xFF7B7D7B, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFF00};
    // B at 100 bytes in, rows 16 bytes apart (8 of padding); A holds a copy shifted by 4096.
    for (int y = 0; y < 3; ++y) {
        // Four 2-byte pixels fill 8 bytes of each 16-byte row.
        std::memcpy(memory + 100 + 16 * y, pixels[y], 8);
        std::memcpy(memory + 4096 + 100 + 16 * y, pixels[y], 8);
    }
    uint32_t screen[12] = {};
    Show(true, physical + 100, 16);
    ASSERT_EQ(Lcd_Read_Scanout(screen, 4, 3), 0);
    EXPECT_EQ(std::vector<uint32_t>(screen, screen + 12), std::vector<uint32_t>(expected, expected + 12));
    // Blanking B's first row shows the next read comes from A: a read from B would now differ in
    // its first four words.
    std::memset(memory + 100, 0, 8);  // B's first row black
    Show(false, physical + 4096 + 100, 16);
    ASSERT_EQ(Lcd_Read_Scanout(screen, 4, 3), 0);
    EXPECT_EQ(std::vector<uint32_t>(screen, screen + 12), std::vector<uint32_t>(expected, expected + 12))
        << "A is shown now";

    // The last row may end exactly at the end of the memory, not a byte later.
    Show(false, physical + 8192 - (2 * 16 + 8), 16);
    // The last row starts 2 * 16 bytes after the start and needs 8 bytes, so a start 40 bytes
    // before the end fits exactly. Two bytes later the row runs 2 bytes past the allocation and
    // the read returns -1.
    EXPECT_EQ(Lcd_Read_Scanout(screen, 4, 3), 0);
    Show(false, physical + 8192 - (2 * 16 + 8) + 2, 16);
    EXPECT_EQ(Lcd_Read_Scanout(screen, 4, 3), -1);
    EXPECT_EQ(Hal_Free_Physical(memory), 1);
}

TEST_F(SimulatedBoard, ScanOutRefusesWhatItCannotShow) {
    uint64_t physical = 0;
    void* memory = Hal_Alloc_Physical(4096, 0xFFF, &physical);
    ASSERT_NE(memory, nullptr);
    uint32_t screen[12] = {};
    // Each case breaks one condition. A pitch of 6 is less than the 8 bytes of a 4-pixel row. With
    // a pitch of 2048, the third row begins at 4096, just past the allocation.
    const struct {
        const char* what;
        uint32_t vidcon0;  // bits 0-1
        uint64_t start;
        uint32_t pitch;
        uint32_t* out;
        int32_t width, height;
    } cases[] = {
        {"output stopped", 0, physical, 8, screen, 4, 3},
        {"output half on", 1, physical, 8, screen, 4, 3},
        {"start before the memory", 3, physical - 2, 8, screen, 4, 3},
        {"start in no memory", 3, 0x30000000, 8, screen, 4, 3},
        {"rows closer than a row", 3, physical, 6, screen, 4, 3},
        {"rows past the end", 3, physical, 2048, screen, 4, 3},
        {"null buffer", 3, physical, 8, nullptr, 4, 3},
        {"other width", 3, physical, 8, screen, 3, 3},
        {"other height", 3, physical, 8, screen, 4, 4},
        {"negative", 3, physical, 8, screen, -4, 3},
        {"INT_MIN", 3, physical, 8, screen, INT_MIN, INT_MIN},
        {"INT_MAX", 3, physical, 8, screen, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        Show(false, c.start, c.pitch);
        // Show set both output bits; this overwrites only bits 0-1 so each case sees its own
        // output state.
        Set(kVidcon0, (Get(kVidcon0) & ~3u) | c.vidcon0);
        EXPECT_EQ(Lcd_Read_Scanout(c.out, c.width, c.height), -1) << c.what;
    }
    Show(false, physical, 8);
    EXPECT_EQ(Lcd_Read_Scanout(screen, 4, 3), 0);
    // Rows at start + 1 with a 9-byte pitch span 2 * 9 + 8 = 26 bytes, well inside the 4096.
    Show(false, physical + 1, 9);  // odd start and pitch: read, not assumed aligned
    EXPECT_EQ(Lcd_Read_Scanout(screen, 4, 3), 0);
    EXPECT_EQ(Hal_Free_Physical(memory), 1);
    // The shown start now lies in no allocation, so scan-out refuses.
    EXPECT_EQ(Lcd_Read_Scanout(screen, 4, 3), -1) << "memory given back is not read";
}

TEST_F(SimulatedBoard, CountsEachChangeOfTheShownBuffer) {
    // The frame count goes up once for each change of the kShowB bit. Rewriting the same value or
    // changing other WINCON0 bits adds nothing.
    const int32_t start = Lcd_Frames();
    const uint32_t wincon = Get(kWincon0);
    Set(kWincon0, wincon ^ kShowB);
    EXPECT_EQ(Lcd_Frames(), start + 1);
    EXPECT_EQ(Lcd_Frames(), start + 1) << "counted once";
    Set(kWincon0, wincon ^ kShowB ^ 0x1);  // another bit
    EXPECT_EQ(Lcd_Frames(), start + 1);
    // Setting the bit back is the second change; the present routine runs before the count is
    // read.
    Set(kWincon0, wincon);
    Hal_Present_Routine(4);
    EXPECT_EQ(Lcd_Frames(), start + 2);
    // Writing both start registers directly leaves the selection bit alone, so the count stays the
    // same.
    Lcd_Sim_Reprogram(0x33C00000u, 0x33D00000u);
    EXPECT_EQ(Get(kStartA), 0x33C00000u);
    EXPECT_EQ(Get(kStartB), 0x33D00000u);
    EXPECT_EQ(Lcd_Frames(), start + 2) << "reprogramming is no flip";
}

// Real hardware: registers and the reserved range mapped from the device the setting names; a
// sparse file stands in for the device here.
TEST(HalPhysicalDevice, MapsRegistersAndThePoolFromTheDevice) {
    char path[] = "/tmp/vfw_physical_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The sparse file reaches 4096 bytes past the register base. Offsets no one has written read
    // back as zero.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(HAL_LCD_REGISTERS_PHYSICAL) + 4096), 0);
    EnvValue processor("VFW_PROCESSOR", "S3C2443");
    EnvValue device("VFW_PHYSICAL_MEMORY", path);
    // Read here as a 2 MiB range starting at 1 MiB: two 1 MiB blocks fill it at 0x100000 and
    // 0x200000, and a third request fails.
    EnvValue pool("VFW_PHYSICAL_POOL", "0x100000,0x200000");
    EnvValue budget("VFW_PHYSICAL_BUDGET_MB", nullptr);

    // The write through the mapping shows up in the file at the same offset, so the mapping is
    // shared with the device.
    auto* registers = static_cast<uint32_t*>(Hal_Map_Physical(HAL_LCD_REGISTERS_PHYSICAL + 0x14, 4));
    ASSERT_NE(registers, nullptr);
    *registers = 0x00800015u;
    uint32_t word = 0;
    ASSERT_EQ(pread(fd, &word, 4, static_cast<off_t>(HAL_LCD_REGISTERS_PHYSICAL) + 0x14), 4);
    EXPECT_EQ(word, 0x00800015u);
    EXPECT_EQ(Hal_Unmap_Physical(registers), 1);
    // A register mapping larger than 1 MiB is refused even when the device is big enough.
    EXPECT_EQ(Hal_Map_Physical(HAL_LCD_REGISTERS_PHYSICAL, (size_t{1} << 20) + 1), nullptr) << "over 1 MiB";

    uint64_t physical = 0;
    // The mask 0xFFFFF asks for 1 MiB alignment, so the first block lands at the start of the
    // pool.
    auto* memory = static_cast<uint8_t*>(Hal_Alloc_Physical(0x100000, 0xFFFFF, &physical));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(physical, 0x100000u);
    memory[0x10] = 0x5A;
    uint8_t byte = 0;
    ASSERT_EQ(pread(fd, &byte, 1, 0x100010), 1);
    EXPECT_EQ(byte, 0x5A);
    uint64_t second = 0;
    void* more = Hal_Alloc_Physical(0x100000, 0xFFFFF, &second);
    EXPECT_EQ(second, 0x200000u);
    EXPECT_EQ(Hal_Alloc_Physical(1, 0, &second), nullptr) << "the pool is used up";
    // Pool memory is not a register mapping, so unmapping refuses it.
    EXPECT_EQ(Hal_Unmap_Physical(memory), 0) << "memory is given back by Hal_Free_Physical";
    EXPECT_EQ(Hal_Free_Physical(memory), 1);
    EXPECT_EQ(Hal_Free_Physical(more), 1);
    {
        EnvValue no_pool("VFW_PHYSICAL_POOL", nullptr);
        EXPECT_EQ(Hal_Alloc_Physical(4096, 0xFFF, &physical), nullptr) << "no reserved range";
    }
    // A device path that cannot be opened makes even a 4-byte register mapping fail.
    EnvValue missing("VFW_PHYSICAL_MEMORY", "/nonexistent/mem");
    EXPECT_EQ(Hal_Map_Physical(HAL_LCD_REGISTERS_PHYSICAL, 4), nullptr);
    close(fd);
    unlink(path);
}

}  // namespace
