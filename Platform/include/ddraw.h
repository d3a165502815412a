/* DDRAW: the platform's built-in "DDraw.DLL" module. Core_Load_Library finds it by that name (after
 * any module registered under the same name) and its one entry "DirectDrawCreate" makes a
 * DirectDraw object: a binary object whose first word points at its table of operations.
 *
 * The screen. The primary surface is the whole screen (PC_Get_Screen_Width x _Height, read when
 * the primary is made). It has no memory of its own: it is shown through the window given to
 * SetCooperativeLevel, whose client area shows the screen's rectangle at the window's screen
 * position (Win_Client_To_Screen). What lands on the primary outside that rectangle is not kept.
 * Headless windows sit where Win_Set_Window_Position put them (0, 0 at first), so what a test
 * presents is read back with Win_Read_Client_Pixels; an SDL window stands for the device's
 * screen and sits at 0, 0, and the window layer shows its client pixels on its next present.
 *
 * Two ways to present (VFW_DDRAW_FLIP, read when a primary is made):
 *   "1" (default)  flip mode: the primary has an attached back buffer (GetAttachedSurface with
 *                  DDRAW_CAPS_BACK_BUFFER). Flip swaps the memory of the front and back buffers
 *                  and shows the new front on the window.
 *   "0"            copy mode: no attached back buffer; BltFast of an off-screen surface onto the
 *                  primary at a screen point shows it on the window.
 * Display mode (VFW_DDRAW_MODE, read by DirectDrawCreate): "565" (default), "555" or "888"; the
 * primary's pixel format says which. Surfaces of the 16-bit modes keep 16-bit pixels (the window
 * layer shows them as RGB565); in "888" only the primary can be made, without a back buffer.
 * Invalid values of either setting are reported once through PC_Report and the default used.
 *
 * Lost surfaces: Ddraw_Lose_Surfaces marks every surface lost, as the exclusive screen taken by
 * another party would. A lost surface refuses Lock, Flip and BltFast with DDRAW_E_SURFACE_LOST
 * until Restore (the primary's Restore also restores its back buffer); its pixels are kept.
 *
 * All operations may be called from any thread; one lock guards the module's state (not the
 * pixels of a locked surface, which belong to the locker until Unlock). Pointers given as
 * surfaces (the source of BltFast, the target of Flip) are checked against the live surfaces
 * before use; the object and surface a call is made on must be live (as for any binary object). */
#ifndef PLATFORM_DDRAW_H
#define PLATFORM_DDRAW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- result codes ---- */
#define DDRAW_OK 0
#define DDRAW_E_SURFACE_LOST ((int32_t)0x887601C2)
#define DDRAW_E_INVALID_PARAMS ((int32_t)0x80070057)
#define DDRAW_E_OUT_OF_MEMORY ((int32_t)0x8007000E)
#define DDRAW_E_NO_INTERFACE ((int32_t)0x80004002)
#define DDRAW_E_NO_AGGREGATION ((int32_t)0x80040110)
#define DDRAW_E_INVALID_OBJECT ((int32_t)0x88760082)
#define DDRAW_E_INVALID_RECT ((int32_t)0x88760096)
#define DDRAW_E_NOT_FOUND ((int32_t)0x887600FF)
#define DDRAW_E_NOT_FLIPPABLE ((int32_t)0x8876014A)
#define DDRAW_E_SURFACE_BUSY ((int32_t)0x887601AE)
#define DDRAW_E_NOT_LOCKED ((int32_t)0x88760248)
#define DDRAW_E_CANNOT_LOCK ((int32_t)0x887601B8)
#define DDRAW_E_NO_COOPERATIVE_LEVEL ((int32_t)0x88760212)
#define DDRAW_E_PRIMARY_EXISTS ((int32_t)0x88760234)
#define DDRAW_E_INVALID_PIXEL_FORMAT ((int32_t)0x88760091)
#define DDRAW_E_UNSUPPORTED_MODE ((int32_t)0x8876024E)

/* ---- SetCooperativeLevel flags ---- */
#define DDRAW_LEVEL_FULL_SCREEN 0x01u
#define DDRAW_LEVEL_NORMAL 0x08u
#define DDRAW_LEVEL_EXCLUSIVE 0x10u

/* ---- surface description: which fields are valid ---- */
#define DDRAW_SD_CAPS 0x00000001u
#define DDRAW_SD_HEIGHT 0x00000002u
#define DDRAW_SD_WIDTH 0x00000004u
#define DDRAW_SD_PITCH 0x00000008u
#define DDRAW_SD_BACK_BUFFER_COUNT 0x00000020u
#define DDRAW_SD_SURFACE 0x00000800u
#define DDRAW_SD_PIXEL_FORMAT 0x00001000u

/* ---- surface capabilities ---- */
#define DDRAW_CAPS_BACK_BUFFER 0x00000004u
#define DDRAW_CAPS_COMPLEX 0x00000008u
#define DDRAW_CAPS_FLIP 0x00000010u
#define DDRAW_CAPS_FRONT_BUFFER 0x00000020u
#define DDRAW_CAPS_OFF_SCREEN 0x00000040u
#define DDRAW_CAPS_PRIMARY 0x00000200u

/* ---- pixel format flags ---- */
#define DDRAW_PF_RGB 0x00000040u

/* ---- Lock, Flip and BltFast flags (all accepted; the module never has to wait) ---- */
#define DDRAW_LOCK_WAIT 0x00000001u
#define DDRAW_FLIP_WAIT 0x00000001u
#define DDRAW_BLTFAST_WAIT 0x00000010u

typedef struct DdrawRect {
    int32_t left, top, right, bottom; /* right and bottom exclusive */
} DdrawRect;

typedef struct DdrawColorKey {
    uint32_t low, high;
} DdrawColorKey;

/* 32 bytes. */
typedef struct DdrawPixelFormat {
    uint32_t size; /* 32 */
    uint32_t flags;
    uint32_t four_cc;
    uint32_t bit_count;
    uint32_t red_mask;
    uint32_t green_mask;
    uint32_t blue_mask;
    uint32_t alpha_mask;
} DdrawPixelFormat;

/* The surface description. Byte offsets on 32-bit targets (108 bytes):
 *   0 size, 4 flags, 8 height, 12 width, 16 pitch (bytes per row), 20 back buffer count,
 *   24 refresh rate, 28 alpha bit depth, 32 reserved, 36 surface (pixel pointer),
 *   40 four colour keys of 8 bytes, 72 pixel format (32 bytes), 104 capabilities.
 * On 64-bit targets the pixel pointer is 8 bytes at offset 40 (4 bytes of padding before it), so
 * the colour keys start at 48, the pixel format at 80, the capabilities at 112, and the record
 * is 120 bytes. `size` must always be sizeof(DdrawSurfaceDesc) (DDRAW_SURFACE_DESC_SIZE). */
typedef struct DdrawSurfaceDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    int32_t pitch;
    uint32_t back_buffer_count;
    uint32_t refresh_rate;
    uint32_t alpha_bit_depth;
    uint32_t reserved;
    void* surface;
    DdrawColorKey dest_overlay_key;
    DdrawColorKey dest_blt_key;
    DdrawColorKey src_overlay_key;
    DdrawColorKey src_blt_key;
    DdrawPixelFormat pixel_format;
    uint32_t caps;
} DdrawSurfaceDesc;

#define DDRAW_SURFACE_DESC_SIZE ((uint32_t)sizeof(DdrawSurfaceDesc))

/* The module's entry "DirectDrawCreate": `driver` must be null (the one display) and `outer`
 * null (no aggregation). *object receives a DirectDraw object with one reference, or null.
 * DDRAW_OK, DDRAW_E_INVALID_PARAMS (null object, a driver id), DDRAW_E_NO_AGGREGATION,
 * DDRAW_E_OUT_OF_MEMORY. */
typedef int32_t (*DDRAW_CREATE)(const void* driver, void** object, void* outer);

/* ---- for tests and tools ---- */
/* Marks every live surface lost. Returns how many were marked. */
int32_t Ddraw_Lose_Surfaces(void);
/* Frames shown so far in this process: successful Flips plus successful BltFasts onto a primary.
 * When it has risen by 2 since some moment, a complete present finished after that moment. */
int32_t Ddraw_Frames(void);
typedef struct DdrawStats {
    int32_t locks, unlocks, flips, blts, restores; /* successful calls so far */
} DdrawStats;
/* Counts of successful calls in this process; 0, or -1 for a null record. */
int32_t Ddraw_Get_Stats(DdrawStats* stats);
/* What the screen shows now: the client pixels of the window the newest live primary is shown
 * through, with the contract of Win_Read_Client_Pixels (width and height must equal that
 * window's client size). 0, or -1 when there is no primary or the read-back refuses. */
int32_t Ddraw_Read_Primary(uint32_t* argb, int32_t width, int32_t height);

#ifdef __cplusplus
}

/* The operation tables, in slot order. Every operation returns a result code above, except
 * AddRef and Release, which return the new reference count. */
class DdrawSurface;

class DdrawObject {
public:
    /* 0: no interfaces besides this one are offered: *out = null and DDRAW_E_NO_INTERFACE
     * (DDRAW_E_INVALID_PARAMS for a null out). */
    virtual int32_t QueryInterface(const void* iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;   /* 1 */
    virtual uint32_t Release() = 0;  /* 2 */
    /* 3: `window` must be a window of the window layer; flags are DDRAW_LEVEL_*. The primary is
     * shown through that window. DDRAW_E_INVALID_PARAMS for a bad window or flags of 0. */
    virtual int32_t SetCooperativeLevel(uintptr_t window, uint32_t flags) = 0;
    /* 4: `desc` (size and flags set) asks for DDRAW_CAPS_PRIMARY (no width or height; one per
     * object) or an off-screen surface of width x height (1 .. WIN_MAX_SIDE; DDRAW_SD_WIDTH and
     * _HEIGHT set, an optional 16-bit pixel format that must equal the display's). *out gets the
     * surface with one reference, or null. Refusals: DDRAW_E_INVALID_PARAMS,
     * DDRAW_E_NO_COOPERATIVE_LEVEL, DDRAW_E_PRIMARY_EXISTS, DDRAW_E_INVALID_PIXEL_FORMAT,
     * DDRAW_E_UNSUPPORTED_MODE, DDRAW_E_NO_AGGREGATION, DDRAW_E_OUT_OF_MEMORY. */
    virtual int32_t CreateSurface(DdrawSurfaceDesc* desc, DdrawSurface** out, void* outer) = 0;

protected:
    ~DdrawObject() = default;
};

class DdrawSurface {
public:
    virtual int32_t QueryInterface(const void* iid, void** out) = 0;  /* 0, as the object's */
    virtual uint32_t AddRef() = 0;                                     /* 1 */
    virtual uint32_t Release() = 0;                                    /* 2 */
    /* 3: fills `desc` (its size must be set): size, pitch, pixel format, capabilities. */
    virtual int32_t GetSurfaceDesc(DdrawSurfaceDesc* desc) = 0;
    /* 4: the attached surface with the capabilities asked (the primary's back buffer in flip
     * mode), with a new reference; DDRAW_E_NOT_FOUND when there is none. */
    virtual int32_t GetAttachedSurface(uint32_t caps, DdrawSurface** out) = 0;
    virtual int32_t IsLost() = 0;   /* 5: DDRAW_OK or DDRAW_E_SURFACE_LOST */
    virtual int32_t Restore() = 0;  /* 6: no longer lost */
    /* 7: locks the surface (or `rect` of it) for the caller: desc->surface points at the first
     * pixel, desc->pitch gives the row pitch in bytes. The primary has no memory to lock
     * (DDRAW_E_CANNOT_LOCK); a locked surface refuses with DDRAW_E_SURFACE_BUSY. */
    virtual int32_t Lock(const DdrawRect* rect, DdrawSurfaceDesc* desc, uint32_t flags, uintptr_t event) = 0;
    virtual int32_t Unlock(const DdrawRect* rect) = 0;  /* 8: DDRAW_E_NOT_LOCKED when not locked */
    /* 9: on a primary with a back buffer: `target` null or that back buffer. */
    virtual int32_t Flip(DdrawSurface* target, uint32_t flags) = 0;
    /* 10: copies `rect` of `src` (null: all of it; it must lie inside src) to (x, y) of this
     * surface, clipped to this surface (the screen, for the primary). `src` must be another live
     * surface with memory. */
    virtual int32_t BltFast(int32_t x, int32_t y, DdrawSurface* src, const DdrawRect* rect, uint32_t flags) = 0;

protected:
    ~DdrawSurface() = default;
};

#endif /* __cplusplus */

#endif
