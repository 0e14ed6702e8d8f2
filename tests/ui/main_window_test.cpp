// SPDX-License-Identifier: Apache-2.0
#include "AppTestEnv.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationDlg.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace kestrune;

namespace {

// Every test starts with one fake adapter, exactly three devices in the table and the window
// shown. It waits until the window is exposed so that visibility checks mean something.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ProgramFolderForTests();
        adapters.entries = {{"Test Ethernet", "kt-none0", 0x10}};
        adapters.Install();
        // Devices left by earlier tests are deleted first, so the grid holds only these three.
        CSqlManagement::GetInstance()->DeleteAllDevices();
        for (int i = 0; i < 3; ++i)
            CSqlManagement::GetInstance()->AddDevice(testenv::Device(0, static_cast<uint8_t>(i)));
        window = std::make_unique<CApplicationDlg>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    // Switches to the devices page and refreshes the grid, sorted by MAC, so row order is
    // predictable.
    void ShowDevices()
    {
        window->ShowPage(PageDevicesControl);
        window->DevicesPage()->RefreshDevices(true, SortByMac);
    }

    // The click goes to the grid's viewport, at the centre of the cell's rectangle.
    void ClickCell(int row, int column)
    {
        CGridCtrl* grid = window->DevicesPage()->Grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->CellRect(row, column).center());
    }

    testenv::FakeAdapters adapters;
    std::unique_ptr<CApplicationDlg> window;
};

// The expected state of the window for one page: which title buttons show, the close image set,
// the background, and the one page that should be visible.
struct Look {
    const char* name;
    bool minimiseShown;
    bool closeShown;
    int closeImageSet;
    SkinImage background;
    int visiblePage;  // 160..163
};

// SCOPED_TRACE tags each failure with the look's name. The info button is hidden in every look,
// and of the four pages only the one whose id matches may be visible.
void ExpectLook(CApplicationDlg& window, const Look& look)
{
    SCOPED_TRACE(look.name);
    EXPECT_EQ(window.MinimiseButton()->isVisible(), look.minimiseShown);
    EXPECT_EQ(window.CloseButton()->isVisible(), look.closeShown);
    EXPECT_EQ(window.CloseImageSet(), look.closeImageSet);
    EXPECT_EQ(window.MainBackground(), look.background);
    EXPECT_FALSE(window.InfoButton()->isVisible());
    const std::pair<QWidget*, int> pages[] = {{window.AdapterPage(), PageSelectAdapter},
                                              {window.DevicesPage(), PageDevicesControl},
                                              {window.CustomizationPage(), PageDeviceCustomization},
                                              {window.AntiTheftPage(), PageAntiTheftProtection}};
    for (const auto& [page, id] : pages)
        EXPECT_EQ(page->isVisible(), id == look.visiblePage) << id;
}

}  // namespace

TEST_F(MainWindowTest, GeometryOfWindowAndPages)
{
    EXPECT_EQ(window->size(), QSize(817, 540));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->MinimiseButton()->geometry(), QRect(763, 16, 16, 16));
    EXPECT_EQ(window->CloseButton()->geometry(), QRect(784, 16, 16, 16));
    EXPECT_EQ(window->AdapterPage()->geometry(), QRect(247, 126, 324, 288));
    EXPECT_EQ(window->DevicesPage()->geometry(), QRect(0, 48, 817, 492));
    EXPECT_EQ(window->AntiTheftPage()->geometry(), QRect(198, 57, 420, 426));
    // With no file chosen the customization page is 256 high, centred.
    EXPECT_EQ(window->CustomizationPage()->geometry(), QRect(198, 142, 420, 256));
    const QWidget* pages[] = {window->AdapterPage(), window->DevicesPage(), window->AntiTheftPage(),
                              window->CustomizationPage()};
    // Every page must be a child widget, not a window of its own.
    for (const QWidget* page : pages)
        EXPECT_FALSE(page->isWindow());
    EXPECT_EQ(window->MinimiseButton()->toolTip(), QStringLiteral("Min"));
    EXPECT_EQ(window->CloseButton()->toolTip(), QStringLiteral("Close"));
    const auto actions = window->TrayMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Show Utility"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Exit"));
}

// Tooltips wake after 500 ms of hover over their control (Qt's own delay is
// 700 ms). A real hover, judged by order and not by the clock: two precise
// timers started as the move arrives, due at 400 and 620 ms, come one before
// and one after the tip, since timers fire in the order they fall due even
// when the machine is slow. The wake-up timer is a coarse one: 475 to 525 ms.
TEST_F(MainWindowTest, TooltipsAppearAfterHalfASecond)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* button = window->CloseButton();
    ASSERT_TRUE(button->isVisible());
    std::vector<std::string> order;
    QTimer early;
    QTimer late;
    // Each timer fires once and precisely at its due time, and appends its label to order.
    for (auto& [timer, due, name] : {std::tuple<QTimer*, int, const char*>{&early, 400, "400 ms"},
                                     std::tuple<QTimer*, int, const char*>{&late, 620, "620 ms"}}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(due);
        QObject::connect(timer, &QTimer::timeout,
                         [&order, label = name] { order.push_back(label); });
    }
    // The window sees the move first and hands it on to the application,
    // which starts its wake-up timer: the two timers start just before it.
    class Watch final : public QObject {
    public:
        // The filter starts both timers on the first mouse move only. The check on m_a and m_seen
        // stops later moves from restarting them. It records "tip" when a ToolTip event arrives,
        // and returns false so every event still reaches its target.
        Watch(std::vector<std::string>& seen, QTimer& a, QTimer& b) : m_seen(seen), m_a(a), m_b(b)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseMove && !m_a.isActive() && m_seen.empty()) {
                m_a.start();
                m_b.start();
            } else if (event->type() == QEvent::ToolTip) {
                m_seen.push_back("tip");
            }
            return false;
        }

    private:
        std::vector<std::string>& m_seen;
        QTimer& m_a;
        QTimer& m_b;
    } watch(order, early, late);
    // The window handle sees the move before the button does, and the button receives the ToolTip
    // event, so the filter is installed on both.
    window->windowHandle()->installEventFilter(&watch);
    button->installEventFilter(&watch);
    QTest::mouseMove(button, button->rect().center());
    // If the early timer never started and nothing has been recorded yet, the move never reached
    // the window handle.
    ASSERT_TRUE(early.isActive() || !order.empty()) << "the move did not reach the window";
    // Waits up to 10 s for the two timers and the tip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() >= 3; }, 10000));
    EXPECT_EQ(order, (std::vector<std::string>{"400 ms", "tip", "620 ms"}));
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Close"));
    button->removeEventFilter(&watch);
    window->windowHandle()->removeEventFilter(&watch);
    // Hides the tip so it does not carry over into later tests.
    QToolTip::hideText();
}

TEST_F(MainWindowTest, ThreeLooksAsThePagesChange)
{
    // Two looks are shared by several steps. The delivery look, with neither title button, is
    // built inline below.
    const Look adapterLook{"adapter page", false, true, 2, SkinImage::MainBkPng, PageSelectAdapter};
    const Look devicesLook{"devices page", true, true, 1, SkinImage::MainBkJpg, PageDevicesControl};
    ExpectLook(*window, adapterLook);

    ShowDevices();
    ExpectLook(*window, devicesLook);

    // A delivery button with two ticked rows opens its dialog with those MACs.
    const struct {
        CTButtonPicture* button;
        int page;
    } deliveries[] = {{window->DevicesPage()->CustomizationButton(), PageDeviceCustomization},
                      {window->DevicesPage()->AntiTheftButton(), PageAntiTheftProtection}};
    for (const auto& delivery : deliveries) {
        ShowDevices();
        // Row 0 holds the headers, as the translation test reads from it, so rows 1 and 3 are the
        // first and third devices. In MAC order these are devices 0 and 2.
        ClickCell(1, 0);
        ClickCell(3, 0);
        QTest::mouseClick(delivery.button, Qt::LeftButton);
        ExpectLook(*window,
                   {"delivery dialog", false, false, 1, SkinImage::MainBk3Jpg, delivery.page});
        QWidget* page = delivery.page == PageAntiTheftProtection
                            ? static_cast<QWidget*>(window->AntiTheftPage())
                            : window->CustomizationPage();
        std::vector<std::string> list;
        CTButtonPicture* close = nullptr;
        // The anti-theft page is found with qobject_cast and the customization page with
        // dynamic_cast. If neither matches, close stays null and the assert below stops the test.
        if (auto* antiTheft = qobject_cast<CAntiTheftProtectionDlg*>(page)) {
            list = antiTheft->DeviceList();
            close = antiTheft->CloseButton();
        } else if (auto* custom = dynamic_cast<CDeviceCustomizationDlg*>(page)) {
            EXPECT_EQ(custom->TitleLabel()->Text(), QStringLiteral("Device Customization"));
            list = custom->DeviceList();
            close = custom->CloseButton();
        }
        ASSERT_NE(close, nullptr);
        const std::vector<std::string> expected = {testenv::MacOf(0, 0), testenv::MacOf(0, 2)};
        EXPECT_EQ(list, expected);
        // Its close button brings the devices page back.
        QTest::mouseClick(close, Qt::LeftButton);
        ExpectLook(*window, devicesLook);
    }

    // "Change" returns to the adapter page, without a minimise button, and
    // forgets every tick.
    ShowDevices();
    // Ticks a single row, so a tick count of 1 becomes 0 once Change is clicked.
    ClickCell(2, 0);
    EXPECT_EQ(window->DevicesPage()->CheckedCount(), 1);
    QTest::mouseClick(window->DevicesPage()->ChangeButton(), Qt::LeftButton);
    ExpectLook(*window, adapterLook);
    EXPECT_EQ(window->DevicesPage()->CheckedCount(), 0);
    EXPECT_EQ(window->DevicesPage()->CheckState(2), 0);
}

TEST_F(MainWindowTest, EnterAndEscapeLeaveWindowAndPageOpen)
{
    ShowDevices();
    QWidget* targets[] = {window.get(), window->DevicesPage(),
                          window->DevicesPage()->CustomizationButton(),
                          window->DevicesPage()->Grid()};
    for (QWidget* target : targets) {
        target->setFocus();
        // processEvents after each key delivers anything the key queued before visibility is
        // checked.
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, static_cast<Qt::Key>(key));
            QApplication::processEvents();
            EXPECT_TRUE(window->isVisible()) << key;
            EXPECT_TRUE(window->DevicesPage()->isVisible()) << key;
        }
    }
    // Nothing was pressed either: no delivery dialog opened, no note needed.
    EXPECT_FALSE(window->CustomizationPage()->isVisible());
    // The result stays 0, because no key ended the window.
    EXPECT_EQ(window->result(), 0);
}

TEST_F(MainWindowTest, MinimiseWithoutTrayMinimisesAndExitEnds)
{
    ShowDevices();
    // Minimise behaves differently depending on whether a tray icon exists: without one the window
    // is minimised, with one it is hidden.
    if (window->TrayIcon() == nullptr) {
        QTest::mouseClick(window->MinimiseButton(), Qt::LeftButton);
        QApplication::processEvents();
        // The window can come back: it is minimised, not hidden.
        EXPECT_TRUE(window->isMinimized());
        EXPECT_TRUE(window->isVisible());
    } else {
        QTest::mouseClick(window->MinimiseButton(), Qt::LeftButton);
        EXPECT_FALSE(window->isVisible());
    }
    // "Show Utility" brings it back on the page it had.
    window->TrayMenu()->actions()[0]->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->DevicesPage()->isVisible());

    // "Exit" ends the window as the close button does, also while hidden.
    window->hide();
    window->TrayMenu()->actions()[1]->trigger();
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, CloseButtonEndsTheModalLoop)
{
    // A zero-delay single shot runs inside exec's event loop, so the click happens while the modal
    // loop is running.
    QTimer::singleShot(0, window.get(),
                       [this] { QTest::mouseClick(window->CloseButton(), Qt::LeftButton); });
    EXPECT_EQ(window->exec(), QDialog::Accepted);
}

TEST_F(MainWindowTest, ChineseTableTranslatesTheWindowAndItsPages)
{
    const std::string folder = testenv::ProgramFolderForTests().toStdString() + "/";
    // 2052 selects the Chinese table before the window is made, since the texts checked here are
    // read by a window built after the switch.
    InitLanguageForLocale(folder, 2052);
    window = std::make_unique<CApplicationDlg>();
    const auto actions = window->TrayMenu()->actions();
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("显示主界面"));
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8("退出"));
    EXPECT_EQ(window->MinimiseButton()->toolTip(), QString::fromUtf8("最小化"));
    EXPECT_EQ(window->AdapterPage()->ScanButton()->text(), QString::fromUtf8("扫描设备"));
    EXPECT_EQ(window->DevicesPage()->ChangeButton()->text(), QString::fromUtf8("更换"));
    EXPECT_EQ(window->DevicesPage()->Grid()->GetItemText(0, 2), QString::fromUtf8("MAC 地址"));
    // Either word is accepted in the adapter hint.
    EXPECT_TRUE(window->AdapterPage()->HintText().contains(QString::fromUtf8("网卡")) ||
                window->AdapterPage()->HintText().contains(QString::fromUtf8("root")))
        << window->AdapterPage()->HintText().toStdString();
    // The window is destroyed and the table switched back with 1033, so later tests in the same
    // process get the strings they expect.
    window.reset();
    InitLanguageForLocale(folder, 1033);
}

int main(int argc, char** argv)
{
    // A QApplication must exist before any widget is made. InitGoogleTest then takes its own flags
    // from the command line.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
