// SPDX-License-Identifier: Apache-2.0
// The ledger shipper against a private PostgreSQL cluster (durable settings):
// 10,000 pending journal lines shipped by one pass, and the longest the
// event-loop thread goes without its loop while a shipper thread ships them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "LedgerJournalFixture.h"
#include "LedgerShipper.h"
#include "PgCluster.h"
#include "TempFolder.h"

using namespace kestrune;
using namespace kestrune::ledger;

namespace {

constexpr size_t kLines = 10000;

// The real journal writer's lines, cut to exactly kLines.
std::string MakeJournal(const std::string& folder)
{
    ledger_test::WriteJournal(folder, int(kLines / 3 + 1));
    const std::string path = folder + "Log/" + ledger_test::DayName(13) + "/Outcomes.jsonl";
    std::ifstream in(path, std::ios::binary);
    std::string kept;
    std::string line;
    for (size_t i = 0; i < kLines && std::getline(in, line); ++i)
        kept += line + "\n";
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
    return path;
}

void Restart(const PgCluster& server, const std::string& folder)
{
    server.Query("TRUNCATE kestrune_outcomes");
    std::filesystem::remove(folder + "Log/" + ledger_test::DayName(13) + "/Outcomes.ledger");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    PgCluster server(false);
    TempFolder bench;
    MakeJournal(bench.Path());
    LedgerConfig config;
    config.url = server.Url();
    config.bench = "bench";
    config.logFolder = bench.Path() + "Log/";
    {
        LedgerPass init(config, {});
        if (init.Database().EnsureTable() != Failure::None) {
            std::fprintf(stderr, "bench_ledger: %s\n", init.Database().Error().c_str());
            return 1;
        }
    }

    std::vector<double> ship;
    for (int round = 0; round < 5; ++round) {
        Restart(server, bench.Path());
        LedgerPass pass(config, {});
        QElapsedTimer clock;
        clock.start();
        const Failure failure = pass.Run();
        ship.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (failure != Failure::None || pass.Shipped() != kLines ||
            server.Scalar("SELECT count(*) FROM kestrune_outcomes") != std::to_string(kLines)) {
            std::fprintf(stderr, "bench_ledger: shipped %llu\n",
                         static_cast<unsigned long long>(pass.Shipped()));
            return 1;
        }
    }
    ReportBench("ledger_ship_10000_outcomes_ms", MedianOf(ship), "ms", "<", 1000);

    // The event loop ticks every millisecond while the shipper thread ships
    // and posts its notices to it; the widest gap between ticks is the figure.
    std::vector<double> held;
    for (int round = 0; round < 3; ++round) {
        Restart(server, bench.Path());
        double widest = 0;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            widest = std::max(widest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        LedgerShipper shipper(config, [&](const LedgerNotice&) {
            QMetaObject::invokeMethod(
                &application, [] {}, Qt::QueuedConnection);
        });
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (shipper.Shipped() >= kLines)
                application.quit();
        });
        sinceTick.start();
        tick.start(1);
        done.start(5);
        shipper.Start();
        application.exec();
        shipper.Stop();
        held.push_back(widest);
    }
    ReportBench("ledger_window_held_max_ms", *std::max_element(held.begin(), held.end()), "ms", "<",
                16);
    return 0;
}
