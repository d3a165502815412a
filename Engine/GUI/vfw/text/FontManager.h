// The font manager: how a face's type text picks an engine, one engine per file text, and the
// <FontSet> section's load. The tables themselves belong to the engine root, which hands them in.
#pragma once

#include <cstdint>

#include "text/FontEngine.h"
#include "text/FontSet.h"

namespace vfw {

enum class FontEngineType : int32_t {
    Native,
    Dynamic,
    TrueType,  // recognised, makes no engine
    OpenType,  // recognised, makes no engine
    Bdf,
    Mix,
    GdiTtf,
    Fft,
    Gray,
    None,  // the type text begins with no keyword
};

struct FontTypeKeyword {
    const char* keyword;
    FontEngineType type;
};

// Compared in this order over each keyword's length (a type text "NATIVEX" is NATIVE).
inline constexpr FontTypeKeyword kFontTypeKeywords[] = {
    {"NATIVE", FontEngineType::Native},   {"DYNAMIC", FontEngineType::Dynamic},
    {"TRUETYPE", FontEngineType::TrueType}, {"OPENTYPE", FontEngineType::OpenType},
    {"BDFTYPE", FontEngineType::Bdf},     {"MIXTYPE", FontEngineType::Mix},
    {"GdiTtfTYPE", FontEngineType::GdiTtf}, {"FftType", FontEngineType::Fft},
    {"GRAYTYPE", FontEngineType::Gray},
};

// The type the text begins with; None for null text or no keyword.
FontEngineType MatchFontEngineType(const char* type_text);
const char* FontEngineTypeName(FontEngineType type);

class GlyphCacheRegistry;
struct FontEngineEnv;
class OutlineFontStore;

// Makes an engine of the type and loads it from the file text: the engine with its one reference,
// or null (a failed load has destroyed the engine again). Never asked for TrueType, OpenType, None.
using FontEngineMaker = IFontEngine* (*)(FontEngineType type, const char* file, FontEngineEnv env);

// The mixed-font lists being loaded at a moment, innermost first, so that a list naming one of them
// is not loaded again inside itself.
struct FontLoadChain {
    const char* file;
    const FontLoadChain* outer;
};

// What engines take from the engine root while they load.
struct FontEngineEnv {
    GlyphCacheRegistry* caches;  // the file-backed engines' caches; none: those engines do not load
    OutlineFontStore* outlines = nullptr;  // FreeType and its size caches; none: FftType does not load
    // Set by GetOrCreateEngine for the engines it makes: mixed fonts make their members through them.
    FontFileTable* files = nullptr;
    FontEngineMaker maker = nullptr;
    const FontLoadChain* loading = nullptr;
};

// The engines of this build. A type whose engine is not part of the build makes nothing and says
// so through the platform's message channel.
IFontEngine* MakeBuiltInFontEngine(FontEngineType type, const char* file, FontEngineEnv env);

// The engine registered in `files` for the file text (the type text is then not looked at: the
// first face naming a file fixes its engine), else a new engine of the type the type text begins
// with, registered under the file text. Returns it with a reference the caller owns, or null.
IFontEngine* GetOrCreateEngine(FontFileTable* files, const char* type_text, const char* file, FontEngineEnv env,
                               FontEngineMaker maker = &MakeBuiltInFontEngine);

// Reads the <FontSet> section from `text` (the configuration buffer from "<FontSet>" on, or null)
// into `faces`, cutting the buffer as it goes. Faces that cannot be made are skipped; a later face
// of the same name replaces an earlier one. Always MCOM_OK.
Result LoadFontSet(FontSet* faces, FontFileTable* files, char* text, FontEngineEnv env,
                   FontEngineMaker maker = &MakeBuiltInFontEngine);

// The face's engine without a new reference (the FontSet keeps it until shut-down), or null.
IFontEngine* FindFace(const FontSet* faces, const char* name);

}  // namespace vfw
