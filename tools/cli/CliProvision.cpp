// SPDX-License-Identifier: Apache-2.0
#include "CliProvision.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "AcTransmitManage.h"
#include "CSqlManagement.h"
#include "CliDeliver.h"
#include "CliRun.h"
#include "CliScan.h"
#include "LineDelivery.h"
#include "OutcomeJournal.h"
#include "TransmitEngine.h"

namespace kestrune::cli {

namespace {

using Clock = std::chrono::steady_clock;

// What a deliverance still running gets after Ctrl+C before it is recorded
// "interrupted": the whole exit stays within two seconds.
constexpr auto kInterruptGrace = std::chrono::milliseconds(1400);
constexpr auto kPollPeriod = std::chrono::milliseconds(20);

// Notices and progress go to standard error with the program's prefix, so standard output carries
// only outcome lines.
void Say(const std::string& text)
{
    std::fprintf(stderr, "kestrune-cli: %s\n", text.c_str());
}

// The discovery answers the manage thread tells, for the loop's thread.
class AnswerQueue {
public:
    // Called from the manage thread's answer hook. The lock is released before the notify, so the
    // woken loop thread does not block on it at once.
    void Push(const std::string& mac)
    {
        {
            std::lock_guard guard(m_lock);
            m_macs.push_back(mac);
        }
        m_ready.notify_one();
    }
    // Waits up to wait for at least one MAC, then hands over every queued MAC at once and leaves
    // the queue empty. On timeout it returns an empty deque. Repeated MACs are kept as they came.
    std::deque<std::string> Take(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_lock);
        m_ready.wait_for(lock, wait, [this] { return !m_macs.empty(); });
        std::deque<std::string> taken;
        taken.swap(m_macs);
        return taken;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::string> m_macs;
};

// With --json the line is the journal's JSON form with the current origin. Otherwise it is "MAC
// kind success|failure reason". The flush lets a reading pipe see each outcome as it happens.
void PrintOutcome(const CliOptions& options, const OutcomeRecord& record)
{
    if (options.json) {
        std::fputs(OutcomeJsonLine(record, CurrentJournalOrigin()).c_str(), stdout);
    } else {
        std::printf("%s %s %s %s\n", record.mac.c_str(), OutcomeKindName(record.kind),
                    record.Succeeded() ? "success" : "failure", OutcomeReasonName(record.reason));
    }
    std::fflush(stdout);
}

// Only Outcome and NoBatchRow events write to standard output; every other kind is a notice on
// standard error.
void Report(const CliOptions& options, const std::vector<LineDelivery::Event>& events)
{
    using Kind = LineDelivery::Event::Kind;
    for (const LineDelivery::Event& event : events) {
        switch (event.kind) {
            case Kind::Started:
                Say(event.mac + ": started");
                break;
            case Kind::Outcome:
                PrintOutcome(options, event.record);
                break;
            case Kind::NoBatchRow:
                Say("no batch row for MAC " + event.mac + ": skipped");
                PrintOutcome(options, event.record);
                break;
            case Kind::AlreadySucceeded:
                Say(event.mac + ": already succeeded today with the same payloads: skipped");
                break;
            case Kind::Refused:
                // The note is added in parentheses only when it is non-empty.
                Say(event.mac + ": not started" +
                    (event.note.isEmpty() ? "" : " (" + event.note.toStdString() + ")"));
                break;
        }
    }
}

// Files, anti-theft text, logo and config are checked in this order. The first failure returns
// false before the adapter is opened. The logo path is copied even when it is empty.
bool BuildPlan(const CliOptions& options, LinePlan& line)
{
    if (!CheckDeliveryFiles(options))
        return false;
    if (!options.antiTheft.empty() && !LoadAntiTheft(options.antiTheft, line.plan.antiTheftText))
        return false;
    if (!options.logo.empty() && !CheckLogo(options.logo))
        return false;
    line.plan.logoPath = options.logo;
    if (!options.config.empty() && !PlanConfigFile(options, line.plan, line.templ))
        return false;
    line.batchPath = options.batch;
    return true;
}

}  // namespace

int Provision(const CliOptions& options, const std::function<void()>& beforeQuickExit)
{
    LinePlan linePlan;
    if (!BuildPlan(options, linePlan))
        return 2;
    // The scan outcome is not used here; only the adapter's opening counts.
    ScanOutcome unused;
    if (!OpenAdapter(options.interface, unused))
        return 2;

    AcTransmitManage* manage = AcTransmitManage::Instance();
    CSqlManagement* sql = CSqlManagement::GetInstance();
    // Both the in-memory device table and the database start empty, so devices from before this
    // run do not count.
    manage->ClearDeviceTable();
    sql->DeleteAllDevices();

    ProvisionRule::Settings settings;
    settings.retries = options.retries;
    settings.until = options.until;
    settings.idleSeconds = options.idleSeconds;
    settings.batchInUse = !options.batch.empty();
    // StartTransmitThread is how the line starts each delivery.
    LineDelivery line(sql, linePlan, settings, StartTransmitThread, Clock::now());
    QString note;
    // When Begin gives no note, a fixed text about the batch file's format is said instead.
    if (!line.Begin(note)) {
        Say(options.batch + ": " +
            (note.isEmpty() ? std::string("Obtaining excel format information is incorrect!")
                            : note.toStdString()));
        return 2;
    }

    AnswerQueue answers;
    // The hook captures answers by reference, so it is cleared at the end of the loop before
    // answers goes out of scope.
    manage->SetAnswerHook([&answers](const std::string& mac) { answers.Push(mac); });

    const auto interval = std::chrono::seconds(options.intervalSeconds);
    auto nextBroadcast = Clock::now();
    std::string lastProgress;
    bool stopping = false;  // --until reached: no new starts, the running ones end
    std::vector<LineDelivery::Event> events;
    while (!Interrupted()) {
        auto now = Clock::now();
        if (!stopping && now >= nextBroadcast) {
            if (!manage->BroadcastDiscover())
                Say("the discovery request could not be sent");
            // This keeps a fixed cadence. If the loop fell behind, e.g. next at 4 s, interval 2 s,
            // now at 7 s, then 6 is still past, so next becomes 9. Missed broadcasts are skipped
            // rather than sent in a burst.
            nextBroadcast += interval;
            if (nextBroadcast < now)
                nextBroadcast = now + interval;
        }
        // The wait is at most kPollPeriod and ends no later than the next broadcast. When a
        // broadcast is overdue it is negative, and it is clamped to zero below.
        const auto wait = std::min<Clock::duration>(kPollPeriod, nextBroadcast - now);
        const std::deque<std::string> macs =
            answers.Take(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::max<Clock::duration>(wait, Clock::duration::zero())));
        now = Clock::now();
        events.clear();
        // After --until is reached, answers are still drained but ignored, so no new device
        // starts.
        if (!stopping)
            for (const std::string& mac : macs)
                line.Answer(mac, now, events);
        // Poll gathers what the running deliveries did since the last pass.
        line.Poll(now, events);
        Report(options, events);

        const ProvisionRule& rule = line.Rule();
        const std::string progress = std::to_string(rule.Started()) + " started, " +
                                     std::to_string(rule.Succeeded()) + " succeeded, " +
                                     std::to_string(rule.Running()) + " running";
        // Progress is said only when one of the three counts changes.
        if (progress != lastProgress) {
            Say(progress);
            lastProgress = progress;
        }
        const ProvisionRule::Stop stop = rule.ShouldStop(now);
        // Until only sets stopping, once; the loop goes on until the running deliveries reach
        // zero.
        if (stop == ProvisionRule::Stop::Until && !stopping) {
            Say(std::to_string(options.until) + " devices succeeded: ending");
            stopping = true;
        }
        // Idle ends the loop at once.
        if (stop == ProvisionRule::Stop::Idle) {
            Say("no new device for " + std::to_string(options.idleSeconds) + " s: ending");
            break;
        }
        if (stopping && rule.Running() == 0)
            break;
    }
    manage->SetAnswerHook({});

    const bool interrupted = Interrupted();
    if (interrupted) {
        // What runs gets a moment to end; the rest is recorded as interrupted.
        const auto deadline = Clock::now() + kInterruptGrace;
        // Each pass sleeps one poll period and reports what ended, for up to kInterruptGrace.
        while (line.Rule().Running() > 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(kPollPeriod);
            events.clear();
            line.Poll(Clock::now(), events);
            Report(options, events);
        }
        events.clear();
        // Whatever still runs after the grace is handed to Interrupt.
        line.Interrupt(events);
        Report(options, events);
    }
    const ProvisionRule& rule = line.Rule();
    std::fprintf(stderr, "kestrune-cli: %d devices started, %d succeeded%s\n", rule.Started(),
                 rule.Succeeded(), interrupted ? ", interrupted" : "");
    std::fflush(stdout);
    std::fflush(stderr);
    // Workers get 100 ms after an interrupt and 5 s otherwise. When they do not end in that time,
    // the process leaves without running destructors.
    if (RunningTransmitThreads() > 0 &&
        !WaitTransmitThreadsEnded(interrupted ? std::chrono::milliseconds(100)
                                              : std::chrono::milliseconds(5000))) {
        // A worker still holds the adapter: leave without tearing down what
        // it uses.
        if (beforeQuickExit)
            beforeQuickExit();
        // _Exit skips destructors and atexit handlers; the flushes above keep buffered output from
        // being lost.
        std::_Exit(interrupted ? kInterruptedExit : (rule.AllStartedSucceeded() ? 0 : 1));
    }
    if (interrupted)
        return kInterruptedExit;
    // Exit code 1 when any started device did not succeed; 0 also when none started, as far as
    // AllStartedSucceeded allows.
    return rule.AllStartedSucceeded() ? 0 : 1;
}

}  // namespace kestrune::cli
