// SPDX-License-Identifier: Apache-2.0
// The anti-theft page inside the real main window: its layout and the
// switch's re-layout, validation with its notes and focus, the confirmation,
// and templates loaded into the page.

#include "AppTestEnv.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationDlg.h"
#include "CCustomComboBox.h"
#include "CDevicesControlDlg.h"
#include "CLoadTemplateDlg.h"
#include "CSaveTemplateDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "CTStaticGdiplus.h"
#include "Language.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace kestrune;

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
using Page = CAntiTheftProtectionDlg;

namespace {

// Every control of the page at its first place: id, rectangle, and whether
// the switch hides it.
struct Placed {
    int id;
    QRect rect;
    bool switched;
};
// Recorded rectangles of all 26 controls with the switch on. The entries marked true must be
// hidden when the switch is off; the unmarked ones stay visible and keep these rectangles unless
// kMovedWhenOff lists them.
const Placed kLayout[] = {
    {1214, {22, 11, 144, 18}, false},  {1210, {388, 12, 16, 16}, false},
    {1012, {0, 39, 420, 1}, false},    {1188, {160, 48, 108, 24}, false},
    {1231, {280, 48, 124, 24}, false}, {1216, {80, 93, 7, 7}, false},
    {1215, {87, 91, 64, 18}, false},   {1226, {163, 88, 180, 24}, false},
    {1218, {30, 129, 7, 7}, true},     {1217, {38, 127, 113, 18}, true},
    {1010, {163, 124, 180, 24}, true}, {1219, {163, 154, 180, 56}, false},
    {1220, {27, 224, 124, 18}, false}, {1213, {163, 226, 28, 16}, false},
    {1222, {94, 261, 57, 84}, true},   {1223, {86, 263, 7, 7}, true},
    {1228, {163, 258, 180, 24}, true}, {1224, {76, 297, 75, 18}, true},
    {1229, {163, 294, 180, 24}, true}, {1227, {349, 297, 53, 18}, false},
    {1225, {60, 333, 91, 18}, true},   {1230, {163, 330, 180, 24}, true},
    {1232, {349, 333, 53, 18}, false}, {1013, {0, 370, 420, 1}, false},
    {1211, {252, 386, 71, 27}, false}, {1212, {332, 386, 67, 27}, false},
};

// Where the switch moves controls when it is off.
const std::map<int, QRect> kMovedWhenOff = {
    {1219, {163, 124, 180, 56}}, {1220, {27, 199, 124, 18}}, {1213, {163, 201, 28, 16}},
    {1013, {0, 231, 420, 1}},    {1211, {252, 244, 71, 27}}, {1212, {332, 244, 67, 27}},
};

// Replaces the test program's IniTemplate/Config.ini with the given bytes, creating the folder
// first, so the load dialog lists exactly the sections written here. An empty array leaves an
// empty file. ASSERT_TRUE in a void helper only returns from the helper, so a failed open skips
// the write.
void WriteTemplates(const QByteArray& bytes)
{
    const QString folder = testenv::ProgramFolderForTests() + QStringLiteral("/IniTemplate");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/Config.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Fixture that gives each test a new, shown main window with its anti-theft page opened and no
// devices in the database.
class AntiTheftPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called first so the program folder exists before the adapters, the database and the
        // window use it.
        testenv::ProgramFolderForTests();
        // A single fake network adapter, installed before the window is built.
        adapters.entries = {{"Test Ethernet", "kt-none0", 0x10}};
        adapters.Install();
        CSqlManagement::GetInstance()->DeleteAllDevices();
        // The window must be active before the test runs, because the focus checks depend on it.
        window = std::make_unique<CApplicationDlg>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The page is taken from the real window rather than built alone, so its position and the
        // re-layout are measured inside the main window.
        page = qobject_cast<Page*>(window->AntiTheftPage());
        ASSERT_NE(page, nullptr);
        // No device: Apply can run its whole sequence without a frame.
        window->ShowDeliveryPage(PageAntiTheftProtection, {});
    }
    // Destroying the window here means no page, dialog or timer state carries over into the next
    // test.
    void TearDown() override { window.reset(); }

    // Sets all five edits with setText rather than by typing, in the order lock, confirm, AC name,
    // primary DNS, secondary DNS.
    void Fill(const char* lock, const char* confirm, const char* ac, const char* dns1,
              const char* dns2)
    {
        page->LockCodeEdit()->setText(QString::fromUtf8(lock));
        page->ConfirmLockCodeEdit()->setText(QString::fromUtf8(confirm));
        page->AcNameEdit()->setText(QString::fromUtf8(ac));
        page->PrimaryDnsEdit()->setText(QString::fromUtf8(dns1));
        page->SecondaryDnsEdit()->setText(QString::fromUtf8(dns2));
    }

    // Runs the template dialog that the page opens modally: check() sees it
    // (and the hidden page) before act() ends it.
    template <typename Dialog>
    void WithModal(const std::function<void()>& open, const std::function<void(Dialog*)>& act)
    {
        // The zero-time timer fires inside the modal loop that open() starts, so the lambda runs
        // while the dialog is up. Because open() returns only after the dialog ends, the captured
        // seen and act are still alive when it runs.
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            seen = dialog != nullptr;
            EXPECT_FALSE(page->isVisible()) << "the page hides behind its template dialog";
            if (dialog)
                act(dialog);
        });
        open();
        // seen stays false if no dialog of the expected type was the active modal widget, which
        // fails the test.
        EXPECT_TRUE(seen);
        // Once the dialog is closed, the page must be shown again.
        EXPECT_TRUE(page->isVisible());
    }

    // Must outlive the window, since the window is built after Install() in SetUp.
    testenv::FakeAdapters adapters;
    std::unique_ptr<CApplicationDlg> window;
    Page* page = nullptr;
};

}  // namespace

TEST_F(AntiTheftPageTest, SwitchOffAndOnRelaysThePageFromItsRecordedRectangles)
{
    // With the switch on, the page is 420 by 426 at (198, 57) in the main window.
    EXPECT_EQ(page->geometry(), QRect(198, 57, 420, 426));
    EXPECT_TRUE(page->SwitchOn());
    // While the hint shows, the edit's text is the hint itself, so the validation and payload
    // tests must treat that text as no address.
    EXPECT_EQ(page->PrimaryDnsEdit()->text(), QStringLiteral("e.g. 8.8.8.8"));
    EXPECT_TRUE(page->PrimaryDnsEdit()->IsHintShowing());
    EXPECT_TRUE(page->SecondaryDnsEdit()->IsHintShowing());
    EXPECT_EQ(page->LockCodeEdit()->maxLength(), 32);
    // The switch's on image is kept so that turning the switch back on can be checked against the
    // same picture.
    const QImage on = page->SwitchButton()->StateImage(CTButtonPicture::State::Normal);

    // Checks every control against kLayout, so a control left moved or hidden by the off state
    // shows up by its id.
    auto expectFull = [&] {
        for (const Placed& placed : kLayout) {
            SCOPED_TRACE(placed.id);
            ASSERT_NE(page->Control(placed.id), nullptr);
            EXPECT_EQ(page->Control(placed.id)->geometry(), placed.rect);
            EXPECT_TRUE(page->Control(placed.id)->isVisible());
        }
        EXPECT_EQ(page->geometry(), QRect(198, 57, 420, 426));
    };
    expectFull();

    // Turning the switch off shrinks the page from 426 to 278, which is 148 pixels. Re-centring
    // moves the top from 57 to 57 + 148 / 2 = 131.
    page->SwitchButton()->click();
    EXPECT_FALSE(page->SwitchOn());
    // Centred in the main window at its new height.
    EXPECT_EQ(page->geometry(), QRect(198, 131, 420, 278));
    EXPECT_NE(page->SwitchButton()->StateImage(CTButtonPicture::State::Normal), on);
    // Hidden controls are checked only for visibility. Visible ones must sit at either their
    // kMovedWhenOff rectangle or their recorded one, for example 1219 moving up from y 154 to 124.
    for (const Placed& placed : kLayout) {
        SCOPED_TRACE(placed.id);
        QWidget* control = page->Control(placed.id);
        EXPECT_EQ(control->isVisible(), !placed.switched);
        const auto moved = kMovedWhenOff.find(placed.id);
        if (!placed.switched) {
            EXPECT_EQ(control->geometry(),
                      moved == kMovedWhenOff.end() ? placed.rect : moved->second);
        }
    }
    // After each click of the switch, focus goes to the lock code edit, not to the switch.
    EXPECT_TRUE(page->LockCodeEdit()->hasFocus());

    page->SwitchButton()->click();
    EXPECT_TRUE(page->SwitchOn());
    expectFull();
    EXPECT_EQ(page->SwitchButton()->StateImage(CTButtonPicture::State::Normal), on);
    EXPECT_TRUE(page->LockCodeEdit()->hasFocus());
}

// The cases run one after another on the same page. Each refused Apply must raise exactly one note
// without a Cancel button, move focus to the offending control and leave the page shown.
TEST_F(AntiTheftPageTest, EachRefusedFieldShowsItsNoteAndTakesTheFocus)
{
    struct Case {
        bool switchOn;
        const char* lock;
        const char* confirm;
        const char* ac;
        const char* dns1;
        const char* dns2;
        const char* message;
        int focus;  // control id
    };
    // The order of the cases follows the order of the checks. An empty lock code is reported even
    // when the other fields are valid, and the lock code is checked with the switch off as well.
    // "abc" against "abC" shows that the comparison is case sensitive, and a DNS field holding the
    // hint text counts as empty.
    const Case cases[] = {
        {false, "", "", "", "", "", "Please input the Lock Code information!", 1226},
        {true, "", "abc", "ac", "8.8.8.8", "", "Please input the Lock Code information!", 1226},
        {true, "a\"b", "a\"b", "ac", "", "",
         "The input Lock Code cannot contain the characters \" or \\ ", 1226},
        {false, "a\\b", "", "", "", "",
         "The input Lock Code cannot contain the characters \" or \\ ", 1226},
        {true, "abc", "", "ac", "", "", "Please input the Confirm Lock Code information!", 1010},
        {true, "abc", "ab\\", "ac", "", "",
         "The input Confirm Lock Code cannot contain the characters \" or \\ ", 1010},
        {true, "abc", "abC", "ac", "", "", "The input information of the two is inconsistent!",
         1010},
        {true, "abc", "abc", "", "", "", "Please input the AC Name information!", 1228},
        {true, "abc", "abc", "a\"c", "", "",
         "The input AC Name cannot contain the characters \" or \\ ", 1228},
        {true, "abc", "abc", "ac", "8.8.8", "e.g. 8.8.8.8", "The Primary DNS is invalid!", 1229},
        {true, "abc", "abc", "ac", "e.g. 8.8.8.8", "1.2.3", "The Secondary DNS is invalid!", 1230},
        {true, "abc", "abc", "ac", "", "8.8.8.", "The Secondary DNS is invalid!", 1230},
    };
    QSignalSpy started(page, &Page::OperationStarted);
    QSignalSpy pages(page, &Page::PageRequested);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The switch is clicked only when its state differs from the case's, which also exercises
        // the re-layout between cases.
        if (page->SwitchOn() != c.switchOn)
            page->SwitchButton()->click();
        Fill(c.lock, c.confirm, c.ac, c.dns1, c.dns2);
        testenv::NoteRecorder notes;
        page->ApplyButton()->click();
        ASSERT_EQ(notes.notes->size(), 1u);
        EXPECT_EQ(notes.notes->at(0).title, QStringLiteral("Note"));
        EXPECT_EQ(notes.notes->at(0).text, QString::fromUtf8(c.message));
        EXPECT_FALSE(notes.notes->at(0).withCancel);
        EXPECT_TRUE(page->Control(c.focus)->hasFocus());
        EXPECT_TRUE(page->isVisible());
    }
    // Over all cases, no refusal may start an operation or ask for another page.
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(pages.count(), 0);
}

TEST_F(AntiTheftPageTest, CancelOnTheConfirmationKeepsThePageAsItWas)
{
    // A leading space in the primary DNS and an IPv6 secondary still pass validation, since the
    // confirmation question is reached.
    Fill("abc", "abc", "office", " 8.8.8.8", "2001:db8::1");
    QSignalSpy started(page, &Page::OperationStarted);
    std::vector<QString> asked;
    SetNoteAnswerer([&](const QString&, const QString& text, bool withCancel) {
        asked.push_back(text);
        // Cancel is given only to the note that offers it, which is the confirmation question.
        return withCancel ? kNoteCancel : kNoteOk;
    });
    page->ApplyButton()->click();
    // An empty answerer is installed again so that later notes are not answered by this lambda,
    // which captures a local.
    SetNoteAnswerer({});
    ASSERT_EQ(asked, std::vector<QString>{
                         QStringLiteral("Are you sure you want to apply configuration?")});
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(window->DevicesPage()->isVisible());
    // Settings() returns the fields as entered, including the leading space, and the switch state.
    const AntiTheftSettings kept = page->Settings();
    EXPECT_EQ(kept.lockCode, QStringLiteral("abc"));
    EXPECT_EQ(kept.confirmLockCode, QStringLiteral("abc"));
    EXPECT_EQ(kept.acName, QStringLiteral("office"));
    EXPECT_EQ(kept.primaryDns, QStringLiteral(" 8.8.8.8"));
    EXPECT_EQ(kept.secondaryDns, QStringLiteral("2001:db8::1"));
    EXPECT_TRUE(kept.switchOn);
}

TEST_F(AntiTheftPageTest, ConfirmedApplyStartsTheWatchAndReturnsToTheDevicesPage)
{
    Fill("abc", "abc", "office", "8.8.8.8", "");
    // Focusing the empty secondary DNS and then leaving it brings its hint back, so Apply here
    // also shows that the hint text is accepted as no address.
    page->SecondaryDnsEdit()->setFocus();
    page->LockCodeEdit()->setFocus();  // the secondary DNS shows its hint again
    ASSERT_TRUE(page->SecondaryDnsEdit()->IsHintShowing());
    QSignalSpy started(page, &Page::OperationStarted);
    testenv::NoteRecorder notes;
    page->ApplyButton()->click();
    ASSERT_EQ(notes.notes->size(), 1u);
    EXPECT_TRUE(notes.notes->at(0).withCancel);
    // The single emitted signal carries kOperationStartedAntiTheft as its first argument.
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), kOperationStartedAntiTheft);
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(window->DevicesPage()->isVisible());
    // The watch begins once every job has been handed over, after Apply
    // has returned.
    EXPECT_FALSE(window->DevicesPage()->Watching());
    // qWaitFor keeps processing events for up to 10 seconds until the devices page reports that it
    // is watching.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->DevicesPage()->Watching(); }, 10000));

    // The next opening shows the values of this delivery.
    window->ShowDeliveryPage(PageAntiTheftProtection, {});
    EXPECT_EQ(page->LockCodeEdit()->text(), QStringLiteral("abc"));
    EXPECT_EQ(page->AcNameEdit()->text(), QStringLiteral("office"));
    EXPECT_EQ(page->PrimaryDnsEdit()->text(), QStringLiteral("8.8.8.8"));
}

TEST_F(AntiTheftPageTest, CancelAndCloseReturnToTheDevicesPageKeepingTheFields)
{
    // The same checks run for Cancel and then for Close. Each pass reopens the page for one
    // device, and the page must keep both the typed lock code and the device list after it hides.
    for (CTButtonPicture* button : {page->CancelButton(), page->CloseButton()}) {
        window->ShowDeliveryPage(PageAntiTheftProtection, {"00:11:22:33:00:01"});
        Fill("k", "k", "ac", "1.1.1.1", "");
        button->click();
        EXPECT_FALSE(page->isVisible());
        EXPECT_TRUE(window->DevicesPage()->isVisible());
        EXPECT_EQ(page->Settings().lockCode, QStringLiteral("k"));
        EXPECT_EQ(page->DeviceList(), std::vector<std::string>{"00:11:22:33:00:01"});
    }
}

TEST_F(AntiTheftPageTest, TemplateWithTheSwitchOffShortensThePageAndEmptiesTheLockCodes)
{
    // A single section, [off], with SwitchOn=0 and empty values, in CRLF lines.
    WriteTemplates("[off]\r\nACName=\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=0\r\n\r\n");
    Fill("abc", "abc", "office", "8.8.8.8", "9.9.9.9");
    WithModal<CLoadTemplateDlg>([&] { page->LoadTemplateButton()->click(); },
                                [](CLoadTemplateDlg* dialog) {
                                    EXPECT_EQ(dialog->TemplateList()->GetSelectedText(),
                                              QStringLiteral("off"));
                                    dialog->LoadButton()->click();
                                });
    EXPECT_FALSE(page->SwitchOn());
    // 278 is the same height as the off layout reached with the switch button.
    EXPECT_EQ(page->height(), 278);
    EXPECT_FALSE(page->AcNameEdit()->isVisible());
    const AntiTheftSettings loaded = page->Settings();
    EXPECT_EQ(loaded.lockCode, QString());
    EXPECT_EQ(loaded.confirmLockCode, QString());
    EXPECT_EQ(loaded.acName, QString());
    EXPECT_EQ(loaded.primaryDns, QString());
    EXPECT_EQ(page->LastTemplateName(), QStringLiteral("off"));
}

// Load with no template listed, or none selected, changes nothing: the next
// Apply must not switch the protection off on every device.
TEST_F(AntiTheftPageTest, LoadWithNothingListedOrSelectedChangesNothing)
{
    // The first pass uses an empty template file, so the list has no entries. The second has one
    // section whose selection is cleared, so it is listed but nothing is selected.
    for (const QByteArray& templates :
         {QByteArray(), QByteArray("[on]\r\nACName=x\r\nSwitchOn=0\r\n\r\n")}) {
        WriteTemplates(templates);
        ASSERT_TRUE(page->SwitchOn());
        Fill("abc", "abc", "office", "8.8.8.8", "9.9.9.9");
        testenv::NoteRecorder notes;
        WithModal<CLoadTemplateDlg>([&] { page->LoadTemplateButton()->click(); },
                                    [&](CLoadTemplateDlg* dialog) {
                                        EXPECT_EQ(dialog->TemplateList()->GetCount(),
                                                  templates.isEmpty() ? 0 : 1);
                                        // -1 clears the selection, so Load is pressed with nothing
                                        // chosen.
                                        dialog->TemplateList()->SetCurSel(-1);
                                        dialog->LoadButton()->click();
                                    });
        // Loading nothing must not raise a note either.
        EXPECT_TRUE(notes.notes->empty());
        EXPECT_TRUE(page->SwitchOn());
        const AntiTheftSettings kept = page->Settings();
        EXPECT_EQ(kept.lockCode, QStringLiteral("abc"));
        EXPECT_EQ(kept.confirmLockCode, QStringLiteral("abc"));
        EXPECT_EQ(kept.acName, QStringLiteral("office"));
        EXPECT_EQ(kept.primaryDns, QStringLiteral("8.8.8.8"));
        EXPECT_EQ(kept.secondaryDns, QStringLiteral("9.9.9.9"));
        EXPECT_EQ(page->LastTemplateName(), QString());
    }
}

// An optional DNS field left empty (or blank) is not given: sent as an empty
// string, as its hint says, not refused as invalid.
TEST_F(AntiTheftPageTest, EmptyDnsFieldsAreNotGiven)
{
    // Both the empty string and spaces only are treated as no DNS.
    for (const char* blank : {"", "   "}) {
        Fill("abc", "abc", "office", "8.8.8.8", blank);
        const AntiTheftSettings settings = page->Settings();
        EXPECT_TRUE(ValidateAntiTheftSettings(settings).ok);
        // The expected JSON gives the keys in the order Lockcode, Enable, ACName, DNS1, DNS2, with
        // the switch state as the string "1".
        EXPECT_EQ(
            BuildAntiTheftPayload(settings),
            R"({"Lockcode":"abc","Enable":"1","ACName":"office","DNS1":"8.8.8.8","DNS2":""})");
        Fill("abc", "abc", "office", blank, blank);
        EXPECT_EQ(BuildAntiTheftPayload(page->Settings()),
                  R"({"Lockcode":"abc","Enable":"1","ACName":"office","DNS1":"","DNS2":""})");
        // Through Apply: the question comes, not a note about the DNS.
        std::vector<QString> asked;
        SetNoteAnswerer([&](const QString&, const QString& text, bool withCancel) {
            asked.push_back(text);
            return withCancel ? kNoteCancel : kNoteOk;
        });
        // The answerer cancels the question, so the page stays in place for the next pass of the
        // loop.
        page->ApplyButton()->click();
        SetNoteAnswerer({});
        EXPECT_EQ(asked, std::vector<QString>{
                             QStringLiteral("Are you sure you want to apply configuration?")});
    }
}

TEST_F(AntiTheftPageTest, CancelledTemplateDialogsChangeNothing)
{
    WriteTemplates("[on]\r\nACName=x\r\nSwitchOn=1\r\n\r\n");
    Fill("abc", "abc", "office", "8.8.8.8", "9.9.9.9");
    WithModal<CLoadTemplateDlg>([&] { page->LoadTemplateButton()->click(); },
                                [](CLoadTemplateDlg* dialog) { dialog->CloseButton()->click(); });
    EXPECT_EQ(page->Settings().acName, QStringLiteral("office"));
    EXPECT_EQ(page->Settings().lockCode, QStringLiteral("abc"));
    EXPECT_EQ(page->LastTemplateName(), QString());
}

TEST_F(AntiTheftPageTest, TooLongTemplateValuesAreRefusedBeforeTheQuestion)
{
    // 600 characters is far above what the AC name edit accepts from typing.
    const QByteArray longName(600, 'n');
    WriteTemplates("[long]\r\nACName=" + longName + "\r\nSwitchOn=1\r\n\r\n");
    WithModal<CLoadTemplateDlg>([&] { page->LoadTemplateButton()->click(); },
                                [](CLoadTemplateDlg* dialog) { dialog->LoadButton()->click(); });
    // Loaded values are not cut to the field's limit.
    ASSERT_EQ(page->Settings().acName.size(), 600);
    page->LockCodeEdit()->setText(QStringLiteral("abc"));
    page->ConfirmLockCodeEdit()->setText(QStringLiteral("abc"));
    page->PrimaryDnsEdit()->setText(QStringLiteral("8.8.8.8"));
    // The secondary DNS holds the hint text, which counts as empty, so every field check passes
    // and only the size check can refuse.
    page->SecondaryDnsEdit()->setText(QStringLiteral("e.g. 8.8.8.8"));
    QSignalSpy started(page, &Page::OperationStarted);
    testenv::NoteRecorder notes;
    page->ApplyButton()->click();
    // The too-long note is the only note, so it comes before the confirmation question and nothing
    // starts.
    ASSERT_EQ(notes.notes->size(), 1u);
    EXPECT_EQ(notes.notes->at(0).text,
              QStringLiteral("The anti-theft settings are too long to send."));
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(page->isVisible());
}

TEST_F(AntiTheftPageTest, TypedAndPastedTextKeepsToTheLimitsAndLosesControlCharacters)
{
    CTEditGdiplus* lock = page->LockCodeEdit();
    lock->setFocus();
    lock->clear();
    // Typing 40 characters keeps 32, the maxLength checked in the layout test.
    QTest::keyClicks(lock, QString(40, QLatin1Char('x')));
    EXPECT_EQ(lock->text().size(), 32);

    lock->clear();
    // Tab, CR and LF are dropped from inserted text. Quote and backslash are kept in the edit and
    // are refused only when Apply validates.
    lock->insert(QStringLiteral("a\tb\"c\\d\r\ne"));
    EXPECT_EQ(lock->text(), QStringLiteral("ab\"c\\de"));

    CTEditGdiplus* dns = page->PrimaryDnsEdit();
    dns->setFocus();
    QTest::keyClicks(dns, QStringLiteral("255.255.255.255.1"));
    EXPECT_EQ(dns->text(), QStringLiteral("255.255.255.255"));

    // A lock code in another script is taken as it is.
    lock->setFocus();
    lock->clear();
    // Non-Latin characters are neither dropped nor changed by the edit or by Settings().
    lock->insert(QString::fromUtf8("锁定码"));
    EXPECT_EQ(page->Settings().lockCode, QString::fromUtf8("锁定码"));
}

// True if any character lies in the CJK Unified Ideographs block, U+4E00 to U+9FFF, which is taken
// as proof of a Chinese translation.
bool HasChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// The labels and buttons of the page and of its template dialogs fit their
// places; in Chinese every one of them is translated.
void ExpectTextsFit(bool inChinese)
{
    // The page and both template dialogs are built fresh on each call, after the caller has chosen
    // the language, and are never shown.
    CAntiTheftProtectionDlg page(nullptr);
    CSaveTemplateDlg save(AntiTheftSettings{});
    CLoadTemplateDlg load(QString{});
    for (QWidget* window : {static_cast<QWidget*>(&page), static_cast<QWidget*>(&save),
                            static_cast<QWidget*>(&load)}) {
        for (const CTStaticGdiplus* label : window->findChildren<CTStaticGdiplus*>()) {
            SCOPED_TRACE(label->Text().toStdString());
            // Asterisk labels are skipped by both the translation and the fit checks.
            if (label->Text() == QStringLiteral("*"))
                continue;
            EXPECT_TRUE(!inChinese || HasChinese(label->Text()));
            for (const auto& line : label->LayoutLines())
                EXPECT_LE(line.box.right(), label->width() + 0.5);
            // Labels under 40 pixels tall have room for only one line, so their text must not
            // wrap.
            if (label->height() < 40) {
                EXPECT_EQ(label->LayoutLines().size(), 1u);
            }
            // A block of lines ends inside its static.
            if (label->LayoutLines().size() > 1) {
                EXPECT_LE(label->LayoutLines().back().box.bottom(), label->height() + 0.5);
            }
        }
        for (const CTButtonPicture* button : window->findChildren<CTButtonPicture*>()) {
            if (button->text().isEmpty())
                continue;
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_TRUE(!inChinese || HasChinese(button->text()));
            // The button text's width in the button's own font must fit inside the button.
            EXPECT_LE(QFontMetrics(button->TextFont()).horizontalAdvance(button->text()),
                      button->width());
        }
    }
    // The hint shows translated and still counts as no address.
    EXPECT_EQ(page.PrimaryDnsEdit()->text(), Translate(QStringLiteral("e.g. 8.8.8.8")));
    // The shown hint is translated, but Settings() still reports the untranslated hint text, the
    // same text that validation accepts as no address.
    EXPECT_EQ(page.Settings().primaryDns, QStringLiteral("e.g. 8.8.8.8"));
}

// Not part of the fixture: there is no main window, only standalone widgets and the translation
// table.
TEST(AntiTheftLanguages, EveryTextIsTranslatedAndFits)
{
    const std::string folder = testenv::ProgramFolderForTests().toStdString() + "/";
    // An empty template file is enough for the load dialog to be built.
    WriteTemplates("");
    // Records any note raised while the widgets are built, so none waits for an answer.
    testenv::NoteRecorder notes;
    // 1033 is the run whose texts need not be Chinese; 2052 is the run that expects every text
    // translated.
    InitLanguageForLocale(folder, 1033);
    ExpectTextsFit(false);
    InitLanguageForLocale(folder, 2052);
    ExpectTextsFit(true);
    for (const char* text :
         {"e.g. 8.8.8.8", "Please input the Lock Code information!",
          "The input Lock Code cannot contain the characters \" or \\ ",
          "Please input the Confirm Lock Code information!",
          "The input Confirm Lock Code cannot contain the characters \" or \\ ",
          "The input information of the two is inconsistent!",
          "Please input the AC Name information!",
          "The input AC Name cannot contain the characters \" or \\ ",
          "The Primary DNS is invalid!", "The Secondary DNS is invalid!",
          "Are you sure you want to apply configuration?",
          "The anti-theft settings are too long to send.", "Please enter the Template Name!",
          "The name ", " has already exists.Please re-enter!",
          "The template file could not be written: ", "Cannot open file: ", "Duplicate section ",
          " found at line "}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(HasChinese(Translate(QString::fromUtf8(text))));
    }
    // Texts that run on into a name or a number keep their space.
    EXPECT_TRUE(Translate(QStringLiteral("The name ")).endsWith(u' '));
    EXPECT_TRUE(Translate(QStringLiteral(" has already exists.Please re-enter!")).startsWith(u' '));
    // English is set again for any test that runs after this one.
    InitLanguageForLocale(folder, 1033);
}

int main(int argc, char** argv)
{
    // The QApplication must exist before any test creates a widget. InitGoogleTest then removes
    // the test flags from the arguments.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
