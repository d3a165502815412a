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

/* How text looks; the host allocates it, VFW_Init_Text_Context fills it. On the 32-bit device the
 * record is 40 bytes: face 0, text_index 4, back_index 6, reserved8 8, reserved10 10, reserved11 11,
 * scale 12, flags 13, text_color 16, outline_color 20, box_color 24, shadow_color 28, codec 32,
 * direction 36. A 64-bit build keeps the order with 8-byte pointers and natural alignment: face 0,
 * text_index 8, back_index 10, reserved8 12, reserved10 14, reserved11 15, scale 16, flags 17,
 * text_color 20, outline_color 24, box_color 28, shadow_color 32, codec 40, direction 48, 56 bytes
 * in all. Defaults: text_index 0x403, back_index 0x400, reserved8 0x402, scale 0, flags 0,
 * text_color 3, outline_color 0, box_color 2, shadow_color 2, direction 2. */
typedef struct TextContext {
    void* face;            /* font engine of the face (not referenced) */
    uint16_t text_index;   /* text colour as a palette index */
    uint16_t back_index;   /* background colour index */
    uint16_t reserved8;
    uint8_t reserved10;
    uint8_t reserved11;
    uint8_t scale;         /* measuring scale 0..5: 1 halves both axes, 2 halves x, 3 doubles y,
                              4 doubles x, 5 doubles both; others measure nothing */
    uint8_t flags;         /* bits 0-3 effect (0 none, 1 shadow, 2 or 3 outline, others: characters
                              not drawn), 0x20 outlined box, 0x40 filled box (wins) */
    uint8_t unused14[2];
    uint32_t text_color;   /* 0xAARRGGBB */
    uint32_t outline_color;
    uint32_t box_color;
    uint32_t shadow_color;
    const void* codec;     /* text operations of the encoding */
    uint32_t direction;    /* 2 horizontal, 1 vertical: measuring tests bit 0, drawing bit 1 */
} TextContext;

/* An image item of an image run (ordinals 135-138, 143). The host fills these records; the engine
 * copies each into an item of its own and hands the item back. On the 32-bit device the record is
 * 36 bytes: data 0, width 4, height 8, kind 12, offset_x 16, offset_y 17, foreground 18, colors 20,
 * next 24, reserved 28-35. A 64-bit build keeps the order with 8-byte pointers and natural alignment:
 * data 0, width 8, height 12, kind 16, offset_x 20, offset_y 21, foreground 22, colors 24, next 32,
 * reserved 40-47, 48 bytes in all. */
typedef struct ImageRun {
    const void* data;       /* pixels, rows packed as the kind's bitmap export reads them */
    int32_t width;          /* pixels, not negative */
    int32_t height;
    int32_t kind;           /* VFW_IMAGE_RUN_* */
    int8_t offset_x;        /* from the position the run is drawn at */
    int8_t offset_y;
    uint16_t foreground;    /* VFW_IMAGE_RUN_MONO: colour index of the set bits */
    ColorTable* colors;     /* installed on the canvas while the item draws, when not null */
    struct ImageRun* next;  /* the item drawn after this one, or null */
    int32_t reserved[2];
} ImageRun;

#define VFW_IMAGE_RUN_MONO 0   /* one bit, clear bits transparent (as VFW_Draw_Mono_Bitmap_Transparent) */
#define VFW_IMAGE_RUN_4BIT 1   /* as VFW_Draw_Bitmap4 */
#define VFW_IMAGE_RUN_8BIT 2   /* as VFW_Draw_Bitmap8 */
#define VFW_IMAGE_RUN_32BIT 3  /* as VFW_Draw_Bitmap32 */

#if UINTPTR_MAX == 0xFFFFFFFFu && defined(__cplusplus)
static_assert(sizeof(CanvasSpec) == 16, "CanvasSpec is 16 bytes on the device");
static_assert(sizeof(CanvasSpecList) == 8, "CanvasSpecList is 8 bytes on the device");
static_assert(sizeof(ColorTable) == 16, "ColorTable is 16 bytes on the device");
static_assert(sizeof(ColorTableEntry) == 12, "a ColorTable entry is 12 bytes on the device");
static_assert(sizeof(TextContext) == 40, "TextContext is 40 bytes on the device");
static_assert(sizeof(ImageRun) == 36, "an image item is 36 bytes on the device");
#elif UINTPTR_MAX == 0xFFFFFFFFu && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(CanvasSpec) == 16, "CanvasSpec is 16 bytes on the device");
_Static_assert(sizeof(CanvasSpecList) == 8, "CanvasSpecList is 8 bytes on the device");
_Static_assert(sizeof(ColorTable) == 16, "ColorTable is 16 bytes on the device");
_Static_assert(sizeof(ColorTableEntry) == 12, "a ColorTable entry is 12 bytes on the device");
_Static_assert(sizeof(TextContext) == 40, "TextContext is 40 bytes on the device");
_Static_assert(sizeof(ImageRun) == 36, "an image item is 36 bytes on the device");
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

/* ---- start-up, regions ---- */
/* Starts the engine from the device configuration and layermanager.xml (ordinal 1). 0, or -5 when
 * the configuration cannot be loaded or no display driver opens; nothing is left behind then. */
VFW_API int32_t VFW_Init(void);
/* Stops the engine: every worker and the presentation thread end (ordinal 2). -5 when not started. */
VFW_API int32_t VFW_Exit(void);
/* A region of the screen; each value is checked against the screen size on its own (ordinal 1003). */
VFW_API Region* VFW_Create_Region(int32_t x, int32_t y, int32_t width, int32_t height, int32_t user_value);
/* A region over a layer's on-screen rectangle (ordinal 3). */
VFW_API Region* VFW_Create_Layer_Region(int32_t group, uint32_t layer, int32_t user_value);
/* Deletes a region and all its canvases (ordinal 4). */
VFW_API int32_t VFW_Delete_Region(Region* region);
/* Screen width and height (ordinal 19). */
VFW_API int32_t VFW_Get_Screen_Size(int32_t* width, int32_t* height);
/* Writes the rectangle and returns the region's user value; -1 for a bad region (ordinal 20). */
VFW_API int32_t VFW_Get_Region_Rect(Region* region, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
/* Writes width and height and returns the region's user value (ordinal 21). */
VFW_API int32_t VFW_Get_Region_Size(Region* region, int32_t* width, int32_t* height);

/* ---- canvases and targets ---- */
/* Layer groups, by index, and the layer ids that choose them: */
#define VFW_GROUP_CURSOR 0 /* layer ids 400 and above */
#define VFW_GROUP_FIXED 1  /* 300..399 */
#define VFW_GROUP_GUIDE 2  /* 200..299 */
#define VFW_GROUP_ASSIST 3 /* 100..199 */
#define VFW_GROUP_VIEW 4   /* below 100 */
/* Creates a canvas for each CanvasSpec of the list (ordinal 5). */
VFW_API int32_t VFW_Attach_Region(Region* region, const CanvasSpecList* specs, ColorTable* colors);
/* Removes the canvases the list names, cancelling and waiting for paints in progress (ordinal 6). */
VFW_API int32_t VFW_Detach_Region(Region* region, const CanvasSpecList* specs, int32_t ignored);
/* Target 0..2: the layers of the canvas's group; 3..12: offscreen slots (ordinal 148). This and
 * VFW_Select_Buffer rebind the group worker's painter: call them from the canvas's paint callback. */
VFW_API int32_t VFW_Select_Target(Canvas* canvas, int32_t target);
VFW_API int32_t VFW_Get_Target(Canvas* canvas); /* ordinal 149 */
/* Buffer 0 when which is 3, else buffer 1 (ordinal 153). */
VFW_API int32_t VFW_Select_Buffer(Canvas* canvas, int32_t ignored, int32_t which);
VFW_API int32_t VFW_Push_Palette(Canvas* canvas, ColorTable* colors); /* ordinal 28 */
VFW_API int32_t VFW_Pop_Palette(Canvas* canvas);                      /* ordinal 29 */
/* An offscreen slot in the pixel format of the group's layer 0; *target gets 3..12 (ordinal 150). */
VFW_API int32_t VFW_Create_Offscreen(int32_t group, int32_t width, int32_t height, int32_t* target);
VFW_API int32_t VFW_Create_Offscreen_2(int32_t group, int32_t ignored, int32_t width, int32_t height,
                                       uint8_t* target); /* ordinal 13 */
VFW_API int32_t VFW_Delete_Offscreen(int32_t target); /* ordinal 15 */

/* ---- repaint requests ---- */
#define VFW_UPDATE_CANCEL_CALL 0x0001 /* a cancelled canvas gets one more call with code 3 */
#define VFW_UPDATE_PARTIAL 0x007F     /* any of these: clip not reset, no followers */
#define VFW_UPDATE_HIDDEN 0x0080      /* FIXED: paint the hidden buffer, then show it */
#define VFW_UPDATE_CODE2 0x0200       /* call with code 2 instead of 1 */
#define VFW_UPDATE_COPY 0x0400        /* with 0x0080: copy the shown buffer first, paint only these */
#define VFW_UPDATE_SYNC 0x8000        /* wait until painted (and, in FIXED, shown) */
/* Requests repaints (ordinal 7). Region may be VFW_ALL_REGIONS; a null list repaints FIXED fully. */
VFW_API int32_t VFW_Update_Region(Region* region, const CanvasSpecList* specs, int32_t flags);
/* Bit 0 of flag set: updates of these canvases are disabled; clear: enabled (ordinal 8). */
VFW_API int32_t VFW_Lock_Region_Update(Region* region, const CanvasSpecList* specs, int32_t flag);
/* begin 1 starts a batch, anything else ends it and paints what it held (ordinal 9). */
VFW_API int32_t VFW_Batch_Region_Update(Region* region, int32_t begin, int32_t ignored);
/* Composition waits until each masked layer got a command, at most about 500 ms (ordinal 173). */
VFW_API int32_t VFW_Hold_Display(int32_t mask);
/* A 32-bit BMP of the screen (ordinal 158); free it with VFW_Free_Capture (ordinal 159). */
VFW_API int32_t VFW_Capture_Screen(uint8_t** buffer, int32_t* size);
VFW_API int32_t VFW_Free_Capture(uint8_t* buffer);

/* ---- layers ---- */
/* Moves the viewport origin; y uses its low 16 bits, signed (ordinal 10). */
VFW_API int32_t VFW_Set_Layer_Origin(int32_t user_data, int32_t group, uint32_t layer, int32_t x, int32_t y,
                                     LayerCompletion done, int32_t which);
/* Scrolls the viewport by (step x, step y) every `period` frames, `count` times (ordinal 11). */
VFW_API int32_t VFW_Scroll_Layer(int32_t user_data, int32_t group, uint32_t layer, float step_x, float step_y,
                                 int32_t period, int32_t count, LayerCompletion done, int32_t argument);
/* Moves the viewport at once and starts a scroll; group_layer = group * 256 + layer (ordinal 12). */
VFW_API int32_t VFW_Jump_Scroll_Layer(int32_t x, int32_t y, float step_x, float step_y, int32_t count,
                                      int32_t group_layer, int32_t which);
VFW_API int32_t VFW_Show_Assist_Layers(int32_t show, int32_t ignored); /* ordinal 14 */
/* Viewport origin, origin + region size, and kind 4 when buffer 1 is shown, else 3 (ordinal 16). */
VFW_API int32_t VFW_Get_Region_Layer_Rect(Region* region, int32_t group, uint32_t layer, int16_t* x, int16_t* y,
                                          int16_t* right, int16_t* bottom, int32_t* kind);
VFW_API int32_t VFW_Get_Layer_Size(int32_t ignored, int32_t group, uint32_t layer, int16_t* width,
                                   int16_t* height); /* ordinal 17 */
VFW_API int32_t VFW_Show_Layer(int32_t ignored, int32_t group, uint32_t layer, int32_t show); /* ordinal 147 */
VFW_API int32_t VFW_Push_Frame_Period(int32_t period, int32_t ignored1, int32_t ignored2);   /* ordinal 160 */
VFW_API int32_t VFW_Pop_Frame_Period(int32_t ignored1, int32_t ignored2, int32_t ignored3);  /* ordinal 161 */
VFW_API int32_t VFW_Resume_Display(int32_t ignored1, int32_t ignored2, int32_t ignored3);    /* ordinal 162 */
VFW_API int32_t VFW_Suspend_Display(int32_t ignored1, int32_t ignored2, int32_t ignored3);   /* ordinal 163 */
VFW_API int32_t VFW_Set_Present_Mode(int32_t mode, int32_t group, uint32_t layer);          /* ordinal 167 */
/* Shows that rectangle of the FIXED window layer at the same place on the screen (ordinal 168). */
VFW_API int32_t VFW_Show_Fixed_Rect(int32_t ignored, int32_t x, int32_t y, int32_t width, int32_t height);
VFW_API int32_t VFW_Show_Fixed_Region(Region* region); /* ordinal 169 */
VFW_API int32_t VFW_Set_Layer_Position(int32_t group, uint32_t layer, int32_t x, int32_t y,
                                       int32_t which); /* ordinal 170 */
VFW_API int32_t VFW_Set_Layer_Viewport(int32_t group, uint32_t layer, int32_t x, int32_t y, int32_t width,
                                       int32_t height); /* ordinal 172 */
VFW_API int32_t VFW_Get_Layer_Position(int32_t ignored, int32_t group, uint32_t layer, int16_t* x,
                                       int16_t* y); /* ordinal 175 */
/* which 1 or 2: the plane count as an int32; 3: the driver name (ordinal 1002). */
VFW_API int32_t VFW_Get_Display_Info(int32_t which, void* buffer, int32_t length);

/* ---- colour tables ---- */
/* A host colour table's entries are filled with palette entries of the engine's palettes. Null tables,
 * tables without entries or with a negative capacity are refused (-1, or null for ordinal 25). */
VFW_API ColorTable* VFW_Reset_Color_Table(ColorTable* table); /* ordinal 25 */
/* Modes: 1 shared, 2 private, 3 direct index 1, 4 direct index 0, 5 nearest shared colour. Colours
 * below 0x1000000 are made opaque. 0, -10 when no palette entry is free, -1 for another mode, -5
 * without that palette (ordinal 26). */
VFW_API int32_t VFW_Alloc_Color(ColorTable* table, int32_t host, uint32_t color, int32_t mode, int32_t palette);
/* VFW_Alloc_Color with a 16-bit colour widened to 0xAARRGGBB, palette 0 (ordinal 156). */
VFW_API int32_t VFW_Alloc_Color_16(ColorTable* table, int32_t host, uint32_t color, int32_t mode);
/* Releases one entry; the others stay (ordinal 27). */
VFW_API int32_t VFW_Free_Color(ColorTable* table, int32_t host);
/* Releases every entry and empties the table (ordinal 157). */
VFW_API int32_t VFW_Free_Colors(ColorTable* table);
VFW_API int32_t VFW_Get_Color_Count(ColorTable* table, int32_t* count);          /* ordinal 30 */
VFW_API int32_t VFW_Change_Color(ColorTable* table, int32_t host, uint32_t color); /* ordinal 31, private entries */
VFW_API int32_t VFW_Get_Color(ColorTable* table, int32_t host, int32_t* color);   /* ordinal 33 */
/* For each colour, the first used entry (not direct index 0) with the same low 24 bits, else 0
 * (ordinal 34). */
VFW_API int32_t VFW_Find_Colors(ColorTable* table, const uint32_t* colors, uint16_t* results, int32_t count);
VFW_API int32_t VFW_Unsupported_32(void); /* ordinals 32, 35, 36: -5 */

/* ---- drawing on a canvas (inside a paint callback) ---- */
/* Bit 1 of flags clears the canvas's target with the background colour (ordinal 90). */
VFW_API int32_t VFW_Clear(Canvas* canvas, int32_t flags);
/* Drawing colour (ordinal 102) and background colour (ordinal 104), channels 0..255. */
VFW_API int32_t VFW_Set_Color(Canvas* canvas, int32_t r, int32_t g, int32_t b, int32_t a);
VFW_API int32_t VFW_Set_Background_Color(Canvas* canvas, int32_t r, int32_t g, int32_t b, int32_t a);
/* Draws `count` points, given as (x, y, z) triples of 16-bit integers (z ignored), with the drawing
 * colour: as a line strip (ordinal 109) or as a filled polygon (ordinal 111). */
VFW_API int32_t VFW_Draw_Line_Strip(Canvas* canvas, int32_t count, const int16_t* points);
VFW_API int32_t VFW_Fill_Polygon(Canvas* canvas, int32_t count, const int16_t* points);
/* Fills the polygon of `count` points, given as (x, y) pairs of 16-bit integers, by the even-odd
 * rule, both edges included: the corners (0,0) (9,0) (9,9) (0,9) fill 10x10 pixels (ordinal 114).
 * Unlike the triangle fills above, it writes opaque pixels on layers with an alpha bit (ARGB1555)
 * or byte (ARGB8888): the composition shows an ARGB1555 pixel only when its alpha bit is set.
 * 3 to 2559 points are drawn; other counts and null points draw nothing. */
VFW_API int32_t VFW_Fill_Even_Odd(Canvas* canvas, int32_t count, const int16_t* points);
/* As VFW_Draw_Line_Strip, filled as a triangle fan (ordinals 112 and 110, whose last value has no
 * effect) or a quad strip (ordinal 121). Null points or a negative count: VFW_E_HANDLE. */
VFW_API int32_t VFW_Fill_Fan(Canvas* canvas, int32_t count, const int16_t* points);
VFW_API int32_t VFW_Fill_Fan_Ex(Canvas* canvas, int32_t count, const int16_t* points, int32_t ignored);
VFW_API int32_t VFW_Fill_Quad_Strip(Canvas* canvas, int32_t count, const int16_t* points);
/* A line strip through `count` (x, y) pairs of 16-bit integers (ordinal 113). */
VFW_API int32_t VFW_Draw_Line_Strip_Direct(Canvas* canvas, int32_t count, const int16_t* points);

/* ---- painter state on a canvas (inside a paint callback); each keeps the canvas's style in step ---- */
/* Saves (ordinal 80) or restores (ordinal 79) the painter state; the style notes which was last. */
VFW_API int32_t VFW_Pop_State(Canvas* canvas, int32_t ignored, int32_t ignored2);
VFW_API int32_t VFW_Push_State(Canvas* canvas, int32_t ignored, int32_t ignored2);
/* Host capability bits 0x1..0x8000 (higher bits are ignored), handled from 0x1 upward: 0x1 and 0x100
 * pattern fills, 0x4 line stipple, 0x10 smooth lines, 0x20 polygon edges, 0x2000 blending, 0x8000
 * alpha mode; 0x200..0x800 stand for nothing (ordinals 95, 96). */
VFW_API int32_t VFW_Enable_Caps(Canvas* canvas, int32_t mask);
VFW_API int32_t VFW_Disable_Caps(Canvas* canvas, int32_t mask);
/* Feature types 0..3 (ordinals 93, 92); other types: VFW_E_HANDLE. */
VFW_API int32_t VFW_Enable_Feature(Canvas* canvas, int32_t type, int32_t ignored);
VFW_API int32_t VFW_Disable_Feature(Canvas* canvas, int32_t type, int32_t ignored);
/* Line width (ordinal 98) and 16-bit stipple pattern, bit 0 first (ordinal 99). */
VFW_API int32_t VFW_Set_Line_Width(Canvas* canvas, int32_t width, int32_t ignored);
VFW_API int32_t VFW_Set_Line_Stipple(Canvas* canvas, int32_t pattern);
/* Drawing (ordinal 101) and background (ordinal 103) colour by host index: an entry of the canvas's
 * colour table, or a painter index itself with bit 0x400. An index that names nothing: VFW_E_HANDLE. */
VFW_API int32_t VFW_Set_Color_Index(Canvas* canvas, int32_t index);
VFW_API int32_t VFW_Set_Background_Index(Canvas* canvas, int32_t index);
/* Creates `count` empty pattern images into images[0..count-1] (null where one could not be made);
 * they live until VFW_Exit (ordinal 116). */
VFW_API int32_t VFW_Create_Images(Canvas* ignored, int32_t count, int32_t ignored2, void** images);
/* Binds a pattern image made by VFW_Create_Images, or none with null, to the canvas (ordinal 117);
 * any other value: VFW_E_HANDLE. */
VFW_API int32_t VFW_Bind_Pattern(Canvas* canvas, void* pattern, int32_t ignored);
/* Gives the canvas's bound pattern width x height ARGB1555 pixels (ordinal 118); patterned fills use
 * 32x32 of them. */
VFW_API int32_t VFW_Set_Pattern_Pixels(Canvas* canvas, int32_t width, int32_t height, const void* pixels);
/* Start the canvas's vertex array again with `count` (u, v) int32 pairs in its auxiliary stream
 * (ordinal 119) or `count` 0xAARRGGBB colours in its colour stream (ordinal 120). */
VFW_API int32_t VFW_Set_Aux_Array(Canvas* canvas, int32_t count, const int32_t* data);
VFW_API int32_t VFW_Set_Color_Array(Canvas* canvas, int32_t count, const uint32_t* colors);
/* Origin of the canvas's drawing, kept as 16-bit values (ordinal 122), and given to the painter
 * again (ordinal 89). */
VFW_API int32_t VFW_Set_Origin(Canvas* canvas, int32_t x, int32_t y, int32_t ignored);
VFW_API int32_t VFW_Reapply_Origin(Canvas* canvas, int32_t a, int32_t b, int32_t ignored, int32_t ignored2);
/* Offset added to the position of images drawn on the canvas (ordinal 123). */
VFW_API int32_t VFW_Set_Bitmap_Offset(Canvas* canvas, int32_t x, int32_t y);
/* Reserved forwards: they answer as every canvas export does and have no effect (ordinals 81-84, 86-88,
 * 91, 94, 97, 100, 115). */
VFW_API int32_t VFW_Reserved_81(Canvas* canvas, int32_t a, int32_t b);
VFW_API int32_t VFW_Reserved_82(Canvas* canvas, int32_t a, int32_t b, int32_t c);
VFW_API int32_t VFW_Reserved_83(Canvas* canvas, int32_t a, int32_t b, int32_t c);
VFW_API int32_t VFW_Reserved_84(Canvas* canvas, int32_t a, int32_t b, int32_t c, int32_t d);
VFW_API int32_t VFW_Reserved_86(Canvas* canvas, int32_t a);
VFW_API int32_t VFW_Reserved_87(Canvas* canvas, int32_t a);
VFW_API int32_t VFW_Reserved_88(Canvas* canvas, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
VFW_API int32_t VFW_Reserved_91(Canvas* canvas, int32_t a);
VFW_API int32_t VFW_Reserved_94(Canvas* canvas, int32_t a, int32_t b);
VFW_API int32_t VFW_Reserved_97(Canvas* canvas, int32_t a, int32_t b);
VFW_API int32_t VFW_Reserved_100(Canvas* canvas, int32_t a, int32_t b);
VFW_API int32_t VFW_Reserved_115(Canvas* canvas, int32_t a, int32_t b);

/* ---- clip, pens, brushes, styled drawing (inside a paint callback) ----
 * Colour indices are host indices mapped through the canvas's colour table; an index that does not
 * map draws in painter index 0. Point lists are `count` (x, y) pairs of 16-bit integers. Null
 * points, a negative count, a null dash pattern or a null index pair answer -1 and change nothing;
 * so does a canvas without painter, DrawStyle or vertex array. The `mode` arguments are ignored. */
/* Clip rectangle by corners, both included, through the canvas (on layer 0 of FIXED the region's
 * origin is added) (ordinal 57), or straight on the painter (ordinal 58). */
VFW_API int32_t VFW_Set_Clip(Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom);
VFW_API int32_t VFW_Set_Clip_Direct(Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom);
/* Pen: width and colour; a dash pattern other than 0 and 0xFFFF makes it dashed (ordinal 59). */
VFW_API int32_t VFW_Set_Pen(Canvas* canvas, int32_t color, int32_t width, const uint16_t* pattern);
/* Dashed pen with the pattern 0xCCCC (ordinal 60). */
VFW_API int32_t VFW_Set_Pen_Dotted(Canvas* canvas, int32_t color, int32_t width);
/* Polyline with the pen (ordinal 61), or with a temporary pen, the whole style kept (ordinal 62). */
VFW_API int32_t VFW_Stroke_Points(Canvas* canvas, const int16_t* points, int32_t count, int32_t mode);
VFW_API int32_t VFW_Stroke_Points_With(Canvas* canvas, const int16_t* points, int32_t count, int32_t mode,
                                       int32_t color, int32_t width, const uint16_t* pattern);
/* Brush: fill and second colour, 8-byte patterns (null: left as they are), an outline in
 * outline_color unless outline_off is nonzero; second and outline_color use their low 16 bits
 * (ordinal 63). */
VFW_API int32_t VFW_Set_Brush(Canvas* canvas, const uint8_t* pattern1, int32_t fill, const uint8_t* pattern2,
                              int32_t second, int32_t outline_off, int32_t outline_color);
/* VFW_Set_Brush with the patterns 0xAA and 0x55 and the two colours of indices[0..1] (ordinal 72). */
VFW_API int32_t VFW_Set_Brush_Halftone(Canvas* canvas, int32_t ignored1, int32_t ignored2, const uint16_t* indices,
                                       int32_t ignored3, int32_t ignored4, int32_t ignored5, int32_t outline_off,
                                       int32_t outline_color);
/* Even-odd polygon fill with the brush (ordinal 64), or with a temporary brush, the whole style
 * kept: given patterns (ordinal 65), none (ordinal 66), halftone (ordinal 73). */
VFW_API int32_t VFW_Fill_Points(Canvas* canvas, const int16_t* points, int32_t count, int32_t mode);
VFW_API int32_t VFW_Fill_Points_With(Canvas* canvas, const int16_t* points, int32_t count, int32_t mode,
                                     int32_t fill, int32_t outline_off, int32_t outline_color,
                                     const uint8_t* pattern1, const uint8_t* pattern2);
VFW_API int32_t VFW_Fill_Points_Solid_With(Canvas* canvas, const int16_t* points, int32_t count, int32_t mode,
                                           int32_t fill, int32_t outline_off, int32_t outline_color);
VFW_API int32_t VFW_Fill_Points_Halftone_With(Canvas* canvas, const int16_t* points, int32_t count, int32_t mode,
                                              int32_t ignored1, int32_t ignored2, const uint16_t* indices,
                                              int32_t ignored3, int32_t ignored4, int32_t ignored5,
                                              int32_t outline_off, int32_t outline_color);
/* Remembers (x, y) in the style and draws one pixel unless the colour maps to index 0 (ordinal 67). */
VFW_API int32_t VFW_Draw_Point(Canvas* canvas, int32_t x, int32_t y, int32_t color);
/* Fills the rectangle of the corners, both included (ordinal 70). */
VFW_API int32_t VFW_Fill_Rect(Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t color);
/* Copies (left, top)-(right, bottom), right and bottom excluded, to (x, y) within the canvas's
 * target (ordinal 68). */
VFW_API int32_t VFW_Copy_Rect(Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t ignored, int32_t x, int32_t y);
/* Mode 1: copies (sx, sy) of target `other` into the rectangle of the canvas; other modes on layer 0
 * of FIXED copy that rectangle of the canvas to (sx, sy) of `other` instead. -1 when `other` has no
 * surface (ordinal 69). */
VFW_API int32_t VFW_Copy_From_Target(Canvas* canvas, int32_t other, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom, int32_t sx, int32_t sy, int32_t mode);
/* Copies width x height from (sx, sy) of target `source` to (x, y) of target `destination`; -5 when
 * the engine has stopped or the canvas has no group (ordinal 151). */
VFW_API int32_t VFW_Copy_Target(Canvas* canvas, int32_t source, int32_t destination, int32_t sx, int32_t sy,
                                int32_t width, int32_t height, int32_t x, int32_t y);
/* Filled ellipse in the box from (x, y), negative sizes extending left and up (ordinal 48); ellipse
 * and circle outlines around a centre (ordinals 51 and 50). */
VFW_API int32_t VFW_Fill_Ellipse(Canvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height,
                                 int32_t color);
VFW_API int32_t VFW_Draw_Ellipse(Canvas* canvas, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t color);
VFW_API int32_t VFW_Draw_Circle(Canvas* canvas, int32_t x, int32_t y, int32_t radius, int32_t color);

/* ---- images (inside a paint callback) ----
 * A w x h host bitmap drawn with its top-left corner at (x, y) plus the canvas's bitmap offset. Rows
 * are packed: one-bit rows take (w + 7) / 8 bytes, most significant bit first; 4-bit rows
 * (w + 1) / 2 bytes, high nibble first; 16-bit pixels are ARGB1555 words (0 is not drawn), 24-bit
 * pixels R, G, B bytes (black is not drawn) and 32-bit pixels 0xAARRGGBB words (alpha 0 or black
 * is not drawn). Colour indices are host indices of a colour
 * table (bit 0x400: a painter index itself); an index that names no colour gives painter index 0,
 * which these images leave undrawn. The indexed exports (40-46) push the painter state around the
 * call unless the host has pushed it. All answer 0, or -1 for a canvas without painter or style, a
 * null pointer, a negative size or an image larger than 2^31 - 1 bytes (nothing drawn). */
/* One bit per pixel: set bits in the foreground, clear bits in the background (ordinal 40). */
VFW_API int32_t VFW_Draw_Mono_Bitmap(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h,
                                     int32_t foreground, int32_t background);
/* One bit per pixel, clear bits left as they are (ordinal 41). */
VFW_API int32_t VFW_Draw_Mono_Bitmap_Transparent(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w,
                                                 int32_t h, int32_t foreground);
/* 4 bits: pixel value i is host index i of the canvas's colour table (ordinal 42), of `colors`
 * (ordinal 43), or indices[i] of the canvas's colour table (ordinal 44, 16 indices). */
VFW_API int32_t VFW_Draw_Bitmap4(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h);
VFW_API int32_t VFW_Draw_Bitmap4_Palette(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w,
                                         int32_t h, const ColorTable* colors);
VFW_API int32_t VFW_Draw_Bitmap4_Indexed(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w,
                                         int32_t h, const uint16_t* indices);
/* 8 bits through the canvas's colour table (ordinal 45) or `colors` (ordinal 46). */
VFW_API int32_t VFW_Draw_Bitmap8(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h);
VFW_API int32_t VFW_Draw_Bitmap8_Palette(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w,
                                         int32_t h, const ColorTable* colors);
/* 16, 24 and 32 bits (ordinals 124, 125, 126); 32-bit pixels mix by their alpha while the painter
 * blends. */
VFW_API int32_t VFW_Draw_Bitmap16(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h);
VFW_API int32_t VFW_Draw_Bitmap24(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h);
VFW_API int32_t VFW_Draw_Bitmap32(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w, int32_t h);
/* ordinal 1001: a 24-bit image through a 2 x 2 matrix (m0, m1, m2, m3: the image offset (u, v) lands at
 * (m0 u + m2 v, m1 u + m3 v)) and its inverse, four floats each, sampled bilinearly */
VFW_API int32_t VFW_Draw_Bitmap24_Transformed(Canvas* canvas, const void* data, int32_t x, int32_t y, int32_t w,
                                              int32_t h, const float* matrix, const float* inverse);

/* ---- text ----
 * Texts are GB2312/GBK byte strings of `length` bytes (a lead byte at the end is dropped); codes 9
 * (tab: four advances), 10 (new line) and 13 (back to the start of the line) lay out, 0 is skipped.
 * A context answers -5 while its face is not a face of the running engine. Null pointers and negative
 * lengths answer -1 and change nothing. */
/* Fills `context` for a face of the <FontSet> with every default: -1 for an unknown face (context
 * untouched), -5 while the engine is not started (ordinal 127). */
VFW_API int32_t VFW_Init_Text_Context(const char* face, TextContext* context);
/* Replaces only the face (ordinal 128); results as ordinal 127. */
VFW_API int32_t VFW_Set_Text_Face(TextContext* context, const char* face);
/* Stores the direction unchecked (ordinal 129). */
VFW_API int32_t VFW_Set_Text_Direction(TextContext* context, int32_t direction);
/* out[0], out[1] = width and height of the laid-out text (16-bit sums), exchanged when rotation is
 * 90 (ordinal 130). Every new line adds the tallest cell met so far in the text. */
VFW_API int32_t VFW_Measure_Text(TextContext* context, const char* text, int32_t length, int32_t rotation,
                                 int32_t* out);
/* As ordinal 130 with the number of codes times the face's first cell (ordinal 171). */
VFW_API int32_t VFW_Measure_Text_Cells(TextContext* context, const char* text, int32_t length, int32_t rotation,
                                       int32_t* out);
/* Draws the text with its pen at the bitmap offset from (x, y), in text_color with the context's
 * effect and box; new lines start at x (ordinal 131). The painter's blending is left as the canvas's
 * style sets it. -1 for a canvas without painter or style. */
VFW_API int32_t VFW_Draw_Text(Canvas* canvas, TextContext* context, const char* text, int32_t length, int32_t x,
                              int32_t y, int32_t rotation);
/* As ordinal 131 with the colours of host indices of the canvas's colour table: text_index gives the
 * text colour (none, 0x400: nothing drawn), back_index switches the filled box on unless it has no
 * colour; alignment 2 ends the text at the pen, 3 centres it (ordinal 132). */
VFW_API int32_t VFW_Draw_Text_Indexed(Canvas* canvas, TextContext* context, const char* text, int32_t length,
                                      int32_t x, int32_t y, int32_t alignment);
/* Draws nothing and restores the canvas's blending; 0 (ordinal 133). */
VFW_API int32_t VFW_Draw_Text_Reserved(Canvas* canvas, TextContext* context, const char* text, int32_t length,
                                       int32_t x, int32_t y, int32_t value);

/* ---- image runs ----
 * Items live in the engine until deleted or until the engine stops; an item pointer that is not a
 * live item, and every item after it, is not followed. Null pointers and negative sizes or counts
 * answer -1 without reading anything; -5 while the engine is not started. */
/* Draws the items from `first` on, each at (x + offset_x, y + offset_y) through the bitmap export of
 * its kind with its colour table installed; *width and *height (when not null) receive the largest
 * offset_x + width and offset_y + height (at least 0). `option` is not used (ordinal 135). */
VFW_API int32_t VFW_Draw_Image_Runs(Canvas* canvas, const ImageRun* first, int32_t x, int32_t y, int32_t option,
                                    int32_t* width, int32_t* height);
/* A new item from a copy of *record, next included (ordinal 136). -1 for a kind outside 0..3. */
VFW_API int32_t VFW_Create_Image_Run(const ImageRun* record, ImageRun** item);
/* `count` new items from records[0..count-1], each linked to the next, the last to none; items[i]
 * receives item i. All or none: -3 when memory runs short (ordinal 137). */
VFW_API int32_t VFW_Create_Image_Runs(const ImageRun* records, int32_t count, ImageRun** items);
/* Deletes `first` and every item linked after it (ordinal 138). */
VFW_API int32_t VFW_Delete_Image_Runs(ImageRun* first);
/* Sets the colour table of `first` and every item linked after it (ordinal 143). */
VFW_API int32_t VFW_Set_Image_Run_Palette(ImageRun* first, ColorTable* colors);

#ifdef __cplusplus
}
#endif

#endif /* VFW_H */
