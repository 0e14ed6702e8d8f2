// SPDX-License-Identifier: Apache-2.0
#include "CDropListWnd.h"

#include "CCustomComboBox.h"
#include "CDropListBoxWnd.h"
#include "WindowSystemBlend.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace kestrune {

// Hosts the list box in a frameless popup window with a drawn rounded frame and, when
// WindowSystemBlends() is true, a soft shadow margin. Popup sizes the list to at most
// maxVisibleItems rows, places it below or above the combo on the combo's screen and gives the
// list focus. The window then closes on a press outside it, on Escape or F4, or on a choice. Up
// and Down move the list box's hover, and Enter turns the hover into a choice through the combo's
// ChooseFromList. Each hide is reported to the combo through DropListClosed.
CDropListWnd::CDropListWnd(CCustomComboBox* combo)
    : QWidget(combo, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_combo(combo),
      m_list(new CDropListBoxWnd(combo, this)),
      m_shadow(WindowSystemBlends() ? kShadow : 0)
{
    // Without a compositor translucent pixels come out black: no shadow then,
    // and the rounded corners are cut by a mask instead.
    if (m_shadow > 0)
        setAttribute(Qt::WA_TranslucentBackground);
    // A click chooses through the combo, which closes this window and then updates the selection.
    connect(m_list, &CDropListBoxWnd::ItemClicked, this,
            [this](int index) { m_combo->ChooseFromList(index); });
}

CDropListWnd::~CDropListWnd() = default;

void CDropListWnd::Popup()
{
    const ComboStyle& style = m_combo->Style();
    // Between 1 and maxVisibleItems rows are shown, so an empty combo still gets one empty row.
    // For example, 12 items with 8 visible and 32-pixel rows give a 256-pixel list.
    const int count =
        std::max(1, std::min(m_combo->GetCount(), std::max(1, style.maxVisibleItems)));
    const int listHeight = count * style.itemHeight;
    const int border = m_shadow + kInset;
    // The window is the combo's width plus the shadow margin on both sides. Vertically, the list
    // also has kInset above and below it.
    const QSize outer(m_combo->width() + 2 * m_shadow, listHeight + 2 * border);
    resize(outer);
    if (m_shadow == 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(outer)), style.listRadius,
                               style.listRadius);
        // Without a shadow, the mask cuts the window down to the rounded frame.
        setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
    m_list->setGeometry(border, border, outer.width() - 2 * border, listHeight);
    m_list->UpdateRange();
    m_list->SetHoveredIndex(-1);
    // The list opens with no hover and with the selected row scrolled into view.
    m_list->EnsureVisible(m_combo->GetCurSel());

    // Placed 2 pixels below the combo and shifted by the shadow, so the frame lines up with the
    // combo's left edge.
    QPoint at = m_combo->mapToGlobal(QPoint(-m_shadow, m_combo->height() + 2 - m_shadow));
    if (const QScreen* screen = m_combo->screen()) {
        const QRect room = screen->availableGeometry();
        // When the list would cross the bottom of the screen, it flips to 2 pixels above the
        // combo, but only if it fits there; otherwise it stays below.
        if (at.y() + outer.height() > room.bottom() + 1) {
            const QPoint above =
                m_combo->mapToGlobal(QPoint(-m_shadow, -2 - outer.height() + m_shadow));
            if (above.y() >= room.top())
                at = above;
        }
        // Kept on the screen horizontally; a window wider than the screen is pinned to the
        // screen's left edge.
        at.setX(std::clamp(at.x(), room.left(),
                           std::max(room.left(), room.right() + 1 - outer.width())));
    }
    move(at);
    show();
    // Gives the list box keyboard focus.
    m_list->setFocus(Qt::PopupFocusReason);
}

void CDropListWnd::paintEvent(QPaintEvent*)
{
    const ComboStyle& style = m_combo->Style();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a shadow the window is opaque and masked, so the whole rect is filled first.
    if (m_shadow == 0)
        painter.fillRect(rect(), style.listBackground);
    // A soft shadow: rings of falling alpha around the frame.
    painter.setPen(Qt::NoPen);
    // Rings run from the outermost (i = m_shadow, alpha 10) inward, each 1 pixel smaller per side
    // and 10 alpha darker, all shifted 1 pixel down. The overlapping rings add up, so the shadow
    // deepens toward the frame.
    for (int i = m_shadow; i > 0; --i) {
        painter.setBrush(QColor(0, 0, 0, 10 * (m_shadow - i + 1)));
        const QRectF ring =
            QRectF(rect()).adjusted(m_shadow - i, m_shadow - i + 1, i - m_shadow, i - m_shadow + 1);
        painter.drawRoundedRect(ring, style.listRadius + i, style.listRadius + i);
    }
    // The frame sits just inside the shadow margin, on half pixels, for a sharp 1-pixel border in
    // borderHot.
    const QRectF frame =
        QRectF(rect()).adjusted(m_shadow + 0.5, m_shadow + 0.5, -m_shadow - 0.5, -m_shadow - 0.5);
    painter.setBrush(style.listBackground);
    painter.setPen(QPen(style.borderHot, 1));
    painter.drawRoundedRect(frame, style.listRadius, style.listRadius);
}

void CDropListWnd::mousePressEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    // The popup receives presses anywhere on the screen, and one outside its rect closes it.
    if (!rect().contains(event->position().toPoint())) {
        // A press on the combo itself only closes the list; without this the
        // press would reach the combo again and drop it straight back down.
        if (QRect(m_combo->mapToGlobal(QPoint(0, 0)), m_combo->size()).contains(global))
            setAttribute(Qt::WA_NoMouseReplay);
        hide();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CDropListWnd::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_F4:
            hide();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With no hovered row, Enter only closes the list. A hovered disabled row is ignored
            // by ChooseFromList, and the list stays open.
            if (m_list->HoveredIndex() >= 0)
                m_combo->ChooseFromList(m_list->HoveredIndex());
            else
                hide();
            break;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const int step = event->key() == Qt::Key_Up ? -1 : 1;
            // Moves the hover, not the selection, starting from the hovered row or else the
            // selected one. It is clamped to the ends and does not skip disabled rows, so with
            // nothing hovered or selected both Up and Down land on row 0.
            int index = m_list->HoveredIndex() >= 0 ? m_list->HoveredIndex() : m_combo->GetCurSel();
            const int next = std::clamp(index + step, 0, std::max(0, m_combo->GetCount() - 1));
            m_list->SetHoveredIndex(next);
            m_list->EnsureVisible(next);
            break;
        }
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void CDropListWnd::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Runs on every hide, whether from a choice, a key or a press outside, so the combo's hover
    // border is refreshed each time.
    m_combo->DropListClosed();
}

}  // namespace kestrune
