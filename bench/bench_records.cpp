// SPDX-License-Identifier: Apache-2.0
// Speed of the results database: adding and querying a full scan's worth of
// devices, and one status update while many transfer threads write statuses;
// and the outcome journal writing a thousand devices' outcomes.
#include "BenchFolder.h"
#include "BenchReport.h"
#include "CSqlManagement.h"
#include "OutcomeJournal.h"
#include "ProgramFolder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;

namespace {

// Row count for every database measure and the number of outcomes per journal round.
constexpr int kDevices = 1000;

// The high and low bytes of n fill the last two octets: 1000 = 0x03E8 gives AA:BB:CC:DD:03:E8.
// Values stay distinct for n below 65536.
std::string MacOf(int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "AA:BB:CC:DD:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    return text;
}

ap_discover_stu DeviceOf(int n)
{
    ap_discover_stu device;
    // Zeroes every field that the calls below do not set.
    std::memset(&device, 0, sizeof device);
    CopyField(device.mac, MacOf(n));
    CopyField(device.date, "2024-03-05 09:07:02");
    CopyField(device.ssid2, "network-2g-" + std::to_string(n));
    CopyField(device.ssid5, "network-5g-" + std::to_string(n));
    CopyField(device.wpakey2, "a-wpa-key-of-some-length-" + std::to_string(n));
    CopyField(device.wpakey5, "another-wpa-key-" + std::to_string(n));
    return device;
}

}  // namespace

int main()
{
    const BenchFolder temporary(BenchFolder::Plain);
    if (!temporary.Ok())
        return 1;
    const std::string folder = temporary.Path();
    int status = 0;
    {
        // The database lives only in this block and is destroyed before the journal part begins.
        CSqlManagement db(folder);
        if (!db.IsOpen()) {
            std::fprintf(stderr, "the database did not open\n");
            return 1;
        }

        // A fresh table each round, as after every scan.
        std::vector<double> addMs;
        for (int round = 0; round < 5; ++round) {
            // Emptying the table first means each round inserts 1000 rows into an empty table.
            db.DeleteAllDevices();
            bool ok = true;
            addMs.push_back(MicrosecondsOf([&] {
                                for (int n = 0; n < kDevices; ++n)
                                    ok = db.AddDevice(DeviceOf(n)) && ok;
                            }) /
                            1000.0);
            if (!ok)
                status = 1;
        }
        ReportBench("db_add_1000_ms", MedianOf(addMs), "ms", "<", 100);

        std::vector<double> queryMs;
        // An odd count of rounds makes the median one of the samples.
        for (int round = 0; round < 21; ++round) {
            DeviceList devices;
            int rows = 0, successes = 0, failures = 0;
            bool ok = false;
            queryMs.push_back(MicrosecondsOf([&] {
                                  ok = db.QueryDevices(devices, rows, successes, failures, true,
                                                       SortByMac);
                              }) /
                              1000.0);
            // A failed query or a row count other than 1000 marks the run as failed, but the
            // figure is still reported.
            if (!ok || rows != kDevices)
                status = 1;
        }
        ReportBench("db_query_1000_ms", MedianOf(queryMs), "ms", "<", 10);

        auto measureUpdates = [&](int samples) {
            std::vector<double> us;
            for (int i = 0; i < samples; ++i) {
                // i % kDevices cycles through the MACs and i % 8 through status values 0 to 7.
                const std::string mac = MacOf(i % kDevices);
                bool ok = false;
                us.push_back(MicrosecondsOf([&] { ok = db.UpdateParaStatus(mac, i % 8); }));
                if (!ok)
                    status = 1;
            }
            return MedianOf(us);
        };
        // The baseline is taken before any writer thread exists.
        const double alone = measureUpdates(2000);

        std::atomic<bool> stop{false};
        std::atomic<long> background{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < 8; ++t) {
            // Thread t starts at offset t*131 in the MAC range, so the eight threads spread their
            // updates over different rows.
            writers.emplace_back([&, t] {
                for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                    db.UpdateLogoStatus(MacOf((t * 131 + i) % kDevices), i % 8);
                    background.fetch_add(1, std::memory_order_relaxed);
                }
            });
        }
        // Timing waits until the writers have made 1000 updates, so contention is under way first.
        while (background.load() < 1000)
            std::this_thread::yield();
        const double contended = measureUpdates(2000);
        // Writers stop only after the contended samples, and are joined before db leaves scope.
        stop = true;
        for (std::thread& w : writers)
            w.join();
        // The same update with no other writer, measured in this run.
        ReportBench("db_update_alone_us", alone, "us", "<", 200);
        ReportBench("db_update_contended_us", contended, "us", "<", 200);
    }
    {
        // A thousand outcomes, each its own line appended under the log lock,
        // into a day's journal that grows from round to round.
        OverrideProgramFolder(folder);
        std::vector<double> journalMs;
        for (int round = 0; round < 5; ++round) {
            // Each round prepares the journal and notes every sent delivery untimed; only the 1000
            // result calls are timed.
            ResetOutcomeJournal();
            BeginJournalDelivery();
            for (int n = 0; n < kDevices; ++n)
                NoteDeliverySent(MacOf(n), KindPara,
                                 {"AABBCCDD" + std::to_string(n) + ".xml", 2048,
                                  std::string(64, 'f'), n + 2, "loid-" + std::to_string(n)});
            journalMs.push_back(MicrosecondsOf([&] {
                                    for (int n = 0; n < kDevices; ++n)
                                        JournalDeviceResult(MacOf(n), KindPara, OperateSuccess);
                                }) /
                                1000.0);
        }
        size_t lines = 0;
        // Lines are counted over every day folder under Log. Five rounds of 1000 results should
        // give 5000.
        for (const auto& day : std::filesystem::directory_iterator(DataFolder() + "Log")) {
            std::ifstream journal(day.path() / "Outcomes.jsonl");
            for (std::string line; std::getline(journal, line);)
                ++lines;
        }
        if (lines != 5u * kDevices) {
            std::fprintf(stderr, "bench: the journal holds %zu lines, not %d\n", lines,
                         5 * kDevices);
            status = 1;
        }
        ReportBench("journal_1000_outcomes_ms", MedianOf(journalMs), "ms", "<", 50);
    }
    // The status is nonzero if any add, query or update failed or the journal count was wrong, but
    // every figure is still reported.
    return status;
}
