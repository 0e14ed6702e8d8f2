// The real main window, headless, delivering a cropped logo and per-device
// configuration files to three simulated devices on a private segment: scan,
// tick all three, choose a 600 x 300 logo (cropped), choose a configuration
// file and fill the batch sheet (a stand-in for the spreadsheet program),
// Apply. The simulator must receive for each device exactly the files
// Kestrune prepared, and the devices page must count them. A second run in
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
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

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
        SetNoteAnswerer([this](const QString&, const QString& text, bool) {
            notes.push_back(text);
            return kNoteOk;
        });
        SetFileChooser([this](const QString&) {
            if (choices.empty())
                return QString();
            const QString choice = choices.front();
            choices.pop_front();
            return choice;
        });
    }

    void TearDown() override
    {
        SetNoteAnswerer({});
        SetFileChooser({});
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
    std::vector<QString> notes;
    std::deque<QString> choices;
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
        choices.push_back(picture);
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
    choices.push_back(config);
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

    notes.clear();
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], QStringLiteral("Are you sure you want to submit logo and configration?"));
    EXPECT_TRUE(window.DevicesPage()->isVisible());

    // Each device receives its own rewritten file and the logo, byte for byte.
    const QByteArray logoBytes = ReadAll(logo);
    ASSERT_TRUE(logoBytes.startsWith("\xFF\xD8\xFF"));
    for (size_t i = 0; i < macs.size(); ++i) {
        const QString mac = Plain(macs[i]);
        const QString received = out.filePath(mac + QStringLiteral(".1.bin"));
        const QString receivedLogo = out.filePath(mac + QStringLiteral(".2.bin"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFile::exists(received) && QFile::exists(receivedLogo); }, 20000))
            << macs[i];
        const QByteArray prepared =
            ReadAll(folder + QStringLiteral("/ModifyXml/") + mac + QStringLiteral(".xml"));
        EXPECT_EQ(ReadAll(received), prepared) << macs[i];
        EXPECT_TRUE(prepared.contains("<Value Name=\"LOID\" Value=\"LOID" +
                                      QByteArray::number(static_cast<int>(i) + 1) + "\"/>"))
            << prepared.data();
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
    notes.clear();
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->FailCount() == kDevices; }, 20000));
    EXPECT_EQ(page->SuccessCount(), 0);
    EXPECT_EQ(page->FailText(), QStringLiteral("3"));
    QApplication::processEvents();
    for (int r = 1; r <= kDevices; ++r)
        EXPECT_EQ(page->Grid()->GetItemImage(r, CDevicesControlDlg::ColumnStatus),
                  CDevicesControlDlg::ImageError);
    window.OnExit();
}
