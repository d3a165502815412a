// Compares a screenshot of a window (an X window dump, as xwd writes it) with a PNG of the frame the
// engine presented into it. The window shows the frame's RGB565 pixels converted to the display's
// depth, so the two are compared at 5, 6 and 5 bits: any faithful conversion keeps those top bits.
//
//   vfw_window_compare WINDOW.xwd FRAME.png
//
// Exit status 0 when every pixel matches, 1 when sizes or pixels differ, 2 when a file is unusable.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top first, 3 bytes a pixel
};

uint32_t Big32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

int Shift(uint32_t mask) {
    int s = 0;
    while (s < 32 && !(mask & (1u << s))) ++s;
    return s;
}

// Reads a ZPixmap dump of 24 or 32 bits a pixel. TrueColor pixels are taken through their channel
// masks; DirectColor pixels through the dump's colour map, channel by channel.
bool ReadXwd(const char* path, Image* image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 100) return *error = "too short for a window dump", false;
    uint32_t h[25];
    for (int i = 0; i < 25; ++i) h[i] = Big32(&d[4 * static_cast<size_t>(i)]);
    const uint32_t header_size = h[0], version = h[1], format = h[2], width = h[4], height = h[5];
    const uint32_t byte_order = h[7], bits_per_pixel = h[11], bytes_per_line = h[12], visual_class = h[13];
    const uint32_t masks[3] = {h[14], h[15], h[16]};
    const uint32_t colors = h[19];
    if (version != 7 || format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24) || width < 1 ||
        height < 1 || width > 16384 || height > 16384 || masks[0] == 0 || masks[1] == 0 || masks[2] == 0)
        return *error = "not a 24 or 32-bit ZPixmap window dump", false;
    const uint64_t colors_at = header_size, pixels_at = colors_at + uint64_t{colors} * 12;
    if (pixels_at + uint64_t{bytes_per_line} * height > d.size() ||
        uint64_t{bytes_per_line} * 8 < uint64_t{width} * bits_per_pixel)
        return *error = "the window dump is truncated", false;

    // Channel value -> 8 bits, per channel.
    std::vector<uint8_t> lut[3];
    for (int c = 0; c < 3; ++c) {
        const int shift = Shift(masks[c]);
        const uint32_t top = masks[c] >> shift;
        lut[c].resize(size_t{top} + 1);
        for (uint32_t v = 0; v <= top; ++v) lut[c][v] = static_cast<uint8_t>(v * 255 / top);
        if (visual_class == 5) {  // DirectColor: the colour map says what each channel value shows
            for (uint32_t i = 0; i < colors; ++i) {
                const uint8_t* e = &d[colors_at + size_t{i} * 12];
                const uint32_t pixel = Big32(e);
                const uint32_t v = (pixel & masks[c]) >> shift;
                const uint16_t value = static_cast<uint16_t>((e[4 + 2 * c] << 8) | e[5 + 2 * c]);
                if (v <= top) lut[c][v] = static_cast<uint8_t>(value >> 8);
            }
        }
    }
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->rgb.resize(size_t{width} * height * 3);
    const uint32_t bytes = bits_per_pixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &d[pixels_at + size_t{y} * bytes_per_line + size_t{x} * bytes];
            uint32_t pixel = 0;
            for (uint32_t b = 0; b < bytes; ++b) {
                const uint32_t byte = byte_order == 0 ? p[b] : p[bytes - 1 - b];
                pixel |= byte << (8 * b);
            }
            uint8_t* out = &image->rgb[(size_t{y} * width + x) * 3];
            for (int c = 0; c < 3; ++c) out[c] = lut[c][(pixel & masks[c]) >> Shift(masks[c])];
        }
    }
    return true;
}

bool ReadPng(const char* path, Image* image, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return *error = png.message, false;
    png.format = PNG_FORMAT_RGB;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr)) {
        *error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW.xwd FRAME.png\n", argv[0]);
        return 2;
    }
    Image window, frame;
    std::string error;
    if (!ReadXwd(argv[1], &window, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 2;
    }
    if (!ReadPng(argv[2], &frame, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 2;
    }
    if (window.width != frame.width || window.height != frame.height) {
        std::printf("the window is %dx%d, the presented frame %dx%d\n", window.width, window.height, frame.width,
                    frame.height);
        return 1;
    }
    static const int kBits[3] = {5, 6, 5};
    long differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < window.rgb.size(); i += 3) {
        bool same = true;
        for (int c = 0; c < 3; ++c) same = same && (window.rgb[i + c] >> (8 - kBits[c])) == (frame.rgb[i + c] >> (8 - kBits[c]));
        if (!same && differing++ == 0) first = i;
    }
    if (differing != 0) {
        const size_t pixel = first / 3;
        std::printf("%ld of %dx%d pixels differ; first at (%zu,%zu): window #%02X%02X%02X, frame #%02X%02X%02X\n",
                    differing, window.width, window.height, pixel % static_cast<size_t>(window.width),
                    pixel / static_cast<size_t>(window.width), window.rgb[first], window.rgb[first + 1],
                    window.rgb[first + 2], frame.rgb[first], frame.rgb[first + 1], frame.rgb[first + 2]);
        return 1;
    }
    std::printf("the window shows the presented frame (%dx%d)\n", window.width, window.height);
    return 0;
}
