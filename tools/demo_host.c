/* Demo host: binds the engine's exports by ordinal, the way a device host does, and reports what
 * the library serves. It uses nothing but vfw.h. */
#include <stdio.h>

#include "vfw.h"

typedef int32_t (*GetInfoFn)(int32_t, int32_t*);
typedef int32_t (*RectAreaFn)(Canvas*, int32_t, int32_t, int32_t, int32_t, int32_t*);
typedef int32_t (*InitFn)(void);

int main(void) {
    int32_t info[6] = {0};
    GetInfoFn get_info = (GetInfoFn)VFW_Get_Proc_By_Ordinal(24);
    RectAreaFn rect_area = (RectAreaFn)VFW_Get_Proc_By_Ordinal(74);
    if (!get_info || !rect_area) {
        fprintf(stderr, "the library does not serve ordinals 24 and 74\n");
        return 1;
    }
    get_info(0, info);
    printf("engine info: %d %d %d %d %d %d\n", info[0], info[1], info[2], info[3], info[4], info[5]);

    int32_t area = 0;
    rect_area(NULL, 0, 0, 800, 480, &area);
    printf("screen area by ordinal 74: %d pixels\n", area);

    int served = 0;
    printf("ordinals served:");
    for (uint32_t ordinal = 1; ordinal <= 1003; ++ordinal) {
        if (VFW_Get_Proc_By_Ordinal(ordinal)) {
            printf(" %u", ordinal);
            ++served;
        }
    }
    printf("\n%d ordinals served\n", served);

    /* The display path: load the device configuration (gmi.conf or the built-in description),
     * which opens the output driver and starts the presentation thread, then release it. */
    InitFn load_config = (InitFn)VFW_Get_Proc_By_Ordinal(164);
    InitFn free_config = (InitFn)VFW_Get_Proc_By_Ordinal(166);
    if (load_config && free_config) {
        int32_t loaded = load_config();
        printf("device configuration (ordinal 164): %s (0x%08x)\n", loaded == 0 ? "loaded" : "not loaded",
               (unsigned)loaded);
        if (loaded == 0) printf("device configuration released (ordinal 166): 0x%08x\n", (unsigned)free_config());
    }

    InitFn init = (InitFn)VFW_Get_Proc_By_Ordinal(1);
    if (!init) {
        printf("VFW_Init (ordinal 1) is not served by this build yet: nothing is drawn\n");
        return 0;
    }
    int32_t rc = init();
    printf("VFW_Init: %d\n", rc);
    return rc == 0 ? 0 : 1;
}
