// The ordinal table, the exported names and the public header agree.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/ExportTable.h"
#include "vfw.h"

namespace {

class LibraryHandle {
public:
    LibraryHandle() : handle_(dlopen(VFW_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~LibraryHandle() {
        if (handle_) dlclose(handle_);
    }
    void* get() const { return handle_; }

private:
    void* handle_;
};

using Resolver = void* (*)(uint32_t);

TEST(OrdinalTable, EveryOrdinalResolvesToTheFunctionExportedUnderItsName) {
    LibraryHandle lib;
    ASSERT_NE(lib.get(), nullptr) << dlerror();
    auto resolve = reinterpret_cast<Resolver>(dlsym(lib.get(), "VFW_Get_Proc_By_Ordinal"));
    ASSERT_NE(resolve, nullptr);
    std::set<uint32_t> listed;
    for (size_t i = 0; i < vfw::kOrdinalCount; ++i) {
        const vfw::OrdinalEntry& e = vfw::kOrdinalTable[i];
        listed.insert(e.ordinal);
        void* by_name = dlsym(lib.get(), e.name);
        ASSERT_NE(by_name, nullptr) << e.name << " is not exported by name";
        EXPECT_EQ(resolve(e.ordinal), by_name) << "ordinal " << e.ordinal;
    }
    for (uint32_t ordinal = 0; ordinal <= 1100; ++ordinal) {
        if (!listed.count(ordinal)) {
            EXPECT_EQ(resolve(ordinal), nullptr) << "ordinal " << ordinal;
        }
    }
    EXPECT_EQ(resolve(0xFFFFFFFFu), nullptr);
}

TEST(OrdinalTable, SharedFunctionsServeAllTheirOrdinals) {
    // One function behind many ordinals, and distinct functions where the table names them.
    const uint32_t nop_ordinals[] = {22, 23, 49, 52, 53, 71, 75, 76, 85, 105, 106, 107, 108, 152, 154};
    for (uint32_t o : nop_ordinals) EXPECT_EQ(VFW_Get_Proc_By_Ordinal(o), reinterpret_cast<void*>(&VFW_Nop)) << o;
    EXPECT_EQ(VFW_Get_Proc_By_Ordinal(155), reinterpret_cast<void*>(&VFW_Empty));
    EXPECT_EQ(VFW_Get_Proc_By_Ordinal(24), reinterpret_cast<void*>(&VFW_Get_Info));
    EXPECT_EQ(VFW_Get_Proc_By_Ordinal(74), reinterpret_cast<void*>(&VFW_Rect_Area));
    EXPECT_EQ(VFW_Get_Proc_By_Ordinal(142), reinterpret_cast<void*>(&VFW_Set_Thread_Option));
}

TEST(OrdinalTable, HeaderDeclaresExactlyTheServedFunctions) {
    std::ifstream in(VFW_HEADER_PATH);
    ASSERT_TRUE(in) << VFW_HEADER_PATH;
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::set<std::string> declared;
    // A declaration: VFW_API, its result type on the same line, then the name and its parameters.
    const std::regex decl(R"(VFW_API[^;(\n]*\b(VFW_[A-Za-z0-9_]+)\s*\()");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), decl); it != std::sregex_iterator(); ++it) {
        declared.insert((*it)[1].str());
    }
    std::set<std::string> served = {"VFW_Get_Proc_By_Ordinal"};
    for (size_t i = 0; i < vfw::kOrdinalCount; ++i) served.insert(vfw::kOrdinalTable[i].name);
    EXPECT_EQ(declared, served);
}

}  // namespace
