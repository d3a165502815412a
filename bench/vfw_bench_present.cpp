// vfw_bench_present: the cost of bringing one composed 800x480 RGB565 frame to the screen, per
// output driver, against memcpy of the frame's bytes. The drivers run on the platform's simulated
// hardware (a frame buffer in shared memory, the LCD board, DirectDraw and GDI over the headless
// window), as they do in the tests. See bench/README.md for the rows, the goals and the options.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Harness.h"
#include "display/DDrawDriver.h"
#include "display/DisplayDriver.h"
#include "display/GdiDriver.h"
#include "display/S3c2443Driver.h"
#include "display/VframeDriver.h"
#include "platform/Memory.h"
#include "render/PixelFormat.h"
#include "window.h"

using namespace bench;

// The measured call, out of line with C linkage for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

constexpr int64_t kFramePixels = int64_t{kWidth} * kHeight;
constexpr size_t kFrameBytes = static_cast<size_t>(kFramePixels) * 2;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "vfw_bench_present: %s\n", what.c_str());
    std::exit(1);
}

inline void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// One driver, opened on its simulated hardware with the settings it needs.
struct Driver {
    std::string name;
    const char* settings;  // "NAME=VALUE NAME=VALUE"
    vfw::DisplayDriver* (*make)();
    // Called once by Open to create the driver; a null result is reported as out of memory.
    double goal;  // present speed / memcpy speed; 0: reported only
    // Stays null until the driver's engine row first runs and opens it, and main destroys only the
    // drivers that are non-null.
    vfw::DisplayDriver* driver = nullptr;
};

// Splits the settings on single spaces and exports each NAME=VALUE with setenv, overwriting any
// earlier value. Items without '=' are skipped, and an empty string sets nothing. Nothing is ever
// unset, so a driver opened later still sees variables left by earlier ones, e.g.
// VFW_FRAMEBUFFER=sim.
void Apply(const char* settings) {
    std::string all = settings;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(' ', at);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(at, end - at);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
        // Steps past the space. After the last item end equals the size, so at becomes size + 1
        // and the loop stops.
        at = end + 1;
    }
}

void Open(Driver& d) {
    // The settings go into the environment before the driver is made and opened.
    Apply(d.settings);
    d.driver = d.make();
    if (!d.driver) Fail("out of memory for the " + d.name + " driver");
    int32_t width = kWidth, height = kHeight;
    // Width and height are in-out. The open counts as failed if the driver reports any other size,
    // because the memcpy comparison copies exactly one kWidth x kHeight frame.
    if (!d.driver->Open(Win_Default_Screen(), &width, &height) || width != kWidth || height != kHeight) {
        const char* why = d.driver->OpenFailure();
        Fail("the " + d.name + " driver did not open: " + (why ? why : "no reason given"));
    }
    // Activation and the background fill happen once here, so the timed presents leave them out.
    d.driver->SetActive(1);
    d.driver->FillBackground(0, 0x336699);
}

// One pixel transferred into the frame, as a composition locks and touches the frame before each
// present (the DirectDraw driver locks its back surface on the first drawing call).
void TouchFrame(vfw::DisplayDriver* d, uint16_t* pixel) {
    // A 1x1 RGB565 transfer from the one shared pixel, so each timed present costs the present
    // plus one tiny blit.
    vfw::TransferRequest r{0, 0, pixel, 1, 1, 0, 0, 1, 1, 0, 255, vfw::PIXEL_RGB565};
    d->BlitPlane(r);
}

// engine is true for the driver row and false for memcpy, and ms gets one figure per timed round.
struct Row {
    std::string name;
    bool engine;
    std::function<void(int64_t)> run;
    std::vector<double> ms;
};

// Rows are always pushed engine first and memcpy second, and main reads them as rows[0] and
// rows[1].
struct Workload {
    std::string name;
    double goal;
    std::vector<Row> rows;
};

// Wall time of one run of n presents or copies, in milliseconds, taken with the steady clock.
double TimeOnce(Row& r, int64_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 11;
    int64_t count = 200;
    std::string filter, only;
    bool list = false;
    Options("vfw_bench_present")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 11); medians are reported")
        .Int64("--count", &count, 1, "presents per run (default 200)")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once, untimed table (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);

    // Stops at once if the engine's allocator cannot be made, before any driver is created.
    if (!vfw::VfwCreateAllocator()) Fail("the engine's allocator cannot be made");
    // Every driver runs over the headless window, and VFW_SCREEN is removed so none inherits a
    // screen from the caller's environment.
    setenv("VFW_VIDEO", "headless", 1);
    unsetenv("VFW_SCREEN");
    std::vector<Driver> drivers = {
        {"gdi", "", &vfw::CreateGdiDriver, 0.0},
        {"vframe3", "VFW_FRAMEBUFFER=sim", &vfw::CreateVframeDriver3, 0.9},
        {"vframe5", "VFW_FRAMEBUFFER=sim", &vfw::CreateVframeDriver5, 0.9},
        {"ddraw-copy", "VFW_DDRAW_FLIP=0 VFW_DDRAW_MODE=565", &vfw::CreateDDrawDriver, 0.9},
        {"ddraw-flip", "VFW_DDRAW_FLIP=1 VFW_DDRAW_MODE=565", &vfw::CreateDDrawDriver, 0.0},
        {"s3c2443", "VFW_PROCESSOR=S3C2443", &vfw::CreateS3c2443Driver, 0.0},
    };

    // aligned_alloc needs the size to be a multiple of the alignment. kFrameBytes meets this for
    // an 800x480 frame: 768000 = 12000 x 64.
    uint16_t* source = static_cast<uint16_t*>(std::aligned_alloc(64, kFrameBytes));
    uint16_t* target = static_cast<uint16_t*>(std::aligned_alloc(64, kFrameBytes));
    if (!source || !target) Fail("out of memory");
    // Fills the source with varied values taken from each pixel's index, so memcpy does not copy a
    // constant frame.
    for (int64_t i = 0; i < kFramePixels; ++i) source[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    std::memset(target, 0, kFrameBytes);
    // The single pixel TouchFrame blits. The engine lambdas capture it by reference, and it lives
    // until main returns.
    uint16_t pixel = 0xF800;

    std::vector<Workload> workloads;
    for (Driver& d : drivers) {
        // When --only is given the filter is ignored, so any row can be named even together with
        // --workload.
        if (!filter.empty() && ("present." + d.name).find(filter) == std::string::npos && only.empty()) continue;
        Workload w{"present." + d.name, d.goal, {}};
        // Points into drivers, which never grows after this, so the pointer held by the lambda
        // stays valid.
        Driver* dp = &d;
        w.rows.push_back({"engine", true, [dp, &pixel](int64_t n) {
                              // Opens the driver lazily on the first call, either the warm-up or
                              // the --only pre-run, so the opening cost stays out of every
                              // measured run.
                              if (!dp->driver) Open(*dp);
                              for (int64_t i = 0; i < n; ++i) {
                                  TouchFrame(dp->driver, &pixel);
                                  dp->driver->Present();
                              }
                          }, {}});
        w.rows.push_back({"memcpy", false, [source, target](int64_t n) {
                              for (int64_t i = 0; i < n; ++i) {
                                  std::memcpy(target, source, kFrameBytes);
                                  Escape(target);
                              }
                          }, {}});
        workloads.push_back(std::move(w));
    }

    if (list) {
        // The columns of vfw_bench_raster --list, for bench/callgrind.sh: the unit is the pixel.
        for (auto& w : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\tpx\t%lld\t%d\t%s\n", w.name.c_str(), r.name.c_str(), r.engine ? "engine" : "peer",
                            static_cast<long long>(kFramePixels), 5, r.engine ? "-" : "engine");
        return 0;
    }
    if (!only.empty()) {
        for (auto& w : workloads)
            for (auto& r : w.rows)
                if (only == w.name + ":" + r.name) {
                    if (r.engine) r.run(1);  // opens the driver outside the measured call
                    // Only these count presents fall inside the function that callgrind collects.
                    vfw_bench_measured(&r.run, count);
                    std::printf("%s: %lld presents (one untimed-table run)\n", only.c_str(), static_cast<long long>(count));
                    return 0;
                }
        std::fprintf(stderr, "vfw_bench_present: no row %s (see --list)\n", only.c_str());
        // Exit status 2 for an unknown row, as opposed to 1 from Fail.
        return 2;
    }

    std::printf("vfw_bench_present: %dx%d RGB565 frames, %lld presents per run, %d rounds\n", kWidth, kHeight,
                static_cast<long long>(count), rounds);
    std::printf("\n  %-22s %10s %10s %12s %14s\n", "row", "median ms", "min ms", "us/present", "vs memcpy");
    std::vector<std::string> goals;
    for (auto& w : workloads) {
        for (auto& r : w.rows) TimeOnce(r, count);  // warm-up, and the driver opens
        // The rows take turns within each round, so a slow drift of the machine affects both
        // alike.
        for (int32_t k = 0; k < rounds; ++k)
            for (auto& r : w.rows) r.ms.push_back(TimeOnce(r, count));
        // rows[1] is the memcpy row.
        const double copy_ms = Median(w.rows[1].ms);
        for (auto& r : w.rows) {
            // The last column is copy_ms / med, so values above 1 mean faster than memcpy, and the
            // memcpy row itself prints 1.00x.
            const double med = Median(r.ms);
            std::printf("  %-22s %10.3f %10.3f %12.2f %13.2fx\n", (w.name + ":" + r.name).c_str(), med, Min(r.ms),
                        med * 1000.0 / static_cast<double>(count), copy_ms / med);
        }
        // For example, a memcpy median of 20 ms against a present median of 25 ms gives 0.80x,
        // which is BELOW a 0.9 goal.
        const double ratio = copy_ms / Median(w.rows[0].ms);
        char line[160];
        // A goal of 0 only reports the ratio.
        if (w.goal > 0) {
            std::snprintf(line, sizeof line, "%-20s vs memcpy %6.2fx   goal >= %.1fx   %s", w.name.c_str(), ratio, w.goal,
                          ratio >= w.goal ? "met" : "BELOW");
        } else {
            std::snprintf(line, sizeof line, "%-20s vs memcpy %6.2fx   (no goal)", w.name.c_str(), ratio);
        }
        goals.push_back(line);
    }
    std::printf("\ngoals (present speed / memcpy speed of the frame, from the medians):\n");
    for (const std::string& g : goals) std::printf("  %s\n", g.c_str());
    // Only drivers that were opened are destroyed, and drivers filtered out are still null.
    for (Driver& d : drivers)
        if (d.driver) d.driver->Destroy(1);
    // free is the matching release for aligned_alloc.
    std::free(source);
    std::free(target);
    return 0;
}
