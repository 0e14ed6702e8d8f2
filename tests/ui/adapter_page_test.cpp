// SPDX-License-Identifier: Apache-2.0
#include "AppTestEnv.h"
#include "CApplicationDlg.h"
#include "CCustomComboBox.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "CTPicture.h"
#include "LinkState.h"
#include "SegmentTest.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestrune;

namespace {

// Every adapter here is made up (its capture device does not exist, so a scan
// opens nothing on this machine's interfaces) or the tool end of a private
// segment made by the test.
class AdapterPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ProgramFolderForTests();
        adapters.entries = {{"First Ethernet", "kt-none0", 0x10},
                            {"Second Ethernet", "kt-none1", 0x11}};
        adapters.Install();
        CSqlManagement::GetInstance()->DeleteAllDevices();
        window = std::make_unique<CApplicationDlg>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        AcTransmitManage::Instance()->StopThreads();
        segment.reset();
    }

    // The adapter box offers the tool end of a private segment instead, so
    // the scan's capture really opens (and its link can be taken down).
    void UseSegmentAdapter()
    {
        try {
            segment = std::make_unique<netns::VirtualSegment>();
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        adapters.entries = {{"Segment Ethernet", segment->ToolInterface(), 0x20}};
        page()->FillAdapterBox();
        ASSERT_EQ(box()->GetCurSel(), 0);
    }

    CSelectAdapterDlg* page() { return window->AdapterPage(); }
    CCustomComboBox* box() { return page()->AdapterBox(); }

    static QString Text(const char* description, int last)
    {
        return QStringLiteral("%1 (02:00:00:00:00:%2)")
            .arg(QString::fromUtf8(description),
                 QString::number(last, 16).toUpper().rightJustified(2, u'0'));
    }

    // Ticks the scan timer by hand, n times (the page's own timer is held).
    void Tick(int n)
    {
        page()->ScanTimer().stop();
        for (int i = 0; i < n; ++i)
            page()->OnScanTimer();
    }

    testenv::FakeAdapters adapters;
    std::unique_ptr<CApplicationDlg> window;
    std::unique_ptr<netns::VirtualSegment> segment;
};

}  // namespace

TEST_F(AdapterPageTest, FillKeepsTheRememberedChoiceOrTakesTheFirst)
{
    auto* transport = AcTransmitManage::Instance();
    // Fresh page: the first adapter, remembered and in use.
    EXPECT_EQ(box()->GetCount(), 2);
    EXPECT_EQ(box()->GetCurSel(), 0);
    EXPECT_EQ(page()->RememberedChoice(), Text("First Ethernet", 0x10));
    EXPECT_EQ(CurrentAdapterText(), Text("First Ethernet", 0x10));
    EXPECT_EQ(transport->AdapterMac()[5], 0x10);
    EXPECT_EQ(transport->CaptureName(), "kt-none0");

    // The second line is chosen and scanned with: a refill keeps it.
    box()->SetCurSel(1);
    {
        testenv::NoteRecorder notes;  // the made-up capture does not open
        page()->OnScanClicked();
    }
    EXPECT_EQ(CurrentAdapterText(), Text("Second Ethernet", 0x11));
    page()->FillAdapterBox();
    EXPECT_EQ(box()->GetCurSel(), 1);
    EXPECT_EQ(transport->AdapterMac()[5], 0x11);
    EXPECT_EQ(transport->CaptureName(), "kt-none1");

    // The remembered adapter has gone: the first one is chosen.
    adapters.entries.erase(adapters.entries.begin() + 1);
    page()->FillAdapterBox();
    EXPECT_EQ(box()->GetCount(), 1);
    EXPECT_EQ(box()->GetCurSel(), 0);
    EXPECT_EQ(page()->RememberedChoice(), Text("First Ethernet", 0x10));
    EXPECT_EQ(transport->AdapterMac()[5], 0x10);
}

TEST_F(AdapterPageTest, NoAdapterShowsTheNoteAndStartsNothing)
{
    adapters.entries.clear();
    page()->FillAdapterBox();
    EXPECT_EQ(box()->GetCount(), 0);
    EXPECT_FALSE(page()->HintText().isEmpty());
    testenv::NoteRecorder notes;
    QTest::mouseClick(page()->ScanButton(), Qt::LeftButton);
    ASSERT_EQ(notes.notes->size(), 1u);
    EXPECT_EQ(notes.notes->at(0).title, QStringLiteral("Note"));
    EXPECT_EQ(notes.notes->at(0).text, QStringLiteral("Ensure the computer's NIC is enabled!"));
    EXPECT_FALSE(page()->Scanning());
    EXPECT_TRUE(page()->ScanAllowed());
    EXPECT_TRUE(page()->ScanButton()->isEnabled());

    // An adapter that appears later is found by the refill after the note.
    adapters.entries = {{"Late Ethernet", "kt-none2", 0x12}};
    QTest::mouseClick(page()->ScanButton(), Qt::LeftButton);
    EXPECT_EQ(notes.notes->size(), 2u);
    EXPECT_EQ(box()->GetCount(), 1);
    EXPECT_EQ(box()->GetCurSel(), 0);
}

TEST_F(AdapterPageTest, AdapterVanishingBeforeTheScanIsReportedNotScanned)
{
    box()->SetCurSel(1);
    adapters.entries.erase(adapters.entries.begin() + 1);
    page()->OnScanClicked();
    EXPECT_FALSE(page()->Scanning());
    EXPECT_TRUE(page()->ScanButton()->isEnabled());
    EXPECT_TRUE(page()->HintText().contains(QStringLiteral("Second Ethernet")))
        << page()->HintText().toStdString();
    // The box now offers what is there, and the transport kept the old adapter
    // rather than the one that took the vanished adapter's line.
    EXPECT_EQ(box()->GetCount(), 1);
    EXPECT_EQ(box()->GetCurSel(), 0);

    // Losing a line before the chosen one does not move the scan to another adapter.
    adapters.entries = {{"First Ethernet", "kt-none0", 0x10},
                        {"Second Ethernet", "kt-none1", 0x11}};
    page()->FillAdapterBox();
    box()->SetCurSel(1);
    adapters.entries.erase(adapters.entries.begin());
    testenv::NoteRecorder notes;
    OverrideCaptureAccess(CaptureAccess::Direct);
    page()->OnScanClicked();
    OverrideCaptureAccess(std::nullopt);
    // The scan went to the chosen adapter (whose made-up capture then fails).
    ASSERT_EQ(notes.notes->size(), 1u);
    EXPECT_TRUE(notes.notes->at(0).text.endsWith(QStringLiteral(" kt-none1")))
        << notes.notes->at(0).text.toStdString();
    EXPECT_EQ(AcTransmitManage::Instance()->AdapterMac()[5], 0x11);
    EXPECT_EQ(AcTransmitManage::Instance()->CaptureName(), "kt-none1");
}

TEST_F(AdapterPageTest, ScanWithoutCaptureSaysWhyAndStaysOnThePage)
{
    // The capture on a made-up device never opens: with the right the note
    // names the device; outside the capture group it says how to join; with
    // no helper that holds the right it gives the command that grants it. No
    // empty devices page follows, as if no device had answered.
    const QString command =
        QStringLiteral("sudo setcap cap_net_raw=ep ") + QString::fromStdString(CaptureHelperPath());
    const QString membership =
        QStringLiteral("Capturing needs membership of the group kestrune: sudo adduser ") +
        QString::fromStdString(CurrentUserName()) + QStringLiteral(" kestrune, then log in again");
    const struct {
        CaptureAccess access;
        QString expected;
    } cases[] = {{CaptureAccess::Direct, QStringLiteral("kt-none0")},
                 {CaptureAccess::NotMember, membership},
                 {CaptureAccess::NoHelper, command}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.access));
        OverrideCaptureAccess(c.access);
        page()->FillAdapterBox();
        if (c.access != CaptureAccess::Direct) {
            EXPECT_TRUE(page()->HintText().contains(c.expected))
                << page()->HintText().toStdString();
        }
        testenv::NoteRecorder notes;
        QTest::mouseClick(page()->ScanButton(), Qt::LeftButton);
        EXPECT_FALSE(AcTransmitManage::Instance()->Receiving());
        EXPECT_FALSE(page()->Scanning());
        EXPECT_TRUE(page()->ScanAllowed());
        EXPECT_FALSE(page()->ScanTimer().isActive());
        EXPECT_TRUE(page()->ScanButton()->isEnabled());
        EXPECT_EQ(page()->ScanButton()->text(), QStringLiteral("Scan Devices"));
        EXPECT_FALSE(page()->WaitAnimation()->isVisible());
        EXPECT_TRUE(page()->isVisible());
        EXPECT_FALSE(window->DevicesPage()->isVisible());
        EXPECT_TRUE(page()->HintText().contains(c.expected)) << page()->HintText().toStdString();
        ASSERT_EQ(notes.notes->size(), 1u);
        EXPECT_EQ(notes.notes->at(0).title, QStringLiteral("Note"));
        EXPECT_TRUE(notes.notes->at(0).text.contains(c.expected))
            << notes.notes->at(0).text.toStdString();
    }
    OverrideCaptureAccess(std::nullopt);
}

// An adapter without link (the far end of the cable is down) stops the scan
// at once with a note, on the adapter page; with the link back it scans.
TEST_F(AdapterPageTest, ScanOnAnAdapterWithoutLinkSaysSo)
{
    UseSegmentAdapter();
    ASSERT_TRUE(segment);
    std::string ip;
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (ip.empty() && ::access(path, X_OK) == 0)
            ip = path;
    const std::string far = segment->DeviceInterface();
    ASSERT_EQ(segment->RunOnDeviceSide({ip, "link", "set", far, "down"}), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return InterfaceLinkState(segment->ToolInterface()) == LinkState::Down; }, 3000));
    testenv::NoteRecorder notes;
    QTest::mouseClick(page()->ScanButton(), Qt::LeftButton);
    EXPECT_FALSE(page()->Scanning());
    EXPECT_FALSE(page()->ScanTimer().isActive());
    EXPECT_FALSE(page()->WaitAnimation()->isVisible());
    EXPECT_TRUE(page()->isVisible());
    ASSERT_EQ(notes.notes->size(), 1u);
    EXPECT_EQ(notes.notes->at(0).text,
              QStringLiteral("The adapter's link is down: check the cable."));
    EXPECT_EQ(page()->HintText(), QStringLiteral("The adapter's link is down: check the cable."));

    ASSERT_EQ(segment->RunOnDeviceSide({ip, "link", "set", far, "up"}), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return InterfaceLinkState(segment->ToolInterface()) == LinkState::Up; }, 3000));
    QTest::mouseClick(page()->ScanButton(), Qt::LeftButton);
    EXPECT_TRUE(page()->Scanning());
    EXPECT_EQ(notes.notes->size(), 1u);
}

TEST_F(AdapterPageTest, ScanGoesOnWhileDevicesArriveAndListsThemSorted)
{
    UseSegmentAdapter();
    auto* sql = CSqlManagement::GetInstance();
    sql->AddDevice(testenv::Device(0, 9));  // a device of an earlier scan
    page()->OnScanClicked();
    EXPECT_EQ(window->DevicesPage()->Grid()->GetRowCount(), 1);
    Tick(1);
    sql->AddDevice(testenv::Device(0, 5));
    Tick(3);  // tick 4: one more device than at tick 1
    EXPECT_TRUE(page()->Scanning());
    sql->AddDevice(testenv::Device(0, 3));
    Tick(4);  // tick 8: grew again
    EXPECT_TRUE(page()->Scanning());
    Tick(4);  // tick 12: no growth
    EXPECT_FALSE(page()->Scanning());
    CGridCtrl* grid = window->DevicesPage()->Grid();
    ASSERT_EQ(grid->GetRowCount(), 3);  // the earlier scan's device was emptied out
    EXPECT_EQ(grid->GetItemText(1, 2), QString::fromStdString(testenv::MacOf(0, 3)));
    EXPECT_EQ(grid->GetItemText(2, 2), QString::fromStdString(testenv::MacOf(0, 5)));
}

TEST_F(AdapterPageTest, ClosedDatabaseStillScansAndSays)
{
    UseSegmentAdapter();
    CSqlManagement closed("/proc/kestrune-no-such-folder");
    window->SetDatabase(&closed);
    OverrideCaptureAccess(CaptureAccess::Direct);
    page()->FillAdapterBox();
    OverrideCaptureAccess(std::nullopt);
    EXPECT_TRUE(page()->HintText().contains(QStringLiteral("database")))
        << page()->HintText().toStdString();
    page()->OnScanClicked();
    Tick(4);
    EXPECT_FALSE(page()->Scanning());
    EXPECT_TRUE(window->DevicesPage()->isVisible());
    EXPECT_EQ(window->DevicesPage()->Grid()->GetRowCount(), 1);
    window->SetDatabase(CSqlManagement::GetInstance());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
