#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

// What the tests of the os backends share: names that no other run uses, and waits with
// generous bounds for what happens on other threads and in other processes.

// A name of the logon session (event, mutex) that only this run of the test program uses.
inline std::string UniqueName(const std::string& what) {
    static const std::string run =
        std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
    static std::atomic<int> serial{0};
    return "orvane-test-" + what + "-" + run + "-" + std::to_string(serial++);
}

// Polls `done` until it is true or `seconds` have passed; its last answer.
inline bool WaitUntil(const std::function<bool()>& done, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
