// The font side's two tables: faces by name (FontSet) and engines by the file text they were made
// for (FontFileTable). Both are ordered maps from a C string (compared byte by byte, never trimmed
// or case-folded) to a strong reference on an engine; each keeps its own copy of every key. Every
// structural operation runs under one container lock shared by the tables.
#pragma once

#include <cstdint>

#include "text/FontEngine.h"

namespace vfw {

class FontMap {
public:
    // Stores the engine under a copy of key with a reference of the map's own; an engine stored
    // earlier under the key is released. False (and nothing changed) for a null key or engine or
    // when memory cannot be had.
    bool Put(const char* key, IFontEngine* engine);
    // The engine under key, or null; adds no reference.
    IFontEngine* Find(const char* key) const;
    // As Find, with a new reference for the caller.
    IFontEngine* FindAndAddRef(const char* key) const;
    int32_t Count() const;
    // The key and engine of entry i in key order (no reference), or null past the end.
    const char* KeyAt(int32_t i) const;
    IFontEngine* EngineAt(int32_t i) const;
    // True when one of the entries is this engine (compared by address, nothing is called on it).
    bool HoldsEngine(const void* engine) const;

protected:
    FontMap() = default;
    // Releases every engine and frees every key.
    ~FontMap();
    FontMap(const FontMap&) = delete;
    FontMap& operator=(const FontMap&) = delete;

private:
    struct Entry {
        char* key;
        IFontEngine* engine;
    };
    // The first entry whose key is not below key.
    int32_t LowerBound(const char* key) const;

    Entry* entries_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

class FontSet final : public FontMap {
public:
    static FontSet* Create();
    static void Destroy(FontSet* set);
};

class FontFileTable final : public FontMap {
public:
    static FontFileTable* Create();
    static void Destroy(FontFileTable* table);
};

}  // namespace vfw
