// SPDX-License-Identifier: Apache-2.0
// The devices page's watch as a rule, on a clock the test sets.
#include <gtest/gtest.h>

#include "DeliveryWatch.h"

using namespace kestrune;
using namespace std::chrono_literals;
using Timer = DeliveryWatch::Timer;
using Step = DeliveryWatch::Step;

namespace {

struct Case {
    std::chrono::milliseconds at;  // since the watch began
    Timer timer;
    int settled;
    Step step;
};

constexpr Step kRows{true, false, false};
constexpr Step kCounters{false, true, false};
constexpr Step kNothing{false, false, false};
constexpr Step kEnd{false, false, true};

void RunTable(const std::vector<Case>& cases, size_t devices)
{
    std::chrono::steady_clock::time_point now{};
    DeliveryWatch watch([&now] { return now; });
    std::vector<std::string> macs(devices, "02:00:00:00:00:01");
    watch.Start(macs);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        now = std::chrono::steady_clock::time_point{} + c.at;
        EXPECT_TRUE(watch.Watching());
        EXPECT_EQ(watch.Tick(c.timer, c.settled), c.step);
    }
}

}  // namespace

TEST(DeliveryWatch, TicksRefreshAndEndAsTheTableSays)
{
    // Two devices: one settles at 2 s, the other at 5 s; the 6 s tick ends it.
    RunTable({{1000ms, Timer::Rows, 0, kRows},
              {2000ms, Timer::Rows, 0, kRows},
              {2000ms, Timer::Counters, 1, kCounters},
              {3000ms, Timer::End, 1, kNothing},
              {4000ms, Timer::Counters, 1, kCounters},
              {6000ms, Timer::Counters, 2, kCounters},
              {6000ms, Timer::End, 2, kEnd}},
             2);
    // A device that never reports: the watch ends at 15 s, not before.
    RunTable({{3000ms, Timer::End, 0, kNothing},
              {12000ms, Timer::End, 0, kNothing},
              {14000ms, Timer::Rows, 0, kRows},
              {15000ms, Timer::End, 0, kEnd}},
             1);
    // A tick due at 15 s that fires a few milliseconds early still ends it.
    RunTable({{14990ms, Timer::End, 0, kEnd}}, 3);
    // Counters that include devices outside the delivery do not end it early.
    RunTable({{3000ms, Timer::End, 5, kNothing}, {15000ms, Timer::End, 5, kEnd}}, 2);
}

TEST(DeliveryWatch, NothingHappensOutsideAWatch)
{
    std::chrono::steady_clock::time_point now{};
    DeliveryWatch watch([&now] { return now; });
    EXPECT_FALSE(watch.Watching());
    for (const Timer timer : {Timer::Rows, Timer::Counters, Timer::End})
        EXPECT_EQ(watch.Tick(timer, 0), kNothing);
    watch.Start({"02:00:00:00:00:01", "02:00:00:00:00:02"});
    now += 7s;
    EXPECT_EQ(watch.Seconds(), 7);
    EXPECT_EQ(watch.Devices().size(), 2u);
    watch.Stop();
    EXPECT_FALSE(watch.Watching());
    EXPECT_EQ(watch.Seconds(), 0);
    EXPECT_EQ(watch.Tick(Timer::End, 2), kNothing);
}
