// The wait for the operator's spreadsheet program, with stand-in programs
// (shell scripts) found the way the real ones are: through a desktop entry or
// by name on PATH. Every XDG folder and PATH point into the test's own folder.
#include "BatchSheet.h"
#include "SpreadsheetProgram.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <filesystem>

namespace kestrune {
namespace {

class OpenBatchSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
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
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = QString::fromStdString(pattern);
        for (const char* dir : {"config", "none", "data/applications", "cache", "bin", "sheets"})
            QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(dir));
        m_saved = {{"PATH", qgetenv("PATH")},
                   {"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
                   {"XDG_CONFIG_DIRS", qgetenv("XDG_CONFIG_DIRS")},
                   {"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
                   {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")},
                   {"XDG_CACHE_HOME", qgetenv("XDG_CACHE_HOME")}};
        qputenv("PATH", (m_root + QStringLiteral("/bin")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_root + QStringLiteral("/config")).toUtf8());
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
        entry.write("[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" + exec.toUtf8() +
                    "\n");
        QFile list(m_root + QStringLiteral("/config/mimeapps.list"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(
            "[Default Applications]\napplication/vnd.ms-excel=missing.desktop;"
            "standin-sheet.desktop;\n");
    }

    QString Read(const QString& relative) const
    {
        QFile in(m_root + QLatin1Char('/') + relative);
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
    Script(QStringLiteral("bin/stand in"),
           QStringLiteral("printf '%s\\n' \"$@\" > \"$ROOT/args\"\n/bin/sleep 1.5"));
    DefaultApplication(QStringLiteral("\"") + m_root +
                       QStringLiteral("/bin/stand in\" --view %f --name=\"a b\""));
    const Waited w = Wait();
    EXPECT_TRUE(w.ok);
    EXPECT_TRUE(w.note.isEmpty());
    EXPECT_GE(w.ms, 1500);
    // The window thread kept dispatching: the 50 ms timer ran all along.
    EXPECT_GE(w.ticks, 15);
    EXPECT_EQ(Read(QStringLiteral("args")),
              QStringLiteral("--view\n") + m_sheet + QStringLiteral("\n--name=a b"));
}

TEST_F(OpenBatchSheet, LibreOfficeHandingTheFileOnIsWaitedForThroughItsLockFile)
{
    // Returns at once; "another instance" opens the file a moment later and
    // keeps it open for two seconds.
    const QString lock = LibreOfficeLockFile(m_sheet);
    Script(QStringLiteral("bin/libreoffice"),
           QStringLiteral("printf '%s\\n' \"$@\" > \"$ROOT/args\"\n"
                          "( /bin/sleep 0.5; : > '") +
               lock + QStringLiteral("'; /bin/sleep 2; /bin/rm '") + lock +
               QStringLiteral("' ) >/dev/null 2>&1 &\nexit 0"));
    const Waited w = Wait();
    EXPECT_TRUE(w.ok);
    EXPECT_GE(w.ms, 2500);
    EXPECT_LT(w.ms, 9000);
    EXPECT_FALSE(QFileInfo::exists(lock));
    const QString profile = m_root + QStringLiteral("/cache/kestrune/libreoffice-profile");
    EXPECT_EQ(Read(QStringLiteral("args")),
              QStringLiteral("-env:UserInstallation=file://") + profile +
                  QStringLiteral("\n--norestore\n--calc\n") + m_sheet);
    // Its first start greets nobody.
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains(
        "<prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\"><value>false</value>"));
}

TEST_F(OpenBatchSheet, ALibreOfficeThatKeptTheFileItselfEndsTheWaitWhenItEnds)
{
    const QString lock = LibreOfficeLockFile(m_sheet);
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
    Script(QStringLiteral("bin/gnumeric"),
           QStringLiteral("echo $$ > \"$ROOT/pid\"\nexec /bin/sleep 30"));
    Waited w;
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
    EXPECT_EQ(::kill(pid, 0), 0) << "the spreadsheet program was ended";
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace kestrune
