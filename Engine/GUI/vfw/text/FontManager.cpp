/*
 * Turns a face's type text into an engine and keeps one engine per file text. GetOrCreateEngine
 * first looks the file text up in the FontFileTable; only when it is absent does it match the type
 * text, call the maker and register the result. LoadFontSet drives this once per face the scanner
 * finds, and AddFace stores each engine in the FontSet. References are passed along so that, after
 * a load, only the two tables hold the engines.
 */
#include "text/FontManager.h"

#include <cstring>

#include "pc.h"
#include "text/BdfFontEngine.h"
#include "text/FftFontEngine.h"
#include "text/FixedCellEngines.h"
#include "text/FontSetScanner.h"
#include "text/MixedFontEngine.h"
#include "text/GdiTtfFontEngine.h"

namespace vfw {

// This is a prefix match, and the first keyword in table order wins: "GRAYTYPE 16" gives Gray.
FontEngineType MatchFontEngineType(const char* type_text) {
    if (!type_text) return FontEngineType::None;
    for (const FontTypeKeyword& k : kFontTypeKeywords) {
        // strncmp stops at the text's terminator, so a short text never matches a longer keyword.
        if (std::strncmp(type_text, k.keyword, std::strlen(k.keyword)) == 0) return k.type;
    }
    return FontEngineType::None;
}

// This is the reverse lookup over the same table. None has no entry, and neither does a value
// outside the enumeration, so both come out as "none".
const char* FontEngineTypeName(FontEngineType type) {
    for (const FontTypeKeyword& k : kFontTypeKeywords) {
        if (k.type == type) return k.keyword;
    }
    return "none";
}

IFontEngine* MakeBuiltInFontEngine(FontEngineType type, const char* file, FontEngineEnv env) {
    // Every enumerator has a case. The return after the switch only serves a value outside the
    // enumeration.
    switch (type) {
        case FontEngineType::Native:
            return MakeNativeFontEngine(file);
        case FontEngineType::Dynamic:
            return MakeDynamicFontEngine(file, env.caches);
        case FontEngineType::Gray:
            return MakeGrayFontEngine(file, env.caches);
        case FontEngineType::Bdf:
            return MakeBdfFontEngine(file);
        case FontEngineType::Mix:
            return MakeMixFontEngine(file, env);
        case FontEngineType::GdiTtf:
            return MakeGdiTtfFontEngine(file);
        case FontEngineType::Fft:
            return MakeFftFontEngine(file, env.outlines);
        case FontEngineType::TrueType:
        case FontEngineType::OpenType:
        case FontEngineType::None:
            return nullptr;
    }
    return nullptr;
}

IFontEngine* GetOrCreateEngine(FontFileTable* files, const char* type_text, const char* file, FontEngineEnv env,
                               FontEngineMaker maker) {
    if (!files || !file || !maker) return nullptr;
    // A file text that is already registered returns its engine with a fresh reference, whatever
    // the type text says now.
    if (IFontEngine* shared = files->FindAndAddRef(file)) return shared;
    const FontEngineType type = MatchFontEngineType(type_text);
    // These types are refused here so the maker is never asked for them, as its contract promises.
    if (type == FontEngineType::TrueType || type == FontEngineType::OpenType || type == FontEngineType::None) {
        return nullptr;
    }
    // These are filled in here so that a mixed engine made by the maker can build its members
    // through the same table and maker.
    env.files = files;
    env.maker = maker;
    IFontEngine* made = maker(type, file, env);
    if (!made) return nullptr;
    // Asked for its font interface once, as every component is; the query's reference goes again.
    void* asked = nullptr;
    if (made->QueryInterface(&IFontEngine::kIid, &asked) != MCOM_OK || !asked) {
        made->Release();
        return nullptr;
    }
    IFontEngine* engine = static_cast<IFontEngine*>(asked);
    // Dropping the maker's reference leaves the engine with the query's reference, which becomes
    // the caller's.
    made->Release();
    // Put takes a reference of the table's own. When Put fails, the caller's reference is given
    // back and nothing is registered.
    if (!files->Put(file, engine)) {
        engine->Release();
        return nullptr;
    }
    return engine;
}

namespace {

struct LoadContext {
    FontSet* faces;
    FontFileTable* files;
    FontEngineEnv env;
    FontEngineMaker maker;
};

void AddFace(const char* name, const char* file, const char* type, void* context) {
    auto* load = static_cast<LoadContext*>(context);
    // Each engine returned here carries a reference for this function. The set's Put takes its
    // own, so this one is released straight after, including when Put fails.
    IFontEngine* engine = GetOrCreateEngine(load->files, type, file, load->env, load->maker);
    if (!engine) return;
    load->faces->Put(name, engine);
    engine->Release();
}

}  // namespace

Result LoadFontSet(FontSet* faces, FontFileTable* files, char* text, FontEngineEnv env, FontEngineMaker maker) {
    // Null faces, files or text load nothing. The maker is not checked here; GetOrCreateEngine
    // refuses a null one for each face.
    if (!faces || !files || !text) return MCOM_OK;
    LoadContext context{faces, files, env, maker};
    ScanFontSet(text, &AddFace, &context);
    return MCOM_OK;
}

IFontEngine* FindFace(const FontSet* faces, const char* name) { return faces ? faces->Find(name) : nullptr; }

}  // namespace vfw
