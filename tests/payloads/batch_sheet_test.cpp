// SPDX-License-Identifier: Apache-2.0
#include "BatchSheet.h"
#include "BatchTestSupport.h"
#include "BiffWriter.h"
#include "CSqlManagement.h"
#include "ConfigXml.h"
#include "MacText.h"
#include "ProgramFolder.h"
#include "Workbook.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <cstring>
#include <fstream>

namespace kestrune {
namespace {

// Suffix the sheet adds to the titles of columns the operator must not edit, the MAC and WAN name
// columns in the layouts below.
const QString kFixed = QStringLiteral("(*This column cannot be modified*)");
const std::vector<std::string> kOne{"02:00:00:00:00:01"};
const std::vector<std::string> kTwo{"02:00:00:00:00:01", "02:00:00:00:00:02"};

// One program folder and one results database for the whole executable.
const BatchFolder& Folder()
{
    // Created on the first call and kept for the whole run; the lambda runs once, pointing the
    // program folder at it before any test reads or writes there, whichever test runs first.
    static BatchFolder folder;
    static bool once = [] {
        OverrideProgramFolder(folder.Path());
        return true;
    }();
    (void)once;
    return folder;
}

CSqlManagement& Database()
{
    // Folder() is called first so the program folder is overridden before the results database
    // instance is fetched.
    Folder();
    CSqlManagement* db = CSqlManagement::GetInstance();
    // Throwing makes a test fail at once instead of storing or reading devices without a database.
    if (!db || !db->IsOpen())
        throw std::runtime_error("no results database");
    return *db;
}

void StoreDevice(const std::string& mac, const std::string& ssid2, const std::string& key2,
                 const std::string& ssid5 = {}, const std::string& key5 = {})
{
    // Zero-initialised so fields not copied below hold empty strings.
    ap_discover_stu d{};
    CopyField(d.mac, mac);
    CopyField(d.date, "2024-03-07 09:05:02");
    CopyField(d.ssid2, ssid2);
    CopyField(d.wpakey2, key2);
    CopyField(d.ssid5, ssid5);
    CopyField(d.wpakey5, key5);
    // ASSERT_TRUE in this void helper only returns from the helper; the calling test goes on after
    // a failed store.
    ASSERT_TRUE(Database().AddDevice(d));
}

// Loads the workbook afresh for each call and returns one row of the first sheet as texts; a row
// with no cells, such as the one after the last device, gives an empty vector.
std::vector<QString> Row(const std::string& path, int row)
{
    Workbook book;
    EXPECT_TRUE(book.Load(path));
    std::vector<QString> cells;
    if (const WorkbookSheet* sheet = book.Sheet(0)) {
        for (int c = 0; c < sheet->ColumnCount(row); ++c)
            cells.push_back(sheet->ReadText(row, c));
    }
    return cells;
}

std::vector<QString> Texts(std::initializer_list<const char*> texts)
{
    // Converts UTF-8 literals so expected rows can hold non-ASCII names.
    std::vector<QString> out;
    for (const char* t : texts)
        out.push_back(QString::fromUtf8(t));
    return out;
}

TEST(BatchSheetCreate, TitlesFollowTheTemplate)
{
    // Devices stored by other tests are removed so only the two below can supply Wi-Fi values.
    ASSERT_TRUE(Database().DeleteAllDevices());
    StoreDevice("02:00:00:00:00:01", "Net24", "key24key", "Net5", "key5key5");
    // The second device has no stored Wi-Fi name or key.
    StoreDevice("02:00:00:00:00:02", "", "");
    struct Case {
        const char* name;
        DeviceConfigRecord templ;
        std::string firstMac;
        std::vector<QString> titles;
    };
    // Together the cases show: mode "1" with VLAN ID "0" gives only the fixed WAN name column;
    // VLAN ID "100" with mode "2" adds vid, pppUser and pppPassword; dual band puts 5 GHz columns
    // before 2.4 GHz ones; single band gives only 2.4 GHz; and " 7x" with "02" still counts as a
    // VLAN ID with PPP.
    const std::vector<Case> cases = {
        {"one WAN without VLAN ID, mode 1, no Wi-Fi",
         TemplateRecord({{"0", "1"}}),
         "02:00:00:00:00:02",
         {QStringLiteral("mac") + kFixed, QStringLiteral("WanName1") + kFixed,
          QStringLiteral("loid"), QStringLiteral("loidPassword"), QStringLiteral("ploamPassword"),
          QStringLiteral("loginPassword")}},
        {"VLAN ID and PPP on WAN 1, neither on WAN 2",
         TemplateRecord({{"100", "2"}, {"0", "1"}}),
         "02:00:00:00:00:02",
         {QStringLiteral("mac") + kFixed, QStringLiteral("WanName1") + kFixed,
          QStringLiteral("vid1"), QStringLiteral("pppUser1"), QStringLiteral("pppPassword1"),
          QStringLiteral("WanName2") + kFixed, QStringLiteral("loid"),
          QStringLiteral("loidPassword"), QStringLiteral("ploamPassword"),
          QStringLiteral("loginPassword")}},
        {"dual band, first device with a stored 2.4 GHz name",
         TemplateRecord({}, true),
         "02:00:00:00:00:01",
         {QStringLiteral("mac") + kFixed, QStringLiteral("ssid_5g"), QStringLiteral("wlanPsk_5g"),
          QStringLiteral("ssid_2.4g"), QStringLiteral("wlanPsk_2.4g"), QStringLiteral("loid"),
          QStringLiteral("loidPassword"), QStringLiteral("ploamPassword"),
          QStringLiteral("loginPassword")}},
        {"single band",
         TemplateRecord({{" 7x", "02"}}, false),
         "02:00:00:00:00:01",
         {QStringLiteral("mac") + kFixed, QStringLiteral("WanName1") + kFixed,
          QStringLiteral("vid1"), QStringLiteral("pppUser1"), QStringLiteral("pppPassword1"),
          QStringLiteral("ssid_2.4g"), QStringLiteral("wlanPsk_2.4g"), QStringLiteral("loid"),
          QStringLiteral("loidPassword"), QStringLiteral("ploamPassword"),
          QStringLiteral("loginPassword")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchSheet sheet;
        QString note;
        // Only the case's first MAC is passed, so the sheet has one device row under the titles.
        ASSERT_TRUE(CreateBatchSheet(c.templ, {c.firstMac}, sheet, note));
        EXPECT_TRUE(note.isEmpty());
        // Row 0 holds the titles.
        EXPECT_EQ(Row(sheet.path, 0), c.titles);
    }
}

TEST(BatchSheetCreate, RowsInListOrderWithEachDevicesOwnStoredWifi)
{
    ASSERT_TRUE(Database().DeleteAllDevices());
    // The stored 2.4 GHz name and key carry blanks and a tab, while the expected row holds "Net-A"
    // and "keyA-2.4", so stored values are trimmed when written to the sheet.
    StoreDevice("02:00:00:00:00:0A", " Net-A ", "keyA-2.4\t", "Net-A-5", "keyA-5g!");
    // A non-ASCII 5 GHz name checks that UTF-8 text reaches the sheet and comes back unchanged.
    StoreDevice("02:00:00:00:00:0B", "Net-B", "keyB-2.4", QString::fromUtf8("网络B").toStdString(),
                "keyB-5g!");
    StoreDevice("02:00:00:00:00:0C", "Net-C", "keyC-2.4", "Net-C-5", "keyC-5g!");
    // The template's bytes are read before the sheet is made, so the comparison at the end can
    // show they were not changed.
    const std::string templateBytes = [] {
        std::ifstream in(Folder().Path() + "ExcelTemplate/Template.xls", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    const DeviceConfigRecord templ = TemplateRecord({{"100", "2"}}, true);
    BatchSheet sheet;
    QString note;
    // The devices are listed B, C, A, unlike the order they were stored in; the rows must follow
    // this list.
    ASSERT_TRUE(CreateBatchSheet(
        templ, {"02:00:00:00:00:0B", "02:00:00:00:00:0C", "02:00:00:00:00:0A"}, sheet, note));
    EXPECT_TRUE(sheet.wirelessColumns);
    // The new sheet lies in ModifyExcel under the program folder, named ExcelFiels followed by six
    // dash-separated digit groups and .xls.
    EXPECT_TRUE(
        QString::fromStdString(sheet.path)
            .contains(QRegularExpression(QStringLiteral(
                "/ModifyExcel/ExcelFiels\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.xls$"))))
        << sheet.path;
    // rfind with position 0 returns 0 only when the path starts with the program folder.
    EXPECT_EQ(sheet.path.rfind(Folder().Path(), 0), 0u);

    // Each row: MAC, the template's WAN name, VLAN ID and PPP account, the device's own stored 5
    // GHz and 2.4 GHz name and key, then the template's loid, passwords and login.
    EXPECT_EQ(Row(sheet.path, 1),
              Texts({"02:00:00:00:00:0B", "WAN1", "100", "user1", "pass1", "网络B", "keyB-5g!",
                     "Net-B", "keyB-2.4", "LOID01", "lpw", "ploam", "admin123"}));
    EXPECT_EQ(Row(sheet.path, 2),
              Texts({"02:00:00:00:00:0C", "WAN1", "100", "user1", "pass1", "Net-C-5", "keyC-5g!",
                     "Net-C", "keyC-2.4", "LOID01", "lpw", "ploam", "admin123"}));
    EXPECT_EQ(Row(sheet.path, 3),
              Texts({"02:00:00:00:00:0A", "WAN1", "100", "user1", "pass1", "Net-A-5", "keyA-5g!",
                     "Net-A", "keyA-2.4", "LOID01", "lpw", "ploam", "admin123"}));
    // No row follows the last device.
    EXPECT_TRUE(Row(sheet.path, 4).empty());

    // Read back with the same layout, one record per row in row order.
    std::vector<DeviceConfigRecord> records;
    // The reader gets the same template and Wi-Fi flag the sheet was made with, so columns are
    // read where they were written.
    ASSERT_TRUE(ReadBatchSheet(sheet.path, templ, sheet.wirelessColumns,
                               {"02:00:00:00:00:0B", "02:00:00:00:00:0C", "02:00:00:00:00:0A"},
                               records, note));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_STREQ(records[0].mac, "02:00:00:00:00:0B");
    EXPECT_STREQ(records[0].ssid5g, "网络B");
    EXPECT_STREQ(records[2].wlanPsk24g, "keyA-2.4");
    EXPECT_STREQ(records[1].vid[0], "100");
    EXPECT_STREQ(records[1].pppPassword[0], "pass1");
    EXPECT_STREQ(records[1].loginPassword, "admin123");
    // The group count comes from the template, while dualBand stays 0 and channelMode empty
    // although the template was dual band with mode "2".
    EXPECT_EQ(records[1].wanCount, 1);
    EXPECT_EQ(records[1].dualBand, 0);
    EXPECT_STREQ(records[1].channelMode[0], "");

    // The template itself is never modified.
    std::ifstream in(Folder().Path() + "ExcelTemplate/Template.xls", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), templateBytes);
}

TEST(BatchSheetCreate, MissingTemplateIsALoadFailureWithThePathSet)
{
    Database();
    const std::string templ = Folder().Path() + "ExcelTemplate/Template.xls";
    const std::string aside = templ + ".aside";
    // The template is moved aside and put back right after the call, before any expectation, so
    // the remaining tests find it again.
    std::filesystem::rename(templ, aside);
    BatchSheet sheet;
    QString note;
    EXPECT_FALSE(CreateBatchSheet(TemplateRecord({}), {"02:00:00:00:00:01"}, sheet, note));
    std::filesystem::rename(aside, templ);
    // The load failure gives the English note; the path is still filled in although no sheet is
    // made.
    EXPECT_EQ(note, QStringLiteral("Failed to load the excel file!"));
    EXPECT_FALSE(sheet.path.empty());
}

TEST(BatchSheetCreate, FromAConfigurationFileToEachDevicesOwnFile)
{
    ASSERT_TRUE(Database().DeleteAllDevices());
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const QString xml =
        QString::fromUtf8(source) + QStringLiteral("/tests/payloads/data/xml/wan.src.xml");
    DeviceConfigRecord templ{};
    // The configuration file gives four WAN groups, which decide the columns below.
    ASSERT_TRUE(ReadConfigXml(xml, templ).opened);
    ASSERT_EQ(templ.wanCount, 4);

    BatchSheet sheet;
    QString note;
    ASSERT_TRUE(CreateBatchSheet(templ, {"02:00:00:00:00:01", "02:00:00:00:00:02"}, sheet, note));
    EXPECT_FALSE(sheet.wirelessColumns);
    // From these titles, group 1 has a VLAN ID only, groups 2 and 3 have VLAN ID and PPP, group 4
    // has neither.
    const std::vector<QString> titles = Row(sheet.path, 0);
    EXPECT_EQ(titles, (std::vector<QString>{
                          QStringLiteral("mac") + kFixed, QStringLiteral("WanName1") + kFixed,
                          QStringLiteral("vid1"), QStringLiteral("WanName2") + kFixed,
                          QStringLiteral("vid2"), QStringLiteral("pppUser2"),
                          QStringLiteral("pppPassword2"), QStringLiteral("WanName3") + kFixed,
                          QStringLiteral("vid3"), QStringLiteral("pppUser3"),
                          QStringLiteral("pppPassword3"), QStringLiteral("WanName4") + kFixed,
                          QStringLiteral("loid"), QStringLiteral("loidPassword"),
                          QStringLiteral("ploamPassword"), QStringLiteral("loginPassword")}));
    // Column 5 of the second device's row is pppUser2, prefilled with the account read from the
    // configuration file.
    EXPECT_EQ(Row(sheet.path, 2)[5], QStringLiteral("olduser2"));

    // The operator gives the second device its own account and both a login.
    {
        Workbook book;
        ASSERT_TRUE(book.Load(sheet.path));
        // Row 2, column 5 is the second device's pppUser2; column 15 is loginPassword for both
        // device rows.
        book.Sheet(0)->WriteText(2, 5, QStringLiteral("device2@isp"));
        book.Sheet(0)->WriteText(1, 15, QStringLiteral("login1"));
        book.Sheet(0)->WriteText(2, 15, QStringLiteral("login2"));
        ASSERT_TRUE(book.Save(sheet.path));
    }
    std::vector<DeviceConfigRecord> records;
    ASSERT_TRUE(ReadBatchSheet(sheet.path, templ, sheet.wirelessColumns, kTwo, records, note));
    // The edited rows must pass the same rules the window applies before anything is written.
    ASSERT_TRUE(ValidateBatchRows(records, templ, sheet.wirelessColumns, note))
        << note.toStdString();
    EXPECT_EQ(records[1].wanCount, 4);
    const QString target = QString::fromStdString(Folder().Path() + "device2.xml");
    // The source file is rewritten for the second device alone, with the Wi-Fi band choice taken
    // from the template.
    ASSERT_TRUE(WriteDeviceConfigXml(xml, target, records[1], templ.dualBand != 0));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // Only the edited group-2 account changes; group 3 keeps "olduser3" from the source file and a
    // VLAN ID of 300 is written.
    EXPECT_TRUE(text.contains("<Value Name=\"pppUser\" Value=\"device2@isp\"/>"));
    EXPECT_TRUE(text.contains("<Value Name=\"pppUser\" Value=\"olduser3\"/>"));
    EXPECT_TRUE(text.contains("<Value Name=\"vid\" Value=\"300\"/>"));
}

// A sheet written by hand: titles, then rows.
std::string WriteSheet(const std::vector<std::vector<QString>>& rows, const std::string& name)
{
    // Every cell is written as text, row 0 being the titles; saving under a name already used
    // replaces that file, which the loops below rely on.
    Workbook book;
    WorkbookSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c)
            sheet.WriteText(static_cast<int>(r), static_cast<int>(c), rows[r][c]);
    }
    const std::string path = Folder().Path() + name;
    EXPECT_TRUE(book.Save(path));
    return path;
}

TEST(BatchSheetRead, WanGroupsCountedFromTheTitles)
{
    // Ten groups, each with VLAN ID and PPP columns.
    DeviceConfigRecord templ{};
    // Ten groups, each with a VLAN ID and mode "2", so each one has VLAN ID and PPP columns.
    for (int k = 0; k < 10; ++k) {
        CopyField(templ.vid[k], "100");
        CopyField(templ.channelMode[k], "2");
    }
    templ.wanCount = 10;
    std::vector<QString> titles{QStringLiteral("mac")};
    std::vector<QString> values{QStringLiteral("02:00:00:00:00:01")};
    // Group k gets the titles WanNamek (fixed), vidk, pppUserk, pppPasswordk and the values Wk,
    // 100+k, uk, pk; for k = 10 that is W10, 110, u10, p10.
    for (int k = 1; k <= 10; ++k) {
        const QString n = QString::number(k);
        titles.insert(titles.end(),
                      {QStringLiteral("WanName") + n + kFixed, QStringLiteral("vid") + n,
                       QStringLiteral("pppUser") + n, QStringLiteral("pppPassword") + n});
        values.insert(values.end(), {QStringLiteral("W") + n, QString::number(100 + k),
                                     QStringLiteral("u") + n, QStringLiteral("p") + n});
    }
    titles.insert(titles.end(), {QStringLiteral("loid"), QStringLiteral("loidPassword"),
                                 QStringLiteral("ploamPassword"), QStringLiteral("loginPassword")});
    values.insert(values.end(), {QStringLiteral("L1"), QStringLiteral("LP1"), QStringLiteral("PL1"),
                                 QStringLiteral("login1")});
    std::vector<DeviceConfigRecord> records;
    QString note;
    ASSERT_TRUE(
        ReadBatchSheet(WriteSheet({titles, values}, "ten.xls"), templ, false, kOne, records, note));
    ASSERT_EQ(records.size(), 1u);
    // The reader counts all ten groups from the titles, beyond the single-digit numbers.
    EXPECT_EQ(records[0].wanCount, 10);
    EXPECT_STREQ(records[0].wanName[9], "W10");
    EXPECT_STREQ(records[0].vid[9], "110");
    EXPECT_STREQ(records[0].pppPassword[9], "p10");
    EXPECT_STREQ(records[0].loid, "L1");
    EXPECT_STREQ(records[0].loginPassword, "login1");

    // "VID1" instead of "vid1" ends the count at 0: loid comes from column 1.
    const DeviceConfigRecord one = TemplateRecord({{"100", "1"}});
    // The group's titles do not match, so no group is counted and the loid block starts right
    // after the MAC.
    const std::string path =
        WriteSheet({{QStringLiteral("mac"), QStringLiteral("WanName1"), QStringLiteral("VID1"),
                     QStringLiteral("loid")},
                    {QStringLiteral("02:00:00:00:00:01"), QStringLiteral("WAN1"),
                     QStringLiteral("100"), QStringLiteral("x")}},
                   "vid-title.xls");
    ASSERT_TRUE(ReadBatchSheet(path, one, false, kOne, records, note));
    EXPECT_EQ(records[0].wanCount, 0);
    EXPECT_STREQ(records[0].loid, "WAN1");
    // loidPassword takes the next column, "100", and the VLAN ID field is left empty.
    EXPECT_STREQ(records[0].loidPassword, "100");
    EXPECT_STREQ(records[0].vid[0], "");
}

// Which row goes to which device, by the MAC in column 0 alone.
TEST(BatchSheetAssign, RowsGoToTheDevicesTheirMacsName)
{
    const std::vector<std::string> macs{"02:00:00:00:00:0A", "02:00:00:00:00:0B",
                                        "02:00:00:00:00:0C"};
    // Numbers rows from 2, the first row under the titles, as the notes count them.
    auto rows = [](std::initializer_list<const char*> texts) {
        std::vector<BatchSheetRow> out;
        int number = 2;
        for (const char* text : texts)
            out.push_back({number++, QString::fromUtf8(text)});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<BatchSheetRow> rows;
        // The sheet row given to each device, in the order of macs; empty when the call refuses.
        std::vector<int> sheetRows;  // per device; empty when refused
        const char* note;
        // Refuse is the default: a row naming an unselected MAC fails the whole call.
        BatchOtherRows other = BatchOtherRows::Refuse;
    };
    // In "shuffled" the rows hold B, C, A at 2, 3, 4, so A gets 4, B 2 and C 3; case, dashes and
    // blanks around a MAC do not matter, and a junk MAC is cut to 20 characters with "..." in the
    // note.
    const std::vector<Case> cases = {
        {"same order",
         rows({"02:00:00:00:00:0A", "02:00:00:00:00:0B", "02:00:00:00:00:0C"}),
         {2, 3, 4},
         ""},
        {"reversed",
         rows({"02:00:00:00:00:0C", "02:00:00:00:00:0B", "02:00:00:00:00:0A"}),
         {4, 3, 2},
         ""},
        {"shuffled",
         rows({"02:00:00:00:00:0B", "02:00:00:00:00:0C", "02:00:00:00:00:0A"}),
         {4, 2, 3},
         ""},
        {"lower case, dashes and blanks",
         rows({" 02-00-00-00-00-0b", "02:00:00:00:00:0a ", "02-00-00-00-00-0C"}),
         {3, 2, 4},
         ""},
        {"rows with gaps between them",
         {{7, QStringLiteral("02:00:00:00:00:0C")},
          {2, QStringLiteral("02:00:00:00:00:0A")},
          {5, QStringLiteral("02:00:00:00:00:0B")}},
         {2, 5, 7},
         ""},
        {"fewer rows than devices",
         rows({"02:00:00:00:00:0A", "02:00:00:00:00:0B"}),
         {},
         "The MAC:02:00:00:00:00:0C has no row in the sheet!"},
        {"no rows at all", {}, {}, "The MAC:02:00:00:00:00:0A has no row in the sheet!"},
        {"more rows than devices",
         rows({"02:00:00:00:00:0A", "02:00:00:00:00:0B", "02:00:00:00:00:0C", "02:00:00:00:00:0D"}),
         {},
         "Row 5: the MAC 02:00:00:00:00:0D is not one of the selected devices!"},
        {"more rows than devices, other rows ignored",
         rows({"02:00:00:00:00:0D", "02:00:00:00:00:0C", "02:00:00:00:00:0B", "02:00:00:00:00:0A"}),
         {5, 4, 3},
         "",
         BatchOtherRows::Ignore},
        {"a MAC edited into junk",
         rows({"02:00:00:00:00:0A", "edited by hand", "02:00:00:00:00:0C"}),
         {},
         "Row 3: the MAC edited by hand is not one of the selected devices!"},
        {"a long junk MAC is shortened in the note",
         rows({std::string(40, 'x').c_str()}),
         {},
         "Row 2: the MAC xxxxxxxxxxxxxxxxxxxx... is not one of the selected devices!"},
        {"a duplicate MAC",
         rows({"02:00:00:00:00:0A", "02:00:00:00:00:0B", "02-00-00-00-00-0a", "02:00:00:00:00:0C"}),
         {},
         "The MAC:02-00-00-00-00-0a is given in rows 2 and 4!"},
        {"a duplicate MAC, other rows ignored",
         rows({"02:00:00:00:00:0D", "02:00:00:00:00:0A", "02:00:00:00:00:0B", "02:00:00:00:00:0C",
               "02:00:00:00:00:0d"}),
         {},
         "The MAC:02:00:00:00:00:0d is given in rows 2 and 6!",
         BatchOtherRows::Ignore},
        {"a row without MAC",
         rows({"02:00:00:00:00:0A", " ", "02:00:00:00:00:0B", "02:00:00:00:00:0C"}),
         {},
         "Row 3 has no MAC!"},
        {"a row without MAC, other rows ignored",
         rows({"02:00:00:00:00:0A", "02:00:00:00:00:0B", "02:00:00:00:00:0C", ""}),
         {},
         "Row 5 has no MAC!",
         BatchOtherRows::Ignore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with one stale entry, so the results show the output is replaced: empty after a
        // refusal, one row per device after success.
        std::vector<BatchSheetRow> assigned(1);
        QString note;
        const bool ok = AssignBatchRowsByMac(macs, c.rows, assigned, note, c.other);
        // Success means every device got a row.
        EXPECT_EQ(ok, c.sheetRows.size() == macs.size());
        EXPECT_EQ(note, QString::fromUtf8(c.note));
        std::vector<int> got;
        for (const BatchSheetRow& row : assigned)
            got.push_back(row.sheetRow);
        EXPECT_EQ(got, c.sheetRows);
    }
}

TEST(BatchSheetRead, ASortedSheetGivesEachDeviceItsOwnRow)
{
    const DeviceConfigRecord templ = TemplateRecord({});
    const std::vector<QString> titles{
        QStringLiteral("mac"), QStringLiteral("loid"), QStringLiteral("loidPassword"),
        QStringLiteral("ploamPassword"), QStringLiteral("loginPassword")};
    // The loginPassword repeats the loid letter so each record can be traced to its row.
    auto row = [](const char* mac, const char* loid) {
        return std::vector<QString>{QString::fromUtf8(mac),
                                    QString::fromUtf8(loid),
                                    {},
                                    {},
                                    QStringLiteral("pw-") + QString::fromUtf8(loid)};
    };
    // Sorted descending in the spreadsheet program, one MAC retyped in lower
    // case, and an emptied row left between.
    const std::string path = WriteSheet({titles,
                                         row("02:00:00:00:00:0C", "C"),
                                         {},
                                         row("02-00-00-00-00-0b", "B"),
                                         row("02:00:00:00:00:0A", "A")},
                                        "sorted.xls");
    const std::vector<std::string> macs{"02:00:00:00:00:0A", "02:00:00:00:00:0B",
                                        "02:00:00:00:00:0C"};
    std::vector<DeviceConfigRecord> records;
    std::vector<int> sheetRows;
    QString note;
    // The optional last pointer receives each device's sheet row.
    ASSERT_TRUE(
        ReadBatchSheet(path, templ, false, macs, records, note, BatchOtherRows::Refuse, &sheetRows))
        << note.toStdString();
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < macs.size(); ++i) {
        // Indexes the string literal to get the letter of the device at i.
        const std::string letter(1, "ABC"[i]);
        EXPECT_EQ(FieldText(records[i].mac), macs[i]);
        EXPECT_EQ(FieldText(records[i].loid), letter);
        EXPECT_EQ(FieldText(records[i].loginPassword), "pw-" + letter);
    }
    // Rows count from 1 with the titles as row 1: A is the fifth row, B the fourth and C the
    // second, and the emptied row 3 is skipped.
    EXPECT_EQ(sheetRows, (std::vector<int>{5, 4, 2}));

    // Two devices of three ticked: the third row names none of them.
    EXPECT_FALSE(ReadBatchSheet(path, templ, false, {macs[0], macs[1]}, records, note));
    EXPECT_EQ(note, QStringLiteral(
                        "Row 2: the MAC 02:00:00:00:00:0C is not one of the selected devices!"));
    // Records read before the refusal are not left behind.
    EXPECT_TRUE(records.empty());
}

// Inserts a FILEPASS record after the workbook's BOF, moving the sheet's
// position with it: what a password-protected workbook looks like to a reader.
QByteArray WithPassword(QByteArray stream)
{
    // filepass is 58 bytes, 10 leading bytes plus 48 filler, so every stream position after the
    // insertion point moves by 58.
    QByteArray filepass("\x2F\x00\x36\x00\x01\x00\x01\x00\x01\x00", 10);
    filepass.append(QByteArray(48, '\x5A'));
    qsizetype at = 0;
    // Each record is a 2-byte type and 2-byte size, both little-endian, then its body; the scan
    // stops when fewer than 4 bytes remain.
    while (at + 4 <= stream.size()) {
        const int type =
            static_cast<uint8_t>(stream[at]) | (static_cast<uint8_t>(stream[at + 1]) << 8);
        const int size =
            static_cast<uint8_t>(stream[at + 2]) | (static_cast<uint8_t>(stream[at + 3]) << 8);
        // Records of this type keep a 4-byte stream position at the start of their body; adding
        // the inserted length keeps it pointing at the same bytes once they shift.
        if (type == 0x0085) {
            uint32_t pos = 0;
            std::memcpy(&pos, stream.constData() + at + 4, 4);
            pos += static_cast<uint32_t>(filepass.size());
            std::memcpy(stream.data() + at + 4, &pos, 4);
        }
        at += 4 + size;
        // The scan stops after the first 0x000A record, so records after it are left untouched.
        if (type == 0x000A)
            break;
    }
    // The bytes are inserted at offset 20, before every position adjusted above.
    stream.insert(20, filepass);
    return stream;
}

// A workbook in the Excel 5.0/95 format (BIFF5): byte strings in LABEL cells,
// in a stream named "Book".
std::string Biff5Workbook(const std::vector<std::vector<std::string>>& rows)
{
    QByteArray out;
    // Appends v as two bytes, low byte first.
    auto u16 = [](QByteArray& b, unsigned v) {
        b.append(static_cast<char>(v & 0xFF));
        b.append(static_cast<char>((v >> 8) & 0xFF));
    };
    // Appends one record: type, body length, then body.
    auto record = [&out, &u16](unsigned type, const QByteArray& body) {
        u16(out, type);
        u16(out, static_cast<unsigned>(body.size()));
        out.append(body);
    };
    QByteArray bof;
    for (unsigned v : {0x0500u, 0x0005u, 0x0DBBu, 0x07CCu})
        u16(bof, v);
    // The same four-value body is written again below, with one byte changed, to open the sheet's
    // part.
    record(0x0809, bof);
    QByteArray codepage;
    u16(codepage, 1252);
    // The codepage record gives 1252, the codepage the label bytes below are written in.
    record(0x0042, codepage);
    // Body of six zero bytes, whose first four are later overwritten with the sheet's position,
    // then the name's length 6 and the name.
    QByteArray boundsheet(6, '\0');
    boundsheet.append('\x06');
    boundsheet.append("Sheet1");
    // Taken before the record is appended: the record's 4-byte head puts its body, and the
    // position field, at this offset.
    const qsizetype positionAt = out.size() + 4;
    record(0x0085, boundsheet);
    record(0x000A, {});
    // The sheet's part starts right after the first 0x000A record; its offset is patched back into
    // the boundsheet body.
    const auto sheetAt = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + positionAt, &sheetAt, 4);
    // Sets the third byte of the BOF body before writing it again for the sheet.
    bof[2] = 0x10;
    record(0x0809, bof);
    QByteArray dims;
    size_t columns = 0;
    // columns is the length of the widest row, written into the dimensions record with the row
    // count.
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    for (unsigned v :
         {0u, static_cast<unsigned>(rows.size()), 0u, static_cast<unsigned>(columns), 0u})
        u16(dims, v);
    record(0x0200, dims);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            // Each cell's record holds row, column, 15 and the byte length, then the bytes
            // appended unchanged.
            QByteArray label;
            for (unsigned v : {static_cast<unsigned>(r), static_cast<unsigned>(c), 15u,
                               static_cast<unsigned>(rows[r][c].size())})
                u16(label, v);
            label.append(rows[r][c].data(), static_cast<qsizetype>(rows[r][c].size()));
            record(0x0204, label);
        }
    }
    record(0x000A, {});
    const std::string path = Folder().Path() + "biff5.xls";
    // The stream is stored under the name "Book" instead of the default.
    EXPECT_TRUE(WriteOle2Workbook(path, out, "Book"));
    return path;
}

TEST(BatchSheetRead, AnExcel95WorkbookIsRead)
{
    const std::string path =
        Biff5Workbook({{"mac", "loid", "loidPassword", "ploamPassword", "loginPassword"},
                       {"02:00:00:00:00:01", "L1", "", "", "first"},
                       {"02:00:00:00:00:02", "L2", "", "", "second"}});
    std::vector<DeviceConfigRecord> records;
    QString note;
    // The reader must take BIFF5 byte strings as well as the sheets the program writes itself.
    ASSERT_TRUE(ReadBatchSheet(path, TemplateRecord({}), false, kTwo, records, note));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[0].loid, "L1");
    EXPECT_STREQ(records[0].loginPassword, "first");
    EXPECT_STREQ(records[1].mac, "02:00:00:00:00:02");
    EXPECT_STREQ(records[1].loginPassword, "second");
}

TEST(BatchSheetRead, BadWorkbooksAreRefusedWithoutACrash)
{
    const DeviceConfigRecord templ = TemplateRecord({{"100", "2"}});
    const std::vector<QString> titles{
        QStringLiteral("mac") + kFixed, QStringLiteral("WanName1") + kFixed,
        QStringLiteral("vid1"),         QStringLiteral("pppUser1"),
        QStringLiteral("pppPassword1"), QStringLiteral("loid"),
        QStringLiteral("loidPassword"), QStringLiteral("ploamPassword"),
        QStringLiteral("loginPassword")};
    // A passing row for the title layout above; loid and its passwords left empty, login "admin".
    auto row = [](const QString& mac) {
        return std::vector<QString>{mac,
                                    QStringLiteral("WAN1"),
                                    QStringLiteral("100"),
                                    QStringLiteral("u"),
                                    QStringLiteral("p"),
                                    {},
                                    {},
                                    {},
                                    QStringLiteral("admin")};
    };
    // The good sheet's bytes are the base for the truncated and damaged copies below.
    const std::string good = WriteSheet({titles, row(QStringLiteral("02:00:00:00:00:01")),
                                         row(QStringLiteral("02:00:00:00:00:02"))},
                                        "good.xls");
    std::ifstream in(good, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // Writes raw bytes under the program folder, for files that are not workbooks.
    auto file = [](const std::string& name, const std::string& content) {
        const std::string path = Folder().Path() + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    // Each entry must be refused with no note; "MAC" in capitals is not taken as the mac title.
    std::vector<std::pair<std::string, std::string>> bad = {
        {"missing file", Folder().Path() + "none.xls"},
        {"empty file", file("empty.xls", {})},
        {"text file", file("text.xls", "mac,loid\n02:00:00:00:00:01,x\n")},
        {"zip workbook renamed",
         file("renamed.xls", std::string("PK\x03\x04\x14\x00", 6) + std::string(600, '\x01'))},
        {"no mac title",
         WriteSheet({{QStringLiteral("MAC")}, row(QStringLiteral("02:00:00:00:00:01"))},
                    "nomac.xls")},
        {"no titles at all",
         WriteSheet({{}, row(QStringLiteral("02:00:00:00:00:01"))}, "notitles.xls")},
    };
    {
        Workbook book;
        ASSERT_TRUE(book.Load(good));
        // The good sheet is rebuilt as a stream, made to look password-protected, then stored as a
        // workbook file.
        QByteArray stream = BuildBiff8Stream({book.Sheet(0)});
        const std::string path = Folder().Path() + "password.xls";
        ASSERT_TRUE(WriteOle2Workbook(path, WithPassword(stream)));
        bad.emplace_back("password-protected", path);
    }
    // Cuts at 0, 100, 512 and 1536 bytes and near the end, so reads stop at different points of
    // the file.
    for (size_t cut : {size_t{0}, size_t{100}, size_t{512}, size_t{1536}, bytes.size() - 512,
                       bytes.size() - 1}) {
        bad.emplace_back("truncated at " + std::to_string(cut),
                         file("cut" + std::to_string(cut) + ".xls", bytes.substr(0, cut)));
    }
    // From byte 512 on, every 97th byte and the byte at half its offset are flipped, giving copies
    // damaged in many places.
    for (size_t at = 512; at < bytes.size(); at += 97) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0xA5);
        damaged[at / 2] = static_cast<char>(damaged[at / 2] ^ 0x5A);
        const std::string path = file("damaged" + std::to_string(at) + ".xls", damaged);
        // Damage may hit bytes no reader looks at; only what is read must belong
        // to its row.
        std::vector<DeviceConfigRecord> records;
        QString note;
        // A damaged copy may still be read; if it is, both devices must get a record, and the call
        // must never crash.
        if (ReadBatchSheet(path, templ, false, kTwo, records, note)) {
            ASSERT_EQ(records.size(), 2u);
        }
    }

    for (const auto& [name, path] : bad) {
        SCOPED_TRACE(name);
        // Starts with one stale record so the check below shows a failed read empties the output.
        std::vector<DeviceConfigRecord> records(1);
        QString note;
        EXPECT_FALSE(ReadBatchSheet(path, templ, false, kTwo, records, note));
        // These failures produce no note.
        EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        EXPECT_TRUE(records.empty());
    }

    // The same sheet whole is read.
    std::vector<DeviceConfigRecord> records;
    QString note;
    // The undamaged file reads, so the refusals above come from the damage alone.
    EXPECT_TRUE(ReadBatchSheet(good, templ, false, kTwo, records, note));
}

TEST(BatchSheetRead, TextsLongerThanTheirFieldsAreRefusedNamingMacAndColumn)
{
    const DeviceConfigRecord templ = TemplateRecord({{"100", "2"}});
    const std::vector<QString> titles{
        QStringLiteral("mac"),          QStringLiteral("WanName1"),
        QStringLiteral("vid1"),         QStringLiteral("pppUser1"),
        QStringLiteral("pppPassword1"), QStringLiteral("ssid_2.4g"),
        QStringLiteral("wlanPsk_2.4g"), QStringLiteral("loid"),
        QStringLiteral("loidPassword"), QStringLiteral("ploamPassword"),
        QStringLiteral("loginPassword")};
    struct Case {
        int column;
        QString text;
        const char* note;
    };
    // UTF-8 bytes are counted, not characters: 17 copies of U+00E9 are 34 bytes, over the Wi-Fi
    // name's 32; 16 of them are 32 bytes, over loid's 31.
    const std::vector<Case> cases = {
        {3, QString(64, QLatin1Char('u')),
         "Row 3: The MAC:02:00:00:00:00:02 pppUser1 is too long: at most 63 bytes!"},
        {5, QString(33, QLatin1Char('s')),
         "Row 3: The MAC:02:00:00:00:00:02 ssid_2.4g is too long: at most 32 bytes!"},
        {5, QString(17, QChar(0x00E9)),
         "Row 3: The MAC:02:00:00:00:00:02 ssid_2.4g is too long: at most 32 bytes!"},
        {6, QString(64, QLatin1Char('k')),
         "Row 3: The MAC:02:00:00:00:00:02 wlanPsk_2.4g is too long: at most 63 bytes!"},
        // 31 bytes fit a 32-byte field; 16 two-byte characters do not.
        {7, QString(16, QChar(0x00E9)),
         "Row 3: The MAC:02:00:00:00:00:02 loid is too long: at most 31 bytes!"},
        {10, QString(10000, QLatin1Char('a')),
         "Row 3: The MAC:02:00:00:00:00:02 loginPassword is too long: at most 31 bytes!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // The first row needs only its MAC and VLAN ID "1"; unset columns read as empty.
        std::vector<QString> first{QStringLiteral("02:00:00:00:00:01"), {}, QStringLiteral("1")};
        std::vector<QString> second{QStringLiteral("02:00:00:00:00:02"), {}, QStringLiteral("1")};
        // Resized to one cell per title so the case's column exists before it is set.
        second.resize(titles.size());
        second[static_cast<size_t>(c.column)] = c.text;
        std::vector<DeviceConfigRecord> records;
        QString note;
        // Each case rewrites long.xls; the second device's row is the sheet's row 3, which the
        // note names.
        EXPECT_FALSE(ReadBatchSheet(WriteSheet({titles, first, second}, "long.xls"), templ, true,
                                    kTwo, records, note));
        EXPECT_EQ(note, QString::fromUtf8(c.note));
        EXPECT_TRUE(records.empty());
    }
    // What fits is read whole: 32 bytes of Wi-Fi name, 31 of LOID.
    std::vector<QString> fits{
        QStringLiteral("02:00:00:00:00:01"), {}, QStringLiteral("1"),          {}, {},
        QString(16, QChar(0x00E9)),          {}, QString(31, QLatin1Char('L'))};
    std::vector<DeviceConfigRecord> records;
    QString note;
    ASSERT_TRUE(
        ReadBatchSheet(WriteSheet({titles, fits}, "fits.xls"), templ, true, kOne, records, note));
    EXPECT_EQ(std::string(records[0].loid), std::string(31, 'L'));
    EXPECT_EQ(QString::fromUtf8(records[0].ssid24g), QString(16, QChar(0x00E9)));
}

TEST(BatchSheetRead, AFullSheetOf65536RowsIsMatchedByMac)
{
    const DeviceConfigRecord templ = TemplateRecord({});
    // Only the mac title is written; with an empty template the reader takes column 4 as
    // loginPassword.
    Workbook book;
    WorkbookSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    sheet.WriteText(0, 0, QStringLiteral("mac"));
    MacAddress base{};
    ASSERT_TRUE(ParseMacText("02:00:00:01:00:00", base));
    // Row r gets MacAfter(base, r) and "pw" with r, so each password names the row it was written
    // to.
    for (int r = 1; r < kBiffMaxRows; ++r) {
        sheet.WriteText(r, 0, QString::fromStdString(MacText(MacAfter(base, r).data())));
        sheet.WriteText(r, 4, QStringLiteral("pw%1").arg(r));
    }
    const std::string path = Folder().Path() + "full.xls";
    ASSERT_TRUE(book.Save(path));
    // One row past the limit makes saving fail; full.xls saved before stays as it was.
    sheet.WriteText(kBiffMaxRows, 0, QStringLiteral("one too many"));
    EXPECT_FALSE(book.Save(Folder().Path() + "over.xls"));

    // The command line's run of a few devices of a whole bench's sheet.
    const std::vector<std::string> macs{MacText(MacAfter(base, 65535).data()),
                                        MacText(MacAfter(base, 3).data())};
    std::vector<DeviceConfigRecord> records;
    QString note;
    // Ignore skips every row whose MAC is not one of the two.
    ASSERT_TRUE(ReadBatchSheet(path, templ, false, macs, records, note, BatchOtherRows::Ignore))
        << note.toStdString();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[0].loginPassword, "pw65535");
    EXPECT_STREQ(records[1].loginPassword, "pw3");
    // The window's selection of the same two refuses the other rows.
    EXPECT_FALSE(ReadBatchSheet(path, templ, false, macs, records, note));
    EXPECT_EQ(note, QStringLiteral("Row 2: the MAC ") +
                        QString::fromStdString(MacText(MacAfter(base, 1).data())) +
                        QStringLiteral(" is not one of the selected devices!"));
}

}  // namespace
}  // namespace kestrune
