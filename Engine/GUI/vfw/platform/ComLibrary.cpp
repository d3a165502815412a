#include "platform/ComLibrary.h"

#include <cstring>

#include "corelib.h"

namespace vfw {
namespace {

constexpr int kWideBufferBytes = 500;
constexpr int kWideBufferUnits = kWideBufferBytes / 2;

// Converts into a cleared buffer of 250 units, at most 249 of them written, so the name always ends.
void ToWideName(const char* name, CORE_WCHAR (&wide)[kWideBufferUnits]) {
    std::memset(wide, 0, sizeof wide);
    Core_Multi_Byte_To_Wide(0, 0, name, -1, wide, kWideBufferUnits - 1);
}

}  // namespace

ComLibrary::~ComLibrary() {
    if (module_) Core_Free_Library(module_);
}

Result ComLibrary::Load(const char* name) {
    if (!name) return MCOM_E_BAD_ARGUMENT;
    CORE_WCHAR wide[kWideBufferUnits];
    ToWideName(name, wide);
    const CORE_HANDLE module = Core_Load_Library(wide);
    if (!module) return MCOM_E_LOAD_LIBRARY;
    // A handle held before is overwritten, not released, as callers of this component expect.
    module_ = module;
    return MCOM_OK;
}

Result ComLibrary::GetSymbol(const char* name, void** address) {
    if (!name || !address) return MCOM_E_BAD_ARGUMENT;
    if (!module_) return MCOM_E_NOT_READY;
    CORE_WCHAR wide[kWideBufferUnits];
    ToWideName(name, wide);
    void* entry = Core_Get_Proc_Address(module_, wide);
    if (!entry) return MCOM_E_NO_SYMBOL;
    *address = entry;
    return MCOM_OK;
}

}  // namespace vfw
