// Bounded waiting on an observable effect of another thread: polls for up to five seconds.
#pragma once

#include <chrono>
#include <thread>

template <class Pred>
bool Eventually(Pred done) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
