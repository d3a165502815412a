/* Demo host: starts the engine, puts a few painted windows on its layers and draws in them with
 * the drawing, image and text exports, scrolls the map layer, reads back what the screen shows and
 * writes it as a PNG. It uses nothing from the engine but vfw.h; the screen is read through the
 * platform, where the output driver shows it: the window (GDI, DDRAW), the frame buffer (VFRAME) or
 * the LCD controller's scan-out (S3C2443), as a device host would look at its own screen.
 *
 *   vfw_demo [--render NAME] [--hold SECONDS] [--still] [OUTPUT.png]
 *
 * --render NAME runs the engine on the output driver of the bundled device configuration
 * ViewCFG/<W><H>/gmi-NAME.conf (AUTO, S3C2443, VFRAME, DDRAW, GDI): a temporary data root shows the
 * bundled one with that variant as its gmi.conf. Without it the engine's own default applies (the
 * root's gmi.conf when there is one, else the built-in description: GDI).
 *
 * OUTPUT.png (demo.png in the current folder unless given) receives the presented frame: the pixels
 * of the window the engine presents into, once the scroll has ended and two more frames have been
 * presented. The engine's own screen capture is written beside it (demo-capture.png for demo.png).
 * Both are checked against what was drawn, and the last line on standard output is the verdict:
 * "vfw_demo: OK: ..." with exit status 0, or "vfw_demo: FAIL: ..." naming the first problem.
 *
 * With VFW_VIDEO=sdl the engine shows a real window, which stays up for --hold seconds (5 unless
 * given) after the frame is written; the map keeps scrolling back and forth meanwhile, unless
 * --still keeps the picture as written. SIGINT or SIGTERM ends the hold early. Every step has a
 * time limit: a step that does not finish in time ends the program with the FAIL verdict and exit
 * status 3. */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "ddraw.h"
#include "demo_root.h"
#include "framebuffer.h"
#include "hal.h"
#include "pc.h"
#include "png_writer.h"
#include "vfw.h"
#include "window.h"

/* ---- time limits ---- */

enum { kStepSeconds = 15 };

static _Atomic(const char*) current_step = "";

static void say_timeout(int fd, const char* prefix, size_t prefix_length, const char* step) {
    if (write(fd, prefix, prefix_length) < 0 || write(fd, step, strlen(step)) < 0 || write(fd, "\n", 1) < 0) {
        /* nothing more can be said */
    }
}

static void on_step_timeout(int signal_number) {
    (void)signal_number;
    static const char message[] = "vfw_demo: timed out while ";
    static const char verdict[] = "vfw_demo: FAIL: timed out while ";
    const char* step = atomic_load(&current_step);
    say_timeout(STDERR_FILENO, message, sizeof message - 1, step);
    say_timeout(STDOUT_FILENO, verdict, sizeof verdict - 1, step); /* stdout is line-buffered */
    _exit(3);
}

/* Set by SIGINT or SIGTERM: the hold ends early. */
static volatile sig_atomic_t stop_requested = 0;
static void on_stop_request(int signal_number) {
    (void)signal_number;
    stop_requested = 1;
}

/* The first thing that went wrong, for the verdict. */
static char first_failure[256];

/* Reports a problem on stderr and keeps the first one for the verdict. Returns 1. */
static int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
static int fail(const char* format, ...) {
    char text[sizeof first_failure];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s\n", text);
    if (first_failure[0] == '\0') snprintf(first_failure, sizeof first_failure, "%s", text);
    return 1;
}

/* Names the step that follows and gives it `seconds` to finish. */
static void begin_step(const char* step, unsigned seconds) {
    atomic_store(&current_step, step);
    alarm(seconds);
}

static void sleep_ms(long ms) {
    struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* ---- the windows ---- */

typedef struct Rgb {
    uint8_t r, g, b;
} Rgb;

static Rgb rgb_of(uint32_t argb) {
    const Rgb c = {(uint8_t)(argb >> 16), (uint8_t)(argb >> 8), (uint8_t)argb};
    return c;
}

/* ---- colour tables ----
 * Drawing by colour index goes through a colour table given to VFW_Attach_Region. The windows,
 * the guidance bar and the pointer share palette 0 of layermanager.xml, the map has palette 1.
 * Shared allocation finds the bundled entries (black, white, red, ... at the start of the palette)
 * and gives a colour the palette lacks a free entry of its own. */
enum { kUiPalette = 0, kMapPalette = 1, kTableSize = 16 };

/* Host indices of the windows' table (palette 0). */
enum { kUiBlack, kUiWhite, kUiBlue, kUiCyan, kUiYellow, kUiDarkGrey, kUiMagenta, kUiPurple, kUiCount };
static const uint32_t kUiColors[kUiCount] = {0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FFFFu,
                                             0xFFFFFF00u, 0xFF404040u, 0xFFFF00FFu, 0xFF7030A0u};
/* Host indices of the map's table (palette 1); they are also the pixel values of its palette image. */
enum { kMapBlack, kMapRed, kMapGreen, kMapOrange, kMapYellow, kMapCount };
static const uint32_t kMapColors[kMapCount] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFF8000u, 0xFFFFFF00u};

static ColorTableEntry ui_entries[kTableSize], map_entries[kTableSize];
static ColorTable ui_colors = {kTableSize, 0, -1, ui_entries};
static ColorTable map_colors = {kTableSize, 0, -1, map_entries};

typedef struct Window Window;
typedef int32_t (*DrawFn)(Canvas* canvas, const Window* w);

struct Window {
    const char* name;
    int32_t layer_id; /* chooses the layer group */
    int32_t x, y, width, height;
    Rgb color;
    DrawFn draw;
    ColorTable* colors; /* given to VFW_Attach_Region */
    Region* region;
    CanvasSpec spec;
    atomic_int paints;       /* paint calls that drew everything */
    atomic_int paint_errors; /* paint calls where an export failed */
    atomic_int last_error;
};

enum { kMap, kGuide, kWindowA, kWindowB, kPanel, kFaceStrip, kCursor, kWindowCount };

/* The map layer: a checkerboard of 80-pixel cells over the whole 1600x960 surface, the lit cells
 * tinted by column and row so that a scrolled view is easy to tell from the start. */
enum { kCell = 80, kMapWidth = 1600, kMapHeight = 960 };
static Window windows[kWindowCount];

static Rgb map_color_at(int x, int y) {
    const int col = x / kCell, row = y / kCell;
    if (((col + row) & 1) == 0) return windows[kMap].color;
    const Rgb lit = {(uint8_t)(56 + col * 6), (uint8_t)(96 + row * 8), 168};
    return lit;
}

/* Fills width x height pixels at (x, y). The even-odd filler includes both edges of its outline, so
 * the corners are the rectangle's outermost pixels. Unlike the triangle fills it writes opaque
 * pixels on the layers with an alpha bit, and only opaque pixels of those layers reach the screen. */
static int32_t fill_rect(Canvas* canvas, int x, int y, int width, int height) {
    const int16_t left = (int16_t)x, top = (int16_t)y;
    const int16_t right = (int16_t)(x + width - 1), bottom = (int16_t)(y + height - 1);
    const int16_t corners[] = {left, top, right, top, right, bottom, left, bottom};
    return VFW_Fill_Even_Odd(canvas, 4, corners);
}

static int32_t outline_rect(Canvas* canvas, int x, int y, int width, int height) {
    const int16_t right = (int16_t)(x + width - 1), bottom = (int16_t)(y + height - 1);
    const int16_t points[] = {(int16_t)x, (int16_t)y, 0, right, (int16_t)y, 0, right, bottom, 0,
                              (int16_t)x, bottom,     0, (int16_t)x, (int16_t)y, 0};
    return VFW_Draw_Line_Strip(canvas, 5, points);
}

/* The engine clears the GUIDE and FIXED layers with the painter's background colour before a full
 * repaint of them. On these ARGB1555 layers that colour must be the transparent one, or the clear
 * covers everything below with opaque black. */
static int32_t use_transparent_clear(Canvas* canvas) { return VFW_Set_Background_Color(canvas, 0, 0, 0, 0); }

/* Two images lie on the map, placed in map coordinates so that they show beside the windows once
 * the map has been scrolled by (kScrollX, kScrollY):
 * - a palette image, 8 bits a pixel through the map's colour table: four quadrants of
 *   kPaletteQuadrant pixels in red, green, orange and yellow;
 * - a 24-bit image of two halves turned by 30 degrees about its top-left corner. */
enum { kScrollX = 200, kScrollY = 120 };
enum { kPaletteImageX = 630 + kScrollX, kPaletteImageY = 230 + kScrollY, kPaletteQuadrant = 24 };
enum { kTurnedX = 120 + kScrollX, kTurnedY = 330 + kScrollY, kTurnedWidth = 60, kTurnedHeight = 30 };
/* A turn by 30 degrees, clockwise on the screen. */
static const float kTurnCos = 0.8660254f, kTurnSin = 0.5f;
static const Rgb kTurnedLeft = {230, 60, 60}, kTurnedRight = {250, 230, 90};

static uint8_t palette_image_value(int x, int y) {
    static const uint8_t quadrants[2][2] = {{kMapRed, kMapGreen}, {kMapOrange, kMapYellow}};
    return quadrants[y / kPaletteQuadrant][x / kPaletteQuadrant];
}

/* Where image offset (u, v) of the turned image lands, relative to its top-left corner. */
static void turned_offset(float u, float v, float* x, float* y) {
    *x = kTurnCos * u - kTurnSin * v;
    *y = kTurnSin * u + kTurnCos * v;
}

static int32_t draw_map_images(Canvas* canvas) {
    static uint8_t palette_image[2 * kPaletteQuadrant][2 * kPaletteQuadrant];
    static uint8_t turned[kTurnedHeight][kTurnedWidth][3];
    for (int y = 0; y < 2 * kPaletteQuadrant; ++y)
        for (int x = 0; x < 2 * kPaletteQuadrant; ++x) palette_image[y][x] = palette_image_value(x, y);
    for (int y = 0; y < kTurnedHeight; ++y) {
        for (int x = 0; x < kTurnedWidth; ++x) {
            const Rgb c = x < kTurnedWidth / 2 ? kTurnedLeft : kTurnedRight;
            turned[y][x][0] = c.r;
            turned[y][x][1] = c.g;
            turned[y][x][2] = c.b;
        }
    }
    int32_t rc = VFW_Draw_Bitmap8(canvas, palette_image, kPaletteImageX, kPaletteImageY, 2 * kPaletteQuadrant,
                                  2 * kPaletteQuadrant);
    if (rc != VFW_OK) return rc;
    /* The matrix maps image offsets to screen offsets (column-major: m0 m1 is the image of u), the
     * inverse maps them back. */
    const float c = kTurnCos, s = kTurnSin;
    const float matrix[4] = {c, s, -s, c}, inverse[4] = {c, -s, s, c};
    return VFW_Draw_Bitmap24_Transformed(canvas, turned, kTurnedX, kTurnedY, kTurnedWidth, kTurnedHeight, matrix,
                                         inverse);
}

/* The map clears its layer with the background colour, fills the lit cells and draws its images. */
static int32_t draw_map(Canvas* canvas, const Window* w) {
    int32_t rc = VFW_Set_Background_Color(canvas, w->color.r, w->color.g, w->color.b, 255);
    if (rc == VFW_OK) rc = VFW_Clear(canvas, 2);
    for (int row = 0; rc == VFW_OK && row < kMapHeight / kCell; ++row) {
        for (int col = 0; rc == VFW_OK && col < kMapWidth / kCell; ++col) {
            if (((col + row) & 1) == 0) continue;
            const Rgb c = map_color_at(col * kCell, row * kCell);
            rc = VFW_Set_Color(canvas, c.r, c.g, c.b, 255);
            if (rc == VFW_OK) rc = fill_rect(canvas, col * kCell, row * kCell, kCell, kCell);
        }
    }
    if (rc == VFW_OK) rc = draw_map_images(canvas);
    return rc;
}

/* The guidance bar across the top of its layer, with a turn arrow at its left end. */
static const Rgb kGuideArrow = {60, 40, 10};
enum { kLaneBoxLeft = 680 };
static int32_t draw_guide(Canvas* canvas, const Window* w) {
    static const int16_t arrow[] = {16, 20, 36, 6, 36, 14, 60, 14, 60, 26, 36, 26, 36, 34};
    int32_t rc = use_transparent_clear(canvas);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, w->color.r, w->color.g, w->color.b, 255);
    if (rc == VFW_OK) rc = fill_rect(canvas, 0, 0, w->width, w->height);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, kGuideArrow.r, kGuideArrow.g, kGuideArrow.b, 255);
    if (rc == VFW_OK) rc = VFW_Fill_Even_Odd(canvas, 7, arrow);
    /* A lane box at the right end: a white rectangle with a blue ellipse, by colour index. */
    if (rc == VFW_OK) rc = VFW_Fill_Rect(canvas, kLaneBoxLeft, 8, kLaneBoxLeft + 99, 31, kUiWhite);
    if (rc == VFW_OK) rc = VFW_Fill_Ellipse(canvas, kLaneBoxLeft + 36, 10, 28, 20, kUiBlue);
    return rc;
}

/* A window on the FIXED layer: body, darker title bar and a border, drawn in region coordinates.
 * The layer itself is cleared by the engine before a full repaint. */
enum { kTitleHeight = 28 };
enum { kHostBlend = 0x2000 }; /* the host capability bit of blending */
static const Rgb kBorder = {16, 16, 24};

/* Window A's body, in region coordinates (window B covers it from x 200, y 100 on):
 * - a rectangle filled by colour index;
 * - a flag-shaped polygon filled with a temporary brush and outlined;
 * - a dashed pen's line of kDashPattern and a wide solid pen's diagonal;
 * - a diamond filled with the canvas's brush and its outline. */
enum { kRectLeft = 100, kRectTop = 40, kRectRight = 159, kRectBottom = 89 };
static const int16_t kFlag[] = {180, 40, 330, 40, 350, 68, 330, 95, 180, 95};
enum { kDashY = 110, kDashFrom = 20, kDashTo = 180 };
static const uint16_t kDashPattern = 0xF0F0;
enum { kWidePen = 6 };
static const int16_t kWideLine[] = {20, 130, 180, 220};
static const int16_t kDiamond[] = {60, 170, 90, 200, 60, 230, 30, 200};

static int32_t draw_window_a_body(Canvas* canvas) {
    static const uint16_t solid = 0xFFFF;
    const int16_t dash_line[] = {kDashFrom, kDashY, kDashTo, kDashY};
    int32_t rc = VFW_Fill_Rect(canvas, kRectLeft, kRectTop, kRectRight, kRectBottom, kUiBlue);
    if (rc == VFW_OK) rc = VFW_Fill_Points_With(canvas, kFlag, 5, 0, kUiCyan, 0, kUiDarkGrey, NULL, NULL);
    if (rc == VFW_OK) rc = VFW_Set_Pen(canvas, kUiWhite, 1, &kDashPattern);
    if (rc == VFW_OK) rc = VFW_Stroke_Points(canvas, dash_line, 2, 0);
    if (rc == VFW_OK) rc = VFW_Set_Pen(canvas, kUiMagenta, kWidePen, &solid);
    if (rc == VFW_OK) rc = VFW_Stroke_Points(canvas, kWideLine, 2, 0);
    if (rc == VFW_OK) rc = VFW_Set_Brush(canvas, NULL, kUiYellow, NULL, 0, 0, kUiPurple);
    if (rc == VFW_OK) rc = VFW_Fill_Points(canvas, kDiamond, 4, 0);
    return rc;
}

/* Window B's body, in region coordinates:
 * - a filled ellipse, a circle and an ellipse outline, by colour index;
 * - a translucent sprite: a disc of kSpriteInner alpha inside a ring of kSpriteOuter alpha, mixed
 *   into the window while blending is enabled, and again below once blending is disabled, where
 *   its pixels are written unmixed;
 * - a 16-bit ring whose middle is 0, the colour key, so the window shows through it. */
enum { kEllipseX = 120, kEllipseY = 40, kEllipseWidth = 80, kEllipseHeight = 50 };
enum { kCircleX = 60, kCircleY = 150, kCircleRadius = 30 };
enum { kOvalX = 160, kOvalY = 150, kOvalRx = 40, kOvalRy = 20 };
enum { kSpriteX = 230, kSpriteY = 40, kSpriteSize = 32, kSpriteInner = 0xE0, kSpriteOuter = 0x70 };
enum { kUnmixedSpriteY = 80 };
static const Rgb kSpriteColor = {255, 255, 255};
enum { kKeyedX = 290, kKeyedY = 40, kKeyedSize = 24, kKeyedRing = 6 };
static const uint16_t kKeyedWord = 0xFC00; /* opaque red in ARGB1555 */

static uint32_t sprite_alpha(int x, int y) {
    const int dx = 2 * x + 1 - kSpriteSize, dy = 2 * y + 1 - kSpriteSize; /* twice the offset from the middle */
    const int d2 = dx * dx + dy * dy;
    return d2 <= 4 * 8 * 8 ? kSpriteInner : d2 <= 4 * 14 * 14 ? kSpriteOuter : 0;
}

static int32_t draw_window_b_body(Canvas* canvas) {
    static uint32_t sprite[kSpriteSize * kSpriteSize];
    static uint16_t keyed[kKeyedSize * kKeyedSize];
    for (int y = 0; y < kSpriteSize; ++y)
        for (int x = 0; x < kSpriteSize; ++x)
            sprite[y * kSpriteSize + x] = sprite_alpha(x, y) << 24 | (uint32_t)kSpriteColor.r << 16 |
                                          (uint32_t)kSpriteColor.g << 8 | kSpriteColor.b;
    for (int y = 0; y < kKeyedSize; ++y) {
        for (int x = 0; x < kKeyedSize; ++x) {
            const int inside = x >= kKeyedRing && x < kKeyedSize - kKeyedRing && y >= kKeyedRing &&
                               y < kKeyedSize - kKeyedRing;
            keyed[y * kKeyedSize + x] = inside ? 0 : kKeyedWord;
        }
    }
    int32_t rc = VFW_Fill_Ellipse(canvas, kEllipseX, kEllipseY, kEllipseWidth, kEllipseHeight, kUiYellow);
    if (rc == VFW_OK) rc = VFW_Draw_Circle(canvas, kCircleX, kCircleY, kCircleRadius, kUiWhite);
    if (rc == VFW_OK) rc = VFW_Draw_Ellipse(canvas, kOvalX, kOvalY, kOvalRx, kOvalRy, kUiCyan);
    /* 32-bit pixels mix by their alpha only while the painter blends. */
    if (rc == VFW_OK) rc = VFW_Enable_Caps(canvas, kHostBlend);
    if (rc == VFW_OK) rc = VFW_Draw_Bitmap32(canvas, sprite, kSpriteX, kSpriteY, kSpriteSize, kSpriteSize);
    if (rc == VFW_OK) rc = VFW_Disable_Caps(canvas, kHostBlend);
    if (rc == VFW_OK) rc = VFW_Draw_Bitmap32(canvas, sprite, kSpriteX, kUnmixedSpriteY, kSpriteSize, kSpriteSize);
    if (rc == VFW_OK) rc = VFW_Draw_Bitmap16(canvas, keyed, kKeyedX, kKeyedY, kKeyedSize, kKeyedSize);
    return rc;
}

static int32_t draw_window(Canvas* canvas, const Window* w) {
    int32_t rc = use_transparent_clear(canvas);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, w->color.r, w->color.g, w->color.b, 255);
    if (rc == VFW_OK) rc = fill_rect(canvas, 0, 0, w->width, w->height);
    if (rc == VFW_OK && w == &windows[kWindowA]) rc = draw_window_a_body(canvas);
    if (rc == VFW_OK && w == &windows[kWindowB]) rc = draw_window_b_body(canvas);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, w->color.r / 2, w->color.g / 2, w->color.b / 2, 255);
    if (rc == VFW_OK) rc = fill_rect(canvas, 0, 0, w->width, kTitleHeight);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, kBorder.r, kBorder.g, kBorder.b, 255);
    if (rc == VFW_OK) rc = outline_rect(canvas, 0, 0, w->width, w->height);
    return rc;
}

/* A strip without a title bar: there is room for two lines of text below window B. */
static int32_t draw_strip(Canvas* canvas, const Window* w) {
    int32_t rc = use_transparent_clear(canvas);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, w->color.r, w->color.g, w->color.b, 255);
    if (rc == VFW_OK) rc = fill_rect(canvas, 0, 0, w->width, w->height);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, kBorder.r, kBorder.g, kBorder.b, 255);
    if (rc == VFW_OK) rc = outline_rect(canvas, 0, 0, w->width, w->height);
    return rc;
}

/* The pointer: an arrow on a transparent layer, its tip at kArrowTip. The outline runs along the
 * edge pixels of the fill (both include their end points), and the arrow keeps a pixel's distance
 * from the layer's edges so that no part of the outline is clipped. */
enum { kArrowTip = 2 };
#define P(x, y) (int16_t)((x) + kArrowTip), (int16_t)((y) + kArrowTip)
static const int16_t kArrowFill[] = {P(0, 0), P(0, 40), P(10, 31), P(17, 46), P(24, 43), P(17, 28), P(30, 28)};
#define Q(x, y) P(x, y), 0
static const int16_t kArrowOutline[] = {Q(0, 0),   Q(0, 40),  Q(10, 31), Q(17, 46),
                                        Q(24, 43), Q(17, 28), Q(30, 28), Q(0, 0)};
#undef Q
#undef P
static int32_t draw_cursor(Canvas* canvas, const Window* w) {
    int32_t rc = VFW_Set_Background_Color(canvas, 0, 0, 0, 0);
    if (rc == VFW_OK) rc = VFW_Clear(canvas, 2);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, w->color.r, w->color.g, w->color.b, 255);
    if (rc == VFW_OK) rc = VFW_Fill_Even_Odd(canvas, 7, kArrowFill);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, kBorder.r, kBorder.g, kBorder.b, 255);
    if (rc == VFW_OK) rc = VFW_Draw_Line_Strip(canvas, 8, kArrowOutline);
    return rc;
}

/* The FIXED canvases cover their region's rectangle and draw in its coordinates; the canvases of
 * the other groups draw in their layer's coordinates, so those regions are placed where their
 * layer shows them: the guidance bar at the top, the pointer where the cursor layer sits. */
static Window windows[kWindowCount] = {
    [kMap] = {.name = "map (VIEW)", .layer_id = 0, .x = 0, .y = 0, .width = 800, .height = 480,
              .color = {40, 80, 136}, .draw = draw_map, .colors = &map_colors},
    [kGuide] = {.name = "guidance bar (GUIDE)", .layer_id = 200, .x = 0, .y = 0, .width = 800, .height = 40,
                .color = {248, 200, 64}, .draw = draw_guide, .colors = &ui_colors},
    [kWindowA] = {.name = "window A (FIXED)", .layer_id = 300, .x = 40, .y = 70, .width = 360, .height = 240,
                  .color = {232, 112, 40}, .draw = draw_window, .colors = &ui_colors},
    [kWindowB] = {.name = "window B (FIXED)", .layer_id = 300, .x = 240, .y = 170, .width = 360, .height = 240,
                  .color = {64, 176, 96}, .draw = draw_window, .colors = &ui_colors},
    [kPanel] = {.name = "text panel (FIXED)", .layer_id = 300, .x = 606, .y = 48, .width = 188, .height = 152,
                .color = {200, 220, 240}, .draw = draw_window, .colors = &ui_colors},
    [kFaceStrip] = {.name = "face strip (FIXED)", .layer_id = 300, .x = 180, .y = 414, .width = 516, .height = 62,
                    .color = {236, 232, 208}, .draw = draw_strip, .colors = &ui_colors},
    [kCursor] = {.name = "pointer (CURSOR)", .layer_id = 400, .x = 704, .y = 384, .width = 64, .height = 64,
                 .color = {250, 250, 250}, .draw = draw_cursor, .colors = &ui_colors},
};

/* ---- text ----
 * One row per line of text: the face of the <FontSet> it is drawn in, where (in its window's canvas
 * coordinates: the FIXED windows' region, the guidance bar's layer), the GB2312 bytes, colours,
 * effect and direction. The contexts are filled before the windows are painted; each window draws
 * its own rows last, over everything else it draws. The box a row measures is where its characters
 * must show on the screen, and nothing of its colour around it. */
enum { kEffectNone = 0, kEffectShadow = 1, kEffectOutline = 2 };
/* Black is the colour key of the screen capture (an ARGB1555 pixel of colour 0 is not captured):
 * text meant to read black is drawn a shade above it. */
#define INK_COLOR 0xFF181820u

typedef struct TextRow {
    const char* what;
    const char* face;
    int window;
    int x, y;
    const char* text; /* GB2312 */
    uint32_t color;   /* ARGB; for an indexed row the host index of the windows' colour table */
    int indexed;      /* drawn with VFW_Draw_Text_Indexed */
    int effect;
    uint32_t effect_color;
    int vertical;
    /* Filled when the demo starts. */
    int ready;
    TextContext context;
    int width, height;
} TextRow;

/* The bundled faces. A row whose face the engine lacks is not drawn; either every face is there or
 * none is (a build that made no fonts). */
static TextRow text_rows[] = {
    /* 前方300米右转 (turn right in 300 m) */
    {.what = "guidance text", .face = "song16", .window = kGuide, .x = 80, .y = 12,
     .text = "\xC7\xB0\xB7\xBD" "300" "\xC3\xD7\xD3\xD2\xD7\xAA Turn right in 300 m", .color = INK_COLOR},
    /* 地图 (map) */
    {.what = "window A title", .face = "gray16", .window = kWindowA, .x = 100, .y = 6,
     .text = "\xB5\xD8\xCD\xBC Map", .color = 0xFFFFFFFFu},
    /* 导航 (route) */
    {.what = "window B title", .face = "song16d", .window = kWindowB, .x = 100, .y = 6,
     .text = "\xB5\xBC\xBA\xBD Route", .color = 0xFFFFFFFFu},
    /* 文字 (text) */
    {.what = "panel title", .face = "gray16", .window = kPanel, .x = 8, .y = 6, .text = "\xCE\xC4\xD7\xD6 Text",
     .color = 0xFFFFFFFFu},
    /* 宋体 (song face) */
    {.what = "NATIVE line", .face = "song16", .window = kPanel, .x = 8, .y = 32,
     .text = "\xCB\xCE\xCC\xE5 NATIVE", .color = INK_COLOR},
    /* 动态 (dynamic) */
    {.what = "DYNAMIC line with a shadow", .face = "song16d", .window = kPanel, .x = 8, .y = 54,
     .text = "\xB6\xAF\xCC\xAC Shadow", .color = 0xFF0000A0u, .effect = kEffectShadow,
     .effect_color = 0xFF787878u},
    /* 描边 (outline) */
    {.what = "24-pixel gray line with an outline", .face = "gray24", .window = kPanel, .x = 8, .y = 76,
     .text = "\xC3\xE8\xB1\xDF Outline", .color = 0xFFFFFF00u, .effect = kEffectOutline,
     .effect_color = 0xFF600060u},
    /* 索引色 (index colour) */
    {.what = "indexed line", .face = "song16d", .window = kPanel, .x = 8, .y = 106,
     .text = "\xCB\xF7\xD2\xFD\xC9\xAB Index", .color = kUiBlue, .indexed = 1},
    /* 灰度 (gray) */
    {.what = "16-pixel gray line", .face = "gray16", .window = kPanel, .x = 8, .y = 128,
     .text = "\xBB\xD2\xB6\xC8 Gray 16", .color = 0xFF006E00u},
    /* 竖排文字 (vertical text) */
    {.what = "vertical line", .face = "song16", .window = kPanel, .x = 166, .y = 36,
     .text = "\xCA\xFA\xC5\xC5\xCE\xC4\xD7\xD6", .color = 0xFF900000u, .vertical = 1},
    /* 你好，汉字 (hello, Chinese characters) */
    {.what = "BDF line", .face = "wqy16", .window = kFaceStrip, .x = 10, .y = 10,
     .text = "BDF 16px: Hello \xC4\xE3\xBA\xC3\xA3\xAC\xBA\xBA\xD7\xD6", .color = INK_COLOR},
    /* 汉字 (Chinese characters) */
    {.what = "mixed line", .face = "mix16", .window = kFaceStrip, .x = 10, .y = 36,
     .text = "Mixed: Latin BDF + \xBA\xBA\xD7\xD6", .color = 0xFF0000A0u},
    /* 文泉驿 (the face's family) */
    {.what = "GDI TrueType line", .face = "gdihei16", .window = kFaceStrip, .x = 260, .y = 10,
     .text = "GdiTtf \xCE\xC4\xC8\xAA\xE6\xE4", .color = 0xFF900000u},
    /* 矢量字体 (outline font) */
    {.what = "outline line", .face = "fft16", .window = kFaceStrip, .x = 260, .y = 36,
     .text = "FftType \xCA\xB8\xC1\xBF\xD7\xD6\xCC\xE5", .color = 0xFF006E00u},
};
enum { kTextRowCount = sizeof text_rows / sizeof text_rows[0] };

static uint32_t text_row_color(const TextRow* row) {
    return row->indexed ? kUiColors[row->color] : row->color;
}

/* Fills every row's context and measures its box. 0, or 1 after reporting: a face that is missing
 * while others are there, or a context or measure that fails. */
static int prepare_text(void) {
    int ready = 0, missing = 0, status = 0;
    const char* missing_face = NULL;
    for (int i = 0; i < kTextRowCount; ++i) {
        TextRow* row = &text_rows[i];
        row->ready = 0;
        int32_t rc = VFW_Init_Text_Context(row->face, &row->context);
        if (rc == -1) {
            ++missing;
            missing_face = row->face;
            continue;
        }
        if (rc != VFW_OK) {
            status = fail("VFW_Init_Text_Context(%s) for the %s: %d", row->face, row->what, rc);
            continue;
        }
        if (!row->indexed) row->context.text_color = row->color;
        row->context.text_index = (uint16_t)row->color;
        row->context.flags = (uint8_t)row->effect;
        row->context.shadow_color = row->effect_color;
        row->context.outline_color = row->effect_color;
        rc = VFW_Set_Text_Direction(&row->context, row->vertical ? 1 : 2);
        int32_t size[2] = {0, 0};
        const int32_t length = (int32_t)strlen(row->text);
        if (rc == VFW_OK) rc = VFW_Measure_Text(&row->context, row->text, length, 0, size);
        if (rc != VFW_OK) {
            status = fail("preparing the %s in %s: %d", row->what, row->face, rc);
            continue;
        }
        row->width = size[0];
        row->height = size[1];
        row->ready = 1;
        ++ready;
        printf("text: %s in %s at %d,%d of the %s measures %dx%d\n", row->what, row->face, row->x, row->y,
               windows[row->window].name, row->width, row->height);
    }
    if (ready == 0 && missing == kTextRowCount) {
        printf("text: none of the bundled faces loaded (no font files in the font folder: the build makes them "
               "only with FreeType and the font package, see README.md), so the demo draws no text\n");
        return status;
    }
    if (missing != 0) status = fail("face %s is missing while other bundled faces loaded", missing_face);
    return status;
}

/* Draws the window's rows. Called on the window's group worker, the only thread that uses them. */
static int32_t draw_text_rows(Canvas* canvas, int window) {
    for (int i = 0; i < kTextRowCount; ++i) {
        TextRow* row = &text_rows[i];
        if (!row->ready || row->window != window) continue;
        const int32_t length = (int32_t)strlen(row->text);
        const int32_t rc = row->indexed
                               ? VFW_Draw_Text_Indexed(canvas, &row->context, row->text, length, row->x, row->y, 1)
                               : VFW_Draw_Text(canvas, &row->context, row->text, length, row->x, row->y, 0);
        if (rc != VFW_OK) return rc;
    }
    return VFW_OK;
}

static int32_t paint_window(Canvas* canvas, int32_t user_data, int32_t code) {
    if (user_data < 0 || user_data >= kWindowCount) return -1;
    Window* w = &windows[user_data];
    if (code == 3) return 0; /* a cancelled paint: nothing to draw */
    int32_t rc = w->draw(canvas, w);
    if (rc == VFW_OK) rc = draw_text_rows(canvas, user_data);
    if (rc != VFW_OK) {
        atomic_fetch_add(&w->paint_errors, 1);
        atomic_store(&w->last_error, rc);
        return rc;
    }
    atomic_fetch_add(&w->paints, 1);
    return 0;
}

/* ---- scrolling ---- */

typedef struct ScrollWait {
    atomic_int done;
    atomic_int user_data, argument, tag;
} ScrollWait;

static ScrollWait scroll_wait;

static void on_scrolled(int32_t user_data, int32_t argument, int32_t tag) {
    atomic_store(&scroll_wait.user_data, user_data);
    atomic_store(&scroll_wait.argument, argument);
    atomic_store(&scroll_wait.tag, tag);
    atomic_store(&scroll_wait.done, 1);
}

/* Scrolls the map layer by (step_x, step_y) each frame, `count` times, and waits for the engine to
 * say so. 0, or 1 after reporting what went wrong. */
static int scroll_map(float step_x, float step_y, int32_t count, int quiet) {
    static const int32_t kUserData = 77, kArgument = 5;
    atomic_store(&scroll_wait.done, 0);
    const int32_t rc = VFW_Scroll_Layer(kUserData, VFW_GROUP_VIEW, 0, step_x, step_y, 1, count, on_scrolled,
                                        kArgument);
    if (rc != VFW_OK) return fail("VFW_Scroll_Layer(VIEW, %+.0f, %+.0f, 1 frame, %d times): %d", step_x, step_y, count, rc);
    const long long deadline = now_ms() + 10000;
    while (!atomic_load(&scroll_wait.done)) {
        if (now_ms() > deadline) return fail("the scroll of the VIEW layer did not complete within 10 s");
        sleep_ms(5);
    }
    const int32_t user_data = atomic_load(&scroll_wait.user_data);
    const int32_t argument = atomic_load(&scroll_wait.argument);
    if (!quiet)
        printf("scroll done: completion called with user data %d, argument %d, tag %d\n", user_data, argument,
               atomic_load(&scroll_wait.tag));
    if (user_data != kUserData || argument != kArgument)
        return fail("the scroll completion got user data %d and argument %d instead of %d and %d", user_data, argument,
                    kUserData, kArgument);
    return 0;
}

/* ---- pictures ---- */

static uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

typedef struct Picture {
    int width, height;
    uint8_t* rgb; /* rows top first, 3 bytes a pixel */
} Picture;

static int new_picture(Picture* picture, int width, int height) {
    picture->rgb = malloc((size_t)width * (size_t)height * 3);
    if (picture->rgb == NULL) return fail("out of memory for a %dx%d picture", width, height);
    picture->width = width;
    picture->height = height;
    return 0;
}

static const uint8_t* pixel_at(const Picture* picture, int x, int y) {
    return picture->rgb + ((size_t)y * (size_t)picture->width + (size_t)x) * 3;
}

/* Converts the engine's capture (32-bit BMP, 0x00RRGGBB pixels) to RGB rows. 0, or 1 after saying
 * why the capture is unusable. */
static int picture_from_capture(const uint8_t* bmp, int32_t size, Picture* picture) {
    if (bmp == NULL || size < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return fail("the capture is not a BMP (%d bytes)", size);
    const uint32_t offset = read_u32(bmp + 10);
    const int32_t width = (int32_t)read_u32(bmp + 18);
    const int32_t stored_height = (int32_t)read_u32(bmp + 22);
    const uint32_t bits = (uint32_t)bmp[28] | ((uint32_t)bmp[29] << 8);
    const int32_t height = stored_height < 0 ? -stored_height : stored_height;
    if (bits != 32 || width <= 0 || width > 8192 || height <= 0 || height > 8192 || offset < 54 ||
        (uint64_t)offset + (uint64_t)width * (uint64_t)height * 4 > (uint64_t)size)
        return fail("unexpected capture: %d bytes, %dx%d, %u bits, pixels at %u", size, width, stored_height, bits,
                    offset);
    if (new_picture(picture, width, height) != 0) return 1;
    for (int32_t y = 0; y < height; ++y) {
        /* A positive height stores the bottom row first. */
        const int32_t stored_row = stored_height > 0 ? height - 1 - y : y;
        const uint8_t* src = bmp + offset + (size_t)stored_row * (size_t)width * 4;
        uint8_t* dst = picture->rgb + (size_t)y * (size_t)width * 3;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = read_u32(src + 4 * (size_t)x);
            dst[3 * x] = (uint8_t)(pixel >> 16);
            dst[3 * x + 1] = (uint8_t)(pixel >> 8);
            dst[3 * x + 2] = (uint8_t)pixel;
        }
    }
    return 0;
}

/* The engine's screen capture. 0, or 1 after reporting the problem. */
static int capture_screen(Picture* picture) {
    uint8_t* bmp = NULL;
    int32_t size = 0;
    const int32_t rc = VFW_Capture_Screen(&bmp, &size);
    if (rc != VFW_OK) return fail("VFW_Capture_Screen: %d", rc);
    int status = picture_from_capture(bmp, size, picture);
    const int32_t freed = VFW_Free_Capture(bmp);
    if (freed != VFW_OK) status = fail("VFW_Free_Capture: %d", freed);
    return status;
}

/* ---- the screen: where the output driver shows the frame ----
 * The window drivers (GDI, DDRAW) show it in the host's window; the VFRAME drivers in the frame
 * buffer; the S3C2443 driver in the LCD controller's scan-out. Each says how many frames it has
 * shown and gives back what it shows now. */

/* The window the engine presents into, found as the engine finds it: the host's main window by its
 * title, else the platform's default screen. */
static uintptr_t presented_window(void) {
    const uintptr_t window = Win_Find_Window(PC_Get_Window_Title());
    return window != 0 ? window : Win_Default_Screen();
}

static int32_t window_frames(void) {
    int32_t blits = 0, stretches = 0;
    Win_Get_Stats(presented_window(), &blits, &stretches);
    return blits + stretches;
}

static int32_t read_window(uint32_t* argb, int32_t width, int32_t height) {
    return Win_Read_Client_Pixels(presented_window(), argb, width, height);
}

static int32_t window_size(int32_t* width, int32_t* height) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!Win_Get_Client_Rect(presented_window(), &left, &top, &right, &bottom)) return 0;
    *width = right - left;
    *height = bottom - top;
    return 1;
}

static int32_t screen_size(int32_t* width, int32_t* height) {
    *width = PC_Get_Screen_Width();
    *height = PC_Get_Screen_Height();
    return 1;
}

typedef struct Screen {
    const char* what;
    int32_t (*frames)(void);
    int32_t (*read)(uint32_t* argb, int32_t width, int32_t height);
    int32_t (*size)(int32_t* width, int32_t* height);
} Screen;

static const Screen kScreens[] = {
    {"the LCD controller's scan-out (S3C2443)", Lcd_Frames, Lcd_Read_Scanout, screen_size},
    {"the frame buffer (VFRAME)", Fb_Frames, Fb_Read_Pixels, screen_size},
    {"the window, through DirectDraw (DDRAW)", Ddraw_Frames, read_window, window_size},
    {"the window (GDI)", window_frames, read_window, window_size},
};

/* The screen whose driver has shown frames: the engine opens one driver, and by now it has
 * presented. */
static const Screen* presented_screen(void) {
    const size_t count = sizeof kScreens / sizeof kScreens[0];
    for (size_t i = 0; i + 1 < count; ++i) {
        if (kScreens[i].frames() > 0) return &kScreens[i];
    }
    return &kScreens[count - 1];
}

/* Waits until the screen has shown `count` more frames: then the last one shows everything done
 * before this call. 0, or 1 after reporting that the frames did not come. */
static int wait_for_presents(const Screen* screen, int32_t count) {
    const int32_t target = screen->frames() + count;
    const long long deadline = now_ms() + 5000;
    while (screen->frames() < target) {
        if (now_ms() > deadline) return fail("%s received no new frame within 5 s", screen->what);
        sleep_ms(5);
    }
    return 0;
}

/* What the screen shows. 0, or 1 after reporting the problem. */
static int read_presented_frame(const Screen* screen, Picture* picture) {
    int32_t width = 0, height = 0;
    if (!screen->size(&width, &height) || width < 1 || height < 1)
        return fail("%s has no pixels to show", screen->what);
    uint32_t* argb = malloc((size_t)width * (size_t)height * 4);
    if (argb == NULL) return fail("out of memory for the %dx%d screen pixels", width, height);
    int status = 0;
    if (screen->read(argb, width, height) != 0) {
        status = fail("the pixels of %s cannot be read back", screen->what);
    } else if (new_picture(picture, width, height) == 0) {
        for (size_t i = 0; i < (size_t)width * (size_t)height; ++i) {
            picture->rgb[3 * i] = (uint8_t)(argb[i] >> 16);
            picture->rgb[3 * i + 1] = (uint8_t)(argb[i] >> 8);
            picture->rgb[3 * i + 2] = (uint8_t)argb[i];
        }
    } else {
        status = 1;
    }
    free(argb);
    return status;
}

static int write_picture(const char* path, const Picture* picture, const char* what) {
    char error[256];
    if (write_png_rgb(path, picture->rgb, picture->width, picture->height, (size_t)picture->width * 3, error,
                      sizeof error) != 0)
        return fail("could not write %s: %s", path, error);
    printf("wrote %s (%dx%d, %s)\n", path, picture->width, picture->height, what);
    return 0;
}

/* ---- checks ---- */

/* Size of the presented frame written, for the verdict. */
static int presented_width, presented_height;

/* Where the map layer's viewport stands (read back after the scroll). */
static int map_origin_x, map_origin_y;

/* Compares a pixel with the colour drawn there. The layers hold 5 or 6 bits a channel, so a channel
 * may be off by up to 8. 0 when it matches. */
static int check_sample(const Picture* picture, const char* what, int x, int y, Rgb expected) {
    if (x < 0 || y < 0) {
        printf("  (%d,%d) is off the screen: %s  <-- differs\n", x, y, what);
        return 1;
    }
    if (x >= picture->width || y >= picture->height) return 0;
    const uint8_t* p = pixel_at(picture, x, y);
    const int off = abs(p[0] - expected.r) > 8 || abs(p[1] - expected.g) > 8 || abs(p[2] - expected.b) > 8;
    printf("  (%3d,%3d) #%02X%02X%02X, drawn #%02X%02X%02X: %s%s\n", x, y, p[0], p[1], p[2], expected.r, expected.g,
           expected.b, what, off ? "  <-- differs" : "");
    return off;
}

/* What the painter writes when it mixes colour s of weight w (0..255) into a pixel d of an ARGB1555
 * layer: each channel at 5 bits, (s * w + d * (255 - w)) / 256 on the channels widened to 8 bits
 * with zeros. The result is widened again as the window does, by repeating its top bits. */
static Rgb mix_1555(Rgb s, Rgb d, unsigned w) {
    const uint8_t sc[3] = {s.r, s.g, s.b}, dc[3] = {d.r, d.g, d.b};
    uint8_t out[3];
    for (int i = 0; i < 3; ++i) {
        const unsigned c5 = (((sc[i] & 0xF8u) * w + (dc[i] & 0xF8u) * (255u - w)) >> 8) >> 3;
        out[i] = (uint8_t)(c5 << 3 | c5 >> 2);
    }
    const Rgb mixed = {out[0], out[1], out[2]};
    return mixed;
}

static int near_color(const uint8_t* p, Rgb c) {
    return abs(p[0] - c.r) <= 8 && abs(p[1] - c.g) <= 8 && abs(p[2] - c.b) <= 8;
}

/* A dashed line: along `length` pixels from (x, y), each pixel shows the dash colour or what lies
 * below, and each of them at least a quarter of the way (kDashPattern has runs of 4 pixels). */
static int check_dashes(const Picture* picture, const char* what, int x, int y, int length, Rgb dash, Rgb below) {
    if (x + length > picture->width || y >= picture->height) return 0;
    int dashes = 0, gaps = 0, other = 0;
    for (int i = 0; i < length; ++i) {
        const uint8_t* p = pixel_at(picture, x + i, y);
        if (near_color(p, dash)) ++dashes;
        else if (near_color(p, below)) ++gaps;
        else ++other;
    }
    const int off = other != 0 || dashes < length / 4 || gaps < length / 4;
    printf("  (%3d,%3d) %d pixels: %d of the dash, %d gap, %d other: %s%s\n", x, y, length, dashes, gaps, other,
           what, off ? "  <-- differs" : "");
    return off;
}

/* Counts the pixels near colour c in the part of [left, right) x [top, bottom) that is on the
 * picture and not inside the rectangle `hole` (left, top, right, bottom; none when null). */
static int count_color(const Picture* picture, int left, int top, int right, int bottom, const int* hole, Rgb c) {
    int n = 0;
    for (int y = top < 0 ? 0 : top; y < bottom && y < picture->height; ++y) {
        for (int x = left < 0 ? 0 : left; x < right && x < picture->width; ++x) {
            if (hole && x >= hole[0] && x < hole[2] && y >= hole[1] && y < hole[3]) continue;
            n += near_color(pixel_at(picture, x, y), c);
        }
    }
    return n;
}

/* The characters of a GB2312 text: a byte from 0x81 on leads a two-byte code. */
static int count_characters(const char* text) {
    int n = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p != 0; ++n) p += *p >= 0x81 && p[1] != 0 ? 2 : 1;
    return n;
}

/* Each row's characters show in its measured box: at least two pixels of the text colour per
 * character (the gray faces mix their edges with what lies below, so only the strokes' cores have
 * the colour itself), none of it in a band 2 to 5 pixels around the box (a bearing may take a glyph
 * a pixel past its advance), and the effect colour within a pixel of the box. The number of rows
 * that differ. */
static int check_text(const Picture* picture) {
    int differing = 0;
    for (int i = 0; i < kTextRowCount; ++i) {
        const TextRow* row = &text_rows[i];
        if (!row->ready) continue;
        const int left = windows[row->window].x + row->x, top = windows[row->window].y + row->y;
        const int right = left + row->width, bottom = top + row->height;
        const Rgb color = rgb_of(text_row_color(row));
        const int inside = count_color(picture, left, top, right, bottom, NULL, color);
        const int grown[4] = {left - 2, top - 2, right + 2, bottom + 2};
        const int outside = count_color(picture, left - 5, top - 5, right + 5, bottom + 5, grown, color);
        const int effect = row->effect == kEffectNone
                               ? -1
                               : count_color(picture, left - 1, top - 1, right + 1, bottom + 1, NULL,
                                             rgb_of(row->effect_color));
        const int off = inside < 2 * count_characters(row->text) || outside != 0 || effect == 0;
        printf("  (%3d,%3d) %dx%d: %d pixels of #%06X inside, %d around", left, top, row->width, row->height, inside,
               (unsigned)(text_row_color(row) & 0xFFFFFFu), outside);
        if (effect >= 0) printf(", %d of the effect colour", effect);
        printf(": %s (%s)%s\n", row->what, row->face, off ? "  <-- differs" : "");
        if (off) {
            fail("the %s (%s) does not show as drawn: %d pixels of its colour inside its %dx%d box at %d,%d, %d "
                 "around it%s",
                 row->what, row->face, inside, row->width, row->height, left, top, outside,
                 effect == 0 ? ", none of its effect colour" : "");
        }
        differing += off;
    }
    return differing;
}

/* Checks a few points of a picture of the screen against what was drawn there. */
static int check_picture(const Picture* picture, const char* what) {
    const Rgb a = windows[kWindowA].color, b = windows[kWindowB].color;
    const Rgb a_title = {(uint8_t)(a.r / 2), (uint8_t)(a.g / 2), (uint8_t)(a.b / 2)};
    const Rgb b_title = {(uint8_t)(b.r / 2), (uint8_t)(b.g / 2), (uint8_t)(b.b / 2)};
    const int ax = windows[kWindowA].x, ay = windows[kWindowA].y;
    const int bx = windows[kWindowB].x, by = windows[kWindowB].y;
    /* The map's images, on the screen where the scroll left them. */
    const int palette_x = kPaletteImageX - map_origin_x, palette_y = kPaletteImageY - map_origin_y;
    const int q = kPaletteQuadrant;
    float left_x = 0, left_y = 0, right_x = 0, right_y = 0;
    turned_offset(kTurnedWidth / 4.0f, kTurnedHeight / 2.0f, &left_x, &left_y);
    turned_offset(kTurnedWidth * 3 / 4.0f, kTurnedHeight / 2.0f, &right_x, &right_y);
    const int turned_x = kTurnedX - map_origin_x, turned_y = kTurnedY - map_origin_y;
    /* Where a corner of the image would lie unturned: the turn moves the image off it. */
    const int unturned_x = kTurnedX + kTurnedWidth - 2, unturned_y = kTurnedY + 2;
    const int sprite_mid = kSpriteSize / 2, sprite_ring = kSpriteSize / 2 + 11;
    const struct Sample {
        const char* what;
        int x, y;
        Rgb expected;
    } samples[] = {
        {"guidance bar", 400, 20, windows[kGuide].color},
        {"guidance bar's arrow", 40, 20, kGuideArrow},
        {"map, top left", 20, 200, map_color_at(20 + map_origin_x, 200 + map_origin_y)},
        {"map, right", 700, 200, map_color_at(700 + map_origin_x, 200 + map_origin_y)},
        {"map, bottom", 120, 450, map_color_at(120 + map_origin_x, 450 + map_origin_y)},
        {"map between the windows", 500, 100, map_color_at(500 + map_origin_x, 100 + map_origin_y)},
        {"window A title bar", 100, 80, a_title},
        {"window A alone", 100, 150, a},
        {"window A border", 40, 150, kBorder},
        {"window B title bar", 500, 180, b_title},
        {"window B over window A", 320, 240, b},
        {"window B alone", 500, 380, b},
        {"pointer", 710, 404, windows[kCursor].color},
        {"pointer outline", 704 + kArrowTip, 404, kBorder},
        {"map through the pointer layer's clear part", 754, 434, map_color_at(754 + map_origin_x, 434 + map_origin_y)},
        {"guidance bar's lane box (rectangle by index)", kLaneBoxLeft + 10, 20, rgb_of(kUiColors[kUiWhite])},
        {"guidance bar's lane ellipse", kLaneBoxLeft + 50, 20, rgb_of(kUiColors[kUiBlue])},
        {"window A: rectangle by index", ax + (kRectLeft + kRectRight) / 2, ay + (kRectTop + kRectBottom) / 2,
         rgb_of(kUiColors[kUiBlue])},
        {"window A: flag filled with a temporary brush", ax + 250, ay + 68, rgb_of(kUiColors[kUiCyan])},
        {"window A: flag's outline", ax + 250, ay + kFlag[1], rgb_of(kUiColors[kUiDarkGrey])},
        {"window A: wide pen", ax + (kWideLine[0] + kWideLine[2]) / 2, ay + (kWideLine[1] + kWideLine[3]) / 2,
         rgb_of(kUiColors[kUiMagenta])},
        {"window A: diamond filled with the brush", ax + kDiamond[0], ay + kDiamond[3], rgb_of(kUiColors[kUiYellow])},
        {"window A: diamond's outline (a purple the palette was given)", ax + (kDiamond[6] + kDiamond[0]) / 2,
         ay + (kDiamond[7] + kDiamond[1]) / 2, rgb_of(kUiColors[kUiPurple])},
        {"window B: filled ellipse", bx + kEllipseX + kEllipseWidth / 2, by + kEllipseY + kEllipseHeight / 2,
         rgb_of(kUiColors[kUiYellow])},
        {"window B: circle", bx + kCircleX + kCircleRadius, by + kCircleY, rgb_of(kUiColors[kUiWhite])},
        {"window B: inside the circle", bx + kCircleX, by + kCircleY, b},
        {"window B: ellipse outline, right", bx + kOvalX + kOvalRx, by + kOvalY, rgb_of(kUiColors[kUiCyan])},
        {"window B: ellipse outline, bottom", bx + kOvalX, by + kOvalY + kOvalRy, rgb_of(kUiColors[kUiCyan])},
        {"window B: sprite's middle, mixed", bx + kSpriteX + sprite_mid, by + kSpriteY + sprite_mid,
         mix_1555(kSpriteColor, b, kSpriteInner)},
        {"window B: sprite's ring, mixed", bx + kSpriteX + sprite_ring, by + kSpriteY + sprite_mid,
         mix_1555(kSpriteColor, b, kSpriteOuter)},
        {"window B: sprite's corner (alpha 0)", bx + kSpriteX + 1, by + kSpriteY + 1, b},
        {"window B: sprite's ring, blending disabled", bx + kSpriteX + sprite_ring, by + kUnmixedSpriteY + sprite_mid,
         kSpriteColor},
        {"window B: 16-bit ring", bx + kKeyedX + 2, by + kKeyedY + kKeyedSize / 2, rgb_of(0xFFF80000u)},
        {"window B: 16-bit ring's keyed middle", bx + kKeyedX + kKeyedSize / 2, by + kKeyedY + kKeyedSize / 2, b},
        {"map: palette image, red", palette_x + q / 2, palette_y + q / 2, rgb_of(kMapColors[kMapRed])},
        {"map: palette image, green", palette_x + q + q / 2, palette_y + q / 2, rgb_of(kMapColors[kMapGreen])},
        {"map: palette image, orange", palette_x + q / 2, palette_y + q + q / 2, rgb_of(kMapColors[kMapOrange])},
        {"map: palette image, yellow", palette_x + q + q / 2, palette_y + q + q / 2, rgb_of(kMapColors[kMapYellow])},
        {"map: turned image, left half", turned_x + (int)left_x, turned_y + (int)left_y, kTurnedLeft},
        {"map: turned image, right half", turned_x + (int)right_x, turned_y + (int)right_y, kTurnedRight},
        {"map where the image's corner would lie unturned", unturned_x - map_origin_x, unturned_y - map_origin_y,
         map_color_at(unturned_x, unturned_y)},
    };
    printf("colours of the %s:\n", what);
    int differing = 0;
    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i)
        differing += check_sample(picture, samples[i].what, samples[i].x, samples[i].y, samples[i].expected);
    differing += check_dashes(picture, "window A: dashed pen", ax + kDashFrom + 40, ay + kDashY, 16,
                              rgb_of(kUiColors[kUiWhite]), a);
    differing += check_text(picture);
    if (differing) return fail("%d colour(s) of the %s differ from what was drawn", differing, what);
    return 0;
}

/* The presented frame must show what the capture shows. The two keep different low bits (the
 * window widens 5 and 6-bit channels by repeating their top bits, the capture fills with zeros), so
 * they are compared at 5 bits a channel. A window of another size shows the frame stretched
 * (nearest pixel), and is compared through the same mapping. */
static int check_against_capture(const Picture* presented, const Picture* captured) {
    long differing = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < presented->height; ++y) {
        const int cy = (int)((long long)y * captured->height / presented->height);
        for (int x = 0; x < presented->width; ++x) {
            const int cx = (int)((long long)x * captured->width / presented->width);
            const uint8_t* p = pixel_at(presented, x, y);
            const uint8_t* c = pixel_at(captured, cx, cy);
            if ((p[0] >> 3) != (c[0] >> 3) || (p[1] >> 3) != (c[1] >> 3) || (p[2] >> 3) != (c[2] >> 3)) {
                if (differing++ == 0) {
                    first_x = x;
                    first_y = y;
                }
            }
        }
    }
    if (differing != 0) {
        const uint8_t* p = pixel_at(presented, first_x, first_y);
        return fail("the presented frame differs from the capture in %ld pixel(s), first at (%d,%d): #%02X%02X%02X",
                    differing, first_x, first_y, p[0], p[1], p[2]);
    }
    printf("the presented frame shows what the capture shows\n");
    return 0;
}

/* "demo.png" -> "demo-capture.png"; other names get "-capture.png" appended. */
static void capture_path_for(const char* png_path, char* out, size_t size) {
    const size_t length = strlen(png_path);
    const int has_png = length >= 4 && strcmp(png_path + length - 4, ".png") == 0;
    snprintf(out, size, "%.*s-capture.png", (int)(has_png ? length - 4 : length), png_path);
}

/* Writes the presented frame to `png_path` and the capture beside it, then checks both. 0, or 1
 * after reporting the problems. */
static int write_and_check_screen(const char* png_path, int32_t screen_width, int32_t screen_height) {
    const Screen* screen = presented_screen();
    printf("the screen: %s\n", screen->what);
    begin_step("waiting for two more frames", kStepSeconds);
    if (wait_for_presents(screen, 2) != 0) return 1;

    begin_step("reading the screen", kStepSeconds);
    Picture presented = {0, 0, NULL}, captured = {0, 0, NULL};
    int status = read_presented_frame(screen, &presented);
    if (capture_screen(&captured) != 0) status = 1;
    if (status == 0) {
        char capture_path[4096];
        capture_path_for(png_path, capture_path, sizeof capture_path);
        if (write_picture(png_path, &presented, "presented frame") != 0) status = 1;
        presented_width = presented.width;
        presented_height = presented.height;
        if (write_picture(capture_path, &captured, "screen capture") != 0) status = 1;
        if (presented.width == screen_width && presented.height == screen_height) {
            if (check_picture(&presented, "presented frame") != 0) status = 1;
        } else {
            printf("the screen shows %dx%d, not the frame's %dx%d: the frame is shown stretched\n", presented.width,
                   presented.height, screen_width, screen_height);
        }
        if (check_picture(&captured, "screen capture") != 0) status = 1;
        if (check_against_capture(&presented, &captured) != 0) status = 1;
    }
    free(presented.rgb);
    free(captured.rgb);
    return status;
}

/* ---- the demo ---- */

/* Resets a colour table and fills it from one palette, shared entries. 0, or 1 after reporting. */
static int fill_color_table(ColorTable* table, const uint32_t* colors, int count, int32_t palette,
                            const char* name) {
    if (VFW_Reset_Color_Table(table) != table) return fail("VFW_Reset_Color_Table(%s) refused the table", name);
    for (int i = 0; i < count; ++i) {
        const int32_t rc = VFW_Alloc_Color(table, i, colors[i], 1, palette);
        if (rc != VFW_OK)
            return fail("VFW_Alloc_Color(%s, %d, 0x%08X, shared, palette %d): %d", name, i, (unsigned)colors[i],
                        palette, rc);
    }
    printf("colour table %s: %d colours of palette %d\n", name, count, (int)palette);
    return 0;
}

static int fill_color_tables(void) {
    if (fill_color_table(&ui_colors, kUiColors, kUiCount, kUiPalette, "of the windows") != 0) return 1;
    return fill_color_table(&map_colors, kMapColors, kMapCount, kMapPalette, "of the map");
}

static int free_color_tables(void) {
    int status = 0;
    ColorTable* tables[] = {&ui_colors, &map_colors};
    for (size_t i = 0; i < sizeof tables / sizeof tables[0]; ++i) {
        if (tables[i]->palette == -1) continue;
        const int32_t rc = VFW_Free_Colors(tables[i]);
        if (rc != VFW_OK) status = fail("VFW_Free_Colors: %d", rc);
    }
    return status;
}

static int attach_windows(void) {
    for (int i = 0; i < kWindowCount; ++i) {
        Window* w = &windows[i];
        w->region = VFW_Create_Region(w->x, w->y, w->width, w->height, i);
        if (w->region == NULL)
            return fail("VFW_Create_Region(%d, %d, %d, %d) for the %s: null", w->x, w->y, w->width, w->height,
                        w->name);
        w->spec = (CanvasSpec){.paint = paint_window, .layer_id = w->layer_id, .user_data = i, .flags = 0};
        const CanvasSpecList list = {1, &w->spec};
        const int32_t rc = VFW_Attach_Region(w->region, &list, w->colors);
        if (rc != VFW_OK) return fail("VFW_Attach_Region(%s, layer id %d): %d", w->name, w->layer_id, rc);
        printf("region %d,%d %dx%d attached to layer id %d: %s\n", w->x, w->y, w->width, w->height, w->layer_id,
               w->name);
    }
    return 0;
}

static int is_fixed(const Window* w) { return w->layer_id >= 300 && w->layer_id < 400; }

/* Paints every window once with its own synchronous request, then asks for a full repaint of the
 * FIXED layer (no CanvasSpecList), which must call every FIXED window's callback again. 0, or 1 after
 * reporting what went wrong. */
static int paint_windows(void) {
    for (int i = 0; i < kWindowCount; ++i) {
        Window* w = &windows[i];
        /* FIXED: painted into the hidden buffer, which is then shown. */
        const int32_t flags = is_fixed(w) ? VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC : VFW_UPDATE_SYNC;
        const CanvasSpecList list = {1, &w->spec};
        const int32_t rc = VFW_Update_Region(w->region, &list, flags);
        if (rc != VFW_OK) return fail("VFW_Update_Region(%s, 0x%04x): %d", w->name, (unsigned)flags, rc);
    }
    int before_full[kWindowCount];
    for (int i = 0; i < kWindowCount; ++i) before_full[i] = atomic_load(&windows[i].paints);

    const int32_t rc = VFW_Update_Region(windows[kWindowA].region, NULL, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC);
    if (rc != VFW_OK) return fail("VFW_Update_Region(%s, no list: full FIXED repaint): %d", windows[kWindowA].name, rc);
    int status = 0;
    for (int i = 0; i < kWindowCount; ++i) {
        Window* w = &windows[i];
        const int paints = atomic_load(&w->paints), errors = atomic_load(&w->paint_errors);
        printf("%s: painted %d time(s)\n", w->name, paints);
        if (errors != 0)
            status = fail("%s: %d paint(s) failed, last result %d", w->name, errors, atomic_load(&w->last_error));
        if (before_full[i] == 0)
            status = fail("%s: not painted although its synchronous update returned", w->name);
        else if (is_fixed(w) && paints == before_full[i])
            status = fail("%s: not painted by the full FIXED repaint", w->name);
    }
    return status;
}

static int report_map_origin(void) {
    int16_t x = 0, y = 0, right = 0, bottom = 0;
    int32_t kind = 0;
    const int32_t rc = VFW_Get_Region_Layer_Rect(windows[kMap].region, VFW_GROUP_VIEW, 0, &x, &y, &right, &bottom,
                                                 &kind);
    if (rc < 0) return fail("VFW_Get_Region_Layer_Rect(map, VIEW, 0): %d", rc);
    printf("map layer viewport now at %d,%d (region spans to %d,%d)\n", x, y, right, bottom);
    map_origin_x = x;
    map_origin_y = y;
    return 0;
}

static int delete_windows(void) {
    int status = 0;
    for (int i = kWindowCount - 1; i >= 0; --i) {
        if (windows[i].region == NULL) continue;
        const int32_t rc = VFW_Delete_Region(windows[i].region);
        if (rc != VFW_OK) status = fail("VFW_Delete_Region(%s): %d", windows[i].name, rc);
        windows[i].region = NULL;
    }
    return status;
}

/* Keeps the picture up for a viewer, scrolling the map back and forth unless `still`. SIGINT or
 * SIGTERM ends it early. */
static int hold(int seconds, int still) {
    printf("showing the screen for %d s%s\n", seconds, still ? ", still" : "");
    const long long end = now_ms() + (long long)seconds * 1000;
    int direction = -1; /* the map was scrolled forward; go back first */
    while (now_ms() < end && !stop_requested) {
        if (still) {
            sleep_ms(20);
            continue;
        }
        begin_step("scrolling the map while the screen is shown", kStepSeconds);
        if (scroll_map(10.0f * (float)direction, 6.0f * (float)direction, 20, 1) != 0) return 1;
        direction = -direction;
    }
    if (stop_requested) printf("asked to stop: the screen is no longer shown\n");
    return 0;
}

static int run_demo(const char* png_path, int hold_seconds, int still) {
    begin_step("reading the screen size", kStepSeconds);
    int32_t width = 0, height = 0;
    const int32_t rc = VFW_Get_Screen_Size(&width, &height);
    if (rc < 0) return fail("VFW_Get_Screen_Size: %d", rc);
    printf("screen: %dx%d\n", width, height);

    begin_step("filling the colour tables", kStepSeconds);
    int status = fill_color_tables();
    if (status == 0) {
        begin_step("preparing the text", kStepSeconds);
        status = prepare_text();
    }
    if (status == 0) {
        begin_step("creating and attaching the regions", kStepSeconds);
        status = attach_windows();
    }
    if (status == 0) {
        begin_step("painting the windows (synchronous updates)", kStepSeconds);
        status = paint_windows();
    }
    if (status == 0) {
        begin_step("scrolling the map layer", kStepSeconds);
        status = scroll_map(10.0f, 6.0f, 20, 0);
        if (status == 0) status = report_map_origin();
    }
    if (status == 0) status = write_and_check_screen(png_path, width, height);
    if (status == 0 && hold_seconds > 0) status = hold(hold_seconds, still);
    begin_step("deleting the regions", kStepSeconds);
    if (delete_windows() != 0) status = 1;
    if (free_color_tables() != 0) status = 1;
    return status;
}

static void usage(const char* program) {
    fprintf(stderr, "usage: %s [--render NAME] [--hold SECONDS] [--still] [OUTPUT.png]\n", program);
    printf("vfw_demo: FAIL: unknown arguments\n");
}

int main(int argc, char** argv) {
    /* Line by line, so that the verdict of a timed-out step follows everything said before. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* png_path = "demo.png";
    const char* video = getenv("VFW_VIDEO");
    int hold_seconds = video != NULL && strcasecmp(video, "sdl") == 0 ? 5 : 0;
    int still = 0;
    int have_path = 0;
    const char* render = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--render") == 0 && i + 1 < argc) {
            render = argv[++i];
        } else if (strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            char* end = NULL;
            const long value = strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 0 || value > 3600) {
                usage(argv[0]);
                return 2;
            }
            hold_seconds = (int)value;
        } else if (strcmp(argv[i], "--still") == 0) {
            still = 1;
        } else if (argv[i][0] == '-' || have_path) {
            usage(argv[0]);
            return 2;
        } else {
            png_path = argv[i];
            have_path = 1;
        }
    }

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_step_timeout;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, NULL);
    action.sa_handler = on_stop_request;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);

    if (render != NULL) {
        char error[1024];
        if (demo_root_make(render, error, sizeof error) != 0) {
            printf("vfw_demo: FAIL: %s\n", error);
            return 1;
        }
        printf("render: %s (device configuration gmi-%s.conf)\n", render, render);
    }

    begin_step("starting the engine", kStepSeconds);
    const int32_t started = VFW_Init();
    if (started != VFW_OK) {
        fail("VFW_Init: %d", started);
        if (render != NULL && strncmp(render, "VFRAME", 6) == 0 && getenv("VFW_FRAMEBUFFER") == NULL)
            printf("without a frame buffer, VFW_FRAMEBUFFER=sim simulates one (README: Display drivers)\n");
        if (render != NULL && strncmp(render, "S3C2443", 7) == 0 && getenv("VFW_PROCESSOR") == NULL)
            printf("on another board, VFW_PROCESSOR=S3C2443 simulates an S3C2443 one (README: Display drivers)\n");
        demo_root_remove();
        printf("vfw_demo: FAIL: %s\n", first_failure);
        return 1;
    }
    printf("engine started\n");
    /* The host's window is in front: the display is active (drivers that own a controller program
     * it now; the window drivers show frames either way). */
    const int32_t resumed = VFW_Resume_Display(0, 0, 0);
    if (resumed != VFW_OK) printf("VFW_Resume_Display: %d\n", resumed);

    int status = run_demo(png_path, hold_seconds, still);

    begin_step("stopping the engine", kStepSeconds);
    const int32_t stopped = VFW_Exit();
    alarm(0);
    demo_root_remove();
    if (stopped != VFW_OK) {
        status = fail("VFW_Exit: %d", stopped);
    } else {
        printf("engine stopped\n");
    }
    if (status != 0) {
        printf("vfw_demo: FAIL: %s\n", first_failure[0] ? first_failure : "see the messages above");
        return 1;
    }
    printf("vfw_demo: OK: presented frame %dx%d written to %s\n", presented_width, presented_height, png_path);
    return 0;
}
