// SPDX-License-Identifier: Apache-2.0
// The template file: what is read from it, what is written, and files that
// are broken or odd.
#include <sys/resource.h>

#include <csignal>

#include "IniDocument.h"
#include "PayloadTestSupport.h"

using namespace kestrune;
using namespace kestrune::payloadtest;

namespace {

using Names = std::vector<std::string>;

// Each test gets its own QTemporaryDir, which is removed together with the fixture.
class IniDocumentTest : public ::testing::Test {
protected:
    std::string Temp(const std::string& name) const
    {
        return dir.path().toStdString() + "/" + name;
    }
    // Writes the bytes to t.ini and reads them back. A failed read is reported with ErrorText, but
    // the document is still returned.
    IniDocument ReadText(const std::string& bytes)
    {
        WriteBytes(Temp("t.ini"), bytes);
        IniDocument document;
        EXPECT_TRUE(document.Read(Q(Temp("t.ini")))) << document.ErrorText().toStdString();
        return document;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(IniDocumentTest, ReadsSectionsEntriesAndSkipsTheRest)
{
    IniDocument document;
    ASSERT_TRUE(document.Read(Q(DataPath("ini/read.ini"))));
    EXPECT_TRUE(document.ErrorText().isEmpty());
    // Section names come back untrimmed and in byte order, so the name with leading spaces sorts
    // first because a space precedes any letter.
    EXPECT_EQ((Names{"  spaced name  ", "Office", "Office2"}), document.SectionNames());
    // A missing section or key reads as an empty string, which is why the ignored and missing
    // cases expect "".
    const struct {
        const char *section, *key, *value;
    } cases[] = {
        {"Office", "SwitchOn", "1"},          // trimmed key and value
        {"Office", "ACName", "AC one"},       // tabs trimmed, inner space kept
        {"Office", "PrimaryDns", "9.9.9.9"},  // the last value wins
        {"Office", "", ""},                   // no key: ignored
        {"  spaced name  ", "key", "a=b=c"},  // split at the first =
        {"Office2", "SwitchOn", "yes"},
        {"Office", "orphan", ""},  // above the first header: ignored
        {"", "lost", ""},          // under an empty name: ignored
        {"Missing", "SwitchOn", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, document.GetValue(c.section, c.key)) << c.section << "/" << c.key;
    // Section lookup is case-sensitive, and an empty name is never a section.
    EXPECT_TRUE(document.HasSection("Office"));
    EXPECT_FALSE(document.HasSection("office"));
    EXPECT_FALSE(document.HasSection(""));
}

TEST_F(IniDocumentTest, WritesInByteOrderAndReadsBackTheSame)
{
    IniDocument document;
    document.SetValue("alpha", "SwitchOn", "1");
    document.SetValue("alpha", "ACName", "机房");
    document.SetValue("alpha", "SecondaryDns", "1.1.1.1");
    document.SetValue("alpha", "PrimaryDns", "e.g. 8.8.8.8");
    for (const char* key : {"SwitchOn", "SecondaryDns", "PrimaryDns", "ACName"})
        document.SetValue("Zeta", key, "");
    document.SetValue("Zeta", "SwitchOn", "0");
    document.SetValue("é", "k", "v");
    document.SetValue(" lead", "SwitchOn", "1");
    document.SetValue("gone", "SwitchOn", "1");
    document.RemoveSection("gone");
    // The order is by bytes: ' ' (0x20) < 'Z' (0x5A) < 'a' (0x61) < the UTF-8 lead byte of é
    // (0xC3). "gone" no longer appears after RemoveSection.
    EXPECT_EQ((Names{" lead", "Zeta", "alpha", "é"}), document.SectionNames());

    ASSERT_TRUE(document.Write(Q(Temp("Config.ini"))));
    // The file on disk must match the reference file byte for byte.
    EXPECT_EQ(ReadBytes(DataPath("ini/written.ini")), ReadBytes(Temp("Config.ini")));

    IniDocument again;
    ASSERT_TRUE(again.Read(Q(Temp("Config.ini"))));
    EXPECT_EQ(document.SectionNames(), again.SectionNames());
    EXPECT_EQ(document.Serialize(), again.Serialize());
    EXPECT_EQ("机房", again.GetValue("alpha", "ACName"));
    EXPECT_EQ("1", again.GetValue(" lead", "SwitchOn"));

    // After Clear, writing produces a zero-byte file.
    again.Clear();
    EXPECT_TRUE(again.SectionNames().empty());
    ASSERT_TRUE(again.Write(Q(Temp("Config.ini"))));
    EXPECT_EQ("", ReadBytes(Temp("Config.ini")));
}

TEST_F(IniDocumentTest, UnreadableFilesLeaveNothingAndSayWhy)
{
    IniDocument document;
    document.SetValue("kept", "k", "v");
    // A failed read also empties the document: "kept" disappears, and the error names the
    // duplicate section and the line it was found on.
    ASSERT_FALSE(document.Read(Q(DataPath("ini/duplicate.ini"))));
    EXPECT_EQ(QStringLiteral("Duplicate section \"one\" found at line 8"), document.ErrorText());
    EXPECT_TRUE(document.SectionNames().empty());

    document.SetValue("kept", "k", "v");
    const std::string missing = Temp("IniTemplate/Config.ini");
    ASSERT_FALSE(document.Read(Q(missing)));
    EXPECT_EQ(QStringLiteral("Cannot open file: ") + Q(missing), document.ErrorText());
    EXPECT_TRUE(document.SectionNames().empty());

    // CR-only line ends count as lines too.
    WriteBytes(Temp("cr.ini"), "[a]\r;x\r\r[a]\r");
    ASSERT_FALSE(document.Read(Q(Temp("cr.ini"))));
    EXPECT_EQ(QStringLiteral("Duplicate section \"a\" found at line 4"), document.ErrorText());

    // A successful read clears the old error.
    ASSERT_TRUE(document.Read(Q(DataPath("ini/read.ini"))));
    EXPECT_TRUE(document.ErrorText().isEmpty());
}

TEST_F(IniDocumentTest, OddFilesGiveClearResults)
{
    // Lines ended by a bare CR split like any others, and spaces around '=' are trimmed, so "k =
    // w" gives w.
    IniDocument crOnly = ReadText("[a]\rk=v\r[b]\rk = w\r");
    EXPECT_EQ((Names{"a", "b"}), crOnly.SectionNames());
    EXPECT_EQ("w", crOnly.GetValue("b", "k"));

    // The explicit length of 19 keeps the embedded NULs, so the value "v\0x" and the section name
    // "b\0" survive intact.
    IniDocument withNul = ReadText(std::string("[a]\r\nk=v\0x\r\n[b\0]\r\n", 19));
    EXPECT_EQ(std::string("v\0x", 3), withNul.GetValue("a", "k"));
    EXPECT_TRUE(withNul.HasSection(std::string("b\0", 2)));

    // The junk line, the lone "[" and "]", and "=" with no key add nothing. "[[x]]" only loses its
    // outer brackets, giving the section name "[x]".
    IniDocument junk = ReadText("\x01\x02\xff\xfe junk\r\n[\r\n]\r\n[[x]]\r\n=\r\n");
    EXPECT_EQ((Names{"[x]"}), junk.SectionNames());

    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "[T" + std::to_string(i) + "]\r\nSwitchOn=" + std::to_string(i % 2) + "\r\n";
    IniDocument big = ReadText(many);
    const Names names = big.SectionNames();
    ASSERT_EQ(10000u, names.size());
    // The order is lexical, not numeric: "T10" sorts before "T2".
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ("1", big.GetValue("T9999", "SwitchOn"));
    ASSERT_TRUE(big.Write(Q(Temp("many.ini"))));
    IniDocument back;
    ASSERT_TRUE(back.Read(Q(Temp("many.ini"))));
    EXPECT_EQ(big.Serialize(), back.Serialize());
}

// A write that fails leaves the operator's templates as they were.
TEST_F(IniDocumentTest, FailedWriteKeepsTheOldFile)
{
    const std::string path = Temp("Config.ini");
    const std::string old = "[Office]\r\nSwitchOn=1\r\n\r\n";
    WriteBytes(path, old);
    IniDocument document;
    // 5000 sections with 40-character values come to far more than the 16 KiB limit set below.
    for (int i = 0; i < 5000; ++i)
        document.SetValue("T" + std::to_string(i), "ACName", std::string(40, 'a'));

    // The soft file size limit is lowered to 16 KiB. A write past it raises SIGXFSZ, which would
    // end the process by default, so the signal is ignored and the write fails instead. The limit
    // and handler are restored right after Write.
    rlimit previousLimit{};
    getrlimit(RLIMIT_FSIZE, &previousLimit);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previousLimit;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const bool written = document.Write(Q(path));
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);

    // The old bytes must be intact, and only Config.ini may remain in the directory.
    EXPECT_FALSE(written);
    EXPECT_EQ(old, ReadBytes(path));
    EXPECT_EQ(Names{"Config.ini"}, [&] {
        Names files;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            files.push_back(name.toStdString());
        return files;
    }()) << "no temporary file stays behind";
    // A path whose parent folders do not exist also makes Write return false.
    EXPECT_FALSE(document.Write(Q(Temp("no/such/folder/Config.ini"))));
}
