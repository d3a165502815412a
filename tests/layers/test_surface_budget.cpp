// The surface budget: a layer file whose surfaces together would take more pixel memory than
// VFW_SURFACE_BUDGET_MB allows is refused before any surface is made, and the engine says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layers/LayerFile.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "vfw.h"

namespace {

using namespace vfw;
using enginetest::GroupXml;
using enginetest::LayerXml;

// Counts what the scanner offers; accepts everything.
class CountingSink final : public LayerFileSink {
public:
    // Answers from the flags that BeginGroup sets, so a group index the scanner has already begun
    // reports as existing; the array has five slots, as many as the group ids the fifteen-surface
    // case uses.
    bool GroupExists(int32_t index) override { return begun[index]; }
    // Records the group and returns the assigned true, so every group is accepted.
    bool BeginGroup(int32_t index) override { return begun[index] = true; }
    bool AddLayer(int32_t, const LayerSpec&) override {
        // Counts each layer offered; the cases expect zero here for every refused file, because
        // the budget is checked before anything reaches the sink.
        ++layers;
        return true;
    }
    bool EndGroup(int32_t) override { return true; }
    bool begun[5] = {};
    int layers = 0;
};

// Builds one layer holding a single Surface with the given raw attributes, e.g. Surface(1,
// "w=\"1\" h=\"1\"") gives <Layer order="1"><Surface w="1" h="1"/></Layer>.
std::string Surface(int order, const std::string& attributes) {
    return "<Layer order=\"" + std::to_string(order) + "\"><Surface " + attributes + "/></Layer>";
}

// Everything one scan reports: the scanner's answer, the layers the sink counted, the fault text
// and whether the input buffer came back unchanged.
struct ScanResult {
    bool loaded;
    int layers;
    std::string message;
    bool text_kept;
};

ScanResult Scan(const std::string& text) {
    // The scanner takes a mutable NUL-terminated buffer, so the text is copied and terminated
    // rather than passed as text.c_str(), which is const.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    CountingSink sink;
    LayerFileFault fault;
    const bool loaded = ScanLayerFile(buffer.data(), sink, &fault);
    // text_kept compares only up to the first NUL, so any write into the buffer, even a
    // terminator, makes it false.
    return {loaded, sink.layers, fault.text, std::string(buffer.data()) == text};
}

// Sizes in a 1 MiB budget: 512 x 256 ARGB8888 pixels are 512 KiB.
TEST(SurfaceBudget, SurfacesTogetherAreHeldToTheBudget) {
    // Holds the budget at 1 MiB = 1048576 bytes while the cases run.
    const EnvValue budget("VFW_SURFACE_BUDGET_MB", "1");
    // 512 x 256 pixels x 4 bytes = 524288 bytes, exactly half the budget.
    const std::string half = "w=\"512\" h=\"256\" format=\"ARGB8888\"";
    const struct {
        const char* what;
        std::string text;
        bool fits;
        int layers;
    } cases[] = {
        {"two halves: exactly the budget", GroupXml("FIXED", Surface(0, half) + Surface(1, half)), true, 2},
        {"halves in two groups", GroupXml("FIXED", Surface(0, half)) + GroupXml("GUIDE", Surface(0, half)), true, 2},
        {"one row more", GroupXml("FIXED", Surface(0, half) + Surface(1, "w=\"512\" h=\"257\" format=\"ARGB8888\"")),
         false, 0},
        {"two buffers count twice", GroupXml("FIXED", Surface(0, half + " double=\"true\"")), true, 1},
        {"two buffers and one pixel more",
         GroupXml("FIXED", Surface(0, half + " double=\"true\"") + Surface(1, "w=\"1\" h=\"1\"")), false, 0},
        {"RGB565 takes two bytes a pixel", GroupXml("VIEW", Surface(0, "w=\"1024\" h=\"512\" format=\"RGB565\"")),
         true, 1},
        {"RGB565 one row more", GroupXml("VIEW", Surface(0, "w=\"1024\" h=\"513\" format=\"RGB565\"")), false, 0},
        // Only surfaces that would be made count: a refused size, a taken order, a second element of
        // a group and a group that is no group make none.
        {"refused size", GroupXml("FIXED", Surface(0, "w=\"-4096\" h=\"4096\"") + Surface(1, half + " double=\"true\"")),
         true, 2},
        {"taken order", GroupXml("FIXED", Surface(0, half) + Surface(0, "w=\"4096\" h=\"4096\"")), true, 1},
        {"second group element",
         GroupXml("FIXED", Surface(0, half)) + GroupXml("FIXED", Surface(0, "w=\"4096\" h=\"4096\"")), true, 1},
        // Fifteen layers at the largest size a surface allows: 3.75 GiB together.
        {"fifteen largest surfaces",
         [] {
             // Five groups of three 8192 x 8192 ARGB8888 surfaces: each is 8192*8192*4 bytes = 256
             // MiB, and 15 * 256 MiB = 3840 MiB, so the file is refused and nothing is offered.
             std::string all;
             for (const char* id : {"CURSOR", "FIXED", "GUIDE", "ASSIST", "VIEW"}) {
                 std::string layers;
                 for (int order = 0; order < 3; ++order)
                     layers += Surface(order, "w=\"8192\" h=\"8192\" format=\"ARGB8888\"");
                 all += GroupXml(id, layers);
             }
             return all;
         }(),
         false, 0},
    };
    // Worked sums: one row more is 524288 + 512*257*4 = 1050624 > 1048576; RGB565 1024 x 512 x 2 =
    // 1048576 fits and a 513th row adds 2048; in the refused-size case both layers still reach the
    // sink, but only the double half counts.
    for (const auto& c : cases) {
        const ScanResult r = Scan(c.text);
        EXPECT_EQ(r.loaded, c.fits) << c.what;
        EXPECT_EQ(r.layers, c.layers) << c.what;  // a refused file offers nothing
        EXPECT_TRUE(r.text_kept) << c.what;
        if (c.fits) {
            EXPECT_EQ(r.message, "") << c.what;
        } else {
            // A refusal must name the variable, so a reader of the message knows which setting to
            // raise.
            EXPECT_NE(r.message.find("VFW_SURFACE_BUDGET_MB"), std::string::npos) << c.what << ": " << r.message;
        }
    }
}

TEST(SurfaceBudget, MalformedBudgetValuesGiveTheDefaultOf64MiB) {
    // 64 MiB of one surface and one more pixel.
    const std::string text = GroupXml(
        "VIEW", Surface(0, "w=\"4096\" h=\"4096\" format=\"ARGB8888\"") + Surface(1, "w=\"1\" h=\"1\" format=\"ARGB8888\""));
    const std::string exactly_64 = GroupXml("VIEW", Surface(0, "w=\"4096\" h=\"4096\" format=\"ARGB8888\""));
    // text needs 4096*4096*4 = 67108864 bytes plus one more pixel, exactly_64 needs just the
    // first; every malformed value (unset, empty, non-digit, zero, negative, extra characters, one
    // too large for the reader) gives 64 MiB, so text fails, while 65 and 2147483647 leave room.
    const struct {
        const char* value;
        bool fits;
    } cases[] = {{nullptr, false}, {"", false},   {"abc", false}, {"0", false},         {"-65", false},
                 {"65x", false},   {" 65", false}, {"64", false},  {"65", true},        {"2147483647", true},
                 {"99999999999", false}};
    for (const auto& c : cases) {
        // A nullptr value leaves the variable unset, the "(unset)" case.
        const EnvValue budget("VFW_SURFACE_BUDGET_MB", c.value);
        EXPECT_EQ(Scan(text).loaded, c.fits) << (c.value ? c.value : "(unset)");
        // exactly_64 loading under every value shows that no value, not even 0 or a negative,
        // yields a budget below 64 MiB.
        EXPECT_TRUE(Scan(exactly_64).loaded) << (c.value ? c.value : "(unset)");
    }
}

TEST(SurfaceBudget, AnEngineOverTheBudgetDoesNotStartAndSaysWhy) {
    // The standard layers take 7.3 MiB.
    for (const char* value : {"7", "8"}) {
        const EnvValue budget("VFW_SURFACE_BUDGET_MB", value);
        enginetest::EngineRoot root;
        // stderr is captured around Start so the refusal message can be searched for the variable
        // name.
        testing::internal::CaptureStderr();
        const int32_t started = root.Start();
        const std::string message = testing::internal::GetCapturedStderr();
        if (std::string(value) == "7") {
            EXPECT_EQ(started, VFW_E_NOT_STARTED);
            EXPECT_NE(message.find("VFW_SURFACE_BUDGET_MB"), std::string::npos) << message;
        } else {
            EXPECT_EQ(started, VFW_OK) << message;
        }
        // Called after both outcomes, before the next pass sets its own budget and root.
        VFW_Exit();
    }
}

TEST(SurfaceBudget, TheBundledLayerFileFitsAnEighthOfTheDefault) {
    // 8 MiB is one eighth of the 64 MiB default; the nullptr values unset the screen, video and
    // layout variables so VFW_Init reads the bundled configuration without those settings.
    const EnvValue budget("VFW_SURFACE_BUDGET_MB", "8");
    const EnvValue root("VFW_ROOT", VFW_SOURCE_DATA_DIR);  // the bundled configuration
    const EnvValue screen("VFW_SCREEN", nullptr);
    const EnvValue video("VFW_VIDEO", nullptr);
    const EnvValue layout("VFW_LAYOUT_VARIANT", nullptr);
    EXPECT_EQ(VFW_Init(), VFW_OK);
    VFW_Exit();
}

}  // namespace
