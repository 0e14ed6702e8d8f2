// SPDX-License-Identifier: Apache-2.0
#include "CCustomComboBox.h"

#include "CDropListBoxWnd.h"
#include "CDropListWnd.h"
#include "SkinFont.h"
#include "SkinImage.h"

#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kestrune {

// Keeps the combo's items, selection, icons and style, and paints the closed field: a rounded
// fill, an arrow image or a drawn triangle, the selected text or the placeholder, and a border
// that turns hot while hovered or dropped. The drop-down window is created on first opening and
// then reused, and changes to items that the list shows refresh it through its list box when it
// exists. The list reports a choice back through ChooseFromList. When it hides it calls
// DropListClosed, so the hover border matches the pointer again. Arrow keys step through enabled
// items and emit SelectionChanged, as a choice from the list does, while SetCurSel alone emits
// nothing.
ComboStyle ComboStyle::TemplateDialog()
{
    ComboStyle style;
    style.fieldHeight = 24;
    style.itemHeight = 20;
    style.highlightFill = QColor(251, 232, 233);
    style.highlightText = QColor(216, 34, 40);
    style.borderNormal = QColor(180, 180, 180);
    style.borderHot = QColor(216, 34, 40);
    style.iconSize = 16;
    return style;
}

CCustomComboBox::CCustomComboBox(QWidget* parent) : QWidget(parent), m_font(SkinFontPoints(9))
{
    // Strong focus lets the arrow keys, F4 and Space reach keyPressEvent. Qt hover events are off
    // because m_hovered is kept by enterEvent and leaveEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, false);
}

CCustomComboBox::~CCustomComboBox()
{
    // The list window is a child of the combo; m_dropList is a QPointer, so it is null when no
    // list was ever opened.
    delete m_dropList;
}

int CCustomComboBox::AddString(const QString& text, qint64 value, int icon)
{
    m_items.push_back({text, icon, value, true});
    // The scroll range of an existing list depends on the item count, so it is recomputed.
    if (m_dropList)
        m_dropList->ListBox()->UpdateRange();
    update();
    return GetCount() - 1;
}

bool CCustomComboBox::DeleteString(int index)
{
    if (index < 0 || index >= GetCount())
        return false;
    m_items.erase(m_items.begin() + index);
    // The selection stays on the same item: with item 3 selected, deleting item 1 leaves the
    // selection at index 2.
    if (index < m_selected)
        --m_selected;
    else if (index == m_selected)
        m_selected = -1;
    if (m_dropList) {
        // The hovered index may now point past the end or at a different item, so the hover is
        // cleared before the range shrinks.
        m_dropList->ListBox()->SetHoveredIndex(-1);
        m_dropList->ListBox()->UpdateRange();
    }
    update();
    return true;
}

void CCustomComboBox::ResetContent()
{
    m_items.clear();
    m_selected = -1;
    if (m_dropList) {
        m_dropList->ListBox()->SetHoveredIndex(-1);
        m_dropList->ListBox()->UpdateRange();
    }
    update();
}

const CCustomComboBox::Item* CCustomComboBox::ItemAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return &m_items[static_cast<size_t>(index)];
}

QString CCustomComboBox::GetItemText(int index) const
{
    const Item* item = ItemAt(index);
    return item ? item->text : QString();
}

bool CCustomComboBox::SetItemText(int index, const QString& text)
{
    if (!ItemAt(index))
        return false;
    m_items[static_cast<size_t>(index)].text = text;
    update();
    // The row count is unchanged, so a repaint of the list is enough and no range update is
    // needed.
    if (m_dropList)
        m_dropList->ListBox()->viewport()->update();
    return true;
}

qint64 CCustomComboBox::GetItemData(int index) const
{
    const Item* item = ItemAt(index);
    return item ? item->value : 0;
}

bool CCustomComboBox::SetItemData(int index, qint64 value)
{
    if (!ItemAt(index))
        return false;
    // Values are never drawn, so nothing is repainted.
    m_items[static_cast<size_t>(index)].value = value;
    return true;
}

bool CCustomComboBox::IsItemEnabled(int index) const
{
    const Item* item = ItemAt(index);
    return item && item->enabled;
}

bool CCustomComboBox::SetItemEnabled(int index, bool enabled)
{
    if (!ItemAt(index))
        return false;
    m_items[static_cast<size_t>(index)].enabled = enabled;
    if (m_dropList)
        m_dropList->ListBox()->viewport()->update();
    return true;
}

bool CCustomComboBox::SetCurSel(int index)
{
    // -1 is accepted and clears the selection. No signal is emitted here; only ChooseFromList and
    // StepSelection emit.
    if (index < -1 || index >= GetCount())
        return false;
    m_selected = index;
    update();
    if (m_dropList)
        m_dropList->ListBox()->viewport()->update();
    return true;
}

QString CCustomComboBox::GetSelectedText() const
{
    return GetItemText(m_selected);
}

void CCustomComboBox::SetPlaceholderText(const QString& text)
{
    m_placeholder = text;
    update();
}

void CCustomComboBox::UseTemplateDialogStyle()
{
    SetStyle(ComboStyle::TemplateDialog());
    SetTextFont(SkinFontPoints(8, 400));
    SetArrowImage(SkinPath(QStringLiteral("combox_down.png")));
}

void CCustomComboBox::SetStyle(const ComboStyle& style)
{
    m_style = style;
    update();
}

void CCustomComboBox::SetFieldHeight(int pixels)
{
    m_style.fieldHeight = pixels;
    resize(width(), pixels);
    update();
}

void CCustomComboBox::SetItemHeight(int pixels)
{
    // Clamped to at least 1 because the list divides by it when it maps a point to a row.
    m_style.itemHeight = pixels > 0 ? pixels : 1;
    if (m_dropList)
        m_dropList->ListBox()->UpdateRange();
}

void CCustomComboBox::SetTextFont(const QFont& font)
{
    m_font = font;
    update();
}

void CCustomComboBox::SetArrowImages(const QString& normal, const QString& hot,
                                     const QString& disabled)
{
    // The array index is the state paintEvent picks: 0 normal, 1 hot, 2 disabled.
    m_arrow[0] = LoadSkinImage(normal);
    m_arrow[1] = LoadSkinImage(hot);
    m_arrow[2] = LoadSkinImage(disabled);
    update();
}

void CCustomComboBox::SetIcons(const std::vector<QImage>& icons)
{
    m_icons = icons;
    update();
}

QImage CCustomComboBox::Icon(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_icons.size()))
        return {};
    return m_icons[static_cast<size_t>(index)];
}

void CCustomComboBox::ShowDropDown(bool show)
{
    if (!show) {
        if (m_dropList && m_dropList->isVisible())
            m_dropList->hide();
        return;
    }
    // A disabled combo never opens, and a list that is already open is not placed again.
    if (!isEnabled() || IsDroppedDown())
        return;
    // Created once and kept hidden between openings; Popup recomputes the size and position every
    // time.
    if (!m_dropList)
        m_dropList = new CDropListWnd(this);
    m_dropList->Popup();
    // Repaints the field so the border turns hot.
    update();
}

bool CCustomComboBox::IsDroppedDown() const
{
    return m_dropList && m_dropList->isVisible();
}

QSize CCustomComboBox::sizeHint() const
{
    return {180, m_style.fieldHeight};
}

void CCustomComboBox::ChooseFromList(int index)
{
    const Item* item = ItemAt(index);
    // An index out of range or a disabled item is ignored, and the list stays open.
    if (!item || !item->enabled)
        return;
    // The list closes before the selection changes. The signal fires only for a different item, so
    // choosing the current one just closes the list.
    ShowDropDown(false);
    const bool changed = index != m_selected;
    SetCurSel(index);
    if (changed)
        emit SelectionChanged(index);
}

void CCustomComboBox::DropListClosed()
{
    // The open list held the pointer, so no leave came while it was open: the
    // border follows where the pointer is now.
    m_hovered = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
    update();
}

void CCustomComboBox::StepSelection(int step)
{
    int index = m_selected;
    // Walks at most GetCount steps, skipping disabled items and stopping at either end without
    // wrapping. With items 0 to 3, item 2 disabled and 1 selected, step +1 picks 3. From no
    // selection (-1), step +1 picks the first enabled item and step -1 does nothing.
    for (int i = 0; i < GetCount(); ++i) {
        index += step;
        if (index < 0 || index >= GetCount())
            return;
        if (m_items[static_cast<size_t>(index)].enabled) {
            SetCurSel(index);
            emit SelectionChanged(index);
            return;
        }
    }
}

// With a 180-pixel field and a 24-pixel arrow this gives 180 - 24 - 8 - 2 = 146 pixels. The clamps
// keep a field narrower than the arrow at 0.
int CCustomComboBox::TextWidth() const
{
    // 8 pixels before the text and 2 before the arrow.
    return std::max(0, width() - std::min(m_style.arrowWidth, width()) - 8 - 2);
}

QString CCustomComboBox::Elided(const QString& text, int width) const
{
    const QFontMetrics metrics(m_font);
    // A text that fits is returned unchanged.
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // Only a bracketed part that ends the text after a space is kept, and only when some text
    // comes before it (open > 0).
    const qsizetype open = text.lastIndexOf(QStringLiteral(" ("));
    if (open > 0 && text.endsWith(QLatin1Char(')'))) {
        const QString tail = text.mid(open);
        const int room = width - metrics.horizontalAdvance(tail);
        // The tail is kept only if more than four ellipsis widths stay free for the head. For
        // example, a width of 146 and a 60-pixel tail leave 86 pixels for the elided head.
        // Otherwise the whole text loses its end.
        if (room > 4 * metrics.horizontalAdvance(QChar(0x2026)))
            return metrics.elidedText(text.left(open), Qt::ElideRight, room) + tail;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

void CCustomComboBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it is drawn sharp and
    // stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The border stays hot for as long as the list is open, even when the pointer is elsewhere.
    const bool hot = m_hovered || IsDroppedDown();

    // The corners outside the rounded field stay the parent's pixels.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_style.fieldFill);
    painter.drawRoundedRect(box, m_style.fieldRadius, m_style.fieldRadius);

    const int arrowWidth = std::min(m_style.arrowWidth, width());
    const QRect arrowArea(width() - arrowWidth, 0, arrowWidth, height());
    // Disabled takes precedence over hot, and hot covers both hovered and dropped.
    const QImage& arrow = !isEnabled() ? m_arrow[2] : (hot ? m_arrow[1] : m_arrow[0]);
    if (!arrow.isNull()) {
        painter.save();
        // Clipped so an image larger than the arrow area cannot spill over the text.
        painter.setClipRect(arrowArea);
        const QPoint at(arrowArea.left() + (arrowArea.width() - arrow.width()) / 2,
                        arrowArea.top() + (arrowArea.height() - arrow.height()) / 2);
        painter.drawImage(at, arrow);
        painter.restore();
    } else {
        // Without an image: a divider line at the arrow area's left edge, then a filled triangle 8
        // pixels wide and 5 high around its centre.
        painter.setPen(QPen(m_style.borderNormal, 1));
        painter.drawLine(QPointF(arrowArea.left() + 0.5, 4),
                         QPointF(arrowArea.left() + 0.5, height() - 4));
        const QPointF centre = QRectF(arrowArea).center();
        QPainterPath triangle;
        triangle.moveTo(centre.x() - 4, centre.y() - 2);
        triangle.lineTo(centre.x() + 4, centre.y() - 2);
        triangle.lineTo(centre.x(), centre.y() + 3);
        triangle.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? m_style.itemText : m_style.disabledText);
        painter.drawPath(triangle);
    }

    // With no selection the placeholder shows in its own colour; an empty string draws no text at
    // all.
    const bool none = m_selected < 0;
    const QString shown = none ? m_placeholder : GetSelectedText();
    if (!shown.isEmpty()) {
        painter.setFont(m_font);
        QColor colour = none ? m_style.placeholderText : m_style.itemText;
        // The disabled colour overrides both the item and the placeholder colour.
        if (!isEnabled())
            colour = m_style.disabledText;
        painter.setPen(colour);
        // Starts 8 pixels in, the left margin TextWidth subtracts.
        const QRect textArea(8, 0, TextWidth(), height());
        const QString elided = Elided(shown, textArea.width());
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    }

    // The border is drawn last so it lies over the fill, the arrow and the text.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(hot ? m_style.borderHot : m_style.borderNormal, 1));
    painter.drawRoundedRect(box, m_style.fieldRadius, m_style.fieldRadius);
}

void CCustomComboBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Presses with other buttons go to QWidget unchanged.
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Toggles the list. While the list is open, the popup takes a press on the field and only
    // closes the list, so this line does not run then.
    ShowDropDown(!IsDroppedDown());
    event->accept();
}

void CCustomComboBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
        case Qt::Key_Up:
            // Alt+Up closes the list and Alt+Down opens it; Up or Down alone steps the selection
            // without opening it.
            if (event->modifiers() & Qt::AltModifier)
                ShowDropDown(false);
            else
                StepSelection(-1);
            break;
        case Qt::Key_Down:
            if (event->modifiers() & Qt::AltModifier)
                ShowDropDown(true);
            else
                StepSelection(1);
            break;
        case Qt::Key_F4:
        case Qt::Key_Space:
            ShowDropDown(!IsDroppedDown());
            break;
        default:
            // Unhandled keys are passed to QWidget and are not accepted here.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void CCustomComboBox::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CCustomComboBox::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void CCustomComboBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Disabling closes an open list, and either change repaints the arrow, text and border
        // colours.
        if (!isEnabled())
            ShowDropDown(false);
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace kestrune
