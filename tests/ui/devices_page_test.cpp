// SPDX-License-Identifier: Apache-2.0
#include "AppTestEnv.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationDlg.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CTButtonPicture.h"
#include "Language.h"
#include "OutcomeJournal.h"
#include "ProgramFolder.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace kestrune;
using Page = CDevicesControlDlg;

namespace {

// Each test gets a fresh main window over an emptied device table with one fake adapter. The
// page's watch clock reads the fixture's `now`, so a test moves time forward by changing that
// field instead of waiting.
class DevicesPageTest : public ::testing::Test {
protected:
    // The device table is emptied before the window is built, and the page's clock is replaced
    // only after the window is exposed. An ASSERT failing here stops the test before its body
    // runs.
    void SetUp() override
    {
        testenv::ProgramFolderForTests();
        adapters.entries = {{"Test Ethernet", "kt-none0", 0x10}};
        adapters.Install();
        sql()->DeleteAllDevices();
        window = std::make_unique<CApplicationDlg>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The lambda captures this, so each call sees the current value of `now`. Time starts at
        // the default-constructed time_point, the clock's epoch.
        page()->SetWatchClock([this] { return now; });
    }
    // Dropping the window after each test keeps page state, ticks and watches from carrying into
    // the next test.
    void TearDown() override { window.reset(); }

    // All tests share this one database object; the DeleteAllDevices call in SetUp is what keeps
    // one test's rows out of the next.
    static CSqlManagement* sql() { return CSqlManagement::GetInstance(); }
    Page* page() { return window->DevicesPage(); }
    CGridCtrl* grid() { return page()->Grid(); }

    // Devices 00:11:22:33:00:<last> for each given last byte, then the page.
    void Load(std::initializer_list<uint8_t> lasts)
    {
        // An ASSERT inside this void helper returns only from Load, not from the calling test,
        // which goes on running.
        for (uint8_t last : lasts)
            ASSERT_TRUE(sql()->AddDevice(testenv::Device(0, last)));
        window->ShowPage(PageDevicesControl);
        // Rows come out in MAC order whatever the insertion order; Load({3, 1, 2}) gives rows 1 to
        // 3 with last bytes 1, 2, 3, as the first test checks.
        page()->RefreshDevices(true, SortByMac);
    }

    // Scrolls first, so a far row such as 1500 has a non-empty cell rect. The click then lands at
    // the cell's centre in viewport coordinates and goes through the grid's real mouse handling.
    void Click(int row, int column)
    {
        grid()->EnsureRowVisible(row);
        const QRect cell = grid()->CellRect(row, column);
        // An empty rect means the cell is off screen or out of range; the message names the cell.
        ASSERT_FALSE(cell.isEmpty()) << row << "," << column;
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    }

    std::vector<QString> Macs()
    {
        std::vector<QString> macs;
        // Row 0 is the header, so data starts at row 1; a grid holding only the header gives an
        // empty vector.
        for (int r = 1; r < grid()->GetRowCount(); ++r)
            macs.push_back(grid()->GetItemText(r, Page::ColumnMac));
        return macs;
    }

    // A customization delivery as its dialog tells the window: started, then
    // every job handed over.
    void StartWatch()
    {
        // The order matters: a hand-over with no started delivery starts nothing, as the watch
        // test shows, so the started signal must come first.
        CDeviceCustomizationDlg* dialog = window->CustomizationPage();
        emit dialog->OperationStarted(kOperationStartedCustomization);
        emit dialog->JobsHandedOver();
    }

    testenv::FakeAdapters adapters;
    // The watch clock's current time; tests add whole seconds to it to drive the page's
    // elapsed-time checks.
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<CApplicationDlg> window;
};

}  // namespace

// Header row height 38, data rows 48, and column 2 holds MACs and is the sort column after a
// refresh by MAC.
TEST_F(DevicesPageTest, RebuildListsDatabaseRowsWithNumbersAndStatusImages)
{
    Load({3, 1, 2});
    sql()->UpdateParaStatus(testenv::MacOf(0, 2), OperateSuccess);
    sql()->UpdateParaStatus(testenv::MacOf(0, 3), Operating);
    // A second refresh is needed because statuses written after Load only show once the grid is
    // rebuilt.
    page()->RefreshDevices(true, SortByMac);
    ASSERT_EQ(grid()->GetRowCount(), 4);
    EXPECT_EQ(grid()->GetRowHeight(0), 38);
    EXPECT_EQ(grid()->GetRowHeight(1), 48);
    EXPECT_EQ(grid()->GetItemText(0, 2), QStringLiteral("MAC Address"));
    // Indexed by row minus one: the device ending in 01 has no status, the one ending in 02
    // succeeded, and the one ending in 03 is operating.
    const int images[] = {Page::ImageNone, Page::ImageSuccess, Page::ImageOperating};
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(grid()->GetItemText(r, 1), QString::number(r));
        EXPECT_EQ(grid()->GetItemText(r, 2), QString::fromStdString(testenv::MacOf(0, r)));
        EXPECT_EQ(grid()->GetItemImage(r, 3), images[r - 1]);
        EXPECT_EQ(grid()->GetItemImage(r, 0), Page::ImageUnselect);
    }
    // Only the device ending in 02 succeeded, and Operating counts neither way, so the counters
    // read 1 and 0.
    EXPECT_EQ(page()->SuccessText(), QStringLiteral("1"));
    EXPECT_EQ(page()->FailText(), QStringLiteral("0"));
    EXPECT_EQ(grid()->GetSortColumn(), 2);
}

// Why a device failed: the status icon's tooltip holds the status text of
// each kind, in the current language.
TEST_F(DevicesPageTest, StatusIconTooltipNamesEachKindsStatus)
{
    Load({1, 2});
    sql()->UpdateParaStatus(testenv::MacOf(0, 1), TransmitFail);
    sql()->UpdateLogoStatus(testenv::MacOf(0, 1), OperateSuccess);
    sql()->UpdateAntiTheftStatus(testenv::MacOf(0, 1), LockcodeMismatch);
    page()->RefreshDevices(true, SortByMac);
    // One failing kind is enough for the error image, even though the logo kind succeeded.
    ASSERT_EQ(grid()->GetItemImage(1, Page::ColumnStatus), Page::ImageError);
    const QString english = QStringLiteral(
        "Configuration: Transmit fail\nLogo: Operate success\nAnti-Theft: Lockcode mismatch");
    EXPECT_EQ(grid()->ToolTipAt(1, Page::ColumnStatus), english);
    // A device with no status of any kind lists "Wait operate" for all three kinds.
    EXPECT_EQ(grid()->ToolTipAt(2, Page::ColumnStatus),
              QStringLiteral(
                  "Configuration: Wait operate\nLogo: Wait operate\nAnti-Theft: Wait operate"));
    // Only the status icon has one.
    EXPECT_EQ(grid()->ToolTipAt(1, Page::ColumnMac), QString());
    EXPECT_EQ(grid()->ToolTipAt(0, Page::ColumnStatus), QString());

    // Resting the pointer on the icon shows it.
    const QRect cell = grid()->CellRect(1, Page::ColumnStatus);
    // A ToolTip help event sent to the viewport is what Qt delivers when the pointer rests on a
    // widget. The wait gives the tip up to 2000 ms to appear.
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid()->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid()->viewport(), &help);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), english);
    QToolTip::hideText();

    const std::string folder = testenv::ProgramFolderForTests().toStdString() + "/";
    // Only the language changes here, with no refresh, yet the same cell's tooltip now reads in
    // Chinese.
    InitLanguageForLocale(folder, 2052);
    EXPECT_EQ(grid()->ToolTipAt(1, Page::ColumnStatus),
              QStringLiteral("配置: 传输失败\n徽标: 操作成功\n防盗: 锁定码不匹配"));
    // Switches back so later tests, which compare English strings, see English.
    InitLanguageForLocale(folder, 1033);
}

// The header's check state reads 0 for none, 1 for all and 2 for partial. A header click from
// partial clears every row; a click from none ticks every row.
TEST_F(DevicesPageTest, CheckLogicWithThreeRows)
{
    Load({1, 2, 3});
    struct Step {
        int row;
        int column;
        // 0 none, 1 all, 2 partial, as the step table bears out.
        int headerState;
        int headerImage;
        int checked;
    };
    // One row: partial; the other two: all; the header then: none; again: all;
    // a click outside the check column changes nothing.
    const Step steps[] = {
        {1, 0, 2, Page::ImagePartSelect, 1}, {2, 0, 2, Page::ImagePartSelect, 2},
        {3, 0, 1, Page::ImageSelect, 3},     {0, 0, 0, Page::ImageUnselect, 0},
        {0, 0, 1, Page::ImageSelect, 3},     {2, 0, 2, Page::ImagePartSelect, 2},
        {2, 2, 2, Page::ImagePartSelect, 2}, {0, 1, 2, Page::ImagePartSelect, 2},
        {0, 0, 0, Page::ImageUnselect, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "click " << step.row << "," << step.column);
        Click(step.row, step.column);
        EXPECT_EQ(page()->CheckState(0), step.headerState);
        EXPECT_EQ(grid()->GetItemImage(0, 0), step.headerImage);
        EXPECT_EQ(page()->CheckedCount(), step.checked);
        // Sums the 0-or-1 state of each row, so CheckedCount must match the rows themselves and
        // not a separate tally.
        int ticked = 0;
        for (int r = 1; r <= 3; ++r) {
            ticked += page()->CheckState(r);
            EXPECT_EQ(grid()->GetItemImage(r, 0),
                      page()->CheckState(r) ? Page::ImageSelect : Page::ImageUnselect);
        }
        EXPECT_EQ(ticked, step.checked);
    }
}

// i >> 8 and i & 0xFF give the MAC's fifth and sixth bytes; for example i = 1499 gives 5 and 219.
TEST_F(DevicesPageTest, MoreThanAThousandRowsKeepTheirChecks)
{
    std::vector<uint8_t> none;
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(sql()->AddDevice(
            testenv::Device(static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF))));
    window->ShowPage(PageDevicesControl);
    page()->RefreshDevices(true, SortByMac);
    ASSERT_EQ(grid()->GetRowCount(), 1501);
    // Row 1500 is the last row and row 1024 lies past a thousand; Click scrolls the grid to each
    // one.
    Click(1500, 0);
    Click(1024, 0);
    EXPECT_EQ(page()->CheckState(1500), 1);
    EXPECT_EQ(page()->CheckState(1024), 1);
    EXPECT_EQ(page()->CheckedCount(), 2);
    EXPECT_EQ(page()->CheckState(0), 2);
    // From partial, the first header click clears both ticks and the second ticks all 1500 rows.
    Click(0, 0);
    Click(0, 0);
    EXPECT_EQ(page()->CheckedCount(), 1500);
    EXPECT_EQ(page()->CheckState(0), 1);
    // The ticked MACs go to the dialog in row order, the last one included.
    QTest::mouseClick(page()->AntiTheftButton(), Qt::LeftButton);
    // The last MAC in the selection belongs to row 1500, which is i = 1499, bytes 5 and 219.
    ASSERT_EQ(page()->Selection().size(), 1500u);
    EXPECT_EQ(page()->Selection().back(), testenv::MacOf(1499 >> 8, 1499 & 0xFF));
}

// From the ascending order Load leaves, clicks on the MAC header give ascending, then descending,
// then ascending, and every sort clears all ticks.
TEST_F(DevicesPageTest, SortHeadersFlipDirectionAndUncheck)
{
    Load({2, 3, 1});
    const std::vector<QString> ascending = {QString::fromStdString(testenv::MacOf(0, 1)),
                                            QString::fromStdString(testenv::MacOf(0, 2)),
                                            QString::fromStdString(testenv::MacOf(0, 3))};
    const std::vector<QString> descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(Macs(), ascending);

    struct Step {
        int column;
        std::vector<QString> order;
        bool markAscending;
    };
    const Step steps[] = {{2, ascending, true}, {2, descending, false}, {2, ascending, true}};
    for (const auto& step : steps) {
        // Two rows are ticked before each sort, so each step proves that sorting clears them.
        Click(1, 0);
        Click(3, 0);
        ASSERT_EQ(page()->CheckedCount(), 2);
        Click(0, step.column);
        EXPECT_EQ(Macs(), step.order);
        EXPECT_EQ(grid()->GetSortColumn(), step.column);
        EXPECT_EQ(grid()->GetSortAscending(), step.markAscending);
        EXPECT_EQ(page()->CheckedCount(), 0);
        EXPECT_EQ(page()->CheckState(0), 0);
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(page()->CheckState(r), 0);
        EXPECT_EQ(grid()->GetItemImage(0, 0), Page::ImageUnselect);
    }

    // By result: rows that have a stored result sort apart from those without.
    sql()->UpdateResult(testenv::MacOf(0, 2), ResultFail);
    // Descending by result puts the only device with a stored result, the one ending in 02, in the
    // first row; the next click moves it to the last row.
    Click(0, 3);  // the direction is descending now
    EXPECT_EQ(grid()->GetSortColumn(), 3);
    EXPECT_EQ(grid()->GetItemText(1, 2), QString::fromStdString(testenv::MacOf(0, 2)));
    Click(0, 3);
    EXPECT_EQ(grid()->GetItemText(3, 2), QString::fromStdString(testenv::MacOf(0, 2)));
}

// With nothing ticked, each delivery button raises one OK-only note, and the page stays in front.
TEST_F(DevicesPageTest, DeliveryWithoutSelectionShowsNote)
{
    Load({1, 2});
    // Collects the notes the two button clicks raise, for the checks below.
    testenv::NoteRecorder notes;
    for (auto* button : {page()->CustomizationButton(), page()->AntiTheftButton()})
        QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(notes.notes->size(), 2u);
    for (const auto& note : *notes.notes) {
        EXPECT_EQ(note.title, QStringLiteral("Note"));
        EXPECT_EQ(note.text, QStringLiteral("Please select the devices!"));
        EXPECT_FALSE(note.withCancel);
    }
    EXPECT_TRUE(page()->isVisible());
    EXPECT_FALSE(window->CustomizationPage()->isVisible());
    EXPECT_FALSE(window->AntiTheftPage()->isVisible());
}

// Timer 1000 refreshes the icons, timer 2000 refreshes the counters, and timer 3000 ends the watch
// once success plus fail covers the selection. At t = 3 the counters still read 0 and 0, so the
// watch goes on; at t = 6 they read 1 and 1, which covers both selected rows, and the watch ends.
TEST_F(DevicesPageTest, WatchEndsAtFirstThreeSecondTickOnceAllSelectedFinished)
{
    Load({1, 2, 3});
    Click(1, 0);
    Click(2, 0);
    // The click hands the two ticked MACs to the customization page; ShowPage then brings the
    // devices page back.
    QTest::mouseClick(page()->CustomizationButton(), Qt::LeftButton);
    window->ShowPage(PageDevicesControl);
    ASSERT_EQ(page()->Selection().size(), 2u);

    // A hand-over without a started delivery starts nothing.
    page()->OnJobsHandedOver();
    EXPECT_FALSE(page()->Watching());

    // Clears earlier statuses; only the two selected rows are set to operating, and row 3 is not
    // in the selection.
    sql()->ResetAllStatus();
    sql()->UpdateParaStatus(testenv::MacOf(0, 1), Operating);
    sql()->UpdateParaStatus(testenv::MacOf(0, 2), Operating);
    StartWatch();
    ASSERT_TRUE(page()->Watching());
    // While a watch runs, the delivery buttons, the change button and the grid are all disabled,
    // so ticks cannot change mid-watch.
    for (auto* control :
         std::initializer_list<QWidget*>{page()->CustomizationButton(), page()->AntiTheftButton(),
                                         page()->ChangeButton(), grid()})
        EXPECT_FALSE(control->isEnabled());
    // Starting the watch clears the status icons even though rows 1 and 2 are Operating in the
    // database; the first 1000 ms tick fills them in.
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(grid()->GetItemImage(r, 3), Page::ImageNone);

    // t = 1, 2: still operating; the rows lose their ticks.
    page()->OnWatchTimer1000();
    EXPECT_EQ(grid()->GetItemImage(1, 3), Page::ImageOperating);
    EXPECT_EQ(page()->CheckState(1), 0);
    EXPECT_EQ(grid()->GetItemImage(1, 0), Page::ImageUnselect);
    EXPECT_EQ(page()->CheckedCount(), 0);
    page()->OnWatchTimer1000();
    page()->OnWatchTimer2000();
    // One succeeds, one fails before t = 3, but the counts come from the
    // timer-2000 refresh: the 3 s tick still sees the old counts.
    sql()->UpdateParaStatus(testenv::MacOf(0, 1), OperateSuccess);
    sql()->UpdateParaStatus(testenv::MacOf(0, 2), TransmitFail);
    // Three seconds after the start, so WatchClock reads 3 below.
    now += std::chrono::seconds(3);
    page()->OnWatchTimer1000();
    page()->OnWatchTimer3000();
    EXPECT_TRUE(page()->Watching());
    EXPECT_EQ(page()->WatchClock(), 3);
    EXPECT_EQ(grid()->GetItemImage(1, 3), Page::ImageSuccess);
    EXPECT_EQ(grid()->GetItemImage(2, 3), Page::ImageError);
    // Row 3 was not selected and has no status, so it keeps no icon.
    EXPECT_EQ(grid()->GetItemImage(3, 3), Page::ImageNone);
    // t = 4: the refresh counts both; t = 6: the watch ends.
    page()->OnWatchTimer1000();
    page()->OnWatchTimer2000();
    EXPECT_EQ(page()->SuccessText(), QStringLiteral("1"));
    EXPECT_EQ(page()->FailText(), QStringLiteral("1"));
    page()->OnWatchTimer1000();
    // This 3000 ms tick at t = 6 sees the counters refreshed at t = 4 and ends the watch: the
    // clock goes back to 0, the selection is cleared and the controls are enabled again.
    page()->OnWatchTimer3000();
    EXPECT_FALSE(page()->Watching());
    EXPECT_EQ(page()->WatchClock(), 0);
    EXPECT_TRUE(page()->Selection().empty());
    for (auto* control :
         std::initializer_list<QWidget*>{page()->CustomizationButton(), page()->AntiTheftButton(),
                                         page()->ChangeButton(), grid()})
        EXPECT_TRUE(control->isEnabled());
    // The results were written back for the next sort by result.
    EXPECT_EQ(sql()->GetResultClass(testenv::MacOf(0, 1)), ResultSuccess);
}

// Device 2 stays in TransmitFinish and never reports a result. The watch therefore runs until its
// time limit, ending on the 3000 ms tick of second 15.
TEST_F(DevicesPageTest, WatchEndsAfterFifteenSecondsWhenADeviceNeverReports)
{
    Load({1, 2});
    Click(0, 0);
    QTest::mouseClick(page()->AntiTheftButton(), Qt::LeftButton);
    window->ShowPage(PageDevicesControl);
    sql()->ResetAllStatus();
    // Both were sent the settings; the first reported, the second never will.
    ResetOutcomeJournal();
    // Opens a journal delivery and records a send to both devices, so the journal knows which
    // devices still owe a result.
    BeginJournalDelivery();
    for (uint8_t last : {1, 2})
        NoteDeliverySent(testenv::MacOf(0, last), KindAntiTheft, {"", 60, "ab", {}, {}});
    // Deleting the Log folder here leaves only lines written afterwards: the device 1 result and
    // the end-of-watch line for device 2.
    QDir(QString::fromStdString(DataFolder() + "Log")).removeRecursively();
    JournalDeviceResult(testenv::MacOf(0, 1), KindAntiTheft, OperateSuccess);
    sql()->UpdateAntiTheftStatus(testenv::MacOf(0, 1), OperateSuccess);
    sql()->UpdateAntiTheftStatus(testenv::MacOf(0, 2), TransmitFinish);
    StartWatch();
    // Each simulated second fires timer 1000; even seconds also fire timer 2000, and multiples of
    // three also fire timer 3000. The watch is checked at the top of every pass, so it must still
    // be running at second 15 before that second's ticks.
    for (int second = 1; second <= 15; ++second) {
        SCOPED_TRACE(second);
        EXPECT_TRUE(page()->Watching());
        now += std::chrono::seconds(1);
        page()->OnWatchTimer1000();
        if (second % 2 == 0)
            page()->OnWatchTimer2000();
        if (second % 3 == 0)
            page()->OnWatchTimer3000();
    }
    EXPECT_FALSE(page()->Watching());
    // The device that finished its transfer but never reported still shows
    // operating; the journal says its watch ended without a result.
    EXPECT_EQ(grid()->GetItemImage(1, 3), Page::ImageSuccess);
    // TransmitFinish still shows the operating image.
    EXPECT_EQ(grid()->GetItemImage(2, 3), Page::ImageOperating);
    QStringList journal;
    // Reads Outcomes.jsonl from each subfolder of Log and joins their non-empty lines; a subfolder
    // without the file adds nothing.
    for (const QFileInfo& day : QDir(QString::fromStdString(DataFolder() + "Log"))
                                    .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(day.filePath() + QStringLiteral("/Outcomes.jsonl"));
        if (file.open(QIODevice::ReadOnly))
            journal +=
                QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    ASSERT_EQ(journal.size(), 2);
    EXPECT_TRUE(journal[0].contains(QStringLiteral("\"reason\":\"device-result\"")));
    EXPECT_TRUE(journal[1].contains(QString::fromStdString(testenv::MacOf(0, 2))));
    EXPECT_TRUE(journal[1].contains(QStringLiteral("\"status\":4,")));
    EXPECT_TRUE(journal[1].contains(QStringLiteral("\"reason\":\"no-result\"")));
    // Resets the journal so later tests do not start with this delivery still open.
    ResetOutcomeJournal();
    EXPECT_TRUE(page()->ChangeButton()->isEnabled());
}

TEST_F(DevicesPageTest, ClosedDatabaseGivesEmptyGridAndZeroCounters)
{
    Load({1, 2});
    ASSERT_EQ(grid()->GetRowCount(), 3);
    // No folder can be created under /proc, so this database stays closed, as the next line
    // checks.
    CSqlManagement closed("/proc/kestrune-no-such-folder");
    ASSERT_FALSE(closed.IsOpen());
    window->SetDatabase(&closed);
    page()->RefreshDevices(true, SortByMac);
    // A closed database leaves only the header row, and both counters read 0.
    EXPECT_EQ(grid()->GetRowCount(), 1);
    EXPECT_EQ(page()->SuccessText(), QStringLiteral("0"));
    EXPECT_EQ(page()->FailText(), QStringLiteral("0"));
    // The singleton is put back before `closed` goes out of scope, so the window does not keep a
    // pointer to a destroyed object.
    window->SetDatabase(sql());
}

// The grid's right-click menu: its two entries, ticking exactly the failed
// rows, and the rows exported as the grid shows them.
TEST_F(DevicesPageTest, GridMenuTicksFailedDevicesAndExportsResults)
{
    // Failed devices here are the one ending in 02 (TransmitFail) and the one ending in 04
    // (LockcodeMismatch); 01 succeeded and 03 is still operating.
    Load({1, 2, 3, 4});
    sql()->UpdateParaStatus(testenv::MacOf(0, 1), OperateSuccess);
    sql()->UpdateParaStatus(testenv::MacOf(0, 2), TransmitFail);
    sql()->UpdateAntiTheftStatus(testenv::MacOf(0, 3), Operating);
    sql()->UpdateAntiTheftStatus(testenv::MacOf(0, 4), LockcodeMismatch);

    // A right click on the grid opens the menu.
    QStringList shown;
    // The check right after sendEvent relies on the menu blocking until it closes. This timer
    // reads the menu's entries 200 ms later and closes it.
    QTimer::singleShot(200, page(), [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* action : menu->actions())
                shown << action->text();
            menu->close();
        }
    });
    const QPoint at = grid()->CellRect(2, 2).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, grid()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid()->viewport(), &rightClick);
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("Export results..."),
                           QStringLiteral("Tick failed devices"), QStringLiteral("Line mode")}));

    // Row 1 succeeded, so the "Tick failed devices" action (entry 1) removes this tick and ticks
    // rows 2 and 4.
    Click(1, 0);  // a tick that is not a failure goes
    page()->GridMenu()->actions()[1]->trigger();
    // Entry 0 is unused, so the array can be indexed by row number directly.
    const int expected[] = {-1, 0, 1, 0, 1};
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(page()->CheckState(r), expected[r]) << r;
        EXPECT_EQ(grid()->GetItemImage(r, 0),
                  expected[r] ? Page::ImageSelect : Page::ImageUnselect);
    }
    EXPECT_EQ(page()->CheckedCount(), 2);
    EXPECT_EQ(page()->CheckState(0), 2);
    EXPECT_EQ(grid()->GetItemImage(0, 0), Page::ImagePartSelect);

    // Exported in the grid's order (sorted by MAC descending here).
    Click(0, 2);
    // The first click on the MAC header keeps ascending and the second turns it descending, so the
    // row ending in 04 comes first.
    Click(0, 2);
    ASSERT_EQ(grid()->GetItemText(1, 2), QString::fromStdString(testenv::MacOf(0, 4)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.csv"));
    ASSERT_TRUE(page()->ExportResults(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The export ends its lines with CRLF; empty pieces are dropped, so a trailing line end adds
    // no line.
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One row per kind of the delivery; statuses set here have no outcome
    // in the journal yet, so time, outcome, reason and file stay empty.
    const auto line = [](uint8_t last, const char* rest) -> QString {
        // The empty time field comes first, then the MAC, then the rest of the fields.
        return QStringLiteral(",") + QString::fromStdString(testenv::MacOf(0, last)) +
               QString::fromUtf8(rest);
    };
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("time,mac,kind,status,status_text,outcome,reason,file,"
                                        "sha256"),
                         line(4, ",anti-theft,7,Lockcode mismatch,,,,"),
                         line(3, ",anti-theft,1,Operating,,,,"),
                         line(2, ",configuration,5,Transmit fail,,,,"),
                         line(1, ",configuration,2,Operate success,,,,"),
                     }));
    // Writing into a folder that does not exist makes the export return false.
    EXPECT_FALSE(page()->ExportResults(dir.filePath(QStringLiteral("no/such/folder/x.csv"))));
}

// The page needs no main window: it asks for pages and dialogs by its
// signals, and a delivery dialog's notice reaches it by a connection.
TEST_F(DevicesPageTest, StandsAloneAndSpeaksThroughSignals)
{
    // Devices are added while the window still exists; the window is then destroyed, so the page
    // below runs with no parent.
    for (uint8_t last : {1, 2, 3})
        ASSERT_TRUE(sql()->AddDevice(testenv::Device(0, last)));
    window.reset();
    Page alone(nullptr);
    alone.show();
    alone.RefreshDevices(true, SortByMac);
    QSignalSpy pages(&alone, &Page::PageRequested);
    QSignalSpy deliveries(&alone, &Page::DeliveryRequested);
    // Calls the click handler directly, without mouse events, for the check column of rows 1 and
    // 3.
    alone.OnGridClick(1, Page::ColumnCheck);
    alone.OnGridClick(3, Page::ColumnCheck);
    QTest::mouseClick(alone.AntiTheftButton(), Qt::LeftButton);
    ASSERT_EQ(deliveries.size(), 1);
    // The button does not switch pages itself; it emits the anti-theft page id for whoever is
    // connected.
    EXPECT_EQ(deliveries[0][0].toInt(), PageAntiTheftProtection);
    const std::vector<std::string> ticked = {testenv::MacOf(0, 1), testenv::MacOf(0, 3)};
    EXPECT_EQ(alone.Selection(), ticked);

    // The notice as a delivery dialog sends it: only 1124 and 1125 start a
    // watch, once the jobs have been handed over.
    std::chrono::steady_clock::time_point clock{};
    alone.SetWatchClock([&clock] { return clock; });
    const struct {
        int notice;
        bool watches;
    } notices[] = {{0, false}, {7, false}, {1124, true}, {1125, true}};
    // The clock keeps advancing across iterations, so a watch measures its limit from the clock
    // value at its own hand-over.
    for (const auto& [notice, watches] : notices) {
        SCOPED_TRACE(notice);
        alone.OnOperationStarted(notice);
        // The notice alone never starts a watch; the hand-over must follow it.
        EXPECT_FALSE(alone.Watching());
        alone.OnJobsHandedOver();
        EXPECT_EQ(alone.Watching(), watches);
        // kWatchSeconds / 3 ticks of three seconds each cover the watch's whole limit, so any
        // watch started above has ended by the check that follows.
        for (int second = 0; second < Page::kWatchSeconds / 3; ++second) {
            clock += std::chrono::seconds(3);
            alone.OnWatchTimer3000();
        }
        EXPECT_FALSE(alone.Watching());
    }

    // The change button asks for the adapter page by signal, and no row is left ticked afterwards.
    QTest::mouseClick(alone.ChangeButton(), Qt::LeftButton);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0][0].toInt(), PageSelectAdapter);
    EXPECT_EQ(alone.CheckedCount(), 0);
}

int main(int argc, char** argv)
{
    // The QApplication must exist before any widget is built, so it comes before the tests run;
    // InitGoogleTest then removes the gtest flags from argv.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
