// SPDX-License-Identifier: Apache-2.0
#include "CImagePreviewCtrl.h"

#include "Language.h"
#include "LogoPreparation.h"
#include "SkinFont.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

namespace kestrune {

// Fills the first "%u" in the translated text with width and the next with height. With the source
// text, 200 and 40 give "Current image 200 × 40,less than 229×51 pixel". If a translation holds
// fewer than two "%u", the values left over are dropped.
QString CImagePreviewCtrl::FitModeSizeText(int width, int height)
{
    QString text = Translate(QStringLiteral("Current image %u × %u,less than 229×51 pixel"));
    for (const int value : {width, height}) {
        const qsizetype at = text.indexOf(QStringLiteral("%u"));
        if (at >= 0)
            text.replace(at, 2, QString::number(value));
    }
    return text;
}

CImagePreviewCtrl::CImagePreviewCtrl(QWidget* parent) : QWidget(parent)
{
    // Every paint covers the whole control, so nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tracking sends moves even with no button held, so UpdateCursor can follow the pointer while
    // nothing is being dragged.
    setMouseTracking(true);
    m_view.SetClientSize(size());
}

CImagePreviewCtrl::~CImagePreviewCtrl() = default;

bool CImagePreviewCtrl::LoadImage(const QString& path)
{
    QImage image;
    if (!LoadLogoSource(path, image)) {
        // On failure the old picture and the view's picture size are cleared, and the control is
        // repainted so the previous picture disappears.
        m_image = QImage();
        m_view.SetPicture(QSize());
        update();
        return false;
    }
    // Drawing from a premultiplied image is the fast path for QPainter.
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A hidden control gets its resize event only when shown.
    m_view.SetClientSize(size());
    m_view.SetPicture(m_image.size());
    update();
    return true;
}

bool CImagePreviewCtrl::SaveLogo(const QString& path) const
{
    // With no picture, nothing is rendered and the file is not touched.
    if (m_image.isNull())
        return false;
    // The fit flag and the source rectangle come from the view, so the file holds what the view
    // holds now: the crop window's area, or the whole picture in fit mode.
    return WriteLogoJpeg(RenderLogo(m_image, m_view.FitsBox(), m_view.SourceRect()), path);
}

void CImagePreviewCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The dark fill covers the whole control on every paint, which the opaque-paint attribute set
    // in the constructor depends on.
    painter.fillRect(rect(), QColor(40, 40, 40));
    if (m_image.isNull())
        return;
    const QRect image = m_view.ImageRect();
    if (m_view.FitsBox()) {
        // Fit mode draws the picture without smoothing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(image, m_image);
        painter.setPen(QColor(180, 180, 180));
        painter.setBrush(Qt::NoBrush);
        // With a 1-pixel pen, a QRect outline reaches one pixel past its right and bottom edges.
        // Growing the rectangle by one at the top and left puts the frame one pixel outside the
        // picture on all four sides.
        painter.drawRect(image.adjusted(-1, -1, 0, 0));
        // The text band starts 2 pixels below the picture; top() + height() is the first row below
        // it. The second line is drawn 14 pixels under the first.
        const QRect band(0, image.top() + image.height() + 2, width(), 58);
        painter.setFont(SkinFontPoints(9));
        const QString size = FitModeSizeText(m_image.width(), m_image.height());
        const int line = painter.fontMetrics().height();
        painter.setPen(QColor(255, 220, 100));
        painter.drawText(QRect(band.left(), band.top(), band.width(), line), Qt::AlignCenter, size);
        painter.setPen(QColor(200, 200, 200));
        painter.drawText(QRect(band.left(), band.top() + 14, band.width(), line), Qt::AlignCenter,
                         Translate(QStringLiteral(
                             "It will be saved at its original dimensions without cropping.")));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(image, m_image);
    const QRect crop = m_view.CropRect();
    // With no crop window there is nothing to shade, and the scaled picture is shown alone.
    if (crop.isEmpty())
        return;
    const QColor shade(0, 0, 0, 140);
    const int cropBottom = crop.top() + crop.height();
    const int cropRight = crop.left() + crop.width();
    // The top and bottom bands span the full width, and the side bands span only the crop window's
    // height, so no area is darkened twice. For a 400 x 300 control with the crop at (50, 20)
    // sized 200 x 60: top 0–20, bottom 80–300, left 0–50, right 250–400.
    painter.fillRect(QRect(0, 0, width(), crop.top()), shade);
    painter.fillRect(QRect(0, cropBottom, width(), height() - cropBottom), shade);
    painter.fillRect(QRect(0, crop.top(), crop.left(), crop.height()), shade);
    painter.fillRect(QRect(cropRight, crop.top(), width() - cropRight, crop.height()), shade);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    // Moving the edges in by one keeps the 2-pixel pen, which is centred on the path, inside the
    // crop window.
    painter.drawRect(QRectF(crop).adjusted(1, 1, -1, -1));
}

void CImagePreviewCtrl::resizeEvent(QResizeEvent*)
{
    // The view lays out against the client size, so each resize is passed on before the repaint.
    m_view.SetClientSize(size());
    update();
}

void CImagePreviewCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_image.isNull())
        return;
    m_view.Press(event->position().toPoint());
    // The mouse is grabbed only when the press started a drag. Moves and the release then still
    // reach this control when the pointer leaves it.
    if (m_view.Dragging() != LogoCropView::Drag::None)
        grabMouse();
    UpdateCursor(event->position().toPoint());
}

void CImagePreviewCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The view is moved only during a drag; other moves only update the cursor.
    if (m_view.Dragging() != LogoCropView::Drag::None) {
        m_view.Move(pos);
        update();
    }
    UpdateCursor(pos);
}

void CImagePreviewCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_view.Dragging() != LogoCropView::Drag::None) {
        m_view.Release();
        // This pairs with the grab taken in mousePressEvent, and is reached only when a drag was
        // in progress.
        releaseMouse();
        update();
    }
    UpdateCursor(event->position().toPoint());
}

void CImagePreviewCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The control is repainted only when the view reports that the double click changed something.
    if (m_view.DoubleClick(event->position().toPoint()))
        update();
}

void CImagePreviewCtrl::wheelEvent(QWheelEvent* event)
{
    // Wheel events reach the widget under the cursor, focused or not.
    const int delta = event->angleDelta().y();
    // A purely horizontal wheel step has no y delta and is ignored, as is any wheel step with no
    // picture loaded. A positive delta (wheel turned away from the user) is passed to the view as
    // true.
    if (delta == 0 || m_image.isNull())
        return;
    if (m_view.Wheel(event->position().toPoint(), delta > 0))
        update();
    // The event is accepted even when the view reports no change, so a parent does not also act on
    // it.
    event->accept();
}

void CImagePreviewCtrl::UpdateCursor(const QPoint& pos)
{
    // The crop window is a drag target only in crop mode; in fit mode it is not consulted.
    const bool overCrop = !m_view.FitsBox() && m_view.CropRect().contains(pos);
    // Dragging the picture keeps the move cursor even after the pointer leaves the crop window.
    // Over the picture elsewhere the cursor is a hand, and outside it the default cursor is
    // restored.
    if (m_view.Dragging() == LogoCropView::Drag::Picture || overCrop)
        setCursor(Qt::SizeAllCursor);
    else if (m_view.ImageRect().contains(pos))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

}  // namespace kestrune
