/* Writes the start-up logo: an 800x480 8-bit BMP (256-colour palette, uncompressed, rows stored
 * bottom-up) with a dithered gradient background, a shaded ring around a hexagon, and a row of
 * progress blocks. Everything comes from the code below, so the same file is produced every time.
 *
 *   vfw_make_logo OUTPUT.bmp
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    kWidth = 800,
    kHeight = 480,
    kRowBytes = (kWidth + 3) & ~3,
    kHeaderBytes = 14 + 40,
    kPaletteBytes = 256 * 4,
    kPixelOffset = kHeaderBytes + kPaletteBytes,
    kFileBytes = kPixelOffset + kRowBytes * kHeight,
};

/* Palette layout. */
enum {
    kSky = 0,           /* 0..127 background, top to bottom */
    kSkyCount = 128,
    kGold = 128,        /* 128..191 ring, dark to light */
    kGoldCount = 64,
    kCore = 192,        /* 192..223 hexagon, light centre to darker edge */
    kCoreCount = 32,
    kWhite = 224,
    kOutline = 225,
    kTrack = 226,
    kBlockOn = 227,
    kBlockOff = 228,
};

typedef struct Rgb {
    uint8_t r, g, b;
} Rgb;

static Rgb palette[256];
static uint8_t pixels[kHeight][kWidth]; /* top row first; written out bottom-up */

static uint8_t mix(int a, int b, int i, int n) { return (uint8_t)(a + (b - a) * i / (n - 1)); }

static Rgb ramp(Rgb from, Rgb to, int i, int n) {
    Rgb c = {mix(from.r, to.r, i, n), mix(from.g, to.g, i, n), mix(from.b, to.b, i, n)};
    return c;
}

static void build_palette(void) {
    const Rgb sky_top = {18, 16, 58}, sky_bottom = {20, 120, 140};
    const Rgb gold_dark = {110, 64, 10}, gold_light = {255, 226, 140};
    const Rgb core_light = {236, 250, 255}, core_edge = {90, 170, 210};
    for (int i = 0; i < kSkyCount; ++i) palette[kSky + i] = ramp(sky_top, sky_bottom, i, kSkyCount);
    for (int i = 0; i < kGoldCount; ++i) palette[kGold + i] = ramp(gold_dark, gold_light, i, kGoldCount);
    for (int i = 0; i < kCoreCount; ++i) palette[kCore + i] = ramp(core_light, core_edge, i, kCoreCount);
    palette[kWhite] = (Rgb){255, 255, 255};
    palette[kOutline] = (Rgb){12, 14, 34};
    palette[kTrack] = (Rgb){30, 44, 70};
    palette[kBlockOn] = (Rgb){250, 200, 90};
    palette[kBlockOff] = (Rgb){60, 84, 120};
    for (int i = kBlockOff + 1; i < 256; ++i) palette[i] = ramp((Rgb){0, 0, 0}, (Rgb){255, 255, 255}, i - kBlockOff - 1, 255 - kBlockOff);
}

/* Background: a vertical ramp with a slight diagonal tilt, ordered-dithered between neighbouring
 * entries so the 128 steps do not show as bands. */
static void draw_background(void) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int span = kHeight + kWidth / 4;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            /* Position along the ramp in 1/16 steps of a palette entry. */
            const int t = (y + x / 4) * (kSkyCount - 1) * 16 / span;
            int index = t / 16 + ((t % 16) > bayer[y & 3][x & 3] ? 1 : 0);
            if (index > kSkyCount - 1) index = kSkyCount - 1;
            pixels[y][x] = (uint8_t)(kSky + index);
        }
    }
}

/* Distance from the centre of a regular hexagon (pointy top) in units of its inner radius:
 * 1.0 on the edges. */
static double hexagon_distance(double dx, double dy) {
    const double s = sqrt(3.0) / 2.0;
    double d = fabs(dx);
    const double a = fabs(dx * 0.5 + dy * s);
    const double b = fabs(dx * 0.5 - dy * s);
    if (a > d) d = a;
    if (b > d) d = b;
    return d;
}

/* The emblem: a ring lit from the upper left around a hexagon, with a small white dot at the centre.
 * Each pixel takes four samples; the shape covering most of them wins. */
static void draw_emblem(int cx, int cy) {
    const double ring_outer = 132.0, ring_inner = 112.0, outline = 4.0;
    const double hex_radius = 84.0; /* inner radius of the hexagon */
    const double dot_radius = 14.0;
    const double light_x = -0.6, light_y = -0.8; /* unit vector towards the light */
    static const double offsets[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};

    for (int y = cy - 140; y <= cy + 140; ++y) {
        for (int x = cx - 140; x <= cx + 140; ++x) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
            int votes[256] = {0};
            int best = pixels[y][x], best_votes = 0;
            for (int s = 0; s < 4; ++s) {
                const double dx = x + offsets[s][0] - cx, dy = y + offsets[s][1] - cy;
                const double r = sqrt(dx * dx + dy * dy);
                int index = -1;
                if (r <= dot_radius) {
                    index = kWhite;
                } else if (hexagon_distance(dx, dy) <= hex_radius) {
                    const double h = hexagon_distance(dx, dy);
                    index = h > hex_radius - outline ? kOutline
                                                     : kCore + (int)((kCoreCount - 1) * h / hex_radius);
                } else if (r >= ring_inner - outline && r <= ring_outer + outline) {
                    if (r < ring_inner || r > ring_outer) {
                        index = kOutline;
                    } else {
                        /* Lambert-like shading: brightest facing the light, darkest opposite. */
                        const double facing = (dx * light_x + dy * light_y) / r; /* -1..1 */
                        index = kGold + (int)((kGoldCount - 1) * (facing + 1.0) / 2.0 + 0.5);
                    }
                }
                if (index < 0) continue;
                if (++votes[index] > best_votes) {
                    best_votes = votes[index];
                    best = index;
                }
            }
            if (best_votes >= 2) pixels[y][x] = (uint8_t)best;
        }
    }
}

static void fill_rect(int x0, int y0, int w, int h, uint8_t index) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) pixels[y][x] = index;
}

/* A row of progress blocks under the emblem, the first few lit. */
static void draw_progress(int cx, int top) {
    const int blocks = 16, block = 18, gap = 6;
    const int width = blocks * block + (blocks - 1) * gap;
    const int left = cx - width / 2;
    fill_rect(left - 8, top - 8, width + 16, block + 16, kOutline);
    fill_rect(left - 6, top - 6, width + 12, block + 12, kTrack);
    for (int i = 0; i < blocks; ++i) fill_rect(left + i * (block + gap), top, block, block, i < 5 ? kBlockOn : kBlockOff);
}

static void put16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFFu);
    put16(p + 2, v >> 16);
}

static int write_bmp(const char* path) {
    uint8_t* file = calloc(1, kFileBytes);
    if (file == NULL) {
        fprintf(stderr, "make_logo: out of memory\n");
        return 1;
    }
    /* File header. */
    file[0] = 'B';
    file[1] = 'M';
    put32(file + 2, kFileBytes);
    put32(file + 10, kPixelOffset);
    /* Information header: 8 bits per pixel, no compression, all 256 colours used. */
    put32(file + 14, 40);
    put32(file + 18, kWidth);
    put32(file + 22, kHeight); /* positive: bottom-up */
    put16(file + 26, 1);
    put16(file + 28, 8);
    put32(file + 30, 0);
    put32(file + 34, (uint32_t)kRowBytes * kHeight);
    put32(file + 38, 2835); /* 72 dpi */
    put32(file + 42, 2835);
    put32(file + 46, 256);
    put32(file + 50, 256);
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = file + kHeaderBytes + 4 * i; /* blue, green, red, reserved */
        entry[0] = palette[i].b;
        entry[1] = palette[i].g;
        entry[2] = palette[i].r;
    }
    for (int y = 0; y < kHeight; ++y)
        memcpy(file + kPixelOffset + (size_t)(kHeight - 1 - y) * kRowBytes, pixels[y], kWidth);

    FILE* out = fopen(path, "wb");
    if (out == NULL) {
        perror(path);
        free(file);
        return 1;
    }
    const size_t written = fwrite(file, 1, kFileBytes, out);
    const int closed = fclose(out);
    free(file);
    if (written != (size_t)kFileBytes || closed != 0) {
        fprintf(stderr, "make_logo: could not write %s\n", path);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
        return 2;
    }
    build_palette();
    draw_background();
    draw_emblem(kWidth / 2, 210);
    draw_progress(kWidth / 2, 398);
    return write_bmp(argv[1]);
}
