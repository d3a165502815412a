/* TOLVA: threads, semaphores, event flags, paths, searching and character conversion of the device
 * platform. Handles are opaque values; 0 means none. All calls are safe from any thread. */
#ifndef PLATFORM_TOLVA_H
#define PLATFORM_TOLVA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t TOLVA_HANDLE;
typedef uint16_t TOLVA_WCHAR; /* UTF-16 code unit; never wchar_t */

#define TOLVA_OK 0
#define TOLVA_ERROR (-1)
#define TOLVA_TIMEOUT 1

/* ---- paths ---- */
#define TOLVA_PATH_MAX 260
/* Font folder: $VFW_FONT_DIR, else the bundled fonts folder; always ends with '/'. The text lives in
 * a buffer of the calling thread and stays valid until that thread calls again. */
const char* Tolva_Get_Base_Path(void);
/* Root folder of ViewCFG and Skin: $VFW_ROOT, else the bundled data folder; no trailing '/'.
 * Writes at most TOLVA_PATH_MAX bytes, always terminated. Returns 0, or -1 for a null buffer. */
int32_t Tolva_Get_Root_Path(char* buffer);

/* ---- searching (sorted arrays) ---- */
typedef int (*TOLVA_COMPARE)(const void* key, const void* element);
/* The element that compares equal to key, or null. */
void* Tolva_Search(const void* key, const void* base, uint32_t count, uint32_t size, TOLVA_COMPARE compare);
/* The element where a binary search ended (null for an empty array); *last receives the last
 * comparison (0 found, above 0: the key sorts after that element, below 0: before it). */
void* Tolva_Search_Near(const void* key, const void* base, uint32_t count, uint32_t size,
                        TOLVA_COMPARE compare, int32_t* last);

/* ---- event flags ----
 * A flag is a named group of 32 bits. Creating a name that exists opens the same group again; each
 * create is matched by one delete. */
#define TOLVA_FLAG_SET 0  /* Set_Flag: OR the pattern into the flag and wake waiters */
#define TOLVA_FLAG_KEEP 1 /* Set_Flag: AND the flag with the pattern (clears the other bits) */
/* Wait modes: bit 2 (value 4) clears the received pattern bits when the wait is satisfied; of the
 * other bits, 0 waits for all bits of the pattern and any other value for any of them, so
 * TOLVA_WAIT_AND | TOLVA_WAIT_CLEAR waits for all bits. A pattern of 0 is refused with -1. */
#define TOLVA_WAIT_AND 0
#define TOLVA_WAIT_OR 1
#define TOLVA_WAIT_CLEAR 4
#define TOLVA_WAIT_FOREVER 0u /* a time-out of 0 waits without limit */
int32_t Tolva_Create_Flag(TOLVA_HANDLE* flag, const char* name);
int32_t Tolva_Delete_Flag(TOLVA_HANDLE flag);
/* `scratch` (may be null) receives the flag's bits after the change. */
int32_t Tolva_Set_Flag(int32_t mode, uint32_t* scratch, TOLVA_HANDLE flag, uint32_t pattern);
/* 0 when satisfied (*received, if not null, gets the flag's bits at that moment), TOLVA_TIMEOUT when
 * the time-out passed, -1 for a bad handle. */
int32_t Tolva_Wait_Flag(int32_t mode, uint32_t* received, TOLVA_HANDLE flag, uint32_t pattern,
                        uint32_t timeout_ms);
/* The flag's current bits (tests, diagnostics); 0 for a bad handle. */
uint32_t Tolva_Peek_Flag(TOLVA_HANDLE flag);

/* ---- semaphores (binary: one holder at a time, no recursion, no time-out) ---- */
int32_t Tolva_Prepare_Semaphore(const char* name);
int32_t Tolva_Create_Semaphore(TOLVA_HANDLE* semaphore, const char* name);
int32_t Tolva_Obtain_Semaphore(TOLVA_HANDLE semaphore);
int32_t Tolva_Release_Semaphore(TOLVA_HANDLE semaphore);
int32_t Tolva_Delete_Semaphore(TOLVA_HANDLE* semaphore, const char* name); /* clears *semaphore */
int32_t Tolva_Close_Semaphore(TOLVA_HANDLE semaphore);

/* ---- threads ---- */
typedef int32_t (*TOLVA_THREAD_ENTRY)(void* argument);
typedef struct TolvaThreadRecord {
    TOLVA_THREAD_ENTRY entry;
    int32_t option;
    int16_t priority;
} TolvaThreadRecord;
/* Starts entry(argument) on a new thread named `name`; *thread = 0 on failure (and -1 returned).
 * The handle is the platform's record of the thread; Tolva_Delete_Thread gives it up without
 * stopping the thread, which ends on its own when its entry returns. */
int32_t Tolva_Create_Thread(TOLVA_HANDLE* thread, const char* name, const TolvaThreadRecord* record,
                            void* argument);
int32_t Tolva_Delete_Thread(TOLVA_HANDLE thread);
/* The calling thread's handle (threads not made by Tolva_Create_Thread get one on first call). */
int32_t Tolva_Current_Thread(TOLVA_HANDLE* thread, int32_t reserved1, int32_t reserved2);
/* Priorities are recorded, not applied to the host scheduler. */
int32_t Tolva_Set_Thread_Priority(TOLVA_HANDLE thread, int16_t priority);
int32_t Tolva_Get_Thread_Priority(TOLVA_HANDLE thread, int16_t* priority);
/* Copies the thread's name (at most size - 1 bytes, terminated). */
int32_t Tolva_Get_Thread_Name(TOLVA_HANDLE thread, char* name, uint32_t size);
int32_t Tolva_Get_Thread_Option(TOLVA_HANDLE thread, int32_t* option);
void Tolva_Sleep(uint32_t milliseconds);

/* ---- character conversion ----
 * Converts a GBK (code page 936; 0 means the system's, which is 936) string to UTF-16. length -1:
 * NUL-terminated, the terminator is converted too. Writes at most `capacity` units and returns the
 * number written (0 on failure: bad arguments, unknown code page, too small a buffer). Bytes that
 * are not valid GBK become U+FFFD. */
int32_t Tolva_To_Wide(uint32_t code_page, uint32_t flags, const char* text, int32_t length,
                      TOLVA_WCHAR* buffer, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
