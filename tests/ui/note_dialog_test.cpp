// SPDX-License-Identifier: Apache-2.0
// The note dialog: a note, a confirmation, how each ends, where it shows.

#include "CNoteDlg.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "DeviceRecords.h"
#include "Language.h"
#include "ProgramFolder.h"
#include "ResultLog.h"
#include "ResultLogNote.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace kestrune;

namespace {

// Runs `act` on the note once it is up, from inside its modal loop.
void WhenNoteShows(std::function<void(CNoteDlg&)> act)
{
    // The timer has no parent. The only thing that frees it is the deleteLater below, which runs
    // once a visible note has been found.
    auto* timer = new QTimer;
    // It polls instead of checking once because the note can only be reached through
    // activeModalWidget after ShowNote has entered its modal loop, and it must also be visible
    // before act may touch it.
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // A tick that finds no modal widget, or one of another class, does nothing, and the timer
        // keeps polling.
        if (auto* note = qobject_cast<CNoteDlg*>(QApplication::activeModalWidget())) {
            if (!note->isVisible())
                return;
            // The timer is stopped before act because act pumps events (key clicks,
            // processEvents). A running timer would then fire again and run act a second time on
            // the same note.
            timer->stop();
            // This is deleteLater rather than delete because this lambda belongs to the timer's
            // own connection and is still executing. The timer is freed once control is back in
            // the event loop.
            timer->deleteLater();
            act(*note);
        }
    });
    // Starting only arms the timer. No tick fires until an event loop runs, which in these tests
    // is the one inside the following ShowNote call.
    timer->start();
}

// The fixture gives notes a shown main window to be parented to and centred on. TearDown undoes
// the two global note settings that any test may change.
class NoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real skin, so the dialog draws as it ships.
        const QByteArray source = qgetenv("KESTRUNE_SOURCE_DIR");
        // Without KESTRUNE_SOURCE_DIR the program folder is left as it is.
        if (!source.isEmpty())
            OverrideProgramFolder(source.toStdString() + "/data/");
        // The fixed size and position give the note a known on-screen rectangle to be centred on.
        main.resize(817, 540);
        main.move(40, 30);
        main.show();
        // Stopping here if the window never appears keeps the centring checks from measuring
        // against an unshown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // The window is registered only after it is exposed. The first test expects a shown note
        // to take this widget as its parent.
        SetNoteMainWindow(&main);
    }
    void TearDown() override
    {
        // Both settings are global. A leftover answerer would answer later ShowNote calls without
        // any dialog, and a leftover main window would point at this fixture's destroyed widget.
        SetNoteMainWindow(nullptr);
        SetNoteAnswerer({});
    }
    // This member lives as long as the fixture, so it is destroyed only after TearDown has
    // unregistered it.
    QWidget main;
};

}  // namespace

TEST_F(NoteTest, NoteHasNoCancelAndItsCloseButtonYieldsCancel)
{
    // The flag is set only at the end of the callback. If the note never showed, the expectations
    // inside would silently not run, and the check of this flag turns that into a failure.
    bool checked = false;
    WhenNoteShows([&](CNoteDlg& note) {
        EXPECT_FALSE(note.WithCancel());
        EXPECT_FALSE(note.CancelButton()->isVisible());
        EXPECT_TRUE(note.OkButton()->isVisible());
        EXPECT_EQ(note.TitleStatic()->Text(), QStringLiteral("Note"));
        EXPECT_EQ(note.TextStatic()->Text(),
                  QStringLiteral("Ensure the computer's NIC is enabled!"));
        EXPECT_EQ(note.OkButton()->text(), QStringLiteral("Ok"));
        // Modal over the main window, centred on it.
        EXPECT_EQ(note.parentWidget(), &main);
        EXPECT_TRUE(note.isModal());
        const QPoint centre = note.frameGeometry().center();
        const QPoint mainCentre = main.frameGeometry().center();
        // A Manhattan distance of at most 4 pixels between the two centres leaves room for
        // rounding in the centring.
        EXPECT_LE((centre - mainCentre).manhattanLength(), 4);
        EXPECT_EQ(note.size(), QSize(415, 162));
        // Enter and Escape do not end it.
        QTest::keyClick(&note, Qt::Key_Return);
        QTest::keyClick(&note, Qt::Key_Escape);
        // This lets any close that the two keys might have queued take effect before visibility is
        // checked.
        QApplication::processEvents();
        EXPECT_TRUE(note.isVisible());
        checked = true;
        // (8, 8) lies inside the close button. The click ends the modal loop, so nothing may
        // follow it in the callback.
        QTest::mouseClick(note.CloseButton(), Qt::LeftButton, {}, QPoint(8, 8));
    });
    const int result = ShowNote(QStringLiteral("Note"),
                                QStringLiteral("Ensure the computer's NIC is enabled!"), false);
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, kNoteCancel);
}

TEST_F(NoteTest, ConfirmationEndsWithTheButtonPressed)
{
    // There is one row per way of ending a confirmation: the button to click, and the result
    // ShowNote must then return.
    struct Case {
        const char* name;
        std::function<CTButtonPicture*(CNoteDlg&)> button;
        int result;
    };
    const Case cases[] = {
        {"ok", [](CNoteDlg& n) { return n.OkButton(); }, kNoteOk},
        {"cancel", [](CNoteDlg& n) { return n.CancelButton(); }, kNoteCancel},
        {"close", [](CNoteDlg& n) { return n.CloseButton(); }, kNoteCancel},
    };
    for (const Case& c : cases) {
        // c is captured by reference. The callback runs inside this iteration's ShowNote call,
        // before the loop moves on.
        WhenNoteShows([&](CNoteDlg& note) {
            EXPECT_TRUE(note.CancelButton()->isVisible()) << c.name;
            QTest::mouseClick(c.button(note), Qt::LeftButton, {}, QPoint(8, 8));
        });
        EXPECT_EQ(ShowNote(QStringLiteral("Note"), QStringLiteral("Start the delivery?"), true),
                  c.result)
            << c.name;
    }
    // Closed by the window system (no button): Cancel as well.
    WhenNoteShows([](CNoteDlg& note) { note.close(); });
    // close() with no button pressed must still give kNoteCancel.
    EXPECT_EQ(ShowNote(QStringLiteral("Note"), QStringLiteral("Start?"), true), kNoteCancel);
}

TEST_F(NoteTest, KeepsItsSizeWhateverTheText)
{
    const QString longText = QString(QStringLiteral("A very long message. ")).repeated(40);
    // The note is built directly, without ShowNote, so its size can be checked both before and
    // after showing. Forty repeats of the sentence is far more than the text area holds.
    CNoteDlg note(QStringLiteral("Note"), longText, true);
    EXPECT_EQ(note.size(), QSize(415, 162));
    note.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
    EXPECT_EQ(note.size(), QSize(415, 162));
    // The text static keeps a fixed 320 x 60 box at (65, 49), however long the text is.
    EXPECT_EQ(note.TextStatic()->geometry(), QRect(65, 49, 320, 60));
    // Rounded corners.
    EXPECT_FALSE(note.mask().contains(QPoint(0, 0)));
    // (0, 0) is cut away by the rounding, while (200, 80), near the middle of the 415 x 162 note,
    // stays inside.
    EXPECT_TRUE(note.mask().contains(QPoint(200, 80)));
    note.close();
    // A note closed without any button, and never run through ShowNote, reports kNoteCancel.
    EXPECT_EQ(note.result(), kNoteCancel);
}

TEST_F(NoteTest, AnswererRepliesWithoutShowingAnything)
{
    std::vector<std::tuple<QString, QString, bool>> asked;
    SetNoteAnswerer([&](const QString& title, const QString& text, bool withCancel) {
        asked.emplace_back(title, text, withCancel);
        // There is no modal widget while the answerer runs, so nothing has been shown.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The reply depends on withCancel, so the two results below also prove that each call's
        // flag reached the answerer.
        return withCancel ? kNoteOk : kNoteCancel;
    });
    EXPECT_EQ(ShowNote(QStringLiteral("Note"), QStringLiteral("first"), false), kNoteCancel);
    EXPECT_EQ(ShowNote(QStringLiteral("Note"), QStringLiteral("second"), true), kNoteOk);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_tuple(QStringLiteral("Note"), QStringLiteral("first"), false));
    EXPECT_EQ(asked[1], std::make_tuple(QStringLiteral("Note"), QStringLiteral("second"), true));

    // An answer other than Ok counts as Cancel.
    SetNoteAnswerer([](const QString&, const QString&, bool) { return 0; });
    EXPECT_EQ(ShowNote(QStringLiteral("Note"), QStringLiteral("x"), true), kNoteCancel);
}

TEST_F(NoteTest, ButtonCaptionsAreTranslatedButTheCallersTextsAreNot)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Languages")));
    // Language.ini in the temporary folder maps locale 1031 to German.
    ASSERT_TRUE(uitest::WriteBytes(folder.filePath(QStringLiteral("Languages/Language.ini")),
                                   "[LCID]\n1031=German\n"));
    // The German table holds the three captions. The extra entry Hinweis=Doppelt exposes a second
    // translation: a title translated twice would read Doppelt instead of Hinweis.
    ASSERT_TRUE(uitest::WriteBytes(folder.filePath(QStringLiteral("Languages/German.lng")),
                                   "[ProgramOutStr]\nOk=Jawohl\nCancel=Abbruch\nNote=Hinweis\n"
                                   "Hinweis=Doppelt\n"));
    // This makes German (1031) from the temporary folder the active language.
    InitLanguageForLocale(folder.path().toStdString() + "/", 1031);
    {
        // The caller has translated "Note" already; it must not be turned again.
        CNoteDlg note(Translate(QStringLiteral("Note")), QStringLiteral("Text"), true);
        EXPECT_EQ(note.OkButton()->text(), QStringLiteral("Jawohl"));
        EXPECT_EQ(note.CancelButton()->text(), QStringLiteral("Abbruch"));
        EXPECT_EQ(note.TitleStatic()->Text(), QStringLiteral("Hinweis"));
    }
    // Pointing the language at a folder that does not exist, with 1033, leaves the German table of
    // this temporary folder behind before the folder is deleted at the end of the test.
    InitLanguageForLocale(folder.path().toStdString() + "/nowhere/", 1033);
}

// A result log that cannot be written, reported from another thread, reaches
// the operator once per run as a note with the path; the reporting thread
// does not wait for the operator.
TEST_F(NoteTest, LostResultLogLineIsToldOnceWithItsPath)
{
    // A plain file named Log in the program folder takes the name the result log's folder needs.
    // Every write below therefore fails.
    QTemporaryDir program;
    OverrideProgramFolder(program.path().toStdString() + "/");
    QFile blocker(program.filePath(QStringLiteral("Log")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Shown {
        QString title, text;
        bool withCancel;
    };
    std::vector<Shown> shown;
    // The answerer records each note instead of showing it, and presses Ok.
    SetNoteAnswerer([&shown](const QString& title, const QString& text, bool withCancel) {
        shown.push_back({title, text, withCancel});
        return kNoteOk;
    });
    InstallResultLogNote();
    bool written = true;
    // Both writes run off the GUI thread. The second failure must not add a second note.
    std::thread receiver([&written] {
        written = WriteResultLog(KindPara, "AA:00:00:00:00:01", false);
        // written ends true if either write succeeded, and both must fail here.
        written = WriteResultLog(KindLogo, "AA:00:00:00:00:02", true) || written;
    });
    // If the writes waited for the note, this join would never return. The note is only answered
    // once the main thread's event loop runs in qWaitFor below.
    receiver.join();
    EXPECT_FALSE(written);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 3000));
    // A further 100 ms gives a second note, if one had been posted, time to arrive before the
    // count is checked.
    QTest::qWait(100);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Note"));
    // The expected path names the day's folder under Log and the file Fail.txt, formatted here the
    // same way.
    EXPECT_EQ(shown[0].text, QStringLiteral("The result log cannot be written: ") +
                                 program.filePath(QStringLiteral("Log/")) +
                                 QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                 QStringLiteral("/Fail.txt"));
    EXPECT_FALSE(shown[0].withCancel);
    // Removing the failure hook stops later result-log failures in this process from raising
    // notes.
    SetResultLogFailureHook({});
}

KESTRUNE_WIDGET_TEST_MAIN()
