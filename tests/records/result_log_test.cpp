// SPDX-License-Identifier: Apache-2.0
#include "DeviceRecords.h"
#include "ProgramFolder.h"
#include "ResultLog.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace kestrune {
namespace {

// Every log file opens with this header once; each record after it ends with the same three-byte
// "\n\r\n" the header ends with.
const std::string kHeader = "MAC\t\t\tType\t\tDate\n\r\n";

// Only the calendar fields are set and the rest stay zero. The year is counted from 1900 and the
// month from zero, so LocalTime(2024, 3, 5, ...) gives tm_year 124 and tm_mon 2.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Points the logs at a folder of the test's own and a clock it sets.
class ResultLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        OverrideProgramFolder(folder.Path());
        // The hook returns the fixture's now at each call, so a test moves the log clock by
        // assigning now before WriteResultLog.
        SetResultLogClock([this] { return now; });
    }
    // An empty function puts the default clock back; left in place, the hook would read now from a
    // fixture already destroyed.
    void TearDown() override { SetResultLogClock({}); }

    // folder.Path() is joined with no separator, so it is expected to end with one.
    std::string Day(const std::string& date, const char* file) const
    {
        return folder.Path() + "Log/" + date + "/" + file;
    }

    TempFolder folder;
    // Every expected path and record below starts from this moment, hence the "2024-03-05" day
    // folder.
    std::tm now = LocalTime(2024, 3, 5, 9, 7, 2);
};

TEST_F(ResultLogTest, FirstOutcomeOfADayCreatesFoldersAndHeader)
{
    // The folder is absent beforehand, so the first write must create Log and the day folder
    // itself.
    ASSERT_FALSE(std::filesystem::exists(folder.Path() + "Log"));
    WriteResultLog(KindLogo, "0C:11:22:33:44:55", true);
    EXPECT_EQ(ReadBytes(Day("2024-03-05", "Success.txt")),
              kHeader + "0C:11:22:33:44:55\tLOG_DATA\t2024-03-05 09:07:02\n\r\n");
    // A success creates only its own file; Fail.txt appears only with a failure.
    EXPECT_FALSE(std::filesystem::exists(Day("2024-03-05", "Fail.txt")));

    // Later outcomes of the day append their record only, with the kind's name.
    struct Case {
        int kind;
        const char* name;
    };
    // Kinds 0 and 99 are not known kinds and get the same name as KindAntiTheft.
    const Case cases[] = {{KindPara, "PARA_DATA"},
                          {KindLogo, "LOG_DATA"},
                          {KindAntiTheft, "JSON_CMD_DATA"},
                          {0, "JSON_CMD_DATA"},
                          {99, "JSON_CMD_DATA"}};
    std::string expected = ReadBytes(Day("2024-03-05", "Success.txt"));
    for (const Case& c : cases) {
        // Each case is one second later, 09:07:03 through 09:07:07, so each record shows the clock
        // at its own write.
        now.tm_sec += 1;
        WriteResultLog(c.kind, "0C:11:22:33:44:55", true);
        expected +=
            std::string("0C:11:22:33:44:55\t") + c.name + "\t" + FormatDateTime(now) + "\n\r\n";
    }
    EXPECT_EQ(ReadBytes(Day("2024-03-05", "Success.txt")), expected);
}

TEST_F(ResultLogTest, FirstFailureOfADayStartsItsOwnFile)
{
    WriteResultLog(KindPara, "AA:00:00:00:00:01", true);
    WriteResultLog(KindPara, "AA:00:00:00:00:02", true);
    const std::string successes = ReadBytes(Day("2024-03-05", "Success.txt"));
    // Same day, later minute: the failure lands in the same day folder, stamped 09:30:02.
    now.tm_min = 30;
    WriteResultLog(KindAntiTheft, "AA:00:00:00:00:03", false);
    EXPECT_EQ(ReadBytes(Day("2024-03-05", "Fail.txt")),
              kHeader + "AA:00:00:00:00:03\tJSON_CMD_DATA\t2024-03-05 09:30:02\n\r\n");
    // Writing the failure left the success file byte for byte as it was.
    EXPECT_EQ(ReadBytes(Day("2024-03-05", "Success.txt")), successes);
}

TEST_F(ResultLogTest, OutcomeJustAfterMidnightGoesToTheNewDay)
{
    // The day is taken from the clock at each write, so two writes across the year end go to two
    // folders, each with its own header.
    now = LocalTime(2024, 12, 31, 23, 59, 59);
    WriteResultLog(KindLogo, "AA:00:00:00:00:01", true);
    now = LocalTime(2025, 1, 1, 0, 0, 1);
    WriteResultLog(KindLogo, "AA:00:00:00:00:01", true);
    EXPECT_EQ(ReadBytes(Day("2024-12-31", "Success.txt")),
              kHeader + "AA:00:00:00:00:01\tLOG_DATA\t2024-12-31 23:59:59\n\r\n");
    EXPECT_EQ(ReadBytes(Day("2025-01-01", "Success.txt")),
              kHeader + "AA:00:00:00:00:01\tLOG_DATA\t2025-01-01 00:00:01\n\r\n");
}

TEST_F(ResultLogTest, MissingParentsAreCreatedAndAnUnwritablePlaceLosesTheLine)
{
    // None of deep, er or program exists yet; the write creates every missing level.
    OverrideProgramFolder(folder.Path() + "deep/er/program");
    WriteResultLog(KindPara, "AA:00:00:00:00:01", false);
    EXPECT_EQ(ReadBytes(folder.Path() + "deep/er/program/Log/2024-03-05/Fail.txt"),
              kHeader + "AA:00:00:00:00:01\tPARA_DATA\t2024-03-05 09:07:02\n\r\n");

    // "Log" being a file: nothing can be written and nothing breaks.
    OverrideProgramFolder(folder.Path() + "blocked");
    std::filesystem::create_directory(folder.Path() + "blocked");
    // A regular file named Log stops the Log folder from being made.
    WriteBytes(folder.Path() + "blocked/Log", "in the way");
    WriteResultLog(KindPara, "AA:00:00:00:00:01", true);
    // The failed write returned without touching the file in its way.
    EXPECT_EQ(ReadBytes(folder.Path() + "blocked/Log"), "in the way");
}

// A lost line is told once per run, with the file's path; later outcomes are
// tried again and written as soon as the place is writable.
TEST_F(ResultLogTest, LostLineIsToldOncePerRunAndLaterLinesAreTriedAgain)
{
    struct Case {
        const char* name;
        const char* blocker;  // made a regular file or a folder, in the way
        bool asFolder;
    };
    const Case cases[] = {
        {"Log is a regular file", "Log", false},
        {"Success.txt is a folder", "Log/2024-03-05/Success.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder program;
        OverrideProgramFolder(program.Path());
        const std::string blocker = program.Path() + c.blocker;
        // The first case blocks the whole Log folder; the second lets the day folder exist but
        // puts a folder where Success.txt must be opened.
        if (c.asFolder)
            std::filesystem::create_directories(blocker);
        else
            WriteBytes(blocker, "in the way");
        std::vector<std::string> told;
        SetResultLogFailureHook([&told](const std::string& path) { told.push_back(path); });

        // Each failed write returns false, but only the first reaches the hook.
        EXPECT_FALSE(WriteResultLog(KindPara, "AA:00:00:00:00:01", true));
        EXPECT_FALSE(WriteResultLog(KindLogo, "AA:00:00:00:00:02", true));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], program.Path() + "Log/2024-03-05/Success.txt");

        // Once the blocker is gone, the next write starts a fresh file with the header and only
        // its own record; the two lost records are not written later.
        std::filesystem::remove_all(blocker);
        EXPECT_TRUE(WriteResultLog(KindLogo, "AA:00:00:00:00:03", true));
        EXPECT_EQ(ReadBytes(told[0]),
                  kHeader + "AA:00:00:00:00:03\tLOG_DATA\t2024-03-05 09:07:02\n\r\n");
        EXPECT_EQ(told.size(), 1u);
        // The hook holds told by reference, so it is cleared before told goes out of scope.
        SetResultLogFailureHook({});
    }
}

TEST_F(ResultLogTest, AppendLogLine)
{
    const std::string path = folder.Path() + "lines.txt";
    // Empty text is refused before any file is opened, so none is created.
    EXPECT_FALSE(AppendLogLine("", path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(AppendLogLine("first\n", path));
    EXPECT_TRUE(AppendLogLine("second", path));
    // Each call adds "\r\n" after the text, even when the text already ends in "\n".
    EXPECT_EQ(ReadBytes(path), "first\n\r\nsecond\r\n");
    // Longer texts than the old line buffer are written whole.
    const std::string longText(600, 'x');
    EXPECT_TRUE(AppendLogLine(longText, path));
    EXPECT_EQ(ReadBytes(path), "first\n\r\nsecond\r\n" + longText + "\r\n");
    // Unlike WriteResultLog, AppendLogLine does not create missing folders.
    EXPECT_FALSE(AppendLogLine("lost", folder.Path() + "no/such/folder.txt"));
}

}  // namespace
}  // namespace kestrune
