// SPDX-License-Identifier: Apache-2.0
#include "CApplicationApp.h"
#include "ProgramFolder.h"
#include "SingleInstance.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

QString ProgramPath()
{
    const char* build = std::getenv("KESTRUNE_BUILD_DIR");
    return build ? QString::fromUtf8(build) + QStringLiteral("/bin/kestrune") : QString();
}

// Whether the process holds an flock on the file, as the kernel lists it.
bool HoldsLock(qint64 pid, const std::string& path)
{
    // Stats the file first: with no file yet there is no inode to match, so no process can hold
    // the lock on it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    // Each /proc/locks line reads as an index, the lock kind (FLOCK, POSIX, ...), its mode, its
    // access, the holder's pid and major:minor:inode, so the fields are pulled in that order.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        qint64 holder = 0;
        fields >> number >> kind >> mode >> access >> holder >> device;
        // Only the inode after the last colon is compared with the stat result; the device numbers
        // in front of it are ignored.
        const auto colon = device.rfind(':');
        if (kind == "FLOCK" && holder == pid && colon != std::string::npos &&
            device.substr(colon + 1) == std::to_string(info.st_ino))
            return true;
    }
    return false;
}

// Polls every 50 ms for at most 300 rounds, so about 15 s, before giving up.
bool WaitUntilHolds(const QProcess& process, const std::string& path)
{
    for (int i = 0; i < 300; ++i) {
        // A process that has already ended can never take the lock, so the wait stops at once
        // instead of spending the full 15 s.
        if (process.state() != QProcess::Running)
            return false;
        if (HoldsLock(process.processId(), path))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void StartProgram(QProcess& process, const QString& runtimeFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every instance started here shares one runtime folder, and the tests expect the lock file
    // inside it, so all of them contend for the same file.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    // The offscreen platform lets the window start without any display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(ProgramPath(), {});
}

// Used at the end of a test so that no instance outlives it; waitForFinished also reaps the
// process.
void KillAndReap(QProcess& process)
{
    // A process that has already finished, like the first one after its SIGKILL, needs nothing
    // more.
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(10000);
}

}  // namespace

// Two real processes: the second start ends at once with 0 while the first
// runs; after the first is killed outright a new start runs.
TEST(Startup, SingleInstanceWithRealProcesses)
{
    ASSERT_FALSE(ProgramPath().isEmpty());
    QTemporaryDir runtime;
    const std::string lockPath = runtime.path().toStdString() + "/Orvik_Kestrune.lock";

    QProcess first;
    StartProgram(first, runtime.path());
    ASSERT_TRUE(first.waitForStarted(10000));
    // The second start is only meaningful once the first really holds the lock; checking merely
    // that it started would race with it.
    ASSERT_TRUE(WaitUntilHolds(first, lockPath)) << "the first instance never took the lock";

    QProcess second;
    StartProgram(second, runtime.path());
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(second.waitForFinished(15000)) << "the second instance did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // If the second instance did not end by itself it is killed here, so the later checks never
    // run beside a stray third process.
    KillAndReap(second);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));

    QProcess third;
    StartProgram(third, runtime.path());
    ASSERT_TRUE(third.waitForStarted(10000));
    EXPECT_TRUE(WaitUntilHolds(third, lockPath)) << "a start after SIGKILL was refused";
    EXPECT_EQ(third.state(), QProcess::Running);
    KillAndReap(third);
    KillAndReap(first);
}

// --help and --version print and end before the application object exists:
// no display is needed, and a running window (its lock held here) is not
// disturbed.
TEST(Startup, HelpAndVersionPrintWithoutWindowOrLock)
{
    ASSERT_FALSE(ProgramPath().isEmpty());
    QTemporaryDir runtime;
    // The lock is held by this test process, standing for a running window, so any option that
    // went as far as the lock would not behave like a plain print.
    SingleInstanceLock held(kInstanceLockName, runtime.path().toStdString());
    ASSERT_TRUE(held.TryAcquire());
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("--help"), QStringLiteral("usage: kestrune ")},
        {QStringLiteral("-h"), QStringLiteral("usage: kestrune ")},
        {QStringLiteral("--version"), QStringLiteral("kestrune 0.")}};
    for (const auto& [argument, printed] : cases) {
        SCOPED_TRACE(argument.toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // With every display variable removed, any attempt to open a window would fail; a zero
        // exit code and empty error output show that none was made.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        process.start(ProgramPath(), {argument});
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(QProcess::NormalExit, process.exitStatus());
        EXPECT_EQ(0, process.exitCode());
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).startsWith(printed));
        EXPECT_EQ("", process.readAllStandardError().toStdString());
    }
}

// In-process: start-up shows the 817 x 540 main window, and closing it
// ends InitInstance with 0 and frees the lock for the next start.
TEST(Startup, ShowsTheWindowAndEndsWithZero)
{
    QTemporaryDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    // argc and argv are static because QApplication keeps references to them for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "startup_test";
    static char* argv[] = {name, nullptr};
    CApplicationApp app(argc, argv);
    EXPECT_EQ(CApplicationApp::Instance(), &app);

    // A program folder of its own: other tests share the build's folder and
    // its database file.
    QTemporaryDir folder;
    OverrideProgramFolder(folder.path().toStdString());

    QSize shown;
    QStringList others;
    bool held = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // While the window runs, a fresh lock attempt must fail; the || keeps held true once a
        // failure has been seen.
        held = held || !SingleInstanceLock().TryAcquire();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            // Closing the main window is what lets InitInstance return.
            if (window->inherits("kestrune::CApplicationDlg")) {
                shown = window->size();
                window->close();
            } else if (window->inherits("QMessageBox")) {
                others.append(static_cast<QMessageBox*>(window)->text());  // a start-up failure
                window->close();
            }
        }
    });
    poll.start(50);
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });  // never hang
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_EQ(shown, QSize(817, 540));
    EXPECT_TRUE(others.isEmpty()) << others.join(u',').toStdString();
    EXPECT_TRUE(held);
    EXPECT_EQ(app.RowHeight(), 48);
    EXPECT_EQ(app.ChildBkColor(), 0xFFFFFFu);
    EXPECT_STREQ(app.GridTitleFont().faceName, "Microsoft YaHei");
    EXPECT_EQ(app.SkinPath(SkinImage::ScanBtnNormal),
              QString::fromStdString(app.ProgramFolderPath()) +
                  QStringLiteral("Skin/scan_btn_normal.png"));
    // The low byte becomes red and the high byte blue: 0x203040 gives red 0x40, green 0x30, blue
    // 0x20.
    EXPECT_EQ(CApplicationApp::ToColor(0x203040), QColor(0x40, 0x30, 0x20));
    const QFont font = CApplicationApp::ToFont(app.GridTitleFont());
    EXPECT_EQ(font.pixelSize(), 11);  // a cell height of 15
    EXPECT_EQ(font.weight(), QFont::Bold);
    // Once InitInstance has returned, the lock is free again for the next start.
    EXPECT_TRUE(SingleInstanceLock().TryAcquire());
    ::unsetenv("XDG_RUNTIME_DIR");
}
