// Image exports: host bitmaps of 1, 4, 8, 16, 24 and 32 bits per pixel drawn on a canvas at a
// position plus the bitmap offset of its DrawStyle. Indexed images reach the painter with an index
// table built from host colour indices; direct ones are handed over as they are.
#include <cstdint>

#include "layers/Canvas.h"
#include "layers/ColorMapping.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/raster/Images.h"
#include "vfw.h"

using namespace vfw;

namespace {

// Painter image types of the host bitmaps.
constexpr int32_t kTypeMono = 8;
constexpr int32_t kType4 = 7;
constexpr int32_t kType8 = 6;
constexpr int32_t kType16 = 2;
constexpr int32_t kType24 = 4;
constexpr int32_t kType32 = 5;

// Style byte 18: the host has pushed the painter state itself, so the exports leave it alone.
bool HostPushedState(const DrawStyle* style) { return style->state_pushed != 0; }

// A position plus the bitmap offset, wrapping at 32 bits as the device's registers do.
int32_t Offset(int32_t v, int32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(offset));
}

// The painter index of a host index through `table`, as an index-table entry.
uint32_t PainterIndex(const ColorTable* table, int32_t host) {
    return static_cast<uint32_t>(PainterIndexOrZero(table, host));
}

// Checks what every image export reads before it changes anything: a canvas that can draw, pixel
// data, sizes that are not negative and whose rows and whole size stay within what one block can
// hold (rows are packed, ceil(w x bits / 8) bytes each). Zero sizes pass and draw nothing.
int32_t CheckImage(const Canvas* canvas, const void* data, int32_t w, int32_t h, int32_t bits) {
    if (!canvas || !canvas->painter || !canvas->style) return VFW_E_HANDLE;
    if (!data || w < 0 || h < 0) return VFW_E_HANDLE;
    const int64_t row = ImageRowBytes(bits, w);  // w < 2^31, bits <= 32: no overflow
    if (row > kMaxImageBytes || (h > 0 && row > kMaxImageBytes / h)) return VFW_E_HANDLE;
    return VFW_OK;
}

// The index-table members: the painter state is pushed around the call unless the host holds it,
// the raster position is set to the image's corner (position plus bitmap offset) and the image is
// drawn there through the index table.
int32_t DrawIndexed(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h, int32_t type,
                    const uint32_t* index_table) {
    IPainter* p = canvas->painter;
    const DrawStyle* style = canvas->style;
    const int32_t dx = Offset(x, style->bitmap_x);
    const int32_t dy = Offset(y, style->bitmap_y);
    const bool push = !HostPushedState(style);
    if (push) p->PushState();
    p->SetRasterPos(0, 0);
    p->DrawBitmap(0, 0, dx, dy, type, nullptr);
    p->DrawBitmapPal(w, h, dx, dy, type, data, index_table);
    if (push) p->PopState();
    return VFW_OK;
}

int32_t DrawMono(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t clear_index,
                 uint32_t set_index) {
    const uint32_t table[2] = {clear_index, set_index};
    return DrawIndexed(canvas, data, x, y, w, h, kTypeMono, table);
}

// 4- and 8-bit images: entry i of the index table is the painter index of host index i through
// `colors`, or of host index indices[i] through `colors` when an index array is given.
template <int32_t Bits>
int32_t DrawThroughTable(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h,
                         const ColorTable* colors, const uint16_t* indices) {
    constexpr int32_t kEntries = 1 << Bits;
    uint32_t table[kEntries];
    for (int32_t i = 0; i < kEntries; ++i) table[i] = PainterIndex(colors, indices ? indices[i] : i);
    return DrawIndexed(canvas, data, x, y, w, h, Bits == 4 ? kType4 : kType8, table);
}

// The direct members neither push nor pop: the raster position is the image's position, the
// bitmap offset moves it, and the image is drawn there.
int32_t DrawDirect(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h, int32_t type,
                   int32_t bits) {
    if (const int32_t r = CheckImage(canvas, data, w, h, bits); r != VFW_OK) return r;
    IPainter* p = canvas->painter;
    p->SetRasterPos(x, y);
    p->DrawBitmap(0, 0, canvas->style->bitmap_x, canvas->style->bitmap_y, type, nullptr);
    p->DrawBitmap(w, h, x, y, type, data);
    return VFW_OK;
}

}  // namespace

extern "C" {

int32_t VFW_Draw_Mono_Bitmap(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h,
                             int32_t foreground, int32_t background) {
    if (const int32_t r = CheckImage(canvas, data, w, h, 1); r != VFW_OK) return r;
    return DrawMono(canvas, data, x, y, w, h, PainterIndex(canvas->colors, background),
                    PainterIndex(canvas->colors, foreground));
}

int32_t VFW_Draw_Mono_Bitmap_Transparent(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w,
                                         int32_t h, int32_t foreground) {
    if (const int32_t r = CheckImage(canvas, data, w, h, 1); r != VFW_OK) return r;
    return DrawMono(canvas, data, x, y, w, h, 0u, PainterIndex(canvas->colors, foreground));
}

int32_t VFW_Draw_Bitmap4(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (const int32_t r = CheckImage(canvas, data, w, h, 4); r != VFW_OK) return r;
    return DrawThroughTable<4>(canvas, data, x, y, w, h, canvas->colors, nullptr);
}

int32_t VFW_Draw_Bitmap4_Palette(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const ColorTable* colors) {
    if (const int32_t r = CheckImage(canvas, data, w, h, 4); r != VFW_OK) return r;
    if (!colors) return VFW_E_HANDLE;
    return DrawThroughTable<4>(canvas, data, x, y, w, h, colors, nullptr);
}

int32_t VFW_Draw_Bitmap4_Indexed(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const uint16_t* indices) {
    if (const int32_t r = CheckImage(canvas, data, w, h, 4); r != VFW_OK) return r;
    if (!indices) return VFW_E_HANDLE;
    return DrawThroughTable<4>(canvas, data, x, y, w, h, canvas->colors, indices);
}

int32_t VFW_Draw_Bitmap8(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (const int32_t r = CheckImage(canvas, data, w, h, 8); r != VFW_OK) return r;
    return DrawThroughTable<8>(canvas, data, x, y, w, h, canvas->colors, nullptr);
}

int32_t VFW_Draw_Bitmap8_Palette(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const ColorTable* colors) {
    if (const int32_t r = CheckImage(canvas, data, w, h, 8); r != VFW_OK) return r;
    if (!colors) return VFW_E_HANDLE;
    return DrawThroughTable<8>(canvas, data, x, y, w, h, colors, nullptr);
}

int32_t VFW_Draw_Bitmap16(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h) {
    return DrawDirect(canvas, data, x, y, w, h, kType16, 16);
}

int32_t VFW_Draw_Bitmap24(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h) {
    return DrawDirect(canvas, data, x, y, w, h, kType24, 24);
}

int32_t VFW_Draw_Bitmap32(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h) {
    return DrawDirect(canvas, data, x, y, w, h, kType32, 32);
}

// The image goes through the matrix into the box of its mapped corners, placed at the raster position
// that the bitmap offset moved from (x, y); its inverse maps the box's pixels back into the image.
int32_t VFW_Draw_Bitmap24_Transformed(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h,
                                      const float* matrix, const float* inverse) {
    if (const int32_t r = CheckImage(canvas, data, w, h, 24); r != VFW_OK) return r;
    if (!matrix || !inverse) return VFW_E_HANDLE;
    IPainter* p = canvas->painter;
    p->SetRasterPos(x, y);
    p->DrawBitmap(0, 0, canvas->style->bitmap_x, canvas->style->bitmap_y, kType24, nullptr);
    p->DrawBitmapTransformed(w, h, x, y, kType24, data, matrix, inverse);
    return VFW_OK;
}

}  // extern "C"
