/* A data root of the demo's own for --render: the bundled root seen through symbolic links, with
 * the gmi.conf variant of one output driver as its gmi.conf. */
#ifndef VFW_TOOLS_DEMO_ROOT_H
#define VFW_TOOLS_DEMO_ROOT_H

#include <stddef.h>

/* Makes the root for the render name `render` (the variant ViewCFG/<W><H>/gmi-<render>.conf of the
 * root the engine would use now, for the screen size the platform reports) in a new temporary
 * folder, and points VFW_ROOT at it. 0, or -1 with the reason in `error` (which names the variants
 * there are when the asked one is missing). */
int demo_root_make(const char* render, char* error, size_t error_size);

/* Removes the folder made by demo_root_make (only what it made: links, gmi.conf and folders). */
void demo_root_remove(void);

#endif
