// SPDX-License-Identifier: Apache-2.0
// The customization page's heavy moments:
//   logo_crop_save_ms                 SaveLogo of a crop from a 4,000 x 3,000
//                                     picture (render and JPEG), the picture
//                                     already decoded as in the dialog
//   logo_decode_4000x3000_ms          (context) decoding that picture once
//   ui_apply_1000_devices_max_block_ms the longest stretch the window thread
//                                     is held from Apply to the last of 1,000
//                                     devices started, with a batch sheet:
//                                     the gaps between ticks of a 1 ms timer
//   ui_apply_1000_devices_max_block_cpu_ms (context) the window thread's own
//                                     CPU time in the longest such gap
//   ui_apply_1000_devices_total_ms    (context) Apply to the last device started
// No capture is opened: no adapter is in use, so the transfers fail at once
// without a frame.

#include "AppTestEnv.h"
#include "BenchDevices.h"
#include "BenchReport.h"
#include "CApplicationDlg.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CImagePreviewCtrl.h"
#include "CTButtonPicture.h"
#include "ChooseFile.h"
#include "SheetStandIn.h"
#include "TransmitEngine.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BenchLogo(const QTemporaryDir& dir)
{
    // A picture with detail everywhere, so the encoder has real work.
    QImage picture(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&picture);
    for (int y = 0; y < 3000; y += 50)
        for (int x = 0; x < 4000; x += 50)
            painter.fillRect(x, y, 50, 50, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    painter.end();
    const QString source = dir.filePath(QStringLiteral("big.jpg"));
    picture.save(source, "JPEG", 90);

    CImagePreviewCtrl control;
    control.resize(387, 118);
    std::vector<double> decode;
    for (int run = 0; run < 3; ++run)
        decode.push_back(MicrosecondsOf([&] { control.LoadImage(source); }) / 1000.0);
    std::vector<double> save;
    for (int run = 0; run < 15; ++run)
        save.push_back(MicrosecondsOf([&] {
                           control.SaveLogo(dir.filePath(QStringLiteral("logo-%1.jpg").arg(run)));
                       }) /
                       1000.0);
    const QSize saved = QImageReader(dir.filePath(QStringLiteral("logo-0.jpg"))).size();
    if (saved != QSize(229, 51))
        std::fprintf(stderr, "bench: the saved logo is %dx%d, not 229x51\n", saved.width(),
                     saved.height());
    ReportBench("logo_crop_save_ms", MedianOf(save), "ms", "<", 150);
    ReportBench("logo_decode_4000x3000_ms", MedianOf(decode), "ms", "<", 1000);
}

void BenchApply(const QTemporaryDir& dir)
{
    const QString folder = testenv::ProgramFolderForTests();
    for (const char* name : {"ModifyXml", "ModifyExcel", "ModifyPicture"})
        QDir(folder).mkpath(QString::fromUtf8(name));
    // bench/run may name the build folder relatively.
    QFile::link(QDir(testenv::BuildDir()).absolutePath() + QStringLiteral("/bin/ExcelTemplate"),
                folder + QStringLiteral("/ExcelTemplate"));
    InstallBenchDevices(1000);

    const auto saved =
        standin::InstallAsDefault(dir.path(), QCoreApplication::applicationFilePath());
    SetNoteAnswerer([](const QString& title, const QString& text, bool withCancel) {
        if (!withCancel)
            std::fprintf(stderr, "bench: note %s: %s\n", title.toUtf8().constData(),
                         text.toUtf8().constData());
        return kNoteOk;
    });
    const QString config = QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR")) +
                           QStringLiteral("/tests/ui/data/customization/config.xml");
    SetFileChooser([config](const QString&) { return config; });

    CApplicationDlg window;
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    window.ShowPage(PageDevicesControl);
    CDevicesControlDlg* page = window.DevicesPage();
    page->RefreshDevices(true, SortByMac);
    page->OnGridClick(0, CDevicesControlDlg::ColumnCheck);
    QTest::mouseClick(page->CustomizationButton(), Qt::LeftButton);
    CDeviceCustomizationDlg* dialog = window.CustomizationPage();
    if (dialog->DeviceList().size() != 1000) {
        std::fprintf(stderr, "bench: %zu devices selected, not 1000\n",
                     dialog->DeviceList().size());
        return;
    }
    dialog->OnSelectConfig();
    dialog->OnEditConfig();
    if (dialog->Batch().path.empty() ||
        !QFile::exists(QString::fromStdString(dialog->Batch().path))) {
        std::fprintf(stderr, "bench: no batch sheet\n");
        return;
    }

    // The gaps between ticks of a 1 ms timer are the stretches the window
    // thread was held.
    // Beside the wall-clock gaps, the window thread's own CPU time in each
    // gap: on a loaded machine a long gap may be the scheduler's, not ours.
    QElapsedTimer clock;
    std::vector<std::pair<qint64, qint64>> gaps;
    qint64 last = 0;
    qint64 longest = 0;
    double lastCpu = ThreadCpuMs();
    double longestCpu = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = ThreadCpuMs();
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        if (now - last > 30)
            gaps.emplace_back(last, now - last);
        last = now;
        lastCpu = cpu;
    });
    bool applied = false;
    qint64 applyCallMs = 0;
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        lastCpu = ThreadCpuMs();
        ticker.start(1);
        QTimer::singleShot(0, [&] {
            QElapsedTimer call;
            call.start();
            dialog->OnApply();
            applyCallMs = call.elapsed();
            applied = true;
        });
    });
    (void)QTest::qWaitFor([&] { return applied && !dialog->Delivering(); }, 120000);
    const qint64 total = clock.elapsed();
    longest = std::max(longest, total - last);
    ticker.stop();
    if (dialog->Delivering()) {
        std::fprintf(stderr, "bench: the delivery did not finish\n");
        return;
    }
    ReportBench("ui_apply_1000_devices_max_block_ms", static_cast<double>(longest), "ms", "<", 100);
    ReportBench("ui_apply_1000_devices_max_block_cpu_ms", longestCpu, "ms", "<", 100);
    ReportBench("ui_apply_1000_devices_total_ms", static_cast<double>(total), "ms", "<", 10000);
    std::fprintf(stderr, "bench: OnApply itself held %lld ms\n",
                 static_cast<long long>(applyCallMs));
    for (const auto& [at, gap] : gaps)
        std::fprintf(stderr, "bench: held %lld ms at %lld ms\n", static_cast<long long>(gap),
                     static_cast<long long>(at));
    std::fprintf(stderr, "bench: the page's own longest slice: %lld ms\n",
                 static_cast<long long>(dialog->LongestSliceMs()));
    WaitTransmitJobsIdle(60s);
    window.OnExit();
    SetNoteAnswerer({});
    SetFileChooser({});
    standin::Restore(saved);
    CSqlManagement::GetInstance()->DeleteAllDevices();
}

}  // namespace

int main(int argc, char** argv)
{
    int code = 0;
    if (standin::RunIfAsked(argc, argv, code))
        return code;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    BenchLogo(dir);
    BenchApply(dir);
    return 0;
}
