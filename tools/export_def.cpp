// Prints the module-definition file of a Windows build from the engine's ordinal table: every
// ordinal without a name (NONAME), plus each function once under its name.
#include <cstdio>
#include <set>
#include <string>

#include "engine/ExportTable.h"

int main(int argc, char** argv) {
    FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "LIBRARY QRN06\nEXPORTS\n");
    std::set<std::string> names = {"VFW_Get_Proc_By_Ordinal"};
    for (size_t i = 0; i < vfw::kOrdinalCount; ++i) {
        const vfw::OrdinalEntry& e = vfw::kOrdinalTable[i];
        // Several ordinals may share one function: each gets an alias of its own.
        std::fprintf(out, "    VFW_Ordinal_%u=%s @%u NONAME\n", e.ordinal, e.name, e.ordinal);
        names.insert(e.name);
    }
    for (const std::string& name : names) std::fprintf(out, "    %s\n", name.c_str());
    if (out != stdout) std::fclose(out);
    return 0;
}
