// SPDX-License-Identifier: Apache-2.0
// The configuration file: reading the template values, the per-device
// rewrite against golden files, a realistic export rewritten for many
// devices, the per-device path and what happens when files fail.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "ConfigXml.h"
#include "PayloadTestSupport.h"
#include "ProgramFolder.h"

using namespace kestrune;
using namespace kestrune::payloadtest;

namespace {

// Names one golden case: a source file, a record file and the expected output, all relative to the
// xml/ data folder that the loop below prefixes.
struct Golden {
    const char* source;
    const char* record;
    const char* expected;
};

// Each test gets its own QTemporaryDir, removed with the fixture, so paths from Temp never collide
// between tests.
class ConfigXmlTest : public ::testing::Test {
protected:
    std::string Temp(const std::string& name) const
    {
        return dir.path().toStdString() + "/" + name;
    }
    // Rewrites source with a record as the dialog does: dualBand from the
    // template read out of the same file.
    std::string Rewrite(const std::string& source, const DeviceConfigRecord& record)
    {
        // The template is read from the same source so that the dualBand flag passed to the writer
        // matches what the file itself declares; the output always goes to out.xml, so each call
        // overwrites the last.
        DeviceConfigRecord templ{};
        EXPECT_TRUE(ReadConfigXml(Q(source), templ).opened);
        const std::string target = Temp("out.xml");
        EXPECT_TRUE(WriteDeviceConfigXml(Q(source), Q(target), record, templ.dualBand != 0));
        return ReadBytes(target);
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ConfigXmlTest, RewriteMatchesGoldenFiles)
{
    // The wan_zero case expects the source file itself, so with wanCount 0 the output must be
    // byte-identical to the input.
    const Golden cases[] = {
        {"common.src.xml", "common.record", "common.expected.xml"},
        {"dual_band.src.xml", "dual_band.record", "dual_band.expected.xml"},
        {"single_band.src.xml", "single_band.record", "single_band.expected.xml"},
        {"wan.src.xml", "wan.record", "wan.expected.xml"},
        // wanCount 0: no vid, pppUser or pppPasswd line is touched.
        {"wan.src.xml", "wan_zero.record", "wan.src.xml"},
        {"empty.src.xml", "empty.record", "empty.expected.xml"},
        {"no_final_eol.src.xml", "no_final_eol.record", "no_final_eol.expected.xml"},
        {"lf_source.src.xml", "lf_source.record", "lf_source.expected.xml"},
        {"bom.src.xml", "bom.record", "bom.expected.xml"},
        // Every XML special character, and a value that tries to add a key.
        {"common.src.xml", "escaped.record", "escaped.expected.xml"},
    };
    for (const Golden& golden : cases) {
        const std::string source = DataPath(std::string("xml/") + golden.source);
        const DeviceConfigRecord record = LoadRecord(DataPath(std::string("xml/") + golden.record));
        bool exists = false;
        // The existence flag is needed because a missing golden file would otherwise read as an
        // empty string, and the comparison would fail with a confusing diff rather than naming the
        // file.
        const std::string expected =
            ReadBytes(DataPath(std::string("xml/") + golden.expected), &exists);
        ASSERT_TRUE(exists) << golden.expected;
        EXPECT_EQ(expected, Rewrite(source, record)) << golden.source << " with " << golden.record;
    }
}

// What the operator typed, with XML's special characters, quotes and control
// characters, is what an XML parser reads back from the device's file, and
// what the template reader takes from it again.
TEST_F(ConfigXmlTest, ValuesReadBackExactlyAsTyped)
{
    // Its own values in entities: the template holds them as the device reads them.
    const std::string source = DataPath("xml/escaped.src.xml");
    // The source holds values as entities; the checks below show the reader decodes them, for
    // example to "old&loid" and "user<1>".
    DeviceConfigRecord record{};
    ASSERT_TRUE(ReadConfigXml(Q(source), record).opened);
    EXPECT_EQ(std::string(RecordText(record.loid)), "old&loid");
    EXPECT_EQ(std::string(RecordText(record.ploamPassword)), "&A");
    EXPECT_EQ(std::string(RecordText(record.pppUser[0])), "user<1>");
    // Written back unchanged, never escaped twice.
    const std::string same = Rewrite(source, record);
    EXPECT_NE(same.find("Value=\"old&amp;loid\""), std::string::npos) << same;
    EXPECT_NE(same.find("Value=\"user&lt;1&gt;\""), std::string::npos) << same;
    EXPECT_NE(same.find("Value=\"&amp;A\""), std::string::npos) << same;
    // Index order matters: entries 0 to 4 are stored into loid, loidPassword, loginPassword,
    // ploamPassword and pppUser[0] below, and are checked back by key name.
    const std::vector<std::pair<const char*, std::string>> typed = {
        {"LOID_OLD", "Cafe&Bar <x> \"q\" 'a'"},
        {"LOID_PASSWD_OLD", "&amp;&#38;&"},
        {"SUSER_PASSWORD", "a\"/><Value Name=\"X\" Value=\"1"},
        {"GPON_PLOAM_PASSWD", "tab\there\nline\r"},
        {"pppUser", "\xE5\xAE\xB6&\xE7\xBD\x91"},
    };
    SetRecordText(record.loid, typed[0].second);
    SetRecordText(record.loidPassword, typed[1].second);
    SetRecordText(record.loginPassword, typed[2].second);
    SetRecordText(record.ploamPassword, typed[3].second);
    SetRecordText(record.pppUser[0], typed[4].second);
    const std::string written = Rewrite(source, record);

    // Maps each Name attribute to every Value attribute seen with it, in document order; front()
    // later takes the first occurrence.
    std::map<std::string, std::vector<std::string>> parsed;
    QXmlStreamReader xml(QByteArray::fromStdString(written));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QStringLiteral("Value"))
            parsed[xml.attributes().value(QStringLiteral("Name")).toString().toStdString()]
                .push_back(
                    xml.attributes().value(QStringLiteral("Value")).toString().toStdString());
    }
    // The written file must parse without error; a raw quote or '<' left unescaped in any typed
    // value would surface here or in the checks after it.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The SUSER_PASSWORD value closes the attribute and opens a new element named X; if quotes and
    // '<' were written raw, the parser would see that element.
    EXPECT_EQ(parsed.count("X"), 0u) << "a value added a key";
    for (const auto& [key, value] : typed) {
        ASSERT_FALSE(parsed[key].empty()) << key;
        EXPECT_EQ(parsed[key].front(), value) << key;
    }
    // The line-by-line rewrite: one line per element, as before.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'),
              std::count_if(written.begin(), written.end(), [](char c) { return c == '\r'; }));

    // The written file as the next template: the same values again.
    const std::string again = Temp("again.xml");
    // Feeds the written file back as a template: entries 1 to 4 must come back exactly as typed
    // after one full write and read round trip.
    WriteBytes(again, written);
    DeviceConfigRecord templ{};
    ASSERT_TRUE(ReadConfigXml(Q(again), templ).opened);
    EXPECT_EQ(std::string(RecordText(templ.loidPassword)), typed[1].second);
    EXPECT_EQ(std::string(RecordText(templ.loginPassword)), typed[2].second);
    EXPECT_EQ(std::string(RecordText(templ.ploamPassword)), typed[3].second);
    EXPECT_EQ(std::string(RecordText(templ.pppUser[0])), typed[4].second);
}

// Only a regular file of at most 4 MiB is a configuration file; the rest is
// refused from its directory entry, before it is opened or copied.
TEST_F(ConfigXmlTest, OnlyRegularFilesOfAtMost4MiBAreConfigurationFiles)
{
    const std::string fits = Temp("fits.xml"), over = Temp("over.xml"), fifo = Temp("fifo.xml"),
                      huge = Temp("huge.xml"), toHuge = Temp("to-huge.xml"),
                      toFits = Temp("to-fits.xml");
    // These two sizes sit exactly on the limit: 4 MiB is taken and one byte more is refused.
    WriteBytes(fits, std::string(4 * 1024 * 1024, 'x'));
    WriteBytes(over, std::string(4 * 1024 * 1024 + 1, 'x'));
    WriteBytes(huge, "<");
    // 2 << 30 is 2 GiB; the sparse file uses almost no disk yet reports that size, so refusing it
    // shows the size is judged from the directory entry, not by reading.
    std::filesystem::resize_file(huge, std::uintmax_t{2} << 30);  // sparse
    // The links are followed: the link to fits is taken and the link to huge is refused, so the
    // check applies to the target.
    std::filesystem::create_symlink(huge, toHuge);
    std::filesystem::create_symlink(fits, toFits);
    // A FIFO with no writer would block any reader that opens it, so it must be refused before
    // opening.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    struct Case {
        std::string path;
        bool taken;
    };
    // Besides size, every kind of non-regular entry is refused: a FIFO, a character device, a
    // directory and a missing path.
    const Case cases[] = {
        {fits, true},
        {toFits, true},
        {over, false},
        {huge, false},
        {toHuge, false},
        {fifo, false},
        {"/dev/zero", false},
        {dir.path().toStdString(), false},
        {Temp("missing.xml"), false},
    };
    for (const Case& c : cases) {
        QString note;
        EXPECT_EQ(CheckConfigFile(Q(c.path), note), c.taken) << c.path;
        // An accepted file leaves the note empty; a refused one gets the message with its own path
        // filled in.
        EXPECT_EQ(note, c.taken ? QString()
                                : QStringLiteral("The configuration file %1 is not a regular file "
                                                 "of at most 4 MiB!")
                                      .arg(Q(c.path)))
            << c.path;
    }
    // The reader itself never opens a FIFO (it would wait for a writer).
    DeviceConfigRecord record{};
    // The reader makes its own refusal, so it reports opened false rather than waiting forever.
    EXPECT_FALSE(ReadConfigXml(Q(fifo), record).opened);
}

TEST_F(ConfigXmlTest, ReaderTakesTemplateValuesBandsAndWanInstances)
{
    // The fields map uses names that FieldOf resolves; the wanN names count instances from 1, so
    // four of them go with wanCount 4.
    struct Expected {
        const char* source;
        int dualBand, wanCount;
        std::map<std::string, std::string> fields;
    };
    const Expected cases[] = {
        // The template takes the _OLD lines; a value ends at the first "/>.
        {"xml/common.src.xml",
         0,
         0,
         {{"loid", "older"},
          {"loidPassword", "pwold"},
          {"loginPassword", "admin"},
          {"ploamPassword", "a"}}},
        {"xml/dual_band.src.xml", 1, 0, {}},
        {"xml/single_band.src.xml", 0, 0, {}},
        {"xml/empty.src.xml", 0, 0, {}},
        {"xml/wan.src.xml",
         0,
         4,
         {{"wan1.name", "1_TR069_R_VID_46"},
          {"wan1.vid", "46"},
          {"wan1.pppUser", ""},
          {"wan2.pppUser", "olduser2"},
          {"wan2.pppPassword", "oldpw2"},
          {"wan3.vid", "300"},
          {"wan4.name", "4_OTHER_B_VID_"},
          {"wan4.pppPassword", "oldpw4"}}},
        {"realistic.xml",
         1,
         3,
         {{"loid", "loid-old"},
          {"loidPassword", "loidpw-old"},
          {"ploamPassword", "1234567890"},
          {"loginPassword", "admin"},
          {"wan2.name", "2_INTERNET_R_VID_41"},
          {"wan2.pppUser", "broadband@isp"},
          {"wan3.vid", "45"}}},
    };
    for (const Expected& e : cases) {
        DeviceConfigRecord record;
        // Filling the record with 0x5A bytes first shows the reader clears every field itself; for
        // example mac must read as empty although no file sets it.
        std::memset(&record, 0x5A, sizeof record);
        const ConfigXmlReadResult result = ReadConfigXml(Q(DataPath(e.source)), record);
        EXPECT_TRUE(result.opened) << e.source;
        // An empty overlongKey means no value in these files was too long for its field.
        EXPECT_EQ("", result.overlongKey) << e.source;
        EXPECT_EQ(e.dualBand, record.dualBand) << e.source;
        EXPECT_EQ(e.wanCount, record.wanCount) << e.source;
        EXPECT_EQ("", std::string(RecordText(record.mac))) << e.source;
        for (const auto& [field, value] : e.fields)
            EXPECT_EQ(value, FieldOf(record, field)) << e.source << " " << field;
    }
    DeviceConfigRecord wan{};
    ReadConfigXml(Q(DataPath("xml/wan.src.xml")), wan);
    // channelMode is indexed from 0 here: [1] is the second instance, with "2", and [3] is the
    // fourth, with "0".
    EXPECT_STREQ("2", wan.channelMode[1]);
    EXPECT_STREQ("0", wan.channelMode[3]);
}

TEST_F(ConfigXmlTest, ReaderFailsOnlyWhenTheFileCannotBeOpened)
{
    DeviceConfigRecord record;
    std::memset(&record, 0x5A, sizeof record);
    const ConfigXmlReadResult missing = ReadConfigXml(Q(Temp("missing.xml")), record);
    EXPECT_FALSE(missing.opened);
    const DeviceConfigRecord cleared{};
    // Even when the open fails, the record is left equal to a value-initialized one, with none of
    // the 0x5A fill remaining.
    EXPECT_EQ(0, std::memcmp(&cleared, &record, sizeof record));
    EXPECT_FALSE(ReadConfigXml(dir.path(), record).opened);  // a folder

    // Value=" never closed: an empty value, not an error.
    WriteBytes(Temp("open.xml"),
               "<Value Name=\"LOID_OLD\" Value=\"abc\">\r\n"
               "<Value Name=\"SUSER_PASSWORD\" Value=\"");
    // The LOID_OLD line ends in "> rather than "/>, so it has no terminator and reads as empty,
    // just like the SUSER_PASSWORD line cut off after Value=".
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_TRUE(ReadConfigXml(Q(Temp("open.xml")), record).opened);
    EXPECT_STREQ("", record.loid);
    EXPECT_STREQ("", record.loginPassword);
}

TEST_F(ConfigXmlTest, ValuesTooLongForTheirFieldAreCutWholeAndNamed)
{
    // Eleven three-byte characters make 33 bytes; the field keeps at most 31 bytes before its
    // terminator, and 31 would split a character, so 30 bytes remain.
    const std::string han11 = [] {
        std::string text;
        for (int i = 0; i < 11; ++i)
            text += "\xE5\x85\x89";  // 3 bytes each: 33 bytes for a 32-byte field
        return text;
    }();
    // 31 bytes is the most a 32-byte field holds, so this value fits exactly and is not reported
    // as too long.
    const std::string fits31(31, 'f');
    // 64 bytes: 63 usable bytes would cut the two-byte character in half, so only the 62 'u' bytes
    // remain.
    const std::string longUser = std::string(62, 'u') + "\xC3\xBC";  // 64 bytes for 64
    WriteBytes(Temp("long.xml"),
               "<Value Name=\"GPON_PLOAM_PASSWD\" Value=\"" + fits31 + "\"/>\r\n" +
                   "<Value Name=\"LOID_OLD\" Value=\"" + han11 + "\"/>\r\n" +
                   "<Dir Name=\"ATM_VC_TBL\">\r\n<Value Name=\"pppUser\" Value=\"" + longUser +
                   "\"/>\r\n<Value Name=\"ChannelMode\" Value=\"123456789\"/>\r\n");
    DeviceConfigRecord record{};
    const ConfigXmlReadResult result = ReadConfigXml(Q(Temp("long.xml")), record);
    EXPECT_TRUE(result.opened);
    // pppUser also overflows later in the file, but only the first key that did not fit is
    // reported.
    EXPECT_EQ("LOID_OLD", result.overlongKey);  // the first one that did not fit
    EXPECT_EQ(fits31, record.ploamPassword);
    EXPECT_EQ(han11.substr(0, 30), record.loid);  // ten whole characters
    EXPECT_EQ(std::string(62, 'u'), record.pppUser[0]);
    // "123456789" is cut to seven bytes, consistent with an eight-byte field that keeps one byte
    // for the terminator.
    EXPECT_STREQ("1234567", record.channelMode[0]);
    // A single ATM_VC_TBL block counts as one WAN instance.
    EXPECT_EQ(1, record.wanCount);
    EXPECT_NE(-1, ConfigValueTooLongNote(result.overlongKey).indexOf(QStringLiteral("LOID_OLD")));
}

TEST(RecordText, CutsOnlyAtCharacterBoundaries)
{
    struct Case {
        size_t width;
        std::string value, stored;
        bool fits;
    };
    // A field of width W keeps at most W-1 bytes. For example, width 4 with "ab" followed by the
    // three-byte euro sign needs 5 bytes; a cut at 3 would split the sign, so only "ab" is kept.
    // Invalid UTF-8 is cut at plain byte positions, and width 1 leaves room only for the
    // terminator.
    const Case cases[] = {
        {4, "abc", "abc", true},
        {4, "abcd", "abc", false},
        {4, "ab\xE2\x82\xAC", "ab", false},  // euro sign, 3 bytes
        {6, "ab\xE2\x82\xAC", "ab\xE2\x82\xAC", true},
        {6, "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80", true},  // 4-byte sequence
        {5, "ab\xF0\x9F\x98\x80", "ab", false},
        {3, "\xFF\xFE\xFD", "\xFF\xFE", false},  // not UTF-8: cut as bytes
        {1, "x", "", false},
        {8, "", "", true},
    };
    for (const Case& c : cases) {
        char field[8];
        // Filling with 'Z' exposes any byte the setter leaves behind; the loop below requires
        // every byte from the end of the text to the width to be zero.
        std::memset(field, 'Z', sizeof field);
        EXPECT_EQ(c.fits, SetRecordText(field, c.width, c.value)) << c.value;
        EXPECT_EQ(c.stored, std::string(RecordText(field, c.width))) << c.value;
        for (size_t i = c.stored.size(); i < c.width; ++i)
            EXPECT_EQ('\0', field[i]) << c.value;
    }
    const char full[4] = {'a', 'b', 'c', 'd'};
    // A field with no terminator is read only up to its width, giving all four bytes.
    EXPECT_EQ("abcd", RecordText(full, 4));  // an unterminated field
}

// More than ten WAN instances: the reader keeps ten, the rewrite leaves the
// rest as they are.
TEST_F(ConfigXmlTest, InstancesBeyondTheTenthPassThrough)
{
    std::string text;
    // Each block is five lines (Dir, WanName, vid, ChannelMode, /Dir), so twelve blocks give 60
    // lines, and instance k's vid sits on line k*5+2.
    for (int k = 1; k <= 12; ++k) {
        const std::string n = std::to_string(k);
        text += "<Dir Name=\"ATM_VC_TBL\">\r\n  <Value Name=\"WanName\" Value=\"wan" + n +
                "\"/>\r\n  <Value Name=\"vid\" Value=\"" + n + "\"/>\r\n" +
                "  <Value Name=\"ChannelMode\" Value=\"1\"/>\r\n</Dir>\r\n";
    }
    WriteBytes(Temp("twelve.xml"), text);
    DeviceConfigRecord templ;
    std::memset(&templ, 0x5A, sizeof templ);
    ASSERT_TRUE(ReadConfigXml(Q(Temp("twelve.xml")), templ).opened);
    EXPECT_EQ(10, templ.wanCount);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ("wan" + std::to_string(k + 1), std::string(templ.wanName[k]));

    // The record gives new vids to all ten instances the reader keeps; instances 11 and 12 must
    // come out as they were.
    DeviceConfigRecord record{};
    record.wanCount = 10;
    for (int k = 0; k < 10; ++k)
        SetRecordText(record.vid[k], "new" + std::to_string(k + 1));
    const std::vector<std::string> out = CrLfLines(Rewrite(Temp("twelve.xml"), record));
    ASSERT_EQ(60u, out.size());
    for (int k = 0; k < 12; ++k) {
        const std::string n = std::to_string(k + 1);
        EXPECT_EQ(k < 10 ? "  <Value Name=\"vid\" Value=\"new" + n + "\"/>"
                         : "  <Value Name=\"vid\" Value=\"" + n + "\"/>",
                  out[static_cast<size_t>(k * 5 + 2)]);
    }

    // A record from elsewhere with a count out of range rewrites no more
    // instances than it can hold.
    record.wanCount = 1000;
    const std::vector<std::string> clamped = CrLfLines(Rewrite(Temp("twelve.xml"), record));
    ASSERT_EQ(60u, clamped.size());
    EXPECT_EQ("  <Value Name=\"vid\" Value=\"11\"/>", clamped[52]);
}

// A realistic export rewritten for 50 devices: exactly the named lines change.
TEST_F(ConfigXmlTest, RealisticFileChangesOnlyTheNamedLines)
{
    const std::string source = DataPath("realistic.xml");
    const std::string sourceBytes = ReadBytes(source);
    const std::vector<std::string> sourceLines = CrLfLines(sourceBytes);
    ASSERT_GE(sourceLines.size(), 2900u);
    // Each entry in realistic.lines reads "index key field": a zero-based line index, the XML Name
    // on that line and the record field written there; 27 lines are expected to change.
    std::map<size_t, std::pair<std::string, std::string>> named;  // line -> key, field
    std::istringstream list(ReadBytes(DataPath("realistic.lines")));
    size_t index = 0;
    std::string key, field;
    while (list >> index >> key >> field)
        named[index] = {key, field};
    ASSERT_EQ(27u, named.size());

    DeviceConfigRecord templ{};
    ASSERT_TRUE(ReadConfigXml(Q(source), templ).opened);
    ASSERT_EQ(1, templ.dualBand);
    for (int n = 0; n < 50; ++n) {
        char mac[18];
        // The last MAC byte is n in two-digit hex, so each of the 50 devices gets a distinct MAC
        // and, below, a distinct file.
        std::snprintf(mac, sizeof mac, "00:1A:2B:3C:4D:%02X", n);
        const std::string id = std::to_string(n);
        DeviceConfigRecord record{};
        SetRecordText(record.mac, mac);
        // The record takes the template's WAN count, three for this file.
        record.wanCount = templ.wanCount;
        SetRecordText(record.ssid5g, "Café-5G-" + id);
        SetRecordText(record.wlanPsk5g, "five-key-" + id);
        SetRecordText(record.ssid24g, "客厅-" + id);
        SetRecordText(record.wlanPsk24g, "two-key-" + id);
        SetRecordText(record.loid, "LOID" + id);
        // Every seventh device has an empty LOID password, so an empty value is written on a named
        // line.
        SetRecordText(record.loidPassword, n % 7 == 0 ? "" : "lpw" + id);
        SetRecordText(record.loginPassword, "web" + id);
        SetRecordText(record.ploamPassword, "ploam" + id);
        for (int k = 0; k < 3; ++k) {
            // For n%5 equal to 0, 1 or 2, that instance gets no vid, and its line must come out
            // with an empty value.
            if (n % 5 != k)
                SetRecordText(record.vid[k], std::to_string(100 + n * 3 + k));
            if (k > 0) {
                SetRecordText(record.pppUser[k], "user" + id + "-" + std::to_string(k));
                // The literal "&amp;" is data, not an entity: it must be written as "&amp;amp;".
                SetRecordText(record.pppPassword[k], "pw&amp;" + id);
            }
        }
        // The file takes its name from the last two hex digits of the MAC; for example, n = 10
        // gives 0A.xml.
        const std::string target = Temp(std::string(mac).substr(12, 2) + ".xml");
        ASSERT_TRUE(WriteDeviceConfigXml(Q(source), Q(target), record, templ.dualBand != 0));
        const std::vector<std::string> out = CrLfLines(ReadBytes(target));
        ASSERT_EQ(sourceLines.size(), out.size()) << mac;
        for (size_t i = 0; i < out.size(); ++i) {
            const auto it = named.find(i);
            if (it == named.end()) {
                EXPECT_EQ(sourceLines[i], out[i]) << mac << " line " << i;
            } else {
                // The only special character in these values: '&', as its entity.
                std::string value = FieldOf(record, it->second.second);
                for (size_t at = value.find('&'); at != std::string::npos;
                     at = value.find('&', at + 1))
                    value.insert(at + 1, "amp;");
                EXPECT_EQ("  <Value Name=\"" + it->second.first + "\" Value=\"" + value + "\"/>",
                          out[i])
                    << mac << " line " << i;
            }
        }
    }
}

TEST_F(ConfigXmlTest, PreparedFilesSitUnderModifyXmlByMac)
{
    // The program folder is set to the temporary directory with a trailing slash, so the ModifyXml
    // folder made here is the one DeviceConfigPath uses.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ModifyXml")));
    OverrideProgramFolder(dir.path().toStdString() + "/");
    const std::string expectedPath = Temp("ModifyXml/001A2B3C4D5E.xml");
    // The colons are dropped from the MAC, giving twelve hex digits and .xml.
    EXPECT_EQ(Q(expectedPath), DeviceConfigPath("00:1A:2B:3C:4D:5E"));

    // Without a batch: a byte copy, replacing what was there.
    WriteBytes(expectedPath, std::string(200000, 'x'));
    const std::string source = DataPath("xml/bom.src.xml");
    DeviceConfigRecord record = LoadRecord(DataPath("xml/common.record"));
    PrepareConfigResult copy =
        PrepareDeviceConfigFile("00:1A:2B:3C:4D:5E", record, false, Q(source), false);
    EXPECT_TRUE(copy.ok);
    EXPECT_TRUE(copy.note.isEmpty());
    EXPECT_EQ(Q(expectedPath), copy.path);
    // Without a batch, even the BOM file comes out byte-for-byte identical.
    EXPECT_EQ(ReadBytes(source), ReadBytes(expectedPath));

    // With a batch: the rewrite.
    PrepareConfigResult rewritten = PrepareDeviceConfigFile(
        "00:1A:2B:3C:4D:5E", record, false, Q(DataPath("xml/common.src.xml")), true);
    EXPECT_TRUE(rewritten.ok);
    // With a batch, the file gets the same rewrite that the golden test checks for common.src.xml.
    EXPECT_EQ(ReadBytes(DataPath("xml/common.expected.xml")), ReadBytes(expectedPath));
}

// A per-device file that cannot be made leaves nothing behind for the
// transfer to deliver: not the old file, not a part of the new one.
TEST_F(ConfigXmlTest, FailuresLeaveNoFileToDeliver)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ModifyXml")));
    OverrideProgramFolder(dir.path().toStdString() + "/");
    const std::string target = Temp("ModifyXml/0A0B0C0D0E0F.xml");
    const DeviceConfigRecord record = LoadRecord(DataPath("xml/common.record"));
    struct Case {
        const char* what;
        bool batch;
        QString note;
    };
    // Both paths fail on a missing source; the rewrite sets a note, while the copy leaves the note
    // empty.
    for (const Case& c : {Case{"rewrite", true, QStringLiteral("Modify New Xml file fail!")},
                          Case{"copy", false, QString()}}) {
        // A stale delivery is written before each case, and the failed call must remove it.
        WriteBytes(target, "an old delivery");
        const PrepareConfigResult result = PrepareDeviceConfigFile(
            "0A:0B:0C:0D:0E:0F", record, false, Q(Temp("missing.xml")), c.batch);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(c.note, result.note) << c.what;
        // The target path is reported even when preparation fails.
        EXPECT_EQ(Q(target), result.path) << c.what;
        EXPECT_FALSE(QFile::exists(Q(target))) << c.what;
    }

    // A target folder that does not exist.
    EXPECT_FALSE(WriteDeviceConfigXml(Q(DataPath("xml/common.src.xml")), Q(Temp("nowhere/x.xml")),
                                      record, false));

    // The disk fills up half way: the write fails and no part of it stays.
    WriteBytes(target, "an old delivery");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // With a file-size limit in place, a write past the limit raises SIGXFSZ, which ends the
    // process by default; ignoring it makes the write fail instead. Both settings are restored
    // just after.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 64 KiB is well below the size of the rewritten realistic export, so the failure happens
    // partway through writing.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const bool written =
        WriteDeviceConfigXml(Q(DataPath("realistic.xml")), Q(target), record, true);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    // Neither the old delivery nor any part of the new one may remain in ModifyXml.
    EXPECT_TRUE(QDir(Q(Temp("ModifyXml"))).isEmpty()) << "a partial or stale file remained";
}

// Files that are not configuration exports still come out line for line.
TEST_F(ConfigXmlTest, BinaryAndUnendedFilesPassThrough)
{
    // A fixed seed keeps the one MiB of random bytes, including stray CR and LF bytes, the same on
    // every run.
    std::mt19937 random(7);
    std::string binary(1 << 20, '\0');
    for (char& byte : binary)
        byte = static_cast<char>(random());
    WriteBytes(Temp("binary.xml"), binary);
    DeviceConfigRecord record = LoadRecord(DataPath("xml/common.record"));
    const std::string out = Rewrite(Temp("binary.xml"), record);
    // The rewrite turns every line end into CR LF, so the content is compared with all line-end
    // bytes removed.
    auto withoutLineEnds = [](std::string text) {
        std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
        return text;
    };
    EXPECT_EQ(withoutLineEnds(binary), withoutLineEnds(out));
    // Even input with no final line end gets a closing CR LF.
    EXPECT_EQ("\r\n", out.substr(out.size() - 2));
    EXPECT_EQ(std::string::npos, out.find("\n\n")) << "every line end is CR LF";

    // A single 3 MiB line with no line end comes out whole, followed by CR LF.
    const std::string oneLine(3 << 20, 'x');
    WriteBytes(Temp("oneline.xml"), oneLine);
    EXPECT_EQ(oneLine + "\r\n", Rewrite(Temp("oneline.xml"), record));
}
