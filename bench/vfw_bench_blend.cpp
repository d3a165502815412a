// vfw_bench_blend: the painters' blended routines (CAP_BLEND, painter alpha 128) against the same
// translucent drawing in cairo, pixman and SDL2_gfx, on 800x480 frames in RGB565 and ARGB8888 and
// on the fixed-seed geometry of vfw_bench_raster. See bench/README.md.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <cairo.h>
#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "Harness.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"

using namespace bench;

// The measured call, out of line with C linkage for callgrind (--toggle-collect=vfw_bench_measured).
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

// Drawing colour and its weight: every row mixes (200, 100, 50) at alpha 128 into the frame.
constexpr int kR = 200, kG = 100, kB = 50, kA = 128;

// The two frame formats every workload is built in; FmtName gives the suffix of the workload
// names, e.g. blend-tris.565.
enum class Fmt { k565, k8888 };
const char* FmtName(Fmt f) { return f == Fmt::k565 ? "565" : "8888"; }

// Reports a set-up failure on stderr and ends the program with status 1, so no partly built canvas
// is ever measured.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_blend: %s\n", what);
    std::exit(1);
}

// The drawing targets of one format: an engine surface with its painter, a cairo image surface, a
// pixman image with a translucent solid source, an SDL surface with a software renderer.
struct Canvases {
    // Selects the pixel format of all four targets together, so each workload compares the
    // libraries on one format.
    Fmt fmt;
    vfw::Surface* surface = nullptr;
    vfw::IPainter* painter = nullptr;
    cairo_surface_t* cairo_surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<uint32_t> pixman_bits;
    pixman_image_t* pixman_dst = nullptr;
    pixman_image_t* pixman_src = nullptr;
    SDL_Surface* sdl_surface = nullptr;
    SDL_Renderer* sdl = nullptr;

    // Builds every target at the frame size and ends the program through Fail if any library
    // refuses; the engine surface comes first because the painter is created from it.
    explicit Canvases(Fmt f) : fmt(f) {
        const bool is565 = f == Fmt::k565;
        const int32_t desc[vfw::kSurfaceDescriptionSize] = {
            kWidth, kHeight, is565 ? vfw::PIXEL_RGB565 : vfw::PIXEL_ARGB8888, 1, 0, 0, 0};
        void* out = nullptr;
        // The surface comes back through out as an ISurface and is then cast down to the concrete
        // Surface type, which provides CreatePainter.
        if (vfw::CreateSurface(0, desc, nullptr, 4, vfw::IID_SURFACE, &out) != vfw::MCOM_OK || !out)
            Fail("CreateSurface failed");
        surface = static_cast<vfw::Surface*>(static_cast<vfw::ISurface*>(out));
        vfw::IComponent* p = nullptr;
        if (surface->CreatePainter(1, &p) != vfw::MCOM_OK || !p) Fail("CreatePainter failed");
        painter = static_cast<vfw::IPainter*>(p);
        // The clip is the whole frame, so the painter cuts away nothing that the seeded geometry
        // draws inside it.
        painter->SetClipRect(0, 0, kWidth, kHeight);

        // RGB16_565 and ARGB32 are cairo's formats with the same pixel layout and size as the
        // engine's two formats.
        cairo_surface = cairo_image_surface_create(is565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        if (cairo_surface_status(cairo_surface) != CAIRO_STATUS_SUCCESS) Fail("cairo surface creation failed");
        cr = cairo_create(cairo_surface);

        const int32_t bpp = is565 ? 2 : 4;
        // The pixman frame is held as 32-bit words, bpp / 4 words per pixel: 800 x 480 x 2 / 4 =
        // 192000 words (768000 bytes) for RGB565, twice that for ARGB8888.
        pixman_bits.assign(static_cast<size_t>(kWidth * kHeight * bpp / 4), 0);
        pixman_dst = pixman_image_create_bits(is565 ? PIXMAN_r5g6b5 : PIXMAN_a8r8g8b8, kWidth, kHeight,
                                              pixman_bits.data(), kWidth * bpp);
        // pixman sources are premultiplied.
        const pixman_color_t color = {uint16_t(kR * kA * 257 / 255), uint16_t(kG * kA * 257 / 255),
                                      uint16_t(kB * kA * 257 / 255), uint16_t(kA * 257)};
        // Channels are 16-bit: an 8-bit value times 257 fills the range, so alpha 128 becomes
        // 32896 and red 200 premultiplied by 128/255 becomes 200 * 128 * 257 / 255 = 25800.
        pixman_src = pixman_image_create_solid_fill(&color);
        if (!pixman_dst || !pixman_src) Fail("pixman image creation failed");

        // The SDL surface owns its pixels; the software renderer draws into it, and that is where
        // sdl2_gfx's primitives land.
        sdl_surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, bpp * 8,
                                                     is565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888);
        if (!sdl_surface) Fail(SDL_GetError());
        sdl = SDL_CreateSoftwareRenderer(sdl_surface);
        if (!sdl) Fail(SDL_GetError());
    }
    // Tears down in the reverse order of creation, so each renderer, context and painter goes
    // before the surface it draws into.
    ~Canvases() {
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(sdl_surface);
        pixman_image_unref(pixman_src);
        pixman_image_unref(pixman_dst);
        cairo_destroy(cr);
        cairo_surface_destroy(cairo_surface);
        painter->Release();
        surface->Release();
    }
    // Copying is refused: the destructor releases every handle, so a copy would release them
    // twice.
    Canvases(const Canvases&) = delete;
    Canvases& operator=(const Canvases&) = delete;

    // The drawing state of every engine row: the shared colour and alpha, line width 1 and
    // blending on. It runs as the row's untimed prepare step before each run.
    void EngineState() {
        painter->SetColor(kR, kG, kB, kA);
        painter->SetLineWidth(1, 0);
        painter->Enable(vfw::CAP_BLEND);
    }
    // No anti-aliasing, translucent source, OVER: cairo's closest to a blended aliased primitive.
    void CairoState(cairo_fill_rule_t rule) {
        // Drops any leftover path so the first move_to starts a fresh one; every setting is made
        // again on each call because one cairo context serves workloads with different fill rules.
        cairo_new_path(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, kR / 255.0, kG / 255.0, kB / 255.0, kA / 255.0);
        cairo_set_line_width(cr, 1.0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_fill_rule(cr, rule);
    }
};

// One measured implementation of a workload; prepare runs before each timed run and before the
// --only run, outside the timing, and ms gets one entry per timed round.
struct Row {
    std::string name;
    bool engine;
    std::function<void()> prepare;     // drawing state, untimed
    std::function<void(int64_t)> run;  // draws the first n items
    std::vector<double> ms = {};
};

// A set of rows drawing the same items; count is the items per run, and callgrind_count is only
// printed by --list.
struct Workload {
    std::string name;
    const char* per;  // unit of one item
    int64_t count;
    int64_t callgrind_count;
    std::vector<Row> rows = {};  // the first is the engine row the peers are compared with
};

// Segments are four int16 values each (x0, y0, x1, y1), so item i starts at seg[4 * i] and the
// engine draws it as a two-vertex PRIM_LINES primitive.
Workload LinesWorkload(Canvases& c, const std::vector<int16_t>& seg, int64_t n) {
    Workload w{std::string("blend-lines1.") + FmtName(c.fmt), "seg", n, 1000, {}};
    const int16_t* s = seg.data();
    w.rows.push_back({"engine", true, [&c] { c.EngineState(); }, [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) c.painter->DrawPrimitive(s + 4 * i, 0, vfw::PRIM_LINES, 0, 2);
                      }});
    // sdl2_gfx gets the colour and alpha on every call; the flush after the loop is inside the
    // timed call, so any work the renderer batched is counted.
    w.rows.push_back({"sdl2_gfx-lineRGBA", false, [] {}, [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              lineRGBA(c.sdl, p[0], p[1], p[2], p[3], kR, kG, kB, kA);
                          }
                          SDL_RenderFlush(c.sdl);
                      }});
    w.rows.push_back({"cairo", false, [&c] { c.CairoState(CAIRO_FILL_RULE_WINDING); }, [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* p = s + 4 * i;
                              // The half-pixel offset puts cairo's 1-wide stroke on pixel centres,
                              // so with anti-aliasing off it covers whole pixels as an aliased
                              // line does.
                              cairo_move_to(c.cr, p[0] + 0.5, p[1] + 0.5);
                              cairo_line_to(c.cr, p[2] + 0.5, p[3] + 0.5);
                              cairo_stroke(c.cr);
                          }
                          cairo_surface_flush(c.cairo_surface);
                      }});
    return w;
}

// Triangles are six int16 values each; pixman gets the same triangles already in its fixed-point
// type, so that conversion stays out of the timing.
Workload TrisWorkload(Canvases& c, const std::vector<int16_t>& tris, const std::vector<pixman_triangle_t>& ptris,
                      int64_t n) {
    Workload w{std::string("blend-tris.") + FmtName(c.fmt), "tri", n, 1000, {}};
    const int16_t* t = tris.data();
    const pixman_triangle_t* pt = ptris.data();
    w.rows.push_back({"engine-fan", true, [&c] { c.EngineState(); }, [&c, t](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              c.painter->DrawPrimitive(t + 6 * i, 0, vfw::PRIM_TRIANGLE_FAN, 0, 3);
                      }});
    w.rows.push_back({"cairo", false, [&c] { c.CairoState(CAIRO_FILL_RULE_WINDING); }, [&c, t](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* v = t + 6 * i;
                              cairo_move_to(c.cr, v[0] + 0.5, v[1] + 0.5);
                              cairo_line_to(c.cr, v[2] + 0.5, v[3] + 0.5);
                              cairo_line_to(c.cr, v[4] + 0.5, v[5] + 0.5);
                              cairo_close_path(c.cr);
                              cairo_fill(c.cr);
                          }
                          cairo_surface_flush(c.cairo_surface);
                      }});
    // One pixman_composite_triangles call per triangle with an a1 mask, which keeps pixman's
    // coverage aliased like the other rows; no prepare is needed because source and operator are
    // fixed at canvas creation.
    w.rows.push_back({"pixman-tri-a1", false, [] {}, [&c, pt](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              pixman_composite_triangles(PIXMAN_OP_OVER, c.pixman_src, c.pixman_dst, PIXMAN_a1, 0, 0, 0,
                                                         0, 1, pt + i);
                      }});
    w.rows.push_back({"sdl2_gfx-filledTrigonRGBA", false, [] {}, [&c, t](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* v = t + 6 * i;
                              filledTrigonRGBA(c.sdl, v[0], v[1], v[2], v[3], v[4], v[5], kR, kG, kB, kA);
                          }
                          SDL_RenderFlush(c.sdl);
                      }});
    return w;
}

// Stars are polygons of varying size: first[i] is the index of polygon i's first vertex in xy (two
// int16 per vertex) and count[i] its vertex count; both rows fill even-odd.
Workload StarsWorkload(Canvases& c, const Stars& st, int64_t n) {
    Workload w{std::string("blend-stars.") + FmtName(c.fmt), "poly", n, 100, {}};
    const Stars* s = &st;
    w.rows.push_back({"engine", true, [&c] { c.EngineState(); }, [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              c.painter->DrawPrimitive(&s->xy[size_t(s->first[i]) * 2], 0, vfw::PRIM_EVEN_ODD, 0,
                                                       s->count[i]);
                      }});
    w.rows.push_back({"cairo", false, [&c] { c.CairoState(CAIRO_FILL_RULE_EVEN_ODD); }, [&c, s](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const int16_t* v = &s->xy[size_t(s->first[i]) * 2];
                              cairo_move_to(c.cr, v[0] + 0.5, v[1] + 0.5);
                              // Vertex 0 is the move_to, vertices 1 to count - 1 become lines, and
                              // close_path adds the edge back to vertex 0.
                              for (int32_t k = 1; k < s->count[i]; ++k) cairo_line_to(c.cr, v[2 * k] + 0.5, v[2 * k + 1] + 0.5);
                              cairo_close_path(c.cr);
                              cairo_fill(c.cr);
                          }
                          cairo_surface_flush(c.cairo_surface);
                      }});
    return w;
}

// Only run falls inside the timed interval; prepare sets the drawing state first, untimed.
double TimeOnce(Row& r, int64_t n) {
    r.prepare();
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 0;
    std::string only, filter;
    bool list = false;
    // Any --count given is at least 1, so count stays 0 only when the option is absent, and the
    // workloads then take their own defaults of 20000 segments, 10000 triangles and 1000 stars.
    Options("vfw_bench_blend")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "items per run for every workload")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);
    if (!vfw::VfwCreateAllocator()) Fail("VfwCreateAllocator failed");

    // The geometry of vfw_bench_raster's lines1, tris and stars workloads (same seeds).
    const int64_t lines = count > 0 ? count : 20000, tris = count > 0 ? count : 10000, stars = count > 0 ? count : 1000;
    // The fixed seeds give the same items on every run.
    const std::vector<int16_t> segments = MakeSegments(0x5e9a11, lines, 0);
    const std::vector<int16_t> triangles = MakeTriangles(0x7a1a6e, tris);
    std::vector<pixman_triangle_t> pixman_tris(static_cast<size_t>(tris));
    for (int64_t i = 0; i < tris; ++i) {
        const int16_t* t = &triangles[static_cast<size_t>(i) * 6];
        // Adds half a pixel, the same offset the cairo rows add, so both libraries place the
        // triangle on pixel centres.
        auto fx = [](int16_t v) { return pixman_int_to_fixed(v) + pixman_fixed_1 / 2; };
        pixman_tris[static_cast<size_t>(i)] = {{fx(t[0]), fx(t[1])}, {fx(t[2]), fx(t[3])}, {fx(t[4]), fx(t[5])}};
    }
    const Stars star_set = MakeStars(0x57a125, stars);

    // Both canvases and the geometry vectors live until main returns; the workloads' lambdas hold
    // references and raw pointers into them.
    Canvases c565(Fmt::k565), c8888(Fmt::k8888);
    std::vector<Workload> workloads;
    for (Canvases* c : {&c565, &c8888}) workloads.push_back(LinesWorkload(*c, segments, lines));
    for (Canvases* c : {&c565, &c8888}) workloads.push_back(TrisWorkload(*c, triangles, pixman_tris, tris));
    for (Canvases* c : {&c565, &c8888}) workloads.push_back(StarsWorkload(*c, star_set, stars));

    // --list prints one tab-separated line per row; units per item is always 1 here and the
    // compared row is the workload's first row.
    if (list) {
        for (auto& w : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\t%s\t1\t%lld\t%s\n", w.name.c_str(), r.name.c_str(), r.engine ? "engine" : "peer",
                            w.per, static_cast<long long>(w.callgrind_count), r.engine ? "-" : w.rows[0].name.c_str());
        return 0;
    }
    // --only runs its row once with the full count through vfw_bench_measured; --workload does not
    // apply to it, and a name matching no row ends with status 2.
    if (!only.empty()) {
        for (auto& w : workloads)
            for (auto& r : w.rows) {
                if (w.name + ":" + r.name != only) continue;
                r.prepare();
                vfw_bench_measured(&r.run, w.count);
                std::printf("%s: %lld items\n", only.c_str(), static_cast<long long>(w.count));
                return 0;
            }
        std::fprintf(stderr, "vfw_bench_blend: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    std::printf("vfw_bench_blend: %dx%d frames, colour (%d, %d, %d) at alpha %d, %d timed rounds, medians.\n"
                "  engine x: row median / median of the workload's engine row (how many times faster the\n"
                "            engine is than that row)\n",
                kWidth, kHeight, kR, kG, kB, kA, rounds);
    for (auto& w : workloads) {
        if (!filter.empty() && w.name.find(filter) == std::string::npos) continue;
        // The warm-up run is discarded; after it the rows take turns within each round, so drifts
        // of the machine touch every row alike.
        for (auto& r : w.rows) TimeOnce(r, w.count);  // warm-up
        for (int round = 0; round < rounds; ++round)
            for (auto& r : w.rows) r.ms.push_back(TimeOnce(r, w.count));
        // The first row is the engine row every peer is divided by: a peer median of 30 ms against
        // an engine median of 10 ms prints 3.00.
        const double engine_ms = Median(w.rows[0].ms);
        std::printf("\n%s: %lld items\n  %-26s %10s %10s %10s %9s\n", w.name.c_str(), static_cast<long long>(w.count),
                    "row", "median ms", "min ms", (std::string("ns/") + w.per).c_str(), "engine x");
        for (auto& r : w.rows) {
            const double med = Median(r.ms);
            char vs[32] = "";
            if (!r.engine) std::snprintf(vs, sizeof vs, "%.2f", med / engine_ms);
            // ns per item is median ms times 1e6 over the count, e.g. 20 ms over 20000 segments
            // gives 1000.0 ns/seg.
            std::printf("  %-26s %10.3f %10.3f %10.1f %9s\n", r.name.c_str(), med, Min(r.ms),
                        med * 1e6 / static_cast<double>(w.count), vs);
        }
        std::fflush(stdout);
    }
    return 0;
}
