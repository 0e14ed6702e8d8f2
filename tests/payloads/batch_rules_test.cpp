// SPDX-License-Identifier: Apache-2.0
#include "BatchRules.h"
#include "BatchSheet.h"
#include "BatchTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrune {
namespace {

// The notes as the operator reads them, for the MAC above.
const char kVid[] =
    "The MAC:00:1A:2B:3C:4D:5E vid1 value:%d is invalid. Please check that the following rules "
    "are met:VLAN ID must be an integer ranging from 1 to 4094!";
// Notes are compared whole, so a changed space, dot or escaped byte in any rule text fails the
// test; the escaped bytes are part of the expected text and must match exactly.
const char kPppUser[] =
    "The MAC:00:1A:2B:3C:4D:5E pppUser1 is invalid. Please check that the following rules are "
    "met:userName must contain 1 to 63 characters, except special characters &`()|\\<>;'\"";
const char kPppPassword[] =
    "The MAC:00:1A:2B:3C:4D:5E pppPassword1 is invalid. Please check that the following rules "
    "are met:must contain 1 to 29 characters, except special characters &`()|\\<>;'\"";
const char kSsid5[] =
    "The MAC:00:1A:2B:3C:4D:5E ssid_5g is invalid. Please check that the following rules are "
    "met:ssid_5G must contain 1 to 32 UTF-8 bytes.except Chinese or empty!";
const char kSsid24[] =
    "The MAC:00:1A:2B:3C:4D:5E ssid_2.4g is invalid. Please check that the following rules are "
    "met:ssid_2.4G must contain 1 to 32 UTF-8 bytes.except Chinese or empty!";
const char kKey5[] =
    "The MAC:00:1A:2B:3C:4D:5E wlanPsk_5g is invalid. Please check that the following rules are "
    "met:wlanPsk_5G must contain 8 to 63 ASCII characters, except special characters \\ ' \" ";
const char kKey24[] =
    "The MAC:00:1A:2B:3C:4D:5E wlanPsk_2.4g is invalid. Please check that the following rules "
    "are met\xEF\xBC\x9AwlanPsk_2.4G must contain 8 to 63 ASCII characters, except special "
    "characters \\ ' \" ";
const char kLoid[] =
    "The MAC:00:1A:2B:3C:4D:5E loidis is invalid. Please check that the following rules are "
    "met\xEF\xBC\x9Aloid contains a maximum of 24 characters, including digits, uppercase and "
    "lowercase letters, and special characters  `~!@#$%^&*()_+-=[]\\{}|;':\"<>,./";
const char kLoidPassword[] =
    "The MAC:00:1A:2B:3C:4D:5E loidPassword is invalid. Please check that the following rules "
    "are met\xEF\xBC\x9Ato enter the loidPassword, you must first enter loid;The 'loidPassword' "
    "support 12 characters, including digits, letters, and special characters.:-_/@;";
// This short note has no rule text; it is given when loidPassword is filled while loid is empty.
const char kLoidFirst[] = "The MAC:00:1A:2B:3C:4D:5E to set loidPassword, you must set loid first.";
const char kPloam[] =
    "The MAC:00:1A:2B:3C:4D:5E ploamPassword is invalid. Please check that the following rules "
    "are met\xEF\xBC\x9AploamPassword must contain 1 to 10 characters, including digits, "
    "letters, and special characters .:-_/@";
const char kLogin[] =
    "The MAC:00:1A:2B:3C:4D:5E loginPassword is invalid. Please check that the following rules "
    "are met\xEF\xBC\x9AloginPassword must contain 1 to 30 ASCII characters without spaces,not "
    "allowed blank space!";

// Builds the VLAN note with the number read from the cell in place of %d; in the cases below "abc"
// and "" both expect Vid(0) and "-5" expects Vid(-5), so a value that is not a number is reported
// as 0.
std::string Vid(int read)
{
    QString text = QString::fromUtf8(kVid);
    // kVid holds one %d, so replacing every occurrence fills just that one.
    return text.replace(QStringLiteral("%d"), QString::number(read)).toStdString();
}

TEST(BatchRules, EveryRuleAtItsBoundaries)
{
    using Set = std::function<void(DeviceConfigRecord&)>;
    // A named edit of a passing record and the exact note it must produce.
    struct Case {
        const char* name;
        Set set;
        std::string note;  // empty: the record passes
    };
    // a32 is the longest passing Wi-Fi name in ASCII; twoByte11 is 11 copies of U+00E9, each two
    // bytes in UTF-8, so 22 bytes, still within 32, while U+4E2D and a full-width comma are
    // refused below.
    const std::string a32(32, 'a');
    const std::string twoByte11 = QString(11, QChar(0x00E9)).toUtf8().toStdString();
    // Cases pair a value just inside each limit with one just outside, e.g. vid 4094 passes and
    // 4095 fails, key 8 passes and 7 fails; "100 " passing shows a trailing blank in the VLAN ID
    // is accepted.
    const std::vector<Case> cases = {
        {"all good", [](auto&) {}, ""},
        {"vid 4095", [](auto& r) { CopyField(r.vid[0], "4095"); }, Vid(4095)},
        {"vid 0", [](auto& r) { CopyField(r.vid[0], "0"); }, Vid(0)},
        {"vid abc", [](auto& r) { CopyField(r.vid[0], "abc"); }, Vid(0)},
        {"vid empty", [](auto& r) { CopyField(r.vid[0], ""); }, Vid(0)},
        {"vid 4094", [](auto& r) { CopyField(r.vid[0], "4094"); }, ""},
        {"vid 1", [](auto& r) { CopyField(r.vid[0], "1"); }, ""},
        {"vid 100 with a trailing space", [](auto& r) { CopyField(r.vid[0], "100 "); }, ""},
        {"vid -5", [](auto& r) { CopyField(r.vid[0], "-5"); }, Vid(-5)},
        {"ppp user empty", [](auto& r) { CopyField(r.pppUser[0], ""); }, kPppUser},
        {"ppp user 63", [](auto& r) { CopyField(r.pppUser[0], std::string(63, 'u')); }, ""},
        {"ppp user with &", [](auto& r) { CopyField(r.pppUser[0], "a&b"); }, kPppUser},
        {"ppp user Chinese", [](auto& r) { CopyField(r.pppUser[0], "用户"); }, ""},
        {"ppp password 29", [](auto& r) { CopyField(r.pppPassword[0], std::string(29, 'p')); }, ""},
        {"ppp password 30", [](auto& r) { CopyField(r.pppPassword[0], std::string(30, 'p')); },
         kPppPassword},
        {"ppp password with |", [](auto& r) { CopyField(r.pppPassword[0], "a|b"); }, kPppPassword},
        {"ssid 32 ASCII", [&](auto& r) { CopyField(r.ssid24g, a32); }, ""},
        {"ssid 11 two-byte characters", [&](auto& r) { CopyField(r.ssid24g, twoByte11); }, ""},
        {"ssid with a space", [](auto& r) { CopyField(r.ssid24g, "my net"); }, kSsid24},
        {"ssid with U+4E2D", [](auto& r) { CopyField(r.ssid24g, "net中"); }, kSsid24},
        {"ssid with a full-width comma", [](auto& r) { CopyField(r.ssid24g, "a，b"); }, kSsid24},
        {"ssid empty", [](auto& r) { CopyField(r.ssid24g, ""); }, kSsid24},
        {"5 GHz ssid checked first",
         [](auto& r) {
             // Both names are broken but the note is about the 5 GHz one, so the 5 GHz name is
             // checked before the 2.4 GHz name and checking stops at the first failure.
             CopyField(r.ssid5g, "a b");
             CopyField(r.ssid24g, "c d");
         },
         kSsid5},
        {"key 7", [](auto& r) { CopyField(r.wlanPsk24g, "1234567"); }, kKey24},
        {"key 8", [](auto& r) { CopyField(r.wlanPsk24g, "12345678"); }, ""},
        {"key 63", [](auto& r) { CopyField(r.wlanPsk24g, std::string(63, 'k')); }, ""},
        {"key with a non-ASCII letter", [](auto& r) { CopyField(r.wlanPsk24g, "passwörd"); },
         kKey24},
        {"key with a backslash", [](auto& r) { CopyField(r.wlanPsk5g, "pass\\word"); }, kKey5},
        {"names before keys",
         [](auto& r) {
             // The 5 GHz key is too short, yet the note concerns the empty 2.4 GHz name, so both
             // names are checked before either key.
             CopyField(r.wlanPsk5g, "short");
             CopyField(r.ssid24g, "");
         },
         kSsid24},
        {"loid 24", [](auto& r) { CopyField(r.loid, std::string(24, 'L')); }, ""},
        {"loid 25", [](auto& r) { CopyField(r.loid, std::string(25, 'L')); }, kLoid},
        {"loid with ?", [](auto& r) { CopyField(r.loid, "ab?c"); }, kLoid},
        {"loid with a space", [](auto& r) { CopyField(r.loid, "ab c"); }, kLoid},
        {"loid with symbols", [](auto& r) { CopyField(r.loid, "~!@#$%^&*()_+-=[]"); }, ""},
        {"loid and password",
         [](auto& r) {
             // With loid filled, an 11-character password made only of the allowed symbols .:-_/@
             // and letters passes.
             CopyField(r.loid, "L1");
             CopyField(r.loidPassword, "a-b.c/d:e@_");
         },
         ""},
        {"loid password 13",
         [](auto& r) {
             // Thirteen characters, one more than the 12 the rule allows.
             CopyField(r.loid, "L1");
             CopyField(r.loidPassword, std::string(13, 'p'));
         },
         kLoidPassword},
        {"loid password with !",
         [](auto& r) {
             CopyField(r.loid, "L1");
             // The loid is set so the refusal comes from the "!" character, not from a missing
             // loid.
             CopyField(r.loidPassword, "pw!");
         },
         kLoidPassword},
        {"loid password without loid", [](auto& r) { CopyField(r.loidPassword, "pw"); },
         kLoidFirst},
        {"both empty",
         [](auto& r) {
             // Neither field is required: both empty pass, unlike an empty loginPassword.
             CopyField(r.loid, "");
             CopyField(r.loidPassword, "");
         },
         ""},
        {"ploam empty", [](auto& r) { CopyField(r.ploamPassword, ""); }, ""},
        {"ploam 10", [](auto& r) { CopyField(r.ploamPassword, "0123456789"); }, ""},
        {"ploam 11", [](auto& r) { CopyField(r.ploamPassword, "0123456789A"); }, kPloam},
        {"ploam with #", [](auto& r) { CopyField(r.ploamPassword, "a#"); }, kPloam},
        {"login empty", [](auto& r) { CopyField(r.loginPassword, ""); }, kLogin},
        {"login with a space", [](auto& r) { CopyField(r.loginPassword, "ad min"); }, kLogin},
        {"login 30", [](auto& r) { CopyField(r.loginPassword, std::string(30, 'x')); }, ""},
        {"login 31", [](auto& r) { CopyField(r.loginPassword, std::string(31, 'x')); }, kLogin},
        {"login non-ASCII", [](auto& r) { CopyField(r.loginPassword, "pässword"); }, kLogin},
    };
    // One WAN group with VLAN ID and PPP, and both bands, so every rule in the cases applies.
    DeviceConfigRecord templ = TemplateRecord({{"100", "2"}}, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh passing record, so only its own edit can make it fail.
        DeviceConfigRecord record = PassingBatchRecord();
        c.set(record);
        QString note;
        // The result must be false exactly when a note is expected, and a passing record leaves
        // the note empty.
        EXPECT_EQ(ValidateBatchRows({record}, templ, true, note), c.note.empty());
        EXPECT_EQ(note.toStdString(), c.note);
    }
}

TEST(BatchRules, LayoutDecidesWhatIsChecked)
{
    DeviceConfigRecord record = PassingBatchRecord();
    // The record breaks VLAN ID, PPP user and both Wi-Fi names; which of these fails depends only
    // on the template and the Wi-Fi flag.
    CopyField(record.vid[0], "0");
    CopyField(record.pppUser[0], "");
    CopyField(record.ssid5g, "");
    CopyField(record.ssid24g, "");
    QString note;
    // No VLAN ID or PPP in the template, no Wi-Fi columns: nothing of them is checked.
    EXPECT_TRUE(ValidateBatchRows({record}, TemplateRecord({{"0", "1"}}), false, note));
    // Single band: only the 2.4 GHz values are checked.
    CopyField(record.ssid24g, "Net24");
    // With the 2.4 GHz name fixed, a single-band template passes although the 5 GHz name is empty,
    // while the dual-band template refuses on that 5 GHz name.
    EXPECT_TRUE(ValidateBatchRows({record}, TemplateRecord({{"0", "1"}}, false), true, note));
    EXPECT_FALSE(ValidateBatchRows({record}, TemplateRecord({{"0", "1"}}, true), true, note));
    EXPECT_EQ(note.toStdString(), kSsid5);
    // A record with fewer WAN groups than the template is checked for those it has.
    record.wanCount = 0;
    // With wanCount 0 the record's VLAN ID "0" and empty PPP user are skipped, though the
    // template's group would check them.
    EXPECT_TRUE(ValidateBatchRows({record}, TemplateRecord({{"100", "2"}}), false, note));
}

TEST(BatchRules, FirstFailingRowStopsTheCheck)
{
    DeviceConfigRecord first = PassingBatchRecord();
    DeviceConfigRecord second = PassingBatchRecord();
    // Distinct MACs let the note show which row failed.
    CopyField(second.mac, "AA:AA:AA:AA:AA:02");
    CopyField(second.loginPassword, "");
    DeviceConfigRecord third = PassingBatchRecord();
    CopyField(third.mac, "AA:AA:AA:AA:AA:03");
    CopyField(third.vid[0], "0");
    QString note;
    // The second and third rows both fail; the note names only the second's loginPassword, so the
    // third is never checked.
    EXPECT_FALSE(ValidateBatchRows({first, second, third}, TemplateRecord({{"100", "2"}}, true),
                                   true, note));
    EXPECT_TRUE(note.startsWith(QStringLiteral("The MAC:AA:AA:AA:AA:AA:02 loginPassword")))
        << note.toStdString();
    // The note still holds the earlier failure when this call starts, so an empty list passing
    // with an empty note shows the note is cleared on success.
    EXPECT_TRUE(ValidateBatchRows({}, TemplateRecord({}), true, note));
    EXPECT_TRUE(note.isEmpty());
}

TEST(BatchRules, FormatNoteFillsArgumentsInOrder)
{
    // Each %s or %d takes the next argument in order, while %% gives a literal percent without
    // taking one: "c%%d" becomes "c%d" and Y fills the final %s.
    EXPECT_EQ(FormatNote(QStringLiteral("a%sb%dc%%d%s"),
                         {QStringLiteral("X"), QStringLiteral("7"), QStringLiteral("Y")}),
              QStringLiteral("aXb7c%dY"));
    // A placeholder with no argument left is replaced by nothing, so "%s %s" with one argument
    // gives "only ".
    EXPECT_EQ(FormatNote(QStringLiteral("%s %s"), {QStringLiteral("only")}),
              QStringLiteral("only "));
}

}  // namespace
}  // namespace kestrune
