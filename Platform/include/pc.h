/* PC: facts about the screen and the host, read from the environment on every call:
 *   VFW_SCREEN             "WIDTHxHEIGHT", default "800x480"
 *   VFW_WINDOW_TITLE       title of the host's main window, default "QRN06"
 *   VFW_LAYOUT_VARIANT     integer, default 0
 *   VFW_SURFACE_BUDGET_MB  positive integer, default 64
 * Malformed values give the defaults. */
#ifndef PLATFORM_PC_H
#define PLATFORM_PC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t PC_Get_Screen_Width(void);
int32_t PC_Get_Screen_Height(void);
/* NUL-terminated UTF-16; the buffer belongs to the calling thread and stays valid until it calls again. */
const uint16_t* PC_Get_Window_Title(void);
int32_t PC_Get_Layout_Variant(void);
/* The most pixel memory, in MiB, that the layers' surfaces may take together. */
int32_t PC_Get_Surface_Budget_MB(void);

/* The platform's message channel: one line, "QRN06: " and the formatted text, on standard error.
 * The engine tells a user here why it could not start (a configuration file it could not read, no
 * display driver); a device platform would show it where its user looks. */
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void PC_Report(const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif
