// vfw_bench_fft: the outline font engine (FftType) on 16-pixel Chinese text against its peers, onto
// 800x480 frames in RGB565 and ARGB8888:
//   warm   strings of 10 characters drawn from 1000 distinct GB2312 characters (all in the size
//          cache after the warm-up): LoadGlyph and the painter's bitmap call per glyph, against
//          cairo_show_glyphs on pre-shaped glyphs with gray anti-aliasing (its glyph cache warm too);
//   cold   all 3755 characters of GB2312's first level in turn, more than the cache holds, so every
//          LoadGlyph renders: against FreeType's own FT_Load_Char and FT_Render_Glyph on the same
//          face and size (no drawing in either row).
// Goals: warm at least 2x cairo; a cold glyph at most 1.2x plain FreeType. Medians of --rounds runs.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Harness.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "text/FftFontEngine.h"
#include "tolva.h"

using namespace bench;

namespace {

constexpr int32_t kPixels = 16;
constexpr int32_t kPerString = 10;
constexpr int32_t kWarmDistinct = 1000;  // below the size cache's 1024
constexpr uint32_t kColour = 0xFFC86432;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "vfw_bench_fft: %s\n", what.c_str());
    std::exit(1);
}

// GB2312's first level: leads 0xB0..0xD7, trails 0xA1..0xFE, row 0xD7 ending at 0xD7F9.
std::vector<uint32_t> FirstLevel() {
    std::vector<uint32_t> codes;
    for (uint32_t lead = 0xB0; lead <= 0xD7; ++lead)
        for (uint32_t trail = 0xA1; trail <= (lead == 0xD7 ? 0xF9u : 0xFEu); ++trail) codes.push_back(lead * 256 + trail);
    return codes;
}

uint32_t ToUnicode(uint32_t code) {
    const char bytes[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 0};
    TOLVA_WCHAR wide[4] = {};
    if (Tolva_To_Wide(936, 0, bytes, 2, wide, 4) != 1) Fail("the platform does not convert GB2312 text");
    return wide[0];
}

struct Placed {
    std::vector<uint32_t> code;     // GBK, one per glyph
    std::vector<int32_t> x, y;      // pen (top-left of the cell), one per string
};

Placed WarmTexts(const std::vector<uint32_t>& level, int64_t strings) {
    Random rng(20261214);
    Placed p;
    for (int64_t s = 0; s < strings; ++s) {
        p.x.push_back(rng.Range(0, kWidth - kPerString * kPixels));
        p.y.push_back(rng.Range(0, kHeight - kPixels));
        for (int32_t i = 0; i < kPerString; ++i) p.code.push_back(level[static_cast<size_t>(rng.Range(0, kWarmDistinct - 1))]);
    }
    return p;
}

struct Row {
    std::string name;
    std::function<void()> run;
    std::vector<double> ms = {};
};

double Time(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Measure(std::vector<Row>& rows, int32_t rounds) {
    for (Row& r : rows) r.run();  // warm-up
    for (int32_t i = 0; i < rounds; ++i)
        for (Row& r : rows) r.ms.push_back(Time(r.run));
}

// The ratio of the second row's median to the first's, against its goal (at least or at most).
void Print(const char* workload, const std::vector<Row>& rows, int64_t glyphs, const char* ratio_name, bool at_least,
           double goal) {
    std::printf("\n%s: %lld glyphs per run, %zu rounds\n", workload, static_cast<long long>(glyphs), rows[0].ms.size());
    std::printf("  %-24s %10s %10s %10s\n", "row", "median ms", "min ms", "ns/glyph");
    for (const Row& r : rows) {
        const double med = Median(r.ms);
        std::printf("  %-24s %10.3f %10.3f %10.1f\n", r.name.c_str(), med, Min(r.ms), med * 1e6 / double(glyphs));
    }
    const double ratio = Median(rows[1].ms) / Median(rows[0].ms);
    const bool met = at_least ? ratio >= goal : ratio <= goal;
    std::printf("  %s %.2f (goal %s %.2f): %s\n", ratio_name, ratio, at_least ? ">=" : "<=", goal, met ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 2000;
    std::string font_path = VFW_BENCH_FONT;
    Options("vfw_bench_fft")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "warm strings of 10 characters per run (default 2000)")
        .Text("--font", &font_path, "FILE", "the font (default: the font the bundled fonts are made from)")
        .Parse(argc, argv);

    const std::filesystem::path font(font_path);
    setenv("VFW_FONT_DIR", font.parent_path().string().c_str(), 1);
    if (!vfw::VfwCreateAllocator()) Fail("no engine allocator");
    vfw::OutlineFontStore* store = vfw::OutlineFontStore::Create();
    const std::string attribute = "bench/" + font.filename().string() + "/16/16";
    vfw::IFontEngine* engine = store ? vfw::MakeFftFontEngine(attribute.c_str(), store) : nullptr;
    if (!engine) Fail("the engine does not open " + font_path);
    vfw::GlyphSlot* slot = nullptr;
    if (engine->CreateGlyphSlot(&slot) != vfw::MCOM_OK) Fail("no glyph slot");
    const vfw::GlyphRecord& g = slot->record;

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, font_path.c_str(), 0, &face)) Fail("FreeType cannot open " + font_path);
    FT_Set_Char_Size(face, kPixels * 64, kPixels * 64, 300, 300);
    FT_Set_Pixel_Sizes(face, kPixels, kPixels);

    const std::vector<uint32_t> level = FirstLevel();
    std::vector<uint32_t> level_unicode;
    for (uint32_t c : level) level_unicode.push_back(ToUnicode(c));
    const Placed warm = WarmTexts(level, count);

    for (const bool rgb565 : {true, false}) {
        const int32_t desc[vfw::kSurfaceDescriptionSize] = {
            kWidth, kHeight, rgb565 ? vfw::PIXEL_RGB565 : vfw::PIXEL_ARGB8888, 1, 0, 0, 0};
        void* out = nullptr;
        if (vfw::CreateSurface(0, desc, nullptr, 4, vfw::IID_SURFACE, &out) != vfw::MCOM_OK || !out)
            Fail("CreateSurface failed");
        auto* surface = static_cast<vfw::Surface*>(static_cast<vfw::ISurface*>(out));
        vfw::IComponent* p = nullptr;
        if (surface->CreatePainter(1, &p) != vfw::MCOM_OK || !p) Fail("CreatePainter failed");
        auto* painter = static_cast<vfw::IPainter*>(p);
        painter->SetClipRect(0, 0, kWidth, kHeight);
        painter->SetColorARGB(kColour);
        painter->Enable(vfw::CAP_BLEND);

        cairo_surface_t* cs =
            cairo_image_surface_create(rgb565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(cs);
        // cairo sets its own sizes on the face it draws with: a face of its own.
        FT_Face cairo_ft = nullptr;
        if (FT_New_Face(library, font_path.c_str(), 0, &cairo_ft)) Fail("FreeType cannot open " + font_path);
        cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(cairo_ft, 0);
        static const cairo_user_data_key_t kFaceKey{};
        cairo_font_face_set_user_data(cairo_face, &kFaceKey, cairo_ft,
                                      [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_set_font_face(cr, cairo_face);
        cairo_set_font_size(cr, kPixels);
        cairo_set_source_rgb(cr, 0xC8 / 255.0, 0x64 / 255.0, 0x32 / 255.0);
        // Shaped once: cairo's glyphs on the same baseline the engine uses (ascender of the size).
        const double ascender = double(face->size->metrics.ascender) / 64.0;
        std::vector<cairo_glyph_t> shaped;
        for (size_t i = 0; i < warm.code.size(); ++i) {
            const size_t s = i / kPerString;
            shaped.push_back({FT_Get_Char_Index(face, ToUnicode(warm.code[i])),
                              double(warm.x[s] + int32_t(i % kPerString) * kPixels), warm.y[s] + ascender});
        }

        std::vector<Row> warm_rows = {
            {"fft-warm", [&] {
                 for (size_t i = 0; i < warm.code.size(); ++i) {
                     const size_t s = i / kPerString;
                     const int32_t pen = warm.x[s] + int32_t(i % kPerString) * kPixels;
                     engine->LoadGlyph(slot, warm.code[i]);
                     painter->SetRasterPos(0, 0);
                     painter->DrawBitmap(0, 0, pen + g.offsetX, warm.y[s] + g.offsetY, g.format, nullptr);
                     painter->DrawBitmap(g.width, g.height, 0, 0, g.format, g.bits);
                 }
             }},
            {"cairo-show-glyphs", [&] {
                 for (size_t s = 0; s < warm.x.size(); ++s) cairo_show_glyphs(cr, &shaped[s * kPerString], kPerString);
                 cairo_surface_flush(cs);
             }},
        };
        Measure(warm_rows, rounds);
        const std::string name = std::string("warm ") + (rgb565 ? "565" : "8888");
        Print(name.c_str(), warm_rows, int64_t(warm.code.size()), "cairo / fft", true, 2.0);

        cairo_destroy(cr);
        cairo_surface_destroy(cs);
        cairo_font_face_destroy(cairo_face);
        cairo_debug_reset_static_data();
        painter->Release();
        surface->Release();
    }

    std::vector<Row> cold_rows = {
        {"freetype-load-render", [&] {
             for (uint32_t u : level_unicode) {
                 FT_Load_Char(face, u, FT_LOAD_DEFAULT);
                 FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
             }
         }},
        {"fft-cold", [&] {
             for (uint32_t c : level) engine->LoadGlyph(slot, c);
         }},
    };
    Measure(cold_rows, rounds);
    Print("cold", cold_rows, int64_t(level.size()), "fft / freetype", false, 1.2);

    FT_Done_Face(face);
    FT_Done_FreeType(library);
    engine->FreeGlyphSlot(slot);
    engine->Release();
    vfw::OutlineFontStore::Destroy(store);
    return 0;
}
