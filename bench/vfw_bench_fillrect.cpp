// vfw_bench_fillrect: VFW_Fill_Rect (ordinal 70) called by a host from a paint callback, against
// memset and pixman_fill, on 800x480 frames in RGB565 (ASSIST) and ARGB8888 (GUIDE): whole frames,
// and 32x32 rectangles at fixed-seed places. See bench/README.md for the rows, goals and options.
#include <pixman.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "BenchEngine.h"
#include "Harness.h"
#include "engine/ExportTable.h"
#include "layers/Canvas.h"
#include "layers/Layer.h"
#include "layers/LayerManager.h"
#include "engine/Engine.h"
#include "render/Painter.h"
#include "render/Palette.h"
#include "render/Surface.h"
#include "vfw.h"

using namespace bench;

// The measured call, out of line with C linkage for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

// Used as units_per_item for the fill workloads, so their ns/px column divides by 384000 pixels
// per frame.
constexpr int64_t kFramePixels = int64_t{kWidth} * kHeight;
constexpr int32_t kSide = 32;
// 0x5a in every colour byte, as in the raster benchmark's fill rows: memset writes the same bytes.
constexpr uint32_t kFillArgb = 0xff5a5a5au;
// Both bytes are 0x5a, so pixman_fill on the RGB565 frame writes the same bytes as memset with
// 0x5a.
constexpr uint16_t kFill565 = 0x5a5a;
// Passed as the colour argument of the export; Start sets entry 1 of the painter's palette to
// kFillArgb.
constexpr int32_t kFillIndex = 0x400 | 1;  // painter index 1, named directly

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_fillrect: %s\n", what);
    std::exit(1);
}

// The empty asm takes the pointer and clobbers memory, so the compiler must assume the frame is
// read and cannot drop the memset as a dead store.
inline void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// Indexes jobs_, specs_ and the frames array; Bpp gives bytes per pixel, 2 or 4.
enum Fmt { k565 = 0, k8888 = 1 };
const char* FmtName(int f) { return f == k565 ? "565" : "8888"; }
int32_t Bpp(int f) { return f == k565 ? 2 : 4; }

using FillRectExport = int32_t (*)(Canvas*, int32_t, int32_t, int32_t, int32_t, int32_t);

// A started engine on the bundled layer file with its 800x480 layers of ASSIST in RGB565 and GUIDE
// in ARGB8888 (the frames of the peers); one full-screen region with a canvas on each. A run is one synchronous repaint whose callback times
// its own drawing.
class Host {
public:
    // State shared by one format's export row, Run and Paint: the row sets draw, Run sets n, and
    // Paint stores the canvas, the time of draw alone in ms and one more call.
    struct Job {
        std::function<void(int64_t)> draw;
        int64_t n = 0;
        double ms = 0;
        int64_t calls = 0;
        Canvas* canvas = nullptr;
    };

    // The order matters: the engine starts on a layer file rewritten to give GUIDE ARGB8888 and
    // ASSIST RGB565, the export is found, the palette and region are made, both canvases are
    // attached, and g_host is set for Paint.
    void Start() {
        engine_.Start(VFW_BENCH_LAYER_FILE, [](std::string& text) {
            return bench::SetLayerFormat(text, "GUIDE", "format=\"ARGB8888\"") &&
                   bench::SetLayerFormat(text, "ASSIST", "format=\"RGB565\"");
        });
        const vfw::OrdinalEntry* e = vfw::FindOrdinal(70);
        if (!e) Fail("ordinal 70 is not served");
        fill_rect_ = reinterpret_cast<FillRectExport>(e->function);
        void* out = nullptr;
        if (vfw::CreatePalette(2, vfw::IID_PALETTE, &out) != vfw::MCOM_OK) Fail("CreatePalette failed");
        palette_ = static_cast<vfw::IPalette*>(out);
        palette_->SetEntry(1, kFillArgb);
        region_ = VFW_Create_Region(0, 0, kWidth, kHeight, 0);
        if (!region_) Fail("VFW_Create_Region failed");
        specs_[k565] = {&Paint, 100, k565, 0, {0, 0, 0}};
        specs_[k8888] = {&Paint, 200, k8888, 0, {0, 0, 0}};
        const CanvasSpecList both{2, specs_};
        if (VFW_Attach_Region(region_, &both, nullptr) != VFW_OK) Fail("VFW_Attach_Region failed");
        g_host = this;
    }
    ~Host() {
        engine_.Stop();
        if (palette_) palette_->Release();  // after the painters that held it
    }

    Job& JobOf(int f) { return jobs_[f]; }
    FillRectExport FillRect() const { return fill_rect_; }

    void Run(int f, int64_t n) {
        Job& j = jobs_[f];
        j.n = n;
        const int64_t calls = j.calls;
        const CanvasSpecList one{1, &specs_[f]};
        // Only spec f is passed, so only that format's canvas is repainted. The callback count
        // must rise by exactly one, which proves draw ran inside this synchronous update.
        if (VFW_Update_Region(region_, &one, VFW_UPDATE_SYNC | 0x02) != VFW_OK || j.calls != calls + 1)
            Fail("the canvas was not painted");
    }

private:
    // A plain function pointer, so it finds the host through g_host. It stores the canvas before
    // timing because draw's fill calls read job->canvas, and it sets the palette so the fill index
    // resolves. Only draw is timed, leaving the region update outside ms.
    static int32_t Paint(Canvas* canvas, int32_t user, int32_t) {
        Job& j = g_host->jobs_[user & 1];
        j.canvas = canvas;
        if (canvas->painter) canvas->painter->SetPalette(g_host->palette_);
        const auto t0 = std::chrono::steady_clock::now();
        vfw_bench_measured(&j.draw, j.n);
        j.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++j.calls;
        return 0;
    }

    // Static and single because Paint gets no host argument; Start sets it.
    static inline Host* g_host = nullptr;
    bench::BenchEngine engine_{"vfw_bench_fillrect"};
    Region* region_ = nullptr;
    CanvasSpec specs_[2] = {};
    Job jobs_[2];
    vfw::IPalette* palette_ = nullptr;
    FillRectExport fill_rect_ = nullptr;
};

struct Row {
    Row(std::string n, bool is_engine, std::function<void(int64_t)> body)
        : name(std::move(n)), engine(is_engine), run(std::move(body)) {}
    std::string name;
    bool engine;
    std::function<void(int64_t)> run;
    // When set, main records this value after each run instead of its own outer time, which
    // includes the repaint.
    const double* inner_ms = nullptr;  // the export rows time themselves inside the callback
    std::vector<double> ms;
};

struct Workload {
    std::string name;
    const char* per;         // unit of the per-unit column
    int64_t count;           // items per run
    int64_t units_per_item;  // pixels per frame for fill.*, else 1
    // Printed by --list for the callgrind script; the timed table does not use it.
    int64_t callgrind_count;
    std::vector<Row> rows;
    double goal;             // export speed / peer speed at least this (fill), instructions at most (rect32)
    std::string peer;
};

// A plain frame of one format and its pixman view.
struct Frame {
    // Sized by the constructor to stride_words * kHeight words. stride_words is 800*2/4 = 400 for
    // RGB565 and 800 for ARGB8888. bpp is in bits, 16 or 32, as pixman_fill takes it.
    std::vector<uint32_t> words;
    int32_t stride_words;
    int bpp;
    explicit Frame(int f) : stride_words(kWidth * Bpp(f) / 4), bpp(Bpp(f) * 8) {
        words.resize(static_cast<size_t>(stride_words) * kHeight);
    }
    size_t Bytes() const { return words.size() * 4; }
};

// Gives, per format, a whole-frame fill workload and then a 32x32 rectangle workload, so the order
// is fill.565, rect32.565, fill.8888, rect32.8888. The export rows are always first, which main
// relies on. A count of 0 means the defaults: 40 frames or 20000 rectangles.
std::vector<Workload> MakeWorkloads(Host& host, Frame* frames[2], const std::vector<int16_t>& corners, int64_t count) {
    std::vector<Workload> out;
    for (int f : {k565, k8888}) {
        Frame* fr = frames[f];
        Host::Job* job = &host.JobOf(f);
        const FillRectExport fill = host.FillRect();
        const uint32_t value = f == k565 ? kFill565 : kFillArgb;

        Workload w{std::string("fill.") + FmtName(f), "px", count > 0 ? count : 40, kFramePixels, 2, {}, 0.8,
                   "memset"};
        // The export row only installs draw and calls Run, so the fills run inside Paint. The
        // corners are inclusive, so 0,0 to 799,479 covers the whole frame.
        w.rows.emplace_back("export-fill-rect", true, [&host, f, job, fill](int64_t n) {
                              job->draw = [job, fill](int64_t k) {
                                  for (int64_t i = 0; i < k; ++i) fill(job->canvas, 0, 0, kWidth - 1, kHeight - 1, kFillIndex);
                              };
                              host.Run(f, n);
                          });
        w.rows.back().inner_ms = &job->ms;
        w.rows.emplace_back("memset", false, [fr](int64_t n) {
                              for (int64_t i = 0; i < n; ++i) {
                                  std::memset(fr->words.data(), 0x5a, fr->Bytes());
                                  Escape(fr->words.data());
                              }
                          });
        w.rows.emplace_back("pixman_fill", false, [fr, value](int64_t n) {
                              for (int64_t i = 0; i < n; ++i)
                                  pixman_fill(fr->words.data(), fr->stride_words, fr->bpp, 0, 0, kWidth, kHeight, value);
                          });
        out.push_back(std::move(w));

        const int16_t* c = corners.data();
        // Each place is an x,y pair, so 4096 places. Index i wraps with i % places; rectangle 5000
        // uses pair 904.
        const int64_t places = static_cast<int64_t>(corners.size() / 2);
        Workload r{std::string("rect32.") + FmtName(f), "rect", count > 0 ? count : 20000, 1, 2000, {}, 2.0,
                   "pixman_fill"};
        r.rows.emplace_back("export-fill-rect", true, [&host, f, job, fill, c, places](int64_t n) {
                              job->draw = [job, fill, c, places](int64_t k) {
                                  for (int64_t i = 0; i < k; ++i) {
                                      const int16_t* p = c + 2 * (i % places);
                                      // The right and bottom are inclusive, p[0]+31, so the export
                                      // fills the same 32 pixels per side that pixman_fill fills
                                      // with width kSide.
                                      fill(job->canvas, p[0], p[1], p[0] + kSide - 1, p[1] + kSide - 1, kFillIndex);
                                  }
                              };
                              host.Run(f, n);
                          });
        r.rows.back().inner_ms = &job->ms;
        r.rows.emplace_back("pixman_fill", false, [fr, value, c, places](int64_t n) {
                              for (int64_t i = 0; i < n; ++i) {
                                  const int16_t* p = c + 2 * (i % places);
                                  pixman_fill(fr->words.data(), fr->stride_words, fr->bpp, p[0], p[1], kSide, kSide, value);
                              }
                          });
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 0;
    std::string only;
    bool list = false;
    Options("vfw_bench_fillrect")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "items per run (frames for fill.*, rectangles for rect32.*)")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once, untimed table (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);

    // --list needs no engine, so the host is started only when rectangles will really be drawn.
    Host host;
    if (!list) host.Start();
    Frame f565(k565), f8888(k8888);
    Frame* frames[2] = {&f565, &f8888};
    // Corners of the 32x32 rectangles, inside the frame.
    std::vector<int16_t> corners;
    // A fixed seed gives the same rectangles every run. The ranges keep each 32x32 rectangle
    // inside the frame.
    Random rng(0xf111ec7);
    for (int i = 0; i < 4096; ++i) {
        corners.push_back(static_cast<int16_t>(rng.Range(0, kWidth - kSide)));
        corners.push_back(static_cast<int16_t>(rng.Range(0, kHeight - kSide)));
    }
    std::vector<Workload> workloads = MakeWorkloads(host, frames, corners, count);

    if (list) {
        for (auto& w : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\t%s\t%lld\t%lld\t%s\n", w.name.c_str(), r.name.c_str(), r.engine ? "engine" : "peer",
                            w.per, static_cast<long long>(w.units_per_item), static_cast<long long>(w.callgrind_count),
                            r.engine ? "-" : "export-fill-rect");
        return 0;
    }
    // Runs one row once through vfw_bench_measured, so callgrind's toggle collects just that row.
    // An unknown name exits with 2.
    if (!only.empty()) {
        for (auto& w : workloads)
            for (auto& r : w.rows)
                if (only == w.name + ":" + r.name) {
                    vfw_bench_measured(&r.run, w.count);
                    return 0;
                }
        std::fprintf(stderr, "vfw_bench_fillrect: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    std::printf("vfw_bench_fillrect: %dx%d frames, %d rounds, medians; the export rows are timed inside the\n"
                "paint callback (export call, colour index and even-odd filler included).\n",
                kWidth, kHeight, rounds);
    for (auto& w : workloads) {
        // Rounds interleave the rows, so each row sees the same conditions across rounds. The
        // export rows take Paint's inner time.
        for (int round = 0; round < rounds; ++round) {
            for (auto& r : w.rows) {
                const auto t0 = std::chrono::steady_clock::now();
                vfw_bench_measured(&r.run, w.count);
                const double outer = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                r.ms.push_back(r.inner_ms ? *r.inner_ms : outer);
            }
        }
        std::printf("\n%-28s %12s %14s\n", w.name.c_str(), "ms/run", (std::string("ns/") + w.per).c_str());
        for (auto& r : w.rows) {
            const double med = Median(r.ms);
            // ns per unit is med * 1e6 / (count * units_per_item); for 40 frames that is
            // 15,360,000 px, so a 20 ms median gives about 1.3 ns/px.
            std::printf("  %-26s %12.3f %14.4f\n", r.name.c_str(), med, med * 1e6 / double(w.count * w.units_per_item));
        }
        // The front row is the export. speed is peer median over export median, so above 1 means
        // the export is faster.
        const double e = Median(w.rows.front().ms);
        for (auto& r : w.rows) {
            if (r.engine) continue;
            const double speed = e > 0 ? Median(r.ms) / e : 0;
            std::printf("  export speed / %s speed: %.2fx", r.name.c_str(), speed);
            // The goal is printed only for fill workloads and their named peer; the rect32 goal
            // counts instructions, which this timing cannot check.
            if (r.name == w.peer && w.name.rfind("fill.", 0) == 0) std::printf(" (goal >= %.1fx)", w.goal);
            std::printf("\n");
        }
    }
    std::printf("\nrect32 goal: at most 2x pixman_fill's instructions; count them with\n"
                "  bench/callgrind.sh -b build/default/bench/vfw_bench_fillrect\n");
    return 0;
}
