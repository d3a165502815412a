// Measures what an idle engine costs: loads the device configuration (a screen device with its
// presentation thread, nothing dirty, no client asking), lets it run, and reports the process's CPU
// time over the wall time from getrusage.
//
//   vfw_idle_cost [SECONDS]        default 10
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "vfw.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (VFW_Load_Device_Config() != 0) {
        std::fprintf(stderr, "the device configuration could not be loaded\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // start-up work is not idle time
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds > 0 ? seconds : 10));
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    VFW_Free_Device_Config();
    const double share = 100.0 * cpu / wall;
    std::printf("idle engine: %.3f s CPU over %.1f s = %.2f%% of one core (goal: under 1%%) %s\n", cpu, wall, share,
                share < 1.0 ? "PASS" : "below");
    return 0;
}
