// SPDX-License-Identifier: Apache-2.0
#include "Language.h"
#include "ProfileFile.h"

#include "FifoRelease.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kestrune;

namespace {

// A program folder with Languages/ holding the given files.
class LanguageFolder {
public:
    // Each instance owns a fresh temporary directory holding an empty Languages subfolder; all of
    // it is removed when the instance is destroyed.
    LanguageFolder() { QDir(m_dir.path()).mkpath(QStringLiteral("Languages")); }
    // A failing ASSERT_TRUE in this void helper only returns from Write; the calling test goes on.
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir.filePath(QStringLiteral("Languages/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The trailing slash matters: the expected table path is this folder followed directly by
    // Languages/.
    std::string Path() const { return m_dir.path().toStdString() + "/"; }

private:
    QTemporaryDir m_dir;
};

// The encoder here writes no byte-order mark, so FF FE is prepended by hand; the same encoder
// alone gives the unmarked UTF-16 used to show such files are not understood.
QByteArray Utf16LeWithBom(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(encoder(text));
}

// Maps locale 1033 to the table English and 2052 to Test, the table the tests write.
const QByteArray kTable = "[LCID]\r\n1033=English\r\n2052=Test\r\n";

}  // namespace

// Section and key names are trimmed and matched without case; values are trimmed unless wrapped in
// matching quotes, an unpaired quote stays, only the first '=' splits, the first of keys differing
// only in case wins, and a line without '=' defines nothing.
TEST(ProfileFile, Rules)
{
    const ProfileFile profile = ProfileFile::FromBytes(
        "  [ Sec One ]  \n"
        "  Key A  =  spaced value  \n"
        "quoted=\"  kept inside  \"\n"
        "single='one'\n"
        "half=\"open\n"
        "two=a=b\n"
        "dup=first\n"
        "DUP=second\n"
        "empty=\n"
        "noequals\n"
        "[OTHER]\r\n"
        "k=v\r\n");
    EXPECT_EQ(profile.Value(QStringLiteral("sec one"), QStringLiteral("KEY A")),
              QStringLiteral("spaced value"));
    EXPECT_EQ(profile.Value(QStringLiteral("Sec One"), QStringLiteral("quoted")),
              QStringLiteral("  kept inside  "));
    EXPECT_EQ(profile.Value(QStringLiteral("Sec One"), QStringLiteral("single")),
              QStringLiteral("one"));
    EXPECT_EQ(profile.Value(QStringLiteral("Sec One"), QStringLiteral("half")),
              QStringLiteral("\"open"));
    EXPECT_EQ(profile.Value(QStringLiteral("Sec One"), QStringLiteral("two")),
              QStringLiteral("a=b"));
    EXPECT_EQ(profile.Value(QStringLiteral("Sec One"), QStringLiteral("dup")),
              QStringLiteral("first"));
    // Value returns an optional: an empty value is present as an empty string, while a missing
    // key, or one from another section, compares false.
    EXPECT_EQ(profile.Value(QStringLiteral("Sec One"), QStringLiteral("empty")), QString());
    EXPECT_FALSE(profile.Value(QStringLiteral("Sec One"), QStringLiteral("noequals")));
    EXPECT_FALSE(profile.Value(QStringLiteral("Sec One"), QStringLiteral("k")));
    EXPECT_EQ(profile.Value(QStringLiteral("other"), QStringLiteral("K")), QStringLiteral("v"));
    EXPECT_FALSE(profile.Value(QStringLiteral("missing"), QStringLiteral("k")));
    EXPECT_EQ(profile.Get(QStringLiteral("missing"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST(ProfileFile, EncodingsAndCaps)
{
    const ProfileFile utf16 =
        ProfileFile::FromBytes(Utf16LeWithBom(QStringLiteral("[S]\r\nKey=提示\r\n")));
    EXPECT_EQ(utf16.Value(QStringLiteral("s"), QStringLiteral("key")), QStringLiteral("提示"));

    // Without its byte-order mark a UTF-16 file is not understood: nothing matches.
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    const ProfileFile noBom =
        ProfileFile::FromBytes(QByteArray(encoder(QStringLiteral("[S]\r\nKey=v\r\n"))));
    EXPECT_FALSE(noBom.Value(QStringLiteral("S"), QStringLiteral("Key")));

    const ProfileFile utf8Bom = ProfileFile::FromBytes("\xEF\xBB\xBF[S]\nKey=v\n");
    EXPECT_EQ(utf8Bom.Value(QStringLiteral("S"), QStringLiteral("Key")), QStringLiteral("v"));

    // A 5,000,000-character value comes back cut to 1022 characters by default; the third argument
    // of Value sets a lower cap.
    const ProfileFile huge =
        ProfileFile::FromBytes("[S]\nKey=" + QByteArray(5'000'000, 'x') + "\n");
    EXPECT_EQ(huge.Value(QStringLiteral("S"), QStringLiteral("Key"))->size(), 1022);
    EXPECT_EQ(huge.Value(QStringLiteral("S"), QStringLiteral("Key"), 63)->size(), 63);
}

TEST(ProfileFile, JunkNeverCrashes)
{
    // A linear congruential generator with a fixed seed fills 1 MiB from the top byte of each
    // state, so the junk is the same on every run.
    QByteArray junk(1 << 20, '\0');
    uint32_t state = 12345;
    for (char& c : junk) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    // Besides raw junk: junk behind a UTF-16 mark, a mark followed by one odd byte, a lone
    // bracket, empty names and sections, and 100000 open brackets; the test passes as long as
    // parsing and lookup return.
    for (const QByteArray& bytes :
         {junk, QByteArray(QByteArray("\xFF\xFE", 2) + junk), QByteArray("\xFF\xFE\x00", 3),
          QByteArray("["), QByteArray("=\n=\n[]\n[=]\n="), QByteArray(100000, '[')}) {
        const ProfileFile profile = ProfileFile::FromBytes(bytes);
        profile.Value(QStringLiteral("ProgramOutStr"), QStringLiteral("note"));
    }
    // A file that cannot be opened loads as an empty profile.
    EXPECT_TRUE(ProfileFile::Load(QStringLiteral("/nonexistent/file.ini")).IsEmpty());
}

TEST(Language, ChoosesTableByLocale)
{
    {
        // Without Language.ini the choice falls back to English, and the table path still names
        // Languages/English.lng.
        LanguageFolder folder;  // no Language.ini at all
        InitLanguageForLocale(folder.Path(), 2052);
        EXPECT_EQ(LanguageName(), QStringLiteral("English"));
        EXPECT_EQ(LanguageTablePath(),
                  QString::fromStdString(folder.Path()) + QStringLiteral("Languages/English.lng"));
    }
    LanguageFolder folder;
    folder.Write(QStringLiteral("Language.ini"), kTable + "1041=\n");
    folder.Write(QStringLiteral("Test.lng"), "[ProgramOutStr]\nNote=Hinweis\n");
    // A locale missing from the table, or mapped to an empty name, leaves English, and Translate
    // gives its input back unchanged.
    InitLanguageForLocale(folder.Path(), 1031);  // no entry
    EXPECT_EQ(LanguageName(), QStringLiteral("English"));
    EXPECT_EQ(Translate(QStringLiteral("Note")), QStringLiteral("Note"));
    InitLanguageForLocale(folder.Path(), 1041);  // empty entry
    EXPECT_EQ(LanguageName(), QStringLiteral("English"));
    // 0x10000 | 2052 selects Test, the same as 2052.
    InitLanguageForLocale(folder.Path(), 0x10000 | 2052);  // only the low 16 bits count
    EXPECT_EQ(LanguageName(), QStringLiteral("Test"));
    EXPECT_EQ(Translate(QStringLiteral("Note")), QStringLiteral("Hinweis"));
}

TEST(Language, TranslateRules)
{
    LanguageFolder folder;
    folder.Write(QStringLiteral("Language.ini"), kTable);
    // The section header is written in capitals, yet Translate still finds it.
    folder.Write(QStringLiteral("Test.lng"),
                 "[PROGRAMOUTSTR]\n"
                 "Note=Hinweis\n"
                 "Gone=[~NullInfoChrys~]\n"
                 "Empty=\n"
                 "Two lines=eins\\r\\nzwei\\ndrei\n"
                 "Spaced=a[~Null~]b[~NullInfoChrys~]c\n"
                 "Order=x\\[~Null~]r\\n\n"
                 "Label:=\"Etikett: \"\n"
                 "Straße=street\n"
                 "Dup=first\n"
                 "DUP=second\n");
    InitLanguageForLocale(folder.Path(), 2052);
    // Gone shows nothing because its value is only the marker; Empty, with no value, shows its own
    // text; the written backslash sequences for CR LF and LF become real line breaks, [~Null~] a
    // space and [~NullInfoChrys~] nothing.
    struct Case {
        QString text, shown;
    } cases[] = {
        {QStringLiteral("Note"), QStringLiteral("Hinweis")},
        {QStringLiteral("note"), QStringLiteral("Hinweis")},
        {QStringLiteral("NOTE"), QStringLiteral("Hinweis")},
        {QStringLiteral("Gone"), QString()},
        {QStringLiteral("Empty"), QStringLiteral("Empty")},
        {QStringLiteral("Two lines"), QStringLiteral("eins\r\nzwei\ndrei")},
        {QStringLiteral("Spaced"), QStringLiteral("a bc")},
        // "\r\n" goes first, then "\n", then the markers: the backslash left
        // by the marker step does not join the "r\n" after it.
        {QStringLiteral("Order"), QStringLiteral("x\\ r\n")},
        {QStringLiteral("Label: "), QStringLiteral("Etikett: ")},
        {QStringLiteral("STRASSE"), QStringLiteral("STRASSE")},
        {QStringLiteral("STRAßE"), QStringLiteral("street")},
        {QStringLiteral("Missing\\n[~Null~]text"), QStringLiteral("Missing\n text")},
        {QStringLiteral("a=b"), QStringLiteral("a=b")},
        {QStringLiteral("DUP"), QStringLiteral("first")},  // the first of a folded key wins
        {QStringLiteral("dup"), QStringLiteral("first")},
        {QString(), QString()},
    };
    // The text "Label: " finds the key "Label:" and the quoted value keeps its space; folding goes
    // by single characters, so STRASSE misses Straße while STRAßE finds it; a text with no entry
    // still gets the escapes and markers applied, and an empty text stays empty.
    for (const Case& c : cases)
        EXPECT_EQ(Translate(c.text), c.shown) << c.text.toStdString();
    // The std::string_view overload gives back a std::string.
    EXPECT_EQ(Translate(std::string_view("NOTE")), "Hinweis");
    EXPECT_EQ(Translate(std::string_view("")), "");
}

TEST(Language, Utf16TableAndValueCap)
{
    // Both files are UTF-16 with a mark; the 3000-character value is cut to 1022, the same cap
    // ProfileFile applies.
    LanguageFolder folder;
    folder.Write(QStringLiteral("Language.ini"),
                 Utf16LeWithBom(QStringLiteral("[lcid]\r\n2052=Test\r\n")));
    folder.Write(QStringLiteral("Test.lng"),
                 Utf16LeWithBom(QStringLiteral("[ProgramOutStr]\r\nNote=提示\r\nLong=") +
                                QString(3000, u'y') + QStringLiteral("\r\n")));
    InitLanguageForLocale(folder.Path(), 2052);
    EXPECT_EQ(Translate(QStringLiteral("Note")), QStringLiteral("提示"));
    EXPECT_EQ(Translate(QStringLiteral("Long")), QString(1022, u'y'));
}

TEST(Language, BadFilesGiveEnglish)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    const QByteArray noBomTable(encoder(QStringLiteral("[ProgramOutStr]\r\nNote=Hinweis\r\n")));
    // Deterministic junk: each byte is (i * 7919) >> 3 truncated to a char.
    QByteArray junk(200000, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919) >> 3);
    struct Case {
        const char* name;
        QByteArray ini, table;
    } cases[] = {
        {"empty files", {}, {}},
        {"empty table", kTable, {}},
        {"junk selection", junk, "[ProgramOutStr]\nNote=Hinweis\n"},
        {"junk table", kTable, junk},
        {"UTF-16 table without mark", kTable, noBomTable},
        {"UTF-16 selection without mark", QByteArray(encoder(QString::fromLatin1(kTable))),
         "[ProgramOutStr]\nNote=Hinweis\n"},
        {"language name far too long", "[LCID]\n2052=" + QByteArray(100000, 'n') + "\n", {}},
    };
    // Each case gets its own folder, and in every one the files yield no translation, so Note
    // comes back unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageFolder folder;
        folder.Write(QStringLiteral("Language.ini"), c.ini);
        folder.Write(QStringLiteral("Test.lng"), c.table);
        InitLanguageForLocale(folder.Path(), 2052);
        EXPECT_EQ(Translate(QStringLiteral("Note")), QStringLiteral("Note"));
    }
}

// A FIFO in the place of the selection file or of the table counts as missing:
// English, at once, instead of a start-up that never ends.
TEST(Language, OnlyRegularFilesAreRead)
{
    // Each file in turn is replaced by a FIFO of the same name; FinishesWithin runs the load on
    // its own thread for up to 3 seconds and, if it stalls, opens the FIFO's write end so a
    // blocked reader sees end of file and the test fails instead of hanging.
    for (const char* fifoName : {"Language.ini", "Test.lng"}) {
        SCOPED_TRACE(fifoName);
        LanguageFolder folder;
        folder.Write(QStringLiteral("Language.ini"), kTable);
        folder.Write(QStringLiteral("Test.lng"), "[ProgramOutStr]\nNote=Hinweis\n");
        const std::string fifo = folder.Path() + "Languages/" + fifoName;
        ASSERT_EQ(::unlink(fifo.c_str()), 0);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_TRUE(testfifo::FinishesWithin([&] { InitLanguageForLocale(folder.Path(), 2052); },
                                             {fifo}, std::chrono::seconds(3)))
            << "loading the language blocked on the FIFO";
        EXPECT_EQ(Translate(QStringLiteral("Note")), QStringLiteral("Note"));
    }
}

TEST(Language, ShippedChineseTableCoversStatuses)
{
    // KESTRUNE_SOURCE_DIR must point at the source tree, whose data folder serves as the program
    // folder; there locale 2052 selects the table named Chinese.
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    InitLanguageForLocale(std::string(source) + "/data/", 2052);
    EXPECT_EQ(LanguageName(), QStringLiteral("Chinese"));
    for (const char* text :
         {"Wait operate", "Operating", "Operate success", "Operate fail", "Transmit finish",
          "Transmit fail", "Device respond timeout", "Lockcode mismatch", "Note",
          "Failed to open database, unable to get data.", "Ok", "Cancel", "Scan Devices",
          "Please select the devices!", "Configuration successful: ", "devices, Failed:",
          "Capturing needs membership of the group kestrune: sudo adduser %1 kestrune, then log "
          "in again"}) {
        // Each listed status text must come back different from its English.
        const QString english = QString::fromLatin1(text);
        EXPECT_NE(Translate(english), english) << text;
    }
    EXPECT_EQ(Translate(QStringLiteral("Configuration successful: ")),
              QStringLiteral("配置成功："));
    // The user's name goes where the table puts it.
    EXPECT_TRUE(Translate(QStringLiteral("Capturing needs membership of the group kestrune: sudo "
                                         "adduser %1 kestrune, then log in again"))
                    .contains(QStringLiteral("sudo adduser %1 kestrune")));
    // Locale 1033 gives the texts back as they are.
    InitLanguageForLocale(std::string(source) + "/data/", 1033);
    EXPECT_EQ(Translate(QStringLiteral("Note")), QStringLiteral("Note"));
}

// The table reader keeps a key's first value, so a second line for the same
// text would be dead and could disagree with the first.
TEST(Language, ShippedChineseTableGivesEachTextOnce)
{
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // The shipped table is read as UTF-8 and split on line feeds; lines starting with ';' or '['
    // and lines with no key before '=' are skipped, and each trimmed key is compared exactly, a
    // repeat reported with its line number.
    QFile file(QString::fromUtf8(source) + QStringLiteral("/data/Languages/Chinese.lng"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QSet<QString> keys;
    int number = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        ++number;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('[')) || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        EXPECT_FALSE(keys.contains(key)) << "line " << number << ": " << key.toStdString();
        keys.insert(key);
    }
}

// The user's locale as the environment gives it, mapped to its locale number.
TEST(Language, SystemLocaleNumbers)
{
    struct Case {
        const char* locale;
        int id;
    } cases[] = {
        {"en_US.UTF-8", 1033}, {"zh_CN.UTF-8", 2052}, {"zh_TW.UTF-8", 1028}, {"zh_HK.UTF-8", 3076},
        {"de_DE.UTF-8", 1031}, {"fr_FR.UTF-8", 1036}, {"ja_JP.UTF-8", 1041}, {"ko_KR.UTF-8", 1042},
        {"ru_RU.UTF-8", 1049}, {"es_ES.UTF-8", 3082}, {"pt_BR.UTF-8", 1046}, {"C", 1033},
    };
    for (const Case& c : cases) {
        // Each locale runs a child process with LC_ALL, LC_MESSAGES, LANG and LANGUAGE all set to
        // it; the probe named by PROGRAM_FOLDER_PROBE prints the locale number for --locale, read
        // once it ends within 20 seconds.
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
            env.insert(QString::fromLatin1(name), QString::fromLatin1(c.locale));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(PROGRAM_FOLDER_PROBE), {QStringLiteral("--locale")});
        ASSERT_TRUE(probe.waitForFinished(20000)) << c.locale;
        EXPECT_EQ(probe.readAllStandardOutput().trimmed().toInt(), c.id) << c.locale;
    }
}
