// SPDX-License-Identifier: Apache-2.0
#include "ChooseFile.h"

#include <QFileDialog>
#include <QStringList>

namespace kestrune {

namespace {

// The chooser lives in a function-local static, so it is built on first use, and SetFileChooser
// and ChooseOpenFile always reach the same slot.
FileChooser& ChooserSlot()
{
    static FileChooser chooser;
    return chooser;
}

}  // namespace

QString QtFileFilter(const QString& pairedFilter)
{
    const QStringList parts = pairedFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts come in pairs of display text and pattern, and only the text of each pair is kept; for
    // example "Text (*.a;*.b)|*.a;*.b|Other (*.c)|*.c||" gives "Text (*.a *.b);;Other (*.c)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The empty part after a trailing "||" ends the list, so the closing separators add no
        // empty filter.
        if (parts[i].isEmpty())
            break;
        QString text = parts[i];
        text.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << text;
    }
    return filters.join(QStringLiteral(";;"));
}

QString ChooseOpenFile(QWidget* parent, const QString& pairedFilter)
{
    const QString filter = QtFileFilter(pairedFilter);
    // An empty std::function tests false, so clearing the chooser with an empty one brings the
    // real dialog back.
    if (const FileChooser& chooser = ChooserSlot())
        return chooser(filter);
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

void SetFileChooser(FileChooser chooser)
{
    ChooserSlot() = std::move(chooser);
}

}  // namespace kestrune
