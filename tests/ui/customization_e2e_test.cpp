// SPDX-License-Identifier: Apache-2.0
// The real main window, headless, delivering a cropped logo and per-device
// configuration files to three simulated devices on a private segment: scan,
// tick all three, choose a 600 x 300 logo (cropped), choose a configuration
// file and fill the batch sheet (a stand-in for the spreadsheet program),
// Apply. The simulator must receive for each device its configuration file
// as written by hand in tests/ui/data/customization/ and the logo Kestrune
// cropped, and the devices page must count them. A second run in
// which the devices refuse the configuration shows the failures. With
// KESTRUNE_SCREENSHOT_DIR set it saves the dialog and the cropping dialog.

#include "AcTransmitManage.h"
#include "AppTestEnv.h"
#include "CApplicationDlg.h"
#include "CAvatarCropDlg.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CImagePreviewCtrl.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "ChooseFile.h"
#include "CropAnswerer.h"
#include "Screenshot.h"
#include "SegmentTest.h"
#include "SheetStandIn.h"
#include "TransmitEngine.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <map>

using namespace kestrune;
using namespace std::chrono_literals;
using testenv::CropAnswerer;
using testenv::Screenshot;

namespace {

constexpr int kDevices = 3;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Plain(const std::string& mac)
{
    return QString::fromStdString(mac).remove(QLatin1Char(':'));
}

// The journal lines of a program folder's logs by device and kind, without
// the two keys in which the window and the command line differ.
std::map<std::string, QJsonObject> JournalByDeviceAndKind(const QString& programFolder,
                                                          int* lineCount)
{
    std::map<std::string, QJsonObject> lines;
    *lineCount = 0;
    for (const QFileInfo& day : QDir(programFolder + QStringLiteral("/Log"))
                                    .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray text = ReadAll(day.filePath() + QStringLiteral("/Outcomes.jsonl"));
        for (const QByteArray& line : text.split('\n')) {
            if (line.isEmpty())
                continue;
            ++*lineCount;
            QJsonObject object = QJsonDocument::fromJson(line).object();
            EXPECT_FALSE(object.isEmpty()) << line.constData();
            object.remove(QStringLiteral("time"));
            object.remove(QStringLiteral("program"));
            lines[object.value(QStringLiteral("mac")).toString().toStdString() + " " +
                  object.value(QStringLiteral("kind")).toString().toStdString()] = object;
        }
    }
    return lines;
}

class CustomizationEndToEnd : public netns::SegmentTest {
protected:
    void SetUp() override
    {
        netns::SegmentTest::SetUp();
        folder = testenv::ProgramFolderForTests();
        for (const char* dir : {"ModifyXml", "ModifyExcel", "ModifyPicture"})
            QDir(folder).mkpath(QString::fromUtf8(dir));
        QFile::link(testenv::BuildDir() + QStringLiteral("/bin/ExcelTemplate"),
                    folder + QStringLiteral("/ExcelTemplate"));
        saved = standin::InstallAsDefault(work.path(), QCoreApplication::applicationFilePath());
    }

    void TearDown() override
    {
        standin::Restore(saved);
        qunsetenv("KESTRUNE_STANDIN_REVERSE");
        WaitTransmitJobsIdle(20s);
        AcTransmitManage::Instance()->StopThreads();
        netns::SegmentTest::TearDown();
    }

    std::unique_ptr<netns::ChildProcess> StartDevices(const std::string& paraResult)
    {
        // The devices answer half a second after a file arrived, as real ones
        // take a while to apply it.
        QDir(out.path()).removeRecursively();
        QDir().mkpath(out.path());
        auto devsim = segment->StartDevsim({"--devices", std::to_string(kDevices), "--base-mac",
                                            "02:6B:73:00:00:01", "--out", out.path().toStdString(),
                                            "--para-result", paraResult, "--result-delay", "500"});
        EXPECT_FALSE(devsim->WaitForLine("READY", 10s).empty()) << "the simulator did not start";
        return devsim;
    }

    void TickAllAndOpenCustomization(CApplicationDlg& window)
    {
        CDevicesControlDlg* page = window.DevicesPage();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return page->CustomizationButton()->isEnabled(); }, 30000));
        CGridCtrl* grid = page->Grid();
        ASSERT_EQ(grid->GetRowCount(), kDevices + 1);
        for (int r = 1; r <= kDevices; ++r)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(r, 0).center());
        QTest::mouseClick(page->CustomizationButton(), Qt::LeftButton);
        ASSERT_TRUE(window.CustomizationPage()->isVisible());
    }

    QString folder;
    QTemporaryDir work;
    QTemporaryDir out;
    std::vector<std::pair<const char*, QByteArray>> saved;
    testenv::ScriptedOperator script;
};

}  // namespace

TEST_F(CustomizationEndToEnd, LogoAndBatchConfigurationReachEachDeviceAndThePageCountsThem)
{
    auto devsim = StartDevices("ok");
    CApplicationDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.AdapterPage()->ScanButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.DevicesPage()->isVisible(); }, 30000))
        << "the scan did not settle";

    TickAllAndOpenCustomization(window);
    CDeviceCustomizationDlg* dialog = window.CustomizationPage();
    std::vector<std::string> macs;
    for (int i = 1; i <= kDevices; ++i) {
        const uint8_t mac[6] = {0x02, 0x6B, 0x73, 0x00, 0x00, static_cast<uint8_t>(i)};
        macs.push_back(MacText(mac));
    }
    ASSERT_EQ(dialog->DeviceList(), macs);
    Screenshot(window, "customization-empty");

    // A 7000 x 5000 camera picture (35 million pixels, within the stated 50):
    // the cropping dialog opens and its Apply saves 229 x 51.
    const QString picture = work.filePath(QStringLiteral("brand.png"));
    ASSERT_TRUE(uitest::QuadrantImage(7000, 5000).save(picture));
    {
        CropAnswerer crop(true, "crop-dialog");
        script.choices.push_back(picture);
        QTest::mouseClick(dialog->LogoSelectButton(), Qt::LeftButton);
        ASSERT_EQ(crop.opened, 1);
        EXPECT_FALSE(crop.fitMode);
    }
    ASSERT_EQ(QImageReader(dialog->LogoPath()).size(), QSize(229, 51));
    {
        // Editing the cropped logo shows it in fit mode.
        CropAnswerer crop(true, "crop-dialog-fit");
        QTest::mouseClick(dialog->LogoFileButton(), Qt::LeftButton);
        ASSERT_EQ(crop.opened, 1);
        EXPECT_TRUE(crop.fitMode);
    }
    const QString logo = dialog->LogoPath();
    ASSERT_EQ(QImageReader(logo).size(), QSize(229, 51));

    // A configuration file, edited through the batch sheet, which the operator
    // sorts the other way round: rows go by their MACs, not their places.
    qputenv("KESTRUNE_STANDIN_REVERSE", "1");
    const QString config = work.filePath(QStringLiteral("config.xml"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR")) +
                                QStringLiteral("/tests/ui/data/customization/config.xml"),
                            config));
    script.choices.push_back(config);
    QTest::mouseClick(dialog->ConfigSelectButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->ConfigFileButton(), Qt::LeftButton);
    ASSERT_FALSE(dialog->Batch().path.empty());
    ASSERT_TRUE(dialog->isEnabled());
    {
        Workbook book;
        ASSERT_TRUE(book.Load(dialog->Batch().path));
        ASSERT_EQ(book.Sheet(0)->ReadText(1, 0), QString::fromStdString(macs.back()));
    }
    Screenshot(window, "customization-both");

    script.notes.clear();
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    ASSERT_EQ(script.notes.size(), 1u);
    EXPECT_EQ(script.notes[0],
              QStringLiteral("Are you sure you want to submit logo and configration?"));
    EXPECT_TRUE(window.DevicesPage()->isVisible());

    // Each device receives its own rewritten file and the logo, byte for byte.
    // The expected files were written by hand from the rewrite rule and the
    // values the stand-in fills in row n (device n): replaced lines with two
    // spaces of indent, the rest as they were, every line ended by CR LF.
    const QString golden = QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR")) +
                           QStringLiteral("/tests/ui/data/customization/");
    const QByteArray logoBytes = ReadAll(logo);
    ASSERT_TRUE(logoBytes.startsWith("\xFF\xD8\xFF"));
    for (size_t i = 0; i < macs.size(); ++i) {
        const QString mac = Plain(macs[i]);
        const QString received = out.filePath(mac + QStringLiteral(".1.bin"));
        const QString receivedLogo = out.filePath(mac + QStringLiteral(".2.bin"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFile::exists(received) && QFile::exists(receivedLogo); }, 20000))
            << macs[i];
        const QByteArray expected = ReadAll(golden + mac + QStringLiteral(".xml"));
        ASSERT_FALSE(expected.isEmpty()) << mac.toStdString();
        EXPECT_EQ(ReadAll(received).toStdString(), expected.toStdString()) << macs[i];
        EXPECT_EQ(ReadAll(receivedLogo), logoBytes) << macs[i];
    }
    CDevicesControlDlg* page = window.DevicesPage();
    const bool counted = QTest::qWaitFor([&] { return page->SuccessCount() == kDevices; }, 20000);
    if (!counted) {
        for (const auto& line : devsim->Lines())
            ADD_FAILURE() << line;
        DeviceList rows;
        int count = 0, success = 0, fail = 0;
        window.Database()->QueryDevices(rows, count, success, fail, true, SortByMac);
        for (const auto& row : rows)
            ADD_FAILURE() << row.mac << " para " << row.para_status << " logo " << row.logo_status
                          << " s=" << success;
    }
    ASSERT_TRUE(counted);
    EXPECT_EQ(page->SuccessText(), QStringLiteral("3"));
    EXPECT_EQ(page->FailCount(), 0);
    QApplication::processEvents();
    for (int r = 1; r <= kDevices; ++r)
        EXPECT_EQ(page->Grid()->GetItemImage(r, CDevicesControlDlg::ColumnStatus),
                  CDevicesControlDlg::ImageSuccess);
    Screenshot(window, "customization-delivered");

    // Second run: the devices refuse the configuration.
    devsim->Stop();
    devsim = StartDevices("fail");
    TickAllAndOpenCustomization(window);
    script.notes.clear();
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    ASSERT_EQ(script.notes.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->FailCount() == kDevices; }, 20000));
    EXPECT_EQ(page->SuccessCount(), 0);
    EXPECT_EQ(page->FailText(), QStringLiteral("3"));
    QApplication::processEvents();
    for (int r = 1; r <= kDevices; ++r)
        EXPECT_EQ(page->Grid()->GetItemImage(r, CDevicesControlDlg::ColumnStatus),
                  CDevicesControlDlg::ImageError);
    window.OnExit();
}

// One plan, two front ends: the window and kestrune-cli deliver the same
// configuration (with the same batch sheet) and logo to the same devices.
// The devices receive the same bytes, end with the same statuses, and the
// journals hold the same lines but for the time and the program.
TEST_F(CustomizationEndToEnd, WindowAndCommandLineDeliverAlike)
{
    auto devsim = StartDevices("ok");
    CApplicationDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.AdapterPage()->ScanButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.DevicesPage()->isVisible(); }, 30000));
    TickAllAndOpenCustomization(window);
    CDeviceCustomizationDlg* dialog = window.CustomizationPage();
    const std::vector<std::string> macs = dialog->DeviceList();
    ASSERT_EQ(macs.size(), static_cast<size_t>(kDevices));

    const QString logo = work.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(uitest::QuadrantImage(200, 40).save(logo));
    script.choices.push_back(logo);
    QTest::mouseClick(dialog->LogoSelectButton(), Qt::LeftButton);
    ASSERT_EQ(dialog->LogoPath(), logo);
    const QString config = work.filePath(QStringLiteral("config.xml"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR")) +
                                QStringLiteral("/tests/ui/data/customization/config.xml"),
                            config));
    script.choices.push_back(config);
    QTest::mouseClick(dialog->ConfigSelectButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->ConfigFileButton(), Qt::LeftButton);
    const QString sheet = QString::fromStdString(dialog->Batch().path);
    ASSERT_FALSE(sheet.isEmpty());
    QDir(folder + QStringLiteral("/Log")).removeRecursively();
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);

    // The window's delivery: every kind of every device reported.
    int windowCount = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            JournalByDeviceAndKind(folder, &windowCount);
            return windowCount == 2 * kDevices;
        },
        30000))
        << windowCount;
    ASSERT_TRUE(WaitTransmitJobsIdle(20s));
    const auto windowJournal = JournalByDeviceAndKind(folder, &windowCount);
    std::map<std::string, QByteArray> windowFiles, windowPrepared;
    std::map<std::string, int> windowStatus;
    for (const std::string& mac : macs) {
        for (const char* kind : {".1.bin", ".2.bin"})
            windowFiles[mac + kind] = ReadAll(out.filePath(Plain(mac) + QLatin1String(kind)));
        windowPrepared[mac] =
            ReadAll(folder + QStringLiteral("/ModifyXml/") + Plain(mac) + QStringLiteral(".xml"));
        ap_info_stu row{};
        DeviceList rows;
        int count = 0, success = 0, fail = 0;
        window.Database()->QueryDevices(rows, count, success, fail, true, SortByMac);
        for (const ap_info_stu& r : rows)
            if (mac == r.mac)
                row = r;
        windowStatus[mac + " configuration"] = row.para_status;
        windowStatus[mac + " logo"] = row.logo_status;
    }
    // The window lets go of the adapter before the command line takes it.
    window.OnExit();
    AcTransmitManage::Instance()->StopThreads();
    devsim->Stop();
    devsim = StartDevices("ok");

    // The command line from a program folder of its own, with the same files.
    QTemporaryDir cliFolder;
    for (const char* dir : {"ModifyXml", "Log", "runtime"})
        QDir(cliFolder.path()).mkpath(QString::fromUtf8(dir));
    for (const char* program : {"kestrune-cli", "kestrune-xlsread"})
        ASSERT_TRUE(
            QFile::copy(testenv::BuildDir() + QStringLiteral("/bin/") + QString::fromUtf8(program),
                        cliFolder.filePath(QString::fromUtf8(program))));
    const QString results = cliFolder.filePath(QStringLiteral("results.csv"));
    const std::string command =
        "XDG_RUNTIME_DIR='" + cliFolder.filePath(QStringLiteral("runtime")).toStdString() + "' '" +
        cliFolder.filePath(QStringLiteral("kestrune-cli")).toStdString() +
        "' deliver --interface " + segment->ToolInterface() + " --config '" + config.toStdString() +
        "' --batch '" + sheet.toStdString() + "' --logo '" + logo.toStdString() +
        "' --all --results '" + results.toStdString() + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    for (const std::string& mac : macs) {
        SCOPED_TRACE(mac);
        for (const char* kind : {".1.bin", ".2.bin"}) {
            EXPECT_FALSE(windowFiles[mac + kind].isEmpty()) << kind;
            EXPECT_EQ(ReadAll(out.filePath(Plain(mac) + QLatin1String(kind))),
                      windowFiles[mac + kind])
                << kind;
        }
        EXPECT_EQ(ReadAll(cliFolder.filePath(QStringLiteral("ModifyXml/") + Plain(mac) +
                                             QStringLiteral(".xml"))),
                  windowPrepared[mac]);
    }
    // The same statuses: the command line's results file against the grid's database.
    const QList<QByteArray> rows = ReadAll(results).split('\n');
    int resultRows = 0;
    for (const QByteArray& row : rows.mid(1)) {
        const QList<QByteArray> fields = row.trimmed().split(',');
        if (fields.size() < 4)
            continue;
        ++resultRows;
        const std::string key = fields[1].toStdString() + " " + fields[2].toStdString();
        EXPECT_EQ(fields[3].toInt(), windowStatus[key]) << key;
        EXPECT_EQ(windowStatus[key], static_cast<int>(OperateSuccess)) << key;
    }
    EXPECT_EQ(resultRows, 2 * kDevices);
    int cliCount = 0;
    const auto cliJournal = JournalByDeviceAndKind(cliFolder.path(), &cliCount);
    EXPECT_EQ(cliCount, 2 * kDevices);
    EXPECT_EQ(cliJournal.size(), windowJournal.size());
    for (const auto& [key, line] : windowJournal) {
        SCOPED_TRACE(key);
        ASSERT_EQ(cliJournal.count(key), 1u);
        EXPECT_EQ(QJsonDocument(cliJournal.at(key)).toJson().toStdString(),
                  QJsonDocument(line).toJson().toStdString());
    }
}
