// The simulated S3C2443 board: the LCD controller's register block, the board's memory, and the
// scan-out that tests and tools read as the screen. No thread of its own: the model catches up with
// the clock and with what was written into its registers whenever the platform is entered.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hal.h"
#include "hal_internal.h"
#include "pc.h"
#include "settings.h"

namespace vfw::platform::hal {
namespace {

constexpr uint32_t kVidcon0 = 0x00 / 4;
constexpr uint32_t kVidcon1 = 0x04 / 4;
constexpr uint32_t kVidtcon2 = 0x10 / 4;
constexpr uint32_t kWincon0 = 0x14 / 4;
constexpr uint32_t kStartA = 0x64 / 4;
constexpr uint32_t kStartB = 0x68 / 4;
constexpr uint32_t kEndA = 0x7C / 4;
constexpr uint32_t kEndB = 0x80 / 4;
constexpr uint32_t kPageA = 0x94 / 4;
constexpr uint32_t kPageB = 0x98 / 4;
constexpr uint32_t kWords = HAL_LCD_REGISTERS_SIZE / 4;
constexpr uint32_t kShowB = 1u << 23;
constexpr uint32_t kLineStatus = 3u << 13;
constexpr uint32_t kBlankStatus = 1u << 13;

// The board's memory: simulated physical addresses from the start of its second 16 MiB.
constexpr uint64_t kMemoryBase = 0x31000000u;
constexpr uint64_t kMemoryLimit = 0x40000000u;

// As the boot loader leaves the controller: output on, a 16-bit window showing buffer A at an
// address of its own (not memory this model gives out, so nothing reads as the screen).
constexpr uint32_t kBootStart = 0x33C00000u;

constexpr int32_t kLargestPanelSide = 2048;  // VIDTCON2 holds 11 bits per side

struct Board {
    std::mutex mutex;  // everything but the register words, which are accessed one word at a time
    alignas(64) uint32_t registers[kWords] = {};
    std::vector<uint32_t*> mappings;  // live register mappings handed out
    std::vector<Block> blocks;        // memory given out, sorted by physical address
    uint64_t used = 0;
    uint32_t shown_bit = 0;  // WINCON0 bit 23 at the last entry
    uint32_t frames = 0;

    Board() {
        Store(kVidcon0, 0x3);
        Store(kWincon0, 0x15);  // window enabled, RGB565, buffer A
        Store(kStartA, kBootStart);
        Store(kStartB, kBootStart);
        Store(kEndA, (kBootStart + 800 * 480 * 2) & 0x00FFFFFFu);
        Store(kEndB, (kBootStart + 800 * 480 * 2) & 0x00FFFFFFu);
        Store(kPageA, 2 * 800);
        Store(kPageB, 2 * 800);
    }
    uint32_t Load(uint32_t word) { return std::atomic_ref<uint32_t>(registers[word]).load(std::memory_order_relaxed); }
    void Store(uint32_t word, uint32_t value) {
        std::atomic_ref<uint32_t>(registers[word]).store(value, std::memory_order_relaxed);
    }
};

Board& TheBoard() {
    static Board* board = new Board;
    return *board;
}

struct PanelSize {
    int32_t width;
    int32_t height;
};

PanelSize Panel() {
    const PanelSize screen{PC_Get_Screen_Width(), PC_Get_Screen_Height()};
    const auto setting = env_setting("VFW_LCD_PANEL");
    if (!setting) return screen;
    const std::string_view text = *setting;
    const size_t x = text.find_first_of("xX");
    auto side = [](std::string_view digits) {
        if (digits.empty() || digits.size() > 4) return 0;
        int32_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return 0;
            value = value * 10 + (c - '0');
        }
        return value <= kLargestPanelSide ? value : 0;
    };
    const int32_t width = x == std::string_view::npos ? 0 : side(text.substr(0, x));
    const int32_t height = x == std::string_view::npos ? 0 : side(text.substr(x + 1));
    if (width == 0 || height == 0) {
        ReportSettingOnce("VFW_LCD_PANEL", *setting, "WIDTHxHEIGHT, each 1 to 2048; using the screen size");
        return screen;
    }
    return {width, height};
}

int64_t FramePeriodNs() {
    int64_t hz = 60;
    if (const auto setting = env_setting("VFW_LCD_REFRESH_HZ")) {
        const std::string& text = *setting;
        int64_t value = 0;
        bool ok = !text.empty() && text.size() <= 4;
        for (char c : text) {
            ok = ok && c >= '0' && c <= '9';
            if (ok) value = value * 10 + (c - '0');
        }
        if (ok && value >= 1 && value <= 1000) {
            hz = value;
        } else {
            ReportSettingOnce("VFW_LCD_REFRESH_HZ", text, "1 to 1000 (frames per second); using 60");
        }
    }
    return 1000000000 / hz;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Catches up: line status from the clock, the panel in VIDTCON2, a change of the shown buffer.
// Called with the board's mutex held.
void CatchUp(Board& b) {
    const int64_t period = FramePeriodNs();
    const bool blank = NowNs() % period >= period - period / 8;
    std::atomic_ref<uint32_t> vidcon1(b.registers[kVidcon1]);
    uint32_t old = vidcon1.load(std::memory_order_relaxed);
    while (!vidcon1.compare_exchange_weak(old, (old & ~kLineStatus) | (blank ? kBlankStatus : 0u),
                                          std::memory_order_relaxed)) {
    }
    const PanelSize panel = Panel();
    const bool fits = panel.width <= kLargestPanelSide && panel.height <= kLargestPanelSide;
    b.Store(kVidtcon2, fits ? static_cast<uint32_t>(panel.height - 1) << 11 | static_cast<uint32_t>(panel.width - 1)
                            : 0u);
    const uint32_t shown = b.Load(kWincon0) & kShowB;
    if (shown != b.shown_bit) {
        b.shown_bit = shown;
        ++b.frames;
    }
}

const Block* BlockHolding(const Board& b, uint64_t physical, uint64_t size) {
    for (const Block& block : b.blocks) {
        if (physical >= block.physical && physical - block.physical <= block.size &&
            size <= block.size - (physical - block.physical)) {
            return &block;
        }
    }
    return nullptr;
}

uint32_t Widen(uint16_t p) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3f, bl = p & 0x1f;
    return 0xff000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (bl << 3 | bl >> 2);
}

// The controller reading the shown buffer while a painter may be drawing the other one, or this
// one just after a flip: a scan-out that races with drawing by design, as on the board.
__attribute__((noinline)) void ScanoutRows(uint32_t* argb, const uint8_t* first_row, int32_t width,
                                           int32_t height, uint32_t pitch) {
    for (int32_t y = 0; y < height; ++y) {
        // Whoever programmed the start address may have chosen an odd one: no aligned access assumed.
        const uint8_t* row = first_row + static_cast<uint64_t>(y) * pitch;
        uint32_t* out = argb + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            uint16_t pixel;
            std::memcpy(&pixel, row + 2 * x, 2);
            out[x] = Widen(pixel);
        }
    }
}

}  // namespace

void* LcdMap(uint64_t physical, size_t size) {
    if (physical < HAL_LCD_REGISTERS_PHYSICAL || physical - HAL_LCD_REGISTERS_PHYSICAL >= HAL_LCD_REGISTERS_SIZE ||
        size > HAL_LCD_REGISTERS_SIZE - (physical - HAL_LCD_REGISTERS_PHYSICAL) || physical % 4 != 0) {
        return nullptr;
    }
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    CatchUp(b);
    uint32_t* address = b.registers + (physical - HAL_LCD_REGISTERS_PHYSICAL) / 4;
    b.mappings.push_back(address);
    return address;
}

bool LcdUnmap(void* address) {
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    const auto found = std::find(b.mappings.begin(), b.mappings.end(), address);
    if (found == b.mappings.end()) return false;
    b.mappings.erase(found);
    return true;
}

void* LcdAlloc(uint64_t size, uint64_t align, uint64_t* physical) {
    Board& b = TheBoard();
    const uint64_t budget = BudgetBytes();
    std::lock_guard lock(b.mutex);
    if (size > budget - std::min(budget, b.used) || size > SIZE_MAX) return nullptr;
    const auto at = FindRoom(b.blocks, kMemoryBase, kMemoryLimit, align, size);
    if (!at) return nullptr;
    void* memory = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    const Block block{*at, size, static_cast<uint8_t*>(memory)};
    b.blocks.insert(std::upper_bound(b.blocks.begin(), b.blocks.end(), block,
                                     [](const Block& l, const Block& r) { return l.physical < r.physical; }),
                    block);
    b.used += size;
    *physical = *at;
    return memory;
}

bool LcdFree(void* address) {
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    const auto found = std::find_if(b.blocks.begin(), b.blocks.end(), [&](const Block& block) {
        return block.address == address;
    });
    if (found == b.blocks.end()) return false;
    ::munmap(found->address, static_cast<size_t>(found->size));
    b.used -= found->size;
    b.blocks.erase(found);
    return true;
}

void LcdYield() {
    const int64_t period = FramePeriodNs();
    const int64_t phase = NowNs() % period;
    const int64_t blank_start = period - period / 8;
    if (phase >= blank_start) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(period / 16, blank_start - phase)));
    }
    LcdEnter();
}

void LcdEnter() {
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    CatchUp(b);
}

}  // namespace vfw::platform::hal

using namespace vfw::platform::hal;

extern "C" {

int32_t Lcd_Read_Scanout(uint32_t* argb, int32_t width, int32_t height) {
    if (argb == nullptr) return -1;
    Board& b = TheBoard();
    // Held while reading, so that the memory cannot be given back under the read.
    std::lock_guard lock(b.mutex);
    CatchUp(b);
    const uint32_t size = b.Load(kVidtcon2);
    if (size == 0 || width != static_cast<int32_t>((size & 0x7ff) + 1) ||
        height != static_cast<int32_t>(((size >> 11) & 0x7ff) + 1)) {
        return -1;
    }
    if ((b.Load(kVidcon0) & 3u) != 3u) return -1;
    const bool show_b = (b.Load(kWincon0) & kShowB) != 0;
    const uint64_t start = b.Load(show_b ? kStartB : kStartA);
    const uint64_t pitch = b.Load(show_b ? kPageB : kPageA);
    const uint64_t row_bytes = static_cast<uint64_t>(width) * 2;
    if (pitch < row_bytes) return -1;
    const uint64_t span = pitch * static_cast<uint64_t>(height - 1) + row_bytes;
    const Block* block = BlockHolding(b, start, span);
    if (block == nullptr) return -1;
    ScanoutRows(argb, block->address + (start - block->physical), width, height, static_cast<uint32_t>(pitch));
    return 0;
}

int32_t Lcd_Frames(void) {
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    CatchUp(b);
    return static_cast<int32_t>(b.frames & 0x7fffffffu);
}

void Lcd_Sim_Reprogram(uint32_t start_a, uint32_t start_b) {
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    b.Store(kStartA, start_a);
    b.Store(kStartB, start_b);
    CatchUp(b);
}

}  // extern "C"
