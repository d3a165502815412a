// The mixed font engine (type MIXTYPE): a face made of other engines, listed in a text file. A
// character comes from the first member that has it; each fixed-cell member may move its glyphs down
// and impose a line height so that members of different design sizes line up. Members are ordinary
// engines from GetOrCreateEngine, shared with every face and mixed font that names the same file.
#pragma once

#include <cstdint>

#include "text/FontEngine.h"
#include "text/FontManager.h"
#include "text/GlyphRecord.h"

namespace vfw {

inline constexpr int kMixMaxTokens = 11;
// Mixed fonts inside mixed fonts inside ...: deeper lists are skipped, so that a chain of distinct
// list files cannot exhaust the loading thread's stack.
inline constexpr int kMixNestingMax = 8;

// What a member does to the records it gives: NATIVE and DYNAMIC members move them down by dy and
// set the line height; every other member leaves them as they are.
struct MixAdjuster {
    bool shift;
    int32_t dy;
    int32_t line_height;
};
void ApplyMixAdjuster(const MixAdjuster& adjuster, GlyphRecord* record);

// One member line: type keyword, file attribute, and for NATIVE and DYNAMIC the DY and line height
// (a missing number counts 0). Further tokens are ignored.
struct MixListLine {
    const char* type;
    const char* file;
    MixAdjuster adjuster;
};

// Cuts the line at its first ';' and splits the rest at spaces (no quoting) into at most
// kMixMaxTokens tokens, terminating them in place. False for fewer than two tokens.
bool ReadMixListLine(char* line, MixListLine* out);

// Makes the engine and loads the list named by the attribute (font folder, backslash, name); members
// come from env.files through env.maker. A list that cannot be opened gives an engine without
// members. A line naming a list of env.loading (or this one) is skipped. Null only without memory.
IFontEngine* MakeMixFontEngine(const char* file, FontEngineEnv env);

}  // namespace vfw
