// SPDX-License-Identifier: Apache-2.0
#include "CTButtonPicture.h"

#include "SkinFont.h"
#include "SkinImage.h"

#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kestrune {

// Delegates to the text constructor with an empty caption, so paintEvent draws only the state
// image.
CTButtonPicture::CTButtonPicture(QWidget* parent) : CTButtonPicture(QString(), parent) {}

// The caption font starts at a 16 pixel height and weight 0 until SetTextFont replaces it.
CTButtonPicture::CTButtonPicture(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_font(SkinFont(16, 0))
{
    // Never a default button: Enter must not press it.
    setAutoDefault(false);
    setDefault(false);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Mouse tracking delivers mouseMoveEvent with no button held, which is what lets a move inside
    // the button restore hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    // The timer runs only while hovered: StartHover starts it, EndHover stops it, and CheckHover
    // polls every 10 ms in between.
    m_hoverTimer.setInterval(10);
    connect(&m_hoverTimer, &QTimer::timeout, this, &CTButtonPicture::CheckHover);
}

CTButtonPicture::~CTButtonPicture() = default;

void CTButtonPicture::SetImages(const QString& normal, const QString& hover, const QString& pressed,
                                const QString& disabled)
{
    // The index matches State's values (0 Normal, 1 Hover, 2 Pressed, 3 Disabled), which
    // CurrentState and paintEvent use to pick an image.
    const QString paths[4] = {normal, hover, pressed, disabled};
    for (int i = 0; i < 4; ++i) {
        const QImage image = LoadSkinImage(paths[i]);
        // Converting once here spares every paint a conversion; a failed load stays null, so
        // HasImage reports false for that state.
        m_images[i] =
            image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    update();
}

void CTButtonPicture::SetStateImage(State state, const QImage& image)
{
    m_images[static_cast<int>(state)] =
        image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    update();
}

bool CTButtonPicture::HasImage(State state) const
{
    return !m_images[static_cast<int>(state)].isNull();
}

QImage CTButtonPicture::StateImage(State state) const
{
    return m_images[static_cast<int>(state)];
}

void CTButtonPicture::SetTextColors(const QColor& normal, const QColor& hoverPressed,
                                    const QColor& disabled)
{
    m_textColours = {normal, hoverPressed, disabled};
    update();
}

// Hover and Pressed share the second colour, and Disabled reaches the third after the switch.
// Example: SetTextColors(white, red, grey) draws a pressed caption in red.
QColor CTButtonPicture::TextColor(State state) const
{
    switch (state) {
        case State::Normal:
            return m_textColours[0];
        case State::Hover:
        case State::Pressed:
            return m_textColours[1];
        case State::Disabled:
            break;
    }
    return m_textColours[2];
}

void CTButtonPicture::SetTextFont(int pixelHeight, int weight, const QString& face)
{
    m_font = SkinFont(pixelHeight, weight, face);
    update();
}

void CTButtonPicture::SetTextAlign(TextAlign align)
{
    m_align = align;
    update();
}

void CTButtonPicture::SetTextInset(int pixels)
{
    m_textInset = pixels;
    update();
}

// The order sets priority: a disabled button never shows Pressed or Hover, and a held press shows
// Pressed even after the pointer leaves.
CTButtonPicture::State CTButtonPicture::CurrentState() const
{
    if (!isEnabled())
        return State::Disabled;
    if (isDown())
        return State::Pressed;
    if (m_hovered)
        return State::Hover;
    return State::Normal;
}

QSize CTButtonPicture::sizeHint() const
{
    // A button with a normal image asks for exactly that image's size; otherwise it takes
    // QPushButton's text-based hint.
    if (!m_images[0].isNull())
        return m_images[0].size();
    return QPushButton::sizeHint();
}

void CTButtonPicture::paintEvent(QPaintEvent*)
{
    // Not opaque: the parent's pixels under the button are already in the
    // backing store, so drawing starts from them.
    QPainter painter(this);
    const State state = CurrentState();
    const QImage& image = m_images[static_cast<int>(state)];
    if (!image.isNull()) {
        // The image is scaled only when the button is smaller in some direction, and then it is
        // stretched to the whole rect. Otherwise it is drawn unscaled at the top left, and a
        // larger button leaves the rest uncovered.
        if (width() < image.width() || height() < image.height()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect(), image);
        } else {
            painter.drawImage(QPoint(0, 0), image);
        }
    }
    const QString caption = text();
    // With no caption the image alone is the button.
    if (caption.isEmpty())
        return;
    painter.setFont(m_font);
    painter.setPen(TextColor(state));
    QRect area = rect();
    int flags = Qt::TextSingleLine;
    switch (m_align) {
        case TextAlign::LeftVCenter:
            // Only the left-aligned modes use m_textInset; RightVCenter keeps a fixed 2 px gap
            // from the right edge.
            area.adjust(m_textInset, 0, 0, 0);
            flags |= Qt::AlignLeft | Qt::AlignVCenter;
            break;
        case TextAlign::RightVCenter:
            area.adjust(0, 0, -2, 0);
            flags |= Qt::AlignRight | Qt::AlignVCenter;
            break;
        case TextAlign::Center:
            flags |= Qt::AlignCenter;
            break;
        case TextAlign::TopCenter:
            flags |= Qt::AlignHCenter | Qt::AlignTop;
            break;
        case TextAlign::BottomLeft:
            area.adjust(m_textInset, 0, 0, 0);
            flags |= Qt::AlignLeft | Qt::AlignBottom;
            break;
        case TextAlign::BottomCenter:
            flags |= Qt::AlignHCenter | Qt::AlignBottom;
            break;
    }
    painter.drawText(area, flags, caption);
}

void CTButtonPicture::StartHover()
{
    // The guard keeps repeated mouse moves from restarting the timer and repainting, and a
    // disabled button never enters hover.
    if (m_hovered || !isEnabled())
        return;
    m_hovered = true;
    update();
    m_hoverTimer.start();
}

void CTButtonPicture::EndHover()
{
    // The timer is stopped before the check, so it ends even when hover is already off.
    m_hoverTimer.stop();
    if (!m_hovered)
        return;
    m_hovered = false;
    update();
}

void CTButtonPicture::CheckHover()
{
    // The pointer may leave without a leave event reaching us (a popup, a
    // window move); the 10 ms check catches that.
    if (!isVisible() || !rect().contains(mapFromGlobal(QCursor::pos())))
        EndHover();
}

void CTButtonPicture::enterEvent(QEnterEvent* event)
{
    StartHover();
    QPushButton::enterEvent(event);
}

void CTButtonPicture::leaveEvent(QEvent* event)
{
    EndHover();
    QPushButton::leaveEvent(event);
}

void CTButtonPicture::mouseMoveEvent(QMouseEvent* event)
{
    // Re-arms hover after CheckHover or a disable cleared it while the pointer stayed inside,
    // because no new enter event comes in that case.
    if (rect().contains(event->position().toPoint()))
        StartHover();
    QPushButton::mouseMoveEvent(event);
}

void CTButtonPicture::changeEvent(QEvent* event)
{
    // Dropping hover on disable means re-enabling does not show a stale hover image; hover comes
    // back on the next move.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        EndHover();
    QPushButton::changeEvent(event);
}

void CTButtonPicture::keyPressEvent(QKeyEvent* event)
{
    // A focused button ignores Enter like the rest of the dialog does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // ignore() passes the key on to the parent widget instead of clicking the button.
        event->ignore();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace kestrune
