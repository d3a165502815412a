/* Core library: the operating-system services the engine uses besides ZEP, TOLVA and PC:
 * interlocked operations, critical sections, events, the tick count, virtual memory, dynamic
 * libraries (with a table of built-in modules checked before the file system) and buffered files.
 * Paths given to the file and library calls may use '\\' as separator; it is read as '/'.
 * Calls returning int32_t without a stated meaning return 1 on success and 0 on failure. */
#ifndef PLATFORM_CORELIB_H
#define PLATFORM_CORELIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t CORE_HANDLE;
typedef uint16_t CORE_WCHAR;

/* ---- interlocked operations (sequentially consistent) ---- */
int32_t Core_Interlocked_Increment(volatile int32_t* value);              /* returns the new value */
int32_t Core_Interlocked_Decrement(volatile int32_t* value);              /* returns the new value */
int32_t Core_Interlocked_Exchange(volatile int32_t* value, int32_t with); /* returns the old value */
/* Stores `with` when *value == compare; returns the old value. */
int32_t Core_Interlocked_Compare_Exchange(volatile int32_t* value, int32_t with, int32_t compare);

/* ---- critical sections (recursive, as on the device) ---- */
typedef struct CoreCriticalSection {
    uint64_t opaque[8]; /* room for the host's mutex */
} CORE_CRITICAL_SECTION;
void Core_Initialize_Critical_Section(CORE_CRITICAL_SECTION* section);
void Core_Delete_Critical_Section(CORE_CRITICAL_SECTION* section);
void Core_Enter_Critical_Section(CORE_CRITICAL_SECTION* section);
void Core_Leave_Critical_Section(CORE_CRITICAL_SECTION* section);

/* ---- events ---- */
#define CORE_WAIT_OBJECT_0 0u
#define CORE_WAIT_TIMEOUT 0x102u
#define CORE_WAIT_FAILED 0xFFFFFFFFu
#define CORE_INFINITE 0xFFFFFFFFu
/* manual_reset 0: a wait that succeeds resets the event (auto-reset). 0 on failure. */
CORE_HANDLE Core_Create_Event(int32_t manual_reset, int32_t initial_state);
int32_t Core_Set_Event(CORE_HANDLE event);
int32_t Core_Reset_Event(CORE_HANDLE event);
/* CORE_WAIT_OBJECT_0, CORE_WAIT_TIMEOUT or CORE_WAIT_FAILED (bad handle). */
uint32_t Core_Wait_For_Event(CORE_HANDLE event, uint32_t timeout_ms);
int32_t Core_Close_Event(CORE_HANDLE event);

/* ---- time and scheduling ---- */
uint32_t Core_Get_Tick_Count(void); /* milliseconds since an arbitrary start, wrapping */
/* The scheduling quantum of a TOLVA thread in ms (0: not time-sliced); recorded only. */
int32_t Core_Set_Thread_Quantum(uintptr_t thread, uint32_t milliseconds);

/* ---- virtual memory ---- */
#define CORE_MEM_COMMIT 0x1000u
#define CORE_MEM_RESERVE 0x2000u
#define CORE_MEM_DECOMMIT 0x4000u
#define CORE_MEM_RELEASE 0x8000u
#define CORE_PAGE_NOACCESS 0x01u
#define CORE_PAGE_READONLY 0x02u
#define CORE_PAGE_READWRITE 0x04u
/* Reserve (address null) an address range, commit pages of a reserved range, or both at once
 * (RESERVE | COMMIT, or COMMIT with a null address). Committed pages read as zero. Returns the
 * first page of the range; null on failure. */
void* Core_Virtual_Alloc(void* address, size_t size, uint32_t type, uint32_t protect);
/* CORE_MEM_RELEASE (size 0) gives back a whole reservation made by Core_Virtual_Alloc;
 * CORE_MEM_DECOMMIT returns pages to the reserved state. 1 on success, 0 on failure. */
int32_t Core_Virtual_Free(void* address, size_t size, uint32_t type);

/* ---- dynamic libraries ----
 * Built-in modules are registered by name (compared without regard to case, and to any folder in
 * the name) and are found before the file system. */
typedef void* (*CORE_MODULE_LOOKUP)(const char* entry_name);
/* Both return 0, or -1 for a null name or lookup (and for unregistering a name not registered). A
 * name registered again is replaced. */
int32_t Core_Register_Builtin_Module(const char* name, CORE_MODULE_LOOKUP lookup);
int32_t Core_Unregister_Builtin_Module(const char* name);
CORE_HANDLE Core_Load_Library(const CORE_WCHAR* name); /* 0 when it cannot be loaded */
void* Core_Get_Proc_Address(CORE_HANDLE module, const CORE_WCHAR* entry_name);
int32_t Core_Free_Library(CORE_HANDLE module);

/* ---- character conversion ----
 * Code page 0 (the system's) and 936 are GBK; 65001 is UTF-8. Same contract as Tolva_To_Wide. */
int32_t Core_Multi_Byte_To_Wide(uint32_t code_page, uint32_t flags, const char* text, int32_t length,
                                CORE_WCHAR* buffer, int32_t capacity);
/* UTF-16 to UTF-8 (file system names); returns bytes written without the terminator, -1 on failure. */
int32_t Core_Wide_To_Utf8(const CORE_WCHAR* text, char* buffer, size_t capacity);

/* ---- buffered files ---- */
typedef struct CoreFile CORE_FILE;
#define CORE_SEEK_SET 0
#define CORE_SEEK_CUR 1
#define CORE_SEEK_END 2
CORE_FILE* Core_Fopen(const char* path, const char* mode); /* null when it cannot be opened */
size_t Core_Fread(void* buffer, size_t size, size_t count, CORE_FILE* file);
size_t Core_Fwrite(const void* buffer, size_t size, size_t count, CORE_FILE* file);
int32_t Core_Fseek(CORE_FILE* file, long offset, int32_t origin); /* 0, or -1 on failure */
long Core_Ftell(CORE_FILE* file);
int32_t Core_Feof(CORE_FILE* file); /* 1 at end of file (and for a null file), else 0 */
/* fgets: at most size - 1 bytes, stops after '\n'; null at end of file. */
char* Core_Fgets(char* buffer, int32_t size, CORE_FILE* file);
int32_t Core_Fclose(CORE_FILE* file); /* 0, or EOF (-1) on failure */
/* The path with every '\\' written as '/' (at most capacity - 1 bytes, terminated); returns buffer. */
char* Core_Native_Path(const char* path, char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
