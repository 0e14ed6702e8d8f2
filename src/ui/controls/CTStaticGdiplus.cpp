// SPDX-License-Identifier: Apache-2.0
#include "CTStaticGdiplus.h"

#include "SkinFont.h"
#include "SkinImage.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace kestrune {

// Delegates to the text constructor with an empty text, so both constructors share one setup path.
CTStaticGdiplus::CTStaticGdiplus(QWidget* parent) : CTStaticGdiplus(QString(), parent) {}

// SkinFont(15, 0) treats 15 as a cell height, so the em size is lround(15 / 1.32) = 11 px at the
// default weight.
CTStaticGdiplus::CTStaticGdiplus(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(SkinFont(15, 0))
{
    // The window title is kept equal to the text from the start, as SetText keeps it afterwards.
    setWindowTitle(text);
}

CTStaticGdiplus::~CTStaticGdiplus() = default;

void CTStaticGdiplus::SetText(const QString& text)
{
    // Only the stored text changes; the lines are laid out again from it on the next paint.
    m_text = text;
    setWindowTitle(text);
    update();
}

void CTStaticGdiplus::SetTextColor(const QColor& colour)
{
    // The same colour goes into all four state slots, so CurrentTextColor returns it whatever the
    // state.
    m_colours = {colour, colour, colour, colour};
    update();
}

void CTStaticGdiplus::SetTextColors(const QColor& normal, const QColor& hover,
                                    const QColor& pressed, const QColor& disabled)
{
    // The slots follow State's numbering 0..3, which CurrentTextColor and TextColor index by
    // directly.
    m_colours = {normal, hover, pressed, disabled};
    update();
}

void CTStaticGdiplus::SetTextFont(int pixelHeight, int weight, bool italic, bool underline,
                                  const QString& face)
{
    // An empty face makes SkinFont fall back to kSkinFontFace, and the pixel height is read as a
    // cell height, not an em size.
    QFont font = SkinFont(pixelHeight, weight, face);
    font.setItalic(italic);
    font.setUnderline(underline);
    SetTextFont(font);
}

void CTStaticGdiplus::SetTextFont(const QFont& font)
{
    m_font = font;
    update();
}

void CTStaticGdiplus::SetAlignment(int value)
{
    m_alignment = value;
    update();
}

void CTStaticGdiplus::SetFillBackground(bool fill, const QColor& colour)
{
    m_fill = fill;
    m_fillColour = colour;
    update();
}

void CTStaticGdiplus::SetBackgroundImages(const QString& normal, const QString& hover,
                                          const QString& pressed, const QString& disabled)
{
    // Slot i matches the State with value i; an empty or unreadable path leaves a null image
    // there, which CurrentImage treats as no image.
    const QString paths[4] = {normal, hover, pressed, disabled};
    for (int i = 0; i < 4; ++i)
        m_images[i] = LoadSkinImage(paths[i]);
    update();
}

void CTStaticGdiplus::SetBackgroundImage(State state, const QImage& image)
{
    // The State value indexes the array directly, so this replaces only that one state's image.
    m_images[static_cast<int>(state)] = image;
    update();
}

void CTStaticGdiplus::SetLineSpacing(int pixels)
{
    m_lineSpacing = pixels;
    update();
}

// Disabled outranks everything else, and Pressed needs the pointer still over the static, so a
// press held while the pointer is outside does not show as pressed.
CTStaticGdiplus::State CTStaticGdiplus::CurrentState() const
{
    if (!isEnabled())
        return State::Disabled;
    if (m_hovered && m_pressed)
        return State::Pressed;
    if (m_hovered)
        return State::Hover;
    return State::Normal;
}

QColor CTStaticGdiplus::CurrentTextColor() const
{
    return m_colours[static_cast<int>(CurrentState())];
}

const QImage* CTStaticGdiplus::CurrentImage() const
{
    // Pressed without its own image borrows the hover image; any state whose choice is null then
    // falls back to the normal image, and nullptr is returned only when that is null too.
    const QImage* chosen = nullptr;
    switch (CurrentState()) {
        case State::Disabled:
            chosen = &m_images[3];
            break;
        case State::Pressed:
            chosen = !m_images[2].isNull() ? &m_images[2] : &m_images[1];
            break;
        case State::Hover:
            chosen = &m_images[1];
            break;
        case State::Normal:
            chosen = &m_images[0];
            break;
    }
    // For example, a disabled static with no disabled image shows the normal image rather than
    // nothing.
    if (chosen->isNull())
        chosen = &m_images[0];
    return chosen->isNull() ? nullptr : chosen;
}

std::vector<CTStaticGdiplus::Line> CTStaticGdiplus::LayoutLines() const
{
    // Paragraphs are split at line feeds; each is wrapped to the widget width, breaking at word
    // boundaries or, failing that, anywhere.
    std::vector<Line> lines;
    if (m_text.isEmpty())
        return lines;
    const QFontMetricsF metrics(m_font);
    const qreal lineHeight = metrics.height();
    // The width is at least 1, so a widget not yet sized still yields lines instead of an endless
    // layout at zero width.
    const qreal available = std::max(1, width());

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    std::vector<QString> texts;
    // Each paragraph is taken by value, so the trailing carriage return of a CRLF text can be
    // chopped without touching m_text.
    for (QString paragraph : paragraphs) {
        if (paragraph.endsWith(QLatin1Char('\r')))
            paragraph.chop(1);
        // An empty paragraph, such as the middle one in "a\n\nb", still takes up a blank line so
        // the gap is drawn.
        if (paragraph.isEmpty()) {
            texts.emplace_back();
            continue;
        }
        QTextLayout layout(paragraph, m_font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Every line gets the full available width, and its text is cut from the paragraph by
            // the layout's start and length.
            line.setLineWidth(available);
            texts.push_back(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }

    const qreal count = static_cast<qreal>(texts.size());
    // A block of n lines has n - 1 gaps; for example, 3 lines of height 20 with spacing 2 give 60
    // + 4 = 64.
    const qreal block = count * lineHeight + (count - 1) * m_lineSpacing;
    qreal top = 0;
    int horizontal = 0;  // 0 left, 1 centre, 2 right
    // The default branch covers kAlignLeftTop and every unknown value: left aligned with the top
    // at 0.
    switch (m_alignment) {
        case kAlignLeftCenter:
            top = (height() - block) / 2;
            break;
        case kAlignCenter:
            horizontal = 1;
            top = (height() - block) / 2;
            break;
        case kAlignRightCenter:
            horizontal = 2;
            top = (height() - block) / 2;
            break;
        case kAlignRightTop:
            horizontal = 2;
            break;
        case kAlignCenterTop:
            horizontal = 1;
            break;
        case kAlignCenterBottom:
            horizontal = 1;
            top = height() - block;
            break;
        case kAlignLeftBottom:
            top = height() - block;
            break;
        default:
            break;
    }
    // A block taller than the widget starts at the top edge and overflows at the bottom, rather
    // than losing its first lines above the top.
    top = std::max<qreal>(0, top);
    for (size_t i = 0; i < texts.size(); ++i) {
        QString shown = texts[i];
        // Trailing spaces, such as those left where a line was wrapped, are dropped so centring
        // and right alignment use the visible width.
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        const qreal lineWidth = metrics.horizontalAdvance(shown);
        qreal left = 0;
        if (horizontal == 1)
            left = (width() - lineWidth) / 2;
        else if (horizontal == 2)
            left = width() - lineWidth;
        // A line wider than the widget is pinned to the left edge; centring a 130 px line in 100
        // px gives -15, which becomes 0.
        left = std::max<qreal>(0, left);
        const qreal y = top + static_cast<qreal>(i) * (lineHeight + m_lineSpacing);
        lines.push_back({shown, QRectF(left, y, lineWidth, lineHeight)});
    }
    return lines;
}

// Unlike LayoutLines, this breaks only at word boundaries and measures natural widths, so an
// unbreakable word makes the result wider than the static.
QSizeF CTStaticGdiplus::WordWrappedSize(const QString& text) const
{
    const QFontMetricsF metrics(m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    qreal widest = 0;
    int lines = 0;
    for (QString paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.endsWith(QLatin1Char('\r')))
            paragraph.chop(1);
        QTextLayout layout(paragraph, m_font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width()));
            widest = std::max(widest, line.naturalTextWidth());
            ++lines;
        }
        layout.endLayout();
    }
    // The last line needs its glyphs, not the gap below them.
    const qreal height = lines * metrics.height() + (lines - 1) * m_lineSpacing - metrics.leading();
    return QSizeF(widest, height);
}

bool CTStaticGdiplus::Fits(const QString& text) const
{
    const QSizeF size = WordWrappedSize(text);
    // Half a pixel of slack on the height absorbs rounding in fractional font metrics; the width
    // has no slack.
    return size.width() <= width() && size.height() <= height() + 0.5;
}

void CTStaticGdiplus::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The image is stretched over the whole widget; the fill colour is used only when no state has
    // an image, and otherwise nothing is drawn behind the text.
    if (const QImage* image = CurrentImage()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), *image);
    } else if (m_fill) {
        painter.fillRect(rect(), m_fillColour);
    }
    if (m_text.isEmpty())
        return;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(CurrentTextColor());
    // drawText takes a baseline point, so each line is drawn at its box top plus the font's
    // ascent.
    const qreal ascent = QFontMetricsF(m_font).ascent();
    for (const Line& line : LayoutLines())
        painter.drawText(QPointF(line.box.left(), line.box.top() + ascent), line.text);
}

void CTStaticGdiplus::enterEvent(QEnterEvent* event)
{
    // Entering switches the state to Hover, or to Pressed if a press is still marked.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CTStaticGdiplus::leaveEvent(QEvent* event)
{
    // Leaving also drops the press, so coming back with the button still held shows Hover, not
    // Pressed.
    m_hovered = false;
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void CTStaticGdiplus::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    // Left to the parent as well, so a dialog can still be dragged by its labels.
    event->ignore();
}

void CTStaticGdiplus::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that ends a left press changes the state; like the press, the release is
    // still passed on to the parent.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        update();
    }
    event->ignore();
}

void CTStaticGdiplus::changeEvent(QEvent* event)
{
    // Enabling or disabling switches CurrentState to or from Disabled, which changes both the
    // colour and the image, so a repaint is needed.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

}  // namespace kestrune
