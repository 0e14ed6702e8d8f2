// SPDX-License-Identifier: Apache-2.0
#include "ProvisionRule.h"

namespace kestrune {

// Tracks line-mode devices by MAC and decides what each discovery answer means. Each delivery
// follows the order Answer, then Prepared (only after Start), then Finished with the outcome;
// Prepared and Finished ignore any MAC that is not in the Running state. m_running equals the
// number of devices in Running and feeds the idle check. m_started and m_succeeded each count a
// device at most once. m_lastNew starts at the construction time and moves to the time of every
// MAC first seen. ShouldStop reads these counters and that time.
ProvisionRule::ProvisionRule(Settings settings, Time start) : m_settings(settings), m_lastNew(start)
{
}

ProvisionRule::Verdict ProvisionRule::Answer(const std::string& mac, bool hasBatchRow, Time now)
{
    const auto found = m_devices.find(mac);
    if (found == m_devices.end()) {
        m_lastNew = now;
        Device& device = m_devices[mac];
        // A device without its row is said once; it stays skipped for the run,
        // as the sheet does not change under it.
        if (m_settings.batchInUse && !hasBatchRow) {
            device.state = State::Skipped;
            return Verdict::NoBatchRow;
        }
        device.attempts = 1;
        ++m_running;
        return Verdict::Start;
    }
    Device& device = found->second;
    switch (device.state) {
        case State::Running:
            return Verdict::InProgress;
        case State::Succeeded:
            return device.started ? Verdict::Done : Verdict::Skipped;
        case State::Skipped:
            return Verdict::Skipped;
        case State::Failed:
            break;
    }
    if (device.attempts > m_settings.retries)
        return Verdict::RetriesSpent;
    ++device.attempts;
    device.state = State::Running;
    ++m_running;
    return Verdict::Start;
}

ProvisionRule::Verdict ProvisionRule::Prepared(const std::string& mac,
                                               bool succeededWithSameDigests)
{
    const auto found = m_devices.find(mac);
    if (found == m_devices.end() || found->second.state != State::Running)
        return Verdict::Skipped;
    Device& device = found->second;
    // A retry is sent whatever an earlier run did: it failed in this one.
    if (succeededWithSameDigests && !device.started) {
        device.state = State::Succeeded;
        --m_running;
        return Verdict::AlreadySucceeded;
    }
    if (!device.started) {
        device.started = true;
        ++m_started;
    }
    return Verdict::Start;
}

void ProvisionRule::Finished(const std::string& mac, bool succeeded)
{
    const auto found = m_devices.find(mac);
    if (found == m_devices.end() || found->second.state != State::Running)
        return;
    found->second.state = succeeded ? State::Succeeded : State::Failed;
    --m_running;
    m_succeeded += succeeded ? 1 : 0;
}

ProvisionRule::Stop ProvisionRule::ShouldStop(Time now) const
{
    if (m_settings.until > 0 && m_succeeded >= m_settings.until)
        return Stop::Until;
    // Idle counts from the last new device, and never while one is delivered.
    if (m_settings.idleSeconds > 0 && m_running == 0 &&
        now - m_lastNew >= std::chrono::seconds(m_settings.idleSeconds))
        return Stop::Idle;
    return Stop::No;
}

bool ProvisionRule::AllStartedSucceeded() const
{
    for (const auto& [mac, device] : m_devices)
        if (device.started && device.state != State::Succeeded)
            return false;
    return true;
}

const char* VerdictName(ProvisionRule::Verdict verdict)
{
    switch (verdict) {
        case ProvisionRule::Verdict::Start:
            return "start";
        case ProvisionRule::Verdict::InProgress:
            return "in-progress";
        case ProvisionRule::Verdict::Done:
            return "done";
        case ProvisionRule::Verdict::RetriesSpent:
            return "retries-spent";
        case ProvisionRule::Verdict::NoBatchRow:
            return "no-batch-row";
        case ProvisionRule::Verdict::Skipped:
            return "skipped";
        case ProvisionRule::Verdict::AlreadySucceeded:
            break;
    }
    return "already-succeeded";
}

}  // namespace kestrune
