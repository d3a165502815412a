// vfw_bench_styled: the engine's ellipses (the filled ellipse and the point ellipse, drawn through
// a painter, a DrawStyle and a vertex array as the styled-drawing functions do) against cairo
// without anti-aliasing, on 800x480 frames in RGB565 and ARGB8888, on the same fixed-seed boxes.
// See bench/README.md for the rows, the goals and the options.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "Harness.h"
#include "layers/Canvas.h"
#include "layers/StyledDrawing.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/Palette.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "render/VertexArray.h"

using namespace bench;

// The measured call, out of line with C linkage for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

// The same channel values go to the palette ink and to cairo's source colour.
constexpr int kR = 200, kG = 100, kB = 50;
// Packed as 0xAARRGGBB: (200, 100, 50) gives 0xffc86432.
constexpr uint32_t kInk = 0xff000000u | (kR << 16) | (kG << 8) | kB;
// Palette slot 1 holds kInk; the engine rows draw with this index, not with a colour value.
constexpr int32_t kInkIndex = 1;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_styled: %s\n", what);
    std::exit(1);
}

enum class Fmt { k565, k8888 };
const char* FmtName(Fmt f) { return f == Fmt::k565 ? "565" : "8888"; }

// Ellipse boxes: corner and size, 8..160 pixels each way, inside the frame.
struct Box {
    int32_t x, y, w, h;
};

// The list initialiser is evaluated left to right, so the draw order (w, h, x, y) is fixed and the
// same seed gives the same boxes. x is drawn from 0 to kWidth - w, so x + w never exceeds kWidth;
// the same holds for y.
std::vector<Box> MakeBoxes(uint64_t seed, int64_t count) {
    Random rng(seed);
    std::vector<Box> boxes;
    boxes.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const int32_t w = rng.Range(8, 160);
        const int32_t h = rng.Range(8, 160);
        boxes.push_back({rng.Range(0, kWidth - w), rng.Range(0, kHeight - h), w, h});
    }
    return boxes;
}

// The raw pixel view that Clear and Mask read and write; cairo is non-null only for the cairo
// target, which tells them to sync with cairo around direct access.
struct View {
    uint8_t* pixels;
    int32_t stride;
    int32_t bpp;
    cairo_surface_t* cairo;
};

// The engine's painter with a palette holding the ink at index 1, a canvas-like vertex array and a
// DrawStyle; and a cairo image surface of the same format.
struct Targets {
    Fmt fmt;
    vfw::Surface* surface = nullptr;
    vfw::IPainter* painter = nullptr;
    vfw::Palette* palette = nullptr;
    vfw::VertexArray* array = nullptr;
    vfw::DrawStyle style{};
    View engine{};
    cairo_surface_t* cs = nullptr;
    cairo_t* cr = nullptr;
    View cairo{};

    // Surface, painter and palette creation all exit through Fail on error, so every member is set
    // once construction finishes.
    explicit Targets(Fmt f) : fmt(f) {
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
        // The palette has two entries, so kInkIndex = 1 is its last valid slot.
        if (vfw::CreatePalette(2, vfw::IID_PALETTE, &out) != vfw::MCOM_OK || !out) Fail("CreatePalette failed");
        palette = static_cast<vfw::Palette*>(static_cast<vfw::IPalette*>(out));
        palette->SetEntry(kInkIndex, kInk);
        painter->SetPalette(palette);
        vfw::IComponent* a = nullptr;
        if (vfw::CreateVertexArray(&a) != vfw::MCOM_OK || !a) Fail("CreateVertexArray failed");
        array = static_cast<vfw::VertexArray*>(static_cast<vfw::IVertexArray*>(a));
        array->SetFormat(vfw::VERTEX_XY);
        // The capacity is the styled-drawing batch size, matching the vertex array that the
        // styled-drawing functions are given.
        array->SetCapacity(vfw::kStyledBatchVertices);
        vfw::InitDrawStyle(&style);
        const vfw::SurfaceBuffer* b = surface->Buffer(0);
        engine = {b->pixels, b->stride, b->bytes_per_pixel, nullptr};

        cs = cairo_image_surface_create(f == Fmt::k565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        if (cairo_surface_status(cs) != CAIRO_STATUS_SUCCESS) Fail("cairo surface creation failed");
        cr = cairo_create(cs);
        // cairo's bytes per pixel are taken from the engine buffer; both formats match (2 bytes
        // for RGB565, 4 for ARGB8888).
        cairo = {cairo_image_surface_get_data(cs), cairo_image_surface_get_stride(cs), b->bytes_per_pixel, cs};
    }
    ~Targets() {
        cairo_destroy(cr);
        cairo_surface_destroy(cs);
        array->Release();
        painter->Release();
        palette->Release();
        surface->Release();
    }
    Targets(const Targets&) = delete;
    Targets& operator=(const Targets&) = delete;

    void CairoState() {
        cairo_new_path(cr);
        // Anti-aliasing is off so that cairo's coverage can be compared pixel for pixel with the
        // engine's aliased ellipses.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgb(cr, kR / 255.0, kG / 255.0, kB / 255.0);
        cairo_set_line_width(cr, 1.0);
    }
    // An ellipse path around (cx, cy) with radii (rx, ry), in device units.
    void CairoEllipse(double cx, double cy, double rx, double ry) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
    }
};

// cairo must be flushed before its memory is written directly and marked dirty afterwards. Only
// kWidth × bpp bytes of each row are cleared, so any stride padding is left alone.
void Clear(const View& v) {
    if (v.cairo) cairo_surface_flush(v.cairo);
    for (int32_t y = 0; y < kHeight; ++y) std::memset(v.pixels + int64_t{y} * v.stride, 0, size_t(kWidth) * v.bpp);
    if (v.cairo) cairo_surface_mark_dirty(v.cairo);
}

// A pixel counts as painted when any of its bytes is non-zero; this depends on Clear having zeroed
// the view first.
std::vector<uint8_t> Mask(const View& v) {
    if (v.cairo) cairo_surface_flush(v.cairo);
    std::vector<uint8_t> m(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* row = v.pixels + int64_t{y} * v.stride;
        for (int32_t x = 0; x < kWidth; ++x) {
            bool any = false;
            for (int32_t k = 0; k < v.bpp; ++k) any |= row[x * v.bpp + k] != 0;
            m[size_t(y) * kWidth + x] = any;
        }
    }
    return m;
}

struct Row {
    Row(std::string n, bool is_engine, const View* v, std::function<void()> prep, std::function<void(int64_t)> body)
        : name(std::move(n)), engine(is_engine), view(v), prepare(std::move(prep)), run(std::move(body)) {}
    std::string name;
    bool engine;
    const View* view;
    std::function<void()> prepare;
    std::function<void(int64_t)> run;
    std::vector<double> ms;
    // painted is the number of pixels set in the check pass; mismatch is how many pixels differ
    // from row 0's mask.
    int64_t painted = 0, mismatch = 0;
};

struct Workload {
    std::string name;
    int64_t count = 0;
    int64_t callgrind_count = 0;
    // The number of ellipses drawn in the untimed check pass that builds the masks.
    int64_t check_count = 0;
    std::vector<Row> rows;  // rows[0] is the engine row the peers are compared with
    double goal = 2.0;
};

Workload FillWorkload(Targets& t, const std::vector<Box>& boxes, int64_t n) {
    // The fields in order: name, count n, callgrind count 200, check count 40, no rows yet, goal
    // 2.0.
    Workload w{std::string("ellipse-fill.") + FmtName(t.fmt), n, 200, 40, {}, 2.0};
    const Box* b = boxes.data();
    w.rows.emplace_back("engine", true, &t.engine, [] {},
                      [&t, b](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              vfw::FillStyledEllipse(t.painter, &t.style, t.array, b[i].x, b[i].y, b[i].w, b[i].h,
                                                     kInkIndex);
                      });
    w.rows.emplace_back("cairo", false, &t.cairo, [&t] { t.CairoState(); },
                      [&t, b](int64_t n) {
                          // The box's pixels span [x, x + w) in cairo's edge coordinates.
                          for (int64_t i = 0; i < n; ++i) {
                              // A box at x = 10 with w = 20 gives centre 20.0 and radius 10, an
                              // edge span of 10..30, which covers pixels 10..29.
                              t.CairoEllipse(b[i].x + b[i].w / 2.0, b[i].y + b[i].h / 2.0, b[i].w / 2.0, b[i].h / 2.0);
                              cairo_fill(t.cr);
                          }
                          // Flushed so that cairo's pending work falls inside the timed interval.
                          cairo_surface_flush(t.cs);
                      });
    return w;
}

Workload OutlineWorkload(Targets& t, const std::vector<Box>& boxes, int64_t n) {
    Workload w{std::string("ellipse-outline.") + FmtName(t.fmt), n, 200, 40, {}, 2.0};
    const Box* b = boxes.data();
    w.rows.emplace_back("engine-points", true, &t.engine, [] {},
                      [&t, b](int64_t n) {
                          for (int64_t i = 0; i < n; ++i)
                              vfw::DrawPointEllipse(t.painter, &t.style, t.array, b[i].x + (b[i].w - 1) / 2,
                                                    b[i].y + (b[i].h - 1) / 2, (b[i].w - 1) / 2, (b[i].h - 1) / 2,
                                                    kInkIndex);
                      });
    w.rows.emplace_back("cairo", false, &t.cairo, [&t] { t.CairoState(); },
                      [&t, b](int64_t n) {
                          // Through the pixel centres, as the engine's points are.
                          for (int64_t i = 0; i < n; ++i) {
                              // The radii are computed in integer arithmetic before they become
                              // double, so cairo gets exactly the engine's radii, centred half a
                              // pixel in.
                              t.CairoEllipse(b[i].x + (b[i].w - 1) / 2 + 0.5, b[i].y + (b[i].h - 1) / 2 + 0.5,
                                             (b[i].w - 1) / 2, (b[i].h - 1) / 2);
                              cairo_stroke(t.cr);
                          }
                          cairo_surface_flush(t.cs);
                      });
    return w;
}

double TimeOnce(Row& r, int64_t n) {
    r.prepare();
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The check pass comes first: each row clears its own view, draws the first min(check_count,
// count) ellipses and keeps a mask. Then every row is compared with row 0, so row 0's mismatch is
// always 0. The timed runs that follow do not clear.
void RunWorkload(Workload& w, int rounds) {
    std::vector<std::vector<uint8_t>> masks;
    for (auto& r : w.rows) {
        Clear(*r.view);
        r.prepare();
        r.run(std::min(w.check_count, w.count));
        masks.push_back(Mask(*r.view));
    }
    for (size_t k = 0; k < w.rows.size(); ++k) {
        for (size_t i = 0; i < masks[k].size(); ++i) {
            w.rows[k].painted += masks[k][i];
            w.rows[k].mismatch += masks[k][i] != masks[0][i];
        }
    }
    // The warm-up results are discarded, so each row's ms holds exactly rounds entries.
    for (auto& r : w.rows) TimeOnce(r, w.count);
    for (int round = 0; round < rounds; ++round)
        for (auto& r : w.rows) r.ms.push_back(TimeOnce(r, w.count));
}

void PrintWorkload(const Workload& w) {
    // rows[0] is the engine row; its "engine x" cell stays blank.
    const double base = Median(w.rows[0].ms);
    std::printf("\n%s: %lld ellipses x %zu rows, %zu rounds\n", w.name.c_str(), static_cast<long long>(w.count),
                w.rows.size(), w.rows[0].ms.size());
    std::printf("  %-16s %10s %10s %12s %9s %9s %10s\n", "row", "median ms", "min ms", "ns/ellipse", "painted",
                "differs", "engine x");
    for (const auto& r : w.rows) {
        const double med = Median(r.ms);
        char vs[32] = "";
        if (!r.engine) std::snprintf(vs, sizeof vs, "%.2f", med / base);
        std::printf("  %-16s %10.3f %10.3f %12.1f %8.1f%% %8.2f%% %10s\n", r.name.c_str(), med, Min(r.ms),
                    med * 1e6 / double(w.count), 100.0 * double(r.painted) / (double(kWidth) * kHeight),
                    100.0 * double(r.mismatch) / double(std::max<int64_t>(1, w.rows[0].painted)), vs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 2000;
    std::string only, filter;
    bool list = false;
    Options("vfw_bench_styled")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "ellipses per run (default 2000)")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once, untimed table (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);

    // Every path, --list included, builds the targets, which need the allocator.
    if (!vfw::VfwCreateAllocator()) Fail("VfwCreateAllocator failed");
    const std::vector<Box> boxes = MakeBoxes(0xe111b5e, count);
    Targets t565(Fmt::k565), t8888(Fmt::k8888);
    std::vector<Workload> workloads;
    // The workload order is fill 565, fill 8888, outline 565, outline 8888.
    for (Targets* t : {&t565, &t8888}) workloads.push_back(FillWorkload(*t, boxes, count));
    for (Targets* t : {&t565, &t8888}) workloads.push_back(OutlineWorkload(*t, boxes, count));

    if (list) {
        for (auto& w : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\tellipse\t1\t%lld\t%s\n", w.name.c_str(), r.name.c_str(),
                            r.engine ? "engine" : "peer", static_cast<long long>(w.callgrind_count),
                            r.engine ? "-" : w.rows[0].name.c_str());
        return 0;
    }
    // A single --only run does no mask check and no warm-up.
    if (!only.empty()) {
        const size_t colon = only.find(':');
        for (auto& w : workloads) {
            if (colon == std::string::npos || w.name != only.substr(0, colon)) continue;
            for (auto& r : w.rows) {
                if (r.name != only.substr(colon + 1)) continue;
                r.prepare();
                const auto t0 = std::chrono::steady_clock::now();
                vfw_bench_measured(&r.run, w.count);
                std::printf("%s: %lld ellipses in %.3f ms (one untimed-table run)\n", only.c_str(),
                            static_cast<long long>(w.count),
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                return 0;
            }
        }
        std::fprintf(stderr, "vfw_bench_styled: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    std::printf("vfw_bench_styled: %dx%d frames, %d timed rounds per workload, medians.\n"
                "  engine x: row median / the workload's engine row median\n"
                "  painted:  share of the frame the row paints with the first few ellipses (untimed)\n"
                "  differs:  pixels painted by only one of this row and the engine row, relative to the\n"
                "            engine row's painted pixels\n",
                kWidth, kHeight, rounds);
    std::vector<std::string> goals;
    for (auto& w : workloads) {
        if (!filter.empty() && w.name.find(filter) == std::string::npos) continue;
        RunWorkload(w, rounds);
        PrintWorkload(w);
        std::fflush(stdout);
        // Every workload has exactly two rows, so rows[1] is cairo and rows[0] the engine; a ratio
        // of 2.0 or more means cairo takes at least twice the engine's time.
        const double ratio = Median(w.rows[1].ms) / Median(w.rows[0].ms);
        char buf[200];
        std::snprintf(buf, sizeof buf, "%-22s %-14s vs %-6s %7.2fx   goal >= %3.1fx   %s", w.name.c_str(),
                      w.rows[0].name.c_str(), w.rows[1].name.c_str(), ratio, w.goal, ratio >= w.goal ? "PASS" : "below");
        goals.push_back(buf);
    }
    std::printf("\ngoals (engine speed / peer speed, from the medians):\n");
    for (const auto& g : goals) std::printf("  %s\n", g.c_str());
    return 0;
}
