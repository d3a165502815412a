// What the stress harness and the pinned stress cases share: the sanitizer switches, the drawing
// offset under ThreadSanitizer and a watchdog that aborts a hung run with the calls in progress.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "vfw.h"

namespace stresstest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = kThreadSanitizer;
#endif
#else
inline constexpr bool kSanitized = kThreadSanitizer;
#endif

// The presentation thread reads the pixels of the planes it shows while the workers draw into them
// (the exemption in tests/tsan.supp). Under ThreadSanitizer each such pixel costs a race check with
// a stack replay, which slows composition down to a frame every few seconds and starves the frame
// tick. There the stress test keeps its pixels off the shown planes: its quads lie outside every
// clip rectangle, so the drawing exports run but write nothing, and the FIXED plane, which the
// engine's own clear canvas repaints in full, stays hidden.
inline constexpr int16_t kDrawOffset = kThreadSanitizer ? -4000 : 0;

// Under ThreadSanitizer: hides the FIXED plane (see above).
inline bool HideFixedUnderThreadSanitizer() {
    return !kThreadSanitizer || VFW_Show_Layer(0, VFW_GROUP_FIXED, 0, 0) == VFW_OK;
}

// ---- the watchdog ----

inline constexpr const char* kIdle = "idle";
inline constexpr int kMaxHosts = 8;

// What each host thread is doing right now, for the watchdog's message.
struct HostActivity {
    std::atomic<const char*> call{kIdle};
    std::atomic<int64_t> since_ns{0};
};
inline HostActivity g_activity[kMaxHosts];

inline void Enter(int host, const char* call) {
    g_activity[host].since_ns.store(Clock::now().time_since_epoch().count());
    g_activity[host].call.store(call);
}
inline void Leave(int host) { g_activity[host].call.store(kIdle); }

// Aborts the process when a phase outlives its deadline, naming the phase and every host's call in
// progress: a call that never returns would otherwise hang the whole test run.
class Watchdog {
public:
    Watchdog() : thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Arm(const char* phase, milliseconds limit) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            phase_ = phase;
            deadline_ = Clock::now() + limit;
            limit_ = limit;
            armed_ = true;
        }
        changed_.notify_all();
    }
    void Disarm() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            armed_ = false;
        }
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!armed_) {
                changed_.wait(lock);
                continue;
            }
            if (Clock::now() < deadline_) {
                changed_.wait_until(lock, deadline_);
                continue;
            }
            std::fprintf(stderr, "\nwatchdog: '%s' did not finish within %lld ms: a call hangs or stalls.\n", phase_,
                         static_cast<long long>(limit_.count()));
            const int64_t now = Clock::now().time_since_epoch().count();
            for (int h = 0; h < kMaxHosts; ++h) {
                const char* call = g_activity[h].call.load();
                if (call == kIdle) continue;
                std::fprintf(stderr, "  host %d is in %s for %.0f ms\n", h, call,
                             static_cast<double>(now - g_activity[h].since_ns.load()) / 1e6);
            }
            std::fflush(stderr);
            std::abort();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const char* phase_ = "";
    Clock::time_point deadline_{};
    milliseconds limit_{0};
    bool armed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace stresstest
