// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "LogoCropView.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace kestrune {

// Shows one decoded picture. A picture larger than the logo box is scaled to
// the control with a 229 x 51 crop window over it (crop mode); one that fits
// is shown as it is (fit mode). The operator drags the window or the picture
// and zooms with the wheel; SaveLogo writes what the window covers.
class CImagePreviewCtrl final : public QWidget {
    Q_OBJECT
public:
    explicit CImagePreviewCtrl(QWidget* parent = nullptr);
    ~CImagePreviewCtrl() override;

    // Replaces the picture and resets zoom, pan and the crop centre. On
    // failure the control keeps no picture.
    bool LoadImage(const QString& path);
    // Renders the logo (229 x 51, or the picture's own size in fit mode) and
    // writes it as JPEG of quality 95.
    bool SaveLogo(const QString& path) const;

    bool HasImage() const { return !m_image.isNull(); }
    QSize ImageSize() const { return m_image.size(); }
    const LogoCropView& View() const { return m_view; }

    // The first line under a picture shown in fit mode.
    static QString FitModeSizeText(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void UpdateCursor(const QPoint& pos);

    QImage m_image;
    LogoCropView m_view;
};

}  // namespace kestrune
