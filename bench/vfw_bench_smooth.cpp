// vfw_bench_smooth: anti-aliased 1-px lines of the engine (CAP_LINE_SMOOTH) against cairo with its
// default anti-aliasing and SDL2_gfx aalineColor, on 800x480 frames in RGB565 and ARGB8888, in one
// run and on the same fixed-seed segments. See bench/README.md for the rows, the goals and the options.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <cairo.h>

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
#include "layers/Canvas.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "vfw.h"

using namespace bench;

// The measured call, out of line and with C linkage so that callgrind collects inside it only
// (--toggle-collect=vfw_bench_measured).
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

// The same channel values go to the engine painter, the colour export, SDL2_gfx and cairo (the
// last divided by 255), so every row draws the same opaque ink.
constexpr int kR = 200, kG = 100, kB = 50;  // opaque drawing colour of every row

// k565 maps to index 0 and k8888 to index 1 wherever a pair of per-format slots is kept, as in
// ExportHost's jobs and canvas specs.
enum class Fmt { k565, k8888 };
const char* FmtName(Fmt f) { return f == Fmt::k565 ? "565" : "8888"; }

// std::exit does not unwind the stack, so no Canvases or ExportHost destructor runs on this path;
// the process status is 1.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_smooth: %s\n", what);
    std::exit(1);
}

// SDL2_gfx reads its Uint32 colour as the bytes r, g, b, a in memory order.
uint32_t GfxColor(int r, int g, int b, int a) {
    // Copying the bytes rather than shifting keeps r first in memory on any host byte order: on a
    // little-endian host (200, 100, 50, 255) becomes 0xff3264c8.
    const uint8_t c[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
    uint32_t v;
    std::memcpy(&v, c, 4);
    return v;
}

// The drawing targets of one format: an engine surface and painter, a cairo image surface, an SDL
// surface with a software renderer.
struct Canvases {
    // The three target kinds below all have the same size and pixel format, so each row of a
    // workload draws into its own buffer of one format.
    Fmt fmt;
    vfw::Surface* surface = nullptr;
    vfw::IPainter* painter = nullptr;
    cairo_surface_t* cairo_surface = nullptr;
    cairo_t* cr = nullptr;
    SDL_Surface* sdl_surface = nullptr;
    SDL_Renderer* sdl = nullptr;

    // Any failed creation exits through Fail, so a constructed Canvases always holds six non-null
    // handles, which the destructor relies on.
    explicit Canvases(Fmt f) : fmt(f) {
        const int32_t desc[vfw::kSurfaceDescriptionSize] = {
            kWidth, kHeight, f == Fmt::k565 ? vfw::PIXEL_RGB565 : vfw::PIXEL_ARGB8888, 1, 0, 0, 0};
        void* out = nullptr;
        if (vfw::CreateSurface(0, desc, nullptr, 4, vfw::IID_SURFACE, &out) != vfw::MCOM_OK || !out)
            Fail("CreateSurface failed");
        // The result comes back as a void* to the ISurface interface, so it is cast to that
        // interface first and only then down to Surface.
        surface = static_cast<vfw::Surface*>(static_cast<vfw::ISurface*>(out));
        vfw::IComponent* p = nullptr;
        if (surface->CreatePainter(1, &p) != vfw::MCOM_OK || !p) Fail("CreatePainter failed");
        painter = static_cast<vfw::IPainter*>(p);
        // The clip covers the whole frame; the segments stay inside it, so the engine row does no
        // clipping.
        painter->SetClipRect(0, 0, kWidth, kHeight);

        // The cairo format is picked to match the engine format: RGB16_565 for RGB565 and ARGB32
        // for ARGB8888.
        cairo_surface = cairo_image_surface_create(f == Fmt::k565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_ARGB32,
                                                   kWidth, kHeight);
        if (cairo_surface_status(cairo_surface) != CAIRO_STATUS_SUCCESS) Fail("cairo surface creation failed");
        cr = cairo_create(cairo_surface);

        const int bpp = f == Fmt::k565 ? 16 : 32;
        sdl_surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, bpp,
                                                     f == Fmt::k565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888);
        if (!sdl_surface) Fail(SDL_GetError());
        // The software renderer draws straight into sdl_surface, so aalineColor writes to memory
        // of the same format as the other rows.
        sdl = SDL_CreateSoftwareRenderer(sdl_surface);
        if (!sdl) Fail(SDL_GetError());
    }
    // Each renderer or context is freed before the surface it draws into, and the painter before
    // its engine surface.
    ~Canvases() {
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(sdl_surface);
        cairo_destroy(cr);
        cairo_surface_destroy(cairo_surface);
        painter->Release();
        surface->Release();
    }
    // The handles are freed in the destructor, so a copy would free them twice.
    Canvases(const Canvases&) = delete;
    Canvases& operator=(const Canvases&) = delete;
};

// A started engine whose paint callback enables CAP_LINE_SMOOTH on its canvas's painter (no export
// does that) and draws through VFW_Draw_Line_Strip (ordinal 109). The layer file is the bundled one
// with the GUIDE layer in ARGB8888: VIEW (RGB565) and GUIDE (ARGB8888) then carry the two formats.
class ExportHost {
public:
    using StripExport = int32_t (*)(Canvas* canvas, int32_t count, const int16_t* points);
    using ColorExport = int32_t (*)(Canvas* canvas, int32_t r, int32_t g, int32_t b, int32_t a);

    // n is the segment count for the next paint, ms the time measured inside the paint callback,
    // and calls how many times the callback has run; canvas is filled in by the callback before
    // draw runs.
    struct Job {
        int64_t n = 0;
        double ms = 0;
        int64_t calls = 0;
        std::function<void(int64_t)> draw;
        Canvas* canvas = nullptr;
    };

    ExportHost() = default;
    ExportHost(const ExportHost&) = delete;
    ExportHost& operator=(const ExportHost&) = delete;
    ~ExportHost() { Stop(); }

    // Start must run before any Paint: it fills strip_, color_, region_ and specs_, and it sets
    // g_host, which the static callback reads.
    void Start() {
        engine_.Start(VFW_BENCH_LAYER_FILE, [](std::string& text) {
            // The layer text is edited before the engine loads it, so that the GUIDE layer takes
            // the ARGB8888 format.
            return bench::SetLayerFormat(text, "GUIDE", "format=\"ARGB8888\"");
        });
        // The ordinal table entries are cast to the signatures declared above; the strip export
        // takes a canvas, a point count and three int16 values per point.
        strip_ = reinterpret_cast<StripExport>(vfw::FindOrdinal(109)->function);
        color_ = reinterpret_cast<ColorExport>(vfw::FindOrdinal(102)->function);
        // The region spans the whole frame.
        region_ = VFW_Create_Region(0, 0, kWidth, kHeight, 0);
        if (!region_) Fail("VFW_Create_Region failed");
        // Both specs use the static Paint callback; the user value f (0 or 1) is how the callback
        // picks its job through user & 1.
        for (int f = 0; f < 2; ++f) specs_[f] = {&Paint, f == 0 ? kView565 : kGuide8888, f, 0, {0, 0, 0}};
        const CanvasSpecList both{2, specs_};
        // Both canvases are attached at once, one on the RGB565 layer and one on the ARGB8888
        // layer.
        if (VFW_Attach_Region(region_, &both, nullptr) != VFW_OK) Fail("VFW_Attach_Region failed");
        g_host = this;
    }
    void Stop() { engine_.Stop(); }

    // Same index mapping as Paint(Fmt, n): 0 for RGB565, 1 for ARGB8888.
    Job& JobOf(Fmt f) { return jobs_[f == Fmt::k565 ? 0 : 1]; }
    StripExport Strip() const { return strip_; }

    // One synchronous repaint of the format's canvas, whose callback runs the job over n segments.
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

    // The engine calls this for each repaint of an attached canvas; it has no this pointer, so it
    // reaches the host through g_host.
    static int32_t Paint(Canvas* canvas, int32_t user, int32_t) {
        Job& j = g_host->jobs_[user & 1];
        j.canvas = canvas;
        // The colour is set through the colour export with the same ink as the other rows, and
        // before timing starts, so that setup stays out of j.ms.
        g_host->color_(canvas, kR, kG, kB, 255);
        if (!canvas->painter) Fail("the canvas has no painter");
        // No export turns smoothing on, so it is enabled on the canvas painter here and disabled
        // again right after the timed draw, so that it is on only while the strip export runs.
        canvas->painter->Enable(vfw::CAP_LINE_SMOOTH);
        const auto t0 = std::chrono::steady_clock::now();
        // Only the draw is timed here, not the region update around it; TimeOnce later reads this
        // value through Row::inner_ms.
        vfw_bench_measured(&j.draw, j.n);
        j.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        canvas->painter->Disable(vfw::CAP_LINE_SMOOTH);
        // The count is raised last, after the time is stored, so that Paint(Fmt, n) can check that
        // the whole callback finished.
        ++j.calls;
        return 0;
    }

    // There is one host per process; the static callback finds the instance only through this
    // pointer.
    static inline ExportHost* g_host = nullptr;
    bench::BenchEngine engine_{"vfw_bench_smooth"};
    Region* region_ = nullptr;
    // specs_[index] is passed again on each single-canvas update, so it must stay as Start set it.
    CanvasSpec specs_[2] = {};
    Job jobs_[2];
    StripExport strip_ = nullptr;
    ColorExport color_ = nullptr;
};

struct Row {
    Row(std::string n, bool is_engine, std::function<void()> prep, std::function<void(int64_t)> body)
        : name(std::move(n)), engine(is_engine), prepare(std::move(prep)), run(std::move(body)) {}
    std::string name;
    bool engine = false;
    std::function<void()> prepare;      // drawing state, untimed
    std::function<void(int64_t)> run;   // draws the first n segments
    // When set, TimeOnce returns the value it points to instead of the outer time, which would
    // also include the engine's repaint work.
    const double* inner_ms = nullptr;   // set when the row times itself (inside a paint callback)
    std::vector<double> ms;
};

// A goal is met when the peer row's median time divided by the engine row's median is at least
// factor.
struct Goal {
    std::string engine_row, peer_row;
    double factor;
};

struct Workload {
    std::string name;
    int64_t count = 0;
    int64_t callgrind_count = 0;
    std::vector<Row> rows;
    std::vector<Goal> goals;
    // Returns the first row with that name, or nullptr when there is none.
    Row* Find(const std::string& n) {
        for (auto& r : rows)
            if (r.name == n) return &r;
        return nullptr;
    }
};

// Segments anywhere in the frame but 2 pixels from its edges: the engine keeps anti-aliased lines
// two pixels inside the clip rectangle, so no row clips.
Workload SmoothWorkload(Canvases& c, const std::vector<int16_t>& seg, const std::vector<int16_t>& seg3, int64_t n,
                        ExportHost& host) {
    Workload w;
    // This gives names such as "aa1.565" and "aa1.8888", which the --workload and --only options
    // match against.
    w.name = std::string("aa1.") + FmtName(c.fmt);
    w.count = n;
    // This count is only printed by --list.
    w.callgrind_count = 500;
    const int16_t* s = seg.data();
    // The engine row sets colour, width and smoothing in prepare, so that state setup stays out of
    // the timed run.
    w.rows.emplace_back("engine", true,
                      [&c] {
                          c.painter->SetColor(kR, kG, kB, 255);
                          c.painter->SetLineWidth(1, 0);
                          c.painter->Enable(vfw::CAP_LINE_SMOOTH);
                      },
                      [&c, s](int64_t n) {
                          // Each segment takes four values, x0 y0 x1 y1, so segment 2 starts at s
                          // + 8; it is drawn as a two-point PRIM_LINES primitive.
                          for (int64_t i = 0; i < n; ++i) c.painter->DrawPrimitive(s + 4 * i, 0, vfw::PRIM_LINES, 0, 2);
                      });
    // The pointer stays valid because jobs_ is a fixed array inside host, which outlives the
    // workloads.
    ExportHost::Job* job = &host.JobOf(c.fmt);
    const ExportHost::StripExport strip = host.Strip();
    const int16_t* s3 = seg3.data();
    // The closure runs inside the paint callback, which has already stored the canvas in
    // job->canvas; each segment is two points of three values, so segment 2 starts at s3 + 12.
    job->draw = [job, strip, s3](int64_t n) {
        for (int64_t i = 0; i < n; ++i) strip(job->canvas, 2, s3 + 6 * i);
    };
    const Fmt fmt = c.fmt;
    // prepare is empty because the colour and smoothing are set inside the callback; run only
    // triggers one synchronous repaint.
    w.rows.emplace_back("export-strip", true, [] {}, [&host, fmt](int64_t n) { host.Paint(fmt, n); });
    w.rows.back().inner_ms = &job->ms;
    w.rows.emplace_back("sdl2_gfx-aalineColor", false, [] {},
                      [&c, s](int64_t n) {
                          // The colour is converted once per run, outside the segment loop.
                          const uint32_t color = GfxColor(kR, kG, kB, 255);
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              aalineColor(c.sdl, p[0], p[1], p[2], p[3], color);
                          }
                          // The renderer may queue drawing commands, so it is flushed before the
                          // timer stops.
                          SDL_RenderFlush(c.sdl);
                      });
    w.rows.emplace_back("cairo-aa", false,
                      [&c] {
                          // The path is cleared so that nothing left from an earlier run is
                          // stroked; butt caps keep the stroke from reaching past the endpoints.
                          cairo_new_path(c.cr);
                          cairo_set_antialias(c.cr, CAIRO_ANTIALIAS_DEFAULT);
                          cairo_set_operator(c.cr, CAIRO_OPERATOR_OVER);
                          cairo_set_source_rgb(c.cr, kR / 255.0, kG / 255.0, kB / 255.0);
                          cairo_set_line_width(c.cr, 1.0);
                          cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_BUTT);
                      },
                      [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              // The half-pixel offset puts endpoints on pixel centres: y = 10
                              // becomes 10.5, and a horizontal 1-wide stroke then covers the row
                              // from 10 to 11 instead of half of rows 9 and 10.
                              cairo_move_to(c.cr, p[0] + 0.5, p[1] + 0.5);
                              cairo_line_to(c.cr, p[2] + 0.5, p[3] + 0.5);
                              // Stroking each segment separately draws them as independent lines,
                              // as the other rows do, rather than as one combined path.
                              cairo_stroke(c.cr);
                          }
                          cairo_surface_flush(c.cairo_surface);
                      });
    // Example: a cairo median of 40 ms against an engine median of 8 ms gives a ratio of 5.0,
    // which meets the 4.0 goal.
    w.goals = {{"engine", "cairo-aa", 4.0},
               {"engine", "sdl2_gfx-aalineColor", 8.0},
               {"export-strip", "cairo-aa", 4.0},
               {"export-strip", "sdl2_gfx-aalineColor", 8.0}};
    return w;
}

// prepare is untimed; for the export row the value returned is the one its paint callback wrote
// during r.run.
double TimeOnce(Row& r, int64_t n) {
    r.prepare();
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    const auto t1 = std::chrono::steady_clock::now();
    if (r.inner_ms) return *r.inner_ms;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 10000;
    std::string only, filter;
    bool list = false;
    Options("vfw_bench_smooth")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "segments per run (default 10000)")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);

    ExportHost host;
    // Listing skips the engine, but the canvases below are still built, so the allocator is
    // created on that path.
    if (!list) host.Start();
    else if (!vfw::VfwCreateAllocator()) Fail("VfwCreateAllocator failed");

    // With a fixed seed every run, and every row, draws the same segments.
    const std::vector<int16_t> segments = MakeSegments(0x5a00a1, count, 2);
    std::vector<int16_t> strips;  // the same segments as (x, y, z) triples, as the strip export takes them
    // Each four-value segment becomes six values, so 10000 segments (40000 values) become 60000.
    strips.reserve(segments.size() / 2 * 3);
    // Each (x, y) pair gains a zero third value.
    for (size_t i = 0; i < segments.size(); i += 2) strips.insert(strips.end(), {segments[i], segments[i + 1], 0});

    Canvases c565(Fmt::k565), c8888(Fmt::k8888);
    std::vector<Workload> workloads;
    // Both workloads share the one host; each one keeps its canvases by reference.
    for (Canvases* c : {&c565, &c8888}) workloads.push_back(SmoothWorkload(*c, segments, strips, count, host));

    if (list) {
        for (auto& w : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\tseg\t1\t%lld\t%s\n", w.name.c_str(), r.name.c_str(), r.engine ? "engine" : "peer",
                            static_cast<long long>(w.callgrind_count), r.engine ? "-" : "engine");
        return 0;
    }
    // The text before the colon names the workload and the text after it the row; a missing colon
    // matches nothing and ends with status 2.
    if (!only.empty()) {
        const size_t colon = only.find(':');
        for (auto& w : workloads) {
            if (colon == std::string::npos || w.name != only.substr(0, colon)) continue;
            if (Row* r = w.Find(only.substr(colon + 1))) {
                r->prepare();
                const auto t0 = std::chrono::steady_clock::now();
                // prepare runs outside the measured call, so callgrind collects only the drawing.
                vfw_bench_measured(&r->run, w.count);
                const auto t1 = std::chrono::steady_clock::now();
                std::printf("%s: %lld segments in %.3f ms (one run)\n", only.c_str(), static_cast<long long>(w.count),
                            std::chrono::duration<double, std::milli>(t1 - t0).count());
                return 0;
            }
        }
        std::fprintf(stderr, "vfw_bench_smooth: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    std::printf("vfw_bench_smooth: %dx%d frames, %lld anti-aliased 1-px segments, %d timed rounds, medians.\n",
                kWidth, kHeight, static_cast<long long>(count), rounds);
    std::vector<std::string> summary;
    int pass = 0, below = 0;
    for (auto& w : workloads) {
        if (!filter.empty() && w.name.find(filter) == std::string::npos) continue;
        // The warm-up results are discarded.
        for (auto& r : w.rows) TimeOnce(r, w.count);  // warm-up
        for (int round = 0; round < rounds; ++round)  // rows take turns: drifts touch every row alike
            for (auto& r : w.rows) r.ms.push_back(TimeOnce(r, w.count));
        // rows.front() is the "engine" row; the "engine x" column divides each row's median by its
        // median.
        const double engine_ms = Median(w.rows.front().ms);
        std::printf("\n%s: %lld segments x %zu rows, %d rounds\n", w.name.c_str(), static_cast<long long>(w.count),
                    w.rows.size(), rounds);
        std::printf("  %-24s %10s %10s %10s %10s\n", "row", "median ms", "min ms", "ns/seg", "engine x");
        for (auto& r : w.rows) {
            const double med = Median(r.ms);
            std::printf("  %-24s %10.3f %10.3f %10.1f %10.2f\n", r.name.c_str(), med, Min(r.ms),
                        med * 1e6 / double(w.count), med / engine_ms);
        }
        for (auto& g : w.goals) {
            // Find cannot return null here, because every goal names rows that SmoothWorkload
            // built.
            const double ratio = Median(w.Find(g.peer_row)->ms) / Median(w.Find(g.engine_row)->ms);
            char buf[200];
            std::snprintf(buf, sizeof buf, "%-9s %-13s vs %-22s %7.2fx   goal >= %4.1fx   %s", w.name.c_str(),
                          g.engine_row.c_str(), g.peer_row.c_str(), ratio, g.factor,
                          ratio >= g.factor ? "PASS" : "below");
            summary.push_back(buf);
            (ratio >= g.factor ? pass : below) += 1;
        }
        std::fflush(stdout);
    }
    std::printf("\ngoals (engine speed / peer speed, from the medians):\n");
    for (auto& s : summary) std::printf("  %s\n", s.c_str());
    std::printf("\n%d goals met, %d below\n", pass, below);
    return 0;
}
