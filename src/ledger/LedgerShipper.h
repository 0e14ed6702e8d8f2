// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LedgerDatabase.h"

// Ships the outcome journal to the ledger table. The journal on disk stays the
// source of truth: a day's position file moves only after the server
// confirmed its lines, so a crash ships a batch twice at worst, and the
// table's unique key (bench, day, offset) stores it once.
namespace kestrune::ledger {

struct LedgerConfig {
    std::string url;        // empty: no ledger
    std::string bench;      // the host name unless set
    std::string logFolder;  // "<data folder>/Log/"
    std::chrono::milliseconds timeout{10000};
    size_t batchRows = 1000;
};

// KESTRUNE_LEDGER_URL, else [Ledger] Url= of Setting.ini in the program
// folder; [Ledger] Bench= or the host name; the journals under logFolder
// (the result logs' folder, LogFolder()).
LedgerConfig ReadLedgerConfig(const std::string& programFolder, const std::string& logFolder);

// What the shipper tells the operator. Problems come once per run each;
// Recovered follows a problem when lines go again.
struct LedgerNotice {
    enum class Kind {
        BadUrl,
        Refused,
        Unreachable,
        TimedOut,
        Table,
        Rejected,
        BadLine,
        DayGone,
        Recovered
    };
    Kind kind;
    std::string text;  // English, password-free, naming the file and line where there is one
};
using LedgerNoticeHook = std::function<void(const LedgerNotice&)>;

// One pass over the journal: connects, makes the table when missing and
// ships every whole line past each day's position, oldest day first.
class LedgerPass {
public:
    LedgerPass(LedgerConfig config, LedgerNoticeHook hook, const std::atomic<bool>* stop = nullptr);
    // None when nothing whole is left to ship.
    Failure Run();
    // Lines shipped by this object so far.
    uint64_t Shipped() const { return m_shipped; }
    LedgerDatabase& Database() { return m_database; }

private:
    Failure ShipDay(const std::string& day);
    void Tell(LedgerNotice::Kind kind, const std::string& text);
    void Problem(Failure failure);

    LedgerConfig m_config;
    LedgerNoticeHook m_hook;
    const std::atomic<bool>* m_stop;
    LedgerDatabase m_database;
    bool m_tableReady = false;
    bool m_inTrouble = false;
    std::set<int> m_told;  // problems told this run
    std::set<std::string> m_goneDays;
    uint64_t m_shipped = 0;
    bool m_killBeforePosition = false;
};

// The shipper thread: a pass whenever the journal may have grown (nudged, or
// every second), and after a failure again in 1 s, 2 s, 4 s ... up to 60 s.
// It never waits on the caller's thread; Stop() ends a wait on a silent
// server within a tenth of a second.
class LedgerShipper {
public:
    LedgerShipper(LedgerConfig config, LedgerNoticeHook hook);
    ~LedgerShipper();
    LedgerShipper(const LedgerShipper&) = delete;
    LedgerShipper& operator=(const LedgerShipper&) = delete;

    void Start();
    void Stop();
    // A new journal line was written: look now rather than at the next tick.
    void Nudge();
    uint64_t Shipped() const { return m_shipped.load(); }

private:
    void Loop();

    LedgerConfig m_config;
    LedgerNoticeHook m_hook;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_shipped{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_nudged = false;
    std::thread m_thread;
};

// Lines waiting per day (days with none left out), oldest first.
std::vector<std::pair<std::string, uint64_t>> PendingByDay(const std::string& logFolder);

}  // namespace kestrune::ledger
