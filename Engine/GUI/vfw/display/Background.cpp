#include "display/Background.h"

#include <cstdio>

#include "corelib.h"
#include "pc.h"
#include "platform/Memory.h"
#include "tolva.h"

namespace vfw {
namespace {

constexpr size_t kPathBytes = 260;
constexpr size_t kPaletteOffset = 54;  // always here, whatever the header size and colour count say
constexpr size_t kPaletteBytes = 256 * 4;

uint32_t ReadU16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

uint32_t ReadU32(const uint8_t* p) { return ReadU16(p) | (ReadU16(p + 2) << 16); }

uint16_t Color565(uint32_t rgb) {
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800u) | ((rgb >> 5) & 0x07E0u) | ((rgb & 0xFFu) >> 3));
}

void FillColor(uint16_t* frame, int32_t width, int32_t height, uint16_t color) {
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = frame + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) row[x] = color;
    }
}

// The logo file of the current screen resolution, read whole into an engine buffer of size + 1
// bytes. False when there is no such file or no memory; the caller frees *buffer.
bool ReadLogoFile(uint8_t** buffer, size_t* size) {
    char root[kPathBytes] = {};
    if (Tolva_Get_Root_Path(root) != 0) return false;
    char path[kPathBytes];
    const int n = std::snprintf(path, sizeof path, "%s\\Skin\\%d%d\\Logo\\%s", root, PC_Get_Screen_Width(),
                                PC_Get_Screen_Height(), "Background.bmp");
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;  // a cut path would name another file

    CORE_FILE* file = Core_Fopen(path, "rb");
    if (file == nullptr) return false;
    bool ok = false;
    const long end = Core_Fseek(file, 0, CORE_SEEK_END) == 0 ? Core_Ftell(file) : -1;
    if (end >= 0 && Core_Fseek(file, 0, CORE_SEEK_SET) == 0) {
        auto* bytes = static_cast<uint8_t*>(VfwAlloc(MemoryCategory::Display, static_cast<size_t>(end) + 1));
        if (bytes != nullptr) {
            // A file that shrank meanwhile is judged by what could be read.
            *size = Core_Fread(bytes, 1, static_cast<size_t>(end), file);
            *buffer = bytes;
            ok = true;
        }
    }
    Core_Fclose(file);
    return ok;
}

}  // namespace

bool DecodeLogo(const uint8_t* file, size_t size, uint16_t* frame, int32_t width, int32_t height) {
    if (file == nullptr || frame == nullptr || width <= 0 || height <= 0) return false;
    if (size < kPaletteOffset + kPaletteBytes) return false;
    if (file[0] != 'B' || file[1] != 'M') return false;
    const uint32_t pixel_offset = ReadU32(file + 10);
    const auto file_width = static_cast<int32_t>(ReadU32(file + 18));
    const auto file_height = static_cast<int32_t>(ReadU32(file + 22));
    if (file_width != width || file_height != height || ReadU16(file + 28) != 8) return false;
    // Rows are padded to 4 bytes. All terms are below 2^32, so the sum cannot wrap in 64 bits.
    const uint64_t row_bytes = (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    if (uint64_t{pixel_offset} + row_bytes * static_cast<uint64_t>(height) > size) return false;

    uint16_t palette[256];
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t* entry = file + kPaletteOffset + 4 * i;  // blue, green, red, reserved
        palette[i] = static_cast<uint16_t>(((entry[2] & 0xF8u) << 8) | ((entry[1] & 0xFCu) << 3) | (entry[0] >> 3));
    }
    // Stored bottom-up: the file's last row is the top of the picture.
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = file + pixel_offset + static_cast<uint64_t>(height - 1 - y) * row_bytes;
        uint16_t* dst = frame + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) dst[x] = palette[src[x]];
    }
    return true;
}

void FillBackground(uint16_t* frame, int32_t width, int32_t height, bool show_logo, uint32_t rgb) {
    if (frame == nullptr || width <= 0 || height <= 0) return;
    bool drawn = false;
    if (show_logo) {
        uint8_t* file = nullptr;
        size_t size = 0;
        if (ReadLogoFile(&file, &size)) {
            drawn = DecodeLogo(file, size, frame, width, height);
            VfwFree(MemoryCategory::Display, file);
        }
    }
    if (!drawn) FillColor(frame, width, height, Color565(rgb));
}

}  // namespace vfw
