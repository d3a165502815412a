/* Writes 8-bit RGB pictures as PNG files (libpng). */
#ifndef VFW_TOOLS_PNG_WRITER_H
#define VFW_TOOLS_PNG_WRITER_H

#include <stddef.h>
#include <stdint.h>

/* Writes width x height pixels of 3 bytes (red, green, blue), rows top first, `stride` bytes
 * apart. Returns 0, or -1 with a reason in error[0 .. error_size) when the file cannot be written. */
int write_png_rgb(const char* path, const uint8_t* rgb, int width, int height, size_t stride, char* error,
                  size_t error_size);

#endif
