// SPDX-License-Identifier: Apache-2.0
#include "CGridCtrl.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace kestrune {

CGridCtrl::CGridCtrl(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Mouse tracking on the viewport lets mouseMoveEvent run without a button held, which the hand
    // cursor needs; paintEvent fills the background itself.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
}

void CGridCtrl::SetColumnCount(int count)
{
    count = std::max(count, 0);
    // New columns start 80 px wide; every row's cells are resized to match, so shrinking drops the
    // cells of removed columns.
    m_columnWidths.resize(static_cast<size_t>(count), 80);
    for (auto& row : m_rows)
        row.cells.resize(static_cast<size_t>(count));
    UpdateScrollBars();
}

void CGridCtrl::SetColumnWidth(int column, int width)
{
    // Out-of-range columns are ignored and negative widths become 0.
    if (column < 0 || column >= GetColumnCount())
        return;
    m_columnWidths[static_cast<size_t>(column)] = std::max(width, 0);
    UpdateScrollBars();
}

int CGridCtrl::GetColumnWidth(int column) const
{
    if (column < 0 || column >= GetColumnCount())
        return 0;
    return m_columnWidths[static_cast<size_t>(column)];
}

void CGridCtrl::SetRowCount(int count)
{
    count = std::max(count, 0);
    const auto old = m_rows.size();
    m_rows.resize(static_cast<size_t>(count));
    // Only rows added by growing get the default height and one cell per column; shrinking simply
    // drops rows from the end.
    for (size_t i = old; i < m_rows.size(); ++i) {
        m_rows[i].height = m_defaultRowHeight;
        m_rows[i].cells.resize(m_columnWidths.size());
    }
    // Fixed rows can never outnumber rows; the row offsets are rebuilt lazily on next use.
    m_fixedRows = std::min(m_fixedRows, count);
    m_offsetsDirty = true;
    UpdateScrollBars();
}

void CGridCtrl::SetFixedRowCount(int count)
{
    // The grid grows first, so every fixed row exists; a negative count becomes 0.
    if (count > GetRowCount())
        SetRowCount(count);
    m_fixedRows = std::max(count, 0);
    m_offsetsDirty = true;
    UpdateScrollBars();
}

void CGridCtrl::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= GetRowCount())
        return;
    m_rows[static_cast<size_t>(row)].height = std::max(height, 0);
    // Marked dirty because changing one height moves every scrolling row below it.
    m_offsetsDirty = true;
    UpdateScrollBars();
}

int CGridCtrl::GetRowHeight(int row) const
{
    if (row < 0 || row >= GetRowCount())
        return 0;
    return m_rows[static_cast<size_t>(row)].height;
}

int CGridCtrl::InsertRow(const QString& firstColumnText)
{
    // The row is appended at the end; the text goes in only when there is at least one column.
    Row row{m_defaultRowHeight, std::vector<GridCell>(m_columnWidths.size())};
    if (!row.cells.empty())
        row.cells[0].text = firstColumnText;
    m_rows.push_back(std::move(row));
    // Keep the offsets current so that appending many rows stays linear.
    if (!m_offsetsDirty)
        m_offsets.push_back(m_offsets.back() + m_rows.back().height);
    UpdateScrollBars();
    return GetRowCount() - 1;
}

void CGridCtrl::DeleteNonFixedRows()
{
    // Only the fixed rows are kept, and the view goes back to the top.
    m_rows.resize(static_cast<size_t>(m_fixedRows));
    m_offsetsDirty = true;
    verticalScrollBar()->setValue(0);
    UpdateScrollBars();
}

void CGridCtrl::ReserveRows(int count)
{
    // Reserving only spares reallocations during a run of InsertRow calls; the row count does not
    // change.
    m_rows.reserve(static_cast<size_t>(std::max(count, 0)));
}

bool CGridCtrl::IsValid(int row, int column) const
{
    return row >= 0 && row < GetRowCount() && column >= 0 && column < GetColumnCount();
}

GridCell* CGridCtrl::GetCell(int row, int column)
{
    // Out-of-range cells give null, which makes every setter below a silent no-op and the getters
    // return defaults.
    if (!IsValid(row, column))
        return nullptr;
    return &m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

const GridCell* CGridCtrl::GetCell(int row, int column) const
{
    if (!IsValid(row, column))
        return nullptr;
    return &m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

void CGridCtrl::SetItemText(int row, int column, const QString& text)
{
    if (auto* cell = GetCell(row, column))
        cell->text = text;
}

QString CGridCtrl::GetItemText(int row, int column) const
{
    const auto* cell = GetCell(row, column);
    return cell ? cell->text : QString();
}

void CGridCtrl::SetItemImage(int row, int column, int image)
{
    if (auto* cell = GetCell(row, column))
        cell->image = image;
}

int CGridCtrl::GetItemImage(int row, int column) const
{
    const auto* cell = GetCell(row, column);
    // -1 here matches the cell's no-image value, since PaintCell draws only images >= 0.
    return cell ? cell->image : -1;
}

void CGridCtrl::SetItemFormat(int row, int column, Qt::Alignment format)
{
    if (auto* cell = GetCell(row, column))
        cell->format = format;
}

void CGridCtrl::SetItemFont(int row, int column, const QFont& font)
{
    if (auto* cell = GetCell(row, column))
        cell->font = font;
}

void CGridCtrl::SetItemFgColour(int row, int column, const QColor& colour)
{
    if (auto* cell = GetCell(row, column))
        cell->textColour = colour;
}

void CGridCtrl::SetItemBkColour(int row, int column, const QColor& colour)
{
    if (auto* cell = GetCell(row, column))
        cell->bkColour = colour;
}

void CGridCtrl::SetGridBkColour(const QColor& colour)
{
    m_bkColour = colour;
    viewport()->update();
}

void CGridCtrl::SetGridLineColour(const QColor& colour)
{
    m_lineColour = colour;
    viewport()->update();
}

void CGridCtrl::SetSortColumn(int column, bool ascending)
{
    m_sortColumn = column;
    m_sortAscending = ascending;
    // Only the header cell of the new sort column is repainted; the triangle shows only when the
    // grid has fixed rows.
    RedrawCell(0, column);
}

void CGridCtrl::RedrawCell(int row, int column)
{
    // CellRect is already clipped to what is visible, so an off-screen or invalid cell repaints
    // nothing.
    const QRect rect = CellRect(row, column);
    if (!rect.isEmpty())
        viewport()->update(rect);
}

void CGridCtrl::Refresh()
{
    UpdateScrollBars();
    viewport()->update();
}

void CGridCtrl::UpdateOffsets() const
{
    // m_offsets[k] is the top of scrolling row k within the scrolled area, with one more entry
    // than scrolling rows; heights 20, 30, 25 give 0, 20, 50, 75, and the last entry is the total.
    if (!m_offsetsDirty)
        return;
    m_offsets.clear();
    m_offsets.reserve(m_rows.size() + 1);
    int top = 0;
    m_offsets.push_back(0);
    for (size_t i = static_cast<size_t>(m_fixedRows); i < m_rows.size(); ++i) {
        top += m_rows[i].height;
        m_offsets.push_back(top);
    }
    m_offsetsDirty = false;
}

int CGridCtrl::FixedHeight() const
{
    int height = 0;
    // Fixed heights are summed on each call rather than cached.
    for (int i = 0; i < m_fixedRows; ++i)
        height += m_rows[static_cast<size_t>(i)].height;
    return height;
}

int CGridCtrl::ScrollHeight() const
{
    UpdateOffsets();
    return m_offsets.back();
}

int CGridCtrl::RowTop(int row) const
{
    // Fixed rows are placed from the viewport top and ignore scrolling.
    if (row < m_fixedRows) {
        int top = 0;
        for (int i = 0; i < row; ++i)
            top += m_rows[static_cast<size_t>(i)].height;
        return top;
    }
    UpdateOffsets();
    // Other rows sit below the fixed block, moved up by the scroll value; fixed height 24, offset
    // 50 and scroll 30 give 44.
    return FixedHeight() + m_offsets[static_cast<size_t>(row - m_fixedRows)] -
           verticalScrollBar()->value();
}

void CGridCtrl::UpdateScrollBars()
{
    int totalWidth = 0;
    for (int width : m_columnWidths)
        totalWidth += width;
    const QSize area = viewport()->size();
    // The vertical bar scrolls only the area below the fixed rows; with a 200 px viewport, 24 px
    // fixed and 500 px of rows, the page is 176 and the maximum 324.
    const int scrollArea = std::max(area.height() - FixedHeight(), 0);
    verticalScrollBar()->setPageStep(std::max(scrollArea, 1));
    verticalScrollBar()->setSingleStep(std::max(m_defaultRowHeight, 1));
    verticalScrollBar()->setRange(0, std::max(ScrollHeight() - scrollArea, 0));
    horizontalScrollBar()->setPageStep(std::max(area.width(), 1));
    horizontalScrollBar()->setSingleStep(20);
    // Horizontal scrolling covers all columns, as fixed columns do not exist here.
    horizontalScrollBar()->setRange(0, std::max(totalWidth - area.width(), 0));
}

QRect CGridCtrl::CellRect(int row, int column) const
{
    if (!IsValid(row, column))
        return {};
    int left = -horizontalScrollBar()->value();
    for (int i = 0; i < column; ++i)
        left += m_columnWidths[static_cast<size_t>(i)];
    const int top = RowTop(row);
    QRect rect(left, top, m_columnWidths[static_cast<size_t>(column)],
               m_rows[static_cast<size_t>(row)].height);
    // Scrolled rows never show under the fixed rows.
    QRect visible = viewport()->rect();
    if (row >= m_fixedRows)
        visible.setTop(FixedHeight());
    return rect.intersected(visible);
}

bool CGridCtrl::CellAt(const QPoint& point, int& row, int& column) const
{
    row = -1;
    column = -1;
    if (!viewport()->rect().contains(point))
        return false;
    // The column is found by walking the widths from the scrolled-in x; a point beyond the last
    // column hits nothing.
    int x = point.x() + horizontalScrollBar()->value();
    for (int i = 0; i < GetColumnCount(); ++i) {
        if (x < m_columnWidths[static_cast<size_t>(i)]) {
            column = i;
            break;
        }
        x -= m_columnWidths[static_cast<size_t>(i)];
    }
    if (column < 0)
        return false;
    const int fixedHeight = FixedHeight();
    // A point within the fixed band is matched against the fixed rows top-down, unaffected by
    // scrolling.
    if (point.y() < fixedHeight) {
        int y = point.y();
        for (int i = 0; i < m_fixedRows; ++i) {
            if (y < m_rows[static_cast<size_t>(i)].height) {
                row = i;
                return true;
            }
            y -= m_rows[static_cast<size_t>(i)].height;
        }
    }
    UpdateOffsets();
    // Converts to the scrolled area's coordinates, where m_offsets are measured.
    const int y = point.y() - fixedHeight + verticalScrollBar()->value();
    if (y < 0 || y >= m_offsets.back()) {
        column = -1;
        return false;
    }
    // upper_bound finds the first row top past y, so the row is the one before it; with offsets 0,
    // 20, 50, 75 and y = 20, that is scrolling row 1.
    const auto it = std::upper_bound(m_offsets.begin(), m_offsets.end(), y);
    row = m_fixedRows + static_cast<int>(it - m_offsets.begin()) - 1;
    return true;
}

void CGridCtrl::EnsureRowVisible(int row)
{
    // Fixed rows are always in view, so they and invalid rows are ignored.
    if (row < m_fixedRows || row >= GetRowCount())
        return;
    UpdateOffsets();
    // The range is refreshed first so that a row just appended can be scrolled to, since setValue
    // clamps to the current range.
    UpdateScrollBars();
    const int top = m_offsets[static_cast<size_t>(row - m_fixedRows)];
    const int bottom = m_offsets[static_cast<size_t>(row - m_fixedRows + 1)];
    const int area = viewport()->height() - FixedHeight();
    auto* bar = verticalScrollBar();
    // The scroll is the smallest that shows the row: its top aligns with the view's top when
    // above, its bottom with the view's bottom when below.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + area)
        bar->setValue(bottom - area);
}

void CGridCtrl::PaintCell(QPainter& painter, const QRect& rect, const GridCell& cell, int row,
                          int column) const
{
    // The cell's own background wins over the grid's; the content area is inset 4 px on each side.
    painter.fillRect(rect, cell.bkColour.isValid() ? cell.bkColour : m_bkColour);
    QRect content = rect.adjusted(4, 0, -4, 0);
    if (cell.image >= 0 && cell.image < m_images.size() && !m_images[cell.image].isNull()) {
        const QPixmap& image = m_images[cell.image];
        QPoint at;
        // An image alone is centred in the cell; with text it sits at the left and the text starts
        // 4 px after it.
        if (cell.text.isEmpty()) {
            at = QPoint(rect.left() + (rect.width() - image.width()) / 2,
                        rect.top() + (rect.height() - image.height()) / 2);
        } else {
            at = QPoint(content.left(), rect.top() + (rect.height() - image.height()) / 2);
            content.setLeft(content.left() + image.width() + 4);
        }
        painter.drawPixmap(at, image);
    }
    // The sort triangle appears only in the header row and reserves 14 px at the right of the text
    // area.
    if (row == 0 && column == m_sortColumn && m_fixedRows > 0) {
        // A small triangle at the right: up for ascending, down for descending.
        const int cx = rect.right() - 10;
        const int cy = rect.center().y();
        QPolygon mark;
        if (m_sortAscending)
            mark << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            mark << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(cell.textColour.isValid() ? cell.textColour : m_textColour);
        painter.drawPolygon(mark);
        painter.restore();
        content.setRight(content.right() - 14);
    }
    if (!cell.text.isEmpty()) {
        painter.setFont(cell.font ? *cell.font : m_font);
        painter.setPen(cell.textColour.isValid() ? cell.textColour : m_textColour);
        // Top-aligned text gets a 4 px top margin; text is always drawn as a single line, elided
        // at the right to fit.
        const QRect textRect = cell.format & Qt::AlignTop ? content.adjusted(0, 4, 0, 0) : content;
        const QString text =
            painter.fontMetrics().elidedText(cell.text, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, static_cast<int>(cell.format) | Qt::TextSingleLine, text);
    }
    // Each cell draws only its bottom and right lines, so neighbouring cells never draw a shared
    // edge twice.
    painter.setPen(m_lineColour);
    painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
}

void CGridCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // Background is filled only over the dirty area; cells outside it are skipped below.
    painter.fillRect(event->rect(), m_bkColour);
    UpdateOffsets();
    const int fixedHeight = FixedHeight();
    const int viewHeight = viewport()->height();
    const int scroll = verticalScrollBar()->value();
    const int xScroll = horizontalScrollBar()->value();
    int painted = 0;

    auto paintRow = [&](int row, int top) {
        const auto& rowData = m_rows[static_cast<size_t>(row)];
        int left = -xScroll;
        for (int c = 0; c < GetColumnCount(); ++c) {
            const int width = m_columnWidths[static_cast<size_t>(c)];
            const QRect rect(left, top, width, rowData.height);
            if (rect.intersects(event->rect()))
                PaintCell(painter, rect, rowData.cells[static_cast<size_t>(c)], row, c);
            left += width;
        }
        ++painted;
    };

    // Scrolled rows first, clipped below the fixed block; only those in view.
    painter.save();
    // Scrolled rows are drawn first, clipped to below the fixed block, and the fixed rows are then
    // painted over the top.
    painter.setClipRect(QRect(0, fixedHeight, viewport()->width(), viewHeight - fixedHeight));
    // The first visible row is the one whose span contains the scroll value, found by binary
    // search.
    const int first =
        static_cast<int>(std::upper_bound(m_offsets.begin(), m_offsets.end(), scroll) -
                         m_offsets.begin()) -
        1;
    for (int i = std::max(first, 0); i < static_cast<int>(m_offsets.size()) - 1; ++i) {
        const int top = fixedHeight + m_offsets[static_cast<size_t>(i)] - scroll;
        // Drawing stops at the first row below the viewport, so the cost depends on the visible
        // rows, not the row count.
        if (top >= viewHeight)
            break;
        paintRow(m_fixedRows + i, top);
    }
    painter.restore();

    int top = 0;
    for (int row = 0; row < m_fixedRows && top < viewHeight; ++row) {
        paintRow(row, top);
        top += m_rows[static_cast<size_t>(row)].height;
    }
    // Counts every row visited, fixed ones included, even those whose cells all missed the dirty
    // area.
    m_lastPaintedRows = painted;
}

void CGridCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // The pressed cell is recorded, or -1 and -1 when the press hit no cell.
    CellAt(event->position().toPoint(), m_pressRow, m_pressColumn);
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of two quick clicks arrives as a double click; it is a
    // press like the first, so that two clicks on a check box are two clicks.
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    CellAt(event->position().toPoint(), m_pressRow, m_pressColumn);
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    int row = -1;
    int column = -1;
    // A left release always emits CellClicked, with -1 and -1 when it hits no cell or a different
    // cell from the press.
    CellAt(event->position().toPoint(), row, column);
    // A press on one cell and a release on another is no click on either.
    if (row != m_pressRow || column != m_pressColumn) {
        row = -1;
        column = -1;
    }
    m_pressRow = -1;
    m_pressColumn = -1;
    emit CellClicked(row, column);
}

QString CGridCtrl::ToolTipAt(int row, int column) const
{
    // Without a tooltip callback, or for an invalid cell, the tooltip text is empty.
    return m_toolTipFor && IsValid(row, column) ? m_toolTipFor(row, column) : QString();
}

bool CGridCtrl::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    int row = -1, column = -1;
    const QString text = CellAt(help->pos(), row, column) ? ToolTipAt(row, column) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport(), CellRect(row, column));
    return true;
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    int row = -1;
    int column = -1;
    const bool hit = CellAt(event->position().toPoint(), row, column);
    // The cursor is set on the viewport, where the mouse events arrive, and turns into a hand only
    // over the columns in m_handColumns.
    if (hit && m_handColumns.contains(column))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    // The base class runs first so the viewport has its new size before the scroll ranges are
    // worked out from it.
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

}  // namespace kestrune
