// vfw_bench_text: 16-pixel Chinese text through the engine's fixed-cell, BDF, mixed and GDI TrueType
// faces (and Latin text through the mixed face's Latin member) and as a user would otherwise draw
// it — cairo_show_glyphs on pre-shaped glyphs, and FreeType with a warm cache of rendered glyphs
// (or none, beside the GDI face) blended by a plain loop — onto 800x480 frames in RGB565 and
// ARGB8888: 2000 strings of 10 GB2312 characters from a fixed seed, per glyph. The engine draws
// through the text layer on a painter of the frame and through the text export from a paint
// callback of a started engine.
// See bench/README.md for the rows, the goals and the options.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchEngine.h"
#include "Geometry.h"
#include "Harness.h"
#include "engine/Engine.h"
#include "engine/ExportTable.h"
#include "layers/Canvas.h"
#include "layers/LayerManager.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "text/CharCodes.h"
#include "text/FixedCellEngines.h"
#include "text/FontFiles.h"
#include "text/FontEngine.h"
#include "text/FontManager.h"
#include "text/GlyphCache.h"
#include "text/TextLayout.h"
#include "tolva.h"
#include "vfw.h"

using namespace bench;

// The measured call, out of line with C linkage for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

constexpr int kR = 200, kG = 100, kB = 50;
constexpr int32_t kPixels = 16;       // the face's pixel size and the cell of a double-byte glyph
constexpr int32_t kBaseline = 13;     // row of the cell the baseline lies on, as in the bundled fonts
constexpr int32_t kPerString = 10;    // characters per string

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "vfw_bench_text: %s\n", what.c_str());
    std::exit(1);
}

enum class Fmt { k565, k8888 };
const char* FmtName(Fmt f) { return f == Fmt::k565 ? "565" : "8888"; }

// Coverage kind of a row: 1-bit glyphs or 8-bit anti-aliased ones. Rows are compared within a kind.
enum class Kind { kMono, kGray };

// The strings: GBK bytes (what the engine's text exports take), the same characters in Unicode, and
// the top-left corner of each string's line, each string inside the frame. The characters come from
// a vocabulary: the characters of GB2312 that the bundled preload list puts into the file-backed
// faces' caches, as a product's screens draw on the few hundred characters it preloads. Any other
// character is a cache miss sooner or later (a miss evicts the least used records in record order,
// and a new character only stays once it has been used more than 100 times), so only these make a
// text that stays warm.
struct Texts {
    std::vector<uint8_t> gbk;        // 2 bytes per character (1 in the Latin text)
    std::vector<uint32_t> unicode;   // 1 per character
    std::vector<int32_t> x, y;       // 1 per string
    size_t vocabulary = 0;           // distinct characters they are made of
    int32_t char_bytes = 2;

    int32_t StringBytes() const { return char_bytes * kPerString; }
};

uint32_t GbkToUnicode(uint8_t lead, uint8_t trail) {
    const char bytes[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
    TOLVA_WCHAR wide[4] = {};
    return Tolva_To_Wide(936, 0, bytes, 2, wide, 4) == 1 ? wide[0] : 0;
}

Texts MakeTexts(uint64_t seed, int64_t count, const std::vector<uint16_t>& words) {
    if (words.empty()) Fail("no characters to draw");
    Random rng(seed);
    Texts t;
    t.vocabulary = words.size();
    for (int64_t s = 0; s < count; ++s) {
        t.x.push_back(rng.Range(0, kWidth - kPerString * kPixels));
        t.y.push_back(rng.Range(0, kHeight - kPixels));
        for (int32_t i = 0; i < kPerString; ++i) {
            const uint16_t code = words[static_cast<size_t>(rng.Range(0, static_cast<int32_t>(words.size()) - 1))];
            const auto lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
            const uint32_t u = GbkToUnicode(lead, trail);
            if (!u) Fail("the platform does not convert GB2312 text");
            t.gbk.push_back(lead);
            t.gbk.push_back(trail);
            t.unicode.push_back(u);
        }
    }
    return t;
}

// Latin text for the mixed face's Latin member: the printable ASCII letters, digits and signs, one
// byte each, at places drawn as for the Chinese text.
Texts MakeLatinTexts(uint64_t seed, int64_t count) {
    Random rng(seed);
    Texts t;
    t.char_bytes = 1;
    t.vocabulary = 0x7E - 0x21 + 1;
    for (int64_t s = 0; s < count; ++s) {
        t.x.push_back(rng.Range(0, kWidth - kPerString * kPixels));
        t.y.push_back(rng.Range(0, kHeight - kPixels));
        for (int32_t i = 0; i < kPerString; ++i) {
            const auto c = static_cast<uint8_t>(rng.Range(0x21, 0x7E));
            t.gbk.push_back(c);
            t.unicode.push_back(c);
        }
    }
    return t;
}

// A frame of one format, shared by every row of a workload: cairo draws into its image surface,
// the other rows into its pixels directly.
struct Frame {
    Fmt fmt;
    cairo_surface_t* surface = nullptr;
    uint8_t* pixels = nullptr;
    int32_t stride = 0, bpp = 0;

    explicit Frame(Fmt f) : fmt(f), bpp(f == Fmt::k565 ? 2 : 4) {
        surface = cairo_image_surface_create(f == Fmt::k565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_ARGB32, kWidth,
                                             kHeight);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) Fail("cairo surface creation failed");
        pixels = cairo_image_surface_get_data(surface);
        stride = cairo_image_surface_get_stride(surface);
    }
    ~Frame() { cairo_surface_destroy(surface); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void Clear() {
        cairo_surface_flush(surface);
        for (int32_t y = 0; y < kHeight; ++y) std::memset(pixels + int64_t{y} * stride, 0, size_t(kWidth) * bpp);
        cairo_surface_mark_dirty(surface);
    }
    std::vector<uint8_t> Mask() {
        cairo_surface_flush(surface);
        return MaskOf(pixels, stride, bpp);
    }

    // Pixels painted (any byte not 0) in the top-left 800x480 of a buffer, one byte per pixel.
    static std::vector<uint8_t> MaskOf(const uint8_t* pixels, int32_t stride, int32_t bpp) {
        std::vector<uint8_t> m(size_t(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint8_t* row = pixels + int64_t{y} * stride;
            for (int32_t x = 0; x < kWidth; ++x) {
                bool any = false;
                for (int32_t k = 0; k < bpp; ++k) any |= row[x * bpp + k] != 0;
                m[size_t(y) * kWidth + x] = any;
            }
        }
        return m;
    }
};

// ---- FreeType: one face and a warm cache of its rendered glyphs ----

// A rendered glyph as the cache keeps it: the bitmap (1 bit per pixel, rows of whole bytes, or 8-bit
// coverage), its pitch and its place relative to the pen on the baseline.
struct CachedGlyph {
    std::vector<uint8_t> bits;
    int32_t width = 0, rows = 0, pitch = 0, left = 0, top = 0;
    bool loaded = false;
    const uint8_t* view = nullptr;  // FreeType's own bitmap instead of `bits` (the uncached row)

    const uint8_t* Bits() const { return view ? view : bits.data(); }
};

// The cache a user of plain FreeType keeps: rendered bitmaps by glyph index, one table per kind,
// filled on first use. FreeType's own FTC_SBitCache took tens of microseconds per lookup on this
// text (thousands of distinct glyphs), which would make a weak peer; a table by index is the fast
// way a user would take.
class FreeTypeFont {
public:
    explicit FreeTypeFont(const std::string& path) {
        if (FT_Init_FreeType(&library_)) Fail("FreeType does not start");
        if (FT_New_Face(library_, path.c_str(), 0, &face_)) Fail("FreeType cannot open " + path);
        if (FT_Set_Pixel_Sizes(face_, 0, kPixels)) Fail("the font has no 16-pixel size");
        for (auto& table : cache_) table.resize(static_cast<size_t>(face_->num_glyphs));
    }
    ~FreeTypeFont() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;

    FT_Library library() const { return library_; }
    FT_UInt Index(uint32_t unicode) const { return FT_Get_Char_Index(face_, unicode); }

    // The cached glyph, rendered on its first use; null when FreeType has none.
    const CachedGlyph* Lookup(FT_UInt index, Kind kind) {
        if (index >= cache_[0].size()) return nullptr;
        CachedGlyph& g = cache_[kind == Kind::kMono ? 0 : 1][index];
        if (g.loaded) return g.bits.empty() ? nullptr : &g;
        g.loaded = true;
        const FT_Int32 flags = FT_LOAD_RENDER | (kind == Kind::kMono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(face_, index, flags)) return nullptr;
        const FT_Bitmap& b = face_->glyph->bitmap;
        if (b.rows == 0 || b.width == 0 || b.pitch <= 0) return nullptr;
        g.width = static_cast<int32_t>(b.width);
        g.rows = static_cast<int32_t>(b.rows);
        g.pitch = b.pitch;
        g.left = face_->glyph->bitmap_left;
        g.top = face_->glyph->bitmap_top;
        g.bits.assign(b.buffer, b.buffer + size_t(b.pitch) * b.rows);
        return &g;
    }

    // The glyph loaded and rendered anew (8-bit coverage), kept by FreeType only until the next load;
    // false when FreeType has none.
    bool Render(FT_UInt index, CachedGlyph* out) {
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) return false;
        const FT_Bitmap& b = face_->glyph->bitmap;
        if (b.rows == 0 || b.width == 0 || b.pitch <= 0) return false;
        out->width = static_cast<int32_t>(b.width);
        out->rows = static_cast<int32_t>(b.rows);
        out->pitch = b.pitch;
        out->left = face_->glyph->bitmap_left;
        out->top = face_->glyph->bitmap_top;
        out->view = b.buffer;
        return true;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    std::vector<CachedGlyph> cache_[2];
};

// Pre-shaped text: glyph indices and pen positions (x of the cell, y of the baseline), computed
// once, outside every timing. Each character takes one 16-pixel cell, as in the fixed-cell faces.
struct Shaped {
    std::vector<FT_UInt> index;
    std::vector<cairo_glyph_t> cairo;
    std::vector<int32_t> pen_x, pen_y;
};

Shaped Shape(const Texts& t, const FreeTypeFont& font) {
    Shaped s;
    for (size_t i = 0; i < t.unicode.size(); ++i) {
        const size_t string = i / kPerString;
        const int32_t x = t.x[string] + static_cast<int32_t>(i % kPerString) * kPixels;
        const int32_t y = t.y[string] + kBaseline;
        const FT_UInt g = font.Index(t.unicode[i]);
        s.index.push_back(g);
        s.cairo.push_back({g, double(x), double(y)});
        s.pen_x.push_back(x);
        s.pen_y.push_back(y);
    }
    return s;
}

// ---- the plain loops that put a cached bitmap onto a frame ----

// v / 255 rounded, for v up to 255 * 255, without a division.
inline int Div255(int v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}
// The ink over `d` at coverage a (0..255), one 8-bit channel.
inline int Over(int ink, int d, int a) { return Div255(ink * a + d * (255 - a)); }

struct Rgb565 {
    using Pixel = uint16_t;
    static Pixel Pack(int r, int g, int b) { return static_cast<Pixel>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }
    static Pixel Mix(Pixel d, int a) {
        const int r5 = d >> 11, g6 = d >> 5 & 63, b5 = d & 31;
        return Pack(Over(kR, r5 << 3 | r5 >> 2, a), Over(kG, g6 << 2 | g6 >> 4, a), Over(kB, b5 << 3 | b5 >> 2, a));
    }
};
struct Argb8888 {
    using Pixel = uint32_t;
    static Pixel Pack(int r, int g, int b) { return 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
    static Pixel Mix(Pixel d, int a) {
        const int da = d >> 24, dr = d >> 16 & 255, dg = d >> 8 & 255, db = d & 255;
        return uint32_t(a + Div255(da * (255 - a))) << 24 | uint32_t(Over(kR, dr, a)) << 16 |
               uint32_t(Over(kG, dg, a)) << 8 | uint32_t(Over(kB, db, a));
    }
};

// Draws the bitmap with its top-left at (x, y), clipped to the frame once per glyph.
template <class F>
void Blit(const Frame& frame, const CachedGlyph& b, int32_t x, int32_t y, Kind kind) {
    const int32_t x0 = std::max(0, -x), y0 = std::max(0, -y);
    const int32_t x1 = std::min<int32_t>(b.width, kWidth - x), y1 = std::min<int32_t>(b.rows, kHeight - y);
    const typename F::Pixel ink = F::Pack(kR, kG, kB);
    for (int32_t r = y0; r < y1; ++r) {
        const uint8_t* src = b.Bits() + r * b.pitch;
        auto* dst = reinterpret_cast<typename F::Pixel*>(frame.pixels + int64_t{y + r} * frame.stride) + x;
        if (kind == Kind::kMono) {
            for (int32_t c = x0; c < x1; ++c)
                if (src[c >> 3] & (0x80 >> (c & 7))) dst[c] = ink;
        } else {
            for (int32_t c = x0; c < x1; ++c) {
                const int a = src[c];
                if (a == 255) {
                    dst[c] = ink;
                } else if (a) {
                    dst[c] = F::Mix(dst[c], a);
                }
            }
        }
    }
}

// ---- rows and workloads ----

// Coverage kind of a row for the check pass: rows are compared within a kind; kNone rows draw
// other text (the cold row) or nothing (measuring) and show no "differs".
constexpr Kind kNoKind = static_cast<Kind>(2);

struct Row {
    Row(std::string n, bool is_engine, Kind k, std::string versus, std::function<void()> prep,
        std::function<void(int64_t)> body)
        : name(std::move(n)), engine(is_engine), kind(k), compare(std::move(versus)), prepare(std::move(prep)),
          run(std::move(body)) {}
    std::string name;
    bool engine;
    Kind kind;
    std::string compare;  // the engine row this peer is held against (--list, goals)
    std::function<void()> prepare;  // untimed, before every run (the cold row makes its engine here)
    std::function<void(int64_t)> run;  // draws strings [0, n)
    const double* inner_ms = nullptr;   // rows that time themselves inside a paint callback
    const vfw::SurfaceBuffer* target = nullptr;  // rows that draw elsewhere than the frame
    std::vector<double> ms;
    int64_t painted = 0, mismatch = 0;
};

struct Workload {
    std::string name;
    Frame* frame;
    int64_t count;
    std::vector<Row> rows;
};

struct Goal {
    const char* engine_row;
    const char* peer_row;
    double ratio;  // engine speed / peer speed at least; 0: the ratio is reported, with no goal
};
// What the engine must reach (the DYNAMIC and mixed rows compare two engine rows: with a warm cache
// DYNAMIC costs at most 1.2 times NATIVE, a mixed face at most 1.3 times the member that wins the
// text). GdiTtfTYPE renders every glyph by design and is only set beside uncached FreeType.
constexpr Goal kGoals[] = {
    {"engine-native", "cairo-mono", 3.0},
    {"export-native", "cairo-mono", 3.0},
    {"engine-gray", "cairo-gray", 2.0},
    {"export-gray", "cairo-gray", 2.0},
    {"engine-dynamic-warm", "engine-native", 1.0 / 1.2},
    {"export-dynamic-warm", "export-native", 1.0 / 1.2},
    {"engine-bdf", "cairo-mono", 3.0},
    {"export-bdf", "cairo-mono", 3.0},
    {"engine-mix", "engine-native", 1.0 / 1.3},
    {"export-mix", "export-native", 1.0 / 1.3},
    {"engine-mix-latin", "engine-latin", 1.0 / 1.3},
    {"export-mix-latin", "export-latin", 1.0 / 1.3},
    {"engine-gdi", "freetype-uncached", 0},
    {"export-gdi", "freetype-uncached", 0},
};

constexpr uint32_t kTextColour = 0xFF000000u | uint32_t{kR} << 16 | uint32_t{kG} << 8 | uint32_t{kB};

// ---- the engine: a started engine for the faces and the export rows, painters on the frames ----

// The faces of the bundled layer file that the rows draw with, and one the bench adds (latin16, the
// mixed face's Latin member alone). mix16 has two contexts, one per text, so that each of its rows
// keeps its own paint job.
enum Face { kNative, kDynamic, kGray, kBdf, kMix, kGdi, kLatin, kMixLatin, kFaceCount };
constexpr const char* kFaceNames[kFaceCount] = {"song16", "song16d", "gray16", "wqy16",
                                                "mix16",  "gdihei16", "latin16", "mix16"};
constexpr const char* kRowSuffix[kFaceCount] = {"native", "dynamic-warm", "gray", "bdf",
                                                "mix",    "gdi",          "latin", "mix-latin"};
// Faces whose glyphs carry 8-bit coverage.
bool GrayFace(Face f) { return f == kGray || f == kGdi; }
// Faces drawn on the Latin text.
bool LatinFace(Face f) { return f == kLatin || f == kMixLatin; }

// The Latin member of the mixed face as a face of its own, added to the bench's copy of the layer file.
bool AddLatinFace(std::string& text) {
    static const std::string kEnd = "</FontSet>";
    const size_t at = text.find(kEnd);
    if (at == std::string::npos) return false;
    text.insert(at, "  <FontFace name=\"latin16\" file=\"latin16.bdf\" type=\"BDFTYPE\"/>\n  ");
    return true;
}

// The engine started as a host starts it, on the bundled layer file with GUIDE in ARGB8888 so that
// both formats have a full-screen layer: VIEW (RGB565, 1600x960) and GUIDE (ARGB8888, 800x480). One
// 800x480 region at the origin is attached to both; a row asks for a synchronous partial repaint of
// one of them, and the callback times its own drawing (the request's hand-over to the worker stays
// outside the figure). The text contexts come from VFW_Init_Text_Context on the faces of its
// <FontSet>, which the direct rows use as well.
class TextHost {
public:
    using DrawExport = int32_t (*)(Canvas*, TextContext*, const char*, int32_t, int32_t, int32_t, int32_t);
    using MeasureExport = int32_t (*)(TextContext*, const char*, int32_t, int32_t, int32_t*);
    using InitExport = int32_t (*)(const char*, TextContext*);

    struct Job {
        std::function<void(int64_t)> draw;
        int64_t n = 0;
        double ms = 0;
        int64_t calls = 0;
        Canvas* canvas = nullptr;
    };

    TextHost() = default;
    TextHost(const TextHost&) = delete;
    TextHost& operator=(const TextHost&) = delete;
    // Declared before the bench's painters, so it stops the engine (and its allocator) after them.
    ~TextHost() { engine_.Stop(); }

    void Start() {
        engine_.Start(VFW_BENCH_LAYER_FILE, [](std::string& text) {
            return bench::SetLayerFormat(text, "GUIDE", "format=\"ARGB8888\"") && AddLatinFace(text);
        });
        draw_ = reinterpret_cast<DrawExport>(vfw::FindOrdinal(131)->function);
        measure_ = reinterpret_cast<MeasureExport>(vfw::FindOrdinal(130)->function);
        const auto init = reinterpret_cast<InitExport>(vfw::FindOrdinal(127)->function);
        for (int f = 0; f < kFaceCount; ++f) {
            if (init(kFaceNames[f], &contexts_[f]) != VFW_OK)
                Fail(std::string("the bundled layer file has no face ") + kFaceNames[f] +
                     " (build the fonts: cmake --build --preset default --target vfw_fonts)");
            contexts_[f].text_color = kTextColour;
        }
        region_ = VFW_Create_Region(0, 0, kWidth, kHeight, 0);
        if (!region_) Fail("VFW_Create_Region failed");
        for (int f = 0; f < 2; ++f) specs_[f] = {&Paint, f == 0 ? kView565 : kGuide8888, f, 0, {0, 0, 0}};
        const CanvasSpecList both{2, specs_};
        if (VFW_Attach_Region(region_, &both, nullptr) != VFW_OK) Fail("VFW_Attach_Region failed");
        for (int f = 0; f < 2; ++f) {
            vfw::Layer* layer = vfw::EngineLayerManager()->FindLayer(f == 0 ? 4 : 2, 0);
            auto* surface = layer ? static_cast<vfw::Surface*>(layer->SurfaceObject()) : nullptr;
            const vfw::SurfaceBuffer* b = surface ? surface->Buffer(0) : nullptr;
            if (!b || !b->pixels || b->bytes_per_pixel != (f == 0 ? 2 : 4)) Fail("no layer surface to draw on");
            targets_[f] = b;
        }
        g_host = this;
    }

    // The vocabulary of the texts: the GB2312 characters (lead and trail 0xA1..0xFE) whose records
    // both file-backed faces hold in their caches once started.
    std::vector<uint16_t> Vocabulary() const {
        const vfw::GlyphCache* dynamic = FaceCache("song16d.nff");
        const vfw::GlyphCache* gray = FaceCache("gray16.gry");
        std::vector<uint16_t> words;
        for (int32_t lead = 0xA1; lead <= 0xFE; ++lead)
            for (int32_t trail = 0xA1; trail <= 0xFE; ++trail) {
                const auto code = static_cast<uint16_t>(lead << 8 | trail);
                const int32_t index = vfw::DbcsIndex(code);
                if (dynamic->IsCached(index) && gray->IsCached(index) && GbkToUnicode(uint8_t(lead), uint8_t(trail)))
                    words.push_back(code);
            }
        return words;
    }

    // Draws on the text once through the file-backed faces (measuring loads every glyph) and checks
    // that no character of it has left their caches.
    void Warm(const Texts& t) {
        for (Face f : {kDynamic, kGray}) {
            int32_t size[2];
            for (size_t i = 0; i < t.x.size(); ++i)
                measure_(&contexts_[f], reinterpret_cast<const char*>(t.gbk.data() + 2 * kPerString * i),
                         2 * kPerString, 0, size);
        }
        for (const char* key : {"song16d.nff", "gray16.gry"}) {
            const vfw::GlyphCache* cache = FaceCache(key);
            for (size_t k = 0; k + 1 < t.gbk.size(); k += 2)
                if (!cache->IsCached(vfw::DbcsIndex(uint32_t{t.gbk[k]} << 8 | t.gbk[k + 1])))
                    Fail(std::string("the cache of ") + key + " does not keep the text");
        }
    }

    // Characters of the text whose glyph the face lacks (they would be skipped, not drawn).
    int64_t Missing(Face f, const Texts& t) {
        auto* face = static_cast<vfw::IFontEngine*>(contexts_[f].face);
        vfw::GlyphSlot* slot = nullptr;
        if (!face || face->CreateGlyphSlot(&slot) != vfw::MCOM_OK || !slot) return static_cast<int64_t>(t.unicode.size());
        face->SelectEncoding(slot, vfw::kEncodingGb2312);
        int64_t missing = 0;
        for (size_t i = 0; i < t.x.size(); ++i) {
            int32_t pos = 0;
            uint32_t code = 0;
            const uint8_t* text = t.gbk.data() + i * size_t(t.StringBytes());
            while (vfw::ReadCharCode(text, t.StringBytes(), &pos, &code))
                missing += face->LoadGlyph(slot, code) != vfw::MCOM_OK;
        }
        face->FreeGlyphSlot(slot);
        return missing;
    }

    TextContext* Context(Face f) { return &contexts_[f]; }
    DrawExport Draw() const { return draw_; }
    MeasureExport Measure() const { return measure_; }
    const vfw::SurfaceBuffer* Target(Fmt f) const { return targets_[f == Fmt::k565 ? 0 : 1]; }
    Job& JobOf(Fmt f, Face face) { return jobs_[f == Fmt::k565 ? 0 : 1][face]; }

    // One synchronous repaint of the format's canvas, whose callback runs the face's job over n strings.
    void Paint(Fmt f, Face face, int64_t n) {
        const int index = f == Fmt::k565 ? 0 : 1;
        Job& j = jobs_[index][face];
        j.n = n;
        current_[index] = face;
        const int64_t calls = j.calls;
        const CanvasSpecList one{1, &specs_[index]};
        if (VFW_Update_Region(region_, &one, VFW_UPDATE_SYNC | 0x02) != VFW_OK || j.calls != calls + 1)
            Fail("the export row's canvas was not painted");
    }

private:
    static constexpr int32_t kView565 = 0;      // VIEW layer id
    static constexpr int32_t kGuide8888 = 200;  // GUIDE layer id

    // The double-byte cache of a face's file in the engine's registry.
    static const vfw::GlyphCache* FaceCache(const std::string& key) {
        const vfw::GlyphCacheRegistry* caches = vfw::EngineGlyphCacheRegistry();
        for (int32_t c = 0; caches && c < caches->CacheCount(); ++c) {
            const vfw::GlyphCache* cache = caches->CacheAt(c);
            if (cache->Table() == vfw::kDbcsTable && key == cache->Key()) return cache;
        }
        Fail("the engine has no cache of " + key);
    }

    static int32_t Paint(Canvas* canvas, int32_t user, int32_t) {
        Job& j = g_host->jobs_[user & 1][g_host->current_[user & 1]];
        j.canvas = canvas;
        const auto t0 = std::chrono::steady_clock::now();
        // Only the measured run is counted by callgrind (on this thread), not the warm-up before it.
        if (g_counted) {
            vfw_bench_measured(&j.draw, j.n);
        } else {
            j.draw(j.n);
        }
        j.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++j.calls;
        return 0;
    }

    static inline TextHost* g_host = nullptr;

public:
    // Set around the one measured run of --only; the timed rounds do not need it.
    static inline bool g_counted = true;

private:
    bench::BenchEngine engine_{"vfw_bench_text"};
    TextContext contexts_[kFaceCount] = {};
    Region* region_ = nullptr;
    CanvasSpec specs_[2] = {};
    const vfw::SurfaceBuffer* targets_[2] = {};
    Job jobs_[2][kFaceCount];
    Face current_[2] = {kNative, kNative};
    DrawExport draw_ = nullptr;
    MeasureExport measure_ = nullptr;
};

// A painter on a frame's own pixels and the canvas record the text layer takes (painter and style),
// for the rows that call the text layer directly.
class FramePainter {
public:
    explicit FramePainter(Frame& frame) {
        const int32_t desc[vfw::kSurfaceDescriptionSize] = {
            kWidth, kHeight, frame.fmt == Fmt::k565 ? vfw::PIXEL_RGB565 : vfw::PIXEL_ARGB8888, 1, 0, 0, 0};
        void* out = nullptr;
        if (vfw::CreateSurface(0, desc, frame.pixels, 4, vfw::IID_SURFACE, &out) != vfw::MCOM_OK || !out)
            Fail("CreateSurface failed");
        surface_ = static_cast<vfw::Surface*>(static_cast<vfw::ISurface*>(out));
        const vfw::SurfaceBuffer* b = surface_->Buffer(0);
        if (!b || b->pixels != frame.pixels || b->stride != frame.stride) Fail("the painter's rows are not the frame's");
        vfw::IComponent* p = nullptr;
        if (surface_->CreatePainter(1, &p) != vfw::MCOM_OK || !p) Fail("CreatePainter failed");
        painter_ = static_cast<vfw::IPainter*>(p);
        painter_->SetClipRect(0, 0, kWidth, kHeight);
        vfw::InitDrawStyle(&style_);
        std::memset(static_cast<void*>(&canvas_), 0, sizeof canvas_);
        canvas_.painter = painter_;
        canvas_.style = &style_;
    }
    ~FramePainter() {
        painter_->Release();
        surface_->Release();
    }
    FramePainter(const FramePainter&) = delete;
    FramePainter& operator=(const FramePainter&) = delete;

    Canvas* canvas() { return &canvas_; }

private:
    vfw::Surface* surface_ = nullptr;
    vfw::IPainter* painter_ = nullptr;
    vfw::DrawStyle style_{};
    ::Canvas canvas_;
};

// The cold DYNAMIC face: a fresh glyph-cache registry and DYNAMIC engine over the bundled song16d.nff
// for every run, made (and the previous one destroyed) untimed before it, so that every glyph of
// the run is a file read through the cache. Its text walks the whole double-byte table in a
// fixed-seed order without repeating a record (the records that the font's preload list warms at
// creation left out); past the table's end a run would repeat records, so --count stays below
// about 2,200 strings for this row.
class ColdFace {
public:
    ColdFace() = default;
    ColdFace(const ColdFace&) = delete;
    ColdFace& operator=(const ColdFace&) = delete;
    ~ColdFace() { Drop(); }

    void Renew() {
        Drop();
        caches_ = vfw::GlyphCacheRegistry::Create();
        engine_ = caches_ ? vfw::MakeDynamicFontEngine(kFaceFile, caches_) : nullptr;
        if (!engine_) Fail(std::string("cannot open the DYNAMIC font ") + kFaceFile);
        vfw::InitTextContext(&context_, engine_);
        context_.text_color = kTextColour;
    }

    // The cold text for `count` strings, after the first Renew.
    std::vector<uint8_t> MakeText(uint64_t seed, int64_t count) const {
        const vfw::GlyphCache* table = nullptr;
        for (int32_t i = 0; i < caches_->CacheCount(); ++i)
            if (caches_->CacheAt(i)->Table() == vfw::kDbcsTable) table = caches_->CacheAt(i);
        if (!table) Fail("the DYNAMIC font has no double-byte table");
        std::vector<uint16_t> codes;
        for (int32_t index = 0; index < table->Count(); ++index) {
            if (table->IsCached(index)) continue;
            const int32_t lead = 0x81 + index / 190, rest = index % 190;
            codes.push_back(static_cast<uint16_t>(lead << 8 | (rest < 63 ? 0x40 + rest : 0x80 + rest - 63)));
        }
        Random rng(seed);
        for (size_t i = codes.size(); i > 1; --i)
            std::swap(codes[i - 1], codes[static_cast<size_t>(rng.Range(0, static_cast<int32_t>(i) - 1))]);
        std::vector<uint8_t> text;
        for (int64_t k = 0; k < count * kPerString; ++k) {
            const uint16_t c = codes[static_cast<size_t>(k) % codes.size()];
            text.push_back(static_cast<uint8_t>(c >> 8));
            text.push_back(static_cast<uint8_t>(c));
        }
        return text;
    }

    const TextContext* context() const { return &context_; }

private:
    static constexpr const char* kFaceFile = "song16d.nff";

    void Drop() {
        if (engine_) engine_->Release();
        engine_ = nullptr;
        if (caches_) vfw::GlyphCacheRegistry::Destroy(caches_);
        caches_ = nullptr;
    }

    vfw::GlyphCacheRegistry* caches_ = nullptr;
    vfw::IFontEngine* engine_ = nullptr;
    TextContext context_{};
};

// The engine's rows come first in a workload, so that the peers' "differs" is counted against them:
//   engine-native, engine-dynamic-warm, engine-gray   the faces song16 (NATIVE, 1-bit), song16d
//       (DYNAMIC, 1-bit, caches warm after the warm-up run) and gray16 (GRAYTYPE, 8-bit) through the
//       text layer (the codec's DrawString) on a painter of the frame
//   engine-bdf, engine-mix, engine-gdi   wqy16 (BDFTYPE, 1-bit), mix16 (MIXTYPE: its NATIVE member
//       song16.nff draws the Chinese text, after the BDF member latin16.bdf has no glyph for it) and
//       gdihei16 (GdiTtfTYPE, 8-bit, every glyph rendered: no cache)
//   export-...   the same faces through VFW_Draw_Text (ordinal 131) in the paint callback of the
//       format's layer
//   engine-dynamic-cold   a fresh DYNAMIC engine per run: every glyph a file read through the cache
//   measure-native, measure-dynamic-warm, measure-gray   VFW_Measure_Text (ordinal 130) per string
// On the Latin text: engine-latin, export-latin (latin16, the BDF member alone) and engine-mix-latin,
// export-mix-latin (mix16, whose first member wins every character).
void AddEngineRows(Workload& w, const Texts& t, bool latin, TextHost& host, FramePainter& painter, ColdFace& cold,
                   const std::vector<uint8_t>& cold_text) {
    const Fmt fmt = w.frame->fmt;
    const uint8_t* gbk = t.gbk.data();
    const int32_t* xs = t.x.data();
    const int32_t* ys = t.y.data();
    const int32_t bytes = t.StringBytes();
    std::vector<Face> faces;
    for (int f = 0; f < kFaceCount; ++f)
        if (LatinFace(static_cast<Face>(f)) == latin) faces.push_back(static_cast<Face>(f));
    for (Face face : faces) {
        const TextContext* context = host.Context(face);
        Canvas* canvas = painter.canvas();
        w.rows.emplace_back(std::string("engine-") + kRowSuffix[face], true, GrayFace(face) ? Kind::kGray : Kind::kMono,
                            "", [] {}, [=](int64_t n) {
                                for (int64_t i = 0; i < n; ++i)
                                    vfw::DrawString(canvas, context, gbk + i * bytes, bytes, xs[i], ys[i], 0, 1);
                            });
    }
    for (Face face : faces) {
        TextHost::Job* job = &host.JobOf(fmt, face);
        TextContext* context = host.Context(face);
        const TextHost::DrawExport draw = host.Draw();
        job->draw = [=](int64_t n) {
            for (int64_t i = 0; i < n; ++i)
                draw(job->canvas, context, reinterpret_cast<const char*>(gbk + i * bytes), bytes, xs[i], ys[i], 0);
        };
        w.rows.emplace_back(std::string("export-") + kRowSuffix[face], true, GrayFace(face) ? Kind::kGray : Kind::kMono,
                            "", [] {}, [&host, fmt, face](int64_t n) { host.Paint(fmt, face, n); });
        w.rows.back().inner_ms = &job->ms;
        w.rows.back().target = host.Target(fmt);
    }
    if (latin) return;
    {
        Canvas* canvas = painter.canvas();
        const uint8_t* text = cold_text.data();
        ColdFace* c = &cold;
        w.rows.emplace_back("engine-dynamic-cold", true, kNoKind, "", [c] { c->Renew(); }, [=](int64_t n) {
            for (int64_t i = 0; i < n; ++i)
                vfw::DrawString(canvas, c->context(), text + i * bytes, bytes, xs[i], ys[i], 0, 1);
        });
    }
    for (Face face : {kNative, kDynamic, kGray}) {
        TextContext* context = host.Context(face);
        const TextHost::MeasureExport measure = host.Measure();
        w.rows.emplace_back(std::string("measure-") + kRowSuffix[face], true, kNoKind, "", [] {}, [=](int64_t n) {
            int32_t size[2];
            for (int64_t i = 0; i < n; ++i)
                measure(context, reinterpret_cast<const char*>(gbk + i * bytes), bytes, 0, size);
        });
    }
}

void AddPeerRows(Workload& w, const Shaped& s, FreeTypeFont& font, cairo_font_face_t* cairo_face) {
    Frame& frame = *w.frame;
    for (Kind kind : {Kind::kMono, Kind::kGray}) {
        const bool mono = kind == Kind::kMono;
        const char* compare = mono ? "engine-native" : "engine-gray";
        // cairo: one context per row, its font and state set before the clock starts.
        auto cr = std::shared_ptr<cairo_t>(cairo_create(frame.surface), cairo_destroy);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, mono ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr.get(), options);
        cairo_font_options_destroy(options);
        cairo_set_font_face(cr.get(), cairo_face);
        cairo_set_font_size(cr.get(), kPixels);
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
        cairo_set_source_rgb(cr.get(), kR / 255.0, kG / 255.0, kB / 255.0);
        const cairo_glyph_t* glyphs = s.cairo.data();
        w.rows.emplace_back(mono ? "cairo-mono" : "cairo-gray", false, kind, compare, [] {},
                          [cr, glyphs, &frame](int64_t n) {
                              for (int64_t i = 0; i < n; ++i)
                                  cairo_show_glyphs(cr.get(), glyphs + i * kPerString, kPerString);
                              cairo_surface_flush(frame.surface);
                          });
        // FreeType: a cache lookup per glyph (every glyph is in it after the warm-up), then a loop.
        w.rows.emplace_back(mono ? "freetype-mono" : "freetype-gray", false, kind, compare, [] {},
                          [&s, &font, &frame, kind](int64_t n) {
                              const bool rgb565 = frame.fmt == Fmt::k565;
                              for (int64_t i = 0; i < n * kPerString; ++i) {
                                  const CachedGlyph* b = font.Lookup(s.index[i], kind);
                                  if (!b) continue;
                                  const int32_t x = s.pen_x[i] + b->left, y = s.pen_y[i] - b->top;
                                  if (rgb565) {
                                      Blit<Rgb565>(frame, *b, x, y, kind);
                                  } else {
                                      Blit<Argb8888>(frame, *b, x, y, kind);
                                  }
                              }
                          });
    }
    // FreeType without a cache, next to the GdiTtfTYPE face, which renders every glyph as well: each
    // glyph loaded and rendered (8-bit coverage), then blended by the same loop.
    w.rows.emplace_back("freetype-uncached", false, Kind::kGray, "engine-gdi", [] {}, [&s, &font, &frame](int64_t n) {
        const bool rgb565 = frame.fmt == Fmt::k565;
        CachedGlyph b;
        for (int64_t i = 0; i < n * kPerString; ++i) {
            if (!font.Render(s.index[i], &b)) continue;
            const int32_t x = s.pen_x[i] + b.left, y = s.pen_y[i] - b.top;
            if (rgb565) {
                Blit<Rgb565>(frame, b, x, y, Kind::kGray);
            } else {
                Blit<Argb8888>(frame, b, x, y, Kind::kGray);
            }
        }
    });
}

void ClearBuffer(const vfw::SurfaceBuffer& b) {
    for (int32_t y = 0; y < kHeight; ++y)
        std::memset(b.pixels + int64_t{y} * b.stride, 0, size_t(kWidth) * size_t(b.bytes_per_pixel));
}

double TimeOnce(Row& r, int64_t n) {
    r.prepare();
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return r.inner_ms ? *r.inner_ms : ms;
}

// The first row of the same kind: what a row's "differs" is counted against.
const Row& Reference(const Workload& w, const Row& r) {
    for (const Row& o : w.rows)
        if (o.kind == r.kind) return o;
    return r;
}

void RunWorkload(Workload& w, int rounds, int64_t check_count) {
    std::vector<std::vector<uint8_t>> masks;
    for (Row& r : w.rows) {
        w.frame->Clear();
        if (r.target) ClearBuffer(*r.target);
        r.prepare();
        r.run(std::min(check_count, w.count));
        masks.push_back(r.target ? Frame::MaskOf(r.target->pixels, r.target->stride, r.target->bytes_per_pixel)
                                 : w.frame->Mask());
    }
    for (size_t k = 0; k < w.rows.size(); ++k) {
        const size_t ref = static_cast<size_t>(&Reference(w, w.rows[k]) - w.rows.data());
        for (size_t i = 0; i < masks[k].size(); ++i) {
            w.rows[k].painted += masks[k][i];
            w.rows[k].mismatch += masks[k][i] != masks[ref][i];
        }
    }
    // Warm-up: fills cairo's glyph cache and the FreeType rows' cache with every glyph.
    for (Row& r : w.rows) TimeOnce(r, w.count);
    for (int round = 0; round < rounds; ++round)
        for (Row& r : w.rows) r.ms.push_back(TimeOnce(r, w.count));
}

const Row* FindRow(const Workload& w, const std::string& name) {
    for (const Row& r : w.rows)
        if (r.name == name) return &r;
    return nullptr;
}

void PrintWorkload(const Workload& w) {
    const int64_t glyphs = w.count * kPerString;
    std::printf("\n%s: %lld strings of %d characters x %zu rows, %zu rounds\n", w.name.c_str(),
                static_cast<long long>(w.count), kPerString, w.rows.size(), w.rows[0].ms.size());
    std::printf("  %-20s %10s %10s %10s %9s %9s %10s\n", "row", "median ms", "min ms", "ns/glyph", "painted", "differs",
                "engine x");
    for (const Row& r : w.rows) {
        const double med = Median(r.ms);
        const Row& ref = Reference(w, r);
        char vs[32] = "";
        if (const Row* e = FindRow(w, r.compare)) std::snprintf(vs, sizeof vs, "%.2f", med / Median(e->ms));
        char differs[32] = "-";
        if (r.kind != kNoKind)
            std::snprintf(differs, sizeof differs, "%.2f%%",
                          100.0 * double(r.mismatch) / double(std::max<int64_t>(1, ref.painted)));
        std::printf("  %-20s %10.3f %10.3f %10.1f %8.1f%% %9s %10s\n", r.name.c_str(), med, Min(r.ms),
                    med * 1e6 / double(glyphs), 100.0 * double(r.painted) / (double(kWidth) * kHeight), differs, vs);
    }
}

int Run(int64_t count, int32_t rounds, bool list, const std::string& only, const std::string& filter,
        const std::string& font_path, TextHost& host, const Texts& texts, const Texts& latin, const Shaped& shaped,
        FreeTypeFont& font, cairo_font_face_t* cairo_face);

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 2000;
    std::string only, filter, font_path = VFW_BENCH_FONT;
    bool list = false;
    Options("vfw_bench_text")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "strings of 10 characters per run (default 2000)")
        .Text("--font", &font_path, "FILE", "the peers' font (default: the font the bundled fonts are made from)")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once, untimed table (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);

    TextHost host;  // the engine stops last
    host.Start();
    const Texts texts = MakeTexts(0x7e47c0de, count, host.Vocabulary());
    host.Warm(texts);
    const Texts latin = MakeLatinTexts(0x1a717e47, count);
    for (Face f : {kBdf, kMix, kLatin, kMixLatin})
        if (const int64_t missing = host.Missing(f, LatinFace(f) ? latin : texts))
            Fail(std::string("the face ") + kFaceNames[f] + " lacks " + std::to_string(missing) +
                 " characters of its text (build the fonts: cmake --build --preset default --target vfw_bdf_fonts)");
    FreeTypeFont font(font_path);
    const Shaped shaped = Shape(texts, font);
    // cairo gets its own face of the same file (it sets its own sizes on the faces it is given), which
    // it closes when it lets go of the font face.
    FT_Face cairo_ft = nullptr;
    if (FT_New_Face(font.library(), font_path.c_str(), 0, &cairo_ft)) Fail("FreeType cannot open " + font_path);
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(cairo_ft, 0);
    static const cairo_user_data_key_t kFaceKey{};
    if (cairo_font_face_set_user_data(cairo_face, &kFaceKey, cairo_ft,
                                      [](void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }) != CAIRO_STATUS_SUCCESS)
        Fail("cairo cannot keep the face");
    const int status = Run(count, rounds, list, only, filter, font_path, host, texts, latin, shaped, font, cairo_face);
    cairo_font_face_destroy(cairo_face);
    cairo_debug_reset_static_data();  // cairo's font caches let go of the face before FreeType stops
    return status;
}

namespace {

int Run(int64_t count, int32_t rounds, bool list, const std::string& only, const std::string& filter,
        const std::string& font_path, TextHost& host, const Texts& texts, const Texts& latin, const Shaped& shaped,
        FreeTypeFont& font, cairo_font_face_t* cairo_face) {

    // Destroyed in reverse: the cold face and the painters go before the frames they draw on (the
    // engine, with its allocator, stops after Run).
    Frame f565(Fmt::k565), f8888(Fmt::k8888);
    FramePainter p565(f565), p8888(f8888);
    ColdFace cold;
    cold.Renew();
    const std::vector<uint8_t> cold_text = cold.MakeText(0xc01d7e47, count);
    std::vector<Workload> workloads;
    for (Frame* f : {&f565, &f8888}) {
        workloads.push_back({std::string("text16.") + FmtName(f->fmt), f, count, {}});
        AddEngineRows(workloads.back(), texts, false, host, f == &f565 ? p565 : p8888, cold, cold_text);
        AddPeerRows(workloads.back(), shaped, font, cairo_face);
    }
    for (Frame* f : {&f565, &f8888}) {
        workloads.push_back({std::string("latin16.") + FmtName(f->fmt), f, count, {}});
        AddEngineRows(workloads.back(), latin, true, host, f == &f565 ? p565 : p8888, cold, cold_text);
    }

    int status = 0;
    if (list) {
        for (const Workload& w : workloads)
            for (const Row& r : w.rows)
                std::printf("%s:%s\t%s\tglyph\t%d\t%d\t%s\n", w.name.c_str(), r.name.c_str(),
                            r.engine ? "engine" : "peer", kPerString, 200, r.engine ? "-" : r.compare.c_str());
    } else if (!only.empty()) {
        status = 2;
        const size_t colon = only.find(':');
        for (Workload& w : workloads) {
            if (colon == std::string::npos || w.name != only.substr(0, colon)) continue;
            Row* r = const_cast<Row*>(FindRow(w, only.substr(colon + 1)));
            if (!r) continue;
            // Warm, as in the timed rounds: every glyph is in the caches before the measured run
            // (the cold row makes a fresh engine in its preparation).
            TextHost::g_counted = false;
            r->prepare();
            r->run(w.count);
            r->prepare();
            TextHost::g_counted = true;
            const auto t0 = std::chrono::steady_clock::now();
            vfw_bench_measured(&r->run, w.count);
            std::printf("%s: %lld strings in %.3f ms (one untimed-table run)\n", only.c_str(),
                        static_cast<long long>(w.count),
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            status = 0;
        }
        if (status) std::fprintf(stderr, "vfw_bench_text: no row %s (see --list)\n", only.c_str());
    } else {
        std::printf("vfw_bench_text: %dx%d frames, %s at %d pixels, %d timed rounds per workload, medians.\n"
                    "  text: %lld strings from %zu characters (those the preload list keeps cached)\n"
                    "  engine x: row median / the median of the engine row it is compared with\n"
                    "  painted:  share of the frame the row paints with the first 100 strings (untimed)\n"
                    "  differs:  pixels painted by only one of this row and the first row of its kind\n"
                    "            (1-bit or 8-bit), relative to that row's painted pixels\n",
                    kWidth, kHeight, font_path.c_str(), kPixels, rounds, static_cast<long long>(count),
                    texts.vocabulary);
        for (Workload& w : workloads) {
            if (!filter.empty() && w.name.find(filter) == std::string::npos) continue;
            RunWorkload(w, rounds, 100);
            PrintWorkload(w);
            std::fflush(stdout);
        }
        std::printf("\ngoals (engine speed / peer speed, from the medians):\n");
        for (const Workload& w : workloads) {
            if (w.rows[0].ms.empty()) continue;
            for (const Goal& g : kGoals) {
                const Row* e = FindRow(w, g.engine_row);
                const Row* p = FindRow(w, g.peer_row);
                if (!e && !p) continue;  // a goal of the other workloads
                if (!e || !p) {
                    std::printf("  %-12s %-20s vs %-17s goal >= %4.2fx   no %s row\n", w.name.c_str(), g.engine_row,
                                g.peer_row, g.ratio, e ? "peer" : "engine");
                    continue;
                }
                const double ratio = Median(p->ms) / Median(e->ms);
                if (g.ratio == 0) {
                    std::printf("  %-12s %-20s vs %-17s %7.2fx   (no goal: %.0f vs %.0f ns a glyph)\n", w.name.c_str(),
                                g.engine_row, g.peer_row, ratio, Median(e->ms) * 1e6 / double(w.count * kPerString),
                                Median(p->ms) * 1e6 / double(w.count * kPerString));
                    continue;
                }
                std::printf("  %-12s %-20s vs %-17s %7.2fx   goal >= %4.2fx   %s\n", w.name.c_str(), g.engine_row,
                            g.peer_row, ratio, g.ratio, ratio >= g.ratio ? "PASS" : "below");
            }
        }
    }
    return status;
}

}  // namespace
