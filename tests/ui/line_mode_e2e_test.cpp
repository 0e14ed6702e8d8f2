// SPDX-License-Identifier: Apache-2.0
// Line mode in the real main window, headless: after one Apply of a logo to
// the scanned devices, "Line mode" on the devices page's menu delivers it to
// each device of two later waves as it appears; the grid grows, the icons
// arrive, and the journal holds every outcome. The devices of the first Apply
// are not sent it again. With the customization page's tick, the anti-theft
// settings applied last follow the files to each new device.

#include "AcTransmitManage.h"
#include "AppTestEnv.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationDlg.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "ChooseFile.h"
#include "MacText.h"
#include "SegmentTest.h"
#include "SheetStandIn.h"
#include "TransmitEngine.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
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

// Files of one kind the simulator took in whole, per device (2 logo, 3 anti-theft).
std::map<std::string, int> Received(const netns::ChildProcess& sim, int kind)
{
    std::map<std::string, int> count;
    const std::string tag = " kind=" + std::to_string(kind) + " ";
    for (const std::string& line : sim.Lines()) {
        if (line.rfind("RECEIVED ", 0) == 0 && line.find(tag) != std::string::npos)
            ++count[line.substr(9, line.find(' ', 9) - 9)];
    }
    return count;
}

// The three MACs of a wave, each once.
std::map<std::string, int> Once(const char* base)
{
    MacAddress mac{};
    EXPECT_TRUE(ParseMacText(base, mac));
    std::map<std::string, int> macs;
    for (int i = 0; i < 3; ++i, ++mac[5])
        macs[MacText(mac.data())] = 1;
    return macs;
}

void TypeInto(CTEditGdiplus* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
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
    }

    void TearDown() override
    {
        standin::Restore(saved);
        WaitTransmitJobsIdle(20s);
        AcTransmitManage::Instance()->StopThreads();
        netns::SegmentTest::TearDown();
    }

    std::unique_ptr<netns::ChildProcess> Wave(const char* base, const QString& out)
    {
        QDir().mkpath(out);
        // A wrong lock code would fail the anti-theft settings.
        auto sim =
            segment->StartDevsim({"--devices", "3", "--base-mac", base, "--out", out.toStdString(),
                                  "--result-delay", "100", "--lock-code", "line7"});
        EXPECT_FALSE(sim->WaitForLine("READY", 10s).empty());
        return sim;
    }

    // Ticks every device on the page and opens a delivery page with the button.
    static void TickAllAndOpen(CDevicesControlDlg* page, CTButtonPicture* button)
    {
        CGridCtrl* grid = page->Grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(0, 0).center());
        EXPECT_EQ(page->CheckedCount(), grid->GetRowCount() - 1);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Waits for count outcomes of the devices whose MAC begins with prefix in
    // the journal (the program folder outlives a test), then for the end of
    // the page's watch.
    void WaitForDelivery(CDevicesControlDlg* page, const std::string& prefix, size_t outcomes)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                size_t n = 0;
                for (const auto& [mac, lines] : Journal(folder))
                    n += mac.rfind(prefix, 0) == 0 ? lines.size() : 0;
                return n == outcomes;
            },
            30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Watching(); }, 30000));
    }

    QString folder;
    QTemporaryDir work;
    std::vector<std::pair<const char*, QByteArray>> saved;
    testenv::ScriptedOperator script;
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
    ASSERT_EQ(1u, script.notes.size());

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
    script.choices.push_back(logo);
    QTest::mouseClick(dialog->LogoSelectButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Journal(folder).size() == 3; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Watching(); }, 30000));

    page->LineModeAction()->trigger();
    ASSERT_TRUE(page->InLineMode())
        << (script.notes.empty() ? "" : script.notes.back().toStdString());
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

TEST_F(LineModeEndToEnd, TickedAntiTheftSettingsFollowTheFilesOfEachNewDevice)
{
    const std::string kOurs = "02:6B:73:8";
    const QString firstOut = work.filePath(QStringLiteral("first"));
    auto first = Wave("02:6B:73:80:00:01", firstOut);
    CApplicationDlg window;
    window.show();
    window.activateWindow();  // the edits need the focus for their hints
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CDevicesControlDlg* page = window.DevicesPage();
    CDeviceCustomizationDlg* dialog = window.CustomizationPage();
    QTest::mouseClick(window.AdapterPage()->ScanButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->CustomizationButton()->isEnabled(); }, 30000));
    ASSERT_EQ(page->Grid()->GetRowCount(), 4);

    // A logo applied with the tick on: Apply itself sends no anti-theft.
    TickAllAndOpen(page, page->CustomizationButton());
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->LineAntiTheftTick()->isChecked());
    const QString logo = work.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(uitest::QuadrantImage(200, 40).save(logo));
    script.choices.push_back(logo);
    QTest::mouseClick(dialog->LogoSelectButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->LineAntiTheftTick(), Qt::LeftButton);
    ASSERT_TRUE(dialog->LineAntiTheftTick()->isChecked());
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    WaitForDelivery(page, kOurs, 3);

    // Ticked with no anti-theft settings applied yet: line mode says so and stays off.
    script.notes.clear();
    page->LineModeAction()->trigger();
    EXPECT_FALSE(page->InLineMode());
    ASSERT_EQ(1u, script.notes.size());
    EXPECT_EQ(QStringLiteral("Line mode sends the anti-theft settings applied last: apply them "
                             "once first."),
              script.notes.back());

    // The anti-theft page's Apply to the first wave.
    TickAllAndOpen(page, page->AntiTheftButton());
    CAntiTheftProtectionDlg* antiTheft = window.AntiTheftPage();
    ASSERT_TRUE(antiTheft->isVisible());
    TypeInto(antiTheft->LockCodeEdit(), QStringLiteral("line7"));
    TypeInto(antiTheft->ConfirmLockCodeEdit(), QStringLiteral("line7"));
    TypeInto(antiTheft->AcNameEdit(), QStringLiteral("Line AC"));
    antiTheft->LockCodeEdit()->setFocus();
    QTest::mouseClick(antiTheft->ApplyButton(), Qt::LeftButton);
    WaitForDelivery(page, kOurs, 6);
    const QByteArray settings =
        R"({"Lockcode":"line7","Enable":"1","ACName":"Line AC","DNS1":"","DNS2":""})";
    // Fields edited but not applied are not what line mode sends.
    TypeInto(antiTheft->AcNameEdit(), QStringLiteral("Not applied"));

    // The logo again, tick still on: still no anti-theft from Apply.
    TickAllAndOpen(page, page->CustomizationButton());
    ASSERT_TRUE(dialog->LineAntiTheftTick()->isChecked());
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    WaitForDelivery(page, kOurs, 9);
    EXPECT_EQ(Once("02:6B:73:80:00:01"), Received(*first, 3));

    // Line mode with the tick: the files, then the settings, to each new device.
    script.notes.clear();
    page->LineModeAction()->trigger();
    ASSERT_TRUE(page->InLineMode())
        << (script.notes.empty() ? "" : script.notes.back().toStdString());
    const QString secondOut = work.filePath(QStringLiteral("second"));
    auto second = Wave("02:6B:73:81:00:01", secondOut);
    WaitForDelivery(page, kOurs, 15);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->Grid()->GetRowCount() == 7; }, 5000));
    EXPECT_EQ(Once("02:6B:73:81:00:01"), Received(*second, 2));
    EXPECT_EQ(Once("02:6B:73:81:00:01"), Received(*second, 3));
    for (const auto& [mac, count] : Received(*second, 3)) {
        QFile json(secondOut + QStringLiteral("/") +
                   QString::fromStdString(mac).remove(QLatin1Char(':')) +
                   QStringLiteral(".3.json"));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly)) << mac;
        EXPECT_EQ(settings, json.readAll()) << mac;
    }
    // The first wave holds both already: nothing more for it.
    EXPECT_EQ(Once("02:6B:73:80:00:01"), Received(*first, 3));

    // Without the tick, line mode sends the logo alone.
    page->LineModeAction()->trigger();
    ASSERT_FALSE(page->InLineMode());
    TickAllAndOpen(page, page->CustomizationButton());
    QTest::mouseClick(dialog->LineAntiTheftTick(), Qt::LeftButton);
    ASSERT_FALSE(dialog->LineAntiTheftTick()->isChecked());
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    page->LineModeAction()->trigger();
    ASSERT_TRUE(page->InLineMode());
    auto third = Wave("02:6B:73:82:00:01", work.filePath(QStringLiteral("third")));
    WaitForDelivery(page, kOurs, 18);
    QTest::qWait(2500);  // another discovery round: the others answer again
    EXPECT_EQ(Once("02:6B:73:82:00:01"), Received(*third, 2));
    EXPECT_TRUE(Received(*third, 3).empty());

    size_t devices = 0;
    for (const auto& [mac, outcomes] : Journal(folder)) {
        if (mac.rfind(kOurs, 0) != 0)
            continue;
        ++devices;
        std::vector<std::string> sorted = outcomes;
        std::sort(sorted.begin(), sorted.end());
        if (mac.rfind("02:6B:73:80", 0) == 0)
            EXPECT_EQ(
                (std::vector<std::string>{"anti-theft/success", "logo/success", "logo/success"}),
                sorted)
                << mac;
        else if (mac.rfind("02:6B:73:81", 0) == 0)
            EXPECT_EQ((std::vector<std::string>{"anti-theft/success", "logo/success"}), sorted)
                << mac;
        else
            EXPECT_EQ(std::vector<std::string>{"logo/success"}, sorted) << mac;
    }
    EXPECT_EQ(9u, devices);
    EXPECT_EQ(9u, Received(*first));
    EXPECT_EQ(6u, Received(*second));
    page->LineModeAction()->trigger();
}
