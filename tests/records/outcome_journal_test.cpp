// SPDX-License-Identifier: Apache-2.0
// The outcome journal: its line, the texts it escapes, which outcomes are
// final, and places where it cannot be written.
#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "OutcomeJournal.h"
#include "ProgramFolder.h"
#include "ResultLog.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

// The fixture's clock returns this time; with months counted from zero, it names the day folder
// that JournalPath reads.
std::tm Day()
{
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 17;
    t.tm_hour = 8;
    return t;
}

// getline stops after the last newline, so a text of N newline-ended lines gives N entries and no
// empty tail.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A parse error is recorded as a test failure, but an object (empty then) still comes back, so one
// bad line does not stop a loop over the rest.
QJsonObject Parse(const std::string& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    return document.object();
}

// A missing or non-string value reads as an empty string; Val keeps the raw value so that null can
// be told apart.
std::string Str(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

QJsonValue Val(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key));
}

class OutcomeJournalTest : public testing::Test {
protected:
    // The program folder is pointed at the temp folder before anything is written and the day is
    // fixed. The journal's state from an earlier test is cleared before the program and adapter
    // that its lines carry are set.
    void SetUp() override
    {
        OverrideProgramFolder(folder.Path());
        SetResultLogClock([] { return Day(); });
        ResetOutcomeJournal();
        SetJournalProgram("kestrune", "9.8.7");
        SetJournalAdapter("veth-tool", "02:00:00:00:00:AA");
    }
    // Empty callables replace the hooks that tests install, since those capture locals of the
    // finished test, and the journal is cleared so the next test starts empty.
    void TearDown() override
    {
        SetResultLogFailureHook({});
        SetResultLogClock({});
        ResetOutcomeJournal();
    }
    std::string JournalPath() const { return folder.Path() + "Log/2025-06-17/Outcomes.jsonl"; }
    std::vector<QJsonObject> Journal() const
    {
        std::vector<QJsonObject> objects;
        for (const std::string& line : Lines(ReadBytes(JournalPath())))
            objects.push_back(Parse(line));
        return objects;
    }

    // The member outlives TearDown, so the folder and the journal in it are removed only after the
    // hooks are cleared.
    TempFolder folder;
};

TEST_F(OutcomeJournalTest, LineHasExactlyTheKeysInOrderAndNoSecret)
{
    OutcomeRecord record;
    record.time = "2025-06-17T08:00:00.123+02:00";
    record.mac = "02:6B:73:00:00:01";
    record.kind = KindPara;
    record.status = OperateSuccess;
    // The payload fields are, in order, file, bytes, sha256, batch_row and loid, matching the last
    // five keys checked below.
    record.payload = {"02_6B_73_00_00_01.xml", 1234, std::string(64, 'a'), 7, "loid-7"};
    // The origin passed here, not the program and adapter set in SetUp, fills host, program,
    // version, adapter and adapter_mac.
    const JournalOrigin origin{"bench-3", "kestrune-cli", "1.2.3", "veth0", "02:00:00:00:00:AA"};
    const std::string line = OutcomeJsonLine(record, origin);
    ASSERT_EQ(line.back(), '\n');
    // The only newline is the last byte, so a newline inside any value must have been escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const QJsonObject object = Parse(line);
    const std::vector<std::string> keys = {
        "time", "host",  "program", "version",     "adapter", "adapter_mac",
        "mac",  "kind",  "status",  "status_text", "outcome", "reason",
        "file", "bytes", "sha256",  "batch_row",   "loid"};
    // QJsonObject sorts its keys; the text keeps the written order.
    size_t at = 0;
    // Each search starts where the previous key was found, so a key written out of order is not
    // found and the loop fails.
    for (const std::string& key : keys) {
        const size_t found = line.find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    // With the counts equal, the line holds no key beyond the seventeen listed.
    EXPECT_EQ(static_cast<size_t>(object.size()), keys.size());
    EXPECT_EQ(Str(object, "time"), "2025-06-17T08:00:00.123+02:00");
    EXPECT_EQ(Str(object, "program"), "kestrune-cli");
    EXPECT_EQ(Str(object, "adapter_mac"), "02:00:00:00:00:AA");
    EXPECT_EQ(Str(object, "kind"), "configuration");
    EXPECT_EQ(Val(object, "status").toInt(), 2);
    EXPECT_EQ(Str(object, "status_text"), "Operate success");
    EXPECT_EQ(Str(object, "outcome"), "success");
    // The record's reason was never set here and comes out as device-result, while status 2 gives
    // the success outcome.
    EXPECT_EQ(Str(object, "reason"), "device-result");
    EXPECT_EQ(Val(object, "bytes").toInteger(), 1234);
    EXPECT_EQ(Val(object, "batch_row").toInt(), 7);
    EXPECT_EQ(Str(object, "loid"), "loid-7");

    // The anti-theft text has no file, row or LOID; a refusal is a failure.
    record.kind = KindAntiTheft;
    record.status = LockcodeMismatch;
    record.reason = OutcomeReason::LockcodeMismatch;
    // An empty file name and the empty optionals are all written as JSON null.
    record.payload = {"", 80, std::string(64, 'b'), std::nullopt, std::nullopt};
    const QJsonObject anti = Parse(OutcomeJsonLine(record, origin));
    EXPECT_TRUE(Val(anti, "file").isNull());
    EXPECT_TRUE(Val(anti, "batch_row").isNull());
    EXPECT_TRUE(Val(anti, "loid").isNull());
    EXPECT_EQ(Str(anti, "kind"), "anti-theft");
    EXPECT_EQ(Str(anti, "outcome"), "failure");
    EXPECT_EQ(Str(anti, "reason"), "lockcode-mismatch");
    EXPECT_EQ(Str(anti, "status_text"), "Lockcode mismatch");
}

TEST_F(OutcomeJournalTest, HostileTextsStayValidJson)
{
    struct Case {
        const char* name;
        std::string text;
        std::string decoded;
    };
    // These are the three bytes that each invalid input byte turns into in the decoded text.
    const std::string bad = "\xEF\xBF\xBD";
    // Valid text, control characters and an inner NUL come back byte for byte. Each byte of a
    // broken UTF-8 sequence becomes one replacement: the overlong pair gives two, the cut sequence
    // two, the surrogate three and the four-byte value past the range four.
    const Case cases[] = {
        {"quotes and backslashes", "a\"b\\c", "a\"b\\c"},
        {"control characters", std::string("x\x01y\nz\t\r\x1f\x7f", 10),
         std::string("x\x01y\nz\t\r\x1f\x7f", 10)},
        {"NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"valid UTF-8", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
         "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
        {"lone byte",
         "a\xFF"
         "b",
         "a" + bad + "b"},
        {"overlong slash", "\xC0\xAF", bad + bad},
        {"cut sequence at the end", "ok\xE2\x82", "ok" + bad + bad},
        {"surrogate", "\xED\xA0\x80", bad + bad + bad},
        {"past U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"continuation alone", "\x80x", bad + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutcomeRecord record;
        record.mac = c.text;
        record.payload.file = c.text;
        record.payload.loid = c.text;
        // Every origin field gets the same text, so all eight written strings are checked against
        // one decoded value.
        const JournalOrigin origin{c.text, c.text, c.text, c.text, c.text};
        const std::string line = OutcomeJsonLine(record, origin);
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        const QJsonObject object = Parse(line);
        for (const char* key :
             {"host", "program", "version", "adapter", "adapter_mac", "mac", "file", "loid"})
            EXPECT_EQ(Str(object, key), c.decoded) << key;
    }
}

TEST_F(OutcomeJournalTest, FinalOutcomesOfADelivery)
{
    // The devices are stored in a database in the temp folder because JournalNoResults reads the
    // status of still-open devices from it.
    CSqlManagement sql(folder.Path());
    ap_discover_stu device{};
    for (const char* mac :
         {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03", "02:00:00:00:00:04"}) {
        CopyField(device.mac, mac);
        ASSERT_TRUE(sql.AddDevice(device));
    }
    // BeginJournalDelivery opens a delivery. NoteDeliverySent marks each device and kind in it
    // with the payload that every later line of that pair carries.
    BeginJournalDelivery();
    const SentPayload sent{"file.xml", 10, std::string(64, 'c'), 2, "L"};
    for (const char* mac :
         {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03", "02:00:00:00:00:04"})
        NoteDeliverySent(mac, KindPara, sent);
    EXPECT_TRUE(InCurrentDelivery("02:00:00:00:00:01", KindPara));
    EXPECT_FALSE(InCurrentDelivery("02:00:00:00:00:01", KindLogo));

    // A failed transfer is final once; the device's own later word still counts.
    JournalTransferOutcome("02:00:00:00:00:01", KindPara, TransmitFail,
                           OutcomeReason::TransferFailed);
    JournalTransferOutcome("02:00:00:00:00:01", KindPara, TransmitFail,
                           OutcomeReason::TransferFailed);
    JournalDeviceResult("02:00:00:00:00:01", KindPara, OperateSuccess);
    // A device that reported is not final again when its transfer ends.
    JournalDeviceResult("02:00:00:00:00:02", KindPara, OperateFail);
    JournalTransferOutcome("02:00:00:00:00:02", KindPara, TransmitFail,
                           OutcomeReason::TransferFailed);
    // The watch ends: the two still open get no-result with their status.
    sql.UpdateParaStatus("02:00:00:00:00:03", TransmitFinish);
    sql.UpdateParaStatus("02:00:00:00:00:04", Operating);
    JournalNoResults(sql);
    JournalNoResults(sql);

    const std::vector<QJsonObject> lines = Journal();
    // Five lines: two for device 1 and one each for devices 2, 3 and 4, in the order written.
    ASSERT_EQ(lines.size(), 5u);
    struct Expected {
        const char* mac;
        int status;
        const char* outcome;
        const char* reason;
    };
    const Expected expected[] = {
        {"02:00:00:00:00:01", 5, "failure", "transfer-failed"},
        {"02:00:00:00:00:01", 2, "success", "device-result"},
        {"02:00:00:00:00:02", 3, "failure", "device-result"},
        {"02:00:00:00:00:03", 4, "failure", "no-result"},
        {"02:00:00:00:00:04", 1, "failure", "no-result"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Str(lines[i], "mac"), expected[i].mac);
        EXPECT_EQ(Val(lines[i], "status").toInt(), expected[i].status);
        EXPECT_EQ(Str(lines[i], "outcome"), expected[i].outcome);
        EXPECT_EQ(Str(lines[i], "reason"), expected[i].reason);
        EXPECT_EQ(Str(lines[i], "file"), "file.xml");
        EXPECT_EQ(Str(lines[i], "sha256"), std::string(64, 'c'));
        EXPECT_EQ(Str(lines[i], "program"), "kestrune");
        EXPECT_EQ(Str(lines[i], "version"), "9.8.7");
        EXPECT_EQ(Str(lines[i], "adapter"), "veth-tool");
    }
    // LastOutcome gives the newest line of the pair, the success rather than the earlier transfer
    // failure.
    OutcomeRecord last;
    ASSERT_TRUE(LastOutcome("02:00:00:00:00:01", KindPara, last));
    EXPECT_EQ(last.status, OperateSuccess);

    // The next delivery leaves the earlier one's kinds to the logs alone.
    BeginJournalDelivery();
    EXPECT_FALSE(InCurrentDelivery("02:00:00:00:00:01", KindPara));
    EXPECT_TRUE(WasDeliverySent("02:00:00:00:00:01", KindPara));
    EXPECT_FALSE(WasDeliverySent("02:00:00:00:00:01", KindLogo));
    JournalNoResults(sql);
    EXPECT_EQ(Journal().size(), 5u);
}

// A FIFO, a folder or a file where the log folder should be: the line is
// lost, the operator told once, nothing waits, and the next line is written
// once the place is fixed.
TEST_F(OutcomeJournalTest, UnwritablePlacesAreToldOnceAndNeverBlock)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& program)> block;
        const char* toldFile;
    };
    // Each case blocks the journal's path a different way; toldFile is the path the failure hook
    // must receive.
    const Case cases[] = {
        {"Outcomes.jsonl is a FIFO",
         [](const std::string& p) {
             std::filesystem::create_directories(p + "Log/2025-06-17");
             // With no reader, a plain open of a FIFO for writing waits, which is why the writes
             // below run on another thread.
             ASSERT_EQ(::mkfifo((p + "Log/2025-06-17/Outcomes.jsonl").c_str(), 0644), 0);
         },
         "Log/2025-06-17/Outcomes.jsonl"},
        {"Outcomes.jsonl is a folder",
         [](const std::string& p) {
             std::filesystem::create_directories(p + "Log/2025-06-17/Outcomes.jsonl");
         },
         "Log/2025-06-17/Outcomes.jsonl"},
        {"Log is a regular file",
         [](const std::string& p) { std::ofstream(p + "Log") << "in the way"; },
         "Log/2025-06-17/Outcomes.jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own program folder, so one case's obstacle cannot reach the next.
        TempFolder program;
        OverrideProgramFolder(program.Path());
        c.block(program.Path());
        std::vector<std::string> told;
        SetResultLogFailureHook([&told](const std::string& path) { told.push_back(path); });
        // Run aside, so a writer held by the FIFO fails the test instead of hanging it.
        auto writing = std::async(std::launch::async, [] {
            // Three failed writes must give one report, not three.
            for (int i = 0; i < 3; ++i)
                JournalDeviceResult("02:00:00:00:00:0" + std::to_string(i), KindLogo,
                                    OperateSuccess);
        });
        // A writer still running after 20 seconds fails the test here instead of hanging it.
        ASSERT_EQ(writing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], program.Path() + c.toldFile);

        // Removing Log takes the obstacle with it, whether FIFO, folder or file.
        std::filesystem::remove_all(program.Path() + "Log");
        // This write creates the folders again and succeeds, and a success adds no report.
        JournalDeviceResult("02:00:00:00:00:09", KindLogo, OperateFail);
        const std::vector<std::string> lines =
            Lines(ReadBytes(program.Path() + "Log/2025-06-17/Outcomes.jsonl"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(Str(Parse(lines[0]), "mac"), "02:00:00:00:00:09");
        EXPECT_EQ(told.size(), 1u);
    }
}

// A disk that fills in the middle of a line (the file size limit stands in
// for it): the part written is taken back, so the journal holds whole lines.
TEST_F(OutcomeJournalTest, WriteCutShortLeavesNoHalfLine)
{
    // A first whole line gives the size the file must return to.
    JournalDeviceResult("02:00:00:00:00:01", KindPara, OperateSuccess);
    const auto before = std::filesystem::file_size(JournalPath());
    std::vector<std::string> told;
    SetResultLogFailureHook([&told](const std::string& path) { told.push_back(path); });
    // The default action of SIGXFSZ ends the process when a write passes RLIMIT_FSIZE; with it
    // ignored, the write comes back short or fails instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Forty bytes past the end is less than one line of seventeen keys, so the second line is cut
    // partway through.
    small.rlim_cur = before + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    JournalDeviceResult("02:00:00:00:00:02", KindPara, OperateFail);
    // The old limit and handler are restored before any check, so a failing check cannot leave
    // later writes limited.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldHandler);

    // A size equal to before shows that the partial bytes were removed rather than left ahead of
    // the next line.
    EXPECT_EQ(std::filesystem::file_size(JournalPath()), before);
    EXPECT_EQ(told.size(), 1u);
    // With the limit gone, this line follows the first directly, so the journal parses as exactly
    // two lines.
    JournalDeviceResult("02:00:00:00:00:03", KindPara, OperateFail);
    const std::vector<QJsonObject> lines = Journal();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Str(lines[1], "mac"), "02:00:00:00:00:03");
}

// Ten thousand outcomes from four threads at once: every line whole and valid.
TEST_F(OutcomeJournalTest, TenThousandOutcomesFromSeveralThreads)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 2500; ++i) {
                char mac[18];
                // t fills the fourth byte and i the last two, so all 10000 MACs differ.
                std::snprintf(mac, sizeof mac, "02:00:00:%02X:%02X:%02X", t, i / 256, i % 256);
                JournalDeviceResult(mac, KindLogo, i % 2 ? OperateSuccess : OperateFail);
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    const std::vector<std::string> lines = Lines(ReadBytes(JournalPath()));
    // Ten thousand lines, one per call, shows that no line went missing or was broken in two.
    ASSERT_EQ(lines.size(), 10000u);
    for (const std::string& line : lines)
        if (Parse(line).size() != 17)
            FAIL() << line;
}

// A later run of the day learns what the earlier one delivered: the last
// line of each device and kind, with its digest, as the last outcome; its
// own outcomes win, and recalled ones neither count as sent nor block a new
// final line.
TEST_F(OutcomeJournalTest, RecallReadsTheDaysLastOutcomes)
{
    BeginJournalDelivery();
    const SentPayload first{"a.xml", 10, std::string(64, 'a'), 2, std::nullopt};
    const SentPayload second{"a.xml", 10, std::string(64, 'b'), 2, std::nullopt};
    // Device 1's configuration is sent twice with different digests, and the success after the
    // second send is its last line.
    NoteDeliverySent("02:00:00:00:00:01", KindPara, first);
    JournalDeviceResult("02:00:00:00:00:01", KindPara, OperateFail);
    NoteDeliverySent("02:00:00:00:00:01", KindPara, second);
    JournalDeviceResult("02:00:00:00:00:01", KindPara, OperateSuccess);
    NoteDeliverySent("02:00:00:00:00:02", KindLogo, first);
    JournalDeviceResult("02:00:00:00:00:02", KindLogo, OperateSuccess);
    // Two junk lines are appended: one that is not JSON and one object with only a mac.
    ASSERT_TRUE(AppendDayLog("Outcomes.jsonl", "not json\n{\"mac\":\"x\"}\n"));

    // Only in-memory state is cleared; the day's file stays as the previous run left it.
    ResetOutcomeJournal();  // the next run
    BeginJournalDelivery();
    NoteDeliverySent("02:00:00:00:00:02", KindLogo, second);
    JournalDeviceResult("02:00:00:00:00:02", KindLogo, OperateFail);
    // The file holds four well-formed outcome lines, this run's own failure included, and the two
    // junk lines are skipped.
    EXPECT_EQ(4, RecallJournalDay());  // the junk lines passed over

    OutcomeRecord last;
    ASSERT_TRUE(LastOutcome("02:00:00:00:00:01", KindPara, last));
    EXPECT_EQ(OperateSuccess, last.status);
    // The digest comes from the recalled line, the second payload.
    EXPECT_EQ(std::string(64, 'b'), last.payload.sha256);
    // A recalled outcome counts neither as sent in this run nor as current.
    EXPECT_FALSE(WasDeliverySent("02:00:00:00:00:01", KindPara));
    EXPECT_FALSE(CurrentOutcome("02:00:00:00:00:01", KindPara, last));
    ASSERT_TRUE(LastOutcome("02:00:00:00:00:02", KindLogo, last));
    EXPECT_EQ(OperateFail, last.status);  // this run's own

    const size_t before = Lines(ReadBytes(JournalPath())).size();
    // Although device 1 has a recalled final outcome, a new send of its configuration still gets a
    // final line, carrying the newly noted payload's digest.
    NoteDeliverySent("02:00:00:00:00:01", KindPara, first);
    JournalTransferOutcome("02:00:00:00:00:01", KindPara, TransmitFail, OutcomeReason::Interrupted);
    const std::vector<std::string> lines = Lines(ReadBytes(JournalPath()));
    ASSERT_EQ(before + 1, lines.size());
    EXPECT_EQ("interrupted", Str(Parse(lines.back()), "reason"));
    EXPECT_EQ(std::string(64, 'a'), Str(Parse(lines.back()), "sha256"));
}

}  // namespace
}  // namespace kestrune
