// SPDX-License-Identifier: Apache-2.0
#include "DeliveryWatch.h"

namespace kestrune {

DeliveryWatch::DeliveryWatch(Clock clock) : m_clock(std::move(clock)) {}

// A second Start replaces the list and restarts the clock.
void DeliveryWatch::Start(std::vector<std::string> macs)
{
    m_macs = std::move(macs);
    m_start = m_clock();
    m_watching = true;
}

void DeliveryWatch::Stop()
{
    m_watching = false;
    m_macs.clear();
}

int DeliveryWatch::Seconds() const
{
    // Zero whenever not watching, not the time of the last watch.
    if (!m_watching)
        return 0;
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(m_clock() - m_start).count());
}

DeliveryWatch::Step DeliveryWatch::Tick(Timer timer, int settled)
{
    Step step;
    // When not watching, every field of the step stays false, whatever the timer.
    if (!m_watching)
        return step;
    switch (timer) {
        case Timer::Rows:
            step.refreshRows = true;
            break;
        case Timer::Counters:
            step.refreshCounters = true;
            break;
        case Timer::End:
            // A timer may fire a little early; the end counts from the clock.
            step.end =
                m_clock() - m_start >= std::chrono::milliseconds(kWatchSeconds * 1000 - 50) ||
                settled == static_cast<int>(m_macs.size());
            break;
    }
    return step;
}

}  // namespace kestrune
