// SPDX-License-Identifier: Apache-2.0
// The one results file: its rows from the outcomes, and the reading of it,
// of the journal and of the files earlier versions wrote for a retry.
#include "OutcomeJournal.h"
#include "ProgramFolder.h"
#include "ResultsCsv.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace kestrune;

namespace {

// Builds a record with a fixed time and payload; the file name holds a comma and double quotes, so
// every row made from it needs CSV quoting.
OutcomeRecord Outcome(const char* mac, int32_t kind, int32_t status, OutcomeReason reason)
{
    OutcomeRecord record;
    // The time text reaches the time column exactly as given, milliseconds and offset included.
    record.time = "2026-12-12T10:00:00.250+01:00";
    record.mac = mac;
    record.kind = kind;
    record.status = status;
    record.reason = reason;
    // Written out as "02_6B,""odd"".xml": the whole field is quoted and each inner quote doubled.
    record.payload.file = "02_6B,\"odd\".xml";
    record.payload.sha256 = "ab12";
    return record;
}

}  // namespace

TEST(ResultsCsv, OneHeaderAndARowPerOutcomeQuotedWhereNeeded)
{
    // ResultRowOf turns a record into text columns: the kind's name (configuration, anti-theft),
    // the numeric status and its text, success or failure, and the reason in hyphenated form.
    const std::vector<ResultRow> rows = {
        ResultRowOf(
            Outcome("02:6B:73:00:00:01", KindPara, OperateSuccess, OutcomeReason::DeviceResult)),
        ResultRowOf(Outcome("02:6B:73:00:00:02", KindAntiTheft, LockcodeMismatch,
                            OutcomeReason::LockcodeMismatch)),
    };
    EXPECT_EQ(ResultsCsv(rows),
              "time,mac,kind,status,status_text,outcome,reason,file,sha256\r\n"
              "2026-12-12T10:00:00.250+01:00,02:6B:73:00:00:01,configuration,2,Operate "
              "success,success,device-result,\"02_6B,\"\"odd\"\".xml\",ab12\r\n"
              "2026-12-12T10:00:00.250+01:00,02:6B:73:00:00:02,anti-theft,7,Lockcode "
              "mismatch,failure,lockcode-mismatch,\"02_6B,\"\"odd\"\".xml\",ab12\r\n");
    // With no rows the header line is still written, ended like every row with "\r\n".
    EXPECT_EQ(ResultsCsv({}), "time,mac,kind,status,status_text,outcome,reason,file,sha256\r\n");
}

// A device's rows follow the grid: the kinds of the current delivery, with
// their outcome once final.
TEST(ResultsCsv, DeviceRowsAreTheCurrentDeliverysKinds)
{
    TempFolder folder;
    OverrideProgramFolder(folder.Path());
    // The journal keeps state for the whole process, so it is reset here and again at the end; the
    // program folder is overridden first so anything it writes lands in the temporary folder.
    ResetOutcomeJournal();
    BeginJournalDelivery();
    // The payload's file name and hash are what the row reports later; its other fields are not
    // checked here.
    NoteDeliverySent("02:6B:73:00:00:01", KindPara, {"a.xml", 3, "cafe", 2, "L1"});
    NoteDeliverySent("02:6B:73:00:00:01", KindLogo, {"logo.png", 5, "beef", {}, {}});
    // Only the configuration kind gets a final answer: a failure reported by the device.
    JournalDeviceResult("02:6B:73:00:00:01", KindPara, OperateFail);
    ap_info_stu device{};
    CopyField(device.mac, "02:6B:73:00:00:01");
    device.para_status = OperateFail;
    device.logo_status = TransmitFinish;
    // Anti-theft was not sent in this delivery, so only the two sent kinds give rows,
    // configuration first and logo second.
    const std::vector<ResultRow> rows = DeviceResultRows(device);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, "failure");
    EXPECT_EQ(rows[0].reason, "device-result");
    EXPECT_EQ(rows[0].file, "a.xml");
    EXPECT_EQ(rows[0].sha256, "cafe");
    // A final row carries a time; its exact value is not checked.
    EXPECT_FALSE(rows[0].time.empty());
    // Not final yet: its status, no outcome.
    EXPECT_EQ(rows[1].kind, KindLogo);
    EXPECT_EQ(rows[1].status, TransmitFinish);
    EXPECT_EQ(rows[1].outcome, "");
    EXPECT_EQ(rows[1].time, "");

    // After the next delivery began, the old outcome is not this grid's.
    BeginJournalDelivery();
    device.logo_status = WaitOperate;
    device.para_status = Operating;
    const std::vector<ResultRow> next = DeviceResultRows(device);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].outcome, "");
    ResetOutcomeJournal();
}

// --retry-failed reads this file, the journal, and both earlier layouts.
TEST(ResultsCsv, FailedDevicesFromEveryLayoutInOrder)
{
    TempFolder folder;
    // The uppercase form of the MAC that fails in every layout; the first case also writes it in
    // lowercase and still expects this form, listed once.
    const std::string failed3 = "02:6B:73:00:00:03";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> failed;
    };
    // Expected MACs are in order of first appearance. Here a transfer failure, a device failure
    // and a transfer with no result all count and a success does not; in the earlier file status
    // codes 5 and -1 count and 2 does not; in the export Failure counts and Waiting does not.
    const Case cases[] = {
        {"this layout",
         ResultsCsv({ResultRowOf(Outcome("02:6B:73:00:00:01", KindPara, OperateSuccess,
                                         OutcomeReason::DeviceResult)),
                     ResultRowOf(Outcome("02:6b:73:00:00:03", KindPara, TransmitFail,
                                         OutcomeReason::TransferFailed)),
                     ResultRowOf(Outcome("02:6B:73:00:00:02", KindLogo, TransmitFinish,
                                         OutcomeReason::NoResult)),
                     ResultRowOf(Outcome("02:6B:73:00:00:03", KindLogo, OperateFail,
                                         OutcomeReason::DeviceResult))}),
         {failed3, "02:6B:73:00:00:02"}},
        {"the journal",
         OutcomeJsonLine(
             Outcome("02:6B:73:00:00:01", KindPara, OperateSuccess, OutcomeReason::DeviceResult),
             {}) +
             OutcomeJsonLine(
                 Outcome(failed3.c_str(), KindPara, OperateFail, OutcomeReason::DeviceResult), {}),
         {failed3}},
        {"the command line's earlier file",
         "MAC,kind,status code,status text,time\r\n"
         "02:6B:73:00:00:01,configuration,2,Operate success,2026-12-12 10:00:00\r\n"
         "02:6B:73:00:00:03,configuration,5,Transmit fail,2026-12-12 10:00:00\r\n"
         "02:6B:73:00:00:04,configuration,-1,Not found in the scan,2026-12-12 10:00:00\r\n",
         {failed3, "02:6B:73:00:00:04"}},
        {"the window's earlier export",
         "MAC Address,Configuration,Logo,Anti-Theft,Result\r\n"
         "02:6B:73:00:00:01,Operate success,Wait operate,Wait operate,Success\r\n"
         "02:6B:73:00:00:03,Transmit fail,Wait operate,Wait operate,Failure\r\n"
         "02:6B:73:00:00:05,Wait operate,Wait operate,Wait operate,Waiting\r\n",
         {failed3}},
    };
    // One path with no extension is rewritten for every case, so the layout must be told from the
    // content alone.
    const std::string path = folder.Path() + "results";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Binary mode keeps the "\r\n" endings byte for byte.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        std::vector<std::string> macs;
        std::string error;
        ASSERT_TRUE(ReadFailedDevices(path, macs, error)) << error;
        EXPECT_EQ(macs, c.failed);
    }

    // Files that are none of these are refused with the reason.
    for (const std::string& bad :
         {std::string("mac;kind\n"), std::string("MAC,kind,status code\r\nzz,logo,2\r\n"),
          std::string("MAC,kind,status code\r\n02:6B:73:00:00:01,logo,\r\n"),
          std::string("{\"mac\":\"02:6B:73:00:00:01\"}\n{broken\n")}) {
        // Refused in turn: a semicolon separator, a MAC column holding zz, an empty status code,
        // and a journal whose second line is not JSON.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        std::vector<std::string> macs;
        std::string error;
        EXPECT_FALSE(ReadFailedDevices(path, macs, error)) << bad;
        // Every refusal comes with a non-empty reason.
        EXPECT_NE("", error);
    }
    std::vector<std::string> macs;
    std::string error;
    // A file that does not exist fails with a message containing "cannot read".
    EXPECT_FALSE(ReadFailedDevices(folder.Path() + "none.csv", macs, error));
    EXPECT_NE(std::string::npos, error.find("cannot read"));
}
