// The fonts the build makes against the faces of the bundled layer files: every face names a file
// of the fonts folder that the engine's readers accept for the face's type, with a preload list
// where the type reads one, and glyphs with ink in both tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "support/EnvValue.h"
#include "text/FftFontEngine.h"
#include "text/FontFiles.h"
#include "text/FontSetScanner.h"

namespace {

using namespace vfw;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr FontReadLimits kNoLimits{UINT64_MAX, UINT64_MAX};

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Face {
    std::string name, file, type;
};

std::vector<Face> FacesOf(const fs::path& layer_file) {
    Bytes text = ReadAll(layer_file);
    text.push_back(0);
    std::vector<Face> faces;
    char* section = std::strstr(reinterpret_cast<char*>(text.data()), "<FontSet>");
    ScanFontSet(
        section,
        [](const char* name, const char* file, const char* type, void* context) {
            static_cast<std::vector<Face>*>(context)->push_back({name, file, type});
        },
        &faces);
    return faces;
}

bool HasInk(const Bytes& file, const FontFileLayout& l, int32_t table, int32_t index, bool gray) {
    uint64_t at = 0;
    if (!FontRecordOffset(l, table, index, &at)) return false;
    const FontTableLayout& t = l.table[table];
    const uint8_t* bits = file.data() + at + (gray ? kGrayRecordHeaderSize : 0);
    const size_t size = size_t{t.row_bytes} * t.height;
    for (size_t i = 0; i < size; ++i)
        if (bits[i]) return true;
    return false;
}

// 'A' in the single-byte table; 汉 (GB2312 0xBABA) in the double-byte one.
constexpr int32_t kLatinIndex = 'A' - 32;
constexpr int32_t kHanIndex = (0xBA - 0x81) * 190 + 63 + (0xBA - 0x80);

TEST(BundledFonts, EveryFaceOfTheLayerFilesHasAFileItsEngineAccepts) {
    const fs::path fonts = VFW_BUILT_FONT_DIR;
    for (const char* layout : {"NORMAL_1_layermanager.xml", "NORMAL_2_layermanager.xml"}) {
        SCOPED_TRACE(layout);
        const std::vector<Face> faces = FacesOf(fs::path(VFW_SOURCE_DATA_DIR) / "ViewCFG" / "800480" / layout);
        int32_t native = 0, dynamic = 0, gray = 0, outline = 0;
        for (size_t i = 0; i < faces.size(); ++i) {
            const Face& f = faces[i];
            SCOPED_TRACE(f.name);
            // A second face on the same file text would get the first face's engine, not its own type.
            for (size_t k = 0; k < i; ++k) EXPECT_NE(faces[k].file, f.file);
            if (f.type.starts_with("FftType")) {
                // The outline engine itself loads the font of the fonts folder.
                ASSERT_TRUE(VfwCreateAllocator());
                const EnvValue folder("VFW_FONT_DIR", fonts.string());
                OutlineFontStore* store = OutlineFontStore::Create();
                ASSERT_NE(store, nullptr);
                IFontEngine* engine = MakeFftFontEngine(f.file.c_str(), store);
                EXPECT_NE(engine, nullptr);
                if (engine) engine->Release();
                OutlineFontStore::Destroy(store);
                ++outline;
                continue;
            }
            const bool is_gray = f.type.starts_with("GRAYTYPE");
            const bool is_native = f.type.starts_with("NATIVE");
            ASSERT_TRUE(is_gray || is_native || f.type.starts_with("DYNAMIC")) << f.type;
            native += is_native;
            dynamic += !is_gray && !is_native;
            gray += is_gray;

            const std::string name = is_gray ? f.file.substr(0, f.file.find('/')) : f.file;
            const Bytes file = ReadAll(fonts / name);
            ASSERT_FALSE(file.empty()) << (fonts / name);
            FontFileLayout l;
            if (is_gray) {
                ASSERT_TRUE(ReadGrayHeader(file.data(), file.size(), file.size(), kNoLimits, &l));
                EXPECT_EQ(l.end, file.size());
            } else {
                ASSERT_TRUE(ReadRawNffHeader(file.data(), file.size(), file.size(), kNoLimits, &l));
                EXPECT_TRUE(RawNffLengthMatches(l, file.size()));
            }
            EXPECT_TRUE(HasInk(file, l, kSbcsTable, kLatinIndex, is_gray));
            EXPECT_TRUE(HasInk(file, l, kDbcsTable, kHanIndex, is_gray));

            if (is_native) continue;  // NATIVE reads no preload list
            const Bytes list = ReadAll(fonts / (name + ".prl"));
            struct Seen {
                const FontFileLayout* layout;
                int32_t beyond = 0;
            } seen{&l};
            const size_t visits = WalkPreloadList(
                list.data(), list.size(),
                [](void* context, int32_t table, int32_t index) {
                    auto* s = static_cast<Seen*>(context);
                    s->beyond += index >= s->layout->table[table].count;
                },
                &seen);
            EXPECT_GT(visits, 1000u);
            EXPECT_EQ(seen.beyond, 0);
        }
        EXPECT_GT(native, 0);
        EXPECT_GT(dynamic, 0);
        EXPECT_GT(gray, 0);
        EXPECT_GT(outline, 0);
    }
}

}  // namespace
