// SPDX-License-Identifier: Apache-2.0
#include "LogoCropView.h"

#include "LogoPreparation.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// Halves round toward positive infinity: 2.5 gives 3, -2.5 gives -2, unlike std::round for
// negatives.
int RoundHalfUp(double value)
{
    return static_cast<int>(std::floor(value + 0.5));
}

// The integer centre of a rectangle, so that placing a rectangle of the same
// size on it gives back the same rectangle.
QPoint CentreOf(const QRect& rect)
{
    // E.g. a 10-pixel-wide rectangle at left 0 has centre x 5, and 5 - 10 / 2 gives back left 0.
    return QPoint(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2);
}

}  // namespace

void LogoCropView::SetPicture(const QSize& pictureSize)
{
    m_picture = pictureSize.isValid() ? pictureSize : QSize();
    // A picture that already fits the logo box gets no crop window, only zoom and pan.
    m_fitsBox = HasPicture() && FitsLogoBox(m_picture.width(), m_picture.height());
    m_zoom = 1.0;
    m_pan = QPoint();
    m_hasCropCentre = false;
    m_drag = Drag::None;
    LayoutImage();
    LayoutCrop();
}

void LogoCropView::SetClientSize(const QSize& size)
{
    // The crop centre is kept in picture coordinates before the resize so LayoutCrop can put the
    // window back on the same spot.
    RememberCropCentre();
    m_client = QRect(QPoint(0, 0), size);
    LayoutImage();
    LayoutCrop();
}

double LogoCropView::Scale() const
{
    if (!HasPicture())
        return 0.0;
    // Displayed width over picture width; 0 without a picture, which SourceRect takes as no
    // source.
    return static_cast<double>(m_imageRect.width()) / m_picture.width();
}

void LogoCropView::LayoutImage()
{
    if (!HasPicture() || m_client.isEmpty()) {
        m_imageRect = QRect();
        return;
    }
    const double w = m_picture.width();
    const double h = m_picture.height();
    const double cw = m_client.width();
    const double ch = m_client.height();
    double dw = w * m_zoom;
    double dh = h * m_zoom;
    // Pictures too big for the logo box are always fitted to the control and then zoomed; ones
    // that fit are fitted only at zoom 1 when larger than the control. E.g. control 400x300,
    // picture 800x400: 400/300 < 800/400, so the width limits it to 400x200.
    const bool scaleToFit = !m_fitsBox || (m_zoom == 1.0 && (w > cw || h > ch));
    if (scaleToFit) {
        if (cw / ch < w / h) {
            dw = cw;
            dh = cw * h / w;
        } else {
            dh = ch;
            dw = ch * w / h;
        }
        if (!m_fitsBox) {
            dw *= m_zoom;
            dh *= m_zoom;
        }
    }
    // At least one pixel each way, so a tiny zoom never yields an empty rectangle.
    const int width = std::max(1, RoundHalfUp(dw));
    const int height = std::max(1, RoundHalfUp(dh));
    QRect rect((m_client.width() - width) / 2, (m_client.height() - height) / 2, width, height);
    rect.translate(m_pan);

    // Never let the picture leave the control: 50 pixels of it stay inside.
    const int right = m_client.left() + m_client.width();
    const int bottom = m_client.top() + m_client.height();
    QPoint move;
    // E.g. control width 400, picture left at 380: the move is 350 - 380 = -30, assuming the
    // 50-pixel margin.
    if (rect.left() > right - kKeepVisible)
        move.setX(right - kKeepVisible - rect.left());
    else if (rect.left() + rect.width() < m_client.left() + kKeepVisible)
        move.setX(m_client.left() + kKeepVisible - (rect.left() + rect.width()));
    if (rect.top() > bottom - kKeepVisible)
        move.setY(bottom - kKeepVisible - rect.top());
    else if (rect.top() + rect.height() < m_client.top() + kKeepVisible)
        move.setY(m_client.top() + kKeepVisible - (rect.top() + rect.height()));
    rect.translate(move);
    // The correction is kept in the pan, so dragging further out does not pile up pan that would
    // later have to be undone.
    m_pan += move;
    m_imageRect = rect;
}

QRect LogoCropView::Visible() const
{
    return m_imageRect.intersected(m_client);
}

QRect LogoCropView::ClampInto(QRect rect, const QRect& area) const
{
    const int areaRight = area.left() + area.width();
    const int areaBottom = area.top() + area.height();
    // Right and bottom are fixed first, then left and top, so a rectangle larger than the area
    // ends aligned to its left and top, and the intersection trims the rest.
    if (rect.left() + rect.width() > areaRight)
        rect.moveLeft(areaRight - rect.width());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() + rect.height() > areaBottom)
        rect.moveTop(areaBottom - rect.height());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect.intersected(area);
}

void LogoCropView::LayoutCrop()
{
    m_cropRect = QRect();
    if (m_fitsBox || !HasPicture() || m_imageRect.isEmpty())
        return;
    const QRect visible = Visible();
    if (visible.isEmpty())
        return;
    const double s = Scale();
    // The window is the logo box at screen scale, capped at the visible part; e.g. a scaled width
    // of 120.4 rounds to 120.
    const int width = std::min(RoundHalfUp(kLogoWidth * s), visible.width());
    const int height = std::min(RoundHalfUp(kLogoHeight * s), visible.height());
    QPoint centre = CentreOf(m_imageRect);
    // A remembered centre in picture coordinates is scaled back onto the picture as laid out now.
    if (m_hasCropCentre)
        centre = m_imageRect.topLeft() +
                 QPoint(RoundHalfUp(m_cropCentre.x() * s), RoundHalfUp(m_cropCentre.y() * s));
    const QRect rect(centre.x() - width / 2, centre.y() - height / 2, width, height);
    m_cropRect = ClampInto(rect, visible);
}

void LogoCropView::RememberCropCentre()
{
    // Without both rectangles the previous remembered centre is kept.
    if (m_imageRect.isEmpty() || m_cropRect.isEmpty())
        return;
    const double s = Scale();
    const QPoint offset = CentreOf(m_cropRect) - m_imageRect.topLeft();
    m_cropCentre = QPointF(offset.x() / s, offset.y() / s);
    m_hasCropCentre = true;
}

bool LogoCropView::Wheel(const QPoint& pos, bool awayFromOperator)
{
    if (!HasPicture() || m_imageRect.isEmpty())
        return false;
    // The zoom anchor is the cursor when over the picture, else its centre; point is that anchor
    // in picture pixels.
    const QPoint anchor = m_imageRect.contains(pos) ? pos : CentreOf(m_imageRect);
    const double s = Scale();
    const QPointF point((anchor.x() - m_imageRect.left()) / s,
                        (anchor.y() - m_imageRect.top()) / s);
    const double zoom =
        std::clamp(awayFromOperator ? m_zoom * kZoomStep : m_zoom / kZoomStep, kMinZoom, kMaxZoom);
    // At a zoom limit nothing changes and the caller need not repaint.
    if (zoom == m_zoom)
        return false;
    RememberCropCentre();
    m_zoom = zoom;
    LayoutImage();
    const double s2 = Scale();
    // The pan is shifted so the same picture point lies under the anchor again; the second layout
    // applies that pan and re-clamps it.
    m_pan += anchor - (QPoint(RoundHalfUp(point.x() * s2), RoundHalfUp(point.y() * s2)) +
                       m_imageRect.topLeft());
    LayoutImage();
    LayoutCrop();
    return true;
}

void LogoCropView::Press(const QPoint& pos)
{
    m_drag = Drag::None;
    // A press inside the crop window drags the window; elsewhere on the picture it pans; outside
    // both nothing is dragged.
    if (!m_fitsBox && m_cropRect.contains(pos))
        m_drag = Drag::CropWindow;
    else if (m_imageRect.contains(pos))
        m_drag = Drag::Picture;
    m_dragStart = pos;
    m_dragStartRect = m_cropRect;
    m_dragStartPan = m_pan;
}

void LogoCropView::Move(const QPoint& pos)
{
    const QPoint travel = pos - m_dragStart;
    if (m_drag == Drag::CropWindow) {
        // The window moves from where it was at the press, clamped into the visible part of the
        // picture.
        m_cropRect = ClampInto(m_dragStartRect.translated(travel), Visible());
    } else if (m_drag == Drag::Picture) {
        // Remembering the centre on each move makes the crop window follow the picture as it pans.
        RememberCropCentre();
        m_pan = m_dragStartPan + travel;
        LayoutImage();
        LayoutCrop();
    }
}

void LogoCropView::Release()
{
    if (m_drag == Drag::None)
        return;
    m_drag = Drag::None;
    // After a crop-window drag this stores its new place for later layouts.
    RememberCropCentre();
}

bool LogoCropView::DoubleClick(const QPoint& pos)
{
    // Only a double-click on the picture outside the crop window resets zoom, pan and the crop's
    // centre.
    if (!m_imageRect.contains(pos) || (!m_fitsBox && m_cropRect.contains(pos)))
        return false;
    m_drag = Drag::None;
    m_zoom = 1.0;
    m_pan = QPoint();
    m_hasCropCentre = false;
    LayoutImage();
    LayoutCrop();
    return true;
}

QRectF LogoCropView::SourceRect() const
{
    const double s = Scale();
    if (s <= 0.0 || m_cropRect.isEmpty())
        return QRectF();
    // The crop window in picture pixels, possibly fractional; empty when there is no crop window.
    return QRectF((m_cropRect.left() - m_imageRect.left()) / s,
                  (m_cropRect.top() - m_imageRect.top()) / s, m_cropRect.width() / s,
                  m_cropRect.height() / s);
}

}  // namespace kestrune
