/* GDI: device contexts, bitmaps, brushes, fonts and text, as far as engines that render text
 * through the platform need them.
 *
 * Fonts are the faces fontconfig knows (by any of their family names, Chinese names included) plus
 * the files added with Gdi_Add_Font_Resource; FreeType renders them. Every bitmap here holds 16-bit
 * RGB565 pixels whose rows start on 4-byte boundaries (2 x width bytes padded to a multiple of 4),
 * as a 16-bit device's bitmaps do.
 *
 * Handles are opaque values; 0 means none. They come from the window layer's counter (window.h),
 * so a handle of one kind is never valid as another and a stale one is refused. The bitmaps here
 * are not the window layer's DIBs: Gdi_Bit_Blt there takes only its own. All calls are safe from
 * any thread; drawing runs under one lock of this layer, so two contexts never draw at once, while
 * the pixels of a DIB section may be read through its pointer at any time by whoever draws into it.
 * Calls returning int32_t without a stated meaning return 1 on success and 0 on failure (bad
 * handle, null argument). Strings are NUL-terminated UTF-16. Colours are 0x00BBGGRR. */
#ifndef PLATFORM_GDI_H
#define PLATFORM_GDI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GDI_FACE_SIZE 32 /* face-name units, terminator included */

/* A logical font. Only height, width, quality and the face name choose the font; the other fields
 * are filled by the enumeration and otherwise carried along. */
typedef struct GdiLogFont {
    int32_t height; /* > 0: cell height (ascent + descent) in pixels; < 0: em height; 0: 16 */
    int32_t width;  /* 0: natural proportions; > 0: em width in pixels */
    int32_t escapement;
    int32_t orientation;
    int32_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strike_out;
    uint8_t char_set;
    uint8_t out_precision;
    uint8_t clip_precision;
    uint8_t quality; /* GDI_QUALITY_NONANTIALIASED: 1-bit glyphs; any other value: anti-aliased */
    uint8_t pitch_and_family;
    uint16_t face_name[GDI_FACE_SIZE];
} GdiLogFont;

#define GDI_QUALITY_NONANTIALIASED 3
#define GDI_QUALITY_ANTIALIASED 4

/* The 40-byte information header of a device-independent bitmap. */
typedef struct GdiBitmapInfoHeader {
    uint32_t size; /* 40 */
    int32_t width;
    int32_t height; /* < 0: rows top-down; > 0: bottom-up */
    uint16_t planes;    /* 1 */
    uint16_t bit_count; /* 16 */
    uint32_t compression; /* 0 */
    uint32_t size_image;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t colours_used;
    uint32_t colours_important;
} GdiBitmapInfoHeader;

typedef struct GdiRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} GdiRect;

#define GDI_MAX_SIDE 16384 /* the longest bitmap side */

/* ---- device contexts ---- */
/* The screen's context: a source of compatible contexts and bitmaps and of the font families; it
 * draws nothing. Each one is given back with Gdi_Release_Screen_DC. */
uintptr_t Gdi_Get_Screen_DC(void);
int32_t Gdi_Release_Screen_DC(uintptr_t dc);
/* A memory context compatible with `dc` (0 or a screen context). It starts with the stock 1 x 1
 * bitmap, the stock font (which draws no text), the stock white brush, opaque background mode and
 * black text. */
uintptr_t Gdi_Create_Compatible_DC(uintptr_t dc);
int32_t Gdi_Delete_DC(uintptr_t dc);

/* ---- objects ---- */
/* A width x height bitmap (1 .. GDI_MAX_SIDE each), black. */
uintptr_t Gdi_Create_Compatible_Bitmap(uintptr_t dc, int32_t width, int32_t height);
/* A DIB section: header size 40, 1 plane, 16 bits per pixel, compression 0, width and |height| in
 * 1 .. GDI_MAX_SIDE; black. *bits (when not null) receives the first stored row; it stays valid
 * until the section is deleted. 0 (and *bits = null) for any other header. */
uintptr_t Gdi_Create_DIB_Section(uintptr_t dc, const GdiBitmapInfoHeader* info, void** bits);
uintptr_t Gdi_Create_Solid_Brush(uint32_t colour);
/* A font for the record (see GdiLogFont). A face name that no font carries is substituted by the
 * face fontconfig chooses for it, as a GDI substitutes. 0 when no font file at all can be opened. */
uintptr_t Gdi_Create_Font(const GdiLogFont* font);
/* Selects a bitmap, font or brush (or a stock one given back earlier) into a memory context and
 * returns the object of that kind it replaces, 0 on failure. A bitmap is in one context at most. */
uintptr_t Gdi_Select_Object(uintptr_t dc, uintptr_t object);
/* Deletes a bitmap, brush or font; 0 while it is selected into a context. Stock objects are not
 * deleted (1). */
int32_t Gdi_Delete_Object(uintptr_t object);

/* ---- drawing state ---- */
#define GDI_TRANSPARENT 1
#define GDI_OPAQUE 2
/* The previous mode, 0 on failure. An opaque context fills the box of each line of text with white
 * before the text. */
int32_t Gdi_Set_Bk_Mode(uintptr_t dc, int32_t mode);
/* The previous colour, 0xFFFFFFFF on failure. */
uint32_t Gdi_Set_Text_Color(uintptr_t dc, uint32_t colour);

/* ---- drawing ---- */
/* Fills the rectangle (right and bottom excluded, clipped to the bitmap) with the brush. */
int32_t Gdi_Fill_Rect(uintptr_t dc, const GdiRect* rect, uintptr_t brush);
/* Draws `count` units of text (-1: up to the terminator) on one line from the rectangle's top-left
 * corner, the cell's top at the rectangle's top, in the text colour and the selected font, blended
 * by the glyphs' coverage and clipped to the rectangle and the bitmap. `format` must be
 * GDI_DT_LEFT_TOP. Characters the font lacks are drawn as its missing glyph. Returns the height of
 * the line in pixels, 0 on failure. */
#define GDI_DT_LEFT_TOP 0u
int32_t Gdi_Draw_Text(uintptr_t dc, const uint16_t* text, int32_t count, const GdiRect* rect,
                      uint32_t format);
/* Copies the w x h block at (sx, sy) of the source context's bitmap to (x, y) of the destination's,
 * clipped to both bitmaps. `rop` must be GDI_SRCCOPY. */
#define GDI_SRCCOPY 0x00CC0020u
int32_t Gdi_Block_Transfer(uintptr_t dst, int32_t x, int32_t y, int32_t w, int32_t h, uintptr_t src,
                           int32_t sx, int32_t sy, uint32_t rop);

/* ---- fonts of the system ---- */
/* Called once per family name of every face (a face with an English and a Chinese name is met under
 * both) with a record whose face name is that name, truncated to GDI_FACE_SIZE - 1 units. Return
 * nonzero to go on, 0 to stop. */
typedef int32_t (*GDI_FONT_FAMILY_PROC)(const GdiLogFont* font, void* context);
/* Enumerates the families of a screen context; returns the callback's last answer (1 when it was
 * never called), 0 for a bad context or a null callback. */
int32_t Gdi_Enum_Font_Families(uintptr_t dc, GDI_FONT_FAMILY_PROC proc, void* context);
/* Adds the faces of a font file for this process; returns how many faces it holds (0: not a font,
 * or missing). Adding a file twice adds nothing more but answers the same. */
int32_t Gdi_Add_Font_Resource(const uint16_t* path);
/* 1 when the file at `path` was added with Gdi_Add_Font_Resource (also when it held no font). */
int32_t Gdi_Has_Font_Resource(const uint16_t* path);

/* ---- system parameters ---- */
#define GDI_SPI_GETFONTSMOOTHING 0x004Au
#define GDI_SPI_SETFONTSMOOTHING 0x004Bu
#define GDI_SPI_GETFONTSMOOTHINGCONTRAST 0x200Cu
#define GDI_SPI_SETFONTSMOOTHINGCONTRAST 0x200Du
/* The set actions store `value` (rendering does not use them); the get actions write the stored
 * value to *(uint32_t*)data (font smoothing starts at 1, contrast at 1400). 0 for another action or
 * a get without data. `flags` is accepted and not used. */
int32_t Win_System_Parameters_Info(uint32_t action, uint32_t value, void* data, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
