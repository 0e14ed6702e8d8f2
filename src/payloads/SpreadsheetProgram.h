// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Which program opens the batch workbook for the operator: the desktop's
// default application for .xls workbooks, else LibreOffice Calc, else
// Gnumeric.
namespace kestrune {

struct SpreadsheetCommand {
    QString program;  // an absolute path
    QStringList arguments;
    // LibreOffice runs with a profile of our own, so that it does not hand the
    // file to an instance that is already running and return at once.
    bool libreOffice = false;
};

// The commands to try, in order, for opening the file; each names an
// executable that exists.
std::vector<SpreadsheetCommand> SpreadsheetCommands(const QString& file);

// The desktop entry file of the default application for a MIME type, from the
// mimeapps.list files of the XDG configuration and data folders; empty when
// none is set or found.
QString DefaultDesktopEntry(const QString& mimeType);

// The command of a desktop entry's Exec line for one file; program empty when
// the line is missing or its program cannot be found.
SpreadsheetCommand DesktopEntryCommand(const QString& desktopFile, const QString& file);

// Whether a program is LibreOffice ("libreoffice", "soffice", "localc", ...).
bool IsLibreOffice(const QString& program);

// The private LibreOffice profile under the user's cache folder, prepared so
// that its first start shows no welcome dialog.
QString LibreOfficeProfileFolder();
void PrepareLibreOfficeProfile(const QString& folder);

// The lock file LibreOffice keeps beside a document while it is open.
QString LibreOfficeLockFile(const QString& file);

// Whether a process runs whose command line names the given profile (as
// "-env:UserInstallation=URL"): a crash leaves the lock file behind, not the
// process.
bool LibreOfficeRunsOnProfile(const QString& profileUrl);

}  // namespace kestrune
