// SPDX-License-Identifier: Apache-2.0
// The wait for the operator's spreadsheet program, with stand-in programs
// (shell scripts) found the way the real ones are: through a desktop entry or
// by name on PATH. Every XDG folder and PATH point into the test's own folder.
#include "BatchSheet.h"
#include "SpreadsheetProgram.h"
#include "Workbook.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <filesystem>

namespace kestrune {
namespace {

class OpenBatchSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // argc and argv are static because QCoreApplication keeps references to them for as long
        // as it lives; one instance is created per process and reused by later suites.
        static int argc = 1;
        static char name[] = "open_batch_sheet_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-open-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the string's own buffer; a null result stops the test
        // before any environment variable is changed.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = QString::fromStdString(pattern);
        for (const char* dir : {"config", "none", "data/applications", "cache", "bin", "sheets"})
            QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(dir));
        // The old values are saved before any qputenv, and a null QByteArray records a variable
        // that was not set at all.
        m_saved = {{"PATH", qgetenv("PATH")},
                   {"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
                   {"XDG_CONFIG_DIRS", qgetenv("XDG_CONFIG_DIRS")},
                   {"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
                   {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")},
                   {"XDG_CACHE_HOME", qgetenv("XDG_CACHE_HOME")}};
        qputenv("PATH", (m_root + QStringLiteral("/bin")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_root + QStringLiteral("/config")).toUtf8());
        // The system-wide XDG lists point at an empty folder, so system mime defaults and desktop
        // entries cannot win over the test's own.
        qputenv("XDG_CONFIG_DIRS", (m_root + QStringLiteral("/none")).toUtf8());
        qputenv("XDG_DATA_HOME", (m_root + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_DATA_DIRS", (m_root + QStringLiteral("/none")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_root + QStringLiteral("/cache")).toUtf8());
        m_sheet = m_root + QStringLiteral("/sheets/ExcelFiels2024-03-07-09-05-02.xls");
        QFile sheet(m_sheet);
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            // Variables that were unset before the test are removed again rather than left as
            // empty strings.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        QDir(m_root).removeRecursively();
    }

    // An executable shell script; "$ROOT" in the body is the test's folder.
    QString Script(const QString& relative, const QString& body)
    {
        const QString path = m_root + QLatin1Char('/') + relative;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // The body can refer to the test folder as $ROOT, defined on the script's second line.
        out.write("#!/bin/sh\nROOT='" + m_root.toUtf8() + "'\n" + body.toUtf8() + "\n");
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ExeOwner);
        return path;
    }

    // Makes a desktop entry the default application for .xls workbooks.
    void DefaultApplication(const QString& exec)
    {
        QFile entry(m_root + QStringLiteral("/data/applications/standin-sheet.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // Exec uses desktop-entry field codes such as %f, which the opener has to replace with the
        // sheet's path.
        entry.write("[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" + exec.toUtf8() +
                    "\n");
        QFile list(m_root + QStringLiteral("/config/mimeapps.list"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // The list names a missing entry first, so the lookup has to pass over an entry with no
        // file and take the next one.
        list.write(
            "[Default Applications]\napplication/vnd.ms-excel=missing.desktop;"
            "standin-sheet.desktop;\n");
    }

    QString Read(const QString& relative) const
    {
        QFile in(m_root + QLatin1Char('/') + relative);
        // Gives an empty string when the file is absent, for example when a script never ran;
        // trimmed drops the newline that printf or echo left at the end.
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()).trimmed() : QString();
    }

    // Runs the wait while a timer counts how often the event loop got its turn.
    struct Waited {
        bool ok = false;
        QString note;
        qint64 ms = 0;
        int ticks = 0;
    };
    Waited Wait()
    {
        Waited w;
        QTimer tick;
        // The counter can only grow while OpenBatchSheetAndWait blocks if that call keeps
        // processing events.
        QObject::connect(&tick, &QTimer::timeout, [&w] { ++w.ticks; });
        tick.start(50);
        QElapsedTimer clock;
        clock.start();
        w.ok = OpenBatchSheetAndWait(m_sheet.toStdString(), w.note);
        w.ms = clock.elapsed();
        return w;
    }

    QString m_root;
    QString m_sheet;
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

TEST_F(OpenBatchSheet, TheDefaultApplicationIsWaitedForWhileTheEventLoopRuns)
{
    // The script's name contains a space; it writes each argument on its own line and then sleeps
    // 1.5 s so the wait can be timed.
    Script(QStringLiteral("bin/stand in"),
           QStringLiteral("printf '%s\\n' \"$@\" > \"$ROOT/args\"\n/bin/sleep 1.5"));
    // The expected args file shows the quoted path with its space launched as one program, the
    // quotes around "a b" removed, and %f replaced by the sheet path.
    DefaultApplication(QStringLiteral("\"") + m_root +
                       QStringLiteral("/bin/stand in\" --view %f --name=\"a b\""));
    const Waited w = Wait();
    EXPECT_TRUE(w.ok);
    EXPECT_TRUE(w.note.isEmpty());
    EXPECT_GE(w.ms, 1500);
    // The window thread kept dispatching: the 50 ms timer ran all along.
    EXPECT_GE(w.ticks, 10);
    EXPECT_EQ(Read(QStringLiteral("args")),
              QStringLiteral("--view\n") + m_sheet + QStringLiteral("\n--name=a b"));
}

TEST_F(OpenBatchSheet, LibreOfficeHandingTheFileOnIsWaitedForThroughItsLockFile)
{
    // Returns at once; "the running instance" on the same profile (its first
    // argument names it) opens the file a moment later and keeps it open for
    // two seconds.
    const QString lock = LibreOfficeLockFile(m_sheet);
    Script(QStringLiteral("bin/libreoffice"),
           QStringLiteral("printf '%s\\n' \"$@\" > \"$ROOT/args\"\n"
                          "/bin/sh -c '/bin/sleep 0.5; : > \"$1\"; /bin/sleep 2; /bin/rm \"$1\"' "
                          "\"$1\" '") +
               lock + QStringLiteral("' >/dev/null 2>&1 &\nexit 0"));
    const Waited w = Wait();
    EXPECT_TRUE(w.ok);
    EXPECT_GE(w.ms, 2500);
    EXPECT_LT(w.ms, 9000);
    EXPECT_FALSE(QFileInfo::exists(lock));
    const QString profile = m_root + QStringLiteral("/cache/kestrune/libreoffice-profile");
    // The opener is expected to give LibreOffice a private profile under XDG_CACHE_HOME as a file
    // URL, then --norestore and --calc, before the sheet path.
    EXPECT_EQ(Read(QStringLiteral("args")),
              QStringLiteral("-env:UserInstallation=file://") + profile +
                  QStringLiteral("\n--norestore\n--calc\n") + m_sheet);
    // Its first start greets nobody.
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains(
        "<prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\"><value>false</value>"));
}

TEST_F(OpenBatchSheet, ALockLeftByACrashedInstanceDoesNotHoldTheWait)
{
    // A lock that exists before the program starts and is never removed; the wait must still end,
    // within 12 s.
    const QString lock = LibreOfficeLockFile(m_sheet);
    QFile stale(lock);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    Script(QStringLiteral("bin/libreoffice"), QStringLiteral("exit 0"));
    const Waited w = Wait();
    EXPECT_TRUE(w.ok);
    EXPECT_LT(w.ms, 12000);
}

TEST_F(OpenBatchSheet, ALibreOfficeThatKeptTheFileItselfEndsTheWaitWhenItEnds)
{
    const QString lock = LibreOfficeLockFile(m_sheet);
    // This program, found on PATH as localc, creates and removes the lock itself and lives 5.5 s,
    // so the wait ends with the process, between 5.5 and 8 s.
    Script(QStringLiteral("bin/localc"), QStringLiteral(": > '") + lock +
                                             QStringLiteral("'\n/bin/sleep 5.5\n/bin/rm '") + lock +
                                             QStringLiteral("'"));
    const Waited w = Wait();
    EXPECT_TRUE(w.ok);
    EXPECT_GE(w.ms, 5500);
    EXPECT_LT(w.ms, 8000);
}

TEST_F(OpenBatchSheet, NoProgramIsOpenExcelFail)
{
    // A default entry whose program is missing, and nothing on PATH.
    DefaultApplication(QStringLiteral("no-such-spreadsheet %f"));
    const Waited w = Wait();
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.note, QStringLiteral("Open excel fail!"));

    // Gnumeric is the last resort.
    Script(QStringLiteral("bin/gnumeric"), QStringLiteral("echo \"$1\" > \"$ROOT/args\""));
    const Waited found = Wait();
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(Read(QStringLiteral("args")), m_sheet);
}

TEST_F(OpenBatchSheet, ClosingTheApplicationEndsTheWaitAndLeavesTheProgramRunning)
{
    // exec replaces the shell with sleep, so the pid written is that of the process that keeps
    // running for 30 s.
    Script(QStringLiteral("bin/gnumeric"),
           QStringLiteral("echo $$ > \"$ROOT/pid\"\nexec /bin/sleep 30"));
    Waited w;
    // The wait runs inside the event loop started by exec below; the 700 ms timer quits the
    // application while the wait is still blocked, and the wait must then return false with an
    // empty note, well before the program's 30 s.
    QTimer::singleShot(0, [&] {
        w = Wait();
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(700, [] { QCoreApplication::quit(); });
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::exec();
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.note.isEmpty());
    EXPECT_LT(clock.elapsed(), 5000);

    const pid_t pid = Read(QStringLiteral("pid")).toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 only checks that the process still exists; the test then ends it and reaps it
    // itself.
    EXPECT_EQ(::kill(pid, 0), 0) << "the spreadsheet program was ended";
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The pids of processes whose command line holds the given word.
std::vector<pid_t> ProcessesWith(const QByteArray& word)
{
    // Each numeric /proc entry is a process; its cmdline holds the arguments separated by NUL
    // bytes, so only a whole argument equal to word matches.
    std::vector<pid_t> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (number && cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().split('\0').contains(word))
            pids.push_back(pid);
    }
    return pids;
}

TEST_F(OpenBatchSheet, RealLibreOfficeIsWaitedForAndGreetsNobody)
{
    ASSERT_FALSE(
        QStandardPaths::findExecutable(QStringLiteral("libreoffice"), {QStringLiteral("/usr/bin")})
            .isEmpty())
        << "LibreOffice is not installed (scripts/install-deps.sh)";
    qputenv("PATH", "/usr/bin:/bin");
    // A display of the test's own; other test runs may race for the same
    // number, so it is used only once it answers.
    QProcess xvfb;
    QByteArray display;
    // Xvfb prints the display number it chose on its output (-displayfd 1); a candidate is kept
    // only when xwininfo can query its root window and Xvfb is still running, otherwise Xvfb is
    // killed and another attempt made, up to five.
    for (int attempt = 0; attempt < 5 && display.isEmpty(); ++attempt) {
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    // No reset when a client leaves: our probes come and go.
                    QStringLiteral("-noreset")});
        if (!xvfb.waitForReadyRead(20000))
            continue;
        const QByteArray candidate = ":" + xvfb.readAllStandardOutput().trimmed();
        QProcess probe;
        probe.start(
            QStringLiteral("xwininfo"),
            {QStringLiteral("-display"), QString::fromUtf8(candidate), QStringLiteral("-root")});
        if (probe.waitForFinished(10000) && probe.exitCode() == 0 &&
            xvfb.state() == QProcess::Running) {
            display = candidate;
        } else {
            xvfb.kill();
            xvfb.waitForFinished(5000);
        }
    }
    ASSERT_FALSE(display.isEmpty()) << "no display of our own";
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", display);
    {
        // The real program opens the file, so a workbook with one cell is saved into it.
        Workbook book;
        book.AddSheet(QStringLiteral("Sheet1")).WriteText(0, 0, QStringLiteral("mac"));
        ASSERT_TRUE(book.Save(m_sheet.toStdString()));
    }
    // The opener passes the private profile as a file URL in this argument, which identifies the
    // LibreOffice processes started for this test.
    const QByteArray profileWord =
        "-env:UserInstallation=" +
        QUrl::fromLocalFile(m_root + QStringLiteral("/cache/kestrune/libreoffice-profile"))
            .toString()
            .toUtf8();

    // Looks at the screen twice a second; once the workbook's window has been
    // up a while, ends LibreOffice as a closing operator would end its process.
    bool sawCalc = false;
    bool sawTip = false;
    QElapsedTimer sinceCalc;
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    // Every half second the window titles are listed; a tip window is recorded, and 3 s after a
    // Calc window first appears, or after 90 s in any case, each process using the profile gets
    // SIGTERM, which should end the wait.
    QObject::connect(&look, &QTimer::timeout, [&] {
        QProcess windows;
        windows.start(QStringLiteral("xwininfo"),
                      {QStringLiteral("-display"), QString::fromUtf8(display),
                       QStringLiteral("-root"), QStringLiteral("-tree")});
        windows.waitForFinished(5000);
        const QByteArray tree = windows.readAllStandardOutput();
        sawTip = sawTip || tree.contains("Tip of the Day");
        if (!sawCalc && tree.contains("- LibreOffice Calc")) {
            sawCalc = true;
            sinceCalc.start();
        }
        if ((sawCalc && sinceCalc.elapsed() > 3000) || clock.elapsed() > 90000) {
            for (pid_t pid : ProcessesWith(profileWord))
                ::kill(pid, SIGTERM);
        }
    });
    look.start(500);
    QString note;
    // The timer above fires during this call only if the wait keeps dispatching events.
    const bool ok = OpenBatchSheetAndWait(m_sheet.toStdString(), note);
    look.stop();

    EXPECT_TRUE(ok);
    EXPECT_TRUE(sawCalc) << "no LibreOffice Calc window appeared";
    EXPECT_FALSE(sawTip) << "the first start showed its tip of the day";
    // Processes still holding the profile are killed, then the display is stopped and DISPLAY
    // restored.
    for (pid_t pid : ProcessesWith(profileWord))
        ::kill(pid, SIGKILL);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    if (savedDisplay.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", savedDisplay);
}

}  // namespace
}  // namespace kestrune
