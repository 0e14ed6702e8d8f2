// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ctime>
#include <functional>
#include <string>

// The lasting record of what the devices reported: one success and one
// failure log per local day under "Log/<YYYY-MM-DD>/" in the program folder.
namespace kestrune {

// Appends the outcome of one operation (an OperateKind) of one device; false
// when the line could not be written (the next outcome tries again).
bool WriteResultLog(int kind, const std::string& mac, bool success);

// Told once per run, with the path of the log file, the first time a line
// cannot be written, so the operator learns that the lasting record has a
// gap. Called on the writing thread. Setting a hook starts a new run's
// report (tests); start-up sets it once.
using ResultLogFailureHook = std::function<void(const std::string& path)>;
void SetResultLogFailureHook(ResultLogFailureHook hook);

// Appends bytes whole to a file of the day's log folder ("Log/<YYYY-MM-DD>/"
// + name, the folder made when missing), under the lock the success and
// failure logs take. Only a regular file is written: a folder, a FIFO or a
// device in its place is refused without waiting on it, and a write cut short
// (a full disk) is taken back, so no half line remains. A failure is told
// through the hook, once per run, as for the other logs.
bool AppendDayLog(const std::string& name, const std::string& bytes);

// The path of a file of the day's log folder (not made here).
std::string DayLogPath(const std::string& name);
// Appends one text and the line end "\r\n" to a file, under the log lock.
// An empty text writes nothing and returns false.
bool AppendLogLine(const std::string& text, const std::string& path);

// The local clock the logs read; tests set their own (an empty one restores it).
using LocalClock = std::function<std::tm()>;
void SetResultLogClock(LocalClock clock);

}  // namespace kestrune
