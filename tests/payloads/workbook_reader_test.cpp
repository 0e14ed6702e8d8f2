// SPDX-License-Identifier: Apache-2.0
// Workbooks are read in a child process: the stream it writes is checked
// before it is believed, stand-in readers that misbehave are refused within
// the time allowed, and the damaged files that upset the .xls library cost a
// refusal, never this process.
#include "BatchSheet.h"
#include "Workbook.h"
#include "WorkbookReader.h"
#include "WorkbookStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kestrune {
namespace {

// The peak resident size of this process so far, in MiB.
long PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-xlsread-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern + "/";
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const QByteArray& bytes, bool executable = false)
    {
        const std::string path = m_path + name;
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        if (executable)
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

private:
    std::string m_path;
};

Workbook SampleBook()
{
    Workbook book;
    WorkbookSheet& first = book.AddSheet(QStringLiteral("Sheet1"));
    first.WriteText(0, 0, QStringLiteral("mac"));
    first.WriteText(0, 3, QStringLiteral("loid"));
    first.WriteText(1, 0, QStringLiteral("02:6B:73:00:00:01"));
    first.WriteText(1, 3, QStringLiteral("\u5149\u732b-7"));
    first.WriteText(65535, 255, QStringLiteral("corner"));
    book.AddSheet(QStringLiteral("\u5de5\u4f5c\u8868"));
    return book;
}

void ExpectSameBook(const Workbook& expected, const Workbook& got)
{
    ASSERT_EQ(expected.SheetCount(), got.SheetCount());
    for (int s = 0; s < expected.SheetCount(); ++s) {
        const WorkbookSheet& a = *expected.Sheet(s);
        const WorkbookSheet& b = *got.Sheet(s);
        EXPECT_EQ(a.Name(), b.Name());
        ASSERT_EQ(a.RowCount(), b.RowCount());
        for (int r = 0; r < a.RowCount(); ++r) {
            ASSERT_EQ(a.ColumnCount(r), b.ColumnCount(r)) << "row " << r;
            for (int c = 0; c < a.ColumnCount(r); ++c)
                EXPECT_EQ(a.ReadText(r, c), b.ReadText(r, c)) << r << "," << c;
        }
    }
}

// A stream written by hand, for the cases the encoder never writes.
struct RawStream {
    QByteArray bytes = QByteArrayLiteral("KWB1");
    RawStream& Number(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(static_cast<char>((value >> shift) & 0xFF));
        return *this;
    }
    RawStream& Text(const QByteArray& text)
    {
        Number(static_cast<uint32_t>(text.size()));
        bytes.append(text);
        return *this;
    }
    // One sheet named "S" holding one cell.
    static QByteArray OneCell(uint32_t row, uint32_t column, const QByteArray& text)
    {
        return RawStream()
            .Number(1)
            .Text("S")
            .Number(1)
            .Number(row)
            .Number(column)
            .Text(text)
            .bytes;
    }
};

TEST(WorkbookStream, CarriesEverySheetAndCellAcross)
{
    const Workbook book = SampleBook();
    Workbook back;
    ASSERT_TRUE(DecodeWorkbook(EncodeWorkbook(book), back));
    ExpectSameBook(book, back);
}

TEST(WorkbookStream, EveryStreamCutShortIsRefused)
{
    const QByteArray whole = EncodeWorkbook(SampleBook());
    for (qsizetype size = 0; size < whole.size(); ++size) {
        Workbook back;
        back.AddSheet(QStringLiteral("left over"));
        EXPECT_FALSE(DecodeWorkbook(whole.first(size), back)) << size;
        EXPECT_EQ(0, back.SheetCount()) << size;
    }
}

// Sheets that each span every row, or one sheet whose rows each reach the
// last column: a few bytes a cell, a sheet's whole grid in memory.
QByteArray FarCells(uint32_t sheets, uint32_t rowsPerSheet, uint32_t column)
{
    RawStream stream;
    stream.Number(sheets);
    for (uint32_t s = 0; s < sheets; ++s) {
        stream.Text("S").Number(rowsPerSheet);
        for (uint32_t r = 0; r < rowsPerSheet; ++r)
            stream.Number(rowsPerSheet == 1 ? 65535 : r).Number(column).Text("x");
    }
    return stream.bytes;
}

TEST(WorkbookStream, MalformedStreamsAreRefused)
{
    const QByteArray good = EncodeWorkbook(SampleBook());
    struct Case {
        const char* what;
        QByteArray stream;
    };
    const std::vector<Case> cases = {
        {"another tag", QByteArrayLiteral("KWB2") + good.sliced(4)},
        {"a byte left over", good + '\0'},
        {"no sheet", RawStream().Number(0).bytes},
        {"more sheets than a workbook holds", RawStream().Number(0x10000).bytes},
        {"a row past the last", RawStream::OneCell(65536, 0, "x")},
        {"a column past the last", RawStream::OneCell(0, 256, "x")},
        {"an empty cell", RawStream::OneCell(0, 0, "")},
        {"a text that is not UTF-8", RawStream::OneCell(0, 0, "\xC3\x28")},
        {"a name that is not UTF-8", RawStream().Number(1).Text("\xFF").Number(0).bytes},
        {"a text longer than the stream", RawStream().Number(1).Number(0x7FFFFFFF).bytes},
        {"more cells than the stream holds", RawStream().Number(1).Text("S").Number(~0u).bytes},
        {"sheets spanning more rows than a workbook may", FarCells(40, 1, 0)},
        {"rows spanning more columns than a workbook may", FarCells(1, 8200, 255)},
        {"larger than a stream may be",
         RawStream().Number(1).Text(QByteArray(kWorkbookStreamMaxBytes, 'a')).Number(0).bytes},
    };
    for (const Case& c : cases) {
        Workbook back;
        EXPECT_FALSE(DecodeWorkbook(c.stream, back)) << c.what;
        EXPECT_EQ(0, back.SheetCount()) << c.what;
    }
    // Just inside: the last cell of a sheet, and a full batch sheet's worth.
    for (const QByteArray& inside :
         {RawStream::OneCell(65535, 255, "x"), FarCells(30, 1, 0), FarCells(1, 8000, 255)}) {
        Workbook back;
        EXPECT_TRUE(DecodeWorkbook(inside, back));
    }
}

// Stand-in readers: shell scripts in a scratch folder, each given the
// workbook path as the real reader is.
class ReaderStandIn : public ::testing::Test {
protected:
    std::string StandIn(const std::string& name, const std::string& body)
    {
        return m_folder.Write(name, QByteArray::fromStdString("#!/bin/sh\n" + body + "\n"), true);
    }
    ScratchFolder m_folder;
};

TEST_F(ReaderStandIn, OnlyAWholeStreamAndASuccessfulEndAreBelieved)
{
    const QByteArray stream = EncodeWorkbook(SampleBook());
    const std::string streamFile = m_folder.Write("stream", stream);
    const std::string pidFile = m_folder.Path() + "pid";
    constexpr int kTimeoutMs = 1500;
    struct Case {
        const char* what;
        std::string reader;
        bool read;
    };
    const std::vector<Case> cases = {
        {"a whole stream", StandIn("good", "cat '" + streamFile + "'"), true},
        {"a whole stream, then a refusal", StandIn("refuses", "cat '" + streamFile + "'; exit 1"),
         false},
        {"a crash", StandIn("crashes", "cat '" + streamFile + "'; kill -SEGV $$"), false},
        {"garbage", StandIn("garbage", "echo 'not a workbook'"), false},
        {"nothing", StandIn("silent", "exit 0"), false},
        {"an oversized length",
         StandIn("oversized", "printf 'KWB1\\001\\000\\000\\000\\377\\377\\377\\177S'"), false},
        {"endless output", StandIn("endless", "exec cat /dev/zero"), false},
        {"a hang", StandIn("hangs", "echo $$ > '" + pidFile + "'; exec sleep 60"), false},
        {"a missing reader", m_folder.Path() + "no-such-reader", false},
        {"a file that is no program", m_folder.Write("not-a-program", "text"), false},
    };
    const long peakBefore = PeakMiB();
    for (const Case& c : cases) {
        Workbook book;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(c.read, ReadWorkbookInChild(c.reader, "/dev/null", kTimeoutMs, book)) << c.what;
        // Far below the minute the hanging stand-in sleeps.
        EXPECT_LT(clock.elapsed(), 20000) << c.what;
        if (c.read)
            ExpectSameBook(SampleBook(), book);
        else
            EXPECT_EQ(0, book.SheetCount()) << c.what;
    }
    // The endless writer was cut off near the largest stream, not buffered on.
    EXPECT_LT(PeakMiB() - peakBefore, 4 * kWorkbookStreamMaxBytes / (1024 * 1024));

    // The hanging stand-in was killed and reaped, not left behind.
    std::ifstream pidIn(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(pidIn >> pid);
    EXPECT_EQ(-1, ::kill(pid, 0));
    EXPECT_EQ(ESRCH, errno);
}

TEST_F(ReaderStandIn, TheReaderRunsWithinItsLimits)
{
    // A file of ours open without close-on-exec, as a capture socket is.
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 3);
    // Reports in its sheet's name its address-space and processor-time
    // limits (soft/hard), whether it could map just less and just more than
    // the room 1 GiB leaves beside what it already uses, its core-file limit,
    // and whether that file reached it. The documented figures are written
    // here, not taken from the code.
    const std::string script = R"(#!/usr/bin/env python3
import mmap, os, resource, struct, sys
def used():
    for line in open('/proc/self/status'):
        if line.startswith('VmSize:'):
            return int(line.split()[1]) * 1024
def maps(size):
    try:
        mmap.mmap(-1, size).close()
        return 'mapped'
    except (OSError, MemoryError, ValueError):
        return 'refused'
room = 1073741824 - used()
within, past = maps(room - (32 << 20)), maps(room + (32 << 20))
try:
    os.fstat()" + std::to_string(inherited) +
                               R"()
    inherited = 'inherited'
except OSError:
    inherited = 'closed'
limit = lambda which: '%d/%d' % resource.getrlimit(which)
name = 'as=%s within=%s past=%s cpu=%s core=%s %s' % (
    limit(resource.RLIMIT_AS), within, past, limit(resource.RLIMIT_CPU),
    limit(resource.RLIMIT_CORE), inherited)
sys.stdout.buffer.write(b'KWB1' + struct.pack('<I', 1) + struct.pack('<I', len(name)) +
                        name.encode() + struct.pack('<I', 0))
)";
    const std::string reader = m_folder.Write("limits", QByteArray::fromStdString(script), true);
    Workbook book;
    const bool read = ReadWorkbookInChild(reader, "/dev/null", kWorkbookReadTimeoutMs, book);
    ::close(inherited);
    ASSERT_TRUE(read);
    const std::string name = book.Sheet(0)->Name().toStdString();
    const std::string cpuAndFiles = " cpu=15/15 core=0/0 closed";
    EXPECT_EQ(cpuAndFiles, name.substr(name.size() - std::min(name.size(), cpuAndFiles.size())))
        << name;
    // Sanitizer builds run the reader without the address-space bound.
    if (kWorkbookReaderMemoryBounded) {
        EXPECT_EQ(0u, name.find("as=1073741824/1073741824 within=mapped past=refused ")) << name;
    }
}

// Inputs that broke the .xls library under fuzzing (tests/fuzz/known/fuzz_xls;
// their first byte only steered the fuzz target), read the way the program
// reads a batch sheet. A workbook our own writer made is read beside them, so
// the refusals are the files', not a missing reader's.
TEST(WorkbookReader, FilesThatBreakTheLibraryCostARefusalOnly)
{
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_NE(nullptr, source);
    ScratchFolder folder;
    const std::string good = folder.Path() + "good.xls";
    ASSERT_TRUE(SampleBook().Save(good));
    Workbook book;
    ASSERT_TRUE(book.Load(good));
    ExpectSameBook(SampleBook(), book);

    const long peakBefore = PeakMiB();
    const std::string known = std::string(source) + "/tests/fuzz/known/fuzz_xls/";
    // The library refuses the first three at once. The last it reads, slowly
    // (seconds; more under a sanitizer, where a loaded machine may even reach
    // the time limit), and finds no batch sheet in it: either way a refusal
    // of the batch.
    const struct {
        const char* name;
        bool refusedByLibrary;
    } files[] = {{"freexl-2gib-allocation", true},
                 {"freexl-iconv-stack-underflow", true},
                 {"freexl-open-leak", true},
                 {"freexl-slow-3s", false}};
    for (const auto& [name, refusedByLibrary] : files) {
        std::ifstream in(known + name, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GT(bytes.size(), 1u) << name;
        const std::string path = folder.Write(name, QByteArray::fromStdString(bytes.substr(1)));
        QElapsedTimer clock;
        clock.start();
        Workbook loaded;
        const bool read = loaded.Load(path);
        if (refusedByLibrary) {
            EXPECT_FALSE(read) << name;
        }
        std::vector<DeviceConfigRecord> records;
        QString note;
        EXPECT_FALSE(
            ReadBatchSheet(path, DeviceConfigRecord{}, false, {"02:00:00:00:00:01"}, records, note))
            << name;
        EXPECT_TRUE(records.empty()) << name;
        EXPECT_LT(clock.elapsed(), 2 * kWorkbookReadTimeoutMs) << name;
        std::printf("%s: %s in %lld ms\n", name, read ? "read" : "refused",
                    static_cast<long long>(clock.elapsed()));
    }
    EXPECT_LT(PeakMiB() - peakBefore, 64) << "MiB more at the peak";
}

}  // namespace
}  // namespace kestrune
