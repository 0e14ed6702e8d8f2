// SPDX-License-Identifier: Apache-2.0
#pragma once

// A scripted stand-in for the operator's spreadsheet program. The test
// executable names itself as the default application for .xls workbooks
// (through XDG folders of its own); started as "<test> --fill-sheet FILE" it
// fills every data row of the workbook with values of that row, saves it
// through our own writer and ends, as an operator would after editing.
//
// KESTRUNE_STANDIN_LOG: a file to which each run appends one line: the
// workbook's path, a tab, and the login password of its last row as the run
// found it (what an earlier run or the program wrote there).
// KESTRUNE_STANDIN_BAD_ROW: a data row (1-based) whose login password breaks
// its rule.
// KESTRUNE_STANDIN_HOLD: a file whose existence the run waits for (at most
// 30 seconds) before it saves and ends, as an operator still editing.
// KESTRUNE_STANDIN_REVERSE: after filling, the data rows are put in reverse
// order, as sorting the sheet by its MAC column descending would.

#include "Workbook.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// The value the stand-in writes into a column of data row r (1-based).
inline QString ValueFor(const QString& title, int row)
{
    const QString n = QString::number(row);
    if (title.startsWith(QStringLiteral("vid")))
        return QString::number(100 + row);
    if (title.startsWith(QStringLiteral("pppUser")))
        return QStringLiteral("user") + n;
    if (title.startsWith(QStringLiteral("pppPassword")))
        return QStringLiteral("pass") + n;
    if (title == QStringLiteral("ssid_2.4g"))
        return QStringLiteral("net24-") + n;
    if (title == QStringLiteral("wlanPsk_2.4g"))
        return QStringLiteral("key24-000") + n;
    if (title == QStringLiteral("ssid_5g"))
        return QStringLiteral("net5-") + n;
    if (title == QStringLiteral("wlanPsk_5g"))
        return QStringLiteral("key5-0000") + n;
    if (title == QStringLiteral("loid"))
        return QStringLiteral("LOID") + n;
    if (title == QStringLiteral("loidPassword"))
        return QStringLiteral("lp") + n;
    if (title == QStringLiteral("ploamPassword"))
        return QStringLiteral("pl") + n;
    if (title == QStringLiteral("loginPassword"))
        return QStringLiteral("admin") + n;
    return QString();
}

inline int FillSheet(const char* path)
{
    kestrune::Workbook book;
    const bool loaded = book.Load(path);
    kestrune::WorkbookSheet* sheet = loaded ? book.Sheet(0) : nullptr;
    const int columns = sheet ? sheet->ColumnCount(0) : 0;
    if (const char* log = std::getenv("KESTRUNE_STANDIN_LOG")) {
        QString found;
        for (int column = 0; column < columns; ++column)
            if (sheet->ReadText(0, column) == QStringLiteral("loginPassword"))
                found = sheet->ReadText(sheet->RowCount() - 1, column);
        QFile out(QString::fromUtf8(log));
        if (out.open(QIODevice::Append))
            out.write(QByteArray(path) + "\t" + found.toUtf8() + "\n");
    }
    const char* bad = std::getenv("KESTRUNE_STANDIN_BAD_ROW");
    const int badRow = bad ? std::atoi(bad) : 0;
    if (!loaded)
        return 2;
    if (!sheet)
        return 3;
    for (int row = 1; row < sheet->RowCount(); ++row) {
        for (int column = 1; column < columns; ++column) {
            const QString title = sheet->ReadText(0, column);
            QString value = ValueFor(title, row);
            if (row == badRow && title == QStringLiteral("loginPassword"))
                value = QStringLiteral("bad pass");
            if (!value.isEmpty())
                sheet->WriteText(row, column, value);
        }
    }
    if (std::getenv("KESTRUNE_STANDIN_REVERSE")) {
        std::vector<std::vector<QString>> rows;
        for (int row = 1; row < sheet->RowCount(); ++row) {
            rows.emplace_back();
            for (int column = 0; column < columns; ++column)
                rows.back().push_back(sheet->ReadText(row, column));
        }
        for (size_t r = 0; r < rows.size(); ++r)
            for (int column = 0; column < columns; ++column)
                sheet->WriteText(static_cast<int>(rows.size() - r), column,
                                 rows[r][static_cast<size_t>(column)]);
    }
    if (const char* hold = std::getenv("KESTRUNE_STANDIN_HOLD")) {
        for (int waited = 0; waited < 3000 && !QFile::exists(QString::fromUtf8(hold)); ++waited)
            usleep(10000);
    }
    return book.Save(path) ? 0 : 4;
}

// Call first thing in main: runs the stand-in when asked to and tells main to
// return its code.
inline bool RunIfAsked(int argc, char** argv, int& code)
{
    if (argc == 3 && std::strcmp(argv[1], "--fill-sheet") == 0) {
        code = FillSheet(argv[2]);
        return true;
    }
    return false;
}

// Points the XDG folders and PATH into root, with this executable as the
// default application for .xls workbooks. Returns the old values to restore.
inline std::vector<std::pair<const char*, QByteArray>> InstallAsDefault(const QString& root,
                                                                        const QString& self)
{
    std::vector<std::pair<const char*, QByteArray>> saved;
    for (const char* name : {"PATH", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                             "XDG_DATA_DIRS", "XDG_CACHE_HOME"})
        saved.emplace_back(name, qgetenv(name));
    for (const char* dir : {"config", "none", "data/applications", "cache", "bin"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(dir));
    qputenv("PATH", (root + QStringLiteral("/bin")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/none")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/none")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    if (!self.isEmpty()) {
        QFile entry(root + QStringLiteral("/data/applications/kestrune-standin.desktop"));
        if (entry.open(QIODevice::WriteOnly))
            entry.write("[Desktop Entry]\nType=Application\nName=Stand-in\nExec=\"" +
                        self.toUtf8() + "\" --fill-sheet %f\n");
        QFile list(root + QStringLiteral("/config/mimeapps.list"));
        if (list.open(QIODevice::WriteOnly))
            list.write(
                "[Default Applications]\napplication/vnd.ms-excel=kestrune-standin.desktop;\n");
    }
    return saved;
}

inline void Restore(const std::vector<std::pair<const char*, QByteArray>>& saved)
{
    for (const auto& [name, value] : saved) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

}  // namespace standin
