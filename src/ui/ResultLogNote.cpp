// SPDX-License-Identifier: Apache-2.0
#include "ResultLogNote.h"

#include "CNoteDlg.h"
#include "Language.h"
#include "ResultLog.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kestrune {

QString ResultLogNoteText(const QString& path)
{
    return Translate(QStringLiteral("The result log cannot be written: ")) + path;
}

void InstallResultLogNote()
{
    SetResultLogFailureHook([](const std::string& path) {
        // With no application object there is nowhere to show the note, so the failure report is
        // dropped.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        const QString text = ResultLogNoteText(QString::fromStdString(path));
        // Queued to the application object, so the note is shown on that object's thread while the
        // reporting thread returns at once. The text is captured by value.
        QMetaObject::invokeMethod(
            app, [text] { ShowNote(Translate(QStringLiteral("Note")), text); },
            Qt::QueuedConnection);
    });
}

}  // namespace kestrune
