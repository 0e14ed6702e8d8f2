// SPDX-License-Identifier: Apache-2.0
#include "BatchSheet.h"
#include "Language.h"
#include "SpreadsheetProgram.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <functional>
#include <memory>

extern char** environ;

// Opens the workbook in the operator's spreadsheet program and waits for it
// to end while the event loop keeps the windows alive.
namespace kestrune {

namespace {

pid_t Spawn(const SpreadsheetCommand& command)
{
    std::vector<std::string> words{command.program.toStdString()};
    for (const QString& argument : command.arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the program outlives Kestrune and a Ctrl+C meant
    // for Kestrune does not reach the operator's unsaved workbook.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, words.front().c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return failed ? -1 : pid;
}

// Watches one child process: a pidfd when the kernel has them, a short poll
// otherwise. Signals ended() once, after reaping the child.
class ChildWatch {
public:
    ChildWatch(pid_t pid, std::function<void()> ended) : m_pid(pid), m_ended(std::move(ended))
    {
        const long fd = syscall(SYS_pidfd_open, pid, 0);
        if (fd >= 0) {
            m_fd = static_cast<int>(fd);
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                             [this] { Check(); });
        } else {
            m_timer = std::make_unique<QTimer>();
            QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { Check(); });
            m_timer->start(100);
        }
        Check();
    }
    ~ChildWatch()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    bool Ended() const { return m_done; }

private:
    void Check()
    {
        if (m_done)
            return;
        int status = 0;
        const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
        if (result == 0 || (result < 0 && errno == EINTR))
            return;
        m_done = true;
        if (m_notifier)
            m_notifier->setEnabled(false);
        if (m_timer)
            m_timer->stop();
        m_ended();
    }

    pid_t m_pid;
    std::function<void()> m_ended;
    int m_fd = -1;
    bool m_done = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer;
};

// A LibreOffice that returns this soon after its start may have handed the
// file to an instance already running on our profile; that instance is given
// this long to open it.
constexpr qint64 kQuickReturnMs = 5000;
constexpr qint64 kHandOverMs = 10000;
constexpr int kLockPollMs = 200;

}  // namespace

bool OpenBatchSheetAndWait(const std::string& path, QString& note)
{
    note.clear();
    const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    pid_t pid = -1;
    bool libreOffice = false;
    for (SpreadsheetCommand command : SpreadsheetCommands(file)) {
        if (command.libreOffice) {
            const QString profile = LibreOfficeProfileFolder();
            PrepareLibreOfficeProfile(profile);
            command.arguments.prepend(QStringLiteral("--norestore"));
            command.arguments.prepend(QStringLiteral("-env:UserInstallation=") +
                                      QUrl::fromLocalFile(profile).toString());
        }
        pid = Spawn(command);
        if (pid > 0) {
            libreOffice = command.libreOffice;
            break;
        }
    }
    if (pid <= 0) {
        note = Translate(QStringLiteral("Open excel fail!"));
        return false;
    }

    QEventLoop loop;
    bool finished = false;
    auto finish = [&finished, &loop] {
        finished = true;
        loop.quit();
    };
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QString lock = LibreOfficeLockFile(file);
    const QString profileUrl = QUrl::fromLocalFile(LibreOfficeProfileFolder()).toString();
    QElapsedTimer sinceExit;
    QTimer lockPoll;
    bool lockSeen = false;
    // The instance that took the file over keeps LibreOffice's lock file
    // beside the workbook while the operator has it open.
    QObject::connect(&lockPoll, &QTimer::timeout, &loop, [&] {
        if (QFileInfo::exists(lock) && LibreOfficeRunsOnProfile(profileUrl)) {
            lockSeen = true;
            return;
        }
        if (lockSeen || sinceExit.elapsed() >= kHandOverMs)
            finish();
    });
    ChildWatch watch(pid, [&] {
        // A LibreOffice that ran a while had the workbook open itself.
        if (!libreOffice || sinceStart.elapsed() >= kQuickReturnMs) {
            finish();
            return;
        }
        sinceExit.start();
        lockPoll.start(kLockPollMs);
    });
    // A closing application ends every event loop, this one included; the
    // spreadsheet program is then left running.
    if (!finished)
        loop.exec();
    return finished;
}

}  // namespace kestrune
