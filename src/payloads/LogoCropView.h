// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

// The geometry of the logo preview: where the picture is drawn in the control,
// where the 229 x 51 crop window lies, and how zoom, pan and drags move them.
// Plain rules over rectangles, so the control only forwards its events here.
namespace kestrune {

class LogoCropView {
public:
    static constexpr double kZoomStep = 1.15;
    static constexpr double kMinZoom = 0.2;
    static constexpr double kMaxZoom = 10.0;
    // Pixels of the picture that always stay inside the control on each axis.
    static constexpr int kKeepVisible = 50;

    enum class Drag { None, CropWindow, Picture };

    // A new picture (or none with an empty size): zoom 1, no pan, no
    // remembered crop centre.
    void SetPicture(const QSize& pictureSize);
    void SetClientSize(const QSize& size);

    bool HasPicture() const { return !m_picture.isEmpty(); }
    bool FitsBox() const { return m_fitsBox; }
    double Zoom() const { return m_zoom; }
    QPoint Pan() const { return m_pan; }
    QRect ImageRect() const { return m_imageRect; }
    QRect CropRect() const { return m_cropRect; }
    Drag Dragging() const { return m_drag; }
    // Display pixels per picture pixel.
    double Scale() const;

    // One wheel notch at pos (away from the operator zooms in). False when the
    // zoom was already at its limit and nothing changed.
    bool Wheel(const QPoint& pos, bool awayFromOperator);
    // Left button down: starts dragging the crop window or the picture.
    void Press(const QPoint& pos);
    void Move(const QPoint& pos);
    void Release();
    // Double click on the picture outside the crop window resets the view.
    bool DoubleClick(const QPoint& pos);

    // The picture pixels under the crop window (crop mode).
    QRectF SourceRect() const;

private:
    void LayoutImage();
    void LayoutCrop();
    void RememberCropCentre();
    QRect Visible() const;
    QRect ClampInto(QRect rect, const QRect& area) const;

    QSize m_picture;
    QRect m_client;
    bool m_fitsBox = false;
    double m_zoom = 1.0;
    QPoint m_pan;
    QRect m_imageRect;
    QRect m_cropRect;
    QPointF m_cropCentre;
    bool m_hasCropCentre = false;
    Drag m_drag = Drag::None;
    QPoint m_dragStart;
    QRect m_dragStartRect;
    QPoint m_dragStartPan;
};

}  // namespace kestrune
