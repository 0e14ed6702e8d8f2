// SPDX-License-Identifier: Apache-2.0
#include "CliLedger.h"

#include <atomic>
#include <cstdio>

#include "LedgerShipper.h"
#include "ProgramFolder.h"

namespace kestrune::cli {

using namespace kestrune::ledger;

namespace {

// Hook for LedgerPass notices: writes each notice's text to standard error with the program
// prefix, leaving out notices of kind Recovered.
void PrintNotice(const LedgerNotice& notice)
{
    if (notice.kind != LedgerNotice::Kind::Recovered)
        std::fprintf(stderr, "kestrune-cli: ledger: %s\n", notice.text.c_str());
}

// Adds up the line counts PendingByDay reports for every day in the log folder; 0 when no day is
// listed. Only the sync branch uses it, to decide its exit code.
uint64_t PendingTotal(const LedgerConfig& config)
{
    uint64_t total = 0;
    for (const auto& [day, lines] : PendingByDay(config.logFolder))
        total += lines;
    return total;
}

}  // namespace

int RunLedger(const std::string& action)
{
    const LedgerConfig config = ReadLedgerConfig(ProgramFolder(), LogFolder());
    // An empty URL means no ledger is configured, so nothing is attempted and the exit code is 2.
    if (config.url.empty()) {
        std::fprintf(stderr,
                     "kestrune-cli: no ledger configured (KESTRUNE_LEDGER_URL, or [Ledger] Url= "
                     "in %sSetting.ini)\n",
                     ProgramFolder().c_str());
        return 2;
    }
    LedgerPass pass(config, PrintNotice);
    if (action == "status") {
        // status tries a connection first, then prints the URL, bench, reachability and pending
        // days; its exit code follows only the connection, not how much is waiting.
        const Failure failure = pass.Database().Connect();
        std::printf("url\t%s\nbench\t%s\n", UrlWithoutPassword(config.url).c_str(),
                    config.bench.c_str());
        if (failure == Failure::None)
            std::printf("server\treachable\n");
        else
            std::printf("server\tnot reachable: %s\n", pass.Database().Error().c_str());
        for (const auto& [day, lines] : PendingByDay(config.logFolder))
            std::printf("pending\t%s\t%llu\n", day.c_str(), static_cast<unsigned long long>(lines));
        return failure == Failure::None ? 0 : 1;
    }
    if (action == "init") {
        if (pass.Database().EnsureTable() != Failure::None) {
            std::fprintf(stderr, "kestrune-cli: ledger: %s\n", pass.Database().Error().c_str());
            return 1;
        }
        std::printf("table %s ready at %s\n", kTableName, UrlWithoutPassword(config.url).c_str());
        return 0;
    }
    // Any action other than status and init runs a sync pass, since CheckLedger lets only sync
    // reach here. Exit 0 needs no failure and nothing left waiting: 40 shipped with 3 left gives
    // 1.
    const Failure failure = pass.Run();
    const uint64_t left = PendingTotal(config);
    std::printf("shipped %llu lines, %llu waiting\n",
                static_cast<unsigned long long>(pass.Shipped()),
                static_cast<unsigned long long>(left));
    return failure == Failure::None && left == 0 ? 0 : 1;
}

// Kept behind a pointer so the header names no ledger types. troubled is atomic because the hook
// can set it from the shipper's thread while Finish reads it on the caller's.
struct DeliveryLedger::State {
    LedgerConfig config;
    std::atomic<bool> troubled{false};
    std::unique_ptr<LedgerShipper> shipper;
    LedgerNoticeHook Hook()
    {
        return [this](const LedgerNotice& notice) {
            // BadLine, DayGone and Recovered are not counted as server trouble; any other kind
            // marks the run troubled, and Finish then skips its closing pass.
            if (notice.kind != LedgerNotice::Kind::BadLine &&
                notice.kind != LedgerNotice::Kind::DayGone &&
                notice.kind != LedgerNotice::Kind::Recovered)
                troubled = true;
            PrintNotice(notice);
        };
    }
};

DeliveryLedger::DeliveryLedger() : m_state(std::make_unique<State>())
{
    m_state->config = ReadLedgerConfig(ProgramFolder(), LogFolder());
    // Without a URL no shipper is made, and Finish later returns the exit code untouched.
    if (m_state->config.url.empty())
        return;
    m_state->shipper = std::make_unique<LedgerShipper>(m_state->config, m_state->Hook());
    m_state->shipper->Start();
}

DeliveryLedger::~DeliveryLedger() = default;

int DeliveryLedger::Finish(int exitCode)
{
    if (!m_state->shipper)
        return exitCode;
    m_state->shipper->Stop();
    if (m_state->troubled)
        return exitCode;  // told already
    // The last outcomes go too, within a short bound. A shipper that was still
    // waiting on its first answer when the delivery ended is cut off without a
    // reason; this pass finds it (refused, unreachable, silent) and tells it once.
    LedgerConfig last = m_state->config;
    // A copy of the settings with a 3-second timeout bounds how long the closing pass can delay
    // the exit; its result never changes the exit code.
    last.timeout = std::chrono::seconds(3);
    LedgerPass pass(last, PrintNotice);
    pass.Run();
    return exitCode;
}

}  // namespace kestrune::cli
