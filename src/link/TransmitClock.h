// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <memory>

// The time the transfer engine's resend rule runs on. The real one is the
// steady clock; a test may run it faster, so that a block's five seconds of
// giving up pass in a fraction of that while every send and every
// acknowledgement still goes over the wire.
namespace kestrune {

class TransmitClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~TransmitClock() = default;
    virtual TimePoint Now() const = 0;
    // The steady-clock instant at which this clock shows t, for waiting.
    virtual TimePoint RealTimeOf(TimePoint t) const = 0;
};

// The steady clock itself.
std::shared_ptr<const TransmitClock> RealTransmitClock();
// A clock that runs `speed` times faster than the steady clock from now on.
std::shared_ptr<const TransmitClock> FastTransmitClock(int speed);

// The clock new block exchanges run on (the real one unless set); an empty
// pointer restores the real one.
void SetTransmitClock(std::shared_ptr<const TransmitClock> clock);
std::shared_ptr<const TransmitClock> CurrentTransmitClock();

}  // namespace kestrune
