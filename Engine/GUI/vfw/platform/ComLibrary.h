// ComLibrary: loads a dynamic library (built-in modules first) and looks up its entries.
#pragma once

#include "platform/PlatformComponents.h"

namespace vfw {

class ComLibrary final : public ComponentImpl<ComLibrary, ILibrary> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Component;

    ComLibrary() = default;
    ~ComLibrary();

    Result Load(const char* name) override;
    Result GetSymbol(const char* name, void** address) override;

private:
    uintptr_t module_ = 0;
};

}  // namespace vfw
