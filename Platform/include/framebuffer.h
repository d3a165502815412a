/* FRAMEBUFFER: the display driver's frame buffer, reached through display-driver escapes, and a
 * memory probe that cannot fault.
 *
 * The frame buffer, chosen by VFW_FRAMEBUFFER when it is (re)opened:
 *   unset:              /dev/fb0 when it exists, else none
 *   a device path:      that Linux frame buffer (e.g. /dev/fb1), opened read-write, its variable and
 *                       fixed screen information read and its memory mapped
 *   "sim":              a simulated frame buffer at the screen size (PC_Get_Screen_Width/Height),
 *                       16-bit RGB565: a memory-backed file mapped by the platform
 *   "sim:WxHxBPP":      a simulated frame buffer of that size and depth (BPP 8, 16, 24 or 32; sides
 *                       1 .. 16384), to try a wrong size or depth; row pitch = W x BPP / 8
 *   "none":             no frame buffer
 * An invalid value is reported once through PC_Report and counts as unset. The frame buffer is
 * opened by the first call that needs it and kept until Fb_Reset; a path that cannot be opened is
 * tried again by the next call.
 *
 * Only a 16-bit RGB565 mode (red at bit 11 with 5 bits, green at 5 with 6, blue at 0 with 5) of
 * exactly the screen size with a row pitch of width x 2 bytes answers the escapes; any other mode,
 * or no frame buffer, refuses them (answer 0).
 *
 * VFW_FRAMEBUFFER_ESCAPES, read at every escape, lets tests make the escapes misbehave: a
 * comma-separated list of
 *   "pointer"      serve 6144 and 6145       "info"       serve 0x20000
 *   "null"         answer a null pointer     "noflag"     clear flag bit 7 of the record
 *   "wrongsize"    6145 answers 2 bytes more "anymode"    answer for any 16-bit mode of any size,
 *                                                         reporting its real width and height
 * Unset: "pointer,info". Unknown words are reported once and ignored. */
#ifndef PLATFORM_FRAMEBUFFER_H
#define PLATFORM_FRAMEBUFFER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Escape codes. */
#define FB_ESCAPE_FRAME_POINTER 6144 /* out: the frame pointer (FB_POINTER_OUT_SIZE bytes) */
#define FB_ESCAPE_FRAME_SIZE 6145    /* out: int32 frame size in bytes (4 bytes) */
#define FB_ESCAPE_FRAME_INFO 0x20000 /* out: the FB_INFO_RECORD_SIZE-byte record */

/* On a 32-bit target the pointer answers are 4 bytes, the record's pointer is the 32-bit word at
 * offset 4 and offset 8 is not used. A 64-bit pointer does not fit 4 bytes: there the pointer
 * answer of 6144 is 8 bytes and the record's pointer spans offsets 4..11 (taking the unused word
 * at 8); every other word keeps its offset. Pointers in the record are stored unaligned, in the
 * host's byte order (little-endian on every target built). */
#define FB_POINTER_OUT_SIZE ((int32_t)sizeof(void*))
#define FB_INFO_RECORD_SIZE 132
#define FB_INFO_TAG 100 /* word 0, set by the caller */
#define FB_INFO_POINTER_OFFSET 4
#define FB_INFO_WIDTH_OFFSET 12
#define FB_INFO_HEIGHT_OFFSET 16
#define FB_INFO_BPP_OFFSET 20
#define FB_INFO_FLAGS_OFFSET 24
#define FB_INFO_FLAG_LINEAR 0x80 /* bit 7: the frame is one linear block the caller may write */

/* A display-driver escape on a device context: a screen context (gdi.h, Gdi_Get_Screen_DC) or a
 * window's (window.h, Gdi_Get_DC); memory contexts have no display driver. Answers
 * above 0 on success, 0 for a code that is not supported or a frame buffer that refuses it, below 0
 * on failure: a bad context, a missing or short output (6144: FB_POINTER_OUT_SIZE bytes, 6145: 4,
 * 0x20000: FB_INFO_RECORD_SIZE with word 0 = FB_INFO_TAG). The input is not used. Only the
 * answered fields of the output are written. */
int32_t Gdi_Ext_Escape(uintptr_t dc, int32_t code, int32_t in_size, const void* in, int32_t out_size,
                       void* out);

/* 1 when `size` bytes from `address` can be read (and, with `write` nonzero, each page's first
 * byte and the last byte read and written back unchanged), else 0. Never faults, also on unmapped
 * or protected memory; null or a size of 0 gives 0. */
int32_t Core_Probe_Memory(void* address, size_t size, int32_t write);

/* Copies what the 16-bit frame buffer shows now into `argb` (width x height, row pitch = width,
 * top row first), each RGB565 pixel widened as Win_Read_Client_Pixels does. width and height must
 * equal the frame buffer's size. 0, or -1 for no frame buffer, a depth other than 16, a null
 * buffer or a size that differs. */
int32_t Fb_Read_Pixels(uint32_t* argb, int32_t width, int32_t height);

/* Frames shown: rises by one for each 6144 or 0x20000 escape served on a window's device context
 * (the drivers ask there once per present, right before the copy; screen contexts answer without
 * counting). After a rise by 2 since some moment, a complete present finished after it. */
int32_t Fb_Frames(void);

/* Unmaps and closes the frame buffer; the next call that needs it opens it per the current
 * setting. Only while nothing copies into the frame (no driver presenting). */
void Fb_Reset(void);

#ifdef __cplusplus
}
#endif

#endif
