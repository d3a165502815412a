// vfw_bench_raster: the engine's painters against the libraries a user would otherwise draw with
// (memset, pixman, cairo, SDL2_gfx), on 800x480 frames in RGB565 and ARGB8888, all in one run and
// on the same fixed-seed geometry. See bench/README.md for the rows, the goals and the options.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <cairo.h>
#include <pixman.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "BenchEngine.h"
#include "Harness.h"
#include "engine/Engine.h"
#include "engine/ExportTable.h"
#include "layers/LayerManager.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "vfw.h"

using namespace bench;

// The measured call. Out of line and with C linkage so that callgrind can collect inside it only
// (--toggle-collect=vfw_bench_measured): set-up, geometry and start-up are left out of the counts.
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

constexpr int64_t kFramePixels = int64_t{kWidth} * kHeight;

// Opaque drawing colour of the primitive workloads.
constexpr int kR = 200, kG = 100, kB = 50;
// Fill colour of the fill workload: both bytes of its RGB565 value are 0x5a (r, g, b = 0x58, 0x48,
// 0xd0 gives 0x5a5a), so the byte memset writes exactly the pixels a 16-bit fill writes. In ARGB8888
// the three colour bytes are 0x5a as well; the alpha byte differs (0x5a for memset, 0xff for the
// others), which changes no timing.
constexpr int kFillR = 0x58, kFillG = 0x48, kFillB = 0xd0;
constexpr uint16_t kFill565 = 0x5a5a;
constexpr uint32_t kFill8888 = 0xff5a5a5a;
static_assert(vfw::RgbTo565(kFillR, kFillG, kFillB) == kFill565);

// Keeps the compiler from dropping stores into memory nobody reads afterwards.
inline void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

enum class Fmt { k565, k8888 };

const char* FmtName(Fmt f) { return f == Fmt::k565 ? "565" : "8888"; }
int32_t BytesPerPixel(Fmt f) { return f == Fmt::k565 ? 2 : 4; }

// Where a row's pixels end up: used for the coverage check and the --dump pictures only.
struct View {
    uint8_t* pixels = nullptr;
    int32_t stride = 0;
    int32_t bpp = 0;
    cairo_surface_t* cairo = nullptr;  // set when cairo owns the pixels (flush / mark dirty)
};

void ClearView(const View& v) {
    if (v.cairo) cairo_surface_flush(v.cairo);
    for (int32_t y = 0; y < kHeight; ++y) std::memset(v.pixels + int64_t{y} * v.stride, 0, size_t(kWidth) * v.bpp);
    if (v.cairo) cairo_surface_mark_dirty(v.cairo);
}

uint32_t PixelAt(const View& v, int32_t x, int32_t y) {
    const uint8_t* p = v.pixels + int64_t{y} * v.stride + int64_t{x} * v.bpp;
    if (v.bpp == 2) {
        uint16_t d;
        std::memcpy(&d, p, 2);
        return d;
    }
    uint32_t d;
    std::memcpy(&d, p, 4);
    return d;
}

// One byte per pixel: 1 where the view is not zero.
std::vector<uint8_t> PaintedMask(const View& v) {
    if (v.cairo) cairo_surface_flush(v.cairo);
    std::vector<uint8_t> mask(static_cast<size_t>(kFramePixels));
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) mask[size_t(y) * kWidth + x] = PixelAt(v, x, y) != 0;
    return mask;
}

// Writes the view as a PNG (through cairo) for looking at what a row drew.
void DumpView(const View& v, const std::string& path) {
    if (v.cairo) cairo_surface_flush(v.cairo);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    uint8_t* data = cairo_image_surface_get_data(out);
    const int32_t stride = cairo_image_surface_get_stride(out);
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + int64_t{y} * stride);
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t p = PixelAt(v, x, y);
            if (v.bpp == 2) {
                const uint32_t r = ((p >> 11) & 31) * 255 / 31, g = ((p >> 5) & 63) * 255 / 63, b = (p & 31) * 255 / 31;
                row[x] = (r << 16) | (g << 8) | b;
            } else {
                row[x] = p & 0xffffff;
            }
        }
    }
    cairo_surface_mark_dirty(out);
    if (cairo_surface_write_to_png(out, path.c_str()) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "could not write %s\n", path.c_str());
    cairo_surface_destroy(out);
}

uint8_t* AllocFrame(int32_t bytes) {
    void* p = std::aligned_alloc(64, (static_cast<size_t>(bytes) + 63) / 64 * 64);
    if (!p) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    std::memset(p, 0, static_cast<size_t>(bytes));
    return static_cast<uint8_t*>(p);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_raster: %s\n", what);
    std::exit(1);
}

// Every drawing target of one pixel format: an engine surface with its painter, a plain frame for
// memset, a pixman image, a cairo image surface and an SDL surface with a software renderer.
struct Canvases {
    Fmt fmt;
    int32_t frame_bytes = 0;

    vfw::Surface* surface = nullptr;
    vfw::IPainter* painter = nullptr;
    View engine;

    uint8_t* plain_bits = nullptr;
    View plain;

    uint8_t* pixman_bits = nullptr;
    pixman_image_t* pixman_dst = nullptr;
    pixman_image_t* pixman_src = nullptr;  // solid fill of the drawing colour
    View pixman;

    cairo_surface_t* cairo_surface = nullptr;
    cairo_t* cr = nullptr;
    View cairo;

    SDL_Surface* sdl_surface = nullptr;
    SDL_Renderer* sdl = nullptr;
    View sdl_view;

    explicit Canvases(Fmt f) : fmt(f) {
        const int32_t bpp = BytesPerPixel(f);
        frame_bytes = kWidth * kHeight * bpp;

        const int32_t desc[vfw::kSurfaceDescriptionSize] = {
            kWidth, kHeight, f == Fmt::k565 ? vfw::PIXEL_RGB565 : vfw::PIXEL_ARGB8888, 1, 0, 0, 0};
        void* out = nullptr;
        if (vfw::CreateSurface(0, desc, nullptr, 4, vfw::IID_SURFACE, &out) != vfw::MCOM_OK || !out)
            Fail("CreateSurface failed");
        surface = static_cast<vfw::Surface*>(static_cast<vfw::ISurface*>(out));
        vfw::IComponent* p = nullptr;
        if (surface->CreatePainter(1, &p) != vfw::MCOM_OK || !p) Fail("CreatePainter failed");
        painter = static_cast<vfw::IPainter*>(p);
        painter->SetClipRect(0, 0, kWidth, kHeight);
        const vfw::SurfaceBuffer* b = surface->Buffer(0);
        if (!b || !b->pixels || b->bytes_per_pixel != bpp || b->width != kWidth || b->height != kHeight)
            Fail("the engine surface has no usable pixels");
        engine = {b->pixels, b->stride, bpp, nullptr};

        plain_bits = AllocFrame(frame_bytes);
        plain = {plain_bits, kWidth * bpp, bpp, nullptr};

        pixman_bits = AllocFrame(frame_bytes);
        pixman_dst = pixman_image_create_bits(f == Fmt::k565 ? PIXMAN_r5g6b5 : PIXMAN_a8r8g8b8, kWidth, kHeight,
                                              reinterpret_cast<uint32_t*>(pixman_bits), kWidth * bpp);
        const pixman_color_t color = {uint16_t(kR * 257), uint16_t(kG * 257), uint16_t(kB * 257), 0xffff};
        pixman_src = pixman_image_create_solid_fill(&color);
        if (!pixman_dst || !pixman_src) Fail("pixman image creation failed");
        pixman = {pixman_bits, kWidth * bpp, bpp, nullptr};

        cairo_surface = cairo_image_surface_create(f == Fmt::k565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_ARGB32,
                                                   kWidth, kHeight);
        if (cairo_surface_status(cairo_surface) != CAIRO_STATUS_SUCCESS) Fail("cairo surface creation failed");
        cr = cairo_create(cairo_surface);
        cairo = {cairo_image_surface_get_data(cairo_surface), cairo_image_surface_get_stride(cairo_surface), bpp,
                 cairo_surface};

        sdl_surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, bpp * 8,
                                                     f == Fmt::k565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888);
        if (!sdl_surface) Fail(SDL_GetError());
        sdl = SDL_CreateSoftwareRenderer(sdl_surface);
        if (!sdl) Fail(SDL_GetError());
        sdl_view = {static_cast<uint8_t*>(sdl_surface->pixels), sdl_surface->pitch, bpp, nullptr};
    }

    ~Canvases() {
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(sdl_surface);
        cairo_destroy(cr);
        cairo_surface_destroy(cairo_surface);
        pixman_image_unref(pixman_src);
        pixman_image_unref(pixman_dst);
        std::free(pixman_bits);
        std::free(plain_bits);
        painter->Release();
        surface->Release();
    }
    Canvases(const Canvases&) = delete;
    Canvases& operator=(const Canvases&) = delete;

    // Cairo state of the primitive rows: no anti-aliasing, opaque colour, OVER (cairo turns OVER
    // with an opaque solid source into SOURCE itself).
    void CairoState(double line_width, cairo_fill_rule_t rule) {
        cairo_new_path(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgb(cr, kR / 255.0, kG / 255.0, kB / 255.0);
        cairo_set_line_width(cr, line_width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_fill_rule(cr, rule);
    }
    void EngineState(int32_t line_width) {
        painter->SetColor(kR, kG, kB, 255);
        painter->SetLineWidth(line_width, 0);
    }
};

// SDL2_gfx reads its Uint32 colour as the bytes r, g, b, a in memory order.
uint32_t GfxColor(int r, int g, int b, int a) {
    const uint8_t c[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
    uint32_t v;
    std::memcpy(&v, c, 4);
    return v;
}

// ---- drawing through the exports, as a host does

// A started engine whose paint callbacks draw through the ordinal table. The layer file is the
// bundled one with the GUIDE layer in ARGB8888, so that both formats have a full-screen layer: VIEW
// (RGB565, 1600x960) and GUIDE (ARGB8888, 800x480). One 800x480 region at the origin is attached to
// both; a row asks for a synchronous partial repaint of one of them, and the callback times its own
// drawing (the request's hand-over to the group's worker stays outside the figure).
class ExportHost {
public:
    using StripExport = int32_t (*)(Canvas* canvas, int32_t count, const int16_t* points);
    using ColorExport = int32_t (*)(Canvas* canvas, int32_t r, int32_t g, int32_t b, int32_t a);

    struct Job {
        const int16_t* points = nullptr;  // (x, y, z) triples, two per segment
        int64_t n = 0;
        double ms = 0;
        int64_t calls = 0;
        std::function<void(int64_t)> draw;
        Canvas* canvas = nullptr;
    };

    void Start() {
        engine_.Start(VFW_BENCH_LAYER_FILE, [](std::string& text) {
            return bench::SetLayerFormat(text, "GUIDE", "format=\"ARGB8888\"");
        });
        strip_ = reinterpret_cast<StripExport>(vfw::FindOrdinal(109)->function);
        color_ = reinterpret_cast<ColorExport>(vfw::FindOrdinal(102)->function);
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
            views_[f] = {b->pixels, b->stride, b->bytes_per_pixel, nullptr};
        }
        g_host = this;
    }

    ExportHost() = default;
    ExportHost(const ExportHost&) = delete;
    ExportHost& operator=(const ExportHost&) = delete;
    // Declared before the bench's own surfaces, so it stops the engine (and its allocator) after them.
    ~ExportHost() { Stop(); }

    void Stop() { engine_.Stop(); }

    const View* ViewOf(Fmt f) const { return &views_[f == Fmt::k565 ? 0 : 1]; }
    Job& JobOf(Fmt f) { return jobs_[f == Fmt::k565 ? 0 : 1]; }
    StripExport Strip() const { return strip_; }

    // One synchronous repaint of the format's canvas, whose callback runs the job's draw over n items.
    void Paint(Fmt f, int64_t n) {
        const int index = f == Fmt::k565 ? 0 : 1;
        Job& j = jobs_[index];
        j.n = n;
        const int64_t calls = j.calls;
        const CanvasSpecList one{1, &specs_[index]};
        if (VFW_Update_Region(region_, &one, VFW_UPDATE_SYNC | 0x02) != VFW_OK || j.calls != calls + 1)
            Fail("the export row's canvas was not painted");
    }

private:
    static constexpr int32_t kView565 = 0;      // VIEW layer id
    static constexpr int32_t kGuide8888 = 200;  // GUIDE layer id

    static int32_t Paint(Canvas* canvas, int32_t user, int32_t) {
        Job& j = g_host->jobs_[user & 1];
        j.canvas = canvas;
        g_host->color_(canvas, kR, kG, kB, 255);
        const auto t0 = std::chrono::steady_clock::now();
        vfw_bench_measured(&j.draw, j.n);
        j.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++j.calls;
        return 0;
    }

    static inline ExportHost* g_host = nullptr;
    bench::BenchEngine engine_{"vfw_bench_raster"};
    Region* region_ = nullptr;
    CanvasSpec specs_[2] = {};
    View views_[2];
    Job jobs_[2];
    StripExport strip_ = nullptr;
    ColorExport color_ = nullptr;
};

struct Row {
    Row(std::string n, bool is_engine, bool is_info, const View* v, std::function<void()> prep,
        std::function<void(int64_t)> body)
        : name(std::move(n)), engine(is_engine), info(is_info), view(v), prepare(std::move(prep)), run(std::move(body)) {}

    std::string name;
    bool engine = false;
    bool info = false;  // shown for information; no goal is attached
    const View* view = nullptr;
    std::function<void()> prepare;  // sets the library's drawing state (untimed)
    std::function<void(int64_t)> run;  // draws the first n items of the workload (timed with all)
    const double* inner_ms = nullptr;  // set when the row times itself (inside a paint callback)
    std::vector<double> ms;
    int64_t painted = 0;   // pixels painted by the check pass
    int64_t mismatch = 0;  // pixels painted by exactly one of this row and the primary engine row
    std::vector<uint8_t> mask;
};

struct Goal {
    std::string engine_row;
    std::string peer_row;
    double factor;
};

struct Workload {
    std::string name;
    std::string unit;          // what one counted item is
    int64_t count = 0;         // items per run
    int64_t units_per_item = 1;  // pixels per frame for the fill workload, else 1
    const char* per = "prim";  // label of the per-unit column
    int64_t callgrind_count = 0;
    int64_t check_count = 0;   // items drawn by the check pass: few enough not to cover the frame
    std::vector<Row> rows;
    std::vector<Goal> goals;

    Row* Find(const std::string& row) {
        for (auto& r : rows)
            if (r.name == row) return &r;
        return nullptr;
    }
    // The engine row the peers are compared with in the per-row table.
    const std::string& PrimaryEngineRow() const { return goals.front().engine_row; }
};

struct Counts {
    int64_t frames = 40;
    int64_t lines1 = 20000;
    int64_t lines5 = 4000;
    int64_t stars = 1000;
    int64_t tris = 10000;
};

// The geometry of every workload, generated once before anything is timed.
struct Geometry {
    std::vector<int16_t> segments1;
    std::vector<int16_t> strips1;  // segments1 as (x, y, z) triples, as the strip export takes them
    std::vector<int16_t> segments5;
    Stars stars;
    std::vector<int16_t> tris;
    // The same triangles in pixman's 16.16 form, moved by half a pixel like every cairo coordinate:
    // the engine's vertex (x, y) is the centre of pixel (x, y), pixman's and cairo's is (x + 0.5,
    // y + 0.5). With the shift the peers' pixels agree best with the engine's (see 'differs').
    std::vector<pixman_triangle_t> pixman_tris;

    explicit Geometry(const Counts& n) {
        segments1 = MakeSegments(0x5e9a11, n.lines1, 0);
        strips1.reserve(segments1.size() / 2 * 3);
        for (size_t i = 0; i < segments1.size(); i += 2)
            strips1.insert(strips1.end(), {segments1[i], segments1[i + 1], 0});
        // Width 5 reaches 2 pixels either side of the centre line: keep it inside the frame.
        segments5 = MakeSegments(0x5e9a55, n.lines5, 3);
        stars = MakeStars(0x57a125, n.stars);
        tris = MakeTriangles(0x7a1a6e, n.tris);
        pixman_tris.resize(static_cast<size_t>(n.tris));
        for (int64_t i = 0; i < n.tris; ++i) {
            const int16_t* t = &tris[static_cast<size_t>(i) * 6];
            auto fx = [](int16_t v) { return pixman_int_to_fixed(v) + pixman_fixed_1 / 2; };
            pixman_tris[i] = {{fx(t[0]), fx(t[1])}, {fx(t[2]), fx(t[3])}, {fx(t[4]), fx(t[5])}};
        }
    }
};

const int16_t kFullFrame[8] = {0, 0, kWidth, 0, kWidth, kHeight, 0, kHeight};

Workload FillWorkload(Canvases& c, int64_t frames) {
    Workload w;
    w.name = std::string("fill.") + FmtName(c.fmt);
    w.unit = "frame";
    w.count = frames;
    w.units_per_item = kFramePixels;
    w.per = "px";
    w.callgrind_count = 2;
    w.check_count = 1;
    const bool is565 = c.fmt == Fmt::k565;
    w.rows.emplace_back("engine-evenodd", true, false, &c.engine,
                      [&c] { c.painter->SetColor(kFillR, kFillG, kFillB, 255); },
                      [&c](int64_t frames) {
                          for (int64_t i = 0; i < frames; ++i)
                              c.painter->DrawPrimitive(kFullFrame, 0, vfw::PRIM_EVEN_ODD, 0, 4);
                      });
    w.rows.emplace_back("engine-clear", true, false, &c.engine,
                      [&c] { c.painter->SetBackgroundColor(kFillR, kFillG, kFillB, 255); },
                      [&c](int64_t frames) {
                          for (int64_t i = 0; i < frames; ++i) c.painter->Clear(1);
                      });
    w.rows.emplace_back(is565 ? "memset-fill16" : "memset", false, false, &c.plain, [] {},
                      [&c](int64_t frames) {
                          for (int64_t i = 0; i < frames; ++i) {
                              std::memset(c.plain_bits, 0x5a, static_cast<size_t>(c.frame_bytes));
                              Escape(c.plain_bits);
                          }
                      });
    w.rows.emplace_back("pixman_fill", false, false, &c.pixman, [] {},
                      [&c, is565](int64_t frames) {
                          const int32_t stride_words = kWidth * BytesPerPixel(c.fmt) / 4;
                          for (int64_t i = 0; i < frames; ++i)
                              pixman_fill(reinterpret_cast<uint32_t*>(c.pixman_bits), stride_words, is565 ? 16 : 32, 0,
                                          0, kWidth, kHeight, is565 ? kFill565 : kFill8888);
                      });
    const std::string ref = is565 ? "memset-fill16" : "memset";
    w.goals = {{"engine-evenodd", ref, 0.8}, {"engine-clear", ref, 0.8}, {"engine-evenodd", "pixman_fill", 0.0}};
    return w;
}

Workload Lines1Workload(Canvases& c, const std::vector<int16_t>& seg, const std::vector<int16_t>& seg3, int64_t n,
                        ExportHost& host) {
    Workload w;
    w.name = std::string("lines1.") + FmtName(c.fmt);
    w.unit = "segment";
    w.count = n;
    w.per = "seg";
    w.callgrind_count = 1000;
    w.check_count = 200;
    const int16_t* s = seg.data();
    w.rows.emplace_back("engine", true, false, &c.engine, [&c] { c.EngineState(1); },
                      [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) c.painter->DrawPrimitive(s + 4 * i, 0, vfw::PRIM_LINES, 0, 2);
                      });
    w.rows.emplace_back("engine-batch", true, true, &c.engine, [&c] { c.EngineState(1); },
                      [&c, s](int64_t n) { c.painter->DrawPrimitive(s, 0, vfw::PRIM_LINES, 0, static_cast<int32_t>(2 * n)); });
    // The same segments as 2-point strips through VFW_Draw_Line_Strip (ordinal 109), from a paint
    // callback: what a host's drawing costs, export call and canvas included.
    ExportHost::Job* job = &host.JobOf(c.fmt);
    const ExportHost::StripExport strip = host.Strip();
    const int16_t* s3 = seg3.data();
    job->points = s3;
    job->draw = [job, strip, s3](int64_t n) {
        for (int64_t i = 0; i < n; ++i) strip(job->canvas, 2, s3 + 6 * i);
    };
    const Fmt fmt = c.fmt;
    w.rows.emplace_back("export-strip", true, false, host.ViewOf(fmt), [] {},
                        [&host, fmt](int64_t n) { host.Paint(fmt, n); });
    w.rows.back().inner_ms = &job->ms;
    w.rows.emplace_back("sdl2_gfx-lineColor", false, false, &c.sdl_view, [] {},
                      [&c, s](int64_t n) {
                          const uint32_t color = GfxColor(kR, kG, kB, 255);
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              lineColor(c.sdl, p[0], p[1], p[2], p[3], color);
                          }
                          SDL_RenderFlush(c.sdl);
                      });
    w.rows.emplace_back("cairo", false, false, &c.cairo, [&c] { c.CairoState(1.0, CAIRO_FILL_RULE_WINDING); },
                      [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              cairo_move_to(c.cr, p[0] + 0.5, p[1] + 0.5);
                              cairo_line_to(c.cr, p[2] + 0.5, p[3] + 0.5);
                              cairo_stroke(c.cr);
                          }
                          cairo_surface_flush(c.cairo_surface);
                      });
    w.rows.emplace_back("cairo-one-path", false, true, &c.cairo, [&c] { c.CairoState(1.0, CAIRO_FILL_RULE_WINDING); },
                      [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              cairo_move_to(c.cr, p[0] + 0.5, p[1] + 0.5);
                              cairo_line_to(c.cr, p[2] + 0.5, p[3] + 0.5);
                          }
                          cairo_stroke(c.cr);
                          cairo_surface_flush(c.cairo_surface);
                      });
    w.goals = {{"engine", "sdl2_gfx-lineColor", 3.0}, {"export-strip", "sdl2_gfx-lineColor", 3.0},
               {"engine", "cairo", 10.0}};
    return w;
}

Workload Lines5Workload(Canvases& c, const std::vector<int16_t>& seg, int64_t n) {
    Workload w;
    w.name = std::string("lines5.") + FmtName(c.fmt);
    w.unit = "segment";
    w.count = n;
    w.per = "seg";
    w.callgrind_count = 300;
    w.check_count = 50;
    const int16_t* s = seg.data();
    w.rows.emplace_back("engine", true, false, &c.engine, [&c] { c.EngineState(5); },
                      [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) c.painter->DrawPrimitive(s + 4 * i, 0, vfw::PRIM_LINES, 0, 2);
                      });
    w.rows.emplace_back("engine-batch", true, true, &c.engine, [&c] { c.EngineState(5); },
                      [&c, s](int64_t n) { c.painter->DrawPrimitive(s, 0, vfw::PRIM_LINES, 0, static_cast<int32_t>(2 * n)); });
    w.rows.emplace_back("cairo", false, false, &c.cairo, [&c] { c.CairoState(5.0, CAIRO_FILL_RULE_WINDING); },
                      [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              cairo_move_to(c.cr, p[0] + 0.5, p[1] + 0.5);
                              cairo_line_to(c.cr, p[2] + 0.5, p[3] + 0.5);
                              cairo_stroke(c.cr);
                          }
                          cairo_surface_flush(c.cairo_surface);
                      });
    w.rows.emplace_back("sdl2_gfx-thickLine", false, true, &c.sdl_view, [] {},
                      [&c, s](int64_t n) {
                          const uint32_t color = GfxColor(kR, kG, kB, 255);
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              thickLineColor(c.sdl, p[0], p[1], p[2], p[3], 5, color);
                          }
                          SDL_RenderFlush(c.sdl);
                      });
    w.goals = {{"engine", "cairo", 2.0}};
    return w;
}

Workload StarsWorkload(Canvases& c, const Stars& st, int64_t n) {
    Workload w;
    w.name = std::string("stars.") + FmtName(c.fmt);
    w.unit = "polygon";
    w.count = n;
    w.per = "poly";
    w.callgrind_count = 100;
    w.check_count = 12;
    const Stars* s = &st;
    w.rows.emplace_back("engine", true, false, &c.engine, [&c] { c.EngineState(1); },
                      [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              c.painter->DrawPrimitive(&s->xy[size_t(s->first[i]) * 2], 0, vfw::PRIM_EVEN_ODD, 0,
                                                       s->count[i]);
                      });
    w.rows.emplace_back("cairo", false, false, &c.cairo, [&c] { c.CairoState(1.0, CAIRO_FILL_RULE_EVEN_ODD); },
                      [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* v = &s->xy[size_t(s->first[i]) * 2];
                              cairo_move_to(c.cr, v[0] + 0.5, v[1] + 0.5);
                              for (int32_t k = 1; k < s->count[i]; ++k) cairo_line_to(c.cr, v[2 * k] + 0.5, v[2 * k + 1] + 0.5);
                              cairo_close_path(c.cr);
                              cairo_fill(c.cr);
                          }
                          cairo_surface_flush(c.cairo_surface);
                      });
    w.rows.emplace_back("sdl2_gfx-filledPolygon", false, true, &c.sdl_view, [] {},
                      [&c, s](int64_t n) {
                          const uint32_t color = GfxColor(kR, kG, kB, 255);
                          for (int64_t i = 0; i < n; ++i)
                              filledPolygonColor(c.sdl, &s->xs[size_t(s->first[i])], &s->ys[size_t(s->first[i])],
                                                 s->count[i], color);
                          SDL_RenderFlush(c.sdl);
                      });
    w.goals = {{"engine", "cairo", 1.5}};
    return w;
}

Workload TrisWorkload(Canvases& c, const Geometry& g, int64_t n) {
    Workload w;
    w.name = std::string("tris.") + FmtName(c.fmt);
    w.unit = "triangle";
    w.count = n;
    w.per = "tri";
    w.callgrind_count = 1000;
    w.check_count = 300;
    const int16_t* t = g.tris.data();
    const pixman_triangle_t* pt = g.pixman_tris.data();
    w.rows.emplace_back("engine-fan", true, false, &c.engine, [&c] { c.EngineState(1); },
                      [&c, t](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              c.painter->DrawPrimitive(t + 6 * i, 0, vfw::PRIM_TRIANGLE_FAN, 0, 3);
                      });
    w.rows.emplace_back("engine-batch", true, true, &c.engine, [&c] { c.EngineState(1); },
                      [&c, t](int64_t n) {
                          c.painter->DrawPrimitive(t, 0, vfw::PRIM_TRIANGLES, 0, static_cast<int32_t>(3 * n));
                      });
    w.rows.emplace_back("cairo", false, false, &c.cairo, [&c] { c.CairoState(1.0, CAIRO_FILL_RULE_WINDING); },
                      [&c, t](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* v = t + 6 * i;
                              cairo_move_to(c.cr, v[0] + 0.5, v[1] + 0.5);
                              cairo_line_to(c.cr, v[2], v[3]);
                              cairo_line_to(c.cr, v[4], v[5]);
                              cairo_close_path(c.cr);
                              cairo_fill(c.cr);
                          }
                          cairo_surface_flush(c.cairo_surface);
                      });
    w.rows.emplace_back("pixman-tri-a8", false, false, &c.pixman, [] {},
                      [&c, pt](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              pixman_composite_triangles(PIXMAN_OP_OVER, c.pixman_src, c.pixman_dst, PIXMAN_a8, 0, 0, 0, 0,
                                                         1, pt + i);
                      });
    w.rows.emplace_back("pixman-tri-a1", false, true, &c.pixman, [] {},
                      [&c, pt](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              pixman_composite_triangles(PIXMAN_OP_OVER, c.pixman_src, c.pixman_dst, PIXMAN_a1, 0, 0, 0, 0,
                                                         1, pt + i);
                      });
    w.rows.emplace_back("sdl2_gfx-filledTrigon", false, true, &c.sdl_view, [] {},
                      [&c, t](int64_t n) {
                          const uint32_t color = GfxColor(kR, kG, kB, 255);
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* v = t + 6 * i;
                              filledTrigonColor(c.sdl, v[0], v[1], v[2], v[3], v[4], v[5], color);
                          }
                          SDL_RenderFlush(c.sdl);
                      });
    w.goals = {{"engine-fan", "cairo", 1.5}, {"engine-fan", "pixman-tri-a8", 2.0}};
    return w;
}

double TimeOnce(Row& r, int64_t n) {
    r.prepare();
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    const auto t1 = std::chrono::steady_clock::now();
    if (r.inner_ms) return *r.inner_ms;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void RunWorkload(Workload& w, int rounds, const std::string& dump_dir) {
    // Check pass (untimed): every row draws the first check_count items onto a cleared frame; the
    // pixels it paints are compared with those of the primary engine row. Same geometry, so the
    // masks agree but for each library's edge rules (and anti-aliased fringes where a peer has no
    // other mode).
    const int64_t check = std::min(w.check_count, w.count);
    for (auto& r : w.rows) {
        ClearView(*r.view);
        r.prepare();
        r.run(check);
        r.mask = PaintedMask(*r.view);
        if (!dump_dir.empty()) DumpView(*r.view, dump_dir + "/" + w.name + "_" + r.name + ".png");
    }
    const Row* primary = w.Find(w.PrimaryEngineRow());
    for (auto& r : w.rows) {
        r.painted = r.mismatch = 0;
        for (size_t i = 0; i < r.mask.size(); ++i) {
            r.painted += r.mask[i];
            r.mismatch += r.mask[i] != primary->mask[i];
        }
    }
    // Warm-up: one full untimed run of every row (caches, lazy library state, first-touch pages).
    for (auto& r : w.rows) TimeOnce(r, w.count);
    // Timed rounds: the rows take turns, so slow drifts of the machine touch every row alike.
    for (int round = 0; round < rounds; ++round)
        for (auto& r : w.rows) r.ms.push_back(TimeOnce(r, w.count));
}

void PrintWorkload(Workload& w) {
    const double units = double(w.count) * double(w.units_per_item);
    const Row* primary = w.Find(w.PrimaryEngineRow());
    const double primary_ms = Median(primary->ms);
    std::printf("\n%s: %lld %s%s x %zu rows, %zu rounds\n", w.name.c_str(), static_cast<long long>(w.count),
                w.unit.c_str(), w.count == 1 ? "" : "s", w.rows.size(), w.rows.front().ms.size());
    std::printf("  %-24s %10s %10s %12s %9s %9s %10s\n", "row", "median ms", "min ms",
                (std::string("ns/") + w.per).c_str(), "painted", "differs", "engine x");
    for (auto& r : w.rows) {
        const double med = Median(r.ms);
        const double mn = *std::min_element(r.ms.begin(), r.ms.end());
        char vs[32] = "";
        if (&r != primary) std::snprintf(vs, sizeof vs, "%.2f", med / primary_ms);
        std::printf("  %-24s %10.3f %10.3f %12.3f %8.1f%% %8.2f%% %10s%s\n", r.name.c_str(), med, mn,
                    med * 1e6 / units, 100.0 * double(r.painted) / double(kFramePixels),
                    100.0 * double(r.mismatch) / double(std::max<int64_t>(1, primary->painted)), vs,
                    r.info ? "  (info)" : "");
    }
}

struct GoalLine {
    std::string text;
    bool pass;
    bool has_goal;
};

std::vector<GoalLine> GoalLines(Workload& w) {
    std::vector<GoalLine> out;
    for (auto& g : w.goals) {
        const Row* e = w.Find(g.engine_row);
        const Row* p = w.Find(g.peer_row);
        const double ratio = Median(p->ms) / Median(e->ms);  // engine speed / peer speed
        char buf[200];
        if (g.factor > 0)
            std::snprintf(buf, sizeof buf, "%-12s %-15s vs %-20s %7.2fx   goal >= %4.1fx   %s", w.name.c_str(),
                          g.engine_row.c_str(), g.peer_row.c_str(), ratio, g.factor, ratio >= g.factor ? "PASS" : "below");
        else
            std::snprintf(buf, sizeof buf, "%-12s %-15s vs %-20s %7.2fx   (no goal)", w.name.c_str(), g.engine_row.c_str(),
                          g.peer_row.c_str(), ratio);
        out.push_back({buf, ratio >= g.factor, g.factor > 0});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 0;
    std::string only, filter, dump_dir;
    bool list = false;
    Options("vfw_bench_raster")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "items per run for every workload (frames for fill.*, else primitives)")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once, untimed table (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Text("--dump", &dump_dir, "DIR", "write what each row drew in its untimed pass as DIR/WORKLOAD_ROW.png")
        .Parse(argc, argv);

    Counts counts;
    if (count > 0) counts = {count, count, count, count, count};
    // The started engine makes the allocator that the bench's own surfaces use too.
    ExportHost host;
    if (!list) host.Start();
    else if (!vfw::VfwCreateAllocator()) Fail("VfwCreateAllocator failed");

    const Geometry geometry(counts);
    Canvases c565(Fmt::k565), c8888(Fmt::k8888);
    std::vector<Workload> workloads;
    for (Canvases* c : {&c565, &c8888}) workloads.push_back(FillWorkload(*c, counts.frames));
    for (Canvases* c : {&c565, &c8888})
        workloads.push_back(Lines1Workload(*c, geometry.segments1, geometry.strips1, counts.lines1, host));
    for (Canvases* c : {&c565, &c8888}) workloads.push_back(Lines5Workload(*c, geometry.segments5, counts.lines5));
    for (Canvases* c : {&c565, &c8888}) workloads.push_back(StarsWorkload(*c, geometry.stars, counts.stars));
    for (Canvases* c : {&c565, &c8888}) workloads.push_back(TrisWorkload(*c, geometry, counts.tris));

    if (list) {
        for (auto& w : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\t%s\t%lld\t%lld\t%s\n", w.name.c_str(), r.name.c_str(), r.engine ? "engine" : "peer",
                            w.per, static_cast<long long>(w.units_per_item), static_cast<long long>(w.callgrind_count),
                            r.engine ? "-" : w.PrimaryEngineRow().c_str());
        return 0;
    }

    if (!only.empty()) {
        const size_t colon = only.find(':');
        for (auto& w : workloads) {
            if (colon == std::string::npos || w.name != only.substr(0, colon)) continue;
            if (Row* r = w.Find(only.substr(colon + 1))) {
                r->prepare();
                const auto t0 = std::chrono::steady_clock::now();
                vfw_bench_measured(&r->run, w.count);
                const auto t1 = std::chrono::steady_clock::now();
                std::printf("%s: %lld %s%s in %.3f ms (one untimed-table run)\n", only.c_str(),
                            static_cast<long long>(w.count), w.unit.c_str(), w.count == 1 ? "" : "s",
                            std::chrono::duration<double, std::milli>(t1 - t0).count());
                return 0;
            }
        }
        std::fprintf(stderr, "vfw_bench_raster: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    std::printf("vfw_bench_raster: %dx%d frames, %d timed rounds per workload, medians.\n"
                "  engine x: row median / median of the workload's first engine row (how many times faster\n"
                "            the engine is than that row)\n"
                "  painted:  share of the frame the row paints when it draws the first few items of the\n"
                "            workload onto a cleared frame (check pass, untimed)\n"
                "  differs:  pixels painted by only one of this row and the first engine row in that pass,\n"
                "            relative to the engine row's painted pixels\n",
                kWidth, kHeight, rounds);
    std::vector<GoalLine> summary;
    const auto start = std::chrono::steady_clock::now();
    for (auto& w : workloads) {
        if (!filter.empty() && w.name.find(filter) == std::string::npos) continue;
        RunWorkload(w, rounds, dump_dir);
        PrintWorkload(w);
        std::fflush(stdout);
        for (auto& g : GoalLines(w)) summary.push_back(g);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int pass = 0, below = 0;
    std::printf("\ngoals (engine speed / peer speed, from the medians):\n");
    for (auto& g : summary) {
        std::printf("  %s\n", g.text.c_str());
        if (g.has_goal) (g.pass ? pass : below) += 1;
    }
    std::printf("\n%d goals met, %d below; %.1f s\n", pass, below, seconds);
    return 0;
}
