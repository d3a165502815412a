/*
 * Checks the picture, opens the file, then builds libpng write structures whose error callback
 * writes the message into the caller's buffer and long-jumps back into write_rows, which writes
 * header, rows and end. The structures are destroyed and the file closed on every path after the
 * open, and any failure removes the partial file.
 */
#include "png_writer.h"

#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

/* Carries the caller's error buffer to on_png_error through libpng's error pointer. */
typedef struct WriteState {
    char* error;
    size_t error_size;
} WriteState;

/* libpng's error handler must not return; png_longjmp lands at the setjmp in write_rows, making it
   return -1. */
static void on_png_error(png_structp png, png_const_charp message) {
    WriteState* state = (WriteState*)png_get_error_ptr(png);
    snprintf(state->error, state->error_size, "libpng: %s", message);
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp png, png_const_charp message) {
    (void)png;
    fprintf(stderr, "libpng warning: %s\n", message);
}

/* Everything that libpng may abandon by a long jump happens in here; the caller owns the file and
 * the libpng structures, so nothing the jump skips needs cleaning up. */
static int write_rows(png_structp png, png_infop info, FILE* file, const uint8_t* rgb, int width, int height,
                      size_t stride) {
    if (setjmp(png_jmpbuf(png))) return -1;
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb + (size_t)y * stride);
    png_write_end(png, NULL);
    return 0;
}

int write_png_rgb(const char* path, const uint8_t* rgb, int width, int height, size_t stride, char* error,
                  size_t error_size) {
    /* Success leaves an empty message; with error_size 0 nothing is touched. */
    if (error_size > 0) error[0] = '\0';
    if (path == NULL || rgb == NULL || width <= 0 || height <= 0 || stride < (size_t)width * 3) {
        snprintf(error, error_size, "bad picture (%dx%d, stride %zu)", width, height, stride);
        return -1;
    }
    FILE* file = fopen(path, "wb");
    if (file == NULL) {
        snprintf(error, error_size, "cannot open %s: %s", path, strerror(errno));
        return -1;
    }
    WriteState state = {error, error_size};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    /* A null png leaves info null, so both allocation failures share the out-of-memory branch
       below. */
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    int result = -1;
    if (info == NULL) {
        snprintf(error, error_size, "libpng: out of memory");
    } else {
        result = write_rows(png, info, file, rgb, width, height, stride);
    }
    png_destroy_write_struct(&png, info != NULL ? &info : NULL);
    /* Buffered bytes are flushed at close, so a close failure still fails an otherwise good write. */
    if (fclose(file) != 0 && result == 0) {
        snprintf(error, error_size, "cannot write %s: %s", path, strerror(errno));
        result = -1;
    }
    /* Leaves no half-written PNG behind. */
    if (result != 0) remove(path);
    return result;
}
