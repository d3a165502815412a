// Exports that need no started engine.
#include <cstdint>

#include "platform/PlatformComponents.h"
#include "vfw.h"

extern "C" {

VFW_API int32_t VFW_Nop(void) { return VFW_OK; }

VFW_API int32_t VFW_Empty(int32_t value) { return value; }

VFW_API int32_t VFW_Get_Info(int32_t /*ignored*/, int32_t* info) {
    if (!info) return VFW_E_HANDLE;
    // Six fixed values are written whatever the first argument is, so the caller's buffer must
    // hold at least six int32_t.
    static constexpr int32_t kInfo[6] = {29, 38, 10, 20, 32, 7};
    for (int i = 0; i < 6; ++i) info[i] = kInfo[i];
    return VFW_OK;
}

VFW_API int32_t VFW_Rect_Area(Canvas* /*ignored*/, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t* area) {
    if (!area) return VFW_E_HANDLE;
    // Wide arithmetic, then the low 32 bits: extreme corners wrap instead of overflowing.
    const int64_t w = static_cast<int64_t>(right) - left;
    const int64_t h = static_cast<int64_t>(bottom) - top;
    *area = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(w) * static_cast<uint64_t>(h)));
    return VFW_OK;
}

VFW_API int32_t VFW_Set_Thread_Option(VfwComponent* thread, int32_t option) {
    // Null and the all-ones value are refused; any other value is used as a thread component.
    if (thread == nullptr || reinterpret_cast<intptr_t>(thread) == -1) return VFW_E_HANDLE;
    reinterpret_cast<vfw::IThread*>(thread)->SetOption(option);
    return VFW_OK;
}

}  // extern "C"
