// SPDX-License-Identifier: Apache-2.0
#include "ResultLog.h"

#include "DeviceRecords.h"
#include "ProgramFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace kestrune {
namespace {

constexpr const char* kHeader = "MAC\t\t\tType\t\tDate\n";
constexpr const char* kLineEnd = "\r\n";

// Serialises appends from the opening of a file to its closing.
std::mutex logLock;

std::mutex clockMutex;
LocalClock clockOverride;

std::mutex failureMutex;
ResultLogFailureHook failureHook;
bool failureTold = false;

// The first lost line of a run reaches the hook; later ones only retry.
void TellFailureOnce(const std::string& path)
{
    ResultLogFailureHook hook;
    {
        std::lock_guard lock(failureMutex);
        if (failureTold || !failureHook)
            return;
        failureTold = true;
        hook = failureHook;
    }
    hook(path);
}

std::tm ReadClock()
{
    LocalClock clock;
    {
        std::lock_guard lock(clockMutex);
        clock = clockOverride;
    }
    if (clock)
        return clock();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Appends bytes to a file in one go; the caller holds the log lock. Only a
// regular file is written (a FIFO in its place would hold the writer until a
// reader came), and a write cut short is taken back to the file's old end.
bool AppendBytes(const std::string& bytes, const std::string& path)
{
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const off_t oldEnd = info.st_size;
    bool written = true;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            written = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (!written && done > 0) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, oldEnd);
    }
    ::close(fd);
    return written;
}

std::string DayFolder()
{
    const std::tm local = ReadClock();
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return LogFolder() + date;
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

void SetResultLogFailureHook(ResultLogFailureHook hook)
{
    std::lock_guard lock(failureMutex);
    failureHook = std::move(hook);
    failureTold = false;
}

void SetResultLogClock(LocalClock clock)
{
    std::lock_guard lock(clockMutex);
    clockOverride = std::move(clock);
}

bool AppendLogLine(const std::string& text, const std::string& path)
{
    if (text.empty())
        return false;
    const std::string line = text + kLineEnd;
    std::lock_guard lock(logLock);
    return AppendBytes(line, path);
}

std::string DayLogPath(const std::string& name)
{
    return DayFolder() + "/" + name;
}

bool AppendDayLog(const std::string& name, const std::string& bytes)
{
    const std::string folder = DayFolder();
    const std::string path = folder + "/" + name;
    bool written = false;
    {
        std::lock_guard lock(logLock);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        written = !error && AppendBytes(bytes, path);
    }
    if (!written)
        TellFailureOnce(path);
    return written;
}

bool WriteResultLog(int kind, const std::string& mac, bool success)
{
    const std::tm local = ReadClock();
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    const std::string folder = LogFolder() + date;
    const std::string path = folder + (success ? "/Success.txt" : "/Fail.txt");
    const std::string record =
        mac + "\t" + OperateKindName(kind) + "\t" + FormatDateTime(local) + "\n" + kLineEnd;

    bool written = false;
    {
        // The check for a new file and its header are under the lock too, so
        // two writers of a new file cannot both give it a header.
        std::lock_guard lock(logLock);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!error) {
            written = FileExists(path)
                          ? AppendBytes(record, path)
                          : AppendBytes(std::string(kHeader) + kLineEnd + record, path);
        }
    }
    // The line is lost; the caller goes on with its database update.
    if (!written)
        TellFailureOnce(path);
    return written;
}

}  // namespace kestrune
