/* vfw.h: the public C interface of the QRN06 graphics engine.
 *
 * A host starts the engine, creates regions (rectangles of the screen it owns), attaches them to
 * layers as canvases, paints them from callbacks that run on the engine's worker threads, and the
 * engine composes the layers once per display frame.
 *
 * Every export is reachable by name and by its ordinal through VFW_Get_Proc_By_Ordinal. Exports
 * return 0 on success or one of the VFW_E_* codes below; creation exports return a pointer or null.
 * This header declares exactly the exports that the library serves today.
 */
#ifndef VFW_H
#define VFW_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VFW_BUILDING_LIBRARY)
#    define VFW_API __declspec(dllexport)
#  else
#    define VFW_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define VFW_API __attribute__((visibility("default")))
#else
#  define VFW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- result codes shared by all exports ---- */
#define VFW_OK 0
#define VFW_E_HANDLE (-1)        /* bad handle, no such group or layer, canvas without painter or style */
#define VFW_E_NO_MEMORY (-3)     /* out of memory */
#define VFW_E_NOT_STARTED (-5)   /* engine not started, or a component it needs is missing */
#define VFW_E_NO_COLOR (-10)     /* no free colour-table entry */

/* ---- opaque handles ---- */
typedef struct Region Region;             /* a rectangle of the screen owned by the host */
typedef struct Canvas Canvas;             /* a region attached to one layer */
typedef struct VfwComponent VfwComponent; /* an engine component (e.g. a thread object) */

/* The region value that stands for all regions in the update exports. */
#define VFW_ALL_REGIONS ((Region*)(intptr_t)-1)

/* ---- callbacks ---- */
/* Paints a canvas; called on the worker thread of the canvas's layer group. */
typedef int32_t (*PaintCallback)(Canvas* canvas, int32_t user_data, int32_t code);
/* Called once a layer command has taken effect on the screen. */
typedef void (*LayerCompletion)(int32_t user_data, int32_t argument, int32_t tag);

/* ---- host records (fields in order, natural alignment) ---- */
typedef struct CanvasSpec {
    PaintCallback paint;   /* paint callback */
    int32_t layer_id;      /* chooses the layer group by hundreds */
    int32_t user_data;     /* passed back to the callback */
    uint8_t flags;         /* bit 1: attach only updates the user data of an existing canvas */
    uint8_t padding[3];
} CanvasSpec;

typedef struct CanvasSpecList {
    int32_t count;
    CanvasSpec* specs;
} CanvasSpecList;

typedef struct ColorTableEntry {
    int32_t painter_index;
    int32_t color;         /* 0xAARRGGBB, or a direct-index value */
    uint8_t state;         /* 0 free, 1 shared, 2 private, 3 direct index 1, 4 direct index 0 */
    uint8_t padding[3];
} ColorTableEntry;

typedef struct ColorTable {
    int32_t capacity;      /* number of entries */
    int32_t used;          /* used count */
    int32_t palette;       /* palette number, -1 while none */
    ColorTableEntry* entries;
} ColorTable;

typedef struct TextContext {
    void* face;            /* font engine of the face (not referenced) */
    uint16_t text_index;   /* text colour as a palette index */
    uint16_t back_index;   /* background colour index */
    uint16_t reserved8;
    uint8_t reserved10;
    uint8_t reserved11;
    uint8_t scale;         /* measuring scale 0..5 */
    uint8_t flags;         /* bits 0-3 effect, 0x20 outlined box, 0x40 filled box */
    uint8_t unused14[2];
    uint32_t text_color;   /* 0xAARRGGBB */
    uint32_t outline_color;
    uint32_t box_color;
    uint32_t shadow_color;
    const void* codec;     /* text operations of the encoding */
    uint32_t direction;    /* 2 horizontal, 1 vertical */
} TextContext;

#if UINTPTR_MAX == 0xFFFFFFFFu && defined(__cplusplus)
static_assert(sizeof(CanvasSpec) == 16, "CanvasSpec is 16 bytes on the device");
static_assert(sizeof(CanvasSpecList) == 8, "CanvasSpecList is 8 bytes on the device");
static_assert(sizeof(ColorTable) == 16, "ColorTable is 16 bytes on the device");
static_assert(sizeof(ColorTableEntry) == 12, "a ColorTable entry is 12 bytes on the device");
static_assert(sizeof(TextContext) == 40, "TextContext is 40 bytes on the device");
#elif UINTPTR_MAX == 0xFFFFFFFFu && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(CanvasSpec) == 16, "CanvasSpec is 16 bytes on the device");
_Static_assert(sizeof(CanvasSpecList) == 8, "CanvasSpecList is 8 bytes on the device");
_Static_assert(sizeof(ColorTable) == 16, "ColorTable is 16 bytes on the device");
_Static_assert(sizeof(ColorTableEntry) == 12, "a ColorTable entry is 12 bytes on the device");
_Static_assert(sizeof(TextContext) == 40, "TextContext is 40 bytes on the device");
#endif

/* ---- binding by ordinal ---- */
/* The function served under that ordinal, or null when the library serves none. */
VFW_API void* VFW_Get_Proc_By_Ordinal(uint32_t ordinal);

/* ---- exports ---- */
/* Returns 0 and does nothing (ordinals 22, 23, 49, 52, 53, 71, 75, 76, 85, 105-108, 152, 154). */
VFW_API int32_t VFW_Nop(void);
/* Does nothing and returns its first argument (ordinal 155). */
VFW_API int32_t VFW_Empty(int32_t value);
/* Writes 29, 38, 10, 20, 32, 7 into info[0..5] (ordinal 24). -1 for a null pointer. */
VFW_API int32_t VFW_Get_Info(int32_t ignored, int32_t* info);
/* *area = (right - left) * (bottom - top), wrapping at 32 bits (ordinal 74). -1 for a null pointer. */
VFW_API int32_t VFW_Rect_Area(Canvas* ignored, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t* area);
/* Sets a thread component's option value (ordinal 142). -1 for a null or -1 handle. */
VFW_API int32_t VFW_Set_Thread_Option(VfwComponent* thread, int32_t option);

/* ---- device configuration ----
 * These three answer with the engine's component result codes: 0, 0x80000007 (already loaded),
 * 0x80000002 (not loaded), 0x80000008 (no memory). */
/* Reads gmi.conf (or the built-in description) and builds the displays (ordinal 164). */
VFW_API int32_t VFW_Load_Device_Config(void);
/* The loaded configuration with a new reference the caller releases (ordinal 165). */
VFW_API int32_t VFW_Get_Device_Config(VfwComponent** config);
/* Releases the configuration, its displays, screen devices and drivers (ordinal 166). */
VFW_API int32_t VFW_Free_Device_Config(void);

#ifdef __cplusplus
}
#endif

#endif /* VFW_H */
