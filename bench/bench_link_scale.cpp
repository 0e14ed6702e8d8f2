// SPDX-License-Identifier: Apache-2.0
// Many devices at once: 100 and 1,000 deliveries of 64 KiB side by side (wall
// time, CPU time and memory) and 1,000 devices answering one broadcast.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "AcTransmitManage.h"
#include "BenchReport.h"
#include "BenchSegment.h"
#include "CSqlManagement.h"
#include "TransmitEngine.h"
#include "bench_link_common.h"

using namespace kestrune;
using namespace kestrune::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// CPU time of another process in ms, from /proc/<pid>/stat.
double ChildCpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last ')'. A missing or unreadable file leaves the text empty, finds no ')',
    // and returns 0.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skipping ") " puts the stream at field 3, the state, so the counter starts at 3. Fields 14
    // and 15 are user and system time in clock ticks.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    // Ticks become milliseconds: at 100 ticks per second, 250 ticks give 2500 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Only the row count is returned; the success and fail tallies are dropped.
int RowCount(CSqlManagement& sql)
{
    DeviceList rows;
    int count = 0, success = 0, fail = 0;
    sql.QueryDevices(rows, count, success, fail, true, SortByMac);
    return count;
}

// What a batch of deliveries at once cost.
struct BatchFigures {
    double wallMs = 0;      // until every outcome was written
    double cpuMs = 0;       // this process's CPU time meanwhile
    long rssBeforeKib = 0;  // resident memory before the batch
    long peakKib = 0;       // peak resident memory of the process during it
    int failed = 0;         // deliveries without status 4
    // Set only at the end of a finished batch; callers report nothing while it is false.
    bool ran = false;
};

// Starts `jobs` deliveries of 64 KiB at once to as many simulated devices
// counting up from base, each its own file (or one shared file), and waits
// for every outcome.
BatchFigures DeliverBatch(const netns::VirtualSegment& segment, const std::string& folder,
                          unsigned jobCount, const MacAddress& base, bool ownFiles)
{
    BatchFigures figures;
    // The simulator gets the same count and base MAC that the loop below uses, so job i targets
    // MacAfter(base, i).
    auto sim = segment.StartDevsim({"--devices", std::to_string(jobCount), "--base-mac",
                                    MacText(base.data()), "--no-results", "--no-discovery"});
    // WaitForLine returns an empty string on timeout, so the figures come back with ran still
    // false.
    if (sim->WaitForLine("READY", 10s).empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return figures;
    }
    AcTransmitManage& manage = *AcTransmitManage::Instance();
    manage.SetCaptureName(segment.ToolInterface());
    manage.SetAdapterMac(segment.ToolMac());
    CSqlManagement& sql = *manage.Database();
    // Rows from earlier runs are cleared, so the count read after the batch covers this batch
    // alone and `failed` can be derived from it.
    sql.DeleteAllDevices();
    std::vector<std::unique_ptr<transmit_job_stu>> jobs;
    for (unsigned i = 0; i < jobCount; ++i) {
        // With ownFiles false, every job points at f0, which is written only when i is 0. In
        // own-file mode, i = 7 writes and uses f7.
        const std::string path = folder + "f" + std::to_string(ownFiles ? i : 0);
        if (ownFiles || i == 0)
            WriteFile(path, 64 << 10, i);
        const std::string mac = MacText(MacAfter(base, i).data());
        ap_discover_stu record{};
        std::snprintf(record.mac, sizeof record.mac, "%s", mac.c_str());
        sql.AddDevice(record);
        // Every job is built before the clock starts, so file writes and database inserts are not
        // timed. Each job sits in a unique_ptr so it can be moved into its thread.
        jobs.push_back(std::make_unique<transmit_job_stu>());
        BuildTransmitJob(*jobs.back(), mac, TransmitConfig, path, "", "");
    }

    // Baselines are read after all setup. The peak resident mark is reset here and read back as
    // VmHWM once the jobs are idle.
    figures.rssBeforeKib = StatusKib("VmRSS");
    ResetPeakRss();
    const double cpuBefore = ProcessCpuMs();
    const double simBefore = ChildCpuMs(sim->Pid());
    const auto start = Clock::now();
    for (auto& job : jobs)
        StartTransmitThread(std::move(job));
    // Wall time stops once the jobs are idle; waiting for the threads themselves to end comes
    // after the figures are taken.
    WaitTransmitJobsIdle(120s);
    figures.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures.cpuMs = ProcessCpuMs() - cpuBefore;
    figures.peakKib = StatusKib("VmHWM");
    std::fprintf(stderr, "# %u deliveries: %.0f ms of CPU here, %.0f ms in the simulator\n",
                 jobCount, figures.cpuMs, ChildCpuMs(sim->Pid()) - simBefore);
    WaitTransmitThreadsEnded(30s);

    DeviceList rows;
    int count = 0, success = 0, fail = 0;
    sql.QueryDevices(rows, count, success, fail, true, SortByMac);
    // A device with no row counts as failed, and each row not at TransmitFinish adds one more. For
    // example, 100 jobs with 98 rows, 3 of them at another status, give 2 + 3 = 5.
    figures.failed = static_cast<int>(jobCount) - count;
    for (const ap_info_stu& row : rows)
        figures.failed += row.para_status != TransmitFinish;
    // Frames the devices got beyond 64 per delivery were resends.
    sim->Stop();
    // The summary is awaited after Stop; if it does not come within 5 s, an empty line is printed.
    std::fprintf(stderr, "# %s\n", sim->WaitForLine("SUMMARY", 5s).c_str());
    // The rows are cleared so the next measure starts from an empty table.
    sql.DeleteAllDevices();
    figures.ran = true;
    return figures;
}

void MeasureHundredDeliveries(const netns::VirtualSegment& segment, const std::string& folder)
{
    constexpr unsigned kJobs = 100;
    // Each measure uses its own third MAC byte (0x74, 0x76, 0x75), so their device addresses never
    // overlap. A leading 0x02 marks a locally administered address.
    const BatchFigures figures =
        DeliverBatch(segment, folder, kJobs, {0x02, 0x6B, 0x74, 0x00, 0x00, 0x01}, true);
    if (!figures.ran)
        return;
    if (figures.failed > 0)
        std::fprintf(stderr, "%d of %u deliveries did not finish\n", figures.failed, kJobs);
    ReportBench("link_deliver_100x64k_wall_ms", figures.wallMs, "ms", "<", 500);
    // CPU time is checked against this batch's own wall time, not a fixed figure.
    ReportBench("link_deliver_100x64k_cpu_ms", figures.cpuMs, "ms", "<=", figures.wallMs);
    // Growth of the peak over the starting resident size, per job. For example, 51,200 KiB of
    // growth over 100 jobs is 512 KiB per job, under the 1024 limit.
    ReportBench("link_deliver_rss_kib_per_job",
                static_cast<double>(figures.peakKib - figures.rssBeforeKib) / kJobs, "KiB", "<",
                1024);
}

// A thousand devices, each receiving the same 64 KiB file, all at once.
void MeasureThousandDeliveries(const netns::VirtualSegment& segment, const std::string& folder)
{
    const BatchFigures figures =
        DeliverBatch(segment, folder, 1000, {0x02, 0x6B, 0x76, 0x00, 0x00, 0x01}, false);
    if (!figures.ran)
        return;
    ReportBench("link_deliver_1000x64k_wall_ms", figures.wallMs, "ms", "<", 2000);
    // Here the whole peak is reported, not growth, in MiB: 262,144 KiB is the 256 MiB limit.
    ReportBench("link_deliver_1000x64k_rss_mib", static_cast<double>(figures.peakKib) / 1024.0,
                "MiB", "<", 256);
    ReportBench("link_deliver_1000x64k_failed", figures.failed, "deliveries", "=", 0);
}

void MeasureDiscovery(const netns::VirtualSegment& segment)
{
    constexpr int kDevices = 1000;
    auto sim = segment.StartDevsim(
        {"--devices", std::to_string(kDevices), "--base-mac", "02:6B:75:00:00:01"});
    if (sim->WaitForLine("READY", 10s).empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return;
    }
    AcTransmitManage& manage = *AcTransmitManage::Instance();
    CSqlManagement& sql = *manage.Database();
    manage.SetCaptureName(segment.ToolInterface());
    manage.SetAdapterMac(segment.ToolMac());
    // The manager is initialised and both the in-memory table and the database rows are emptied,
    // so counting starts at zero.
    manage.Init();
    manage.ClearDeviceTable();
    sql.DeleteAllDevices();
    const auto start = Clock::now();
    // The clock starts before the broadcast, so the time includes sending it.
    manage.BroadcastDiscover();
    int found = 0;
    double ms = 0;
    const auto limit = start + 10s;
    while (Clock::now() < limit) {
        // The table fills first; the database is the count that matters.
        if (manage.DeviceCount() >= kDevices && (found = RowCount(sql)) >= kDevices) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    // When the 10 s limit passes first, the count is taken after a further 500 ms. The reported
    // time then includes that wait and exceeds 10 s.
    if (found < kDevices) {
        // Settle and count what arrived.
        std::this_thread::sleep_for(500ms);
        found = RowCount(sql);
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // Threads are stopped before reporting so nothing is still writing to the table.
    manage.StopThreads();
    ReportBench("link_discover_1000_found", found, "devices", "=", kDevices);
    ReportBench("link_discover_1000_ms", ms, "ms", "<", 1000);
}

}  // namespace

int main()
{
    // The three measures run in this order on one segment, and main returns the harness's result.
    return RunOnBenchSegment("the link figures at scale",
                             [](const netns::VirtualSegment& segment, const std::string& folder) {
                                 MeasureHundredDeliveries(segment, folder);
                                 MeasureThousandDeliveries(segment, folder);
                                 MeasureDiscovery(segment);
                             });
}
