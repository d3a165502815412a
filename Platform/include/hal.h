/* HAL: the processor's identity, physical registers and physically contiguous memory, and the
 * S3C2443 board the platform can simulate.
 *
 * Settings, read at every call that needs them (an invalid value is reported once through
 * PC_Report and the default used):
 *   VFW_PROCESSOR          the processor name to report instead of the machine's own (from
 *                          /proc/cpuinfo, else the machine name of uname). A name containing
 *                          "S3C2443" also makes the platform serve a simulated board (below),
 *                          unless VFW_PHYSICAL_MEMORY is set.
 *   VFW_PHYSICAL_MEMORY    a device giving physical memory, e.g. /dev/mem: registers and
 *                          contiguous memory are then mapped from it (real hardware). Unset: the
 *                          physical calls fail, except on the simulated board.
 *   VFW_PHYSICAL_POOL      "BASE,SIZE" (decimal or 0x hex): the physical range, reserved for this
 *                          use (kept from the kernel), that Hal_Alloc_Physical hands out on real
 *                          hardware. Unset: no contiguous memory on real hardware.
 *   VFW_PHYSICAL_BUDGET_MB the most contiguous memory given out at once, 1 .. 4096, default 64.
 *   VFW_LCD_PANEL          simulated board: the panel "WIDTHxHEIGHT" (each 1 .. 2048), default the
 *                          screen size (PC_Get_Screen_Width/Height).
 *   VFW_LCD_REFRESH_HZ     simulated board: frames per second, 1 .. 1000, default 60.
 *
 * The simulated board is a model of the LCD controller: a 316-byte register block at physical
 * 0x4C800000 and the board's memory at simulated physical addresses from 0x31000000. The model has
 * no thread; it brings itself up to date whenever the platform is entered (Hal_Yield,
 * Hal_Present_Routine, Hal_Map_Physical, Lcd_Read_Scanout, Lcd_Frames):
 *   - VIDCON1 (0x04) bits 13-14 are nonzero during the vertical blank, the last eighth of each
 *     frame period of the monotonic clock, and 0 otherwise;
 *   - VIDTCON2 (0x10) holds the panel size: bits 0-10 width - 1, bits 11-21 height - 1;
 *   - the screen shows, while VIDCON0 (0x00) bits 0-1 are both set, buffer B when WINCON0 (0x14)
 *     bit 23 is set and buffer A otherwise, starting at the physical address in VIDW00ADD0B1
 *     (0x68) or VIDW00ADD0B0 (0x64), rows VIDW00ADD2B1 (0x98) or VIDW00ADD2B0 (0x94) bytes apart,
 *     RGB565 pixels.
 * Registers are 32-bit words; whoever maps them reads and writes each with one 32-bit access.
 *
 * Calls returning int32_t without a stated meaning return 1 on success and 0 on failure. */
#ifndef PLATFORM_HAL_H
#define PLATFORM_HAL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The processor-information control and the layout of its 576-byte answer: a version word, the
 * core name (40 UTF-16 units at byte 2), the core revision, the processor name (40 UTF-16 units,
 * NUL-terminated, at byte 84), the rest zero. */
#define HAL_IOCTL_PROCESSOR_INFO 0x01010064u
#define HAL_PROCESSOR_INFO_SIZE 576u
#define HAL_PROCESSOR_NAME_OFFSET 84u
#define HAL_PROCESSOR_NAME_UNITS 40u

/* The simulated board's controller. */
#define HAL_LCD_REGISTERS_PHYSICAL 0x4C800000u
#define HAL_LCD_REGISTERS_SIZE 316u

/* Answers HAL_IOCTL_PROCESSOR_INFO into `out` (at least 576 bytes; exactly 576 are written) and
 * sets *returned (may be null) to 576; 0 for another code, a null or short output (*returned
 * then 0). */
int32_t Hal_Get_Processor_Info(uint32_t code, void* out, uint32_t out_size, uint32_t* returned);

/* Maps `size` bytes of physical registers at `physical`, uncached, read-write; null when they
 * cannot be mapped: on the simulated board only addresses inside the controller's register block;
 * on real hardware any range up to 1 MiB. */
void* Hal_Map_Physical(uint64_t physical, size_t size);
/* Gives back a mapping by the address Hal_Map_Physical returned. */
int32_t Hal_Unmap_Physical(void* address);

/* `size` bytes of physically contiguous, uncached memory whose physical address (written to
 * *physical) is a multiple of alignment_mask + 1; alignment_mask must be 2^k - 1 (k <= 30).
 * Null (and *physical untouched) for a size of 0 or above the budget, a bad mask, a null
 * `physical`, or when the memory is not there. The memory is zero on the simulated board. */
void* Hal_Alloc_Physical(size_t size, uint32_t alignment_mask, uint64_t* physical);
/* Gives back memory by the address Hal_Alloc_Physical returned. */
int32_t Hal_Free_Physical(void* address);

/* Gives the processor to other threads between polls of a status register. On the simulated
 * board it waits at most a sixteenth of a frame period, less when the vertical blank begins sooner. */
void Hal_Yield(void);
/* The routine the LCD driver calls, with 4, at the start of each active present. It changes
 * nothing on real hardware; on the simulated board it is an entry like the others. */
void Hal_Present_Routine(int32_t value);

/* What the simulated screen shows now, as Win_Read_Client_Pixels reads a window: `argb` gets
 * width x height pixels, top row first, each RGB565 pixel widened to 0xFFRRGGBB by repeating the
 * top bits of each channel. width and height must equal the panel size. -1 for a null buffer, a
 * size that differs, output stopped, or a shown buffer that does not lie wholly inside memory the
 * board gave out (nothing outside it is read); else 0. */
int32_t Lcd_Read_Scanout(uint32_t* argb, int32_t width, int32_t height);
/* How many times the simulated screen has changed the buffer it shows (WINCON0 bit 23), as seen at
 * the entries above. A driver flips once per present and enters the platform before its next flip,
 * so when the count has risen by 2 since some moment, a frame composed after that moment is shown. */
int32_t Lcd_Frames(void);
/* Another party reprograms the simulated controller: writes the start registers of buffers A and
 * B (VIDW00ADD0B0 and VIDW00ADD0B1). */
void Lcd_Sim_Reprogram(uint32_t start_a, uint32_t start_b);

#ifdef __cplusplus
}
#endif

#endif
