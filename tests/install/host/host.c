/* A host that knows the engine only as an installed library: it binds VFW_Init by ordinal 1 and
 * starts the engine on a root folder that does not exist, which must answer -5 (and say why on
 * standard error). Exit status 0 when both hold. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vfw.h>

typedef int32_t (*InitFunction)(void);

int main(void) {
    setenv("VFW_ROOT", "/nonexistent/qrn06-install-check", 1);
    InitFunction init = (InitFunction)VFW_Get_Proc_By_Ordinal(1);
    if (init != VFW_Init) {
        fprintf(stderr, "host: ordinal 1 is not VFW_Init\n");
        return 1;
    }
    const int32_t result = init();
    if (result != VFW_E_NOT_STARTED) {
        fprintf(stderr, "host: VFW_Init on a missing root gave %d, not %d\n", (int)result, VFW_E_NOT_STARTED);
        if (result == VFW_OK) VFW_Exit();
        return 1;
    }
    printf("host: VFW_Init answered %d\n", (int)result);
    return 0;
}
