// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BlockResendRule.h"
#include "TransmitClock.h"

using namespace kestrune;
using namespace std::chrono_literals;
using Action = BlockResendRule::Action;

namespace {

// Asks the rule at each time (ms since the first send) until it says wait or
// give up, and writes what it said: 'S' send, '.' wait, 'X' give up; a wait
// is followed by its wake time in ms, as in ".1000".
std::string RunAt(const std::vector<int>& times)
{
    BlockResendRule rule;
    std::string said;
    for (int ms : times) {
        for (;;) {
            const BlockResendRule::Step step = rule.Next(std::chrono::milliseconds(ms));
            if (step.action == Action::Send) {
                said += 'S';
                continue;
            }
            if (step.action == Action::GiveUp) {
                said += 'X';
            } else {
                said +=
                    '.' +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(step.wakeAt).count());
            }
            said += ' ';
            break;
        }
    }
    return said;
}

}  // namespace

TEST(ResendRule, SendsWaitsAndGivesUp)
{
    struct Case {
        const char* what;
        std::vector<int> times;
        std::string said;
    };
    const Case cases[] = {
        {"a silent device: five sends a second apart, then give up at five seconds",
         {0, 1000, 2000, 3000, 4000, 5000},
         "S.1000 S.2000 S.3000 S.4000 S.5000 X "},
        {"frames that do not acknowledge wake the sender early and change nothing",
         {0, 3, 400, 999, 1000, 1001, 1500},
         "S.1000 .1000 .1000 .1000 S.2000 .2000 .2000 "},
        {"a sender that wakes late sends once and counts the next second from then",
         {0, 3500, 4200, 4500, 5000},
         "S.1000 S.4500 .4500 S.5000 X "},
        {"each late wake moves every later send",
         {0, 1200, 2200, 3300, 4300, 5000},
         "S.1000 S.2200 S.3200 S.4300 S.5000 X "},
        {"no send at or after five seconds, however late the sender woke", {0, 6000}, "S.1000 X "},
        {"after the fifth send only the give-up time is left",
         {0, 1000, 2000, 3000, 4000, 4500, 4999},
         "S.1000 S.2000 S.3000 S.4000 S.5000 .5000 .5000 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.said, RunAt(c.times)) << c.what;
}

TEST(ResendRule, ASendHeldUpOnItsWayOutMovesTheNextOne)
{
    BlockResendRule rule;
    EXPECT_EQ(Action::Send, rule.Next(0ms).action);
    rule.SentAt(300ms);  // the frame left the sender only now
    const BlockResendRule::Step waiting = rule.Next(1000ms);
    EXPECT_EQ(Action::Wait, waiting.action);
    EXPECT_EQ(1300ms, waiting.wakeAt);
    EXPECT_EQ(Action::Send, rule.Next(1300ms).action);
    rule.SentAt(1250ms);  // an earlier time never moves the count back
    EXPECT_EQ(2300ms, rule.Next(1400ms).wakeAt);
}

TEST(ResendRule, FastClockRunsAheadAndMapsBackToRealTime)
{
    const auto fast = FastTransmitClock(10);
    const auto start = fast->Now();
    // Five seconds on the fast clock are half a second of real waiting.
    const auto real = fast->RealTimeOf(start + 5s) - fast->RealTimeOf(start);
    EXPECT_EQ(500ms, std::chrono::duration_cast<std::chrono::milliseconds>(real));
    const auto realClock = RealTransmitClock();
    const auto t = realClock->Now();
    EXPECT_EQ(t, realClock->RealTimeOf(t));
    SetTransmitClock(fast);
    EXPECT_EQ(fast, CurrentTransmitClock());
    SetTransmitClock(nullptr);
    EXPECT_EQ(realClock, CurrentTransmitClock());
}
