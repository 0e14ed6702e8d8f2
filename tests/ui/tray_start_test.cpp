// SPDX-License-Identifier: Apache-2.0
// Minimise to the tray and back through the program as start-up runs it: the
// real executable on an X server of this test's own with a tray host
// (trayer), facing simulated devices on a private segment. The window, the
// tray icon and its menu are driven with xdotool, as an operator would.

#include "SegmentTest.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Each look at the X server starts xdotool: look every 100 ms.
bool WaitForScreen(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return kestrune::WaitFor(condition, timeout, 100ms);
}

QString BinFolder()
{
    return QString::fromUtf8(std::getenv("KESTRUNE_BUILD_DIR")) + QStringLiteral("/bin/");
}

// An X server with a tray host, both ended with the test.
class TrayDisplay {
public:
    TrayDisplay()
    {
        m_server.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000) || !m_server.waitForReadyRead(10000))
            return;
        m_display = QStringLiteral(":") + QString::fromUtf8(m_server.readLine().trimmed());
        m_tray.setProcessEnvironment(Environment());
        m_tray.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"),
                      QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        m_tray.waitForStarted(5000);
    }
    ~TrayDisplay()
    {
        for (QProcess* process : {&m_tray, &m_server}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    bool Ready() const { return m_display.size() > 1 && m_tray.state() == QProcess::Running; }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    // Runs an X client (xdotool, xwininfo) on this display; its output.
    QString Run(const QString& program, const QStringList& args) const
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(program, args);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString Xdo(const QStringList& args) const { return Run(QStringLiteral("xdotool"), args); }

    // Visible windows of a class with their geometry.
    std::vector<QRect> VisibleWindows(const QString& cls) const
    {
        std::vector<QRect> windows;
        const QString ids = Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--class"), cls});
        static const QRegularExpression geometry(
            QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
            QRegularExpression::DotMatchesEverythingOption);
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match =
                geometry.match(Xdo({QStringLiteral("getwindowgeometry"), id.trimmed()}));
            if (match.hasMatch())
                windows.emplace_back(match.captured(1).toInt(), match.captured(2).toInt(),
                                     match.captured(3).toInt(), match.captured(4).toInt());
        }
        return windows;
    }

    void Click(QPoint at, int button = 1, int repeat = 1) const
    {
        Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
             QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
    }

private:
    QProcess m_server;
    QProcess m_tray;
    QString m_display;
};

// The main window is the visible 817 x 540 window of the program.
std::optional<QRect> MainWindow(const TrayDisplay& x)
{
    for (const QRect& rect : x.VisibleWindows(QStringLiteral("kestrune"))) {
        if (rect.size() == QSize(817, 540))
            return rect;
    }
    return std::nullopt;
}

// The tray icon sits in trayer's panel at the top of the screen.
std::optional<QPoint> TrayIcon(const TrayDisplay& x)
{
    for (const QRect& rect : x.VisibleWindows(QStringLiteral("kestrune"))) {
        if (rect.width() <= 48 && rect.height() <= 48 && rect.top() < 24)
            return rect.center();
    }
    return std::nullopt;
}

// A popup menu of the program: small, and not the tray icon.
bool MenuShown(const TrayDisplay& x)
{
    for (const QRect& rect : x.VisibleWindows(QStringLiteral("kestrune"))) {
        if (rect.height() > 30 && rect.height() < 200 && rect.width() < 400)
            return true;
    }
    return false;
}

}  // namespace

class TrayStart : public kestrune::netns::SegmentTest {};

TEST_F(TrayStart, MinimiseHidesIntoTheTrayAndTheProgramLivesOn)
{
    auto devsim = segment->StartDevsimReady({"--devices", "3"});

    TrayDisplay x;
    ASSERT_TRUE(x.Ready()) << "Xvfb or trayer did not start (scripts/install-deps.sh)";

    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(BinFolder() + QStringLiteral("kestrune"),
                            folder.filePath(QStringLiteral("kestrune"))));
    QFile::setPermissions(folder.filePath(QStringLiteral("kestrune")),
                          QFile::ExeOwner | QFile::ReadOwner);
    for (const char* name : {"Skin", "Languages", "Setting.ini"})
        QFile::link(BinFolder() + QString::fromUtf8(name),
                    folder.filePath(QString::fromUtf8(name)));
    QDir(folder.path()).mkdir(QStringLiteral("run"));
    QFile::setPermissions(folder.filePath(QStringLiteral("run")),
                          QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    const QString database = folder.filePath(QStringLiteral("data.mdb"));

    QProcess program;
    QProcessEnvironment env = x.Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(folder.filePath(QStringLiteral("kestrune")), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const auto running = [&] { return program.state() == QProcess::Running; };
    const auto ended = [&] { return program.waitForFinished(0) || !running(); };
    struct Reaper {
        QProcess& process;
        ~Reaper()
        {
            process.kill();
            process.waitForFinished(5000);
        }
    } reaper{program};

    std::optional<QRect> window;
    ASSERT_TRUE(WaitForScreen([&] { return (window = MainWindow(x)).has_value(); }, 15s))
        << "the main window did not show";
    std::optional<QPoint> icon;
    ASSERT_TRUE(WaitForScreen([&] { return (icon = TrayIcon(x)).has_value(); }, 10s))
        << "no tray icon in the tray host";

    // "Scan Devices", then the minimise button of the devices page: both are
    // clicked until the scan has settled and the button hides the window (a
    // click on the scan button's place does nothing while a scan runs, and
    // only lands on the grid once the devices page shows).
    const QPoint scan = window->topLeft() + QPoint(247 + 53 + 109, 126 + 182 + 12);
    const QPoint minimise = window->topLeft() + QPoint(763 + 8, 16 + 8);
    ASSERT_TRUE(WaitForScreen(
        [&] {
            if (ended())
                return true;
            x.Click(scan);
            x.Click(minimise);
            return WaitForScreen([&] { return !MainWindow(x); }, 400ms);
        },
        30s))
        << "the window never hid";
    ASSERT_FALSE(ended()) << "minimise ended the program";
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(ended()) << "the program ended after hiding";
    EXPECT_FALSE(MainWindow(x).has_value());
    EXPECT_TRUE(QFile::exists(database)) << "data.mdb went while hidden";

    // A double click on the tray icon brings the window back.
    icon = TrayIcon(x);
    ASSERT_TRUE(icon.has_value());
    x.Click(*icon, 1, 2);
    EXPECT_TRUE(WaitForScreen([&] { return MainWindow(x).has_value(); }, 5s))
        << "a double click on the icon did not show the window";

    // Hidden again, the icon's menu "Show Utility" brings it back.
    x.Click(minimise);
    ASSERT_TRUE(WaitForScreen([&] { return !MainWindow(x); }, 5s));
    std::this_thread::sleep_for(500ms);
    x.Click(*icon, 3);
    ASSERT_TRUE(WaitForScreen([&] { return MenuShown(x); }, 5s)) << "no menu on a right click";
    x.Xdo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    EXPECT_TRUE(WaitForScreen([&] { return MainWindow(x).has_value(); }, 5s))
        << "\"Show Utility\" did not show the window";

    // With the window shown, the menu still answers: "Exit" ends the program
    // as the close button does, deleting data.mdb. (A click right after a
    // menu closed is taken as closing it, so the operator's pause is kept.)
    ASSERT_FALSE(ended());
    std::this_thread::sleep_for(500ms);
    x.Click(*icon, 3);
    ASSERT_TRUE(WaitForScreen([&] { return MenuShown(x); }, 5s))
        << "no menu while the window shows";
    x.Xdo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
           QStringLiteral("Return")});
    ASSERT_TRUE(program.waitForFinished(15000)) << "\"Exit\" did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(database));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
