// The ordinal table, the exported names and the public header agree.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/ExportTable.h"
#include "vfw.h"

namespace {

// Owns one dlopen handle on the library at VFW_LIBRARY_PATH; RTLD_NOW binds every symbol at load
// time, and RTLD_LOCAL keeps the library's symbols reachable only through this handle, so each
// dlsym below looks inside that library alone.
class LibraryHandle {
public:
    LibraryHandle() : handle_(dlopen(VFW_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~LibraryHandle() {
        // dlopen gives null on failure, so the destructor closes only a handle that really opened;
        // callers check get() and report dlerror().
        if (handle_) dlclose(handle_);
    }
    void* get() const { return handle_; }

private:
    void* handle_;
};

using Resolver = void* (*)(uint32_t);

// Compares two ways of reaching each export in the loaded library: the resolver found by name with
// dlsym, and dlsym on the entry's own name. Ordinals the table does not list must resolve to null.
TEST(OrdinalTable, EveryOrdinalResolvesToTheFunctionExportedUnderItsName) {
    LibraryHandle lib;
    ASSERT_NE(lib.get(), nullptr) << dlerror();
    // The resolver is looked up in the loaded library rather than linked in, so the test sees the
    // same library a host would load.
    auto resolve = reinterpret_cast<Resolver>(dlsym(lib.get(), "VFW_Get_Proc_By_Ordinal"));
    ASSERT_NE(resolve, nullptr);
    // Collects every listed ordinal so the second loop knows which ordinals are gaps.
    std::set<uint32_t> listed;
    for (size_t i = 0; i < vfw::kOrdinalCount; ++i) {
        const vfw::OrdinalEntry& e = vfw::kOrdinalTable[i];
        listed.insert(e.ordinal);
        void* by_name = dlsym(lib.get(), e.name);
        // ASSERT rather than EXPECT: if the name were missing, both sides of the next comparison
        // could be null and it would pass.
        ASSERT_NE(by_name, nullptr) << e.name << " is not exported by name";
        EXPECT_EQ(resolve(e.ordinal), by_name) << "ordinal " << e.ordinal;
    }
    // The range runs past the highest listed ordinals (1001 to 1003), so the gap checks cover 1101
    // values in all.
    for (uint32_t ordinal = 0; ordinal <= 1100; ++ordinal) {
        if (!listed.count(ordinal)) {
            EXPECT_EQ(resolve(ordinal), nullptr) << "ordinal " << ordinal;
        }
    }
    // The largest 32-bit ordinal lies far past any entry and must also give null.
    EXPECT_EQ(resolve(0xFFFFFFFFu), nullptr);
}

// The whole export table a host is written against: 160 ordinals and the names of the functions
// behind them. Every one is served.
struct HostOrdinal {
    // The number a host passes to the resolver.
    uint32_t ordinal;
    // The name the function is exported under; several ordinals can share one name.
    const char* name;
};
// The host's own list, kept apart from kOrdinalTable so the two can disagree. Ordinals have gaps
// (18, 37 to 39, 47, 54 to 56, 176 to 1000 and others), and VFW_Nop, VFW_Unsupported_32 and
// VFW_Reserved names recur.
constexpr HostOrdinal kHostTable[] = {
    {1, "VFW_Init"}, {2, "VFW_Exit"}, {3, "VFW_Create_Layer_Region"}, {4, "VFW_Delete_Region"},
    {5, "VFW_Attach_Region"}, {6, "VFW_Detach_Region"}, {7, "VFW_Update_Region"}, {8, "VFW_Lock_Region_Update"},
    {9, "VFW_Batch_Region_Update"}, {10, "VFW_Set_Layer_Origin"}, {11, "VFW_Scroll_Layer"},
    {12, "VFW_Jump_Scroll_Layer"}, {13, "VFW_Create_Offscreen_2"}, {14, "VFW_Show_Assist_Layers"},
    {15, "VFW_Delete_Offscreen"}, {16, "VFW_Get_Region_Layer_Rect"}, {17, "VFW_Get_Layer_Size"},
    {19, "VFW_Get_Screen_Size"}, {20, "VFW_Get_Region_Rect"}, {21, "VFW_Get_Region_Size"}, {22, "VFW_Nop"},
    {23, "VFW_Nop"}, {24, "VFW_Get_Info"}, {25, "VFW_Reset_Color_Table"}, {26, "VFW_Alloc_Color"},
    {27, "VFW_Free_Color"}, {28, "VFW_Push_Palette"}, {29, "VFW_Pop_Palette"}, {30, "VFW_Get_Color_Count"},
    {31, "VFW_Change_Color"}, {32, "VFW_Unsupported_32"}, {33, "VFW_Get_Color"}, {34, "VFW_Find_Colors"},
    {35, "VFW_Unsupported_32"}, {36, "VFW_Unsupported_32"}, {40, "VFW_Draw_Mono_Bitmap"},
    {41, "VFW_Draw_Mono_Bitmap_Transparent"}, {42, "VFW_Draw_Bitmap4"}, {43, "VFW_Draw_Bitmap4_Palette"},
    {44, "VFW_Draw_Bitmap4_Indexed"}, {45, "VFW_Draw_Bitmap8"}, {46, "VFW_Draw_Bitmap8_Palette"},
    {48, "VFW_Fill_Ellipse"}, {49, "VFW_Nop"}, {50, "VFW_Draw_Circle"}, {51, "VFW_Draw_Ellipse"}, {52, "VFW_Nop"},
    {53, "VFW_Nop"}, {57, "VFW_Set_Clip"}, {58, "VFW_Set_Clip_Direct"}, {59, "VFW_Set_Pen"},
    {60, "VFW_Set_Pen_Dotted"}, {61, "VFW_Stroke_Points"}, {62, "VFW_Stroke_Points_With"}, {63, "VFW_Set_Brush"},
    {64, "VFW_Fill_Points"}, {65, "VFW_Fill_Points_With"}, {66, "VFW_Fill_Points_Solid_With"},
    {67, "VFW_Draw_Point"}, {68, "VFW_Copy_Rect"}, {69, "VFW_Copy_From_Target"}, {70, "VFW_Fill_Rect"},
    {71, "VFW_Nop"}, {72, "VFW_Set_Brush_Halftone"}, {73, "VFW_Fill_Points_Halftone_With"}, {74, "VFW_Rect_Area"},
    {75, "VFW_Nop"}, {76, "VFW_Nop"}, {79, "VFW_Pop_State"}, {80, "VFW_Push_State"}, {81, "VFW_Reserved_81"},
    {82, "VFW_Reserved_82"}, {83, "VFW_Reserved_83"}, {84, "VFW_Reserved_84"}, {85, "VFW_Nop"},
    {86, "VFW_Reserved_86"}, {87, "VFW_Reserved_87"}, {88, "VFW_Reserved_88"}, {89, "VFW_Reapply_Origin"},
    {90, "VFW_Clear"}, {91, "VFW_Reserved_91"}, {92, "VFW_Disable_Feature"}, {93, "VFW_Enable_Feature"},
    {94, "VFW_Reserved_94"}, {95, "VFW_Enable_Caps"}, {96, "VFW_Disable_Caps"}, {97, "VFW_Reserved_97"},
    {98, "VFW_Set_Line_Width"}, {99, "VFW_Set_Line_Stipple"}, {100, "VFW_Reserved_100"},
    {101, "VFW_Set_Color_Index"}, {102, "VFW_Set_Color"}, {103, "VFW_Set_Background_Index"},
    {104, "VFW_Set_Background_Color"}, {105, "VFW_Nop"}, {106, "VFW_Nop"}, {107, "VFW_Nop"}, {108, "VFW_Nop"},
    {109, "VFW_Draw_Line_Strip"}, {110, "VFW_Fill_Fan_Ex"}, {111, "VFW_Fill_Polygon"}, {112, "VFW_Fill_Fan"},
    {113, "VFW_Draw_Line_Strip_Direct"}, {114, "VFW_Fill_Even_Odd"}, {115, "VFW_Reserved_115"},
    {116, "VFW_Create_Images"}, {117, "VFW_Bind_Pattern"}, {118, "VFW_Set_Pattern_Pixels"},
    {119, "VFW_Set_Aux_Array"}, {120, "VFW_Set_Color_Array"}, {121, "VFW_Fill_Quad_Strip"}, {122, "VFW_Set_Origin"},
    {123, "VFW_Set_Bitmap_Offset"}, {124, "VFW_Draw_Bitmap16"}, {125, "VFW_Draw_Bitmap24"},
    {126, "VFW_Draw_Bitmap32"}, {127, "VFW_Init_Text_Context"}, {128, "VFW_Set_Text_Face"},
    {129, "VFW_Set_Text_Direction"}, {130, "VFW_Measure_Text"}, {131, "VFW_Draw_Text"},
    {132, "VFW_Draw_Text_Indexed"}, {133, "VFW_Draw_Text_Reserved"}, {135, "VFW_Draw_Image_Runs"},
    {136, "VFW_Create_Image_Run"}, {137, "VFW_Create_Image_Runs"}, {138, "VFW_Delete_Image_Runs"},
    {142, "VFW_Set_Thread_Option"}, {143, "VFW_Set_Image_Run_Palette"}, {147, "VFW_Show_Layer"},
    {148, "VFW_Select_Target"}, {149, "VFW_Get_Target"}, {150, "VFW_Create_Offscreen"}, {151, "VFW_Copy_Target"},
    {152, "VFW_Nop"}, {153, "VFW_Select_Buffer"}, {154, "VFW_Nop"}, {155, "VFW_Empty"}, {156, "VFW_Alloc_Color_16"},
    {157, "VFW_Free_Colors"}, {158, "VFW_Capture_Screen"}, {159, "VFW_Free_Capture"}, {160, "VFW_Push_Frame_Period"},
    {161, "VFW_Pop_Frame_Period"}, {162, "VFW_Resume_Display"}, {163, "VFW_Suspend_Display"},
    {164, "VFW_Load_Device_Config"}, {165, "VFW_Get_Device_Config"}, {166, "VFW_Free_Device_Config"},
    {167, "VFW_Set_Present_Mode"}, {168, "VFW_Show_Fixed_Rect"}, {169, "VFW_Show_Fixed_Region"},
    {170, "VFW_Set_Layer_Position"}, {171, "VFW_Measure_Text_Cells"}, {172, "VFW_Set_Layer_Viewport"},
    {173, "VFW_Hold_Display"}, {175, "VFW_Get_Layer_Position"}, {1001, "VFW_Draw_Bitmap24_Transformed"},
    {1002, "VFW_Get_Display_Info"}, {1003, "VFW_Create_Region"},
};

// Walks the host list instead of the engine table, so an ordinal the engine dropped from its own
// table still fails here.
TEST(OrdinalTable, EveryOrdinalAHostUsesIsServed) {
    // A fixed count catches a host entry lost or doubled by an edit of the list.
    EXPECT_EQ(std::size(kHostTable), 160u);
    LibraryHandle lib;
    ASSERT_NE(lib.get(), nullptr) << dlerror();
    auto resolve = reinterpret_cast<Resolver>(dlsym(lib.get(), "VFW_Get_Proc_By_Ordinal"));
    ASSERT_NE(resolve, nullptr);
    for (const HostOrdinal& h : kHostTable) {
        void* by_name = dlsym(lib.get(), h.name);
        // EXPECT keeps the loop going so every missing name is reported in one run.
        EXPECT_NE(by_name, nullptr) << h.name << " is not exported by name";
        EXPECT_EQ(resolve(h.ordinal), by_name) << "ordinal " << h.ordinal << " is not " << h.name;
    }
}

// Calls the resolver and the functions linked into the test binary, not through dlopen, so the
// addresses compared are those of the linked copies.
TEST(OrdinalTable, SharedFunctionsServeAllTheirOrdinals) {
    // One function behind many ordinals, and distinct functions where the table names them.
    const uint32_t nop_ordinals[] = {22, 23, 49, 52, 53, 71, 75, 76, 85, 105, 106, 107, 108, 152, 154};
    // All 15 ordinals here must give the one address of VFW_Nop.
    for (uint32_t o : nop_ordinals) EXPECT_EQ(VFW_Get_Proc_By_Ordinal(o), reinterpret_cast<void*>(&VFW_Nop)) << o;
    EXPECT_EQ(VFW_Get_Proc_By_Ordinal(155), reinterpret_cast<void*>(&VFW_Empty));
    EXPECT_EQ(VFW_Get_Proc_By_Ordinal(24), reinterpret_cast<void*>(&VFW_Get_Info));
    EXPECT_EQ(VFW_Get_Proc_By_Ordinal(74), reinterpret_cast<void*>(&VFW_Rect_Area));
    EXPECT_EQ(VFW_Get_Proc_By_Ordinal(142), reinterpret_cast<void*>(&VFW_Set_Thread_Option));
    // Ordinals 32, 35 and 36 all give VFW_Unsupported_32.
    for (uint32_t o : {32u, 35u, 36u})
        EXPECT_EQ(VFW_Get_Proc_By_Ordinal(o), reinterpret_cast<void*>(&VFW_Unsupported_32)) << o;
}

// The names declared in the public header must equal, as a set, the names the ordinal table serves
// plus the resolver; an extra declaration or a served name left undeclared fails.
TEST(OrdinalTable, HeaderDeclaresExactlyTheServedFunctions) {
    std::ifstream in(VFW_HEADER_PATH);
    ASSERT_TRUE(in) << VFW_HEADER_PATH;
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::set<std::string> declared;
    // A declaration: VFW_API, its result type on the same line, then the name and its parameters.
    const std::regex decl(R"(VFW_API[^;(\n]*\b(VFW_[A-Za-z0-9_]+)\s*\()");
    // Group 1 of each match is the function name; for "VFW_API int32_t VFW_Init(void);" it yields
    // VFW_Init. A declaration split across lines, or with a semicolon or parenthesis before the
    // name, is not matched.
    for (auto it = std::sregex_iterator(header.begin(), header.end(), decl); it != std::sregex_iterator(); ++it) {
        declared.insert((*it)[1].str());
    }
    // The resolver is declared and exported but has no ordinal of its own, so it is added by hand.
    std::set<std::string> served = {"VFW_Get_Proc_By_Ordinal"};
    // A set folds repeated names, so VFW_Nop counts once however many ordinals it serves.
    for (size_t i = 0; i < vfw::kOrdinalCount; ++i) served.insert(vfw::kOrdinalTable[i].name);
    EXPECT_EQ(declared, served);
}

}  // namespace
