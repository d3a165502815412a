// vfw_bench_layers: the layer manager at work on a started engine. In one run it measures
//   1. how long a synchronous FIXED update takes from the request until the new buffer is shown,
//      against the frame period (the built-in one and a short pushed one);
//   2. how fast 100 small canvases on FIXED and GUIDE are repainted, by the kinds of request a host
//      makes, counting every callback and checking the screen afterwards;
//   3. what the frame tick (LayerManager::OnFrame) costs while every layer is idle.
// See bench/README.md for the method and how to read the table; bench/callgrind_layers.sh counts
// the instructions of the frame tick.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Geometry.h"
#include "Harness.h"
#include "display/ScreenDevice.h"
#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "layers/LayerManager.h"
#include "vfw.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string g_temp_root;  // the temporary root folder this run made, removed at the end

void RemoveTempRoot() {
    if (g_temp_root.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(g_temp_root, ec);
    g_temp_root.clear();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_layers: %s\n", what);
    VFW_Exit();
    RemoveTempRoot();
    std::exit(1);
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void SleepUs(int64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

using bench::Max;
using bench::Median;
using bench::Min;

void AtomicMin(std::atomic<int64_t>& a, int64_t v) {
    int64_t cur = a.load(std::memory_order_relaxed);
    while (v < cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

void AtomicMax(std::atomic<int64_t>& a, int64_t v) {
    int64_t cur = a.load(std::memory_order_relaxed);
    while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

// ---- presentation passes, counted by a second client of the screen device

// The screen device asks its clients once per pass, in order: the layer manager first, then this
// counter. It tells how often the presentation thread really runs (the period is a wait after each
// pass, so a pass interval is the period plus the pass's own work) and proves that the thread is
// parked while the frame tick is timed on its own.
class PassCounter final : public vfw::IScreenClient {
public:
    vfw::Result QueryInterface(const vfw::InterfaceId*, void** out) override {
        if (out) *out = nullptr;
        return vfw::MCOM_E_NO_INTERFACE;
    }
    // A static object: references are not counted and nothing is ever freed.
    int32_t AddRef() override { return 2; }
    int32_t Release() override { return 1; }
    void Destroy(uint32_t) override {}
    int32_t OnFrame(int32_t, uint8_t*) override {
        passes_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }
    uint64_t Passes() const { return passes_.load(std::memory_order_acquire); }
    // Waits until `n` more passes than `from` were counted, at most `timeout_ms`.
    bool WaitPasses(uint64_t from, uint64_t n, int64_t timeout_ms) const {
        const int64_t end = NowNs() + timeout_ms * 1000000;
        while (Passes() < from + n) {
            if (NowNs() > end) return false;
            SleepUs(200);
        }
        return true;
    }

private:
    std::atomic<uint64_t> passes_{0};
};

PassCounter g_pass_counter;

struct Engine {
    vfw::LayerManager* manager = nullptr;
    vfw::IScreen* screen = nullptr;
    int32_t counter_index = -1;

    int32_t Period() const {
        int32_t p = 0;
        screen->GetFramePeriod(&p);
        return p;
    }
};

// Pushes a frame period and returns once the presentation thread runs with it: the thread reads
// the period only after the wait in progress, so two passes are awaited.
void PushPeriod(int32_t ms, int32_t old_ms) {
    VFW_Push_Frame_Period(ms, 0, 0);
    if (!g_pass_counter.WaitPasses(g_pass_counter.Passes(), 2, 4 * int64_t{std::max(old_ms, 1)} + 1000))
        Fail("the presentation thread does not run");
}

void PopPeriod(int32_t old_ms) {
    VFW_Pop_Frame_Period(0, 0, 0);
    if (!g_pass_counter.WaitPasses(g_pass_counter.Passes(), 2, 4 * int64_t{std::max(old_ms, 1)} + 1000))
        Fail("the presentation thread does not run");
}

// The measured pass interval: the time between two pass counts at least `ms` apart over the passes
// between them (both ends on a pass, so the count is exact).
double MeasurePassInterval(int64_t ms) {
    g_pass_counter.WaitPasses(g_pass_counter.Passes(), 1, ms + 1000);
    const uint64_t p0 = g_pass_counter.Passes();
    const int64_t t0 = NowNs();
    while (NowNs() - t0 < ms * 1000000) SleepUs(1000);
    const uint64_t p1 = g_pass_counter.Passes();
    g_pass_counter.WaitPasses(p1, 1, 2 * ms + 1000);
    const uint64_t p2 = g_pass_counter.Passes();
    const int64_t t2 = NowNs();
    return p2 > p0 ? double(t2 - t0) / 1e6 / double(p2 - p0) : 0;
}

// ---- section 1: latency of a synchronous FIXED update

std::atomic<int64_t> g_latency_calls{0};
std::atomic<int64_t> g_latency_paint_end{0};

int32_t PaintLatencyCanvas(Canvas* canvas, int32_t, int32_t) {
    const int16_t w = static_cast<int16_t>(canvas->region_width);
    const int16_t h = static_cast<int16_t>(canvas->region_height);
    const int16_t pts[12] = {0, 0, 0, w, 0, 0, w, h, 0, 0, h, 0};  // FIXED draws in region coordinates
    const int64_t n = g_latency_calls.fetch_add(1, std::memory_order_relaxed);
    VFW_Set_Color(canvas, static_cast<int32_t>(40 + n * 13 % 200), 120, 200, 255);
    VFW_Fill_Polygon(canvas, 4, pts);
    g_latency_paint_end.store(NowNs(), std::memory_order_release);
    return 0;
}

struct LatencyRow {
    int32_t period = 0;        // the period asked for
    double pass_interval = 0;  // measured
    const char* phase = "";
    std::vector<double> ms;        // request to return (shown)
    std::vector<double> paint_ms;  // request to the end of the canvas's callback
    int32_t flips = 0;             // requests after which the other buffer was shown
    int64_t calls = 0;
};

// `requests` synchronous hidden-buffer updates of the one FIXED canvas. With a random phase each
// request waits a random time in [0, period) first, so requests arrive anywhere in the frame, as a
// host's do; back to back, each request starts right after the tick that ended the previous one.
LatencyRow RunLatency(Region* region, int32_t requests, int32_t period, bool random_phase, bench::Random& rng) {
    LatencyRow row;
    row.period = period;
    row.phase = random_phase ? "random" : "back-to-back";
    CanvasSpec spec{&PaintLatencyCanvas, 300, 0, 0, {0, 0, 0}};
    const CanvasSpecList list{1, &spec};
    const int64_t calls0 = g_latency_calls.load();
    for (int32_t i = 0; i < requests; ++i) {
        if (random_phase) SleepUs(rng.Range(0, period * 1000 - 1));
        int32_t kind_before = 0, kind_after = 0;
        VFW_Get_Region_Layer_Rect(region, VFW_GROUP_FIXED, 0, nullptr, nullptr, nullptr, nullptr, &kind_before);
        const int64_t t0 = NowNs();
        if (VFW_Update_Region(region, &list, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC) != VFW_OK) Fail("update failed");
        const int64_t t1 = NowNs();
        VFW_Get_Region_Layer_Rect(region, VFW_GROUP_FIXED, 0, nullptr, nullptr, nullptr, nullptr, &kind_after);
        row.ms.push_back(double(t1 - t0) / 1e6);
        row.paint_ms.push_back(double(g_latency_paint_end.load(std::memory_order_acquire) - t0) / 1e6);
        if (kind_after != kind_before) ++row.flips;
    }
    row.calls = g_latency_calls.load() - calls0;
    return row;
}

void Section1(const Engine& e, int32_t requests, int32_t short_period) {
    const int32_t period = e.Period();
    std::printf("\n1. synchronous FIXED update, request to shown: VFW_Update_Region(region, {paint, 300}, "
                "VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC)\n"
                "   one 200x120 canvas on FIXED besides the engine's full-screen root canvas (which leads every\n"
                "   hidden-buffer pass and clears the 800x480 buffer); %d requests per row\n",
                requests);
    Region* region = VFW_Create_Region(300, 180, 200, 120, 0);
    if (!region) Fail("region creation failed");
    CanvasSpec spec{&PaintLatencyCanvas, 300, 0, 0, {0, 0, 0}};
    const CanvasSpecList list{1, &spec};
    if (VFW_Attach_Region(region, &list, nullptr) != VFW_OK) Fail("attach failed");
    bench::Random rng(0x1a7e0001u);

    std::vector<LatencyRow> rows;
    auto run_period = [&](int32_t p) {
        // One untimed request first: the first pass of a period may still run on the old one.
        RunLatency(region, 1, p, false, rng);
        LatencyRow random = RunLatency(region, requests, p, true, rng);
        LatencyRow back = RunLatency(region, requests, p, false, rng);
        const double interval = MeasurePassInterval(std::max(10 * p, 300));
        random.pass_interval = back.pass_interval = interval;
        rows.push_back(random);
        rows.push_back(back);
    };
    run_period(period);
    PushPeriod(short_period, period);
    run_period(short_period);
    PopPeriod(short_period);

    std::printf("   %-7s %-10s %-13s %9s %9s %9s %8s %8s %9s %6s %6s\n", "period", "passes", "phase", "median",
                "max", "min", "med/per", "max/per", "painted", "flips", "calls");
    for (const LatencyRow& r : rows) {
        std::printf("   %4d ms %7.1f ms %-13s %6.1f ms %6.1f ms %6.1f ms %8.2f %8.2f %6.2f ms %3d/%-3zu %5lld\n", r.period,
                    r.pass_interval, r.phase, Median(r.ms), Max(r.ms), Min(r.ms), Median(r.ms) / r.period,
                    Max(r.ms) / r.period, Median(r.paint_ms), r.flips, r.ms.size(), static_cast<long long>(r.calls));
    }
    std::printf("   passes: measured interval between presentation passes (the period is a wait after each pass)\n"
                "   med/per, max/per: request-to-shown time over the period; painted: request to the end of the\n"
                "   canvas's callback (median); flips: requests after which the other buffer was shown\n");
    VFW_Delete_Region(region);
}

// ---- section 2: 100 small canvases

constexpr int32_t kTileCols = 10;
constexpr int32_t kTileRows = 10;
constexpr int32_t kTiles = kTileCols * kTileRows;
constexpr int32_t kTileSize = 40;
constexpr int32_t kStepX = 80;
constexpr int32_t kStepY = 48;
constexpr int32_t kLeft = 20;
constexpr int32_t kTop = 4;

std::atomic<int64_t> g_tile_calls[2][kTiles];  // [0] FIXED, [1] GUIDE
std::atomic<int64_t> g_first_call_ns{0};
std::atomic<int64_t> g_last_end_ns{0};
std::atomic<int64_t> g_calls_total{0};
std::atomic<int64_t> g_calls_target{-1};  // the count an asynchronous row waits for
std::mutex g_calls_mutex;
std::condition_variable g_calls_reached;
std::atomic<int32_t> g_colour_round{0};

int32_t TileOf(const Canvas* c) {
    return (c->region_y - kTop) / kStepY * kTileCols + (c->region_x - kLeft) / kStepX;
}

void TileColour(int32_t tile, int32_t round, int32_t* r, int32_t* g, int32_t* b) {
    // Distinct in the 5-bit channels of ARGB1555 from tile to tile and from round to round.
    *r = 8 * ((tile + 3 * round) % 32);
    *g = 8 * ((tile / 3 + 7 * round) % 32);
    *b = 8 * ((5 + 11 * round + tile % 7) % 32);
    if (*r + *g + *b == 0) *b = 8;  // never black: black is the transparent key
}

// Fills the canvas's rectangle. FIXED canvases draw in region coordinates (the engine moves the
// origin to the region), GUIDE canvases in layer coordinates.
int32_t PaintTile(Canvas* canvas, int32_t, int32_t code) {
    const int64_t start = NowNs();
    AtomicMin(g_first_call_ns, start);
    const bool fixed = (code >> 8) == VFW_GROUP_FIXED;
    const int32_t tile = TileOf(canvas);
    const int16_t x0 = static_cast<int16_t>(fixed ? 0 : canvas->region_x);
    const int16_t y0 = static_cast<int16_t>(fixed ? 0 : canvas->region_y);
    const int16_t x1 = static_cast<int16_t>(x0 + canvas->region_width);
    const int16_t y1 = static_cast<int16_t>(y0 + canvas->region_height);
    const int16_t pts[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    int32_t r = 0, g = 0, b = 0;
    TileColour(tile, g_colour_round.load(std::memory_order_relaxed) + (fixed ? 0 : 16), &r, &g, &b);
    VFW_Set_Color(canvas, r, g, b, 255);
    VFW_Fill_Polygon(canvas, 4, pts);
    if (tile >= 0 && tile < kTiles) g_tile_calls[fixed ? 0 : 1][tile].fetch_add(1, std::memory_order_relaxed);
    AtomicMax(g_last_end_ns, NowNs());
    // Wakes the waiting row only once its count is reached, not on every callback. Taking the mutex
    // first keeps the wake from falling between the waiter's check and its wait.
    if (g_calls_total.fetch_add(1, std::memory_order_acq_rel) + 1 == g_calls_target.load(std::memory_order_acquire)) {
        { std::lock_guard<std::mutex> lock(g_calls_mutex); }
        g_calls_reached.notify_all();
    }
    return 0;
}

struct Snapshot {
    int64_t calls[2][kTiles];
    Snapshot() {
        for (int g = 0; g < 2; ++g)
            for (int t = 0; t < kTiles; ++t) calls[g][t] = g_tile_calls[g][t].load(std::memory_order_acquire);
    }
};

struct RoundCount {
    int64_t callbacks[2] = {};  // FIXED, GUIDE
    int32_t canvases[2] = {};   // canvases painted at least once
};

RoundCount CountSince(const Snapshot& before) {
    const Snapshot now;
    RoundCount c;
    for (int g = 0; g < 2; ++g)
        for (int t = 0; t < kTiles; ++t) {
            const int64_t d = now.calls[g][t] - before.calls[g][t];
            c.callbacks[g] += d;
            if (d > 0) ++c.canvases[g];
        }
    return c;
}

struct RepaintRow {
    std::string name;
    std::string request;
    bool fixed = false, guide = false;  // which groups it asks to repaint
    std::function<void()> run;          // issues the request(s) and returns when all is painted
    int32_t rounds = 0;                 // 0: the section's default
    std::vector<double> ms;             // request to return
    std::vector<double> paint_ms;       // first callback start to last callback end
    RoundCount min_count, max_count;
    bool counted = false;
};

void RecordCount(RepaintRow& r, const RoundCount& c) {
    if (!r.counted) {
        r.min_count = r.max_count = c;
        r.counted = true;
        return;
    }
    for (int g = 0; g < 2; ++g) {
        r.min_count.callbacks[g] = std::min(r.min_count.callbacks[g], c.callbacks[g]);
        r.max_count.callbacks[g] = std::max(r.max_count.callbacks[g], c.callbacks[g]);
        r.min_count.canvases[g] = std::min(r.min_count.canvases[g], c.canvases[g]);
        r.max_count.canvases[g] = std::max(r.max_count.canvases[g], c.canvases[g]);
    }
}

// Untimed, after each repaint: waits until no group paints and every layer's command ring is empty,
// so that a row never starts while the previous one still has a show command waiting for a tick.
void Settle() {
    vfw::LayerManager* m = vfw::EngineLayerManager();
    const int64_t end = NowNs() + 10'000'000'000;
    for (;;) {
        bool busy = false;
        for (int32_t g = 0; g < vfw::kGroupCount; ++g) {
            vfw::LayerGroup* group = m->Group(g);
            if (group && group->Painting()) busy = true;
            for (uint32_t l = 0; l < vfw::kLayersPerGroup; ++l)
                if (vfw::Layer* layer = m->FindLayer(g, l); layer && layer->QueuedCount() > 0) busy = true;
        }
        if (!busy) return;
        if (NowNs() > end) Fail("the engine did not settle within 10 s");
        SleepUs(500);
    }
}

void TimeRepaint(RepaintRow& r) {
    const Snapshot before;
    g_first_call_ns.store(INT64_MAX, std::memory_order_relaxed);
    g_last_end_ns.store(0, std::memory_order_relaxed);
    const int64_t t0 = NowNs();
    r.run();
    const int64_t t1 = NowNs();
    r.ms.push_back(double(t1 - t0) / 1e6);
    const int64_t first = g_first_call_ns.load(), last = g_last_end_ns.load();
    r.paint_ms.push_back(last > first ? double(last - first) / 1e6 : 0);
    RecordCount(r, CountSince(before));
    Settle();
}

// Waits until the callback count reaches the target set before the requests (asynchronous rows),
// at most 10 s.
void WaitCalls() {
    const int64_t target = g_calls_target.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(g_calls_mutex);
    const bool reached = g_calls_reached.wait_for(lock, std::chrono::seconds(10), [target]() {
        return g_calls_total.load(std::memory_order_acquire) >= target;
    });
    lock.unlock();
    if (!reached) Fail("an asynchronous repaint did not finish within 10 s");
}

// Reads the FIXED tiles back from a screen capture: the number of tiles whose centre pixel has the
// colour of `round` (within one 5-bit step).
int32_t TilesOnScreen(int32_t round) {
    uint8_t* bmp = nullptr;
    int32_t size = 0;
    if (VFW_Capture_Screen(&bmp, &size) != VFW_OK || !bmp) return -1;
    auto le32 = [&](int at) {
        return static_cast<int32_t>(uint32_t{bmp[at]} | uint32_t{bmp[at + 1]} << 8 | uint32_t{bmp[at + 2]} << 16 |
                                    uint32_t{bmp[at + 3]} << 24);
    };
    const int32_t offset = le32(10), width = le32(18), height = le32(22);
    int32_t good = 0;
    for (int32_t t = 0; t < kTiles; ++t) {
        const int32_t x = kLeft + (t % kTileCols) * kStepX + kTileSize / 2;
        const int32_t y = kTop + (t / kTileCols) * kStepY + kTileSize / 2;
        const int64_t at = offset + (int64_t{height - 1 - y} * width + x) * 4;  // bottom row first
        if (at + 4 > size) continue;
        int32_t r = 0, g = 0, b = 0;
        TileColour(t, round, &r, &g, &b);
        const int32_t pb = bmp[at], pg = bmp[at + 1], pr = bmp[at + 2];
        if (std::abs(pr - r) <= 8 && std::abs(pg - g) <= 8 && std::abs(pb - b) <= 8) ++good;
    }
    VFW_Free_Capture(bmp);
    return good;
}

void Section2(const Engine& e, int32_t rounds, int32_t slow_rounds) {
    const int32_t period = e.Period();
    std::printf("\n2. repaint of %d canvases of %dx%d, each region attached to FIXED (layer id 300) and GUIDE (200)\n"
                "   with one callback that fills its rectangle (VFW_Set_Color + VFW_Fill_Polygon); frame period "
                "%d ms;\n   %d rounds per row, the rows taking turns\n",
                kTiles, kTileSize, kTileSize, period, rounds);
    std::vector<Region*> regions;
    CanvasSpec specs[2] = {{&PaintTile, 300, 0, 0, {0, 0, 0}}, {&PaintTile, 200, 0, 0, {0, 0, 0}}};
    const CanvasSpecList both{2, specs};
    const CanvasSpecList fixed_only{1, &specs[0]};
    const CanvasSpecList guide_only{1, &specs[1]};
    for (int32_t t = 0; t < kTiles; ++t) {
        Region* r = VFW_Create_Region(kLeft + (t % kTileCols) * kStepX, kTop + (t / kTileCols) * kStepY, kTileSize,
                                      kTileSize, t);
        if (!r) Fail("region creation failed");
        if (VFW_Attach_Region(r, &both, nullptr) != VFW_OK) Fail("attach failed");
        regions.push_back(r);
    }
    // A canvas takes part in full repaints once it has been painted: one asynchronous request for
    // all regions, untimed, then wait until every canvas was called.
    {
        const Snapshot before;
        VFW_Update_Region(VFW_ALL_REGIONS, &both, 0x0002);
        const int64_t end = NowNs() + 10'000'000'000;
        for (;;) {
            const RoundCount c = CountSince(before);
            if (c.canvases[0] == kTiles && c.canvases[1] == kTiles) break;
            if (NowNs() > end) Fail("the first repaint did not reach every canvas");
            SleepUs(1000);
        }
        SleepUs(int64_t{period} * 3000);  // let the show commands of that repaint pass
    }

    std::vector<RepaintRow> rows;
    auto add = [&](const char* name, const char* request, bool fixed, bool guide, std::function<void()> run) {
        RepaintRow r;
        r.name = name;
        r.request = request;
        r.fixed = fixed;
        r.guide = guide;
        r.run = std::move(run);
        rows.push_back(std::move(r));
    };
    // Asynchronous requests return at once; the row waits for the callbacks it asked for.
    auto async = [&](const CanvasSpecList* list, int32_t groups) {
        return [list, groups]() {
            g_calls_target.store(g_calls_total.load() + int64_t{groups} * kTiles, std::memory_order_release);
            VFW_Update_Region(VFW_ALL_REGIONS, list, 0x0002);
            WaitCalls();
        };
    };
    add("fixed-full", "(a tile, NULL, HIDDEN|SYNC): the root canvas leads, the FIXED canvases follow", true, false,
        [&]() { VFW_Update_Region(regions[0], nullptr, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC); });
    add("fixed-partial-async", "(ALL, {300}, 0x02), then wait for the 100 callbacks", true, false,
        async(&fixed_only, 1));
    add("guide-partial-async", "(ALL, {200}, 0x02), then wait for the 100 callbacks", false, true,
        async(&guide_only, 1));
    add("both-partial-async", "(ALL, {300, 200}, 0x02), then wait for the 200 callbacks", true, true,
        async(&both, 2));
    add("guide-partial-sync", "(ALL, {200}, 0x02|SYNC): region by region, each waited for", false, true,
        [&]() { VFW_Update_Region(VFW_ALL_REGIONS, &guide_only, 0x0002 | VFW_UPDATE_SYNC); });
    add("guide-sync", "(ALL, {200}, SYNC): region by region, with followers", false, true,
        [&]() { VFW_Update_Region(VFW_ALL_REGIONS, &guide_only, VFW_UPDATE_SYNC); });
    add("fixed-sync", "(ALL, {300}, SYNC): region by region, each until shown, with followers", true, false,
        [&]() { VFW_Update_Region(VFW_ALL_REGIONS, &fixed_only, VFW_UPDATE_SYNC); });
    rows.back().rounds = std::min(rounds, slow_rounds);  // one frame per region: seconds per round

    for (auto& r : rows) TimeRepaint(r);  // warm-up, untimed
    for (auto& r : rows) {
        r.ms.clear();
        r.paint_ms.clear();
        r.counted = false;
    }
    for (int32_t round = 0; round < rounds; ++round) {
        g_colour_round.store(round + 1);
        for (auto& r : rows) {
            if (r.rounds && round >= r.rounds) continue;
            TimeRepaint(r);
        }
    }
    // The screen check: one more full FIXED repaint in a new colour, then a capture.
    const int32_t check_round = rounds + 1;
    g_colour_round.store(check_round);
    VFW_Update_Region(regions[0], nullptr, VFW_UPDATE_HIDDEN | VFW_UPDATE_SYNC);
    const int32_t on_screen = TilesOnScreen(check_round);

    std::printf("   rows: VFW_Update_Region(region, list, flags); 0x02 is one of the VFW_UPDATE_PARTIAL bits (no\n"
                "   followers, clip kept); without it every later canvas of the group is called again as a follower\n");
    for (const RepaintRow& r : rows) std::printf("     %-21s %s\n", r.name.c_str(), r.request.c_str());
    std::printf("   %-21s %9s %9s %7s %9s %9s %9s %14s %14s\n", "row", "median", "max", "med/per", "painting",
                "canvas/s", "calls/s", "FIXED calls", "GUIDE calls");
    for (const RepaintRow& r : rows) {
        const double med = Median(r.ms);
        const double painting = Median(r.paint_ms);
        const int32_t canvases = (r.fixed ? kTiles : 0) + (r.guide ? kTiles : 0);
        const int64_t calls_min = r.min_count.callbacks[0] + r.min_count.callbacks[1];
        auto calls = [&](int g) {
            char buf[40];
            if (!(g == 0 ? r.fixed : r.guide)) return std::string("-");
            if (r.min_count.callbacks[g] == r.max_count.callbacks[g])
                std::snprintf(buf, sizeof buf, "%lld (%d)", static_cast<long long>(r.min_count.callbacks[g]),
                              r.min_count.canvases[g]);
            else
                std::snprintf(buf, sizeof buf, "%lld-%lld (%d)", static_cast<long long>(r.min_count.callbacks[g]),
                              static_cast<long long>(r.max_count.callbacks[g]), r.min_count.canvases[g]);
            return std::string(buf);
        };
        std::printf("   %-21s %6.2f ms %6.2f ms %7.2f %6.2f ms %9.0f %9.0f %14s %14s\n", r.name.c_str(), med, Max(r.ms),
                    med / period, painting, med > 0 ? canvases / (med / 1e3) : 0,
                    painting > 0 ? double(calls_min) / (painting / 1e3) : 0, calls(0).c_str(), calls(1).c_str());
    }
    std::printf("   median, max: request to return (SYNC: until painted and, in FIXED, shown; async: until the\n"
                "   last callback); med/per: median over the frame period; painting: first callback start to last\n"
                "   callback end (median); canvas/s: the canvases asked for (100 per group) over the median;\n"
                "   calls/s: callbacks over the painting time; calls: callbacks per round (canvases reached)\n");
    std::printf("   screen check after a last fixed-full repaint: %d of %d FIXED tiles show their new colour\n",
                on_screen, kTiles);
    for (Region* r : regions) VFW_Delete_Region(r);
}

// ---- section 3: the frame tick with every layer idle

// The measured call. Out of line and with C linkage so that callgrind can collect inside it only
// (--toggle-collect=vfw_bench_measured).
extern "C" __attribute__((noinline)) void vfw_bench_measured(vfw::LayerManager* manager, int64_t ticks) {
    uint8_t compose = 0;
    for (int64_t i = 0; i < ticks; ++i) manager->OnFrame(0, &compose);
    asm volatile("" : : "g"(&compose) : "memory");
}

int32_t QueuedCommands(vfw::LayerManager* m) {
    int32_t n = 0;
    for (int32_t g = 0; g < vfw::kGroupCount; ++g)
        for (uint32_t l = 0; l < vfw::kLayersPerGroup; ++l)
            if (vfw::Layer* layer = m->FindLayer(g, l)) n += layer->QueuedCount();
    return n;
}

constexpr int32_t kParkPeriodMs = 3'600'000;

// Parks the presentation thread in a long frame wait so that the frame tick is called from one
// thread only while it is timed (the tick's command rings have a single consumer).
void Park(const Engine& e) {
    const int32_t old = e.Period();
    VFW_Push_Frame_Period(kParkPeriodMs, 0, 0);
    // The thread reads the period after each wait, then runs a pass. The first pass counted after
    // the push may have read the old period already and waits it once more: one old period (and
    // some room for its pass) later the thread is in the long wait. The passes counted while the
    // tick is timed show whether it was.
    if (!g_pass_counter.WaitPasses(g_pass_counter.Passes(), 1, 4 * int64_t{old} + 1000))
        Fail("the presentation thread does not run");
    SleepUs((int64_t{old} + 30) * 1000);
}

// Wakes the presentation thread out of its long wait with the previous period.
void Unpark() {
    VFW_Pop_Frame_Period(0, 0, 0);
    VFW_Resume_Display(0, 0, 0);  // sets the thread's wake event
}

void Section3(const Engine& e, int64_t ticks, int32_t rounds) {
    const int32_t period = e.Period();
    std::printf("\n3. frame tick, every layer idle: LayerManager::OnFrame called in a loop on this thread, the\n"
                "   presentation thread parked in a %d s frame wait; %lld ticks per round, %d rounds\n",
                kParkPeriodMs / 1000, static_cast<long long>(ticks), rounds);
    const int32_t queued = QueuedCommands(e.manager);
    Park(e);
    const uint64_t passes0 = g_pass_counter.Passes();
    vfw_bench_measured(e.manager, ticks);  // warm-up
    std::vector<double> ns;
    for (int32_t i = 0; i < rounds; ++i) {
        const int64_t t0 = NowNs();
        vfw_bench_measured(e.manager, ticks);
        ns.push_back(double(NowNs() - t0) / double(ticks));
    }
    const uint64_t passes = g_pass_counter.Passes() - passes0;
    const int32_t queued_after = QueuedCommands(e.manager);
    Unpark();
    std::printf("   %14s %14s %14s %18s %16s\n", "median ns/tick", "min ns/tick", "max ns/tick", "share of period",
                "ticks per ms");
    const double med = Median(ns);
    std::printf("   %14.1f %14.1f %14.1f %17.5f%% %16.0f\n", med, Min(ns), Max(ns), 100.0 * med / (period * 1e6),
                1e6 / med);
    std::printf("   commands queued before / after: %d / %d; presentation passes while timed: %llu; share of\n"
                "   period: one tick's time over the %d ms frame period. Instructions per tick: "
                "bench/callgrind_layers.sh\n",
                queued, queued_after, static_cast<unsigned long long>(passes), period);
}

// ---- start-up

// A temporary root holding only the bundled layer file: no gmi.conf, so the built-in display
// description (one GDI display, 70 ms) is used.
void MakeTempRoot() {
    const std::filesystem::path source = VFW_BENCH_LAYER_FILE;
    if (!std::filesystem::exists(source)) {
        std::fprintf(stderr, "vfw_bench_layers: %s is missing (use --root DIR or --bundled)\n", source.c_str());
        std::exit(1);
    }
    char pattern[] = "/tmp/vfw_bench_layers_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) Fail("mkdtemp failed");
    g_temp_root = dir;
    const std::filesystem::path target = std::filesystem::path(dir) / "ViewCFG" / "800480";
    std::filesystem::create_directories(target);
    std::filesystem::copy_file(source, target / "NORMAL_1_layermanager.xml");
    setenv("VFW_ROOT", dir, 1);
}

Engine Start() {
    if (VFW_Init() != VFW_OK) Fail("VFW_Init failed (no layer file or no display driver)");
    Engine e;
    e.manager = vfw::EngineLayerManager();
    e.screen = e.manager ? e.manager->Screen() : nullptr;
    if (!e.screen) Fail("no layer manager or screen device");
    if (e.screen->AddClient(&g_pass_counter, &e.counter_index) != vfw::MCOM_OK) Fail("no free screen client");
    if (!g_pass_counter.WaitPasses(0, 2, 4 * int64_t{e.Period()} + 2000)) Fail("the presentation thread does not run");
    return e;
}

void Stop(Engine& e) {
    if (e.screen && e.counter_index >= 0) e.screen->RemoveClient(static_cast<uint32_t>(e.counter_index), nullptr);
    VFW_Exit();
    RemoveTempRoot();
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 11, requests = 30, short_period = 16, slow_rounds = 3;
    int64_t ticks = 200000, count = 0;
    std::string sections = "1,2,3", root, only;
    bool bundled = false, list = false;
    bench::Options("vfw_bench_layers")
        .Int("--rounds", &rounds, 1, "rounds per repaint row and per tick measurement (default 11)")
        .Int("--slow-rounds", &slow_rounds, 1, "rounds of the fixed-sync row, about 100 frame periods each (default 3)")
        .Int("--requests", &requests, 1, "synchronous FIXED updates per latency row (default 30)")
        .Int64("--ticks", &ticks, 1, "frame ticks per timed round (default 200000)")
        .Int("--short-period", &short_period, 1, "the pushed frame period of the second latency rows (default 16)")
        .Text("--section", &sections, "LIST", "the sections to run, e.g. 1,3 (default 1,2,3)")
        .Text("--root", &root, "DIR", "use DIR as the root folder (VFW_ROOT) as it is")
        .Flag("--bundled", &bundled, "use the library's default root (VFW_ROOT unset: the staged build data)")
        .Text("--only", &only, "tick:engine", "start, park, run --count ticks inside vfw_bench_measured, stop")
        .Int64("--count", &count, 1, "ticks of the --only run (default 2000; for callgrind)")
        .Flag("--list", &list, "the rows bench/callgrind.sh can count")
        .Note("default root: a temporary folder with a copy of the bundled layer file only")
        .Parse(argc, argv);
    if (list) {
        // The columns bench/callgrind.sh reads: row, kind, unit, units per item, items per run, compared row.
        std::printf("tick:engine\tengine\ttick\t1\t2000\t-\n");
        return 0;
    }
    if (!only.empty() && only != "tick:engine") {
        std::fprintf(stderr, "vfw_bench_layers: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    // The layer file is for an 800x480 screen, first layout.
    unsetenv("VFW_SCREEN");
    unsetenv("VFW_LAYOUT_VARIANT");
    std::string where;
    if (!root.empty()) {
        setenv("VFW_ROOT", root.c_str(), 1);
        where = "VFW_ROOT=" + root;
    } else if (bundled) {
        unsetenv("VFW_ROOT");
        where = "the library's default root (VFW_ROOT unset)";
    } else {
        MakeTempRoot();
        where = std::string("a temporary root with a copy of ") + VFW_BENCH_LAYER_FILE +
                "\n  (no gmi.conf there: the built-in display description, one GDI display)";
    }

    Engine e = Start();
    if (!only.empty()) {
        // One run for callgrind: only the calls inside vfw_bench_measured are counted.
        Park(e);
        const uint64_t passes0 = g_pass_counter.Passes();
        const auto t0 = Clock::now();
        vfw_bench_measured(e.manager, count ? count : 2000);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const uint64_t passes = g_pass_counter.Passes() - passes0;
        Unpark();
        std::printf("%s: %lld ticks in %.3f ms (one run), presentation passes meanwhile: %llu\n", only.c_str(),
                    static_cast<long long>(count ? count : 2000), ms, static_cast<unsigned long long>(passes));
        Stop(e);
        return 0;
    }

    const auto start = Clock::now();
    std::printf("vfw_bench_layers: layers from %s\n  frame period %d ms; measured pass interval %.1f ms\n",
                where.c_str(), e.Period(), MeasurePassInterval(std::max(10 * e.Period(), 300)));
    std::fflush(stdout);
    if (sections.find('1') != std::string::npos) {
        Section1(e, requests, short_period);
        std::fflush(stdout);
    }
    if (sections.find('2') != std::string::npos) {
        Section2(e, rounds, slow_rounds);
        std::fflush(stdout);
    }
    if (sections.find('3') != std::string::npos) Section3(e, ticks, rounds);
    Stop(e);
    std::printf("\n%.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}
