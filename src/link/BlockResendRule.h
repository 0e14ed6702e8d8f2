// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>

// When a block is sent, sent again and given up, as a rule over the time
// since its first send: sent at once, again a second after its last send
// while it has no acknowledgement (five sends at most), and given up five
// seconds after the first send. The sender asks the rule whenever it wakes;
// frames that do not acknowledge the block never move these times. A sender
// that wakes late sends once and counts the next second from then: catching
// up would fire the owed sends back to back at a device that is busy already.
namespace kestrune {

inline constexpr int kBlockSends = 5;  // a block is sent at most this often
inline constexpr auto kResendAfter = std::chrono::seconds(1);
// A block fails this long after its first send without its acknowledgement.
inline constexpr auto kBlockTimeout = std::chrono::seconds(5);

class BlockResendRule {
public:
    using Duration = std::chrono::nanoseconds;

    enum class Action {
        Send,    // send the block now (then ask again)
        Wait,    // wait for the acknowledgement until WakeAt
        GiveUp,  // the block has failed
    };
    struct Step {
        Action action;
        Duration wakeAt;  // since the first send; meaningful for Wait
    };

    // The step at this time since the first send (the first call is at 0).
    Step Next(Duration sinceFirstSend);
    // The last send left the sender only at this time (since the first send):
    // the next one is counted from then, so a send held up on its way out
    // does not bring the next one closer.
    void SentAt(Duration sinceFirstSend);
    int Sends() const { return m_sends; }

private:
    int m_sends = 0;
    Duration m_lastSend{0};
};

}  // namespace kestrune
