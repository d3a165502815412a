// Internal state of the GDI layer, shared by its object and text sources.
#ifndef PLATFORM_SRC_GDI_INTERNAL_H
#define PLATFORM_SRC_GDI_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct FT_FaceRec_;

namespace vfw::platform::gdi {

// Stock objects: below every counted handle, never deleted.
inline constexpr uintptr_t kStockBitmap = 1;
inline constexpr uintptr_t kStockFont = 2;
inline constexpr uintptr_t kStockBrush = 3;
inline constexpr uint32_t kWhite = 0x00FFFFFFu;

// 16-bit RGB565 pixels, rows padded to 4 bytes.
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    size_t stride = 0;  // bytes
    bool top_down = true;
    std::unique_ptr<uint8_t[]> storage;
    uintptr_t selected_in = 0;  // the context that holds it, 0 none

    uint16_t* row(int32_t y) const {
        const int32_t stored = top_down ? y : height - 1 - y;
        return reinterpret_cast<uint16_t*>(storage.get() + static_cast<size_t>(stored) * stride);
    }
};

struct Font {
    FT_FaceRec_* face = nullptr;
    int32_t ascent = 0;  // pixels from the cell's top to the baseline
    int32_t line = 0;    // cell height in pixels
    bool mono = false;
    ~Font();
};

struct Dc {
    bool screen = false;
    uintptr_t bitmap = kStockBitmap;
    uintptr_t font = kStockFont;
    uintptr_t brush = kStockBrush;
    int32_t bk_mode = 2;      // opaque
    uint32_t text_colour = 0;  // black
};

struct State {
    std::mutex mutex;
    std::map<uintptr_t, Dc> dcs;
    std::map<uintptr_t, std::unique_ptr<Bitmap>> bitmaps;
    std::map<uintptr_t, uint32_t> brushes;
    std::map<uintptr_t, std::unique_ptr<Font>> fonts;
    Bitmap stock_bitmap;
    std::map<std::string, int32_t> resources;  // added font files and their face counts
    uint32_t smoothing = 1;
    uint32_t contrast = 1400;
};

// Never destroyed: threads may still draw during process exit.
State& state();

// A handle from the window layer's counter.
uintptr_t new_handle();

// Caller holds the state lock. The memory context `handle`, null for a bad or screen handle.
Dc* memory_dc(State& st, uintptr_t handle);
// The bitmap selected into a context (the stock one included), null when it was deleted.
Bitmap* selected_bitmap(State& st, const Dc& dc);
// Makes a black bitmap; null on bad sizes or short memory.
std::unique_ptr<Bitmap> make_bitmap(int32_t width, int32_t height, bool top_down);

uint16_t to_565(uint32_t colour);
// Clips [a, b) x [c, d) (64-bit, any values) to the bitmap; false when nothing is left.
bool clip_to(const Bitmap& bitmap, int64_t& left, int64_t& top, int64_t& right, int64_t& bottom);

std::string utf8_of(const uint16_t* text);

}  // namespace vfw::platform::gdi

#endif
