// Bounded waiting on an observable effect of another thread: polls until the predicate holds, for up
// to five seconds (or the bound given).
#pragma once

#include <chrono>
#include <thread>

template <class Rep, class Period, class Pred>
bool EventuallyWithin(std::chrono::duration<Rep, Period> bound, Pred done,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

template <class Pred>
bool Eventually(Pred done) {
    return EventuallyWithin(std::chrono::seconds(5), done);
}
