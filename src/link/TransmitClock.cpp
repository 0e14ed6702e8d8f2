// SPDX-License-Identifier: Apache-2.0
#include "TransmitClock.h"

#include <mutex>

namespace kestrune {

namespace {

// The real clock reads the steady clock, so its times already are steady-clock instants and
// RealTimeOf returns them unchanged.
class SteadyClock final : public TransmitClock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    TimePoint RealTimeOf(TimePoint t) const override { return t; }
};

class ScaledClock final : public TransmitClock {
public:
    explicit ScaledClock(int speed) : m_origin(std::chrono::steady_clock::now()), m_speed(speed) {}
    TimePoint Now() const override
    {
        // Elapsed steady time since construction is multiplied by speed: with speed 10, half a
        // second after creation Now shows origin plus five seconds.
        return m_origin + (std::chrono::steady_clock::now() - m_origin) * m_speed;
    }
    // Inverts Now for waiting: with speed 10, a shown origin plus five seconds maps back to origin
    // plus half a second.
    TimePoint RealTimeOf(TimePoint t) const override { return m_origin + (t - m_origin) / m_speed; }

private:
    TimePoint m_origin;
    int m_speed;
};

// Guards currentClock, which SetTransmitClock may replace while exchanges read it.
std::mutex clockLock;
std::shared_ptr<const TransmitClock> currentClock;

}  // namespace

std::shared_ptr<const TransmitClock> RealTransmitClock()
{
    static const auto real = std::make_shared<const SteadyClock>();
    return real;
}

std::shared_ptr<const TransmitClock> FastTransmitClock(int speed)
{
    // A speed of zero or less becomes 1, so the clock never stops or runs backwards and RealTimeOf
    // never divides by zero.
    return std::make_shared<const ScaledClock>(speed > 0 ? speed : 1);
}

void SetTransmitClock(std::shared_ptr<const TransmitClock> clock)
{
    std::lock_guard guard(clockLock);
    currentClock = std::move(clock);
}

std::shared_ptr<const TransmitClock> CurrentTransmitClock()
{
    std::lock_guard guard(clockLock);
    // Callers keep their own shared pointer, so a later SetTransmitClock does not end a clock an
    // exchange is still using.
    return currentClock ? currentClock : RealTransmitClock();
}

}  // namespace kestrune
