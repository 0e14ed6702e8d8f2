// SPDX-License-Identifier: Apache-2.0
#include "LedgerShipper.h"

#include <unistd.h>

#include <QString>

#include <csignal>
#include <cstdlib>
#include <utility>

#include "Settings.h"

namespace kestrune::ledger {

namespace {

// The wait between passes after a pass that succeeded.
constexpr auto kIdlePeriod = std::chrono::seconds(1);
// A back-off doubles from this value and is capped at kLastBackOff: 1, 2, 4, 8, 16, 32, 60, 60 s.
constexpr auto kFirstBackOff = std::chrono::seconds(1);
constexpr auto kLastBackOff = std::chrono::seconds(60);

// Turns a database failure into a notice kind; None, Unreachable and any value without its own
// case become Unreachable.
LedgerNotice::Kind NoticeOf(Failure failure)
{
    switch (failure) {
        case Failure::BadUrl:
            return LedgerNotice::Kind::BadUrl;
        case Failure::Refused:
            return LedgerNotice::Kind::Refused;
        case Failure::TimedOut:
            return LedgerNotice::Kind::TimedOut;
        case Failure::Table:
            return LedgerNotice::Kind::Table;
        case Failure::Rejected:
            return LedgerNotice::Kind::Rejected;
        case Failure::None:
        case Failure::Unreachable:
            break;
    }
    return LedgerNotice::Kind::Unreachable;
}

}  // namespace

LedgerConfig ReadLedgerConfig(const std::string& programFolder, const std::string& logFolder)
{
    LedgerConfig config;
    // A non-empty KESTRUNE_LEDGER_URL wins; otherwise the [Ledger] Url setting, trimmed. An empty
    // URL makes LedgerShipper::Start do nothing.
    const char* url = std::getenv("KESTRUNE_LEDGER_URL");
    config.url = url && *url ? std::string(url)
                             : ReadSetting(programFolder, QStringLiteral("Ledger"),
                                           QStringLiteral("Url"), QString())
                                   .trimmed()
                                   .toStdString();
    config.bench =
        ReadSetting(programFolder, QStringLiteral("Ledger"), QStringLiteral("Bench"), QString())
            .trimmed()
            .toStdString();
    // With no Bench setting the host name is used; the buffer is zeroed and one byte short of it
    // is passed, so the name stays NUL-terminated even when cut. If gethostname fails, bench stays
    // empty.
    if (config.bench.empty()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            config.bench = host;
    }
    config.logFolder = logFolder;
    return config;
}

// m_database is built from m_config after the move; this works because the header declares
// m_config before m_database.
LedgerPass::LedgerPass(LedgerConfig config, LedgerNoticeHook hook, const std::atomic<bool>* stop)
    : m_config(std::move(config)),
      m_hook(std::move(hook)),
      m_stop(stop),
      m_database(m_config.url, m_config.timeout, stop)
{
    // Tests stop the program between a batch's confirmation and its position.
    const char* kill = std::getenv("KESTRUNE_LEDGER_TEST_KILL_BEFORE_POSITION");
    // Only a value starting with '1' turns the kill on.
    m_killBeforePosition = kill && *kill == '1';
}

void LedgerPass::Tell(LedgerNotice::Kind kind, const std::string& text)
{
    if (m_hook)
        m_hook(LedgerNotice{kind, text});
}

// Any failure marks the pass in trouble, so Run later tells Recovered, but each kind is told only
// once per LedgerPass; a repeated failure of a told kind only sets the flag again.
void LedgerPass::Problem(Failure failure)
{
    // A failure while stopping neither marks trouble nor reaches the hook.
    if (m_stop && m_stop->load())
        return;  // stopping, not a problem of the server
    const LedgerNotice::Kind kind = NoticeOf(failure);
    m_inTrouble = true;
    if (!m_told.insert(int(kind)).second)
        return;
    // Texts name the server only through the password-free URL; the BadUrl text leaves the URL
    // out.
    const std::string where = UrlWithoutPassword(m_config.url);
    std::string text;
    switch (kind) {
        case LedgerNotice::Kind::BadUrl:
            text =
                "the ledger URL is refused (" + m_database.Error() + "); lines wait in the journal";
            break;
        case LedgerNotice::Kind::Refused:
            text = "the ledger server refused access at " + where + " (" + m_database.Error() +
                   "); lines wait in the journal";
            break;
        case LedgerNotice::Kind::TimedOut:
            text = "the ledger server at " + where + " does not answer; lines wait in the journal";
            break;
        case LedgerNotice::Kind::Table:
            text = "the ledger table cannot take the journal (" + m_database.Error() +
                   "); lines wait in the journal";
            break;
        case LedgerNotice::Kind::Rejected:
            text = "the ledger server refused the lines (" + m_database.Error() +
                   "); lines wait in the journal";
            break;
        default:
            text = "the ledger server at " + where + " cannot be reached (" + m_database.Error() +
                   "); lines wait in the journal";
            break;
    }
    Tell(kind, text);
}

Failure LedgerPass::Run()
{
    // EnsureTable runs on the first pass and again after a Table failure cleared m_tableReady; a
    // success lets later passes skip it.
    if (!m_tableReady) {
        const Failure failure = m_database.EnsureTable();
        if (failure != Failure::None) {
            Problem(failure);
            return failure;
        }
        m_tableReady = true;
    }
    // The first failing day ends the pass, so a newer day is never shipped past an older day that
    // is stuck.
    for (const std::string& day : JournalDays(m_config.logFolder)) {
        const Failure failure = ShipDay(day);
        if (failure != Failure::None) {
            if (failure == Failure::Table)
                m_tableReady = false;  // looked at again on the next pass
            Problem(failure);
            return failure;
        }
        // A stop between days ends the pass early with TimedOut; Problem is not called, and Loop
        // then sees m_stop and ends.
        if (m_stop && m_stop->load())
            return Failure::TimedOut;
    }
    // Recovered is told only after a whole pass succeeded following a problem.
    if (m_inTrouble) {
        m_inTrouble = false;
        Tell(LedgerNotice::Kind::Recovered, "the ledger server takes the journal again");
    }
    return Failure::None;
}

Failure LedgerPass::ShipDay(const std::string& day)
{
    // The position comes from its file on each call, so the file, not memory, says where shipping
    // resumes.
    Position position = ReadPosition(m_config.logFolder, day);
    for (;;) {
        Chunk chunk = ReadChunk(m_config.logFolder, day, position, m_config.batchRows);
        // m_goneDays keeps this notice to one per day for the life of the pass object.
        if (chunk.missing) {
            // The day folder went away under us: nothing left to send from it.
            if (m_goneDays.insert(day).second)
                Tell(LedgerNotice::Kind::DayGone,
                     JournalPath(m_config.logFolder, day) + ": gone before it was shipped");
            return Failure::None;
        }
        if (chunk.end.offset == position.offset)
            return Failure::None;
        std::vector<uint64_t> refused;
        // Insert gets only valid rows and fills refused with line numbers; on failure the position
        // file is untouched, so the next pass reads and sends the same chunk again.
        const Failure failure = m_database.Insert(m_config.bench, day, chunk.rows, refused);
        if (failure != Failure::None)
            return failure;
        // Killed after the server confirmed but before the position moves, so the next run resends
        // a batch already stored.
        if (m_killBeforePosition)
            ::raise(SIGKILL);
        for (const std::string& text : chunk.refused)
            Tell(LedgerNotice::Kind::BadLine, text + "; skipped");
        for (uint64_t line : refused)
            Tell(LedgerNotice::Kind::BadLine, JournalPath(m_config.logFolder, day) + ":" +
                                                  std::to_string(line) +
                                                  ": refused by the server; skipped");
        // The new position also covers lines refused here or by the server, so they are skipped
        // from now on.
        if (!WritePosition(m_config.logFolder, day, chunk.end)) {
            // Shipped but not noted: the next pass sends these again and the
            // unique key keeps them once.
            if (m_goneDays.insert(day).second)
                Tell(LedgerNotice::Kind::DayGone,
                     JournalPath(m_config.logFolder, day) + ": its position cannot be written");
            return Failure::None;
        }
        // Rows sent minus those the server refused; rows already stored, which Insert leaves as
        // they are, still count.
        m_shipped += chunk.rows.size() - refused.size();
        position = chunk.end;
    }
}

LedgerShipper::LedgerShipper(LedgerConfig config, LedgerNoticeHook hook)
    : m_config(std::move(config)), m_hook(std::move(hook))
{
}

LedgerShipper::~LedgerShipper()
{
    Stop();
}

void LedgerShipper::Start()
{
    // A second Start while the thread runs, or a Start with no URL, does nothing.
    if (m_thread.joinable() || m_config.url.empty())
        return;
    // Cleared so the shipper can be started again after Stop.
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
}

void LedgerShipper::Stop()
{
    {
        std::lock_guard guard(m_lock);
        // Set under m_lock so a Loop that has just tested its predicate cannot miss the notify;
        // the atomic also reaches LedgerDatabase's waits through LedgerPass.
        m_stop = true;
    }
    m_wake.notify_all();
    // Without a running thread Stop only sets the flag, which Start clears again.
    if (m_thread.joinable())
        m_thread.join();
}

void LedgerShipper::Nudge()
{
    {
        std::lock_guard guard(m_lock);
        m_nudged = true;
    }
    m_wake.notify_all();
}

void LedgerShipper::Loop()
{
    // The pass lives on the shipper thread for the whole run, so the once-per-run notices, table
    // readiness and shipped count carry over between passes.
    LedgerPass pass(m_config, m_hook, &m_stop);
    std::chrono::steady_clock::duration backOff = kFirstBackOff;
    while (!m_stop) {
        const Failure failure = pass.Run();
        // Published in the atomic so Shipped() can be read from other threads.
        m_shipped = pass.Shipped();
        std::chrono::steady_clock::duration wait = kIdlePeriod;
        if (failure == Failure::None) {
            backOff = kFirstBackOff;
        } else {
            wait = backOff;
            backOff = std::min<std::chrono::steady_clock::duration>(backOff * 2, kLastBackOff);
        }
        std::unique_lock guard(m_lock);
        // A nudge does not cut a back-off short: the server is given its time.
        m_wake.wait_for(guard, wait,
                        [&] { return m_stop.load() || (failure == Failure::None && m_nudged); });
        // A nudge that came during a back-off is dropped here; the pass that follows reads every
        // whole line past each position anyway.
        m_nudged = false;
    }
}

// Looks only at the journal and position files, never at the database, so it works with the server
// down.
std::vector<std::pair<std::string, uint64_t>> PendingByDay(const std::string& logFolder)
{
    std::vector<std::pair<std::string, uint64_t>> pending;
    for (const std::string& day : JournalDays(logFolder))
        if (const uint64_t lines = PendingLines(logFolder, day))
            pending.emplace_back(day, lines);
    return pending;
}

}  // namespace kestrune::ledger
