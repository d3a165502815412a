/* Demo host: starts the engine, puts a few painted windows on its layers, scrolls the map layer,
 * captures the screen and writes it as a PNG. It uses nothing from the engine but vfw.h.
 *
 *   vfw_demo [--hold SECONDS] [OUTPUT.png]
 *
 * OUTPUT.png defaults to demo.png in the current folder. With VFW_VIDEO=sdl the engine shows a real
 * window, which stays up for --hold seconds (5 unless given) after the capture; the map keeps
 * scrolling back and forth meanwhile. Every step has a time limit: a step that does not finish in
 * time ends the program with a message and exit status 3. */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "png_writer.h"
#include "vfw.h"

/* ---- time limits ---- */

enum { kStepSeconds = 15 };

static _Atomic(const char*) current_step = "";

static void on_step_timeout(int signal_number) {
    (void)signal_number;
    static const char prefix[] = "vfw_demo: timed out while ";
    const char* step = atomic_load(&current_step);
    if (write(STDERR_FILENO, prefix, sizeof prefix - 1) < 0 || write(STDERR_FILENO, step, strlen(step)) < 0 ||
        write(STDERR_FILENO, "\n", 1) < 0) {
        /* nothing more can be said */
    }
    _exit(3);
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

typedef struct Window Window;
typedef int32_t (*DrawFn)(Canvas* canvas, const Window* w);

struct Window {
    const char* name;
    int32_t layer_id; /* chooses the layer group */
    int32_t x, y, width, height;
    Rgb color;
    DrawFn draw;
    Region* region;
    CanvasSpec spec;
    atomic_int paints;       /* paint calls that drew everything */
    atomic_int paint_errors; /* paint calls where an export failed */
    atomic_int last_error;
};

enum { kMap, kGuide, kWindowA, kWindowB, kCursor, kWindowCount };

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

static int32_t fill_rect(Canvas* canvas, int x, int y, int width, int height) {
    const int16_t points[] = {(int16_t)x,           (int16_t)y,          0, (int16_t)(x + width), (int16_t)y, 0,
                              (int16_t)(x + width), (int16_t)(y + height), 0, (int16_t)x, (int16_t)(y + height), 0};
    return VFW_Fill_Polygon(canvas, 4, points);
}

static int32_t outline_rect(Canvas* canvas, int x, int y, int width, int height) {
    const int16_t right = (int16_t)(x + width - 1), bottom = (int16_t)(y + height - 1);
    const int16_t points[] = {(int16_t)x, (int16_t)y, 0, right, (int16_t)y, 0, right, bottom, 0,
                              (int16_t)x, bottom,     0, (int16_t)x, (int16_t)y, 0};
    return VFW_Draw_Line_Strip(canvas, 5, points);
}

/* The map clears its layer with the background colour, then fills the lit cells. */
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
    return rc;
}

/* The guidance bar across the top of its layer, with a turn arrow at its left end. */
static int32_t draw_guide(Canvas* canvas, const Window* w) {
    static const int16_t arrow[] = {16, 20, 0, 36, 6, 0, 36, 14, 0, 60, 14, 0, 60, 26, 0, 36, 26, 0, 36, 34, 0};
    int32_t rc = VFW_Set_Color(canvas, w->color.r, w->color.g, w->color.b, 255);
    if (rc == VFW_OK) rc = fill_rect(canvas, 0, 0, w->width, w->height);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, 60, 40, 10, 255);
    if (rc == VFW_OK) rc = VFW_Fill_Polygon(canvas, 7, arrow);
    return rc;
}

/* A window on the FIXED layer: body, darker title bar and a border, drawn in region coordinates.
 * The layer itself is cleared by the engine before a full repaint. */
static int32_t draw_window(Canvas* canvas, const Window* w) {
    int32_t rc = VFW_Set_Color(canvas, w->color.r, w->color.g, w->color.b, 255);
    if (rc == VFW_OK) rc = fill_rect(canvas, 0, 0, w->width, w->height);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, w->color.r / 2, w->color.g / 2, w->color.b / 2, 255);
    if (rc == VFW_OK) rc = fill_rect(canvas, 0, 0, w->width, 28);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, 16, 16, 24, 255);
    if (rc == VFW_OK) rc = outline_rect(canvas, 0, 0, w->width, w->height);
    return rc;
}

/* The pointer: an arrow on a transparent layer. */
static const int16_t kArrow[] = {0, 0, 0, 0, 40, 0, 10, 31, 0, 17, 46, 0, 24, 43, 0, 17, 28, 0, 30, 28, 0, 0, 0, 0};
static int32_t draw_cursor(Canvas* canvas, const Window* w) {
    int32_t rc = VFW_Set_Background_Color(canvas, 0, 0, 0, 0);
    if (rc == VFW_OK) rc = VFW_Clear(canvas, 2);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, w->color.r, w->color.g, w->color.b, 255);
    if (rc == VFW_OK) rc = VFW_Fill_Polygon(canvas, 7, kArrow);
    if (rc == VFW_OK) rc = VFW_Set_Color(canvas, 16, 16, 24, 255);
    if (rc == VFW_OK) rc = VFW_Draw_Line_Strip(canvas, 8, kArrow);
    return rc;
}

/* The FIXED canvases cover their region's rectangle and draw in its coordinates; the canvases of
 * the other groups draw in their layer's coordinates, so those regions are placed where their
 * layer shows them: the guidance bar at the top, the pointer where the cursor layer sits. */
static Window windows[kWindowCount] = {
    [kMap] = {.name = "map (VIEW)", .layer_id = 0, .x = 0, .y = 0, .width = 800, .height = 480,
              .color = {40, 80, 136}, .draw = draw_map},
    [kGuide] = {.name = "guidance bar (GUIDE)", .layer_id = 200, .x = 0, .y = 0, .width = 800, .height = 40,
                .color = {248, 200, 64}, .draw = draw_guide},
    [kWindowA] = {.name = "window A (FIXED)", .layer_id = 300, .x = 40, .y = 70, .width = 360, .height = 240,
                  .color = {232, 112, 40}, .draw = draw_window},
    [kWindowB] = {.name = "window B (FIXED)", .layer_id = 300, .x = 240, .y = 170, .width = 360, .height = 240,
                  .color = {64, 176, 96}, .draw = draw_window},
    [kCursor] = {.name = "pointer (CURSOR)", .layer_id = 400, .x = 704, .y = 384, .width = 64, .height = 64,
                 .color = {250, 250, 250}, .draw = draw_cursor},
};

static int32_t paint_window(Canvas* canvas, int32_t user_data, int32_t code) {
    if (user_data < 0 || user_data >= kWindowCount) return -1;
    Window* w = &windows[user_data];
    if (code == 3) return 0; /* a cancelled paint: nothing to draw */
    const int32_t rc = w->draw(canvas, w);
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
    if (rc != VFW_OK) {
        fprintf(stderr, "VFW_Scroll_Layer(VIEW, %+.0f, %+.0f, 1 frame, %d times): %d\n", step_x, step_y, count, rc);
        return 1;
    }
    const long long deadline = now_ms() + 10000;
    while (!atomic_load(&scroll_wait.done)) {
        if (now_ms() > deadline) {
            fprintf(stderr, "the scroll of the VIEW layer did not complete within 10 s\n");
            return 1;
        }
        sleep_ms(5);
    }
    const int32_t user_data = atomic_load(&scroll_wait.user_data);
    const int32_t argument = atomic_load(&scroll_wait.argument);
    if (!quiet)
        printf("scroll done: completion called with user data %d, argument %d, tag %d\n", user_data, argument,
               atomic_load(&scroll_wait.tag));
    if (user_data != kUserData || argument != kArgument) {
        fprintf(stderr, "the scroll completion got user data %d and argument %d instead of %d and %d\n", user_data,
                argument, kUserData, kArgument);
        return 1;
    }
    return 0;
}

/* ---- capture ---- */

static uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

typedef struct Picture {
    int width, height;
    uint8_t* rgb; /* rows top first, 3 bytes a pixel */
} Picture;

/* Converts the engine's capture (32-bit BMP, 0x00RRGGBB pixels) to RGB rows. 0, or 1 after saying
 * why the capture is unusable. */
static int picture_from_capture(const uint8_t* bmp, int32_t size, Picture* picture) {
    if (bmp == NULL || size < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        fprintf(stderr, "the capture is not a BMP (%d bytes)\n", size);
        return 1;
    }
    const uint32_t offset = read_u32(bmp + 10);
    const int32_t width = (int32_t)read_u32(bmp + 18);
    const int32_t stored_height = (int32_t)read_u32(bmp + 22);
    const uint32_t bits = (uint32_t)bmp[28] | ((uint32_t)bmp[29] << 8);
    const int32_t height = stored_height < 0 ? -stored_height : stored_height;
    if (bits != 32 || width <= 0 || width > 8192 || height <= 0 || height > 8192 || offset < 54 ||
        (uint64_t)offset + (uint64_t)width * (uint64_t)height * 4 > (uint64_t)size) {
        fprintf(stderr, "unexpected capture: %d bytes, %dx%d, %u bits, pixels at %u\n", size, width, stored_height,
                bits, offset);
        return 1;
    }
    picture->rgb = malloc((size_t)width * (size_t)height * 3);
    if (picture->rgb == NULL) {
        fprintf(stderr, "out of memory for a %dx%d picture\n", width, height);
        return 1;
    }
    picture->width = width;
    picture->height = height;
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

/* Where the map layer's viewport stands (read back after the scroll). */
static int map_origin_x, map_origin_y;

/* Compares a captured pixel with the colour drawn there. The layers hold 5 or 6 bits a channel, so
 * a channel may be off by up to 8. 0 when it matches. */
static int check_sample(const Picture* picture, const char* what, int x, int y, Rgb expected) {
    if (x >= picture->width || y >= picture->height) return 0;
    const uint8_t* p = picture->rgb + ((size_t)y * (size_t)picture->width + (size_t)x) * 3;
    const int off = abs(p[0] - expected.r) > 8 || abs(p[1] - expected.g) > 8 || abs(p[2] - expected.b) > 8;
    printf("  (%3d,%3d) #%02X%02X%02X, drawn #%02X%02X%02X: %s%s\n", x, y, p[0], p[1], p[2], expected.r, expected.g,
           expected.b, what, off ? "  <-- differs" : "");
    return off;
}

static int check_picture(const Picture* picture) {
    const Rgb a = windows[kWindowA].color, b = windows[kWindowB].color;
    const Rgb a_title = {(uint8_t)(a.r / 2), (uint8_t)(a.g / 2), (uint8_t)(a.b / 2)};
    struct Sample {
        const char* what;
        int x, y;
        Rgb expected;
    } samples[] = {
        {"guidance bar", 400, 20, windows[kGuide].color},
        {"map, top left", 20, 200, map_color_at(20 + map_origin_x, 200 + map_origin_y)},
        {"map, right", 700, 200, map_color_at(700 + map_origin_x, 200 + map_origin_y)},
        {"map, bottom", 120, 450, map_color_at(120 + map_origin_x, 450 + map_origin_y)},
        {"window A title bar", 100, 80, a_title},
        {"window A alone", 100, 150, a},
        {"window B over window A", 320, 240, b},
        {"window B alone", 500, 380, b},
        {"pointer", 710, 404, windows[kCursor].color},
        {"map through the pointer layer's clear part", 754, 434, map_color_at(754 + map_origin_x, 434 + map_origin_y)},
    };
    printf("captured colours:\n");
    int differing = 0;
    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i)
        differing += check_sample(picture, samples[i].what, samples[i].x, samples[i].y, samples[i].expected);
    if (differing) fprintf(stderr, "%d captured colour(s) differ from what was drawn\n", differing);
    return differing ? 1 : 0;
}

/* Captures the screen and writes it to `path`. 0, or 1 after reporting the problem. */
static int capture_to_png(const char* path) {
    uint8_t* bmp = NULL;
    int32_t size = 0;
    const int32_t rc = VFW_Capture_Screen(&bmp, &size);
    if (rc != VFW_OK) {
        fprintf(stderr, "VFW_Capture_Screen: %d\n", rc);
        return 1;
    }
    Picture picture = {0, 0, NULL};
    int status = picture_from_capture(bmp, size, &picture);
    const int32_t freed = VFW_Free_Capture(bmp);
    if (freed != VFW_OK) {
        fprintf(stderr, "VFW_Free_Capture: %d\n", freed);
        status = 1;
    }
    if (picture.rgb == NULL) return 1;

    char error[256];
    if (write_png_rgb(path, picture.rgb, picture.width, picture.height, (size_t)picture.width * 3, error,
                      sizeof error) != 0) {
        fprintf(stderr, "could not write %s: %s\n", path, error);
        status = 1;
    } else {
        printf("wrote %s (%dx%d screen capture)\n", path, picture.width, picture.height);
    }
    if (check_picture(&picture) != 0) status = 1;
    free(picture.rgb);
    return status;
}

/* ---- the demo ---- */

static int attach_windows(void) {
    for (int i = 0; i < kWindowCount; ++i) {
        Window* w = &windows[i];
        w->region = VFW_Create_Region(w->x, w->y, w->width, w->height, i);
        if (w->region == NULL) {
            fprintf(stderr, "VFW_Create_Region(%d, %d, %d, %d) for the %s: null\n", w->x, w->y, w->width, w->height,
                    w->name);
            return 1;
        }
        w->spec = (CanvasSpec){.paint = paint_window, .layer_id = w->layer_id, .user_data = i, .flags = 0};
        const CanvasSpecList list = {1, &w->spec};
        const int32_t rc = VFW_Attach_Region(w->region, &list, NULL);
        if (rc != VFW_OK) {
            fprintf(stderr, "VFW_Attach_Region(%s, layer id %d): %d\n", w->name, w->layer_id, rc);
            return 1;
        }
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
        if (rc != VFW_OK) {
            fprintf(stderr, "VFW_Update_Region(%s, 0x%04x): %d\n", w->name, (unsigned)flags, rc);
            return 1;
        }
    }
    int before_full[kWindowCount];
    for (int i = 0; i < kWindowCount; ++i) before_full[i] = atomic_load(&windows[i].paints);

    const int32_t rc = VFW_Update_Region(windows[kWindowA].region, NULL, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC);
    if (rc != VFW_OK) {
        fprintf(stderr, "VFW_Update_Region(%s, no list: full FIXED repaint): %d\n", windows[kWindowA].name, rc);
        return 1;
    }
    int status = 0;
    for (int i = 0; i < kWindowCount; ++i) {
        Window* w = &windows[i];
        const int paints = atomic_load(&w->paints), errors = atomic_load(&w->paint_errors);
        printf("%s: painted %d time(s)\n", w->name, paints);
        if (errors != 0) {
            fprintf(stderr, "%s: %d paint(s) failed, last result %d\n", w->name, errors, atomic_load(&w->last_error));
            status = 1;
        }
        if (before_full[i] == 0) {
            fprintf(stderr, "%s: not painted although its synchronous update returned\n", w->name);
            status = 1;
        } else if (is_fixed(w) && paints == before_full[i]) {
            fprintf(stderr, "%s: not painted by the full FIXED repaint\n", w->name);
            status = 1;
        }
    }
    return status;
}

static int report_map_origin(void) {
    int16_t x = 0, y = 0, right = 0, bottom = 0;
    int32_t kind = 0;
    const int32_t rc = VFW_Get_Region_Layer_Rect(windows[kMap].region, VFW_GROUP_VIEW, 0, &x, &y, &right, &bottom,
                                                 &kind);
    if (rc < 0) {
        fprintf(stderr, "VFW_Get_Region_Layer_Rect(map, VIEW, 0): %d\n", rc);
        return 1;
    }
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
        if (rc != VFW_OK) {
            fprintf(stderr, "VFW_Delete_Region(%s): %d\n", windows[i].name, rc);
            status = 1;
        }
        windows[i].region = NULL;
    }
    return status;
}

/* Keeps the picture up for a viewer, scrolling the map back and forth. */
static int hold(int seconds) {
    printf("showing the screen for %d s\n", seconds);
    fflush(stdout);
    const long long end = now_ms() + (long long)seconds * 1000;
    int direction = -1; /* the map was scrolled forward; go back first */
    while (now_ms() < end) {
        begin_step("scrolling the map while the screen is shown", kStepSeconds);
        if (scroll_map(10.0f * (float)direction, 6.0f * (float)direction, 20, 1) != 0) return 1;
        direction = -direction;
    }
    return 0;
}

static int run_demo(const char* png_path, int hold_seconds) {
    begin_step("reading the screen size", kStepSeconds);
    int32_t width = 0, height = 0;
    const int32_t rc = VFW_Get_Screen_Size(&width, &height);
    if (rc < 0) {
        fprintf(stderr, "VFW_Get_Screen_Size: %d\n", rc);
        return 1;
    }
    printf("screen: %dx%d\n", width, height);

    begin_step("creating and attaching the regions", kStepSeconds);
    int status = attach_windows();
    if (status == 0) {
        begin_step("painting the windows (synchronous updates)", kStepSeconds);
        status = paint_windows();
    }
    if (status == 0) {
        begin_step("scrolling the map layer", kStepSeconds);
        status = scroll_map(10.0f, 6.0f, 20, 0);
        if (status == 0) status = report_map_origin();
    }
    if (status == 0) {
        begin_step("waiting for a few frames", kStepSeconds);
        sleep_ms(400);
        begin_step("capturing the screen", kStepSeconds);
        status = capture_to_png(png_path);
    }
    if (status == 0 && hold_seconds > 0) status = hold(hold_seconds);
    begin_step("deleting the regions", kStepSeconds);
    if (delete_windows() != 0) status = 1;
    return status;
}

static void usage(const char* program) {
    fprintf(stderr, "usage: %s [--hold SECONDS] [OUTPUT.png]\n", program);
}

int main(int argc, char** argv) {
    const char* png_path = "demo.png";
    const char* video = getenv("VFW_VIDEO");
    int hold_seconds = video != NULL && strcmp(video, "sdl") == 0 ? 5 : 0;
    int have_path = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            char* end = NULL;
            const long value = strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 0 || value > 3600) {
                usage(argv[0]);
                return 2;
            }
            hold_seconds = (int)value;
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

    begin_step("starting the engine", kStepSeconds);
    const int32_t started = VFW_Init();
    if (started != VFW_OK) {
        fprintf(stderr, "VFW_Init: %d\n", started);
        return 1;
    }
    printf("engine started\n");

    int status = run_demo(png_path, hold_seconds);

    begin_step("stopping the engine", kStepSeconds);
    const int32_t stopped = VFW_Exit();
    alarm(0);
    if (stopped != VFW_OK) {
        fprintf(stderr, "VFW_Exit: %d\n", stopped);
        status = 1;
    } else {
        printf("engine stopped\n");
    }
    return status;
}
