// SPDX-License-Identifier: Apache-2.0
// In process: a stop signal while a note is open over the main window ends
// the note (as not confirmed), the window and the start-up call at once,
// instead of waiting for someone to click Ok.

#include "CApplicationApp.h"
#include "CNoteDlg.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

using namespace kestrune;
using namespace std::chrono_literals;

TEST(StopSignal, EndsAnOpenNoteAndTheProgramAtOnce)
{
    QTemporaryDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    static int argc = 1;
    static char name[] = "stop_signal_test";
    static char* argv[] = {name, nullptr};
    CApplicationApp app(argc, argv);
    QTemporaryDir folder;
    OverrideProgramFolder(folder.path().toStdString() + "/");

    using Clock = std::chrono::steady_clock;
    bool asked = false;
    std::optional<Clock::time_point> signalled;
    int answer = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!asked) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->inherits("kestrune::CApplicationDlg")) {
                    asked = true;
                    // Asked from the window's own loop, as a page asks.
                    QTimer::singleShot(0, &app, [&answer] {
                        answer = ShowNote(QStringLiteral("Note"),
                                          QStringLiteral("Deliver to the ticked devices?"), true);
                    });
                }
            }
            return;
        }
        auto* note = qobject_cast<CNoteDlg*>(QApplication::activeModalWidget());
        if (!signalled && note && note->isVisible()) {
            signalled = Clock::now();
            ::kill(::getpid(), SIGTERM);
        }
    });
    poll.start(50);
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });  // never hang
    EXPECT_EQ(app.InitInstance(), 0);
    const auto ended = Clock::now();
    ASSERT_TRUE(signalled.has_value()) << "the note never showed";
    EXPECT_LT(ended - *signalled, 2s);
    EXPECT_EQ(answer, kNoteCancel);
    ::unsetenv("XDG_RUNTIME_DIR");
}
