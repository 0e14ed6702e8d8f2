// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The rule of the devices page's watch over a delivery, driven by its three
// timers (1 s, 2 s, 3 s), which keep only their ticking. The 1 s tick
// refreshes the watched rows (and stores their results), the 2 s tick the
// counters, and the 3 s tick ends the watch once every watched device has a
// success or a failure, or 15 s after it began. The watch begins when every
// job of the delivery has been handed over, so a long preparation does not
// shorten it.
namespace kestrune {

class DeliveryWatch {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Seconds after which a watch ends whatever the devices did.
    static constexpr int kWatchSeconds = 15;

    enum class Timer { Rows, Counters, End };
    struct Step {
        bool refreshRows = false;      // each watched row: its result, stored and shown
        bool refreshCounters = false;  // the success and failure counters
        bool end = false;              // the watch is over
        bool operator==(const Step&) const = default;
    };

    explicit DeliveryWatch(Clock clock = std::chrono::steady_clock::now);

    // Begins watching the devices now.
    void Start(std::vector<std::string> macs);
    // Ends the watch at once (the page ends it on its own end as well).
    void Stop();
    // What one tick of a timer does; settled is the number of watched devices
    // the counters show as succeeded or failed.
    Step Tick(Timer timer, int settled);

    bool Watching() const { return m_watching; }
    const std::vector<std::string>& Devices() const { return m_macs; }
    // Whole seconds since the watch began; 0 when none runs.
    int Seconds() const;

private:
    Clock m_clock;
    bool m_watching = false;
    std::chrono::steady_clock::time_point m_start{};
    std::vector<std::string> m_macs;
};

}  // namespace kestrune
