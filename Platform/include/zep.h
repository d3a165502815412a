/* ZEP: the device's named memory allocators.
 *
 * An allocator has a name and a size that acts as a budget: a request that would take the bytes in
 * use past the budget fails with a null pointer. Asking for an allocator by a name that already
 * exists hands out that allocator again, so a host that starts the engine twice does not leak one.
 * All calls are safe from any thread. */
#ifndef PLATFORM_ZEP_H
#define PLATFORM_ZEP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZepAllocator* ZEP_HANDLE;

typedef struct ZepUsage {
    size_t budget;      /* the size given at creation (or set later) */
    size_t bytes;       /* bytes handed out and not yet freed */
    size_t blocks;      /* blocks handed out and not yet freed */
    size_t peak_bytes;  /* largest value of `bytes` so far */
    size_t failures;    /* requests refused because of the budget or the system */
} ZepUsage;

/* Returns the allocator of that name, creating it with `size` bytes of budget when it does not exist.
 * Null for a null or empty name. `flags` is reserved (0). */
ZEP_HANDLE ZEP_New_Allocator_By_Name(const char* name, uint32_t size, uint32_t flags);
/* Ends an allocator. Blocks still in use stay valid and may still be freed or reallocated. */
void ZEP_Delete_Allocator(ZEP_HANDLE allocator);

/* The largest block: with its 16-byte header it still fits in 32 bits, on every architecture. */
#define ZEP_MAX_BLOCK 0xFFFFFFE0u

/* Null when the handle is null, the size is 0 or past ZEP_MAX_BLOCK, or the budget would be exceeded
 * (the last two count as failures). */
void* ZEP_Malloc(ZEP_HANDLE allocator, uint32_t size);
/* realloc semantics: a null pointer allocates, size 0 frees and returns null; on failure (the
 * budget, a size past ZEP_MAX_BLOCK) the old block is left as it was and null is returned. */
void* ZEP_Realloc(ZEP_HANDLE allocator, void* block, uint32_t size);
/* Frees a block of any allocator (the block knows its owner); null is ignored. */
void ZEP_Free(ZEP_HANDLE allocator, void* block);

/* Observation and tuning (tests, tools). Both return 0, or -1 for a null handle. */
int32_t ZEP_Get_Usage(ZEP_HANDLE allocator, ZepUsage* usage);
int32_t ZEP_Set_Budget(ZEP_HANDLE allocator, size_t budget);
/* The allocator of that name, or null; does not create one. */
ZEP_HANDLE ZEP_Find_Allocator(const char* name);

#ifdef __cplusplus
}
#endif

#endif
