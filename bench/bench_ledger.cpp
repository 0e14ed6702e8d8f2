// SPDX-License-Identifier: Apache-2.0
// The ledger shipper against a private PostgreSQL cluster (durable settings):
// 10,000 pending journal lines shipped by one pass, and the longest the main
// window (offscreen, made-up adapters) goes without its event loop while its
// shipper ships them.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "BenchReport.h"
#include "CApplicationDlg.h"
#include "LedgerJournalFixture.h"
#include "LedgerShipper.h"
#include "PgCluster.h"

using namespace kestrune;
using namespace kestrune::ledger;

namespace {

// Number of journal lines each round must ship; every check below compares against it.
constexpr size_t kLines = 10000;

// The real journal writer's lines, cut to exactly kLines.
std::string MakeJournal(const std::string& folder)
{
    // Asks the fixture writer for 3,334 (10,000 / 3 + 1), then keeps only the first kLines lines
    // of the day's file; if the writer produced fewer, the file keeps all it had.
    ledger_test::WriteJournal(folder, int(kLines / 3 + 1));
    const std::string path = folder + "Log/" + ledger_test::DayName(13) + "/Outcomes.jsonl";
    std::ifstream in(path, std::ios::binary);
    std::string kept;
    std::string line;
    for (size_t i = 0; i < kLines && std::getline(in, line); ++i)
        kept += line + "\n";
    in.close();
    // Rewrites the file in place with the kept lines, truncating whatever came after them.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
    return path;
}

// Empties the table and deletes the day's Outcomes.ledger beside the journal, so every round
// starts from the same state and must ship all kLines lines again.
void Restart(const PgCluster& server, const std::string& folder)
{
    server.Query("TRUNCATE kestrune_outcomes");
    std::filesystem::remove(folder + "Log/" + ledger_test::DayName(13) + "/Outcomes.ledger");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    PgCluster server(false);
    // The window's own program folder holds the journal both parts ship.
    const std::string folder = testenv::ProgramFolderForTests().toStdString() + "/";
    testenv::FakeAdapters adapters;
    adapters.entries = {{"Test Ethernet", "kt-none0", 0x10}};
    adapters.Install();
    MakeJournal(folder);
    LedgerConfig config;
    config.url = server.Url();
    config.bench = "bench";
    config.logFolder = folder + "Log/";
    {
        LedgerPass init(config, {});
        if (init.Database().EnsureTable() != Failure::None) {
            std::fprintf(stderr, "bench_ledger: %s\n", init.Database().Error().c_str());
            return 1;
        }
    }

    std::vector<double> ship;
    for (int round = 0; round < 5; ++round) {
        Restart(server, folder);
        LedgerPass pass(config, {});
        QElapsedTimer clock;
        clock.start();
        const Failure failure = pass.Run();
        // nsecsElapsed / 1e6 gives milliseconds; only Run lies inside the timed span.
        ship.push_back(double(clock.nsecsElapsed()) / 1e6);
        // A round counts only with no failure, kLines reported shipped and kLines rows in the
        // table; the count comes back as text, hence the to_string comparison.
        if (failure != Failure::None || pass.Shipped() != kLines ||
            server.Scalar("SELECT count(*) FROM kestrune_outcomes") != std::to_string(kLines)) {
            std::fprintf(stderr, "bench_ledger: shipped %llu\n",
                         static_cast<unsigned long long>(pass.Shipped()));
            return 1;
        }
    }
    ReportBench("ledger_ship_10000_outcomes_ms", MedianOf(ship), "ms", "<", 1000);

    // The window starts with no journal and settles; then the 10,000 lines
    // appear, its shipper finds them, and the window's event loop ticks every
    // millisecond until the table holds them all. The widest gap between
    // ticks is the figure.
    const QString log = QString::fromStdString(folder) + QStringLiteral("Log");
    // The journal folder is renamed away while the window starts, so its shipper first finds no
    // journal.
    const QString aside = QString::fromStdString(folder) + QStringLiteral("Log.aside");
    std::vector<double> held;
    for (int round = 0; round < 3; ++round) {
        Restart(server, folder);
        if (!QDir().rename(log, aside)) {
            std::fprintf(stderr, "bench_ledger: cannot move the journal aside\n");
            return 1;
        }
        ::setenv("KESTRUNE_LEDGER_URL", server.Url().c_str(), 1);
        CApplicationDlg window;
        ::unsetenv("KESTRUNE_LEDGER_URL");
        window.show();
        if (!window.Ledger() || !QTest::qWaitForWindowExposed(&window)) {
            std::fprintf(stderr, "bench_ledger: the window has no ledger or never showed\n");
            return 1;
        }
        // Half a second for the window to settle before anything is measured.
        QTest::qWait(500);
        double widest = 0;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Gap since the previous tick in milliseconds; only the widest is kept.
            widest = std::max(widest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        QTimer done;
        QElapsedTimer clock;
        clock.start();
        bool shipped = false;
        // Polled every 5 ms: ends the event loop once the window's shipper reports kLines shipped,
        // or after 60 s in any case.
        QObject::connect(&done, &QTimer::timeout, [&] {
            shipped = window.Ledger()->Shipped() >= kLines;
            if (shipped || clock.elapsed() > 60000)
                application.quit();
        });
        // Moving the journal back is what the shipper then finds; the tick timing starts right
        // after.
        if (!QDir().rename(aside, log)) {
            std::fprintf(stderr, "bench_ledger: cannot put the journal back\n");
            return 1;
        }
        sinceTick.start();
        tick.start(1);
        done.start(5);
        application.exec();
        tick.stop();
        window.OnExit();
        // A timeout leaves shipped false and fails the benchmark, as does a row count other than
        // kLines.
        if (!shipped ||
            server.Scalar("SELECT count(*) FROM kestrune_outcomes") != std::to_string(kLines)) {
            std::fprintf(stderr, "bench_ledger: the window shipped %llu\n",
                         static_cast<unsigned long long>(window.Ledger()->Shipped()));
            return 1;
        }
        held.push_back(widest);
    }
    // The worst of the three rounds is reported, against a 16 ms bound.
    ReportBench("ledger_window_held_max_ms", *std::max_element(held.begin(), held.end()), "ms", "<",
                16);
    return 0;
}
