// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrune {

// Polls a condition every period until it holds or the time is up; it is
// looked at once more when the time is up, so a slow last look still counts.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds period = std::chrono::milliseconds(20))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(period);
    }
    return condition();
}

}  // namespace kestrune
