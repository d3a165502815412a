/* WINDOW: the host windows and the drawing calls the window display drivers use.
 *
 * Backends, chosen by VFW_VIDEO each time a window is looked up (Win_Find_Window) or the default
 * screen is asked for (Win_Default_Screen); the value is compared without regard to case:
 *   "headless" (also unset or any other value; another value is reported once through PC_Report):
 *              windows are memory objects that a host or a test registers. Their client pixels are
 *              kept in RGB565 and can be read back.
 *   "sdl":     Win_Find_Window makes a real SDL window (see below); when none can be made (no display)
 *              PC_Report says why and there is no default screen either. Builds without SDL2 fall
 *              back to headless and say so once.
 *
 * Handles are opaque values; 0 means none. Window, device-context and bitmap handles are never
 * reused within a process, so a stale handle is refused rather than mistaken for a new object.
 * All calls are safe from any thread; a copy into a window is atomic with respect to
 * Win_Read_Client_Pixels. Calls returning int32_t without a stated meaning return 1 on success
 * and 0 on failure (bad handle, null output). Strings are NUL-terminated UTF-16.
 *
 * SDL backend: every SDL call runs on one thread that the platform starts with the first SDL
 * window (SDL video must stay on one thread; on Linux/X11 it need not be the main thread). The
 * window is made once per title, at the screen size (PC_Get_Screen_Width/Height), resizable. A
 * copy into it lands in its client pixels exactly as in the headless backend and then wakes that
 * thread, which uploads the client pixels to an RGB565 texture, presents it and pumps events; the
 * caller never waits for the screen. Hiding, minimising or closing the window makes it neither
 * visible nor foreground (closing hides it). */
#ifndef PLATFORM_WINDOW_H
#define PLATFORM_WINDOW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- windows ---- */
/* The window whose title equals `title` exactly (registered headless windows and SDL windows
 * alike; the default screen has no title). In sdl mode a missing window is made; 0 when there is
 * none (or SDL video cannot start). */
uintptr_t Win_Find_Window(const uint16_t* title);
/* The client rectangle: left = top = 0, right = width, bottom = height. */
int32_t Win_Get_Client_Rect(uintptr_t window, int32_t* left, int32_t* top, int32_t* right,
                            int32_t* bottom);
/* 1 when the window is the foreground window / reports itself visible, else 0 (also for a bad
 * handle). Headless windows start with both set; the two flags are independent. An SDL window is
 * both while it is shown and not minimised: focus depends on the desktop's window manager, and the
 * platform's own main window counts as the one in front while it can be seen. */
int32_t Win_Is_Foreground(uintptr_t window);
int32_t Win_Is_Visible(uintptr_t window);

/* ---- headless windows ---- */
#define WIN_MAX_SIDE 16384
/* A memory window of width x height client pixels (1 .. WIN_MAX_SIDE each), black, foreground and
 * visible. `title` may be null (an empty title). 0 on bad sizes or when memory is short. */
uintptr_t Win_Register_Headless_Window(const uint16_t* title, int32_t width, int32_t height);
/* Removes a registered window; device contexts of it then refuse every copy. The default screen
 * and SDL windows cannot be removed. */
int32_t Win_Unregister_Headless_Window(uintptr_t window);
/* Sets the foreground and visible flags of a headless window (nonzero = set). */
int32_t Win_Set_Window_State(uintptr_t window, int32_t foreground, int32_t visible);
/* The headless window that stands in for the screen when the host has no window: one per process,
 * without a title, always at the current screen size (it is resized, and cleared to black, when
 * VFW_SCREEN has changed since the last call). 0 when memory is short, and in sdl mode, where a
 * real window was asked for: a screen in memory would show nothing. */
uintptr_t Win_Default_Screen(void);
/* Copies the client pixels into `argb` (width x height, row pitch = width, top row first).
 * width and height must equal the client size. Each RGB565 pixel becomes 0xFFRRGGBB with every
 * channel widened by repeating its top bits: R8 = R5 << 3 | R5 >> 2, G8 = G6 << 2 | G6 >> 4,
 * B8 = B5 << 3 | B5 >> 2 (so 0x0000 -> 0xFF000000 and 0xFFFF -> 0xFFFFFFFF).
 * Returns 0, or -1 for a bad handle, a null buffer or a size that differs. */
int32_t Win_Read_Client_Pixels(uintptr_t window, uint32_t* argb, int32_t width, int32_t height);
/* Number of accepted Gdi_Bit_Blt and Gdi_Stretch_Blt calls into the window so far (either output
 * may be null). */
int32_t Win_Get_Stats(uintptr_t window, int32_t* blits, int32_t* stretches);

/* ---- drawing ---- */
/* A device context of the window; each one is given back with Gdi_Release_DC. */
uintptr_t Gdi_Get_DC(uintptr_t window);
/* 0 when `dc` is not a context of `window`. */
int32_t Gdi_Release_DC(uintptr_t window, uintptr_t dc);
/* A top-down RGB565 bitmap of width x height pixels (1 .. WIN_MAX_SIDE each), row pitch = width,
 * cleared to 0. *pixels (when `pixels` is not null) receives its pixels, which belong to the bitmap
 * and stay valid until Gdi_Delete_Dib. 0 (and *pixels = null) on bad sizes or short memory. */
uintptr_t Gdi_Create_Dib_Section_565(int32_t width, int32_t height, uint16_t** pixels);
int32_t Gdi_Delete_Dib(uintptr_t dib);
/* Plain copy: client pixel (x + i, y + j) = bitmap pixel (sx + i, sy + j) for 0 <= i < w,
 * 0 <= j < h, where both lie inside their areas (the rest is clipped away).
 * 0 for a bad handle, a context whose window is gone, or w or h below 1; 1 otherwise (also when
 * everything is clipped away). */
int32_t Gdi_Bit_Blt(uintptr_t dc, int32_t x, int32_t y, int32_t w, int32_t h, uintptr_t dib,
                    int32_t sx, int32_t sy);
/* Nearest-neighbour stretch of the bitmap rectangle (sx, sy, sw, sh) onto the client rectangle
 * (x, y, w, h): client pixel (x + i, y + j) = bitmap pixel (sx + i * sw / w, sy + j * sh / h),
 * 0 <= i < w, 0 <= j < h, with the products and quotients in 64-bit integers (truncating division),
 * clipped as Gdi_Bit_Blt. No mirroring: 0 when any of w, h, sw, sh is below 1; otherwise as
 * Gdi_Bit_Blt. */
int32_t Gdi_Stretch_Blt(uintptr_t dc, int32_t x, int32_t y, int32_t w, int32_t h, uintptr_t dib,
                        int32_t sx, int32_t sy, int32_t sw, int32_t sh);

/* ---- message box ---- */
/* Writes "caption: text" (UTF-8) and a line feed to stderr and keeps it as the last message (null
 * strings count as empty). In sdl mode with VFW_DIALOGS=1 it also shows a modal SDL message box
 * (parented to the window when that is an SDL window) and returns when it is dismissed; it is
 * skipped when CI is "true" or neither DISPLAY nor WAYLAND_DISPLAY is set, so nothing waits for a
 * person who is not there. `style` is accepted and not used. Returns 1 (the OK button). */
int32_t Win_Message_Box(uintptr_t window, const uint16_t* text, const uint16_t* caption,
                        uint32_t style);
/* Copies the last message (at most size - 1 bytes, terminated; empty before the first) and returns
 * its full length in bytes, or -1 for a null buffer or a size of 0. */
int32_t Win_Last_Message(char* text, size_t size);

/* ---- screen positions ---- */
/* Adds the screen position of the window's client origin to *x and *y. Headless windows sit where
 * Win_Set_Window_Position put them (0, 0 at first); an SDL window stands for the device's screen
 * and sits at 0, 0. 0 for a bad handle, a null pointer, or a sum outside int32 (nothing changed). */
int32_t Win_Client_To_Screen(uintptr_t window, int32_t* x, int32_t* y);
/* Places a headless window's client origin at (x, y) on the screen; 0 for other windows. */
int32_t Win_Set_Window_Position(uintptr_t window, int32_t x, int32_t y);

#ifdef __cplusplus
}
#endif

#endif
