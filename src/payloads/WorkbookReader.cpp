// SPDX-License-Identifier: Apache-2.0
#include "WorkbookReader.h"

#include "DebugLog.h"
#include "ProgramFolder.h"
#include "Workbook.h"
#include "WorkbookStream.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace kestrune {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
void LimitReader()
{
    const rlimit cpu{kWorkbookReaderCpuSeconds, kWorkbookReaderCpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // A crashing reader is an expected refusal, not worth a core file.
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    if (kWorkbookReaderMemoryBounded) {
        const rlimit memory{kWorkbookReaderMemoryBytes, kWorkbookReaderMemoryBytes};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    // Nothing of ours but the standard streams reaches the reader: a capture
    // socket opened without close-on-exec would hand it raw frames. Marked
    // rather than closed, so the start can still report a failed exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        const auto last = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536));
        for (int fd = 3; fd < last; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

void StopReader(QProcess& reader)
{
    reader.kill();
    reader.waitForFinished(-1);
}

// Why a workbook was refused, for a developer: the operator sees one note
// whatever the cause.
bool Refuse(const std::string& path, const char* why)
{
    WriteDebugLog(__PRETTY_FUNCTION__, 1, __LINE__, "workbook %s refused: %s", path.c_str(), why);
    return false;
}

}  // namespace

std::string WorkbookReaderPath()
{
    return ExecutableFolder() + kWorkbookReaderName;
}

bool ReadWorkbookInChild(const std::string& reader, const std::string& path, int timeoutMs,
                         Workbook& book)
{
    book = Workbook();
    QProcess process;
    process.setProgram(QString::fromStdString(reader));
    process.setArguments({QString::fromStdString(path)});
    process.setStandardInputFile(QProcess::nullDevice());
    // Its complaints go where ours go; none are held in memory here.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier(LimitReader);
    const QDeadlineTimer deadline(timeoutMs);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())))
        return Refuse(path, "the reader did not start");

    QByteArray stream;
    for (;;) {
        stream += process.readAllStandardOutput();
        if (stream.size() > kWorkbookStreamMaxBytes || deadline.hasExpired()) {
            StopReader(process);
            return Refuse(path, deadline.hasExpired() ? "the reader overran its time"
                                                      : "the reader wrote too much");
        }
        if (process.state() == QProcess::NotRunning)
            break;
        // Returns early when output arrives or the reader ends; false at once
        // when the reader closed its output but runs on, then wait in slices
        // so that the time limit still holds.
        const int slice = static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 100));
        if (!process.waitForReadyRead(slice) && process.state() != QProcess::NotRunning)
            process.waitForFinished(slice);
    }
    stream += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit)
        return Refuse(path, "the reader crashed or hit a limit");
    if (process.exitCode() != 0)
        return Refuse(path, "the reader refused the file");
    if (!DecodeWorkbook(stream, book))
        return Refuse(path, "the reader's output does not decode");
    return true;
}

bool Workbook::Load(const std::string& path)
{
    return ReadWorkbookInChild(WorkbookReaderPath(), path, kWorkbookReadTimeoutMs, *this);
}

}  // namespace kestrune
