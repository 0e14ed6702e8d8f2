// SPDX-License-Identifier: Apache-2.0
// kestrune-cli ledger: its words, and the program itself against a private
// PostgreSQL cluster: three benches syncing at once, a sync while the server
// is away and again when it is back, status and init.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "CliOptions.h"
#include "LedgerJournalFixture.h"
#include "LedgerShipper.h"
#include "PgCluster.h"
#include "TempFolder.h"

namespace kestrune {
namespace {

struct CliRun {
    int code = -1;
    std::string out;
};

// A copy of kestrune-cli in the folder, so that its program (and data) folder
// is the test's: the journal it reads is the one written there.
std::string PlaceProgram(const std::string& folder)
{
    const std::string built = std::string(std::getenv("KESTRUNE_BUILD_DIR")) + "/bin/kestrune-cli";
    std::filesystem::copy_file(built, folder + "kestrune-cli");
    std::filesystem::permissions(folder + "kestrune-cli", std::filesystem::perms::owner_all);
    return folder + "kestrune-cli";
}

CliRun Cli(const std::string& program, const std::string& url, const std::string& action)
{
    const std::string command =
        "KESTRUNE_LEDGER_URL='" + url + "' " + program + " ledger " + action + " 2>&1";
    CliRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, got);
    const int status = ::pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void SetBench(const std::string& folder, const std::string& bench)
{
    std::ofstream(folder + "Setting.ini") << "[Ledger]\nBench=" << bench << "\n";
}

TEST(LedgerCliWords, ActionsAndMistakes)
{
    using cli::Command;
    using cli::ParseCliArguments;
    for (const char* action : {"status", "sync", "init"}) {
        const auto options = ParseCliArguments({"ledger", action});
        EXPECT_EQ(options.error, "") << action;
        EXPECT_EQ(options.command, Command::Ledger);
        EXPECT_EQ(options.ledgerAction, action);
    }
    EXPECT_EQ(ParseCliArguments({"ledger"}).error, "ledger needs status, sync or init");
    EXPECT_EQ(ParseCliArguments({"ledger", "synk"}).error,
              "unknown ledger action \"synk\"; did you mean \"sync\"?");
    EXPECT_EQ(ParseCliArguments({"ledger", "sync", "now"}).error,
              "unexpected argument \"now\" for ledger");
    EXPECT_TRUE(ParseCliArguments({"ledger", "--help"}).help);
}

TEST(LedgerCli, ThreeBenchesSyncAtOnceThenStatusSaysNothingWaits)
{
    PgCluster server;
    std::array<TempFolder, 3> benches;
    std::array<std::string, 3> programs;
    for (size_t b = 0; b < benches.size(); ++b) {
        programs[b] = PlaceProgram(benches[b].Path());
        SetBench(benches[b].Path(), "bench-" + std::to_string(b));
        ledger_test::WriteJournal(benches[b].Path(), 50);
        ledger_test::WriteJournal(benches[b].Path(), 10, 14, 50);
    }
    ASSERT_EQ(Cli(programs[0], server.Url(), "init").code, 0);
    std::array<std::future<CliRun>, 3> runs;
    for (size_t b = 0; b < benches.size(); ++b)
        runs[b] = std::async(std::launch::async,
                             [&, b] { return Cli(programs[b], server.Url(), "sync"); });
    for (auto& run : runs) {
        const CliRun done = run.get();
        EXPECT_EQ(done.code, 0) << done.out;
        EXPECT_NE(done.out.find("shipped 180 lines, 0 waiting"), std::string::npos) << done.out;
    }
    for (const char* kind : {"configuration", "logo", "anti-theft"})
        EXPECT_EQ(
            server.Scalar(std::string("SELECT count(*) FROM kestrune_outcomes WHERE kind = '") +
                          kind + "'"),
            "180");
    EXPECT_EQ(server.Scalar("SELECT count(DISTINCT (bench, journal_day, journal_offset)) FROM "
                            "kestrune_outcomes"),
              "540");
    EXPECT_EQ(server.Scalar("SELECT count(DISTINCT bench) FROM kestrune_outcomes"), "3");
    const CliRun status = Cli(programs[1], server.Url("admin", "not-shown"), "status");
    EXPECT_EQ(status.code, 0) << status.out;
    EXPECT_NE(status.out.find("bench\tbench-1\nserver\treachable\n"), std::string::npos)
        << status.out;
    EXPECT_EQ(status.out.find("not-shown"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("pending"), std::string::npos) << status.out;
}

TEST(LedgerCli, SyncWhileTheServerIsAwayFailsThenShipsEverything)
{
    PgCluster server;
    TempFolder bench;
    const std::string program = PlaceProgram(bench.Path());
    ledger_test::WriteJournal(bench.Path(), 4);
    ASSERT_EQ(Cli(program, server.Url(), "sync").code, 0);
    server.Stop();
    ledger_test::WriteJournal(bench.Path(), 3, 13, 4);
    const CliRun away = Cli(program, server.Url(), "sync");
    EXPECT_EQ(away.code, 1) << away.out;
    EXPECT_NE(away.out.find("cannot be reached"), std::string::npos) << away.out;
    EXPECT_NE(away.out.find("shipped 0 lines, 9 waiting"), std::string::npos) << away.out;
    const CliRun status = Cli(program, server.Url(), "status");
    EXPECT_EQ(status.code, 1);
    EXPECT_NE(status.out.find("server\tnot reachable"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("pending\t" + ledger_test::DayName(13) + "\t9\n"), std::string::npos)
        << status.out;
    server.Start();
    const CliRun back = Cli(program, server.Url(), "sync");
    EXPECT_EQ(back.code, 0) << back.out;
    EXPECT_EQ(server.Scalar("SELECT count(*) FROM kestrune_outcomes"), "21");
    EXPECT_EQ(server.Scalar("SELECT count(DISTINCT journal_offset) FROM kestrune_outcomes"), "21");
    // No ledger configured: said, exit 2.
    const CliRun none = Cli(program, "", "sync");
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.out.find("no ledger configured"), std::string::npos) << none.out;
}

}  // namespace
}  // namespace kestrune
