// SPDX-License-Identifier: Apache-2.0
// Line mode's rule: answers, outcomes and the clock in, verdicts out.
#include <gtest/gtest.h>

#include "ProvisionRule.h"

using namespace kestrune;
using namespace std::chrono_literals;
using Verdict = ProvisionRule::Verdict;
using Stop = ProvisionRule::Stop;

namespace {

// One event of a run: a device's answer (expecting a verdict), its files made
// (expecting a verdict), or its outcome.
struct Event {
    // The kind picks the rule method the loop calls: Answer and Prepared return a verdict that is
    // compared with expected, while Finished only reports an outcome and nothing is compared.
    enum Kind { Answer, Prepared, Finished } kind;
    const char* mac;
    bool flag;  // Answer: has a batch row; Prepared: journal success; Finished: succeeded
    // Start is the default so Finished events can leave it out; the loop never reads it for them.
    Verdict expected = Verdict::Start;
};

// Three device addresses used as keys for the rule's per-device state; naming the same address
// again is how a table revisits a device.
constexpr const char* A = "02:00:00:00:00:0A";
constexpr const char* B = "02:00:00:00:00:0B";
constexpr const char* C = "02:00:00:00:00:0C";

struct Table {
    const char* name;
    ProvisionRule::Settings settings;
    std::vector<Event> events;
    // The retry tables expect started to be 1 although A gets Start two or three times, so
    // Started() is not a count of Start verdicts.
    int started, succeeded;
    // In the table without a batch, A is prepared but never finished and allSucceeded is false, so
    // a started device with no success outcome keeps it false.
    bool allSucceeded;
};

}  // namespace

TEST(ProvisionRuleTest, VerdictsOfRuns)
{
    // Default settings: the tables show one retry after a failure and the batch row being ignored.
    const ProvisionRule::Settings plain{};
    ProvisionRule::Settings batch{};
    batch.batchInUse = true;
    ProvisionRule::Settings twoRetries{};
    // With two retries a failing device gets Start three times before RetriesSpent.
    twoRetries.retries = 2;
    const std::vector<Table> tables = {
        {"started once, never again while running or after success",
         plain,
         {{Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, false, Verdict::Start},
          {Event::Answer, A, true, Verdict::InProgress},
          {Event::Finished, A, true},
          {Event::Answer, A, true, Verdict::Done},
          {Event::Answer, A, true, Verdict::Done}},
         1,
         1,
         true},
        {"a failure is retried once by default, then left",
         plain,
         {{Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, false, Verdict::Start},
          {Event::Finished, A, false},
          {Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, false, Verdict::Start},
          {Event::Finished, A, false},
          {Event::Answer, A, true, Verdict::RetriesSpent}},
         1,
         0,
         false},
        {"a retry that succeeds makes the run good",
         plain,
         {{Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, false, Verdict::Start},
          {Event::Finished, A, false},
          {Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, true, Verdict::Start},  // a retry ignores older successes
          {Event::Finished, A, true},
          {Event::Answer, A, true, Verdict::Done}},
         1,
         1,
         true},
        {"--retries 2 starts three times",
         twoRetries,
         {{Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, false, Verdict::Start},
          {Event::Finished, A, false},
          {Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, false, Verdict::Start},
          {Event::Finished, A, false},
          {Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, false, Verdict::Start},
          {Event::Finished, A, false},
          {Event::Answer, A, true, Verdict::RetriesSpent}},
         1,
         0,
         false},
        {"the journal's success with the same digests is not sent again",
         plain,
         {{Event::Answer, A, true, Verdict::Start},
          {Event::Prepared, A, true, Verdict::AlreadySucceeded},
          {Event::Answer, A, true, Verdict::Skipped},
          {Event::Answer, B, true, Verdict::Start},
          {Event::Prepared, B, false, Verdict::Start},
          {Event::Finished, B, true}},
         1,
         1,
         true},
        {"no batch row: said once, never started, the run stays good",
         batch,
         {{Event::Answer, A, false, Verdict::NoBatchRow},
          {Event::Answer, A, false, Verdict::Skipped},
          {Event::Answer, B, true, Verdict::Start},
          {Event::Prepared, B, false, Verdict::Start},
          {Event::Finished, B, true}},
         1,
         1,
         true},
        {"without a batch the row does not matter",
         plain,
         {{Event::Answer, A, false, Verdict::Start}, {Event::Prepared, A, false, Verdict::Start}},
         1,
         0,
         false},
        {"a late outcome of a device not running changes nothing",
         plain,
         {{Event::Finished, C, false},
          {Event::Answer, C, true, Verdict::Start},
          {Event::Prepared, C, false, Verdict::Start},
          {Event::Finished, C, true},
          {Event::Finished, C, false},
          {Event::Answer, C, true, Verdict::Done}},
         1,
         1,
         true},
    };
    for (const Table& table : tables) {
        SCOPED_TRACE(table.name);
        // A fresh rule per table, so no device state carries over; the start time is a default
        // Time, which does not matter here because ShouldStop is never called.
        ProvisionRule rule(table.settings, {});
        for (size_t i = 0; i < table.events.size(); ++i) {
            SCOPED_TRACE(i);
            const Event& e = table.events[i];
            // Answer's third argument, the time of the answer, is a default Time too.
            if (e.kind == Event::Answer)
                EXPECT_EQ(VerdictName(e.expected), VerdictName(rule.Answer(e.mac, e.flag, {})));
            else if (e.kind == Event::Prepared)
                EXPECT_EQ(VerdictName(e.expected), VerdictName(rule.Prepared(e.mac, e.flag)));
            else
                rule.Finished(e.mac, e.flag);
        }
        // The counts are checked only after every event of the table has been fed.
        EXPECT_EQ(table.started, rule.Started());
        EXPECT_EQ(table.succeeded, rule.Succeeded());
        EXPECT_EQ(table.allSucceeded, rule.AllStartedSucceeded());
    }
}

TEST(ProvisionRuleTest, StopsAtUntilOrAfterIdleWithNothingRunning)
{
    const ProvisionRule::Time t0{};
    {
        ProvisionRule::Settings settings;
        // Two devices are started and both succeed; one success is not enough even an hour later,
        // so Until depends on the outcomes, not on the clock.
        settings.until = 2;
        ProvisionRule rule(settings, t0);
        for (const char* mac : {A, B}) {
            rule.Answer(mac, true, t0);
            rule.Prepared(mac, false);
        }
        rule.Finished(A, true);
        EXPECT_EQ(Stop::No, rule.ShouldStop(t0 + 1h));
        rule.Finished(B, true);
        // Called with t0 itself, which shows that elapsed time plays no part in Until.
        EXPECT_EQ(Stop::Until, rule.ShouldStop(t0));
    }
    {
        ProvisionRule::Settings settings;
        // An idle stop comes after 10 seconds in which no new device answers and none is running.
        settings.idleSeconds = 10;
        ProvisionRule rule(settings, t0);
        // 9 seconds since the rule was made at t0 is still below the 10.
        EXPECT_EQ(Stop::No, rule.ShouldStop(t0 + 9s));
        // A new device starts the idle time afresh; a known one does not.
        rule.Answer(A, true, t0 + 9s);
        rule.Prepared(A, false);
        rule.Answer(A, true, t0 + 15s);
        // Never while a delivery runs.
        EXPECT_EQ(Stop::No, rule.ShouldStop(t0 + 30s));
        rule.Finished(A, false);
        // Idle is measured from A's first answer at 9s, not its repeat at 15s: 18s is 9 seconds
        // after it and gives No, 19s is 10 seconds and gives Idle, so reaching exactly idleSeconds
        // is enough.
        EXPECT_EQ(Stop::No, rule.ShouldStop(t0 + 18s));
        EXPECT_EQ(Stop::Idle, rule.ShouldStop(t0 + 19s));
        // A device skipped for its missing row is still a new device.
        ProvisionRule::Settings batch = settings;
        batch.batchInUse = true;
        ProvisionRule skipped(batch, t0);
        // With a batch in use, an answer with no row gives NoBatchRow.
        EXPECT_EQ(Verdict::NoBatchRow, skipped.Answer(B, false, t0 + 5s));
        // B's answer at 5s restarts the idle time: 14s is 9 seconds later and 15s is 10.
        EXPECT_EQ(Stop::No, skipped.ShouldStop(t0 + 14s));
        EXPECT_EQ(Stop::Idle, skipped.ShouldStop(t0 + 15s));
    }
    {
        ProvisionRule rule({}, t0);
        EXPECT_EQ(Stop::No, rule.ShouldStop(t0 + 24h));  // neither set: until Ctrl+C
    }
}
