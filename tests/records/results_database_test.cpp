// SPDX-License-Identifier: Apache-2.0
#include "CSqlManagement.h"
#include "Language.h"
#include "ProgramFolder.h"
#include "SqliteDatabase.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace kestrune {
namespace {

// The record is zeroed before copying, so every unset byte is NUL; the defaults give each text
// field a distinct value, so a swapped column shows up.
ap_discover_stu Device(const std::string& mac, const std::string& date = "2024-03-05 09:07:02",
                       const std::string& ssid2 = "net2", const std::string& ssid5 = "net5",
                       const std::string& key2 = "key2", const std::string& key5 = "key5")
{
    ap_discover_stu device;
    std::memset(&device, 0, sizeof device);
    CopyField(device.mac, mac);
    CopyField(device.date, date);
    CopyField(device.ssid2, ssid2);
    CopyField(device.ssid5, ssid5);
    CopyField(device.wpakey2, key2);
    CopyField(device.wpakey5, key5);
    return device;
}

// The out-parameters of one QueryDevices call; rows starts at -1 so a call that never sets it is
// visible.
struct Query {
    DeviceList devices;
    int rows = -1;
    int successes = 0;
    int failures = 0;
    bool ok = false;
};

// successes and failures start at zero because QueryDevices adds to them, so after a fresh Query
// they hold the table's own counts.
Query QueryAll(CSqlManagement& db, bool ascending = true, int selector = SortByMac,
               const std::string& filter = {})
{
    Query q;
    q.ok = db.QueryDevices(q.devices, q.rows, q.successes, q.failures, ascending, selector, filter);
    return q;
}

// Keeps the list order, so comparing against a vector checks the sort as well as the contents.
std::vector<std::string> Macs(const DeviceList& devices)
{
    std::vector<std::string> macs;
    for (const ap_info_stu& d : devices)
        macs.push_back(FieldText(d.mac));
    return macs;
}

// Columns that no operation of the manager reads back, looked at through a
// second connection to the same file.
struct StoredRow {
    bool found = false;
    std::string result;
    bool resultNull = false;
    std::string paraText, logoText, antiText;
};

// The manager keeps its file locked for the whole run; switching its
// connection back to normal locking lets a second connection read the file.
void AllowSecondReader(CSqlManagement& db)
{
    // In SQLite, leaving exclusive locking mode releases the lock only at the next read of the
    // database, which is why the same call runs a SELECT.
    ASSERT_TRUE(db.ExecuteSql("PRAGMA locking_mode=NORMAL; SELECT count(*) FROM ap_info"));
}

// Opens its own connection per call and reads columns by name, so column order in ap_info does not
// matter; found stays false if the statement cannot be prepared or bound, or finds no row.
StoredRow ReadStoredRow(const std::string& path, const std::string& mac)
{
    StoredRow row;
    SqliteDatabase reader;
    if (!reader.Open(path)) {
        // A failed open is reported as a test failure, and the empty row returned makes the
        // caller's checks fail too.
        ADD_FAILURE() << reader.LastError();
        return row;
    }
    auto query = reader.Prepare("SELECT * FROM ap_info WHERE mac=?1");
    if (!query || !query->Bind(1, mac) || query->Step() != SqliteStatement::StepResult::Row)
        return row;
    row.found = true;
    // result is read both as a null flag and as text, since a fresh row holds null and a reset row
    // an empty text.
    row.resultNull = query->IsNull(query->ColumnIndex("result"));
    row.result = query->Text(query->ColumnIndex("result"));
    row.paraText = query->Text(query->ColumnIndex("ap_para_status_str"));
    row.logoText = query->Text(query->ColumnIndex("ap_logo_status_str"));
    row.antiText = query->Text(query->ColumnIndex("ap_antitheft_status_str"));
    return row;
}

TEST(ResultsDatabase, StoreLeftByAnEarlierRunIsDiscarded)
{
    struct Case {
        const char* name;
        void (*leave)(const std::string& path);
    };
    // Either a readable database already holding a row for the MAC used below, or a short file
    // that is not a database at all.
    const Case cases[] = {
        {"database with a row",
         [](const std::string& path) {
             SqliteDatabase old;
             ASSERT_TRUE(old.Create(path));
             ASSERT_TRUE(old.Open(path));
             ASSERT_TRUE(
                 old.Execute("CREATE TABLE ap_info(mac char(18), ap_para_status int);"
                             "INSERT INTO ap_info VALUES('0C:11:22:33:44:55', 2)"));
         }},
        {"half-written file", [](const std::string& path) { WriteBytes(path, "SQLite for"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The manager's file is data.mdb directly in the folder it is given.
        c.leave(folder.Path() + "data.mdb");
        {
            CSqlManagement db(folder.Path());
            ASSERT_TRUE(db.IsOpen());
            Query q = QueryAll(db);
            EXPECT_TRUE(q.ok);
            // Neither the old row nor the broken file survives: the table opens empty and the old
            // MAC is unknown, so its class is waiting.
            EXPECT_EQ(q.rows, 0);
            EXPECT_EQ(db.GetResultClass("0C:11:22:33:44:55"), ResultWaiting);
            EXPECT_TRUE(db.AddDevice(Device("0C:11:22:33:44:55")));
            EXPECT_EQ(QueryAll(db).rows, 1);
        }
        // Discarded again at the end of the run.
        EXPECT_FALSE(std::filesystem::exists(folder.Path() + "data.mdb"));
    }
}

// Empty folders where the engine keeps its side files (left by a crash or a
// careless hand) are cleared away; the store works as usual.
TEST(ResultsDatabase, EmptyFoldersInPlaceOfSideFilesAreRemoved)
{
    // The three side files SQLite can make beside a database: rollback journal, write-ahead log
    // and shared memory.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        TempFolder folder;
        const std::string side = folder.Path() + "data.mdb" + suffix;
        // An empty folder holds the side file's name, so the engine could not create that file
        // while the folder stays.
        ASSERT_TRUE(std::filesystem::create_directory(side));
        {
            CSqlManagement db(folder.Path());
            ASSERT_TRUE(db.IsOpen());
            EXPECT_TRUE(db.AddDevice(Device("0C:11:22:33:44:55")));
            EXPECT_EQ(QueryAll(db).rows, 1);
            EXPECT_TRUE(db.UpdateParaStatus("0C:11:22:33:44:55", 2));
        }
        // The folder is not there once the manager is destroyed.
        EXPECT_FALSE(std::filesystem::exists(side));
    }
}

TEST(ResultsDatabase, AddDeviceInsertsOrOverwritesKeepingResult)
{
    TempFolder folder;
    CSqlManagement db(folder.Path());
    // Needed before ReadStoredRow, which opens a second connection to the file.
    AllowSecondReader(db);
    ASSERT_TRUE(db.AddDevice(
        Device("AA:00:00:00:00:01", "2024-03-05 09:00:00", "old2", "old5", "oldkey2", "oldkey5")));
    ASSERT_TRUE(db.AddDevice(Device("AA:00:00:00:00:02")));
    // A new row has a null result and the waiting text in all three columns.
    StoredRow fresh = ReadStoredRow(db.FilePath(), "AA:00:00:00:00:01");
    ASSERT_TRUE(fresh.found);
    // A fresh row's result is SQL null, not empty text; the reset rows in a later test differ.
    EXPECT_TRUE(fresh.resultNull);
    EXPECT_EQ(fresh.paraText, "Wait operate");
    EXPECT_EQ(fresh.logoText, "Wait operate");
    EXPECT_EQ(fresh.antiText, "Wait operate");

    ASSERT_TRUE(db.UpdateParaStatus("AA:00:00:00:00:01", OperateSuccess));
    ASSERT_TRUE(db.UpdateLogoStatus("AA:00:00:00:00:01", OperateFail));
    ASSERT_TRUE(db.UpdateAntiTheftStatus("AA:00:00:00:00:01", LockcodeMismatch));
    ASSERT_TRUE(db.UpdateResult("AA:00:00:00:00:01", ResultFail));
    ASSERT_TRUE(db.UpdateParaStatus("AA:00:00:00:00:02", Operating));

    // The same MAC again, with every discovery field changed.
    ASSERT_TRUE(db.AddDevice(
        Device("AA:00:00:00:00:01", "2024-03-06 10:11:12", "new2", "new5", "newkey2", "newkey5")));
    Query q = QueryAll(db);
    ASSERT_TRUE(q.ok);
    ASSERT_EQ(q.rows, 2);
    // Sorted ascending by MAC, so front() is ...01.
    const ap_info_stu& row = q.devices.front();
    EXPECT_EQ(FieldText(row.mac), "AA:00:00:00:00:01");
    EXPECT_EQ(FieldText(row.date), "2024-03-06 10:11:12");
    EXPECT_EQ(FieldText(row.ssid2), "new2");
    EXPECT_EQ(FieldText(row.ssid5), "new5");
    EXPECT_EQ(FieldText(row.wpakey2), "newkey2");
    EXPECT_EQ(FieldText(row.wpakey5), "newkey5");
    // Overwriting takes each status back to 0, and the texts checked below back to "Wait operate".
    EXPECT_EQ(row.para_status, 0);
    EXPECT_EQ(row.logo_status, 0);
    EXPECT_EQ(row.antitheft_status, 0);
    StoredRow overwritten = ReadStoredRow(db.FilePath(), "AA:00:00:00:00:01");
    // "1" is the ResultFail written before the overwrite: the result column survives while the
    // statuses do not.
    EXPECT_EQ(overwritten.result, "1");
    EXPECT_EQ(overwritten.paraText, "Wait operate");
    EXPECT_EQ(overwritten.antiText, "Wait operate");
    // The other device is untouched.
    EXPECT_EQ(q.devices.back().para_status, Operating);
}

TEST(ResultsDatabase, TransferOutcomeNeverReplacesTheDevicesAnswer)
{
    TempFolder folder;
    CSqlManagement db(folder.Path());
    struct Case {
        int32_t before;
        int32_t outcome;
        int32_t after;
    };
    // Before: what the row holds when the worker thread writes its outcome.
    const Case cases[] = {
        {Operating, TransmitFinish, TransmitFinish},
        {Operating, TransmitFail, TransmitFail},
        {WaitOperate, TransmitFinish, TransmitFinish},
        {OperateSuccess, TransmitFinish, OperateSuccess},
        {OperateFail, TransmitFinish, OperateFail},
        {LockcodeMismatch, TransmitFinish, LockcodeMismatch},
        {OperateSuccess, TransmitFail, OperateSuccess},
    };
    // One row serves every case; each case writes its starting status first.
    const std::string mac = "AA:00:00:00:00:07";
    ASSERT_TRUE(db.AddDevice(Device(mac)));
    // The same rule holds for each kind's column; GetOperateStatus reads the column the kind
    // selects.
    for (int32_t kind : {KindPara, KindLogo, KindAntiTheft}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ": " + std::to_string(c.before) +
                         " then " + std::to_string(c.outcome));
            ASSERT_TRUE(kind == KindPara   ? db.UpdateParaStatus(mac, c.before)
                        : kind == KindLogo ? db.UpdateLogoStatus(mac, c.before)
                                           : db.UpdateAntiTheftStatus(mac, c.before));
            // True even where the stored answer is kept, as with OperateSuccess followed by
            // TransmitFail.
            EXPECT_TRUE(db.UpdateTransferStatus(mac, kind, c.outcome));
            int32_t status = -1;
            ASSERT_TRUE(db.GetOperateStatus(mac, kind, status));
            // Only Operating and WaitOperate give way to a transfer outcome; a device's answer
            // (success, failure, lock code mismatch) stays.
            EXPECT_EQ(c.after, status);
        }
    }
    // A MAC with no row gives false.
    EXPECT_FALSE(db.UpdateTransferStatus("AA:00:00:00:00:08", KindPara, TransmitFinish));
}

TEST(ResultsDatabase, FieldsFilledToTheirWidthAreStoredCutAndReadBackTerminated)
{
    TempFolder folder;
    CSqlManagement db(folder.Path());
    ap_discover_stu device = Device("AA:00:00:00:00:01");
    // Discovery fields copied from a frame may have no NUL within their width.
    std::memset(device.ssid2, 's', sizeof device.ssid2);
    std::memset(device.wpakey5, 'k', sizeof device.wpakey5);
    // A two-byte character that the column width would cut in half.
    const std::string wide = std::string(32, 'w') + "\xC3\xA9";
    // 32 'w' plus the two bytes of one character make 34 bytes.
    CopyField(device.ssid5, wide);
    ASSERT_TRUE(db.AddDevice(device));

    Query q = QueryAll(db);
    ASSERT_EQ(q.rows, 1);
    const ap_info_stu& row = q.devices.front();
    // The 's' filling is stored cut to 33 bytes.
    EXPECT_EQ(FieldText(row.ssid2), std::string(33, 's'));
    // A cut at 33 bytes would keep only the first byte of the two-byte character; the character is
    // dropped whole, leaving 32 bytes.
    EXPECT_EQ(FieldText(row.ssid5), std::string(32, 'w'));
    EXPECT_EQ(FieldText(row.wpakey5), std::string(64, 'k'));
    // Each cut field of the record read back ends with NUL at the cut, here at indexes 33 and 64.
    EXPECT_EQ(row.ssid2[33], '\0');
    EXPECT_EQ(row.wpakey5[64], '\0');
}

TEST(ResultsDatabase, QueryCountsSortsAndAddsToTheCounts)
{
    TempFolder folder;
    CSqlManagement db(folder.Path());

    // Counts are non-zero on entry: on an empty table rows becomes 0 but successes and failures
    // are left as given.
    Query empty;
    empty.successes = 5;
    empty.failures = 7;
    EXPECT_TRUE(db.QueryDevices(empty.devices, empty.rows, empty.successes, empty.failures, true,
                                SortByMac));
    EXPECT_TRUE(empty.devices.empty());
    EXPECT_EQ(empty.rows, 0);
    EXPECT_EQ(empty.successes, 5);
    EXPECT_EQ(empty.failures, 7);

    struct Row {
        const char* mac;
        int32_t para, logo, anti, result;
    };
    const Row rows[] = {
        {"AA:00:00:00:00:02", 2, 0, 0, ResultSuccess},
        {"AA:00:00:00:00:03", 2, 3, 0, ResultFail},
        {"AA:00:00:00:00:01", 0, 0, 0, ResultWaiting},
        {"AA:00:00:00:00:04", 9, 9, 9, ResultWaiting},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(db.AddDevice(Device(r.mac)));
        ASSERT_TRUE(db.UpdateParaStatus(r.mac, r.para));
        ASSERT_TRUE(db.UpdateLogoStatus(r.mac, r.logo));
        ASSERT_TRUE(db.UpdateAntiTheftStatus(r.mac, r.anti));
        ASSERT_TRUE(db.UpdateResult(r.mac, r.result));
    }

    Query q;
    q.successes = 10;
    q.failures = 20;
    // One row counts as a success and one as a failure, so 10 and 20 become 11 and 21; the two
    // waiting rows add to neither.
    ASSERT_TRUE(db.QueryDevices(q.devices, q.rows, q.successes, q.failures, true, SortByMac));
    EXPECT_EQ(q.rows, 4);
    EXPECT_EQ(q.successes, 11);
    EXPECT_EQ(q.failures, 21);
    EXPECT_EQ(Macs(q.devices),
              (std::vector<std::string>{"AA:00:00:00:00:01", "AA:00:00:00:00:02",
                                        "AA:00:00:00:00:03", "AA:00:00:00:00:04"}));
    // The second row by MAC is ...02; its date and texts are the Device defaults.
    const ap_info_stu& second = *std::next(q.devices.begin());
    EXPECT_EQ(second.para_status, 2);
    EXPECT_EQ(FieldText(second.date), "2024-03-05 09:07:02");
    EXPECT_EQ(FieldText(second.ssid2), "net2");
    EXPECT_EQ(FieldText(second.wpakey5), "key5");

    struct Order {
        bool ascending;
        int selector;
        std::vector<std::string> macs;
    };
    const Order orders[] = {
        {false,
         SortByMac,
         {"AA:00:00:00:00:04", "AA:00:00:00:00:03", "AA:00:00:00:00:02", "AA:00:00:00:00:01"}},
        // Results "0", "1", "3", "3": equal results keep their insertion order.
        {true,
         SortByResult,
         {"AA:00:00:00:00:02", "AA:00:00:00:00:03", "AA:00:00:00:00:01", "AA:00:00:00:00:04"}},
        {false,
         SortByResult,
         {"AA:00:00:00:00:01", "AA:00:00:00:00:04", "AA:00:00:00:00:03", "AA:00:00:00:00:02"}},
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(testing::Message()
                     << "ascending " << o.ascending << " selector " << o.selector);
        Query sorted = QueryAll(db, o.ascending, o.selector);
        ASSERT_TRUE(sorted.ok);
        EXPECT_EQ(Macs(sorted.devices), o.macs);
    }

    // A selector without a column gives no query.
    Query bad = QueryAll(db, true, 1);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.devices.empty());
}

TEST(ResultsDatabase, FilterMatchesItsTextLiterally)
{
    TempFolder folder;
    CSqlManagement db(folder.Path());
    // The stored keys include LIKE wildcards, a quote and a backslash; AddDevice takes any text as
    // the MAC.
    const char* stored[] = {"AA:BB:CC:00:00:01", "AA%BB", "AAxBB", "AA_BB", "O'NEIL", "A\\B"};
    for (const char* mac : stored)
        ASSERT_TRUE(db.AddDevice(Device(mac)));

    struct Case {
        std::string filter;
        std::vector<std::string> macs;
    };
    const Case cases[] = {
        {"BB:CC", {"AA:BB:CC:00:00:01"}},
        {"bb:cc", {"AA:BB:CC:00:00:01"}},  // letter case does not matter, as before
        {"%", {"AA%BB"}},
        {"A%B", {"AA%BB"}},
        {"_", {"AA_BB"}},
        {"A_B", {"AA_BB"}},
        {"'", {"O'NEIL"}},
        {"\\", {"A\\B"}},
        {"' OR '1'='1", {}},
        {"'; DELETE FROM ap_info; --", {}},
        {"%' OR mac LIKE '%", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // Each filter matches as a plain substring: % and _ match only themselves, and the texts
        // shaped like SQL find nothing.
        Query q = QueryAll(db, true, SortByMac, c.filter);
        ASSERT_TRUE(q.ok);
        EXPECT_EQ(Macs(q.devices), c.macs);
        EXPECT_EQ(q.rows, static_cast<int>(c.macs.size()));
    }
    // Nothing was changed by any of them.
    EXPECT_EQ(QueryAll(db).rows, 6);

    // A quote in a MAC argument is a value like any other.
    EXPECT_TRUE(db.UpdateParaStatus("O'NEIL", OperateSuccess));
    // No row has that text as its MAC, so the update fails and nothing else is touched, as the
    // count below shows.
    EXPECT_FALSE(db.UpdateParaStatus("x' OR '1'='1", OperateFail));
    ap_info_stu device;
    EXPECT_TRUE(db.GetDevice("O'NEIL", device));
    EXPECT_EQ(FieldText(device.mac), "O'NEIL");
    Query after = QueryAll(db);
    int failures = 0;
    for (const ap_info_stu& d : after.devices)
        failures += d.para_status == OperateFail;
    EXPECT_EQ(failures, 0);
    // The one success is O'NEIL, set through the quoted MAC above.
    EXPECT_EQ(after.successes, 1);
}

TEST(ResultsDatabase, UpdatesWriteCodeAndTextOfOneRowOrNothing)
{
    TempFolder folder;
    CSqlManagement db(folder.Path());
    AllowSecondReader(db);
    ASSERT_TRUE(db.AddDevice(Device("AA:00:00:00:00:01")));

    struct Case {
        const char* name;
        // Member pointers let one loop run the same checks over each status's update method, the
        // struct field it fills and its stored text column.
        bool (CSqlManagement::*update)(const std::string&, int32_t);
        int32_t ap_info_stu::*field;
        std::string StoredRow::*text;
    };
    const Case cases[] = {
        {"para", &CSqlManagement::UpdateParaStatus, &ap_info_stu::para_status,
         &StoredRow::paraText},
        {"logo", &CSqlManagement::UpdateLogoStatus, &ap_info_stu::logo_status,
         &StoredRow::logoText},
        {"anti-theft", &CSqlManagement::UpdateAntiTheftStatus, &ap_info_stu::antitheft_status,
         &StoredRow::antiText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown MAC gives false and inserts no row.
        EXPECT_FALSE((db.*c.update)("AA:00:00:00:00:99", OperateSuccess));
        EXPECT_TRUE((db.*c.update)("AA:00:00:00:00:01", TransmitFinish));
        Query q = QueryAll(db);
        ASSERT_EQ(q.rows, 1);  // the unknown MAC inserted nothing
        EXPECT_EQ(q.devices.front().*c.field, TransmitFinish);
        // The code and its text are written together.
        EXPECT_EQ(ReadStoredRow(db.FilePath(), "AA:00:00:00:00:01").*c.text, "Transmit finish");
        // An unknown code is stored with the empty text.
        EXPECT_TRUE((db.*c.update)("AA:00:00:00:00:01", 9));
        EXPECT_EQ(ReadStoredRow(db.FilePath(), "AA:00:00:00:00:01").*c.text, "");
    }
    EXPECT_FALSE(db.UpdateResult("AA:00:00:00:00:99", ResultSuccess));
    EXPECT_TRUE(db.UpdateResult("AA:00:00:00:00:01", ResultOperating));
    // ResultOperating is stored as the text "2".
    EXPECT_EQ(ReadStoredRow(db.FilePath(), "AA:00:00:00:00:01").result, "2");
    EXPECT_EQ(QueryAll(db).rows, 1);
}

TEST(ResultsDatabase, GetDeviceAndResultClass)
{
    TempFolder folder;
    CSqlManagement db(folder.Path());
    ap_info_stu device;
    // 0x5A in every byte shows which fields GetDevice writes and which it leaves.
    std::memset(&device, 0x5A, sizeof device);
    // On an empty table an empty MAC still returns true, with the record zeroed.
    EXPECT_TRUE(db.GetDevice("", device));  // empty table: a zeroed record
    EXPECT_EQ(FieldText(device.mac), "");
    EXPECT_EQ(device.para_status, 0);

    // Inserted in this order, so ...02 is the table's first row though it sorts second.
    ASSERT_TRUE(db.AddDevice(Device("AA:00:00:00:00:02", "2024-01-01 00:00:00", "first2")));
    ASSERT_TRUE(db.AddDevice(Device("AA:00:00:00:00:01", "2024-01-01 00:00:00", "second2")));
    ASSERT_TRUE(db.UpdateAntiTheftStatus("AA:00:00:00:00:01", OperateSuccess));

    std::memset(&device, 0x5A, sizeof device);
    EXPECT_TRUE(db.GetDevice("AA:00:00:00:00:01", device));
    EXPECT_EQ(FieldText(device.mac), "AA:00:00:00:00:01");
    EXPECT_EQ(FieldText(device.ssid2), "second2");
    EXPECT_EQ(FieldText(device.ssid5), "net5");
    EXPECT_EQ(FieldText(device.wpakey2), "key2");
    EXPECT_EQ(FieldText(device.wpakey5), "key5");
    // GetDevice reads neither the date nor the statuses.
    EXPECT_EQ(FieldText(device.date), "");
    EXPECT_EQ(device.antitheft_status, 0);

    // An empty MAC gives the first row stored, ...02 with "first2".
    EXPECT_TRUE(db.GetDevice("", device));  // the first row of the table
    EXPECT_EQ(FieldText(device.ssid2), "first2");

    std::memset(&device, 0x5A, sizeof device);
    // An unknown MAC returns true with the record cleared, not false.
    EXPECT_TRUE(db.GetDevice("AA:00:00:00:00:99", device));
    EXPECT_EQ(FieldText(device.mac), "");
    EXPECT_EQ(FieldText(device.ssid2), "");

    // The class comes from the statuses: the anti-theft success alone makes ...01 a success, while
    // ...02 with every status 0 is waiting, as is a MAC with no row.
    EXPECT_EQ(db.GetResultClass("AA:00:00:00:00:01"), ResultSuccess);
    EXPECT_EQ(db.GetResultClass("AA:00:00:00:00:02"), ResultWaiting);
    EXPECT_EQ(db.GetResultClass("AA:00:00:00:00:99"), ResultWaiting);
    // A transfer failure in the configuration column makes ...02 a failure.
    ASSERT_TRUE(db.UpdateParaStatus("AA:00:00:00:00:02", TransmitFail));
    EXPECT_EQ(db.GetResultClass("AA:00:00:00:00:02"), ResultFail);
}

TEST(ResultsDatabase, ResetAllStatusDeleteAllDevicesAndExecuteSql)
{
    TempFolder folder;
    CSqlManagement db(folder.Path());
    AllowSecondReader(db);
    const char* macs[] = {"AA:00:00:00:00:01", "AA:00:00:00:00:02"};
    for (const char* mac : macs) {
        ASSERT_TRUE(db.AddDevice(Device(mac)));
        ASSERT_TRUE(db.UpdateParaStatus(mac, OperateSuccess));
        ASSERT_TRUE(db.UpdateLogoStatus(mac, OperateFail));
        ASSERT_TRUE(db.UpdateAntiTheftStatus(mac, Operating));
        ASSERT_TRUE(db.UpdateResult(mac, ResultFail));
    }
    // The rows stay, but every status goes back to 0 and the result and text columns are emptied.
    ASSERT_TRUE(db.ResetAllStatus());
    Query q = QueryAll(db);
    ASSERT_EQ(q.rows, 2);
    EXPECT_EQ(q.successes, 0);
    EXPECT_EQ(q.failures, 0);
    for (const ap_info_stu& d : q.devices) {
        SCOPED_TRACE(FieldText(d.mac));
        EXPECT_EQ(d.para_status, 0);
        EXPECT_EQ(d.logo_status, 0);
        EXPECT_EQ(d.antitheft_status, 0);
        EXPECT_EQ(db.GetResultClass(FieldText(d.mac)), ResultWaiting);
        StoredRow stored = ReadStoredRow(db.FilePath(), FieldText(d.mac));
        // Unlike a fresh row, a reset row's result is empty text, not null, and its status texts
        // are empty rather than "Wait operate".
        EXPECT_FALSE(stored.resultNull);
        EXPECT_EQ(stored.result, "");
        EXPECT_EQ(stored.paraText, "");
        EXPECT_EQ(stored.logoText, "");
        EXPECT_EQ(stored.antiText, "");
    }

    // An SQL error gives false.
    EXPECT_FALSE(db.ExecuteSql("UPDATE no_such_table SET x = 1"));
    ASSERT_TRUE(db.DeleteAllDevices());
    EXPECT_EQ(QueryAll(db).rows, 0);
    // A row inserted after the table was emptied is found as usual.
    ASSERT_TRUE(db.AddDevice(Device("AA:00:00:00:00:01")));
    // The update finds the row inserted after the delete.
    EXPECT_TRUE(db.UpdateParaStatus("AA:00:00:00:00:01", OperateSuccess));
    EXPECT_EQ(db.GetResultClass("AA:00:00:00:00:01"), ResultSuccess);
}

// Every operation of a manager whose connection is closed does nothing.
void ExpectEveryOperationFails(CSqlManagement& db)
{
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.AddDevice(Device("AA:00:00:00:00:01")));
    Query q;
    q.successes = 3;
    // successes is set to 3 beforehand and is left as is by the failed query.
    EXPECT_FALSE(db.QueryDevices(q.devices, q.rows, q.successes, q.failures, true, SortByMac));
    EXPECT_TRUE(q.devices.empty());
    EXPECT_EQ(q.successes, 3);
    ap_info_stu device;
    std::memset(&device, 0x5A, sizeof device);
    EXPECT_FALSE(db.GetDevice("AA:00:00:00:00:01", device));
    // GetDevice on a closed connection still clears the record before failing.
    EXPECT_EQ(FieldText(device.mac), "");
    EXPECT_FALSE(db.UpdateParaStatus("AA:00:00:00:00:01", 2));
    EXPECT_FALSE(db.UpdateLogoStatus("AA:00:00:00:00:01", 2));
    EXPECT_FALSE(db.UpdateAntiTheftStatus("AA:00:00:00:00:01", 2));
    EXPECT_FALSE(db.UpdateResult("AA:00:00:00:00:01", 0));
    // With no connection the class falls back to waiting.
    EXPECT_EQ(db.GetResultClass("AA:00:00:00:00:01"), ResultWaiting);
    EXPECT_FALSE(db.DeleteAllDevices());
    EXPECT_FALSE(db.ResetAllStatus());
    EXPECT_FALSE(db.ExecuteSql("DELETE FROM ap_info"));
}

class OpenFailure : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook is set for the whole class, so it is set here and cleared in TearDown before
        // the fixture it captures is destroyed.
        CSqlManagement::SetOpenFailureHook([this](const std::string& text) {
            ++calls;
            lastText = text;
        });
    }
    void TearDown() override { CSqlManagement::SetOpenFailureHook({}); }

    int calls = 0;
    std::string lastText;
};

TEST_F(OpenFailure, ManagerStaysWithAClosedConnectionAndTellsOnce)
{
    struct Case {
        const char* name;
        // Prepares the folder and returns the folder the manager is given.
        std::string (*prepare)(const std::string& root);
        // Only in the first case is the thing in the way a folder whose contents are checked
        // afterwards.
        bool folderInTheWay;
    };
    // Root may write anywhere, so an unwritable folder is made by other means.
    const Case cases[] = {
        {"data.mdb is a folder",
         [](const std::string& root) {
             // The folder holds a file, so it is not empty and is not cleared away as the empty
             // side-file folders are.
             std::filesystem::create_directory(root + "data.mdb");
             WriteBytes(root + "data.mdb/kept.txt", "kept");
             return root;
         },
         true},
        {"program folder under a regular file",
         [](const std::string& root) {
             WriteBytes(root + "plain", "not a folder");
             // A path through a regular file cannot be made into a folder.
             return root + "plain/";
         },
         false},
        {"program folder missing", [](const std::string& root) { return root + "gone/"; }, false},
        // The engine cannot make its journal, so the table cannot be made.
        {"journal folder that holds a file",
         [](const std::string& root) {
             // The same for the journal: a non-empty folder in its place stays, and the table
             // cannot be created.
             std::filesystem::create_directory(root + "data.mdb-journal");
             WriteBytes(root + "data.mdb-journal/kept.txt", "kept");
             return root;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string programFolder = c.prepare(folder.Path());
        // calls is reset per case, since the one fixture spans all of them.
        calls = 0;
        {
            CSqlManagement db(programFolder);
            // The failure is told once, during construction.
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(lastText, "Failed to open database, unable to get data.");
            ExpectEveryOperationFails(db);
        }
        // Destroying the closed manager tells nothing more.
        EXPECT_EQ(calls, 1);
        // Whatever was in the way is left alone.
        if (c.folderInTheWay) {
            EXPECT_EQ(ReadBytes(folder.Path() + "data.mdb/kept.txt"), "kept");
        }
    }
}

TEST_F(OpenFailure, TextGoesThroughTheLanguageTable)
{
    // The language files are read from the source tree, whose path CTest supplies.
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "KESTRUNE_SOURCE_DIR is set by CTest";
    TempFolder program;
    std::filesystem::copy(std::string(source) + "/data/Languages", program.Path() + "Languages");
    // The text comes from the language table in use when the manager is constructed; switching
    // back afterwards does not change what the hook received.
    InitLanguageForLocale(program.Path(), 2052);
    // A folder named data.mdb makes the open fail.
    std::filesystem::create_directory(program.Path() + "data.mdb");
    {
        CSqlManagement db(program.Path());
        EXPECT_FALSE(db.IsOpen());
    }
    InitLanguageForLocale(program.Path(), 1033);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastText, "打开数据库失败，无法获取数据。");
}

TEST(ResultsDatabase, OneInstanceForTheProcessInTheProgramFolder)
{
    TempFolder program;
    OverrideProgramFolder(program.Path());
    // The shared instance's file lies in the program folder set just above.
    CSqlManagement* db = CSqlManagement::GetInstance();
    ASSERT_NE(db, nullptr);
    // Each call returns the same object.
    EXPECT_EQ(CSqlManagement::GetInstance(), db);
    EXPECT_EQ(db->FilePath(), program.Path() + "data.mdb");
    EXPECT_TRUE(std::filesystem::is_regular_file(db->FilePath()));
    EXPECT_TRUE(db->IsOpen());
    EXPECT_TRUE(db->AddDevice(Device("AA:00:00:00:00:01")));
    // Leaves the shared instance's table empty.
    EXPECT_TRUE(db->DeleteAllDevices());
}

TEST(SqliteLayer, KeepsTheLastErrorInItsTextForm)
{
    TempFolder folder;
    SqliteDatabase database;
    const std::string missing = folder.Path() + "missing/data.mdb";
    EXPECT_FALSE(database.Open(missing));
    EXPECT_FALSE(database.IsOpen());
    // The error text lists the connection string, the class, the code as eight hex digits, its
    // meaning, the source and the description, each on its own line ending in a newline.
    EXPECT_EQ(database.LastError().rfind("Connection String = " + missing +
                                             "\nSqliteDatabase Error\n\tCode = 0000000e\n\tCode "
                                             "meaning = unable to open database file\n\tSource = "
                                             "SQLite\n\tDescription = ",
                                         0),
              0u)
        << database.LastError();
    EXPECT_EQ(database.LastError().back(), '\n');

    const std::string path = folder.Path() + "data.mdb";
    ASSERT_TRUE(database.Create(path));
    // Create refuses a file that already exists.
    EXPECT_FALSE(database.Create(path));  // the file is there already
    ASSERT_TRUE(database.Open(path));
    ASSERT_TRUE(database.Execute("CREATE TABLE t(a int)"));
    EXPECT_FALSE(database.Execute("CREATE TABLE t(a int)"));
    // The engine's own message becomes the description line.
    EXPECT_NE(database.LastError().find("\tDescription = table t already exists\n"),
              std::string::npos)
        << database.LastError();

    EXPECT_EQ(database.Prepare("SELECT b FROM t"), nullptr);
    // A failed prepare returns null, and its error starts with the query text instead of the
    // connection string.
    EXPECT_EQ(database.LastError(),
              "Query = SELECT b FROM t\nSqliteStatement Error\n\tCode = 00000001\n\tCode meaning "
              "= SQL logic error\n\tSource = SQLite\n\tDescription = no such column: b\n");

    auto insert = database.Prepare("INSERT INTO t VALUES(?1)");
    ASSERT_NE(insert, nullptr);
    // There is no parameter 2; the statement keeps its own error, also headed by its query.
    EXPECT_FALSE(insert->Bind(2, 5));
    EXPECT_NE(insert->LastError().find("Query = INSERT INTO t VALUES(?1)\nSqliteStatement Error"),
              std::string::npos);
    ASSERT_TRUE(insert->Bind(1, 5));
    EXPECT_EQ(insert->Step(), SqliteStatement::StepResult::Done);
    // The statement is released before the connection it was made on is closed.
    insert.reset();
    database.Close();
    // Once the connection is closed, Execute fails.
    EXPECT_FALSE(database.Execute("SELECT 1"));
}

}  // namespace
}  // namespace kestrune
