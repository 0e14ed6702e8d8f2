// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace kestrune {

// "The result log cannot be written: " and the path, translated.
QString ResultLogNoteText(const QString& path);

// Connects the result log's failure report to a note on the window thread:
// the operator learns once per run that the lasting record has a gap, while
// the statuses go on updating. The receive thread that reports it does not wait.
void InstallResultLogNote();

}  // namespace kestrune
