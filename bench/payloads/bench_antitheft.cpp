// SPDX-License-Identifier: Apache-2.0
// Anti-theft delivery to 100 simulated devices on the virtual segment: the
// time from the call until every job has started with its status set.
#include <cstdio>
#include <cstring>

#include "AcTransmitManage.h"
#include "AntiTheft.h"
#include "CSqlManagement.h"
#include "MacText.h"
#include "PayloadBench.h"
#include "TransmitEngine.h"
#include "VirtualSegment.h"

using namespace kestrune;
using namespace kestrune::bench;
using namespace std::chrono_literals;

// Only the call to DeliverAntiTheftSettings is timed, not the deliveries themselves; without a
// segment (root is needed to build one) it prints the reason and measures nothing.
KESTRUNE_PAYLOAD_BENCH(antitheft)
{
    constexpr int kDevices = 100;
    std::unique_ptr<netns::VirtualSegment> segment;
    try {
        segment = std::make_unique<netns::VirtualSegment>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "antitheft: %s\n", error.what());
        return;
    }
    // The simulator writes what it receives under the temporary program folder.
    const std::string outDir = context.programFolder + "received";
    auto sim = segment->StartDevsim({"--devices", std::to_string(kDevices), "--base-mac",
                                     "02:6B:73:C0:00:01", "--out", outDir, "--no-results"});
    if (sim->WaitForLine("READY", 10s).empty()) {
        std::fprintf(stderr, "antitheft: the simulator did not start\n");
        return;
    }
    // The transmit manager sends on the segment's tool side; its database is the one the devices
    // are added to.
    AcTransmitManage* manage = AcTransmitManage::Instance();
    CSqlManagement* sql = manage->Database();
    manage->SetCaptureName(segment->ToolInterface());
    manage->SetAdapterMac(segment->ToolMac());
    sql->DeleteAllDevices();
    std::vector<std::string> macs;
    for (int n = 0; n < kDevices; ++n) {
        // The last byte runs from 1 to 100, matching the simulator's base MAC, so each listed
        // device answers.
        const MacAddress mac{0x02, 0x6B, 0x73, 0xC0, 0x00, static_cast<uint8_t>(n + 1)};
        macs.push_back(MacText(mac.data()));
        ap_discover_stu record{};
        std::strcpy(record.mac, macs.back().c_str());
        std::strcpy(record.date, "2026-01-01 00:00:00");
        sql->AddDevice(record);
    }

    AntiTheftSettings settings;
    settings.lockCode = settings.confirmLockCode = QStringLiteral("Lock-42");
    settings.acName = QStringLiteral("AC-bench");
    settings.primaryDns = QStringLiteral("8.8.8.8");
    settings.secondaryDns = QStringLiteral("1.1.1.1");
    std::vector<double> runs;
    for (int round = 0; round < 7; ++round) {
        int started = 0;
        runs.push_back(
            MicrosecondsOf([&] { started = DeliverAntiTheftSettings(settings, macs).started; }) /
            1000.0);
        // A shortfall is printed, but the round's time is still kept.
        if (started != kDevices)
            std::fprintf(stderr, "antitheft: %d of %d jobs started\n", started, kDevices);
        // Waits up to 60 s until the jobs are idle, so each round starts with no deliveries still
        // running.
        if (!WaitTransmitJobsIdle(60s))
            std::fprintf(stderr, "antitheft: deliveries did not end\n");
    }
    ReportBench("antitheft_deliver_100_ms", MedianOf(runs), "ms", "<", 50);
    // Stops the manager's threads before the next area runs.
    manage->StopThreads();
}
