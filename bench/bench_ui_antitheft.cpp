// SPDX-License-Identifier: Apache-2.0
// Apply on the anti-theft page with 1,000 ticked simulated devices, through
// the real main window on a private segment (needs root):
//   ui_antitheft_apply_1000_ms      the Apply click until every delivery has
//                                   been started, as the page tells it
//                                   (median of three runs)
//   ui_antitheft_held_1000_ms       the longest time the window thread went
//                                   without turning its event loop, from the
//                                   click until the devices page has begun its
//                                   watch (largest of the three runs)

#include "AppTestEnv.h"
#include "BenchReport.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "VirtualSegment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

constexpr int kDevices = 1000;

int CountAntiTheft(int status)
{
    DeviceList devices;
    int rows = 0;
    int successes = 0;
    int failures = 0;
    CSqlManagement::GetInstance()->QueryDevices(devices, rows, successes, failures, true,
                                                SortByMac);
    int n = 0;
    for (const ap_info_stu& device : devices)
        n += device.antitheft_status == status ? 1 : 0;
    return n;
}

size_t Results(netns::ChildProcess& devsim)
{
    size_t n = 0;
    for (const std::string& line : devsim.Lines())
        n += line.rfind("RESULT ", 0) == 0 ? 1 : 0;
    return n;
}

void BenchApply()
{
    std::unique_ptr<netns::VirtualSegment> segment;
    try {
        segment = std::make_unique<netns::VirtualSegment>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench: ui_antitheft_apply_1000_ms not measured: %s\n", error.what());
        return;
    }
    auto devsim =
        segment->StartDevsim({"--devices", std::to_string(kDevices), "--result-delay", "200"});
    if (devsim->WaitForLine("READY", 10s).empty()) {
        std::fprintf(stderr, "bench: the simulator did not start\n");
        return;
    }

    CApplicationDlg window;
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::mouseClick(window.AdapterPage()->ScanButton(), Qt::LeftButton);
    CDevicesControlDlg* devices = window.DevicesPage();
    if (!QTest::qWaitFor(
            [&] { return devices->isVisible() && devices->Grid()->GetRowCount() == kDevices + 1; },
            60000)) {
        std::fprintf(stderr, "bench: the scan listed %d devices, not %d\n",
                     devices->Grid()->GetRowCount() - 1, kDevices);
        return;
    }
    auto* page = qobject_cast<CAntiTheftProtectionDlg*>(window.AntiTheftPage());
    testenv::NoteRecorder notes;

    std::vector<double> apply;
    double held = 0;
    for (int run = 0; run < 3; ++run) {
        devices->OnGridClick(0, CDevicesControlDlg::ColumnCheck);
        QTest::mouseClick(devices->AntiTheftButton(), Qt::LeftButton);
        if (!page->isVisible() || page->DeviceList().size() != kDevices) {
            std::fprintf(stderr, "bench: the page did not open with %d devices\n", kDevices);
            return;
        }
        page->LockCodeEdit()->setText(QStringLiteral("lock"));
        page->ConfirmLockCodeEdit()->setText(QStringLiteral("lock"));
        // A new name each run: the simulated devices take the same settings
        // again within a short while as a resend and would not answer.
        page->AcNameEdit()->setText(QStringLiteral("bench AC %1").arg(run));
        page->PrimaryDnsEdit()->setText(QStringLiteral("8.8.8.8"));
        page->SecondaryDnsEdit()->setText(QStringLiteral("e.g. 8.8.8.8"));

        // A heartbeat that runs whenever the event loop turns records the
        // longest stretch without a turn.
        QElapsedTimer beat;
        double longest = 0;
        QTimer heartbeat;
        heartbeat.setInterval(0);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longest = std::max(longest, static_cast<double>(beat.nsecsElapsed()) / 1e6);
            beat.restart();
        });
        QElapsedTimer clock;
        double ms = -1;
        int started = 0;
        const auto connection =
            QObject::connect(page, &CAntiTheftProtectionDlg::DeliveriesStarted, [&](int count) {
                ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                started = count;
            });
        double clickMs = 0;
        QTimer::singleShot(0, [&] {
            clock.start();
            clickMs = MicrosecondsOf([&] { page->ApplyButton()->click(); }) / 1000.0;
        });
        beat.start();
        heartbeat.start();
        (void)QTest::qWaitFor([&] { return ms >= 0 && devices->Watching(); }, 10000);
        QTest::qWait(50);
        heartbeat.stop();
        QObject::disconnect(connection);
        if (started != kDevices)
            std::fprintf(stderr, "bench: run %d: %d deliveries started\n", run, started);
        std::fprintf(stderr,
                     "bench: run %d: click %.1f ms, all started %.1f ms, longest hold %.1f ms\n",
                     run, clickMs, ms, longest);
        apply.push_back(ms);
        held = std::max(held, longest);
        if (!devices->Watching())
            std::fprintf(stderr, "bench: the devices page did not start its watch\n");

        // Let this delivery end before the next.
        (void)QTest::qWaitFor([&] { return CountAntiTheft(OperateSuccess) == kDevices; }, 30000);
        (void)QTest::qWaitFor([&] { return !devices->Watching(); }, 30000);
        const int done = CountAntiTheft(OperateSuccess);
        if (done != kDevices)
            std::fprintf(stderr,
                         "bench: run %d: %d of %d devices accepted, %d at status 4; the "
                         "simulator has sent %zu results in all\n",
                         run, done, kDevices, CountAntiTheft(TransmitFinish), Results(*devsim));
    }
    ReportBench("ui_antitheft_apply_1000_ms", MedianOf(apply), "ms", "<", 200);
    ReportBench("ui_antitheft_held_1000_ms", held, "ms", "<", 100);
    window.OnExit();
    AcTransmitManage::Instance()->StopThreads();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testenv::ProgramFolderForTests();
    BenchApply();
    return 0;
}
