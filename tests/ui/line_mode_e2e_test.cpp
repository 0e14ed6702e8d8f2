// SPDX-License-Identifier: Apache-2.0
// Line mode in the real main window, headless: after one Apply of a logo to
// the scanned devices, "Line mode" on the devices page's menu delivers it to
// each device of two later waves as it appears; the grid grows, the icons
// arrive, and the journal holds every outcome. The devices of the first Apply
// are not sent it again.

#include "AcTransmitManage.h"
#include "AppTestEnv.h"
#include "CApplicationDlg.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "ChooseFile.h"
#include "SegmentTest.h"
#include "SheetStandIn.h"
#include "TransmitEngine.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// Final outcomes per device in the journal of a program folder.
std::map<std::string, std::vector<std::string>> Journal(const QString& programFolder)
{
    std::map<std::string, std::vector<std::string>> lines;
    for (const QFileInfo& day : QDir(programFolder + QStringLiteral("/Log"))
                                    .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(day.filePath() + QStringLiteral("/Outcomes.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty())
                lines[object.value(QStringLiteral("mac")).toString().toStdString()].push_back(
                    object.value(QStringLiteral("kind")).toString().toStdString() + "/" +
                    object.value(QStringLiteral("outcome")).toString().toStdString());
        }
    }
    return lines;
}

size_t Received(const netns::ChildProcess& sim)
{
    size_t count = 0;
    for (const std::string& line : sim.Lines())
        count += line.rfind("RECEIVED", 0) == 0 ? 1 : 0;
    return count;
}

class LineModeEndToEnd : public netns::SegmentTest {
protected:
    void SetUp() override
    {
        netns::SegmentTest::SetUp();
        folder = testenv::ProgramFolderForTests();
        for (const char* dir : {"ModifyXml", "ModifyExcel", "ModifyPicture"})
            QDir(folder).mkpath(QString::fromUtf8(dir));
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
        WaitTransmitJobsIdle(20s);
        AcTransmitManage::Instance()->StopThreads();
        netns::SegmentTest::TearDown();
    }

    std::unique_ptr<netns::ChildProcess> Wave(const char* base, const QString& out)
    {
        QDir().mkpath(out);
        auto sim = segment->StartDevsim({"--devices", "3", "--base-mac", base, "--out",
                                         out.toStdString(), "--result-delay", "100"});
        EXPECT_FALSE(sim->WaitForLine("READY", 10s).empty());
        return sim;
    }

    QString folder;
    QTemporaryDir work;
    std::vector<std::pair<const char*, QByteArray>> saved;
    std::vector<QString> notes;
    std::deque<QString> choices;
};

}  // namespace

TEST_F(LineModeEndToEnd, TwoWavesGetTheLastAppliedLogoAsTheyAppear)
{
    auto first = Wave("02:6B:73:70:00:01", work.filePath(QStringLiteral("first")));
    CApplicationDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CDevicesControlDlg* page = window.DevicesPage();

    // Without an Apply before, line mode says what it needs and stays off.
    page->LineModeAction()->trigger();
    EXPECT_FALSE(page->InLineMode());
    ASSERT_EQ(1u, notes.size());

    QTest::mouseClick(window.AdapterPage()->ScanButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->CustomizationButton()->isEnabled(); }, 30000));
    CGridCtrl* grid = page->Grid();
    ASSERT_EQ(grid->GetRowCount(), 4);
    for (int r = 1; r <= 3; ++r)
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(r, 0).center());
    QTest::mouseClick(page->CustomizationButton(), Qt::LeftButton);
    CDeviceCustomizationDlg* dialog = window.CustomizationPage();
    const QString logo = work.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(uitest::QuadrantImage(200, 40).save(logo));
    choices.push_back(logo);
    QTest::mouseClick(dialog->LogoSelectButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Journal(folder).size() == 3; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Watching(); }, 30000));

    page->LineModeAction()->trigger();
    ASSERT_TRUE(page->InLineMode()) << (notes.empty() ? "" : notes.back().toStdString());
    EXPECT_TRUE(page->LineModeAction()->isChecked());
    auto second = Wave("02:6B:73:71:00:01", work.filePath(QStringLiteral("second")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Journal(folder).size() == 6; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->GetRowCount() == 7; }, 5000));
    auto third = Wave("02:6B:73:72:00:01", work.filePath(QStringLiteral("third")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Journal(folder).size() == 9; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->GetRowCount() == 10; }, 5000));
    // Each device of the waves shows its success once its outcome is in (line
    // mode began a delivery: the first Apply's icons were reset).
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->SuccessCount() == 6; }, 5000))
        << page->SuccessCount();
    QTest::qWait(2500);  // another discovery round: the first wave answers again

    for (const auto& [mac, outcomes] : Journal(folder))
        EXPECT_EQ(std::vector<std::string>{"logo/success"}, outcomes) << mac;
    EXPECT_EQ(3u, Received(*first));
    EXPECT_EQ(3u, Received(*second));
    EXPECT_EQ(3u, Received(*third));

    // "Change" leaves line mode.
    QTest::mouseClick(page->ChangeButton(), Qt::LeftButton);
    EXPECT_FALSE(page->InLineMode());
    EXPECT_FALSE(page->LineModeAction()->isChecked());
}
