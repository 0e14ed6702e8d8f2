// SPDX-License-Identifier: Apache-2.0
// The main window (offscreen) with a ledger configured: the journal's lines
// reach the table while the window runs, the grid stays as it was, and a
// server that goes away is told once on the bottom line and then recovers.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "AppTestEnv.h"
#include "CApplicationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CSelectAdapterDlg.h"
#include "LedgerJournalFixture.h"
#include "LedgerShipper.h"
#include "PgCluster.h"
#include "WindowMessages.h"

using namespace kestrune;

namespace {

// Reads every cell row by row, header row included, so two snapshots compare equal only if no text
// changed or moved.
QStringList GridTexts(CDevicesControlDlg* page)
{
    QStringList texts;
    CGridCtrl* grid = page->Grid();
    for (int r = 0; r < grid->GetRowCount(); ++r)
        for (int c = 0; c < grid->GetColumnCount(); ++c)
            texts << grid->GetItemText(r, c);
    return texts;
}

// Gives "distinct offsets/rows": equal halves, such as "120/120", mean no journal offset was
// stored twice.
std::string Rows(const PgCluster& server)
{
    // to_regclass yields NULL while the table does not yet exist, so counting is skipped and "0"
    // never matches the expected text.
    if (server.Scalar("SELECT to_regclass('kestrune_outcomes') IS NULL") == "t")
        return "0";
    return server.Scalar(
        "SELECT count(DISTINCT journal_offset) || '/' || count(*) FROM kestrune_outcomes");
}

TEST(LedgerWindow, RowsArriveGridUnchangedServerAwayToldOnBottomLine)
{
    const std::string folder = testenv::ProgramFolderForTests().toStdString() + "/";
    testenv::FakeAdapters adapters;
    adapters.entries = {{"Test Ethernet", "kt-none0", 0x10}};
    adapters.Install();
    CSqlManagement::GetInstance()->DeleteAllDevices();
    for (int i = 0; i < 3; ++i)
        CSqlManagement::GetInstance()->AddDevice(testenv::Device(0, static_cast<uint8_t>(i)));

    PgCluster server;
    ::setenv("KESTRUNE_LEDGER_URL", server.Url().c_str(), 1);
    CApplicationDlg window;
    ::unsetenv("KESTRUNE_LEDGER_URL");
    ASSERT_NE(window.Ledger(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.ShowPage(PageDevicesControl);
    window.DevicesPage()->RefreshDevices(true, SortByMac);
    // The snapshot comes before any journal line is written, so the comparison at the end shows
    // that shipping rows left the grid alone.
    const QStringList grid = GridTexts(window.DevicesPage());

    ledger_test::WriteJournal(folder, 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows(server) == "120/120"; }, 30000)) << Rows(server);

    // Lines written while the server is down must wait, and the bottom line must report the server
    // once.
    server.Stop();
    ledger_test::WriteJournal(folder, 10, 13, 40);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window.AdapterPage()->HintText().contains(QStringLiteral("cannot be reached"));
        },
        30000))
        << window.AdapterPage()->HintText().toStdString();
    server.Start();
    // 150 minus the earlier 120 means the 30 rows written while away arrive once each after the
    // restart.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows(server) == "150/150"; }, 30000)) << Rows(server);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window.AdapterPage()->HintText().contains(
                QStringLiteral("takes the outcomes again"));
        },
        10000))
        << window.AdapterPage()->HintText().toStdString();

    EXPECT_EQ(GridTexts(window.DevicesPage()), grid);
    window.OnExit();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
