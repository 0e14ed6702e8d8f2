// SPDX-License-Identifier: Apache-2.0
// The batch sheet's notes through the Simplified Chinese table: every note
// marked for translation has its line, with the arguments in place; the two
// that stay English do.
#include "BatchSheet.h"
#include "BatchTestSupport.h"
#include "ConfigXml.h"
#include "Language.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrune {
namespace {

TEST(BatchNotesChinese, TranslatedNotesKeepTheirArguments)
{
    // The language data is read from the source tree, so the test needs KESTRUNE_SOURCE_DIR set;
    // without it the assertion ends the test before any table is loaded or any note is produced.
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // Must run before any note is built, because every expected text below is a line of the table
    // chosen by the locale number passed here, read from the data folder under the source tree.
    InitLanguageForLocale(std::string(source) + "/data/", 2052);

    const DeviceConfigRecord good = PassingBatchRecord();
    // One WAN group with VLAN ID "100" and mode "2", plus true for both Wi-Fi bands, so every
    // field the cases break is in the layout and is checked.
    const DeviceConfigRecord templ = TemplateRecord({{"100", "2"}}, true);

    using Set = std::function<void(DeviceConfigRecord&)>;
    // Each case breaks one field of an otherwise passing record; only the start of the note is
    // compared, so the translated rule text after the MAC and field name need not be spelled out.
    const std::vector<std::pair<Set, std::string>> cases = {
        {[](auto& r) { CopyField(r.pppUser[0], ""); }, "MAC:00:1A:2B:3C:4D:5E 的 pppUser1 无效。"},
        {[](auto& r) { CopyField(r.ssid5g, ""); }, "MAC:00:1A:2B:3C:4D:5E 的 ssid_5g 无效。"},
        {[](auto& r) { CopyField(r.ssid24g, ""); }, "MAC:00:1A:2B:3C:4D:5E 的 ssid_2.4g 无效。"},
        {[](auto& r) { CopyField(r.wlanPsk5g, ""); }, "MAC:00:1A:2B:3C:4D:5E 的 wlanPsk_5g 无效。"},
        {[](auto& r) { CopyField(r.wlanPsk24g, ""); },
         "MAC:00:1A:2B:3C:4D:5E 的 wlanPsk_2.4g 无效。"},
        {[](auto& r) {
             // The loid is filled so the password is judged on its own characters; with an empty
             // loid the shorter "set loid first" note would come instead.
             CopyField(r.loid, "L");
             CopyField(r.loidPassword, "!");
         },
         "MAC:00:1A:2B:3C:4D:5E 的 loidPassword 无效。"},
        {[](auto& r) { CopyField(r.loidPassword, "pw"); },
         "MAC:00:1A:2B:3C:4D:5E 设置 loidPassword 前须先设置 loid。"},
        {[](auto& r) { CopyField(r.ploamPassword, "#"); },
         "MAC:00:1A:2B:3C:4D:5E 的 ploamPassword 无效。"},
        {[](auto& r) { CopyField(r.loginPassword, ""); },
         "MAC:00:1A:2B:3C:4D:5E 的 loginPassword 无效。"},
        // Not translated: the VLAN ID and the PPP password.
        {[](auto& r) { CopyField(r.vid[0], "0"); }, "The MAC:00:1A:2B:3C:4D:5E vid1 value:0 is"},
        {[](auto& r) { CopyField(r.pppPassword[0], ""); },
         "The MAC:00:1A:2B:3C:4D:5E pppPassword1 is invalid."},
    };
    for (const auto& [set, start] : cases) {
        SCOPED_TRACE(start);
        // A fresh copy of the passing record for each case, so a field broken in one case cannot
        // fail the next.
        DeviceConfigRecord record = good;
        set(record);
        QString note;
        EXPECT_FALSE(ValidateBatchRows({record}, templ, true, note));
        EXPECT_TRUE(note.startsWith(QString::fromStdString(start))) << note.toStdString();
    }
    // The refusals of rows that name no device, or devices without a row.
    const std::vector<std::string> macs{"02:00:00:00:00:01", "02:00:00:00:00:02"};
    // Each sheet makes AssignBatchRowsByMac refuse against the two MACs; the whole note is
    // compared, so the row numbers and MAC text must land in the right places of the translated
    // line.
    const std::vector<std::pair<std::vector<BatchSheetRow>, const char*>> sheets = {
        {{{2, QStringLiteral("02:00:00:00:00:01")}},
         "MAC:02:00:00:00:00:02 在表格中没有对应的行！"},
        {{{2, QStringLiteral("x")}}, "第 2 行：MAC x 不是所选的设备！"},
        {{{2, QStringLiteral("02:00:00:00:00:01")}, {3, QStringLiteral("02:00:00:00:00:01")}},
         "MAC:02:00:00:00:00:01 在第 2 行和第 3 行重复出现！"},
        {{{2, QString()}}, "第 2 行没有 MAC！"},
    };
    for (const auto& [rows, expected] : sheets) {
        std::vector<BatchSheetRow> assigned;
        QString note;
        EXPECT_FALSE(AssignBatchRowsByMac(macs, rows, assigned, note));
        EXPECT_EQ(note, QString::fromUtf8(expected));
    }
    // The "Row %d: " prefix has its own line, and the %d must survive translation so the row
    // number can be filled in later.
    EXPECT_EQ(Translate(QStringLiteral("Row %d: ")), QStringLiteral("第 %d 行："));
    QString fileNote;
    // /dev/zero is a device, not a regular file, so the check refuses it; the note carries the
    // path as its argument.
    EXPECT_FALSE(CheckConfigFile(QStringLiteral("/dev/zero"), fileNote));
    EXPECT_EQ(fileNote, QStringLiteral("配置文件 /dev/zero 不是不超过 4 MiB 的普通文件！"));
    EXPECT_EQ(Translate(QStringLiteral("Open excel fail!")), QStringLiteral("打开 Excel 失败！"));
    EXPECT_EQ(Translate(QStringLiteral("Failed to load the excel file!")),
              QStringLiteral("加载 Excel 文件失败！"));
}

}  // namespace
}  // namespace kestrune
