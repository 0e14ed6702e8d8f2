// SPDX-License-Identifier: Apache-2.0
// The real main window, offscreen, delivering a logo and a configuration to
// simulated devices on a private segment, once without a ledger and once with
// one on a private PostgreSQL cluster: the devices receive the same bytes, the
// grid ends the same with its success icons, and while the window runs the
// table comes to hold each journal line once, field by field.

#include "AcTransmitManage.h"
#include "AppTestEnv.h"
#include "CApplicationDlg.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CNoteDlg.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "ChooseFile.h"
#include "LedgerRowsCompare.h"
#include "LedgerShipper.h"
#include "PgCluster.h"
#include "SegmentTest.h"
#include "TransmitEngine.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <map>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

constexpr int kDevices = 3;

// What an operator and the devices see of one delivery.
struct Delivered {
    QStringList gridTexts;
    std::vector<int> gridImages;
    std::vector<int> statusImages;  // one per device row
    int success = 0;
    int fail = 0;
    std::map<QString, QByteArray> received;  // the simulator's files by name
    QString bottomLine;
};

class LedgerWindowDelivery : public netns::SegmentTest {
protected:
    void SetUp() override
    {
        netns::SegmentTest::SetUp();
        folder = testenv::ProgramFolderForTests();
        for (const char* dir : {"ModifyXml", "ModifyPicture"})
            QDir(folder).mkpath(QString::fromUtf8(dir));
        logo = work.filePath(QStringLiteral("logo.png"));
        ASSERT_TRUE(uitest::QuadrantImage(200, 40).save(logo));
        config = work.filePath(QStringLiteral("config.xml"));
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR")) +
                                    QStringLiteral("/tests/ui/data/customization/config.xml"),
                                config));
    }

    void TearDown() override
    {
        WaitTransmitJobsIdle(20s);
        AcTransmitManage::Instance()->StopThreads();
        netns::SegmentTest::TearDown();
    }

    // Scans, ticks every device, delivers the logo and the configuration
    // through the customization dialog and waits for the grid to count them.
    // With a server, also waits, window running, for the journal in the table.
    void Deliver(const PgCluster* server, Delivered& result)
    {
        QDir(folder + QStringLiteral("/Log")).removeRecursively();
        CSqlManagement::GetInstance()->DeleteAllDevices();
        QTemporaryDir out;
        auto devsim = segment->StartDevsim({"--devices", std::to_string(kDevices), "--base-mac",
                                            "02:6B:73:00:00:01", "--out", out.path().toStdString(),
                                            "--para-result", "ok"});
        ASSERT_FALSE(devsim->WaitForLine("READY", 10s).empty()) << "the simulator did not start";

        // The program folder's settings name no ledger; the environment decides.
        if (server)
            ::setenv("KESTRUNE_LEDGER_URL", server->Url().c_str(), 1);
        else
            ::unsetenv("KESTRUNE_LEDGER_URL");
        CApplicationDlg window;
        ::unsetenv("KESTRUNE_LEDGER_URL");
        ASSERT_EQ(window.Ledger() != nullptr, server != nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.AdapterPage()->ScanButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.DevicesPage()->isVisible(); }, 30000))
            << "the scan did not settle";

        CDevicesControlDlg* page = window.DevicesPage();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return page->CustomizationButton()->isEnabled(); }, 30000));
        CGridCtrl* grid = page->Grid();
        ASSERT_EQ(grid->GetRowCount(), kDevices + 1);
        for (int r = 1; r <= kDevices; ++r)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(r, 0).center());
        QTest::mouseClick(page->CustomizationButton(), Qt::LeftButton);
        CDeviceCustomizationDlg* dialog = window.CustomizationPage();
        ASSERT_TRUE(dialog->isVisible());
        script.choices = {logo, config};
        QTest::mouseClick(dialog->LogoSelectButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->ConfigSelectButton(), Qt::LeftButton);
        ASSERT_EQ(dialog->LogoPath(), logo);
        script.notes.clear();
        QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
        ASSERT_EQ(script.notes.size(), 1u);
        EXPECT_EQ(script.notes[0],
                  QStringLiteral("Are you sure you want to submit logo and configration?"));

        ASSERT_TRUE(QTest::qWaitFor([&] { return page->SuccessCount() == kDevices; }, 30000))
            << "success " << page->SuccessCount() << " fail " << page->FailCount();
        ASSERT_TRUE(WaitTransmitJobsIdle(20s));
        QApplication::processEvents();
        result.success = page->SuccessCount();
        result.fail = page->FailCount();
        for (int r = 0; r < grid->GetRowCount(); ++r)
            for (int c = 0; c < grid->GetColumnCount(); ++c) {
                result.gridTexts << grid->GetItemText(r, c);
                result.gridImages.push_back(grid->GetItemImage(r, c));
            }
        for (int r = 1; r < grid->GetRowCount(); ++r)
            result.statusImages.push_back(grid->GetItemImage(r, CDevicesControlDlg::ColumnStatus));
        for (const QFileInfo& file : QDir(out.path()).entryInfoList(QDir::Files)) {
            QFile in(file.filePath());
            EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            result.received[file.fileName()] = in.readAll();
        }

        if (server) {
            // Every kind of every device is in the journal, then in the table.
            const std::string programFolder = folder.toStdString() + "/";
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return QDir(folder + QStringLiteral("/Log")).exists() &&
                           ledger_test::JournalLines(programFolder).size() == 2 * kDevices;
                },
                20000));
            const auto rows = [&] {
                return server->Scalar("SELECT to_regclass('kestrune_outcomes') IS NULL") == "t"
                           ? std::string("0")
                           : server->Scalar("SELECT count(*) FROM kestrune_outcomes");
            };
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return rows() == std::to_string(2 * kDevices); }, 30000))
                << rows();
            char host[256] = {};
            ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
            EXPECT_EQ(ledger_test::TableRows(*server, host),
                      ledger_test::JournalLines(programFolder));
            EXPECT_EQ(rows(), std::to_string(2 * kDevices));
        }
        result.bottomLine = window.AdapterPage()->HintText();
        window.OnExit();
        AcTransmitManage::Instance()->StopThreads();
        devsim->Stop();
    }

    QString folder;
    QTemporaryDir work;
    QString logo;
    QString config;
    testenv::ScriptedOperator script;
};

TEST_F(LedgerWindowDelivery, SameDeliveriesAndGridAsWithoutLedgerAndTheRowsArrive)
{
    Delivered without;
    Deliver(nullptr, without);
    ASSERT_FALSE(HasFatalFailure());
    PgCluster server;
    Delivered with;
    Deliver(&server, with);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(with.success, kDevices);
    EXPECT_EQ(with.fail, 0);
    EXPECT_EQ(with.success, without.success);
    EXPECT_EQ(with.statusImages, std::vector<int>(kDevices, int(CDevicesControlDlg::ImageSuccess)));
    EXPECT_EQ(with.gridTexts, without.gridTexts);
    EXPECT_EQ(with.gridImages, without.gridImages);
    // A configuration and a logo per device, the same bytes both times.
    EXPECT_EQ(with.received.size(), size_t(2 * kDevices));
    EXPECT_EQ(with.received, without.received);
    EXPECT_FALSE(with.bottomLine.contains(QStringLiteral("ledger"), Qt::CaseInsensitive))
        << with.bottomLine.toStdString();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
