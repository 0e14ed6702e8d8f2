// SPDX-License-Identifier: Apache-2.0
#include "DebugLog.h"
#include "DebugLogCategory.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <string>

using namespace kestrune;

namespace {

// ComposeDebugLine takes a va_list, so this variadic wrapper lets the tests pass printf-style
// arguments directly; va_end must follow the call.
std::string Compose(const DebugLogTime& time, uint32_t thread, const char* origin, int level,
                    int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = ComposeDebugLine(time, thread, origin, level, line, format, args);
    va_end(args);
    return text;
}

// The fields print as the first bracket of each expected line below, the last one padded to four
// digits.
const DebugLogTime kNineOFive{2024, 3, 7, 9, 5, 2, 42};

// Only messages of the debug-log category are kept, so other Qt output during a test cannot add to
// captured.
QStringList captured;
void Capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (std::string_view(context.category) == "kestrune.debuglog")
        captured.append(message);
}

}  // namespace

TEST(DebugLog, ComposesTheExactLine)
{
    EXPECT_EQ(Compose(kNineOFive, 4242, "int Foo::Bar(int)", 1, 51, "init socker error"),
              "[2024-03-07 09:05:02:0042][ERROR][ThreadID: 4242][int Foo::Bar(int):51]"
              "init socker error\r\n");
    // The time bracket is 26 characters, so the level bracket starts at offset 26; levels 0, 2 and
    // -1 all print INFO, while level 1 prints ERROR.
    for (int level : {0, 2, -1})
        EXPECT_EQ(Compose(kNineOFive, 1, "f", level, 1, "m").substr(26, 6), "[INFO]") << level;
    // The largest 32-bit thread id prints unsigned, a negative line prints with its sign, and %%
    // in the format gives one percent sign.
    EXPECT_EQ(Compose({2024, 12, 31, 23, 59, 59, 999}, 4294967295u, "g", 1, -3, "%s=%d%%", "n", 7),
              "[2024-12-31 23:59:59:0999][ERROR][ThreadID: 4294967295][g:-3]n=7%\r\n");
    EXPECT_EQ(Compose(kNineOFive, 7, "h", 0, 9, ""),
              "[2024-03-07 09:05:02:0042][INFO][ThreadID: 7][h:9]\r\n");
}

TEST(DebugLog, LongPiecesAreCutOrKeptWhole)
{
    // A 2000-character origin makes the origin-and-line bracket overflow its cut, so its closing
    // ":1]" is lost; the message is still appended in full.
    const std::string origin(2000, 'o');
    const std::string line = Compose(kNineOFive, 1, origin.c_str(), 1, 1, "%s", "tail");
    // Piece four stops at 511 characters; the message after it is whole.
    const size_t start = line.find("[o");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(line.substr(start, 511), "[" + std::string(510, 'o'));
    EXPECT_EQ(line.substr(start + 511), "tail\r\n");

    const std::string message(100000, 'm');
    // A 100000-character message is never cut: the total is the prefix, the message and 2 for the
    // CRLF.
    const std::string big = Compose(kNineOFive, 1, "f", 1, 1, "%s", message.c_str());
    EXPECT_EQ(big.size(),
              std::string("[2024-03-07 09:05:02:0042][ERROR][ThreadID: 1][f:1]").size() +
                  message.size() + 2);
}

// The line goes nowhere unless a developer turns the category on; the clock
// and thread id can be injected.
TEST(DebugLog, WriteUsesInjectedClockAndThreadAndReturnsFalse)
{
    // A fixed clock and thread id make the captured line exact; both are reset to empty functions
    // further down.
    SetDebugLogClock([] { return kNineOFive; });
    SetDebugLogThreadId([] { return 99u; });
    const QtMessageHandler previous = qInstallMessageHandler(Capture);

    // Debug output of the category starts off, so nothing reaches the handler; WriteDebugLog
    // returns false whether or not the line is emitted.
    EXPECT_FALSE(lcDebugLog().isDebugEnabled());
    EXPECT_FALSE(WriteDebugLog("origin", 1, 51, "init socker error"));
    EXPECT_TRUE(captured.isEmpty());

    QLoggingCategory::setFilterRules(QStringLiteral("kestrune.debuglog.debug=true"));
    EXPECT_FALSE(WriteDebugLog("origin", 3, 8, "value %d", 5));
    // Clearing the rules turns the category off again right after the one write, so exactly that
    // line is captured.
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(captured.size(), 1);
    EXPECT_EQ(
        captured[0],
        QStringLiteral("[2024-03-07 09:05:02:0042][INFO][ThreadID: 99][origin:8]value 5\r\n"));

    qInstallMessageHandler(previous);
    SetDebugLogClock({});
    SetDebugLogThreadId({});
    // The real clock and thread id fill the same shape.
    captured.clear();
    EXPECT_FALSE(WriteDebugLog("f", 1, 1, "x"));
}
