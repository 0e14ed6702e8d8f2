// SPDX-License-Identifier: Apache-2.0
// The save and load template dialogs on the template file of the program
// folder: saving, the name checks, listing and loading, deleting, and the
// files they must survive.

#include "AppTestEnv.h"
#include "CCustomComboBox.h"
#include "CLoadTemplateDlg.h"
#include "CSaveTemplateDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestrune;

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString TemplatePath()
{
    return testenv::ProgramFolderForTests() + QStringLiteral("/IniTemplate/Config.ini");
}

// The folder is created first because a fresh program folder may not have it; a failed ASSERT here
// leaves only this helper, not the test.
void WriteTemplates(const QByteArray& bytes)
{
    QDir().mkpath(testenv::ProgramFolderForTests() + QStringLiteral("/IniTemplate"));
    QFile file(TemplatePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadTemplates()
{
    QFile file(TemplatePath());
    // A missing file reads as the text <missing>, so it can never be mistaken for an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray Fixture(const char* name)
{
    QFile file(QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR")) +
               QStringLiteral("/tests/ui/data/") + QString::fromUtf8(name));
    // Returns empty bytes when the source folder variable or the data file is missing; callers
    // that rely on the data assert that it is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lock code and its confirmation are set to the same text, so only the switch and the three
// network values differ from case to case.
AntiTheftSettings Settings(bool on, const char* ac, const char* dns1, const char* dns2)
{
    AntiTheftSettings settings;
    settings.lockCode = QStringLiteral("secret");
    settings.confirmLockCode = QStringLiteral("secret");
    settings.switchOn = on;
    settings.acName = QString::fromUtf8(ac);
    settings.primaryDns = QString::fromUtf8(dns1);
    settings.secondaryDns = QString::fromUtf8(dns2);
    return settings;
}

// Types a name and presses Save; true when the dialog finished as saved.
bool PressSave(CSaveTemplateDlg& dialog, const QString& name)
{
    dialog.NameEdit()->setText(name);
    dialog.SaveButton()->click();
    // The result is checked right after the click, so only a dialog that finished as accepted
    // counts as saved.
    return dialog.result() == QDialog::Accepted;
}

bool Save(const AntiTheftSettings& settings, const QString& name)
{
    CSaveTemplateDlg dialog(settings);
    return PressSave(dialog, name);
}

std::vector<QString> Listed(const CLoadTemplateDlg& dialog)
{
    std::vector<QString> names;
    // The names come back in list order, so the comparisons also check the sorting.
    for (int i = 0; i < dialog.TemplateList()->GetCount(); ++i)
        names.push_back(dialog.TemplateList()->GetItemText(i));
    return names;
}

class TemplateDialogsTest : public ::testing::Test {
protected:
    // ProgramFolderForTests is called for its effect before each test, so the program folder is
    // ready before any dialog reads it.
    void SetUp() override { testenv::ProgramFolderForTests(); }
    // Collects every note the dialogs show, so the tests can check that no note appeared, or which
    // one did.
    testenv::NoteRecorder notes;
};

}  // namespace

TEST_F(TemplateDialogsTest, SavedTemplatesAreWrittenSortedWithoutTheLockCode)
{
    // The file is emptied rather than removed, because saving into a missing file is refused (see
    // the end of the next test).
    WriteTemplates("");
    EXPECT_TRUE(Save(Settings(true, "AC-1", "8.8.8.8", "e.g. 8.8.8.8"), QStringLiteral("Office")));
    // With the switch off the three values stay empty whatever the fields hold.
    EXPECT_TRUE(Save(Settings(false, "x", "1.1.1.1", "2.2.2.2"), QStringLiteral("Shut")));
    // The leading space is kept in the name; a space sorts before letters in byte order, so this
    // entry comes first in the file, as the delete test relies on.
    EXPECT_TRUE(Save(Settings(true, "Lobby", "e.g. 8.8.8.8", ""), QStringLiteral(" lead")));
    EXPECT_TRUE(notes.notes->empty());
    EXPECT_EQ(ReadTemplates(), Fixture("saved_templates.ini"));
    // Besides matching the expected bytes, the file must never contain the lock code.
    EXPECT_FALSE(ReadTemplates().contains("secret"));
}

TEST_F(TemplateDialogsTest, SaveRefusesAnEmptyOrTakenNameAndAnUnreadableFile)
{
    // This existing section is what makes the name Office already taken.
    WriteTemplates("[Office]\r\nSwitchOn=1\r\n\r\n");
    const QByteArray before = ReadTemplates();
    struct Case {
        const char* name;
        const char* note;
        const char* left;  // the name field afterwards
    };
    const Case cases[] = {
        {"", "Please enter the Template Name!", ""},
        {"Office", "The name Office has already exists.Please re-enter!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        notes.notes->clear();
        CSaveTemplateDlg dialog(Settings(true, "a", "", ""));
        EXPECT_FALSE(PressSave(dialog, QString::fromUtf8(c.name)));
        ASSERT_EQ(notes.notes->size(), 1u);
        EXPECT_EQ(notes.notes->at(0).title, QStringLiteral("Note"));
        EXPECT_EQ(notes.notes->at(0).text, QString::fromUtf8(c.note));
        // After a refusal the name field is left empty for a new entry.
        EXPECT_EQ(dialog.NameEdit()->text(), QString::fromUtf8(c.left));
        // A refused save leaves the file byte for byte as it was.
        EXPECT_EQ(ReadTemplates(), before);
    }

    // No file: nothing is created.
    QFile::remove(TemplatePath());
    notes.notes->clear();
    // With no template file the save is refused with a note, and no new file is created.
    EXPECT_FALSE(Save(Settings(true, "a", "", ""), QStringLiteral("New")));
    ASSERT_EQ(notes.notes->size(), 1u);
    EXPECT_EQ(notes.notes->at(0).text, QStringLiteral("Cannot open file: ") + TemplatePath());
    EXPECT_FALSE(QFile::exists(TemplatePath()));
}

TEST_F(TemplateDialogsTest, ATemplateFileThatCannotBeWrittenIsToldAndTheDialogStaysOpen)
{
    WriteTemplates("[Office]\r\nSwitchOn=1\r\n\r\n");
    const QByteArray before = ReadTemplates();
    const QString folder = testenv::ProgramFolderForTests();
    // Root writes anywhere; the check runs with the rights of an ordinary user.
    const bool root = geteuid() == 0;
    // Readable for everyone (root's group included), writable for nobody.
    const auto readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto enterable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // The program folder must stay enterable for that other user, or the template file could not
    // even be read.
    QFile::setPermissions(folder, QFile::permissions(folder) | readable | enterable);
    QFile::setPermissions(folder + QStringLiteral("/IniTemplate"), readable | enterable);
    QFile::setPermissions(TemplatePath(), readable);
    if (root) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    CSaveTemplateDlg dialog(Settings(true, "a", "", ""));
    const bool saved = PressSave(dialog, QStringLiteral("New"));
    // A delete that cannot be written keeps its entry, as the file does.
    CLoadTemplateDlg load(QStringLiteral("Office"));
    // Deleting from the read-only file fails as well and adds a second note with the same text.
    load.DeleteButton()->click();
    if (root) {
        // Root is restored before permissions are reset, since the other user could not change
        // them back.
        ASSERT_EQ(seteuid(0), 0);
    }
    // Write access is given back so later tests can rewrite the file.
    QFile::setPermissions(folder + QStringLiteral("/IniTemplate"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(TemplatePath(), QFile::ReadOwner | QFile::WriteOwner);

    EXPECT_FALSE(saved);
    ASSERT_GE(notes.notes->size(), 1u);
    EXPECT_EQ(notes.notes->at(0).text,
              QStringLiteral("The template file could not be written: ") + TemplatePath());
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("New"));
    ASSERT_EQ(notes.notes->size(), 2u);
    EXPECT_EQ(notes.notes->at(1).text, notes.notes->at(0).text);
    EXPECT_EQ(Listed(load), std::vector<QString>{QStringLiteral("Office")});
    EXPECT_EQ(ReadTemplates(), before);
}

TEST_F(TemplateDialogsTest, ListSelectsTheLastLoadedAndLoadReadsTheSwitchStrictly)
{
    // The file mixes a comment, spaces around keys and values, the switch written as yes and as
    // true, and keys in a different order, to test how strictly each value is read.
    WriteTemplates(
        "; kept by hand\r\n"
        "[alpha]\r\nSwitchOn = 1 \r\nACName= Hall \r\nPrimaryDns=8.8.4.4\r\n"
        "[Zeta]\r\nSwitchOn=yes\r\nACName=z\r\n"
        "[true]\r\nSwitchOn=true\r\n"
        "[off]\r\nACName=\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=0\r\n");
    struct Case {
        const char* name;
        bool on;
        const char* ac;
        const char* dns1;
    };
    // Only a SwitchOn that reads 1 after trimming turns the switch on: alpha's " 1 " is on, while
    // yes and true are off; " Hall " is trimmed to Hall.
    const Case cases[] = {
        {"alpha", true, "Hall", "8.8.4.4"},
        {"Zeta", false, "z", ""},
        {"true", false, "", ""},
        {"off", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLoadTemplateDlg dialog(QString::fromUtf8(c.name));
        // Byte order: upper case before lower case.
        EXPECT_EQ(Listed(dialog),
                  (std::vector<QString>{QStringLiteral("Zeta"), QStringLiteral("alpha"),
                                        QStringLiteral("off"), QStringLiteral("true")}));
        // The name passed to the dialog chooses the selected entry.
        EXPECT_EQ(dialog.TemplateList()->GetSelectedText(), QString::fromUtf8(c.name));
        dialog.LoadButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const AntiTheftTemplate& loaded = dialog.Loaded();
        EXPECT_TRUE(loaded.selected);
        EXPECT_EQ(loaded.switchOn, c.on);
        EXPECT_EQ(loaded.acName, QString::fromUtf8(c.ac));
        EXPECT_EQ(loaded.primaryDns, QString::fromUtf8(c.dns1));
    }
    // A name no longer listed: the first entry.
    CLoadTemplateDlg dialog(QStringLiteral("gone"));
    // A name that is no longer in the file falls back to the first entry.
    EXPECT_EQ(dialog.TemplateList()->GetCurSel(), 0);
    EXPECT_TRUE(notes.notes->empty());
}

TEST_F(TemplateDialogsTest, DeleteRemovesTheListedNameFromListAndFileEvenWithALeadingSpace)
{
    const QByteArray saved = Fixture("saved_templates.ini");
    ASSERT_FALSE(saved.isEmpty());
    WriteTemplates(saved);
    // The leading space must match exactly for " lead" to be found and selected.
    CLoadTemplateDlg dialog(QStringLiteral(" lead"));
    ASSERT_EQ(dialog.TemplateList()->GetSelectedText(), QStringLiteral(" lead"));
    dialog.DeleteButton()->click();
    EXPECT_EQ(Listed(dialog),
              (std::vector<QString>{QStringLiteral("Office"), QStringLiteral("Shut")}));
    // After a delete, the selection moves to the first remaining entry.
    EXPECT_EQ(dialog.TemplateList()->GetCurSel(), 0);
    // The file keeps every byte from the Office section on, so only the deleted section's own
    // lines are gone.
    EXPECT_EQ(ReadTemplates(), saved.mid(saved.indexOf("[Office]")));

    // The button shows only while something is selected, checked every 100 ms.
    EXPECT_TRUE(dialog.DeleteButton()->isVisibleTo(&dialog));
    // -1 clears the selection; the button is hidden by a periodic check, so the test waits up to
    // one second for it.
    dialog.TemplateList()->SetCurSel(-1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !dialog.DeleteButton()->isVisibleTo(&dialog); }, 1000));
    dialog.TemplateList()->SetCurSel(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.DeleteButton()->isVisibleTo(&dialog); }, 1000));
    // The first click deletes Shut, which is selected at index 1; the selection then moves to
    // index 0, so the second click deletes Office.
    dialog.DeleteButton()->click();
    dialog.DeleteButton()->click();
    EXPECT_EQ(dialog.TemplateList()->GetCount(), 0);
    // With every entry deleted the file remains, but empty; a removed file would read as
    // <missing>.
    EXPECT_EQ(ReadTemplates(), QByteArray());
    EXPECT_TRUE(notes.notes->empty());
}

TEST_F(TemplateDialogsTest, UnreadableFilesLeaveTheListEmptyWithTheirNote)
{
    struct Case {
        const char* what;
        QByteArray bytes;  // "<none>": no file at all
        QString note;
    };
    const Case cases[] = {
        {"duplicate section", "[A]\r\nSwitchOn=1\r\n; note\r\n\r\n[A]\r\n",
         QStringLiteral("Duplicate section \"A\" found at line 5")},
        {"missing", "<none>", QStringLiteral("Cannot open file: ") + TemplatePath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notes.notes->clear();
        if (c.bytes == "<none>")
            QFile::remove(TemplatePath());
        else
            WriteTemplates(c.bytes);
        CLoadTemplateDlg dialog(QString{});
        ASSERT_EQ(notes.notes->size(), 1u);
        EXPECT_EQ(notes.notes->at(0).text, c.note);
        EXPECT_EQ(dialog.TemplateList()->GetCount(), 0);
        EXPECT_FALSE(dialog.DeleteButton()->isVisibleTo(&dialog));
        dialog.LoadButton()->click();
        // Loading from an empty list returns nothing selected and the switch off.
        EXPECT_FALSE(dialog.Loaded().selected);
        EXPECT_FALSE(dialog.Loaded().switchOn);
    }
}

TEST_F(TemplateDialogsTest, BinaryAndHugeFilesOpenWithoutFreezing)
{
    QByteArray binary;
    // 37 is odd, so the 4096 bytes go through all 256 byte values 16 times each, NUL and line
    // breaks included.
    for (int i = 0; i < 4096; ++i)
        binary.append(static_cast<char>((i * 37) & 0xFF));
    // A readable section after the noise must still be listed.
    binary.append("\n[after]\nSwitchOn=1\n");
    WriteTemplates(binary);
    {
        CLoadTemplateDlg dialog(QString{});
        EXPECT_TRUE(Listed(dialog).size() >= 1u);
    }

    QByteArray huge;
    for (int i = 0; i < 10000; ++i)
        huge.append("[t" + QByteArray::number(100000 + i) + "]\r\nSwitchOn=1\r\nACName=ac\r\n");
    WriteTemplates(huge);
    notes.notes->clear();
    QElapsedTimer clock;
    clock.start();
    CLoadTemplateDlg dialog(QStringLiteral("t109999"));
    EXPECT_EQ(dialog.TemplateList()->GetCount(), 10000);
    EXPECT_EQ(dialog.TemplateList()->GetSelectedText(), QStringLiteral("t109999"));
    // Deleting the last of 10000 entries rewrites the whole file, which is part of the timed work.
    dialog.DeleteButton()->click();
    EXPECT_EQ(dialog.TemplateList()->GetCount(), 9999);
    EXPECT_FALSE(ReadTemplates().contains("[t109999]"));
    EXPECT_TRUE(ReadTemplates().contains("[t100000]"));
    // Generous: a frozen window would take far longer.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(notes.notes->empty());
}

TEST_F(TemplateDialogsTest, DialogsKeepTheirLayout)
{
    WriteTemplates("");
    CSaveTemplateDlg save(AntiTheftSettings{});
    CLoadTemplateDlg load(QString{});
    // Both dialogs share the CTDialog base, so one loop checks the size and corners of each.
    for (CTDialog* dialog : {static_cast<CTDialog*>(&save), static_cast<CTDialog*>(&load)}) {
        EXPECT_EQ(dialog->size(), QSize(420, 152));
        EXPECT_TRUE(dialog->HasRoundedCorners());
    }
    EXPECT_EQ(save.NameEdit()->geometry(), QRect(163, 56, 180, 24));
    EXPECT_EQ(save.NameEdit()->maxLength(), 32);
    EXPECT_EQ(save.SaveButton()->geometry(), QRect(332, 112, 67, 27));
    EXPECT_EQ(save.SaveButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(load.TemplateList()->geometry(), QRect(171, 59, 180, 24));
    EXPECT_EQ(load.DeleteButton()->geometry(), QRect(357, 62, 24, 24));
    EXPECT_EQ(load.LoadButton()->text(), QStringLiteral("Load"));
    EXPECT_EQ(load.CancelButton()->geometry(), QRect(252, 112, 71, 27));
    // Cancel ends either dialog without a change.
    load.CancelButton()->click();
    save.CancelButton()->click();
    EXPECT_EQ(load.result(), QDialog::Rejected);
    EXPECT_EQ(save.result(), QDialog::Rejected);
    // Cancel leaves the empty file exactly as it was written.
    EXPECT_EQ(ReadTemplates(), QByteArray());
}

int main(int argc, char** argv)
{
    // The QApplication must exist before any dialog is built.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
