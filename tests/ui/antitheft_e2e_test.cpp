// SPDX-License-Identifier: Apache-2.0
// Anti-theft settings delivered from the real main window, headless, to three
// simulated devices on a private segment: the right lock code is accepted,
// a wrong one refused, and every result reaches the database, the devices
// page and the day's logs. With KESTRUNE_SCREENSHOT_DIR set it also saves
// the anti-theft page (switch on and off) and the two template dialogs, in
// English and in Chinese.

#include "AppTestEnv.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationDlg.h"
#include "CCustomComboBox.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CLoadTemplateDlg.h"
#include "CSaveTemplateDlg.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "Screenshot.h"
#include "SegmentTest.h"
#include "TextFit.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrune;
using namespace std::chrono_literals;
using testenv::Screenshot;

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr int kDevices = 3;

std::vector<std::string> DeviceMacs()
{
    std::vector<std::string> macs;
    for (int i = 1; i <= kDevices; ++i) {
        const uint8_t mac[6] = {0x02, 0x6B, 0x73, 0x00, 0x00, static_cast<uint8_t>(i)};
        macs.push_back(MacText(mac));
    }
    return macs;
}

QString Unseparated(const std::string& mac)
{
    return QString::fromStdString(mac).remove(QLatin1Char(':'));
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines of the day's success or failure log that name a device.
int LogLinesOf(const std::string& mac, bool success)
{
    const QString path = testenv::ProgramFolderForTests() + QStringLiteral("/Log/") +
                         QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                         (success ? QStringLiteral("/Success.txt") : QStringLiteral("/Fail.txt"));
    int lines = 0;
    for (const QByteArray& line : ReadAll(path).split('\n'))
        lines += line.startsWith(QByteArray::fromStdString(mac + "\t")) ? 1 : 0;
    return lines;
}

bool AllAntiTheftStatuses(int status)
{
    DeviceList devices;
    int rows = 0;
    int successes = 0;
    int failures = 0;
    if (!CSqlManagement::GetInstance()->QueryDevices(devices, rows, successes, failures, true,
                                                     SortByMac) ||
        rows != kDevices)
        return false;
    for (const ap_info_stu& device : devices) {
        if (device.antitheft_status != status)
            return false;
    }
    return true;
}

void TypeInto(CTEditGdiplus* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

class AntiTheftEndToEnd : public netns::SegmentTest {
protected:
    // Ticks every device and opens the anti-theft page through its button.
    CAntiTheftProtectionDlg* OpenPage(CApplicationDlg& window)
    {
        CDevicesControlDlg* devices = window.DevicesPage();
        CGridCtrl* grid = devices->Grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(0, 0).center());
        EXPECT_EQ(devices->CheckedCount(), kDevices);
        QTest::mouseClick(devices->AntiTheftButton(), Qt::LeftButton);
        auto* page = qobject_cast<CAntiTheftProtectionDlg*>(window.AntiTheftPage());
        EXPECT_TRUE(page && page->isVisible());
        return page;
    }

    // Apply, confirmed; returns the notes shown.
    std::vector<testenv::NoteRecorder::Note> Apply(CAntiTheftProtectionDlg* page)
    {
        testenv::NoteRecorder notes;
        QTest::mouseClick(page->ApplyButton(), Qt::LeftButton);
        return *notes.notes;
    }

    // Waits until the devices page has seen every device end and stopped watching.
    void WaitForTheWatch(CApplicationDlg& window, int images)
    {
        CDevicesControlDlg* devices = window.DevicesPage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !devices->Watching(); }, 20000));
        CGridCtrl* grid = devices->Grid();
        for (int r = 1; r < grid->GetRowCount(); ++r)
            EXPECT_EQ(grid->GetItemImage(r, CDevicesControlDlg::ColumnStatus), images) << r;
    }
};

}  // namespace

TEST_F(AntiTheftEndToEnd, LockCodeAcceptedThenRefusedWithEveryResultShownAndLogged)
{
    const QString folder = testenv::ProgramFolderForTests();
    QDir().mkpath(folder + QStringLiteral("/IniTemplate"));
    QFile(folder + QStringLiteral("/IniTemplate/Config.ini")).open(QIODevice::WriteOnly);
    QTemporaryDir received;
    // The devices answer a little after the acknowledgement, as a device that
    // applies its settings first does.
    auto devsim = segment->StartDevsim({"--devices", std::to_string(kDevices), "--base-mac",
                                        "02:6B:73:00:00:01", "--lock-code", "abc", "--out",
                                        received.path().toStdString(), "--result-delay", "300"});
    ASSERT_FALSE(devsim->WaitForLine("READY", 10s).empty()) << "the simulator did not start";

    CApplicationDlg window;
    window.show();
    window.activateWindow();  // no window manager under Xvfb hands out the focus
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.AdapterPage()->ScanButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.DevicesPage()->isVisible(); }, 30000));
    ASSERT_EQ(window.DevicesPage()->Grid()->GetRowCount(), kDevices + 1);

    // First delivery: the lock code the devices hold.
    CAntiTheftProtectionDlg* page = OpenPage(window);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->DeviceList(), DeviceMacs());
    TypeInto(page->LockCodeEdit(), QStringLiteral("abc"));
    TypeInto(page->ConfirmLockCodeEdit(), QStringLiteral("abc"));
    TypeInto(page->AcNameEdit(), QStringLiteral("Office AC"));
    TypeInto(page->PrimaryDnsEdit(), QStringLiteral("8.8.8.8"));
    page->LockCodeEdit()->setFocus();
    // The page as the screenshots show it: with the switch on every field
    // and every text fits; off, the fields the switch governs are gone, the
    // page is shorter and what is left still fits.
    Screenshot(window, "antitheft-page");
    for (const textfit::Misfit& m : textfit::MisfitsIn(page))
        ADD_FAILURE() << m;
    const int fullHeight = page->height();
    page->SwitchButton()->click();
    Screenshot(window, "antitheft-page-off");
    ASSERT_FALSE(page->SwitchOn());
    EXPECT_FALSE(page->AcNameEdit()->isVisible());
    EXPECT_FALSE(page->PrimaryDnsEdit()->isVisible());
    EXPECT_FALSE(page->ConfirmLockCodeEdit()->isVisible());
    EXPECT_TRUE(page->LockCodeEdit()->isVisible());
    EXPECT_LT(page->height(), fullHeight);
    for (const textfit::Misfit& m : textfit::MisfitsIn(page))
        ADD_FAILURE() << "switch off: " << m;
    page->SwitchButton()->click();
    ASSERT_TRUE(page->SwitchOn());
    EXPECT_EQ(page->height(), fullHeight);
    EXPECT_TRUE(page->AcNameEdit()->isVisible());

    const auto notes = Apply(page);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, QStringLiteral("Are you sure you want to apply configuration?"));
    EXPECT_TRUE(window.DevicesPage()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllAntiTheftStatuses(OperateSuccess); }, 15000));
    const QByteArray expected =
        R"({"Lockcode":"abc","Enable":"1","ACName":"Office AC","DNS1":"8.8.8.8","DNS2":""})";
    for (const std::string& mac : DeviceMacs()) {
        SCOPED_TRACE(mac);
        EXPECT_EQ(ReadAll(received.filePath(Unseparated(mac) + QStringLiteral(".3.json"))),
                  expected);
    }
    WaitForTheWatch(window, CDevicesControlDlg::ImageSuccess);
    EXPECT_EQ(window.DevicesPage()->SuccessText(), QStringLiteral("3"));
    EXPECT_EQ(window.DevicesPage()->FailText(), QStringLiteral("0"));

    // Second delivery: the page shows the last values; one letter differs.
    page = OpenPage(window);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->LockCodeEdit()->text(), QStringLiteral("abc"));
    EXPECT_EQ(page->AcNameEdit()->text(), QStringLiteral("Office AC"));
    EXPECT_EQ(page->PrimaryDnsEdit()->text(), QStringLiteral("8.8.8.8"));
    TypeInto(page->LockCodeEdit(), QStringLiteral("abd"));
    TypeInto(page->ConfirmLockCodeEdit(), QStringLiteral("abd"));
    EXPECT_EQ(Apply(page).size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllAntiTheftStatuses(LockcodeMismatch); }, 15000));
    WaitForTheWatch(window, CDevicesControlDlg::ImageError);
    EXPECT_EQ(window.DevicesPage()->SuccessText(), QStringLiteral("0"));
    EXPECT_EQ(window.DevicesPage()->FailText(), QStringLiteral("3"));

    for (const std::string& mac : DeviceMacs()) {
        SCOPED_TRACE(mac);
        EXPECT_EQ(LogLinesOf(mac, true), 1);
        EXPECT_EQ(LogLinesOf(mac, false), 1);
    }

    // The template dialogs as the operator meets them.
    {
        testenv::NoteRecorder quiet;
        for (const char* name : {"Office", "Warehouse"}) {
            CSaveTemplateDlg save(page->Settings(), &window);
            save.NameEdit()->setText(QString::fromUtf8(name));
            save.SaveButton()->click();
        }
        EXPECT_TRUE(quiet.notes->empty());
    }
    CSaveTemplateDlg save(page->Settings(), &window);
    save.NameEdit()->setText(QStringLiteral("Branch office"));
    save.show();
    Screenshot(save, "save-template");
    CLoadTemplateDlg load(QStringLiteral("Warehouse"), &window);
    load.show();
    EXPECT_EQ(load.TemplateList()->GetSelectedText(), QStringLiteral("Warehouse"));
    Screenshot(load, "load-template");
    for (const QWidget* dialog : {static_cast<QWidget*>(&save), static_cast<QWidget*>(&load)})
        for (const textfit::Misfit& m : textfit::MisfitsIn(dialog))
            ADD_FAILURE() << m;

    window.OnExit();
    AcTransmitManage::Instance()->StopThreads();
}

// The same windows in Chinese: every text shown is translated and fits its
// box, with the switch on and off.
TEST(AntiTheftChineseScreens, PageAndTemplateDialogs)
{
    // Shown in Chinese: no text of the windows is still the English one.
    auto englishLeft = [](const QWidget* window) {
        QStringList left;
        for (const auto* label : window->findChildren<CTStaticGdiplus*>())
            if (!label->isHidden() && label->Text().contains(QRegularExpression(
                                          QStringLiteral("^[A-Za-z][a-z]+ [A-Za-z]+"))))
                left << label->Text();
        for (const auto* button : window->findChildren<CTButtonPicture*>())
            if (!button->isHidden() && button->text().contains(QRegularExpression(
                                           QStringLiteral("^[A-Za-z][a-z]+ ?[A-Za-z]*$"))))
                left << button->text();
        return left.join(QStringLiteral(" | ")).toStdString();
    };
    auto expectFit = [&englishLeft](const QWidget* window, const char* name) {
        for (const textfit::Misfit& m : textfit::MisfitsIn(window))
            ADD_FAILURE() << name << ": " << m;
        EXPECT_EQ(englishLeft(window), "") << name;
    };
    const QString folder = testenv::ProgramFolderForTests();
    InitLanguageForLocale(folder.toStdString() + "/", 2052);
    {
        testenv::NoteRecorder quiet;
        CApplicationDlg window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.ShowDeliveryPage(PageAntiTheftProtection, {});
        auto* page = qobject_cast<CAntiTheftProtectionDlg*>(window.AntiTheftPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->SwitchOn());
        Screenshot(window, "antitheft-page-zh");
        expectFit(page, "page");
        page->SwitchButton()->click();
        ASSERT_FALSE(page->SwitchOn());
        Screenshot(window, "antitheft-page-off-zh");
        expectFit(page, "page, switch off");
        CSaveTemplateDlg save(page->Settings(), &window);
        save.show();
        Screenshot(save, "save-template-zh");
        expectFit(&save, "save template");
        CLoadTemplateDlg load(QString{}, &window);
        load.show();
        Screenshot(load, "load-template-zh");
        expectFit(&load, "load template");
    }
    InitLanguageForLocale(folder.toStdString() + "/", 1033);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
