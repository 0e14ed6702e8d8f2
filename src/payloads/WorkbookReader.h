// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Workbooks are read by a small program of their own, started for each file:
// the .xls library it uses has faults on damaged files (reads out of bounds,
// huge allocations, long stalls) that must not take the window or the command
// line down with them. The reader runs with bounded memory and processor time,
// is killed when it overruns the time allowed, and what it writes is checked
// before it is believed (WorkbookStream.h).
namespace kestrune {

class Workbook;

// The reader program's file name; it lies beside the executable.
inline constexpr char kWorkbookReaderName[] = "kestrune-xlsread";
// The limits of one reading. Reading a batch sheet takes milliseconds.
inline constexpr int kWorkbookReadTimeoutMs = 20000;
inline constexpr unsigned long long kWorkbookReaderMemoryBytes = 1ULL << 30;
inline constexpr unsigned long kWorkbookReaderCpuSeconds = 15;
// Sanitizer builds reserve terabytes of address space at start, so there the
// reader runs without the memory bound (the sanitizer's own allocator bound
// still refuses a huge allocation).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kWorkbookReaderMemoryBounded = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kWorkbookReaderMemoryBounded = false;
#else
inline constexpr bool kWorkbookReaderMemoryBounded = true;
#endif
#else
inline constexpr bool kWorkbookReaderMemoryBounded = true;
#endif

// ExecutableFolder() + kWorkbookReaderName.
std::string WorkbookReaderPath();

// Runs reader on path and replaces book's content with what it wrote. False
// (book left empty) when the reader is missing or cannot start, refuses the
// file, crashes, hits a limit, outlives timeoutMs (then it is killed), writes
// more than a stream may hold or a stream that does not decode.
bool ReadWorkbookInChild(const std::string& reader, const std::string& path, int timeoutMs,
                         Workbook& book);

}  // namespace kestrune
