// SPDX-License-Identifier: Apache-2.0
// The program itself, started from a copy in a folder of its own inside this
// test's private network: it creates data.mdb at start, keeps running, and
// on SIGTERM or SIGINT ends its window like the close button (and any modal
// loop open over it), stopping the threads and deleting data.mdb. It runs
// with a runtime folder of its own, so another Kestrune of the same user
// (whose single-instance lock lives in the shared runtime folder) does not
// make its copy end at once.

#include "SegmentTest.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

using kestrune::WaitFor;
using namespace std::chrono_literals;

namespace {

// This process's environment with XDG_RUNTIME_DIR set to folder.
std::vector<std::string> EnvironmentWithRuntime(const std::string& folder)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("XDG_RUNTIME_DIR=", 0) != 0)
            entries.emplace_back(*entry);
    entries.push_back("XDG_RUNTIME_DIR=" + folder);
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

TEST(AppStart, StartsCreatesTheDatabaseAndDeletesItOnSignal)
{
    // The namespaces must exist before the program looks at any interface.
    std::string why;
    ASSERT_TRUE(kestrune::netns::InPrivateNetwork(&why) || kestrune::netns::EnterPrivateNetwork())
        << kestrune::netns::RootRequiredMessage() << " " << why;

    // Another Kestrune of the same user holds the lock in the shared runtime
    // folder; each copy under test has a runtime folder of its own.
    QTemporaryDir shared;
    ::setenv("XDG_RUNTIME_DIR", shared.path().toUtf8().constData(), 1);
    const std::string sharedLock =
        shared.filePath(QStringLiteral("Orvik_Kestrune.lock")).toStdString();
    const int other = ::open(sharedLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // A stop signal ends the program within two seconds whatever runs: the
    // main window, or the message box of a database that cannot be made (a
    // journal folder that holds a file is in the way), which waits for a
    // click that never comes.
    struct Case {
        const char* name;
        bool databaseBox;
        int signal;
    };
    const Case cases[] = {
        {"main window, SIGTERM", false, SIGTERM},
        {"main window, SIGINT", false, SIGINT},
        {"database message box, SIGTERM", true, SIGTERM},
        {"database message box, SIGINT", true, SIGINT},
    };
    const QString bin =
        QString::fromUtf8(std::getenv("KESTRUNE_BUILD_DIR")) + QStringLiteral("/bin/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder, runtime;
        const QString exePath = folder.filePath(QStringLiteral("kestrune"));
        ASSERT_TRUE(QFile::copy(bin + QStringLiteral("kestrune"), exePath));
        QFile::setPermissions(exePath, QFile::ExeOwner | QFile::ReadOwner);
        for (const QString& name : {QStringLiteral("Skin"), QStringLiteral("Languages")})
            QFile::link(bin + name, folder.filePath(name));
        if (c.databaseBox) {
            ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data.mdb-journal")));
            QFile kept(folder.filePath(QStringLiteral("data.mdb-journal/kept")));
            ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        }
        const std::string exe = exePath.toStdString();
        const QString database = folder.filePath(QStringLiteral("data.mdb"));

        std::vector<std::string> env = EnvironmentWithRuntime(runtime.path().toStdString());
        std::vector<char*> envp = Pointers(env);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);

        const bool created = WaitFor([&] { return QFile::exists(database); }, 10s);
        std::this_thread::sleep_for(500ms);  // the window or the box is up by now
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program ended at start";
        ::kill(pid, c.signal);
        const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 2s);
        EXPECT_TRUE(ended) << "still running two seconds after the signal";
        if (!ended) {
            ::kill(pid, SIGKILL);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            continue;
        }
        EXPECT_TRUE(created) << "data.mdb did not appear";
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(QFile::exists(database));
    }
    ::close(other);
}
