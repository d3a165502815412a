// The fonts the build makes against the faces of the bundled layer files: every face names a file
// of the fonts folder that the engine's readers accept for the face's type, with a preload list
// where the type reads one, and glyphs with ink in both tables; mixed faces name lists whose members
// are such files; a GDI face names a family the platform has.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gdi.h"
#include "platform/Memory.h"
#include "support/EnvValue.h"
#include "text/BdfFontEngine.h"
#include "text/FftFontEngine.h"
#include "text/FontFiles.h"
#include "text/FontSetScanner.h"
#include "text/MixedFontEngine.h"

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

// Whether the platform's GDI enumerates a family of this (ASCII) name.
bool PlatformHasFamily(const std::string& name) {
    const std::u16string wide(name.begin(), name.end());
    struct Search {
        const std::u16string* name;
        bool found;
    } search{&wide, false};
    const uintptr_t screen = Gdi_Get_Screen_DC();
    Gdi_Enum_Font_Families(
        screen,
        [](const GdiLogFont* font, void* context) -> int32_t {
            auto* s = static_cast<Search*>(context);
            s->found = *s->name == reinterpret_cast<const char16_t*>(font->face_name);
            return s->found ? 0 : 1;
        },
        &search);
    Gdi_Release_Screen_DC(screen);
    return search.found;
}

// 'A' in the single-byte table; 汉 (GB2312 0xBABA) in the double-byte one.
constexpr int32_t kLatinIndex = 'A' - 32;
constexpr int32_t kHanIndex = (0xBA - 0x81) * 190 + 63 + (0xBA - 0x80);

// A BDF font with 'A' and 汉 inked (latin16.bdf, for a mixed face's Latin letters, has no 汉).
void CheckBdf(const fs::path& path, bool latin_only) {
    SCOPED_TRACE(path);
    const Bytes file = ReadAll(path);
#ifdef VFW_BUNDLED_BDF
    ASSERT_FALSE(file.empty());
#endif
    if (file.empty()) return;  // the build made no BDF fonts: the face starts empty
    BdfGlyphTable table;
    ParseBdfText(reinterpret_cast<const char*>(file.data()), file.size(), &table);
    const GlyphRecord* latin = table.Find('A');
    ASSERT_NE(latin, nullptr);
    EXPECT_NE(latin->bits, nullptr);
    const GlyphRecord* han = table.Find(0xBABA);
    if (latin_only) {
        EXPECT_EQ(han, nullptr);
    } else {
        ASSERT_NE(han, nullptr);
        EXPECT_NE(han->bits, nullptr);
    }
}

// BDF faces name a BDF font; mixed faces a list (kept in the source tree) whose members name BDF
// fonts and raw-nff files the build makes.
void CheckTextFace(const fs::path& fonts, const Face& f) {
    if (f.type.starts_with("BDFTYPE")) return CheckBdf(fonts / f.file, false);
    std::ifstream list(fs::path(VFW_SOURCE_DATA_DIR) / "fonts" / f.file);
    ASSERT_TRUE(list.good()) << f.file;
    int members = 0;
    for (std::string line; std::getline(list, line);) {
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        MixListLine member;
        if (!ReadMixListLine(text.data(), &member)) continue;
        ++members;
        if (std::strncmp(member.type, "BDFTYPE", 7) == 0) {
            CheckBdf(fonts / member.file, true);
        } else {
            ASSERT_EQ(std::strncmp(member.type, "NATIVE", 6), 0) << member.type;
            EXPECT_TRUE(fs::exists(fonts / member.file)) << member.file;
        }
    }
    EXPECT_GT(members, 1) << f.file;
}

TEST(BundledFonts, EveryFaceOfTheLayerFilesHasAFileItsEngineAccepts) {
    ASSERT_TRUE(VfwCreateAllocator());  // the BDF records are the engine's memory
    const fs::path fonts = VFW_BUILT_FONT_DIR;
    for (const char* layout : {"NORMAL_1_layermanager.xml", "NORMAL_2_layermanager.xml"}) {
        SCOPED_TRACE(layout);
        const std::vector<Face> faces = FacesOf(fs::path(VFW_SOURCE_DATA_DIR) / "ViewCFG" / "800480" / layout);
        int32_t native = 0, dynamic = 0, gray = 0, gdi = 0, outline = 0;
        for (size_t i = 0; i < faces.size(); ++i) {
            const Face& f = faces[i];
            SCOPED_TRACE(f.name);
            // A second face on the same file text would get the first face's engine, not its own type.
            for (size_t k = 0; k < i; ++k) EXPECT_NE(faces[k].file, f.file);
            if (f.type.starts_with("BDFTYPE") || f.type.starts_with("MIXTYPE")) {
                CheckTextFace(fonts, f);
                continue;
            }
            if (f.type.starts_with("GdiTtfTYPE")) {
                // Rendered from a face the platform has, so starting shows no message.
                EXPECT_TRUE(PlatformHasFamily(f.file.substr(0, f.file.find('/'))));
                ++gdi;
                continue;
            }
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
        EXPECT_GT(gdi, 0);
        EXPECT_GT(outline, 0);
    }
}

}  // namespace
