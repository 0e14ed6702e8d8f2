// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <string>
#include <vector>

// The little of a spreadsheet that the batch sheet needs: sheets of text
// cells, loaded from an .xls workbook and saved as one. Numbers and dates that
// a spreadsheet program stored are loaded as the text the operator typed.
namespace kestrune {

class WorkbookSheet {
public:
    explicit WorkbookSheet(QString name = {}) : m_name(std::move(name)) {}

    const QString& Name() const { return m_name; }

    // Sets a cell's text; an empty text leaves a blank cell.
    void WriteText(int row, int column, const QString& text);
    // A cell's text; empty for a blank or missing cell.
    QString ReadText(int row, int column) const;
    // One past the last row that has a non-empty cell.
    int RowCount() const;
    // One past the last column that has a non-empty cell in the given row.
    int ColumnCount(int row) const;

private:
    QString m_name;
    std::vector<std::vector<QString>> m_rows;
};

class Workbook {
public:
    // Replaces the content with the workbook in the file; false when the file is
    // missing, not an .xls workbook, protected by a password or damaged. The
    // file is read by the workbook reader program in a child process with
    // bounded memory and time (WorkbookReader.h), so a damaged file that
    // upsets the .xls library costs a refusal, never this process.
    bool Load(const std::string& path);
    // The same reading inside this process: only for the reader program and
    // for fuzzing that code.
    bool LoadInProcess(const std::string& path);
    // Writes every sheet as an Excel 97-2003 workbook; false when the file cannot
    // be written or a sheet does not fit the format.
    bool Save(const std::string& path) const;

    int SheetCount() const { return static_cast<int>(m_sheets.size()); }
    // The sheet with the given index, or nullptr.
    WorkbookSheet* Sheet(int index);
    const WorkbookSheet* Sheet(int index) const;
    WorkbookSheet& AddSheet(const QString& name);

private:
    std::vector<WorkbookSheet> m_sheets;
};

}  // namespace kestrune
