#pragma once
// A bound on a step that might block for ever, so that a test fails instead of hanging.
#include <QScopeGuard>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Runs the step and gives its result. A step still running after the seconds given ends the
// test program with a failure: a read blocked on a pipe or drawing from a device without end
// cannot be stopped from outside.
template <class Step> auto withinSeconds(int seconds, const char* what, Step step) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; }))
            qFatal("%s did not end within %d s", what, seconds);
    });
    const auto stop = qScopeGuard([&] {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_one();
        watchdog.join();
    });
    return step();
}
