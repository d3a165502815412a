// Host threads against the group workers and the frame tick.
//
// The stress test (Stress.HostThreadsAgainstWorkersAndFrameTicks) runs several host threads on one
// started engine for a fixed stretch of wall time. They attach, detach, update (plain, batched,
// synchronous, into the hidden buffer), enable and disable canvases, create and delete regions,
// post layer commands, jump-scroll, show FIXED rectangles, hold the display, capture the screen and
// create and delete offscreen slots while the workers paint and the frames tick; now and then an
// argument takes an extreme value (the int32 limits, infinities, NaN). The paint callbacks select
// offscreen slots and other targets, sometimes delete the slot they draw on, and sometimes leave
// the canvas on its target for the next paint. Afterwards it checks what must hold whatever the
// interleaving was:
//   - every export call returned (a watchdog aborts, naming the calls in progress, when not);
//   - no paint callback started for a canvas after the detach or delete that removed it returned;
//   - a synchronous request for live, enabled canvases of a region that was not batching returned
//     only after each of them was painted, or when the engine's one-second wait gave up (another
//     region's batch holds the FIXED queue, or the machine is too slow): those are counted apart;
//   - layer-command completions ran at most once, the origin completions and an unreplaced scroll's
//     completion ran while the engine lived, and nothing ran after VFW_Exit returned;
//   - VFW_Exit ended every engine thread: the process has as many threads as before VFW_Init.
//
// Single interleavings are pinned down one by one in test_stress_pinned.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "StressSupport.h"
#include "support/EngineFixture.h"
#include "support/Eventually.h"
#include "support/ThreadCount.h"
#include "vfw.h"

namespace {

using namespace stresstest;

// The work is bounded by time, not by a count: a sanitizer build does fewer operations, not longer.
constexpr milliseconds kRunTime{2500};
// Deadlines of the watchdog, far above what a healthy engine needs even under a sanitizer.
constexpr milliseconds kHostDeadline = kRunTime + milliseconds(kSanitized ? 20000 : 12000);
constexpr milliseconds kExitDeadline{kSanitized ? 15000 : 8000};

// For the run's summary.
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---- the stress test: what went wrong, from any thread ----

enum ProblemKind {
    kSyncNotPainted,
    kPaintAfterRemoval,
    kCallbackAfterExit,
    kStrangeCallback,
    kDrawingFailed,
    kCompletionFault,
    kExportFailed,
    kWrongTarget,
    kProblemKinds,
};

constexpr const char* kProblemTitles[kProblemKinds] = {
    "synchronous requests that returned before their canvas was painted",
    "paint callbacks that started after their canvas's detach or delete returned",
    "callbacks after VFW_Exit returned",
    "paint callbacks with a user data or code nobody gave",
    "drawing exports that failed inside a callback",
    "layer completions that ran twice, unposted or with a wrong argument",
    "exports that returned an error",
    "target selections that VFW_Get_Target did not report back",
};

struct ProblemLog {
    std::mutex mutex;
    int count[kProblemKinds] = {};
    std::vector<std::string> examples[kProblemKinds];
};
ProblemLog g_problems;

void Problem(ProblemKind kind, const std::string& what) {
    std::lock_guard<std::mutex> lock(g_problems.mutex);
    ++g_problems.count[kind];
    if (g_problems.examples[kind].size() < 6) g_problems.examples[kind].push_back(what);
}

void ReportProblems() {
    std::lock_guard<std::mutex> lock(g_problems.mutex);
    for (int k = 0; k < kProblemKinds; ++k) {
        if (g_problems.count[k] == 0) continue;
        std::string text = std::to_string(g_problems.count[k]) + " " + kProblemTitles[k] + ", for example:";
        for (const std::string& e : g_problems.examples[k]) text += "\n  " + e;
        ADD_FAILURE() << text;
        g_problems.count[k] = 0;
        g_problems.examples[k].clear();
    }
}

std::atomic<bool> g_exited{false};

// ---- canvases the engine may call back for ----

constexpr int kHosts = 5;
constexpr int kCanvasesPerHost = 1 << 14;
constexpr int kMaxCompletions = 1 << 16;

// One record per user data a host ever attached. A user data is used for one canvas only:
// host h, canvas n -> ((h + 1) << 16) | n. The root region's canvases carry 0 and their own
// callback, so they never reach these records.
struct CanvasRecord {
    std::atomic<bool> attached{false};  // set before the attach
    std::atomic<bool> gone{false};      // set right after the detach or delete returned
    std::atomic<uint32_t> starts{0};    // callbacks that started
};

CanvasRecord g_canvases[kMaxHosts][kCanvasesPerHost];
std::atomic<uint64_t> g_paint_calls{0};
std::atomic<uint64_t> g_cancel_calls{0};
std::atomic<uint64_t> g_target_selects{0};
std::atomic<uint64_t> g_slot_draws{0};
std::atomic<uint64_t> g_slot_deletes_in_paint{0};

// ---- extreme argument values ----

constexpr int32_t kExtremeInts[] = {INT_MIN, INT_MIN + 1, -65536, -1, 65535, INT_MAX - 1, INT_MAX};
const float kExtremeFloats[] = {-INFINITY, -3e38f, -1e9f, 1e9f, 3e38f, INFINITY, NAN};

// Offscreen slots are shared by every group, but a painter draws for one thread at a time: the
// canvases of group g draw only on targets 3 + 2g and 4 + 2g, so each slot has one worker.
int32_t OwnSlot(int32_t group, uint32_t pick) { return 3 + 2 * group + static_cast<int32_t>(pick % 2); }

// A well-mixed number from the paint's user data and count (workers have no generator of their own).
uint32_t Mix(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    return v ^ (v >> 16);
}

// Inside a paint: now and then chooses another target (mostly an offscreen slot of the group, else
// a layer of the group or a target that names nothing) and sometimes deletes that slot under the
// canvas. Returns the target the canvas draws on.
int32_t MaybeRetarget(Canvas* canvas, int32_t group, uint32_t roll) {
    int32_t target = VFW_Get_Target(canvas);  // an earlier paint may have left it elsewhere
    if (roll % 4 == 0) {
        const uint32_t choice = (roll >> 2) % 20;
        if (choice < 14) {
            target = OwnSlot(group, roll >> 7);
        } else if (choice < 17) {
            target = static_cast<int32_t>((roll >> 7) % 3);
        } else {
            target = kExtremeInts[(roll >> 7) % std::size(kExtremeInts)];
        }
        if (VFW_Select_Target(canvas, target) != VFW_OK || VFW_Get_Target(canvas) != target) {
            Problem(kWrongTarget, "target " + std::to_string(target));
        }
        g_target_selects.fetch_add(1);
    }
    if (target >= 3 && target <= 12 && (roll >> 12) % 12 == 0) {
        VFW_Delete_Offscreen(target);  // the canvas goes on drawing on the slot's former painter
        g_slot_deletes_in_paint.fetch_add(1);
    }
    return target;
}

int32_t UserData(int host, int n) { return ((host + 1) << 16) | n; }

CanvasRecord* RecordOf(int32_t user_data) {
    const int host = (user_data >> 16) - 1;
    const int n = user_data & 0xffff;
    if (host < 0 || host >= kMaxHosts || n >= kCanvasesPerHost) return nullptr;
    return &g_canvases[host][n];
}

int32_t StressPaint(Canvas* canvas, int32_t user_data, int32_t code) {
    g_paint_calls.fetch_add(1);
    if (g_exited.load()) Problem(kCallbackAfterExit, "paint callback of user data " + std::to_string(user_data));
    CanvasRecord* r = RecordOf(user_data);
    if (!r || !r->attached.load()) {
        Problem(kStrangeCallback, "user data " + std::to_string(user_data) + " was never attached");
        return 0;
    }
    r->starts.fetch_add(1);
    if (r->gone.load()) {
        Problem(kPaintAfterRemoval, "code " + std::to_string(code) + ", user data " + std::to_string(user_data));
    }
    const int32_t kind = code & 0xff;
    if (kind < 1 || kind > 3) Problem(kStrangeCallback, "code " + std::to_string(code));
    if (kind == 3) {
        g_cancel_calls.fetch_add(1);
        return 0;
    }
    const uint32_t roll = Mix(static_cast<uint32_t>(user_data) * 2654435761u + r->starts.load());
    const int32_t target = MaybeRetarget(canvas, code >> 8, roll);
    // A small quad partly outside the canvas, in a colour of its own.
    const int16_t x0 = static_cast<int16_t>(kDrawOffset - 4 + (user_data % 29));
    const int16_t y0 = static_cast<int16_t>(kDrawOffset - 3 + (user_data % 17));
    const int16_t x1 = static_cast<int16_t>(x0 + 24);
    const int16_t y1 = static_cast<int16_t>(y0 + 14);
    const int16_t quad[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    const int32_t colour = VFW_Set_Color(canvas, (user_data * 37) & 0xff, (user_data * 11) & 0xff, 0x80, 255);
    const int32_t fill = VFW_Fill_Polygon(canvas, 4, quad);
    // Layer 0 always has a painter; another target may have none (a free slot, a missing layer, a
    // number outside 0..12), and then drawing answers -1.
    const bool may_lack_painter = target != 0;
    for (int32_t result : {colour, fill}) {
        if (result != VFW_OK && !(may_lack_painter && result == VFW_E_HANDLE)) {
            Problem(kDrawingFailed, "user data " + std::to_string(user_data) + " on target " + std::to_string(target) +
                                        ": " + std::to_string(result));
        }
    }
    if (target >= 3 && target <= 12 && fill == VFW_OK) g_slot_draws.fetch_add(1);
    if ((roll >> 20) % 3 == 0) VFW_Select_Target(canvas, 0);  // otherwise the next paint starts there
    return 0;
}

// ---- layer-command completions ----

enum class CompletionKind : uint8_t { None, Origin, Scroll };

struct CompletionRecord {
    std::atomic<CompletionKind> kind{CompletionKind::None};
    std::atomic<int32_t> argument{0};
    std::atomic<uint32_t> runs{0};
};

CompletionRecord g_completions[kMaxCompletions];
std::atomic<int32_t> g_next_completion{1};
std::atomic<uint64_t> g_completion_calls{0};

// A completion id with its record filled in before the command is posted; 0 when all are used.
int32_t NewCompletion(CompletionKind kind, int32_t argument) {
    const int32_t id = g_next_completion.fetch_add(1);
    if (id >= kMaxCompletions) return 0;
    g_completions[id].argument.store(argument);
    g_completions[id].kind.store(kind);
    return id;
}

void StressLayerDone(int32_t user_data, int32_t argument, int32_t) {
    g_completion_calls.fetch_add(1);
    if (g_exited.load()) Problem(kCallbackAfterExit, "layer completion " + std::to_string(user_data));
    if (user_data <= 0 || user_data >= kMaxCompletions ||
        g_completions[user_data].kind.load() == CompletionKind::None) {
        Problem(kCompletionFault, std::to_string(user_data) + " was never posted");
        return;
    }
    CompletionRecord& c = g_completions[user_data];
    if (c.runs.fetch_add(1) != 0) Problem(kCompletionFault, std::to_string(user_data) + " ran twice");
    if (c.kind.load() == CompletionKind::Scroll && argument != c.argument.load()) {
        Problem(kCompletionFault, "scroll " + std::to_string(user_data) + " got argument " + std::to_string(argument) +
                                      " instead of " + std::to_string(c.argument.load()));
    }
}

// ---- the layers of the standard configuration ----

struct LayerInfo {
    int32_t group;
    uint32_t layer;
    int32_t width;  // surface size
    int32_t height;
};
constexpr LayerInfo kLayers[] = {
    {VFW_GROUP_CURSOR, 0, 32, 32},   {VFW_GROUP_FIXED, 0, 800, 480}, {VFW_GROUP_GUIDE, 0, 800, 480},
    {VFW_GROUP_ASSIST, 0, 800, 480}, {VFW_GROUP_VIEW, 0, 1600, 960}, {VFW_GROUP_VIEW, 1, 64, 64},
};

// VFW_Jump_Scroll_Layer re-arms the completion of the layer's last scroll. The hosts jump on this
// layer only and post no scroll with a completion to it, so every completion still runs at most once.
constexpr const LayerInfo& kJumpLayer = kLayers[5];

// Layer ids of the hosts' canvases: every group, and several ids inside FIXED.
constexpr int32_t kLayerIds[] = {5, 60, 150, 250, 300, 310, 399, 450};

bool IsFixed(int32_t layer_id) { return layer_id >= 300 && layer_id <= 399; }

// ---- update flags ----

struct UpdateMode {
    const char* name;
    int32_t flags;
    bool fixed_only;  // only for lists of FIXED canvases
    bool paints;      // a synchronous request in this mode paints every listed canvas
};
constexpr UpdateMode kModes[] = {
    {"plain", 0, false, true},
    {"code 2", VFW_UPDATE_CODE2, false, true},
    {"cancel call", VFW_UPDATE_CANCEL_CALL, false, true},
    {"partial", 0x0006, false, true},
    {"hidden", VFW_UPDATE_HIDDEN, true, true},
    {"hidden, code 2", VFW_UPDATE_HIDDEN | VFW_UPDATE_CODE2, true, true},
    {"hidden copy", VFW_UPDATE_HIDDEN | VFW_UPDATE_COPY, true, true},
    {"hidden copy, cancel call", VFW_UPDATE_HIDDEN | VFW_UPDATE_COPY | VFW_UPDATE_CANCEL_CALL, true, true},
    // Without the copy, a hidden request is led by the group's first canvas; with a partial flag
    // nothing follows the lead, so the listed canvases need not be painted.
    {"hidden partial", VFW_UPDATE_HIDDEN | 0x0002, true, false},
};

// ---- one host thread ----

struct Slot {
    int32_t layer_id = 0;
    int32_t user_data = 0;
    bool attached = false;
    bool disabled = false;
};

struct OwnedRegion {
    Region* region = nullptr;
    std::vector<Slot> slots;
};

struct HostStats {
    int ops = 0;
    int attaches = 0;
    int detaches = 0;
    int updates = 0;
    int syncs = 0;
    int batches = 0;
    int recreates = 0;
    int locks = 0;
    int layer_commands = 0;
    int all_regions = 0;
    int jumps = 0;
    int fixed_rects = 0;
    int holds = 0;
    int captures = 0;
    int offscreen_creates = 0;
    int offscreen_deletes = 0;
    int queries = 0;
    int extremes = 0;
    int sync_timeouts = 0;
    double sync_max_ms = 0;

    void Add(const HostStats& s) {
        sync_timeouts += s.sync_timeouts;
        ops += s.ops;
        attaches += s.attaches;
        detaches += s.detaches;
        updates += s.updates;
        syncs += s.syncs;
        batches += s.batches;
        recreates += s.recreates;
        locks += s.locks;
        layer_commands += s.layer_commands;
        all_regions += s.all_regions;
        jumps += s.jumps;
        fixed_rects += s.fixed_rects;
        holds += s.holds;
        captures += s.captures;
        offscreen_creates += s.offscreen_creates;
        offscreen_deletes += s.offscreen_deletes;
        queries += s.queries;
        extremes += s.extremes;
        sync_max_ms = std::max(sync_max_ms, s.sync_max_ms);
    }
};

// A host thread with two regions of its own (no other host deletes, detaches or batches them);
// requests for all regions reach the other hosts' regions too.
class Host {
public:
    explicit Host(int index) : index_(index), rng_(0x5eed0000u + static_cast<uint32_t>(index)) {}

    void Run(Clock::time_point until) {
        for (OwnedRegion& r : regions_) Create(r);
        while (Clock::now() < until) {
            Step();
            ++stats_.ops;
            if (Pick(4) == 0) std::this_thread::sleep_for(std::chrono::microseconds(Pick(1500)));
        }
        // Half the hosts delete their regions, half leave them to VFW_Exit.
        if (index_ % 2 == 1) {
            for (OwnedRegion& r : regions_) Delete(r);
        }
    }

    const HostStats& Stats() const { return stats_; }

private:
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    void Check(int32_t result, const char* call) {
        if (result != VFW_OK) Problem(kExportFailed, std::string(call) + " returned " + std::to_string(result));
    }

    // ---- regions and canvases ----

    void Create(OwnedRegion& r) {
        // Each value inside the screen on its own; some regions reach past the right or bottom edge.
        const int32_t x = Pick(780);
        const int32_t y = Pick(460);
        const int32_t w = 8 + Pick(Chance(20) ? 500 : 200);
        const int32_t h = 8 + Pick(Chance(20) ? 300 : 120);
        Enter(index_, "VFW_Create_Region");
        r.region = VFW_Create_Region(x, y, w, h, index_);
        Leave(index_);
        if (!r.region) {
            Problem(kExportFailed, "VFW_Create_Region(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                                       std::to_string(w) + ", " + std::to_string(h) + ") failed");
            return;
        }
        r.slots.clear();
        const int n = 2 + Pick(3);
        for (int i = 0; i < n; ++i) {
            Slot s;
            s.layer_id = i == 0 ? 300 + Pick(100) : kLayerIds[Pick(static_cast<int>(std::size(kLayerIds)))];
            r.slots.push_back(s);
        }
        std::vector<Slot*> all;
        for (Slot& s : r.slots) all.push_back(&s);
        Attach(r, all);
    }

    void Delete(OwnedRegion& r) {
        if (!r.region) return;
        Enter(index_, "VFW_Delete_Region");
        const int32_t result = VFW_Delete_Region(r.region);
        Leave(index_);
        Check(result, "VFW_Delete_Region");
        for (Slot& s : r.slots) {
            if (s.attached) RecordOf(s.user_data)->gone.store(true);
            s.attached = false;
        }
        r.region = nullptr;
    }

    static CanvasSpec SpecOf(const Slot& s) {
        CanvasSpec spec{};
        spec.paint = &StressPaint;
        spec.layer_id = s.layer_id;
        spec.user_data = s.user_data;
        return spec;
    }

    static std::vector<CanvasSpec> SpecsOf(const std::vector<Slot*>& slots) {
        std::vector<CanvasSpec> specs;
        for (const Slot* s : slots) specs.push_back(SpecOf(*s));
        return specs;
    }

    void Attach(OwnedRegion& r, const std::vector<Slot*>& slots) {
        std::vector<Slot*> fresh;
        for (Slot* s : slots) {
            if (s->attached || next_canvas_ >= kCanvasesPerHost) continue;
            s->user_data = UserData(index_, next_canvas_++);
            s->disabled = false;
            RecordOf(s->user_data)->attached.store(true);
            s->attached = true;
            fresh.push_back(s);
        }
        if (fresh.empty()) return;
        std::vector<CanvasSpec> specs = SpecsOf(fresh);
        const CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
        Enter(index_, "VFW_Attach_Region");
        const int32_t result = VFW_Attach_Region(r.region, &list, nullptr);
        Leave(index_);
        Check(result, "VFW_Attach_Region");
        ++stats_.attaches;
    }

    void Detach(OwnedRegion& r, const std::vector<Slot*>& slots) {
        if (slots.empty()) return;
        std::vector<CanvasSpec> specs = SpecsOf(slots);
        const CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
        Enter(index_, "VFW_Detach_Region");
        const int32_t result = VFW_Detach_Region(r.region, &list, 0);
        Leave(index_);
        Check(result, "VFW_Detach_Region");
        for (Slot* s : slots) {
            RecordOf(s->user_data)->gone.store(true);
            s->attached = false;
        }
        ++stats_.detaches;
    }

    // Each usable slot of the region with probability one half, at least one when any is usable.
    template <class Usable>
    std::vector<Slot*> Choose(OwnedRegion& r, Usable usable) {
        std::vector<Slot*> candidates;
        for (Slot& s : r.slots) {
            if (usable(s)) candidates.push_back(&s);
        }
        std::vector<Slot*> out;
        for (Slot* s : candidates) {
            if (Chance(50)) out.push_back(s);
        }
        if (out.empty() && !candidates.empty()) {
            out.push_back(candidates[static_cast<size_t>(Pick(static_cast<int>(candidates.size())))]);
        }
        return out;
    }

    std::vector<Slot*> Attached(OwnedRegion& r) {
        return Choose(r, [](const Slot& s) { return s.attached; });
    }

    const UpdateMode& ModeFor(const std::vector<Slot*>& slots, bool for_sync) {
        const bool fixed_only =
            std::all_of(slots.begin(), slots.end(), [](const Slot* s) { return IsFixed(s->layer_id); });
        for (;;) {
            const UpdateMode& m = kModes[Pick(static_cast<int>(std::size(kModes)))];
            if (m.fixed_only && !fixed_only) continue;
            if (for_sync && !m.paints) continue;
            return m;
        }
    }

    void Update(OwnedRegion& r, const std::vector<Slot*>& slots, int32_t flags) {
        if (slots.empty()) return;
        std::vector<CanvasSpec> specs = SpecsOf(slots);
        const CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
        Enter(index_, (flags & VFW_UPDATE_SYNC) ? "VFW_Update_Region (synchronous)" : "VFW_Update_Region");
        const int32_t result = VFW_Update_Region(r.region, &list, flags);
        Leave(index_);
        Check(result, "VFW_Update_Region");
        ++stats_.updates;
    }

    // A synchronous request for live, enabled canvases of a region that is not batching: when it
    // returns, a callback that started after the request began must have run for each of them.
    void SyncUpdate(OwnedRegion& r) {
        const std::vector<Slot*> slots = Choose(r, [](const Slot& s) { return s.attached && !s.disabled; });
        if (slots.empty()) return;
        const UpdateMode& mode = ModeFor(slots, true);
        std::vector<uint32_t> before;
        for (const Slot* s : slots) before.push_back(RecordOf(s->user_data)->starts.load());
        const Clock::time_point t0 = Clock::now();
        Update(r, slots, mode.flags | VFW_UPDATE_SYNC);
        const double ms = MsSince(t0);
        stats_.sync_max_ms = std::max(stats_.sync_max_ms, ms);
        ++stats_.syncs;
        // The engine waits one second for a synchronous request's paints, then returns all the same:
        // a request that took that long may come back unpainted.
        constexpr double kEngineWaitMs = 1000.0;
        bool timed_out = false;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (RecordOf(slots[i]->user_data)->starts.load() != before[i]) continue;
            if (ms >= kEngineWaitMs) {
                timed_out = true;
                continue;
            }
            char text[200];
            std::snprintf(text, sizeof text, "%s request for %zu canvas(es) returned after %.1f ms; user data %d "
                          "(layer id %d) not painted", mode.name, slots.size(), ms, slots[i]->user_data,
                          slots[i]->layer_id);
            Problem(kSyncNotPainted, text);
        }
        if (timed_out) ++stats_.sync_timeouts;
    }

    void Batch(OwnedRegion& r) {
        Enter(index_, "VFW_Batch_Region_Update (begin)");
        Check(VFW_Batch_Region_Update(r.region, 1, 0), "VFW_Batch_Region_Update (begin)");
        Leave(index_);
        const int n = 1 + Pick(4);
        for (int i = 0; i < n; ++i) {
            const int what = Pick(10);
            const std::vector<Slot*> slots = Attached(r);
            if (what < 7) {
                if (!slots.empty()) Update(r, slots, ModeFor(slots, false).flags);
            } else if (what < 8) {
                // Dropped while the region batches; it must still return.
                Update(r, slots, VFW_UPDATE_SYNC);
            } else {
                Lock(r);
            }
        }
        Enter(index_, "VFW_Batch_Region_Update (end)");
        Check(VFW_Batch_Region_Update(r.region, 0, 0), "VFW_Batch_Region_Update (end)");
        Leave(index_);
        ++stats_.batches;
    }

    void Lock(OwnedRegion& r) {
        const std::vector<Slot*> slots = Attached(r);
        if (slots.empty()) return;
        const bool disable = Chance(50);
        std::vector<CanvasSpec> specs = SpecsOf(slots);
        const CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
        Enter(index_, "VFW_Lock_Region_Update");
        Check(VFW_Lock_Region_Update(r.region, &list, disable ? 1 : 0), "VFW_Lock_Region_Update");
        Leave(index_);
        for (Slot* s : slots) s->disabled = disable;
        ++stats_.locks;
    }

    int32_t ExtremeInt() { return kExtremeInts[Pick(static_cast<int>(std::size(kExtremeInts)))]; }
    float ExtremeFloat() { return kExtremeFloats[Pick(static_cast<int>(std::size(kExtremeFloats)))]; }
    // A value from `usual`, or one time in ten an extreme one.
    int32_t OrExtreme(int32_t usual) {
        if (!Chance(10)) return usual;
        ++stats_.extremes;
        return ExtremeInt();
    }
    float OrExtreme(float usual) {
        if (!Chance(10)) return usual;
        ++stats_.extremes;
        return ExtremeFloat();
    }

    void PostLayerCommand() {
        const LayerInfo& l = kLayers[Pick(static_cast<int>(std::size(kLayers)))];
        const int32_t which = Chance(70) ? 3 : 4;
        const int32_t vw_max = std::min(l.width, 800);
        const int32_t vh_max = std::min(l.height, 480);
        switch (Pick(5)) {
            case 0:
                Enter(index_, "VFW_Set_Layer_Position");
                Check(VFW_Set_Layer_Position(l.group, l.layer, OrExtreme(Pick(400)), OrExtreme(Pick(240)), which),
                      "VFW_Set_Layer_Position");
                break;
            case 1: {
                const int32_t w = vw_max / 2 + Pick(vw_max / 2 + 1);
                const int32_t h = vh_max / 2 + Pick(vh_max / 2 + 1);
                Enter(index_, "VFW_Set_Layer_Viewport");
                Check(VFW_Set_Layer_Viewport(l.group, l.layer, OrExtreme(Pick(l.width - w + 1)),
                                             OrExtreme(Pick(l.height - h + 1)), OrExtreme(w), OrExtreme(h)),
                      "VFW_Set_Layer_Viewport");
                break;
            }
            case 2: {
                const bool show = Chance(80) && !(kThreadSanitizer && l.group == VFW_GROUP_FIXED);
                Enter(index_, "VFW_Show_Layer");
                Check(VFW_Show_Layer(0, l.group, l.layer, show ? 1 : 0), "VFW_Show_Layer");
                break;
            }
            case 3: {
                if (&l == &kJumpLayer) return;
                const int32_t id = NewCompletion(CompletionKind::Scroll, Pick(1 << 20));
                if (id == 0) return;
                Enter(index_, "VFW_Scroll_Layer");
                Check(VFW_Scroll_Layer(id, l.group, l.layer, OrExtreme(static_cast<float>(Pick(5) - 2)),
                                       OrExtreme(static_cast<float>(Pick(3) - 1)), OrExtreme(1 + Pick(2)),
                                       OrExtreme(1 + Pick(4)), &StressLayerDone, g_completions[id].argument.load()),
                      "VFW_Scroll_Layer");
                break;
            }
            default: {
                const int32_t id = NewCompletion(CompletionKind::Origin, 0);
                if (id == 0) return;
                Enter(index_, "VFW_Set_Layer_Origin");
                Check(VFW_Set_Layer_Origin(id, l.group, l.layer, OrExtreme(Pick(16)), OrExtreme(Pick(16)),
                                           &StressLayerDone, which),
                      "VFW_Set_Layer_Origin");
                break;
            }
        }
        Leave(index_);
        ++stats_.layer_commands;
    }

    // Jumps, FIXED rectangles, display holds, captures, offscreen slots and the geometry queries.
    void DisplayOp(OwnedRegion& r) {
        switch (Pick(8)) {
            case 0: {
                const LayerInfo& l = kJumpLayer;
                Enter(index_, "VFW_Jump_Scroll_Layer");
                Check(VFW_Jump_Scroll_Layer(OrExtreme(Pick(32)), OrExtreme(Pick(32)),
                                            OrExtreme(static_cast<float>(Pick(3) - 1)),
                                            OrExtreme(static_cast<float>(Pick(3) - 1)), OrExtreme(Pick(4)),
                                            l.group * 256 + static_cast<int32_t>(l.layer), Chance(70) ? 3 : 4),
                      "VFW_Jump_Scroll_Layer");
                ++stats_.jumps;
                break;
            }
            case 1:
                Enter(index_, "VFW_Show_Fixed_Rect");
                Check(VFW_Show_Fixed_Rect(0, OrExtreme(Pick(100)), OrExtreme(Pick(100)), OrExtreme(700 + Pick(101)),
                                          OrExtreme(380 + Pick(101))),
                      "VFW_Show_Fixed_Rect");
                ++stats_.fixed_rects;
                break;
            case 2:
                Enter(index_, "VFW_Show_Fixed_Region");
                Check(VFW_Show_Fixed_Region(r.region), "VFW_Show_Fixed_Region");
                ++stats_.fixed_rects;
                break;
            case 3: {
                // Composition waits for the masked layers' next commands, at most about half a second.
                const int32_t mask = Chance(20) ? ExtremeInt() : 1 << Pick(5);
                Enter(index_, "VFW_Hold_Display");
                Check(VFW_Hold_Display(mask), "VFW_Hold_Display");
                ++stats_.holds;
                break;
            }
            case 4: {
                uint8_t* bmp = nullptr;
                int32_t size = 0;
                Enter(index_, "VFW_Capture_Screen");
                Check(VFW_Capture_Screen(&bmp, &size), "VFW_Capture_Screen");
                if (size != 56 + 800 * 480 * 4) {
                    Problem(kExportFailed, "a capture of " + std::to_string(size) + " bytes");
                }
                VFW_Free_Capture(bmp);
                ++stats_.captures;
                break;
            }
            case 5: {
                // A full table answers -5, as does a size no surface can have.
                const bool extreme = Chance(15);
                const int32_t w = extreme ? ExtremeInt() : 8 + Pick(120);
                const int32_t h = extreme ? ExtremeInt() : 8 + Pick(60);
                int32_t target = 0;
                uint8_t small = 0;
                Enter(index_, "VFW_Create_Offscreen");
                const int32_t result = Chance(50) ? VFW_Create_Offscreen(Pick(5), w, h, &target)
                                                  : VFW_Create_Offscreen_2(Pick(5), 0, w, h, &small);
                if (result != VFW_OK && result != VFW_E_NOT_STARTED) Check(result, "VFW_Create_Offscreen");
                stats_.extremes += extreme;
                ++stats_.offscreen_creates;
                break;
            }
            case 6: {
                Enter(index_, "VFW_Delete_Offscreen");
                Check(VFW_Delete_Offscreen(Chance(10) ? ExtremeInt() : 3 + Pick(10)), "VFW_Delete_Offscreen");
                ++stats_.offscreen_deletes;
                break;
            }
            default: {
                const LayerInfo& l = kLayers[Pick(static_cast<int>(std::size(kLayers)))];
                int16_t a = 0, b = 0, c = 0, d = 0;
                int32_t kind = 0;
                Enter(index_, "VFW_Get_Region_Layer_Rect");
                Check(VFW_Get_Region_Layer_Rect(r.region, l.group, l.layer, &a, &b, &c, &d, &kind),
                      "VFW_Get_Region_Layer_Rect");
                Check(VFW_Get_Layer_Position(0, l.group, l.layer, &a, &b), "VFW_Get_Layer_Position");
                ++stats_.queries;
                break;
            }
        }
        Leave(index_);
    }

    void AllRegions(OwnedRegion& r) {
        int32_t result = VFW_OK;
        Enter(index_, "VFW_Update_Region (all regions)");
        if (Chance(50)) {
            // The full FIXED request, plain or into the hidden buffer, for every region.
            result = VFW_Update_Region(VFW_ALL_REGIONS, nullptr, Chance(50) ? 0 : VFW_UPDATE_HIDDEN);
        } else {
            std::vector<CanvasSpec> specs = SpecsOf(Attached(r));
            const CanvasSpecList list{static_cast<int32_t>(specs.size()), specs.data()};
            result = VFW_Update_Region(VFW_ALL_REGIONS, &list, Chance(50) ? 0 : VFW_UPDATE_CODE2);
        }
        Leave(index_);
        Check(result, "VFW_Update_Region (all regions)");
        ++stats_.all_regions;
    }

    void Step() {
        OwnedRegion& r = regions_[static_cast<size_t>(Pick(static_cast<int>(std::size(regions_))))];
        if (!r.region) {
            Create(r);
            return;
        }
        const int what = Pick(100);
        if (what < 12) {
            Attach(r, Choose(r, [](const Slot& s) { return !s.attached; }));
        } else if (what < 20) {
            Detach(r, Attached(r));
        } else if (what < 40) {
            const std::vector<Slot*> slots = Attached(r);
            if (!slots.empty()) Update(r, slots, ModeFor(slots, false).flags);
        } else if (what < 58) {
            SyncUpdate(r);
        } else if (what < 66) {
            Batch(r);
        } else if (what < 72) {
            Lock(r);
        } else if (what < 75) {
            Delete(r);
            Create(r);
            ++stats_.recreates;
        } else if (what < 90) {
            PostLayerCommand();
        } else if (what < 96) {
            DisplayOp(r);
        } else {
            AllRegions(r);
        }
    }

    int index_;
    std::mt19937 rng_;
    OwnedRegion regions_[2];
    int next_canvas_ = 0;
    HostStats stats_;
};

// Every record back to its start, for a repeated run in the same process.
void ResetRecords() {
    for (auto& host : g_canvases) {
        for (CanvasRecord& r : host) {
            r.attached.store(false);
            r.gone.store(false);
            r.starts.store(0);
        }
    }
    for (CompletionRecord& c : g_completions) {
        c.kind.store(CompletionKind::None);
        c.argument.store(0);
        c.runs.store(0);
    }
    g_next_completion.store(1);
    g_paint_calls.store(0);
    g_cancel_calls.store(0);
    g_target_selects.store(0);
    g_slot_draws.store(0);
    g_slot_deletes_in_paint.store(0);
    g_completion_calls.store(0);
    g_exited.store(false);
}

// Completions of the given kind among the ids below `posted` that have not run.
int NotRun(CompletionKind kind, int32_t from, int32_t posted) {
    int missing = 0;
    for (int32_t id = from; id < posted; ++id) {
        if (g_completions[id].kind.load() == kind && g_completions[id].runs.load() == 0) ++missing;
    }
    return missing;
}

TEST(Stress, HostThreadsAgainstWorkersAndFrameTicks) {
    const int threads_before = BaselineThreadCount();
    ResetRecords();

    enginetest::EngineRoot root;
    ASSERT_EQ(root.Start(), VFW_OK);
    ASSERT_TRUE(HideFixedUnderThreadSanitizer());
    std::vector<Host> hosts;
    for (int i = 0; i < kHosts; ++i) hosts.emplace_back(i);
    uint64_t paints_at_exit = 0;
    uint64_t completions_at_exit = 0;

    {
        Watchdog dog;
        dog.Arm("host threads", kHostDeadline);
        const Clock::time_point t0 = Clock::now();
        const Clock::time_point until = t0 + kRunTime;
        std::vector<std::thread> threads;
        for (Host& h : hosts) threads.emplace_back([&h, until] { h.Run(until); });
        for (std::thread& t : threads) t.join();
        const double host_ms = MsSince(t0);

        // With the hosts done, one more scroll per layer is the last command there: nothing
        // replaces it, so its completion runs within a few frames, as do the origin completions.
        dog.Arm("last scrolls", milliseconds(5000));
        const int32_t first_last_scroll = std::min(g_next_completion.load(), kMaxCompletions);
        for (const LayerInfo& l : kLayers) {
            const int32_t id = NewCompletion(CompletionKind::Scroll, 7);
            ASSERT_NE(id, 0);
            EXPECT_EQ(VFW_Scroll_Layer(id, l.group, l.layer, 0.0f, 0.0f, 1, 1, &StressLayerDone, 7), VFW_OK);
        }
        const int32_t posted = std::min(g_next_completion.load(), kMaxCompletions);
        EventuallyWithin(milliseconds(2000), [first_last_scroll, posted] {
            return NotRun(CompletionKind::Origin, 1, posted) == 0 &&
                   NotRun(CompletionKind::Scroll, first_last_scroll, posted) == 0;
        });
        EXPECT_EQ(NotRun(CompletionKind::Origin, 1, posted), 0) << "origin completions that never ran";
        EXPECT_EQ(NotRun(CompletionKind::Scroll, first_last_scroll, posted), 0)
            << "completions of the last scroll of a layer that never ran";

        dog.Arm("VFW_Exit", kExitDeadline);
        const Clock::time_point exit_start = Clock::now();
        EXPECT_EQ(VFW_Exit(), VFW_OK);
        const double exit_ms = MsSince(exit_start);
        g_exited.store(true);
        dog.Disarm();
        const uint64_t paints = g_paint_calls.load();
        paints_at_exit = paints;
        completions_at_exit = g_completion_calls.load();

        HostStats total;
        for (const Host& h : hosts) total.Add(h.Stats());
        const int scrolls = [first_last_scroll] {
            int n = 0;
            for (int32_t id = 1; id < first_last_scroll; ++id) n += g_completions[id].kind.load() == CompletionKind::Scroll;
            return n;
        }();
        std::printf("hosts ran %.0f ms: %d operations, %d attaches, %d detaches, %d updates (%d synchronous, "
                    "longest %.1f ms), %d batches, %d region re-creations, %d enable/disable, %d layer commands, "
                    "%d all-region updates, %d synchronous requests given up after the engine's wait; %llu paint callbacks (%llu cancellations); %d of %d host scroll "
                    "completions ran (a later scroll of the layer replaces an unfinished one); exit %.0f ms\n",
                    host_ms, total.ops, total.attaches, total.detaches, total.updates, total.syncs, total.sync_max_ms,
                    total.batches, total.recreates, total.locks, total.layer_commands, total.all_regions,
                    total.sync_timeouts, static_cast<unsigned long long>(paints), static_cast<unsigned long long>(g_cancel_calls.load()),
                    scrolls - NotRun(CompletionKind::Scroll, 1, first_last_scroll), scrolls, exit_ms);
        std::printf("%d jumps, %d FIXED rectangles, %d display holds, %d captures, %d offscreen creations, %d "
                    "offscreen deletions, %d geometry queries, %d extreme arguments; in paints: %llu target "
                    "selections, %llu fills on offscreen slots, %llu slot deletions\n",
                    total.jumps, total.fixed_rects, total.holds, total.captures, total.offscreen_creates,
                    total.offscreen_deletes, total.queries, total.extremes,
                    static_cast<unsigned long long>(g_target_selects.load()),
                    static_cast<unsigned long long>(g_slot_draws.load()),
                    static_cast<unsigned long long>(g_slot_deletes_in_paint.load()));
        // The run did what it is meant to: the hosts' requests reached the workers.
        EXPECT_GT(total.syncs, 0);
        EXPECT_GT(paints, 0u);
        EXPECT_GT(g_slot_draws.load(), 0u) << "no paint drew on an offscreen slot";
        EXPECT_GT(total.captures, 0);
        EXPECT_GT(total.extremes, 0);
    }

    // Engine threads are detached: give them a moment to leave after their loops ended. Once they
    // are gone no callback can come any more.
    EXPECT_TRUE(ThreadCountBecomes(threads_before))
        << "threads left behind by VFW_Exit: " << ThreadCount() << ", " << threads_before << " before";
    EXPECT_EQ(g_paint_calls.load(), paints_at_exit) << "paint callbacks after VFW_Exit returned";
    EXPECT_EQ(g_completion_calls.load(), completions_at_exit) << "layer completions after VFW_Exit returned";
    ReportProblems();
}

}  // namespace
