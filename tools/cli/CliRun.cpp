// SPDX-License-Identifier: Apache-2.0
#include "CliRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kestrune::cli {

namespace {

// Set only by the signal handler. The static_assert guarantees a lock-free atomic, which a handler
// may use.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
}

constexpr const char* kPrefix = "kestrune-cli-";
constexpr const char* kLockName = "owner.lock";

}  // namespace

void InstallInterruptHandlers()
{
    // Handlers are installed for SIGINT and SIGTERM alike.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The first signal asks; the default action answers the second.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted()
{
    return g_interrupted.load();
}

// XDG_RUNTIME_DIR is used when set and non-empty; otherwise the base is /tmp.
std::string RunFolderBase()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? runtime : "/tmp";
}

int RemoveStaleRunFolders(const std::string& base)
{
    int removed = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        struct stat info {};
        // Only entries named with the prefix that are real directories (lstat does not follow
        // links) owned by this user are considered.
        if (name.rfind(kPrefix, 0) != 0 || lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != getuid())
            continue;
        // A live run holds its lock; a killed one's lock went with it.
        const std::string lockPath = entry.path().string() + "/" + kLockName;
        // O_NOFOLLOW refuses a lock path that is a symbolic link; a folder without a lock file is
        // left alone.
        const int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Getting the lock means no live run holds it. A run still owning the folder makes LOCK_NB
        // fail at once, so its folder stays.
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (free) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
            // Only folders removed without error are counted.
            removed += ignored ? 0 : 1;
        }
        close(fd);
    }
    return removed;
}

RunFolder::RunFolder(const std::string& base)
{
    RemoveStaleRunFolders(base);
    std::string pattern = base + "/" + kPrefix + "XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern in place, so pattern then holds the new folder's
    // path.
    if (!mkdtemp(pattern.data())) {
        m_error =
            "cannot make a folder for the run's database in " + base + ": " + std::strerror(errno);
        return;
    }
    m_path = pattern + "/";
    const std::string lockPath = m_path + kLockName;
    // O_EXCL fails if a lock file is already there; the lock is held for the object's lifetime.
    m_lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_lock < 0 || flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        m_error = "cannot lock " + lockPath + ": " + std::strerror(errno);
        // On failure the half-made folder is removed and m_error says why.
        Remove();
        return;
    }
    // The owner's process number, for a person looking at the folder.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (write(m_lock, pid.data(), pid.size()) < 0) {
        // The lock alone is what counts.
    }
}

RunFolder::~RunFolder()
{
    Remove();
}

// Safe to call twice: both the path and the descriptor are reset after use.
void RunFolder::Remove()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        m_path.clear();
    }
    if (m_lock >= 0) {
        close(m_lock);
        m_lock = -1;
    }
}

}  // namespace kestrune::cli
