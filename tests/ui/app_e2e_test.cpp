// SPDX-License-Identifier: Apache-2.0
// The real main window, headless, facing simulated devices on a private
// segment: scan, see the devices listed, scan again; and the whole path of a
// bench: scan, tick, a configuration rewritten per device from a batch sheet,
// then anti-theft settings, with what each simulated device received checked
// against files written by hand. With KESTRUNE_SCREENSHOT_DIR set it also
// saves the adapter page, the scanning state and the devices page there.

#include "AppTestEnv.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationDlg.h"
#include "CCustomComboBox.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CNoteDlg.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "ChooseFile.h"
#include "Screenshot.h"
#include "SegmentTest.h"
#include "SheetStandIn.h"
#include "TransmitEngine.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace kestrune;
using namespace std::chrono_literals;
using testenv::Screenshot;

namespace {

// Number of simulated devices the first two tests start. ExpectedMacs builds the same count from
// the same base MAC.
constexpr int kDevices = 20;

// Builds the MAC text of every simulated device from the base MAC passed to the simulator,
// "02:6B:73:00:00:01", by stepping only the last byte from 1 to kDevices. For example, i = 20
// gives a last byte of 0x14. The cast to uint8_t means counts above 255 would wrap. The list is
// sorted because the devices page is expected to list devices in the same string order.
std::vector<std::string> ExpectedMacs()
{
    std::vector<std::string> macs;
    for (int i = 1; i <= kDevices; ++i) {
        const uint8_t mac[6] = {0x02, 0x6B, 0x73, 0x00, 0x00, static_cast<uint8_t>(i)};
        macs.push_back(MacText(mac));
    }
    std::sort(macs.begin(), macs.end());
    return macs;
}

// Row 0 of the grid is the header, so reading starts at row 1. The list keeps the order shown on
// screen. Comparing it with ExpectedMacs therefore checks the sorting and also that each device
// appears exactly once.
std::vector<std::string> ListedMacs(CDevicesControlDlg* page)
{
    std::vector<std::string> macs;
    CGridCtrl* grid = page->Grid();
    for (int r = 1; r < grid->GetRowCount(); ++r)
        macs.push_back(grid->GetItemText(r, CDevicesControlDlg::ColumnMac).toStdString());
    return macs;
}

// Presses "Device Customization" with nothing ticked and saves the note it
// brings up, over the window as the operator sees it, then answers it.
void NoteScreenshot(CApplicationDlg& window, const char* name)
{
    // Without a non-empty KESTRUNE_SCREENSHOT_DIR the function returns before the click, so the
    // note is never opened.
    const char* dir = std::getenv("KESTRUNE_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    bool saved = false;
    // The timer is armed before the click because the click opens a modal note whose event loop
    // does not return until the note is answered. The single shot fires inside that loop after 700
    // ms. If no CNoteDlg is the active modal widget by then, nothing is saved and the expectation
    // below reports the name.
    QTimer::singleShot(700, &window, [&] {
        auto* note = qobject_cast<CNoteDlg*>(QApplication::activeModalWidget());
        if (!note)
            return;
        // The note is a separate top-level window, so grabbing the main window does not capture
        // it. It is painted in at its global position minus the window's global position. A note
        // at (300,250) over a window at (100,100) lands at (200,150).
        QImage shot = window.grab().toImage();
        QPainter painter(&shot);
        painter.drawImage(note->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)),
                          note->grab().toImage());
        painter.end();
        saved = shot.save(QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromUtf8(name) +
                          QStringLiteral(".png"));
        // Clicking OK ends the modal loop, which lets the mouseClick below return.
        QTest::mouseClick(note->OkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(window.DevicesPage()->CustomizationButton(), Qt::LeftButton);
    // saved is captured by reference and read only after the note's loop has ended, so it reflects
    // what the lambda did.
    EXPECT_TRUE(saved) << name;
}

// Right-clicks a device row and saves the grid's menu over the window.
void GridMenuScreenshot(CApplicationDlg& window, const char* name)
{
    const char* dir = std::getenv("KESTRUNE_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    bool saved = false;
    // Same approach as NoteScreenshot: the timer fires inside the context menu's own event loop.
    // Closing the menu lets sendEvent return.
    QTimer::singleShot(500, &window, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu)
            return;
        QImage shot = window.grab().toImage();
        QPainter painter(&shot);
        painter.drawImage(menu->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)),
                          menu->grab().toImage());
        painter.end();
        saved = shot.save(QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromUtf8(name) +
                          QStringLiteral(".png"));
        menu->close();
    });
    CGridCtrl* grid = window.DevicesPage()->Grid();
    // Cell (3,2) is a data row, not the header row, so at least three devices must be listed.
    const QPoint at = grid->CellRect(3, 2).center();
    // The cursor is moved to the cell so the menu opens where an operator's right click would open
    // it.
    QCursor::setPos(grid->viewport()->mapToGlobal(at));
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    // sendEvent delivers the event synchronously to the viewport, where the grid handles it. The
    // menu therefore runs inside this call until the timer closes it.
    QApplication::sendEvent(grid->viewport(), &click);
    EXPECT_TRUE(saved) << name;
}

// Clicks "Scan Devices" and waits for the devices page, as an operator would.
bool ScanAndWait(CApplicationDlg& window, bool screenshot)
{
    // If the click does not put the adapter page into its scanning state, the function reports
    // failure at once instead of waiting.
    QTest::mouseClick(window.AdapterPage()->ScanButton(), Qt::LeftButton);
    if (!window.AdapterPage()->Scanning())
        return false;
    if (screenshot) {
        // The 700 ms wait gives the scanning state time to be painted before it is saved.
        QTest::qWait(700);
        Screenshot(window, "scanning");
    }
    // Events are processed for up to 30 s until the devices page shows. The result says whether it
    // showed.
    return QTest::qWaitFor([&] { return window.DevicesPage()->isVisible(); }, 30000);
}

}  // namespace

// The fixture from netns::SegmentTest provides segment, which starts the simulator and knows this
// process's own MAC on the segment.
class AppEndToEnd : public netns::SegmentTest {};

TEST_F(AppEndToEnd, ScanListsTheSimulatedDevicesSortedOnceEach)
{
    testenv::ProgramFolderForTests();
    auto devsim = segment->StartDevsim(
        {"--devices", std::to_string(kDevices), "--base-mac", "02:6B:73:00:00:01"});
    // WaitForLine returns an empty string if READY does not arrive within 10 s.
    ASSERT_FALSE(devsim->WaitForLine("READY", 10s).empty()) << "the simulator did not start";

    CApplicationDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // This process sees only its own end of the segment.
    CCustomComboBox* box = window.AdapterPage()->AdapterBox();
    // Exactly one adapter is expected because this process sees only its own end of the segment.
    ASSERT_EQ(box->GetCount(), 1);
    EXPECT_TRUE(box->GetItemText(0).contains(QString::fromStdString(segment->ToolMacText())));
    EXPECT_EQ(box->GetCurSel(), 0);
    Screenshot(window, "adapter-page");

    ASSERT_TRUE(ScanAndWait(window, true)) << "the scan did not settle";
    // After a scan the transport is expected to keep receiving.
    EXPECT_TRUE(AcTransmitManage::Instance()->Receiving());
    const auto expected = ExpectedMacs();
    EXPECT_EQ(ListedMacs(window.DevicesPage()), expected);
    // The devices page labels the adapter as "NIC:" followed by at most the first 70 characters of
    // the adapter's combo text.
    EXPECT_EQ(window.DevicesPage()->AdapterLabelText(),
              QStringLiteral("NIC:") + box->GetItemText(0).left(70));
    Screenshot(window, "devices-page");

    // "Change", then a second scan: the same devices, each once.
    QTest::mouseClick(window.DevicesPage()->ChangeButton(), Qt::LeftButton);
    ASSERT_TRUE(window.AdapterPage()->isVisible());
    ASSERT_TRUE(ScanAndWait(window, false)) << "the second scan did not settle";
    EXPECT_EQ(ListedMacs(window.DevicesPage()), expected);

    NoteScreenshot(window, "note");
    GridMenuScreenshot(window, "grid-menu");
    // The window is closed before the Chinese window is built, so only one main window is live at
    // a time.
    window.OnExit();

    // The same pages in Chinese, for the README's screenshots.
    if (const char* dir = std::getenv("KESTRUNE_SCREENSHOT_DIR"); dir && *dir) {
        const std::string folder = testenv::ProgramFolderForTests().toStdString() + "/";
        InitLanguageForLocale(folder, 2052);
        CApplicationDlg chinese;
        chinese.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chinese));
        Screenshot(chinese, "adapter-page-zh");
        ASSERT_TRUE(ScanAndWait(chinese, false)) << "the Chinese scan did not settle";
        EXPECT_EQ(ListedMacs(chinese.DevicesPage()), expected);
        Screenshot(chinese, "devices-page-zh");
        NoteScreenshot(chinese, "note-zh");
        GridMenuScreenshot(chinese, "grid-menu-zh");
        chinese.OnExit();
        InitLanguageForLocale(folder, 1033);
    }
    // The transport is a singleton that outlives each window, so its threads are stopped at the
    // end of the test.
    AcTransmitManage::Instance()->StopThreads();
}

// A scan that reaches the device table's bound lists that many devices and
// says so on the adapter page's bottom line.
TEST_F(AppEndToEnd, FullDeviceTableIsToldOnTheAdapterPage)
{
    testenv::ProgramFolderForTests();
    auto devsim = segment->StartDevsim(
        {"--devices", std::to_string(kDevices), "--base-mac", "02:6B:73:00:01:01"});
    ASSERT_FALSE(devsim->WaitForLine("READY", 10s).empty()) << "the simulator did not start";
    AcTransmitManage* transport = AcTransmitManage::Instance();
    // The limit is set before the scan and is smaller than the 20 devices answering, so the scan
    // must stop at 5 and flag the table as full.
    transport->SetDeviceTableLimit(5);

    CApplicationDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(ScanAndWait(window, false)) << "the scan did not settle";
    EXPECT_EQ(ListedMacs(window.DevicesPage()).size(), 5u);
    EXPECT_TRUE(transport->DeviceTableFull());
    const QString hint = window.AdapterPage()->HintText();
    EXPECT_TRUE(hint.contains(QStringLiteral("at most 5 devices"))) << hint.toStdString();

    window.OnExit();
    transport->StopThreads();
    // The limit is put back to kMaxDevicesPerScan because the singleton carries it into later
    // tests. An earlier ASSERT failure skips this reset.
    transport->SetDeviceTableLimit(kMaxDevicesPerScan);
}

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty. Callers that compare against expected files
    // check those files are non-empty first.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Focus, select-all and Delete clear any existing text. keyClicks then types character by
// character, so the edit's own key handling runs as it would for an operator.
void TypeInto(CTEditGdiplus* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

}  // namespace

// Three devices answer; the operator ticks the first two, gives them a
// configuration file rewritten per device from the batch sheet (filled by a
// stand-in for the spreadsheet program), then sends anti-theft settings to all
// three. Each device must hold exactly what was meant for it and nothing else.
TEST_F(AppEndToEnd, ScanTickBatchConfigurationThenAntiTheftReachTheDevices)
{
    const QString folder = testenv::ProgramFolderForTests();
    // These folders are created so that preparing files and sheets has somewhere to write.
    for (const char* dir : {"ModifyXml", "ModifyExcel", "ModifyPicture", "IniTemplate"})
        QDir(folder).mkpath(QString::fromUtf8(dir));
    // The template workbook is linked from the build tree. The result is ignored, so a link left
    // from an earlier test does not fail this one.
    QFile::link(testenv::BuildDir() + QStringLiteral("/bin/ExcelTemplate"),
                folder + QStringLiteral("/ExcelTemplate"));
    QTemporaryDir work;
    QTemporaryDir received;
    // standin::InstallAsDefault returns the values it replaced. Restore hands them back to
    // standin::Restore.
    const auto saved =
        standin::InstallAsDefault(work.path(), QCoreApplication::applicationFilePath());
    std::vector<QString> notes;
    // Every note is recorded and answered OK, so each confirmation proceeds and the test can count
    // how many notes appeared.
    SetNoteAnswerer([&notes](const QString&, const QString& text, bool) {
        notes.push_back(text);
        return kNoteOk;
    });
    const QString config = work.filePath(QStringLiteral("config.xml"));
    const QString source = QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR"));
    ASSERT_TRUE(
        QFile::copy(source + QStringLiteral("/tests/ui/data/customization/config.xml"), config));
    // Every file dialog returns the copied config.xml, whatever filter it asks for.
    SetFileChooser([&config](const QString&) { return config; });
    // The destructor runs on any exit from the test, including an ASSERT failure. It clears both
    // hooks, restores the defaults, waits up to 20 s for transfer jobs and only then stops the
    // transport threads.
    struct Restore {
        std::vector<std::pair<const char*, QByteArray>> saved;
        ~Restore()
        {
            SetNoteAnswerer({});
            SetFileChooser({});
            standin::Restore(saved);
            WaitTransmitJobsIdle(20s);
            AcTransmitManage::Instance()->StopThreads();
        }
    } restore{saved};

    // --out names the folder where the simulator writes what each device received. --lock-code
    // matches the code typed on the anti-theft page below.
    auto devsim =
        segment->StartDevsim({"--devices", "3", "--base-mac", "02:6B:73:00:00:01", "--out",
                              received.path().toStdString(), "--lock-code", "bench7"});
    ASSERT_FALSE(devsim->WaitForLine("READY", 10s).empty()) << "the simulator did not start";
    // The MACs without separators name both the received files and the hand-written expected
    // files.
    const std::vector<QString> plain = {QStringLiteral("026B73000001"),
                                        QStringLiteral("026B73000002"),
                                        QStringLiteral("026B73000003")};

    CApplicationDlg window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(ScanAndWait(window, false)) << "the scan did not settle";
    CDevicesControlDlg* page = window.DevicesPage();
    CGridCtrl* grid = page->Grid();
    // Four rows: the header plus the three devices.
    ASSERT_EQ(grid->GetRowCount(), 4);

    // Tick the first two devices and give them the configuration with a batch.
    for (int r = 1; r <= 2; ++r)
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(r, 0).center());
    // The two clicks on column 0 of rows 1 and 2 tick exactly those devices.
    ASSERT_EQ(page->CheckedCount(), 2);
    QTest::mouseClick(page->CustomizationButton(), Qt::LeftButton);
    CDeviceCustomizationDlg* dialog = window.CustomizationPage();
    ASSERT_TRUE(dialog->isVisible());
    // The first click chooses the configuration through the file chooser hook. The click on the
    // file button that then appears leads to the batch sheet, which the next line checks was made.
    QTest::mouseClick(dialog->ConfigSelectButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->ConfigFileButton(), Qt::LeftButton);
    ASSERT_FALSE(dialog->Batch().path.empty()) << "no batch sheet was made";
    notes.clear();
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    // Exactly one note is expected: the confirmation. Any error note would raise the count.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], QStringLiteral("Are you sure you want to submit configration?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->SuccessCount() == 2; }, 30000))
        << page->SuccessCount() << " of 2 configured";
    // The page must stop watching before the received files are read, so every transfer has
    // finished writing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Watching(); }, 20000));
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(plain[d].toStdString());
        const QByteArray expected =
            ReadAll(source + QStringLiteral("/tests/ui/data/customization/") + plain[d] +
                    QStringLiteral(".xml"));
        ASSERT_FALSE(expected.isEmpty());
        // The simulator writes each received configuration as <mac>.1.bin. Its bytes must equal
        // the per-device file written by hand, which shows the batch row for that device was
        // applied.
        EXPECT_EQ(ReadAll(received.filePath(plain[d] + QStringLiteral(".1.bin"))).toStdString(),
                  expected.toStdString());
    }
    EXPECT_FALSE(QFile::exists(received.filePath(plain[2] + QStringLiteral(".1.bin"))))
        << "an unticked device was configured";

    // Anti-theft settings to all three, ticked through the header.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(0, 0).center());
    ASSERT_EQ(page->CheckedCount(), 3);
    QTest::mouseClick(page->AntiTheftButton(), Qt::LeftButton);
    auto* antiTheft = qobject_cast<CAntiTheftProtectionDlg*>(window.AntiTheftPage());
    ASSERT_TRUE(antiTheft && antiTheft->isVisible());
    TypeInto(antiTheft->LockCodeEdit(), QStringLiteral("bench7"));
    TypeInto(antiTheft->ConfirmLockCodeEdit(), QStringLiteral("bench7"));
    TypeInto(antiTheft->AcNameEdit(), QStringLiteral("Line 2"));
    TypeInto(antiTheft->PrimaryDnsEdit(), QStringLiteral("10.0.0.53"));
    notes.clear();
    QTest::mouseClick(antiTheft->ApplyButton(), Qt::LeftButton);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], QStringLiteral("Are you sure you want to apply configuration?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->SuccessCount() == 3; }, 30000))
        << page->SuccessCount() << " of 3 protected";
    // This is the exact JSON each device must hold. DNS2 is empty because no secondary DNS was
    // typed.
    const QByteArray payload =
        R"({"Lockcode":"bench7","Enable":"1","ACName":"Line 2","DNS1":"10.0.0.53","DNS2":""})";
    for (const QString& mac : plain)
        EXPECT_EQ(ReadAll(received.filePath(mac + QStringLiteral(".3.json"))).toStdString(),
                  payload.toStdString())
            << mac.toStdString();
    // Nothing else reached the devices: no logo, no second configuration.
    QStringList files = QDir(received.path()).entryList(QDir::Files, QDir::Name);
    // Listing the folder sorted by name and comparing the whole list shows that no other kind of
    // file arrived and that the third device got no .1.bin.
    EXPECT_EQ(files.join(QLatin1Char(' ')),
              QStringLiteral("026B73000001.1.bin 026B73000001.3.json 026B73000002.1.bin "
                             "026B73000002.3.json 026B73000003.3.json"));
    window.OnExit();
}
