// The batch sheet's notes through the Simplified Chinese table: every note
// marked for translation has its line, with the arguments in place; the two
// that stay English do.
#include "BatchSheet.h"
#include "BatchTestSupport.h"
#include "Language.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrune {
namespace {

TEST(BatchNotesChinese, TranslatedNotesKeepTheirArguments)
{
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    InitLanguageForLocale(std::string(source) + "/data/", 2052);

    const DeviceConfigRecord good = PassingBatchRecord();
    const DeviceConfigRecord templ = TemplateRecord({{"100", "2"}}, true);

    using Set = std::function<void(DeviceConfigRecord&)>;
    const std::vector<std::pair<Set, std::string>> cases = {
        {[](auto& r) { CopyField(r.pppUser[0], ""); }, "MAC:00:1A:2B:3C:4D:5E 的 pppUser1 无效。"},
        {[](auto& r) { CopyField(r.ssid5g, ""); }, "MAC:00:1A:2B:3C:4D:5E 的 ssid_5g 无效。"},
        {[](auto& r) { CopyField(r.ssid24g, ""); }, "MAC:00:1A:2B:3C:4D:5E 的 ssid_2.4g 无效。"},
        {[](auto& r) { CopyField(r.wlanPsk5g, ""); }, "MAC:00:1A:2B:3C:4D:5E 的 wlanPsk_5g 无效。"},
        {[](auto& r) { CopyField(r.wlanPsk24g, ""); },
         "MAC:00:1A:2B:3C:4D:5E 的 wlanPsk_2.4g 无效。"},
        {[](auto& r) {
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
        DeviceConfigRecord record = good;
        set(record);
        QString note;
        EXPECT_FALSE(ValidateBatchRows({record}, templ, true, note));
        EXPECT_TRUE(note.startsWith(QString::fromStdString(start))) << note.toStdString();
    }
    EXPECT_EQ(Translate(QStringLiteral("Open excel fail!")), QStringLiteral("打开 Excel 失败！"));
    EXPECT_EQ(Translate(QStringLiteral("Failed to load the excel file!")),
              QStringLiteral("加载 Excel 文件失败！"));
}

}  // namespace
}  // namespace kestrune
