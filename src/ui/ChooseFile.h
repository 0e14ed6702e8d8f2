// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kestrune {

// A filter in the form "Text (*.a;*.b)|*.a;*.b|Other (*.c)|*.c||" turned into
// Qt's "Text (*.a *.b);;Other (*.c)".
QString QtFileFilter(const QString& pairedFilter);

// The platform's file-open dialog with a filter in the paired form above;
// empty when the operator cancels.
QString ChooseOpenFile(QWidget* parent, const QString& pairedFilter);

// Tests pick files without a person: while a chooser is set, ChooseOpenFile
// shows nothing and returns what the chooser returns for the Qt filter.
using FileChooser = std::function<QString(const QString& qtFilter)>;
void SetFileChooser(FileChooser chooser);

}  // namespace kestrune
