// The interface every font engine implements. Hosts and tests may call its slots through the raw
// table, so the slots are declared exactly in this order and nothing else is virtual.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/Component.h"
#include "text/GlyphRecord.h"

namespace vfw {

// The working record of one text run. It begins with the engine's current GlyphRecord; an engine
// allocates a larger slot whose tail holds its own state (templates, a borrowed block, a colour).
struct GlyphSlot {
    GlyphRecord record;
};

inline constexpr int32_t kDirectionVertical = 1;
inline constexpr int32_t kDirectionHorizontal = 2;

// The one encoding name the engines know.
inline constexpr const char kEncodingGb2312[] = "GB2312";

// What an engine's SelectEncoding answers for a name.
inline Result AnswerEncoding(const char* name) {
    return name && std::strcmp(name, kEncodingGb2312) == 0 ? MCOM_OK : MCOM_E_BAD_ARGUMENT;
}

class IFontEngine : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_FONT_ENGINE;

    // 0; *out starts with the engine's default record.
    virtual Result CreateGlyphSlot(GlyphSlot** out) = 0;                     // slot 4
    // 0 when the engine supports the name, else MCOM_E_BAD_ARGUMENT.
    virtual Result SelectEncoding(GlyphSlot* slot, const char* name) = 0;    // slot 5
    // kDirectionVertical or kDirectionHorizontal; fixed-cell engines rewrite the slot's templates.
    virtual Result SetDirection(GlyphSlot* slot, int32_t direction) = 0;     // slot 6
    // MCOM_E_NOT_SUPPORTED in every engine.
    virtual Result ReservedFontOp(GlyphSlot* slot, int32_t value) = 0;       // slot 7
    // 0 when the slot now describes the code's glyph; MCOM_E_BAD_ARGUMENT or MCOM_E_NO_MEMORY when
    // the engine has none.
    virtual Result LoadGlyph(GlyphSlot* slot, uint32_t code) = 0;            // slot 8
    // 0; the slot and what it holds are given back.
    virtual Result FreeGlyphSlot(GlyphSlot* slot) = 0;                       // slot 9
    // 0; only engines whose glyphs carry colour use it.
    virtual Result SetGlyphColour(GlyphSlot* slot, uint32_t colour) = 0;     // slot 10

protected:
    ~IFontEngine() = default;
};

}  // namespace vfw
