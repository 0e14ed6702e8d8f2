// SPDX-License-Identifier: Apache-2.0
// The soak: 20 rounds in one process, each a scan that finds 200 simulated
// devices and a delivery to every one of them (a configuration file, then the
// device's result), with the process's resident memory, threads and open
// descriptors read before and after each round. Growth is counted from the
// end of the first round, once the allocator, SQLite's page cache and the
// capture rings are warm, to the end of the last.
#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AcTransmitManage.h"
#include "BenchFolder.h"
#include "BenchReport.h"
#include "CSqlManagement.h"
#include "TransmitEngine.h"
#include "VirtualSegment.h"
#include "bench_link_common.h"

using namespace kestrune;
using namespace kestrune::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kDefaultRounds = 20;
constexpr unsigned kDevices = 200;

struct Figures {
    long rssKib = 0;
    long threads = 0;
    long fds = 0;
    long heapKib = 0;  // allocated and not freed, over every malloc arena
};

long OpenDescriptors()
{
    long count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(folder);
    }
    return count - 1;  // the folder's own descriptor
}

Figures Now()
{
    const struct mallinfo2 heap = mallinfo2();
    return {StatusKib("VmRSS"), StatusKib("Threads"), OpenDescriptors(),
            static_cast<long>((heap.uordblks + heap.hblkhd) / 1024)};
}

std::string NthMac(unsigned n)
{
    char text[18];
    std::snprintf(text, sizeof text, "02:6B:75:00:%02X:%02X", (n + 1) >> 8, (n + 1) & 0xFF);
    return text;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

int CountRows(CSqlManagement& sql, int& success)
{
    DeviceList rows;
    int count = 0, fail = 0;
    success = 0;
    sql.QueryDevices(rows, count, success, fail, true, SortByMac);
    return count;
}

}  // namespace

int main()
{
    // KESTRUNE_SOAK_ROUNDS runs a longer soak by hand.
    const char* roundsText = std::getenv("KESTRUNE_SOAK_ROUNDS");
    const int kRounds = roundsText ? std::max(2, std::atoi(roundsText)) : kDefaultRounds;
    const BenchFolder programFolder;
    if (!programFolder.Ok())
        return 1;
    const std::string& folder = programFolder.Path();
    std::unique_ptr<netns::VirtualSegment> segment;
    try {
        segment = std::make_unique<netns::VirtualSegment>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_link_soak: %s\n", error.what());
        return 1;
    }
    auto sim = segment->StartDevsim(
        {"--devices", std::to_string(kDevices), "--base-mac", NthMac(0), "--result-delay", "300"});
    if (sim->WaitForLine("READY", 10s).empty()) {
        std::fprintf(stderr, "bench_link_soak: the simulator did not start\n");
        return 1;
    }
    AcTransmitManage& manage = *AcTransmitManage::Instance();
    manage.SetCaptureName(segment->ToolInterface());
    manage.SetAdapterMac(segment->ToolMac());
    CSqlManagement& sql = *manage.Database();
    const std::string file = folder + "config.xml";
    WriteFile(file, 3000, 1);

    std::vector<Figures> after;
    const Figures start = Now();
    int scansComplete = 0, deliveriesFinished = 0, resultsSeen = 0;
    for (int round = 1; round <= kRounds; ++round) {
        // The simulator's output lines are the harness's, not the program's.
        sim->ForgetLines();
        const Figures before = Now();
        const auto began = Clock::now();
        // The scan, as the adapter page runs it.
        manage.Init();
        manage.ClearDeviceTable();
        sql.DeleteAllDevices();
        manage.BroadcastDiscover();
        if (WaitFor([&] { return manage.DeviceCount() >= kDevices; }, 10s))
            ++scansComplete;
        int success = 0;
        WaitFor([&] { return CountRows(sql, success) >= static_cast<int>(kDevices); }, 5s);
        // A delivery to every device, as the customization dialog starts them.
        for (unsigned i = 0; i < kDevices; ++i) {
            sql.UpdateParaStatus(NthMac(i), Operating);
            auto job = std::make_unique<transmit_job_stu>();
            BuildTransmitJob(*job, NthMac(i), TransmitConfig, file, "", "");
            StartTransmitThread(std::move(job));
        }
        WaitTransmitJobsIdle(60s);
        // Results come back on the receive thread.
        WaitFor(
            [&] {
                CountRows(sql, success);
                return success >= static_cast<int>(kDevices);
            },
            10s);
        DeviceList rows;
        int count = 0, fail = 0;
        success = 0;
        sql.QueryDevices(rows, count, success, fail, true, SortByMac);
        for (const ap_info_stu& row : rows) {
            if (row.para_status == OperateSuccess)
                ++resultsSeen;
            if (row.para_status == OperateSuccess || row.para_status == TransmitFinish)
                ++deliveriesFinished;
        }
        after.push_back(Now());
        std::printf(
            "# round %2d: %zu devices, %d succeeded, %.1f s; rss %ld -> %ld KiB, threads "
            "%ld -> %ld, fds %ld -> %ld, heap %ld -> %ld KiB\n",
            round, manage.DeviceCount(), success,
            std::chrono::duration<double>(Clock::now() - began).count(), before.rssKib,
            after.back().rssKib, before.threads, after.back().threads, before.fds, after.back().fds,
            before.heapKib, after.back().heapKib);
        std::fflush(stdout);
    }
    manage.StopThreads();
    const Figures& first = after.front();
    const Figures& last = after.back();
    std::printf("# before the first round: rss %ld KiB, threads %ld, fds %ld\n", start.rssKib,
                start.threads, start.fds);
    std::printf("# scans complete %d/%d, deliveries finished %d/%u, results %d\n", scansComplete,
                kRounds, deliveriesFinished, kRounds * kDevices, resultsSeen);
    ReportBench("soak_rss_growth_kib", static_cast<double>(last.rssKib - first.rssKib), "KiB", "<",
                1024);
    ReportBench("soak_heap_growth_kib", static_cast<double>(last.heapKib - first.heapKib), "KiB",
                "<", 1024);
    ReportBench("soak_fd_growth", static_cast<double>(last.fds - first.fds), "fds", "<=", 0);
    ReportBench("soak_thread_growth", static_cast<double>(last.threads - first.threads), "threads",
                "<=", 0);
    ReportBench("soak_deliveries_finished", deliveriesFinished, "deliveries",
                ">=", kRounds * kDevices);
    sim->Stop();
    return 0;
}
