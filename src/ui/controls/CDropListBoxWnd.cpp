// SPDX-License-Identifier: Apache-2.0
#include "CDropListBoxWnd.h"

#include "CCustomComboBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace kestrune {

// Draws and scrolls the rows of the open list. It reads the items, selection, icons, font and
// style from the combo on each paint and keeps no copy of the items. Rows are itemHeight pixels
// high at y = index * itemHeight minus the scroll value, and IndexAt, ItemRect, EnsureVisible and
// paintEvent all share that layout. UpdateRange must run after any change to the count, the row
// height or the size. Pointer movement sets the hovered row, which drives the highlight and a
// delayed tool tip for texts that do not fit. A left release on an enabled row emits ItemClicked.
CDropListBoxWnd::CDropListBoxWnd(CCustomComboBox* combo, QWidget* parent)
    : QAbstractScrollArea(parent), m_combo(combo)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tracking is on for both the area and its viewport, so moves without a pressed button reach
    // mouseMoveEvent and update the hover.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // Every paint fills the whole viewport: nothing behind it needs drawing.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Single-shot: each hover change restarts it with whichever delay applies.
    m_tipTimer.setSingleShot(true);
    connect(&m_tipTimer, &QTimer::timeout, this, &CDropListBoxWnd::ShowTip);
}

CDropListBoxWnd::~CDropListBoxWnd() = default;

void CDropListBoxWnd::UpdateRange()
{
    const int itemHeight = m_combo->Style().itemHeight;
    const int total = m_combo->GetCount() * itemHeight;
    // For example, 10 items of 32 pixels in a 256-pixel viewport give range 0 to 64, page 256 and
    // single step 32. A list that fits gets range 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(itemHeight);
    viewport()->update();
}

void CDropListBoxWnd::resizeEvent(QResizeEvent* event)
{
    // The base class sizes the viewport first, and the range depends on the viewport's height.
    QAbstractScrollArea::resizeEvent(event);
    UpdateRange();
}

QRect CDropListBoxWnd::ItemRect(int index) const
{
    const int itemHeight = m_combo->Style().itemHeight;
    return {0, index * itemHeight - verticalScrollBar()->value(), viewport()->width(), itemHeight};
}

int CDropListBoxWnd::IndexAt(const QPoint& viewportPos) const
{
    if (!viewport()->rect().contains(viewportPos))
        return -1;
    // Integer division: y 40 with scroll 64 and 32-pixel rows gives (40 + 64) / 32 = 3. A point
    // below the last row gives -1.
    const int index =
        (viewportPos.y() + verticalScrollBar()->value()) / m_combo->Style().itemHeight;
    return index < m_combo->GetCount() ? index : -1;
}

void CDropListBoxWnd::EnsureVisible(int index)
{
    if (index < 0 || index >= m_combo->GetCount())
        return;
    const QRect item = ItemRect(index);
    // Scrolls by the least amount, either up until the row's top is at 0 or down until its bottom
    // is the viewport's last line. bottom() is top + height - 1, hence the +1.
    if (item.top() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + item.top());
    else if (item.bottom() > viewport()->height() - 1)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + item.bottom() -
                                      viewport()->height() + 1);
}

int CDropListBoxWnd::TextRight(int index) const
{
    // The selected item keeps room for its tick at the right end.
    const ComboStyle& style = m_combo->Style();
    // With a 180-pixel viewport and 18-pixel ticks, the selected row's text ends at 180 - 8 - 22 =
    // 150, and other rows end at 172.
    int right = viewport()->width() - 8;
    if (index == m_combo->GetCurSel())
        right -= style.iconSize + 4;
    return right;
}

QString CDropListBoxWnd::ToolTipTextAt(int index) const
{
    const CCustomComboBox::Item* item = m_combo->ItemAt(index);
    if (!item)
        return {};
    const QFontMetrics metrics(m_combo->TextFont());
    // Mirrors the layout in paintEvent, so a tip appears exactly when the drawn text is elided. An
    // icon index with no image takes no room.
    int left = 8;
    if (item->icon >= 0 && !m_combo->Icon(item->icon).isNull())
        left += m_combo->Style().iconSize + 4;
    const int room = TextRight(index) - left;
    return metrics.horizontalAdvance(item->text) > room ? item->text : QString();
}

void CDropListBoxWnd::SetHoveredIndex(int index)
{
    // An unchanged hover leaves a pending tip timer running.
    if (index == m_hovered)
        return;
    m_hovered = index;
    viewport()->update();
    // A tip for a text that does not fit, after the tool tip delays.
    m_tipTimer.stop();
    const QString tip = ToolTipTextAt(index);
    if (tip.isEmpty()) {
        // Hides a shown tip and starts m_sinceTip from the hide, so moving on soon counts as
        // recent.
        if (m_tipIndex >= 0) {
            QToolTip::hideText();
            m_tipIndex = -1;
            m_sinceTip.restart();
        }
        return;
    }
    // The next tip follows after 100 ms when a tip is showing or was within the last 8000 ms, but
    // only once any tip has been shown; otherwise it waits 300 ms. m_sinceTip is invalid until the
    // first tip or hide.
    const bool recent =
        m_tipIndex >= 0 || (m_sinceTip.isValid() && m_sinceTip.elapsed() < kTipShownMs);
    m_tipTimer.start(recent && m_tipShownOnce ? kTipReshowMs : kTipDelayMs);
}

void CDropListBoxWnd::ShowTip()
{
    // Checked again when the timer fires, because the hover, the item text or the selection may
    // have changed since; a hover of -1 gives empty.
    const QString tip = ToolTipTextAt(m_hovered);
    if (tip.isEmpty())
        return;
    const QRect item = ItemRect(m_hovered);
    // Placed 8 pixels right of and 2 below the row's bottom-left. Passing the row as the rectangle
    // makes Qt hide the tip once the pointer leaves that row.
    QToolTip::showText(viewport()->mapToGlobal(item.bottomLeft() + QPoint(8, 2)), tip, viewport(),
                       item, kTipShownMs);
    m_tipIndex = m_hovered;
    m_tipShownOnce = true;
    m_sinceTip.restart();
}

void CDropListBoxWnd::paintEvent(QPaintEvent*)
{
    const ComboStyle& style = m_combo->Style();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), style.listBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(m_combo->TextFont());
    const int count = m_combo->GetCount();
    // Starts at the first row the scroll value reaches and stops at the first row below the
    // viewport, so only visible rows are drawn. The max(1, ...) guards against a zero row height.
    const int first = std::max(0, verticalScrollBar()->value() / std::max(1, style.itemHeight));
    for (int index = first; index < count; ++index) {
        const QRect row = ItemRect(index);
        if (row.top() >= viewport()->height())
            break;
        const CCustomComboBox::Item* item = m_combo->ItemAt(index);
        const bool selected = index == m_combo->GetCurSel();
        // A disabled item gets no highlight on hover, while the selected item is highlighted
        // whatever its state.
        const bool highlighted = (index == m_hovered && item->enabled) || selected;
        if (highlighted) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.highlightFill);
            painter.drawRoundedRect(QRectF(row).adjusted(4, 2, -4, -2), style.fieldRadius,
                                    style.fieldRadius);
        }
        int left = row.left() + 8;
        if (item->icon >= 0) {
            const QImage icon = m_combo->Icon(item->icon);
            if (!icon.isNull()) {
                const QRect iconBox(left, row.top() + (row.height() - style.iconSize) / 2,
                                    style.iconSize, style.iconSize);
                painter.drawImage(iconBox, icon);
                left += style.iconSize + 4;
            }
        }
        // The disabled colour takes precedence over the highlight colour.
        QColor colour = style.itemText;
        if (!item->enabled)
            colour = style.disabledText;
        else if (highlighted)
            colour = style.highlightText;
        painter.setPen(colour);
        const int right = row.left() + TextRight(index);
        const QRect textBox(left, row.top(), std::max(0, right - left), row.height());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         m_combo->Elided(item->text, textBox.width()));
        if (selected) {
            // The tick: a check mark in the highlight colour, 2-pixel pen.
            const qreal size = style.iconSize;
            // Right-aligned 8 pixels in, in the room TextRight kept free. For an 18-pixel tick the
            // mark runs from (3.24, 9.36) down to (7.56, 13.68) and up to (15.12, 5.04) inside the
            // box.
            const QRectF tick(row.right() - 8 - size, row.top() + (row.height() - size) / 2, size,
                              size);
            QPainterPath mark;
            mark.moveTo(tick.left() + size * 0.18, tick.top() + size * 0.52);
            mark.lineTo(tick.left() + size * 0.42, tick.top() + size * 0.76);
            mark.lineTo(tick.left() + size * 0.84, tick.top() + size * 0.28);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(
                QPen(style.highlightText, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(mark);
        }
        // A separator sits on each row's last line, inset 12 pixels at both ends, with none below
        // the last row.
        if (index < count - 1) {
            painter.setPen(Qt::NoPen);
            painter.fillRect(QRect(row.left() + 12, row.bottom(), std::max(0, row.width() - 24), 1),
                             style.separator);
        }
    }
}

void CDropListBoxWnd::mouseMoveEvent(QMouseEvent* event)
{
    SetHoveredIndex(IndexAt(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CDropListBoxWnd::mousePressEvent(QMouseEvent* event)
{
    // Accepted so the press is not passed on to the popup window; choosing happens on release.
    event->accept();
}

void CDropListBoxWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = IndexAt(event->position().toPoint());
        // A release on a disabled row or below the rows does nothing, so the list stays open.
        if (index >= 0 && m_combo->IsItemEnabled(index))
            emit ItemClicked(index);
    }
    event->accept();
}

void CDropListBoxWnd::leaveEvent(QEvent* event)
{
    // Leaving clears the hover and, with it, any pending or shown tip.
    SetHoveredIndex(-1);
    QAbstractScrollArea::leaveEvent(event);
}

}  // namespace kestrune
