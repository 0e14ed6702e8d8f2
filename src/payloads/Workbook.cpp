// SPDX-License-Identifier: Apache-2.0
#include "Workbook.h"

#include "BiffWriter.h"
#include "WorkbookStream.h"

#include <freexl.h>

#include <cmath>
#include <memory>

namespace kestrune {

// Negative positions are ignored. An empty text only clears a cell that already exists and never
// grows the grid. Any other text grows the rows to row + 1 and that row to column + 1. For
// example, WriteText(2, 3, "x") on an empty sheet leaves three rows, the third with four slots.
void WorkbookSheet::WriteText(int row, int column, const QString& text)
{
    if (row < 0 || column < 0)
        return;
    const auto r = static_cast<size_t>(row);
    const auto c = static_cast<size_t>(column);
    if (text.isEmpty()) {
        if (r < m_rows.size() && c < m_rows[r].size())
            m_rows[r][c].clear();
        return;
    }
    if (r >= m_rows.size())
        m_rows.resize(r + 1);
    if (c >= m_rows[r].size())
        m_rows[r].resize(c + 1);
    m_rows[r][c] = text;
}

// Any position outside the stored grid, negative or beyond a row's slots, reads as an empty text,
// the same as a cleared cell.
QString WorkbookSheet::ReadText(int row, int column) const
{
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_rows.size())
        return {};
    const auto& cells = m_rows[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) >= cells.size())
        return {};
    return cells[static_cast<size_t>(column)];
}

// A cleared cell keeps its slot, so a row's size can exceed its content. The scan runs from the
// end and returns one past the last non-empty slot. A row of slots {"a", "", ""} gives 1.
int WorkbookSheet::ColumnCount(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return 0;
    const auto& cells = m_rows[static_cast<size_t>(row)];
    for (size_t c = cells.size(); c > 0; --c) {
        if (!cells[c - 1].isEmpty())
            return static_cast<int>(c);
    }
    return 0;
}

// Rows whose cells were all cleared do not count, so this can be smaller than the number of stored
// rows.
int WorkbookSheet::RowCount() const
{
    for (size_t r = m_rows.size(); r > 0; --r) {
        if (ColumnCount(static_cast<int>(r - 1)) > 0)
            return static_cast<int>(r);
    }
    return 0;
}

WorkbookSheet* Workbook::Sheet(int index)
{
    if (index < 0 || index >= SheetCount())
        return nullptr;
    return &m_sheets[static_cast<size_t>(index)];
}

const WorkbookSheet* Workbook::Sheet(int index) const
{
    if (index < 0 || index >= SheetCount())
        return nullptr;
    return &m_sheets[static_cast<size_t>(index)];
}

// The reference points into the sheet vector, so a later AddSheet that makes the vector grow can
// leave it dangling.
WorkbookSheet& Workbook::AddSheet(const QString& name)
{
    m_sheets.emplace_back(name);
    return m_sheets.back();
}

namespace {

// Wrapping the handle in a unique_ptr with this deleter calls freexl_close on every return path of
// LoadInProcess, early refusals included.
struct FreexlCloser {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using FreexlHandle = std::unique_ptr<const void, FreexlCloser>;

// A stored number as the operator typed it: whole numbers without a
// fraction ("4094", not "4094.0"), others with the digits a spreadsheet shows.
QString NumberText(double value)
{
    // NaN and infinities give an empty text, which the loader treats as a blank cell. Whole values
    // below 1e15 print as integers, so 4094.0 gives "4094". Others print with 15 significant
    // digits, so 2.5 gives "2.5".
    if (!std::isfinite(value))
        return {};
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    return QString::number(value, 'g', 15);
}

QString CellText(const FreeXL_CellValue& cell)
{
    // Dates and times arrive from the library already as text and are kept as it gives them. Any
    // other cell type, blank ones among them, yields an empty text and is skipped.
    switch (cell.type) {
        case FREEXL_CELL_INT:
            return QString::number(cell.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return NumberText(cell.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
        default:
            return {};
    }
}

}  // namespace

bool Workbook::LoadInProcess(const std::string& path)
{
    // The content is cleared first, so every refusal below leaves the workbook empty rather than
    // half-loaded.
    m_sheets.clear();
    const void* raw = nullptr;
    const int opened = freexl_open(path.c_str(), &raw);
    FreexlHandle handle(raw);
    // The library may report success without a handle.
    if (opened != FREEXL_OK || !handle)
        return false;

    unsigned int info = 0;
    if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK ||
        info != FREEXL_BIFF_PLAIN)
        return false;
    // The cap of 0xFFFF keeps each sheet index within the unsigned short the library's sheet calls
    // take.
    unsigned int sheetCount = 0;
    if (freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK ||
        sheetCount == 0 || sheetCount > 0xFFFF)
        return false;

    // Sheets are gathered here and moved into m_sheets only after every sheet has been read.
    std::vector<WorkbookSheet> sheets;
    for (unsigned int s = 0; s < sheetCount; ++s) {
        const auto index = static_cast<unsigned short>(s);
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle.get(), index, &name) != FREEXL_OK)
            return false;
        WorkbookSheet sheet(name ? QString::fromUtf8(name) : QString());
        if (freexl_select_active_worksheet(handle.get(), index) != FREEXL_OK)
            return false;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle.get(), &rows, &columns) != FREEXL_OK)
            return false;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell{};
                if (freexl_get_cell_value(handle.get(), r, c, &cell) != FREEXL_OK)
                    return false;
                const QString text = CellText(cell);
                // Blank cells are skipped before the bounds check, so only a cell with content
                // outside the .xls grid refuses the file.
                if (text.isEmpty())
                    continue;
                // A damaged file may place a cell where no .xls sheet has one
                // (a column past the 256th); the program would refuse the whole
                // stream for it, so the reader refuses the file itself.
                if (r >= static_cast<unsigned int>(kWorkbookStreamMaxRows) ||
                    c >= kWorkbookStreamMaxColumns)
                    return false;
                sheet.WriteText(static_cast<int>(r), c, text);
            }
        }
        sheets.push_back(std::move(sheet));
    }
    m_sheets = std::move(sheets);
    return true;
}

bool Workbook::Save(const std::string& path) const
{
    std::vector<const WorkbookSheet*> sheets;
    for (const auto& sheet : m_sheets)
        sheets.push_back(&sheet);
    // An empty stream from the BIFF8 builder means a sheet could not be encoded, and nothing is
    // written then.
    const QByteArray stream = BuildBiff8Stream(sheets);
    if (stream.isEmpty())
        return false;
    return WriteOle2Workbook(path, stream);
}

}  // namespace kestrune
