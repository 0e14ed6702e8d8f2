// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <map>
#include <string>

// The rule of line mode: what to do with a device that answers the discovery,
// and when the run is over. It holds no timer and no thread: the loop of the
// command line and the devices page feed it answers, outcomes and the time,
// and do what it says.
namespace kestrune {

class ProvisionRule {
public:
    using Time = std::chrono::steady_clock::time_point;

    struct Settings {
        int retries = 1;      // new starts of a failed device when it answers again
        int until = 0;        // > 0: stop once that many devices succeeded
        int idleSeconds = 0;  // > 0: stop after that long without a new device
        bool batchInUse = false;
    };

    enum class Verdict {
        Start,             // prepare and send the plan now
        InProgress,        // its delivery runs: nothing
        Done,              // succeeded in this run: nothing
        RetriesSpent,      // failed as often as allowed: nothing
        NoBatchRow,        // said and recorded once (reason no-batch-row)
        Skipped,           // skipped before: nothing
        AlreadySucceeded,  // the journal holds a success with the same digests
    };

    enum class Stop { No, Until, Idle };

    explicit ProvisionRule(Settings settings, Time start);

    // A discovery answer of the device. hasBatchRow matters only with a batch.
    Verdict Answer(const std::string& mac, bool hasBatchRow, Time now);
    // After Start, once the device's files are made: whether the journal
    // already holds a success of every kind with the same digests. Start
    // when not, AlreadySucceeded when so (the start is then not counted).
    Verdict Prepared(const std::string& mac, bool succeededWithSameDigests);
    // The final outcome of a started device's delivery (every kind).
    void Finished(const std::string& mac, bool succeeded);
    // Whether the run is over.
    Stop ShouldStop(Time now) const;

    int Started() const { return m_started; }  // devices started at least once
    int Succeeded() const { return m_succeeded; }
    int Running() const { return m_running; }
    // Every device started has, in its last delivery, succeeded.
    bool AllStartedSucceeded() const;

private:
    enum class State { Running, Succeeded, Failed, Skipped };
    struct Device {
        State state = State::Running;
        int attempts = 0;
        bool started = false;
    };
    Settings m_settings;
    Time m_lastNew;
    std::map<std::string, Device> m_devices;
    int m_started = 0;
    int m_succeeded = 0;
    int m_running = 0;
};

const char* VerdictName(ProvisionRule::Verdict verdict);

}  // namespace kestrune
