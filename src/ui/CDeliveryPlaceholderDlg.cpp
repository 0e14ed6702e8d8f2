/*
 * Builds a fixed-size, white, round-cornered page with a title and a close button; clicking close
 * emits PageRequested for the devices-control page, and Title reads the text back from the title
 * label.
 */
#include "CDeliveryPlaceholderDlg.h"

#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "SkinPaths.h"
#include "TranslateWindow.h"
#include "WindowMessages.h"

namespace kestrune {

CDeliveryPlaceholderDlg::CDeliveryPlaceholderDlg(const QString& title, const QSize& size,
                                                 QWidget* parent)
    : CTDialog(parent, Qt::Widget)
{
    m_title = new CTStaticGdiplus(title, this);
    m_close = new CTButtonPicture(this);
    TranslateWindow(this);
    SetBackgroundColor(Qt::white);
    SetFillBackground(true);
    setFixedSize(size);
    SetRoundedCorners(8, 8);
    m_title->setGeometry(16, 11, 200, 18);
    m_title->SetTextFont(17, 600);
    m_title->SetTextColor(QColor(68, 68, 79));
    // Keeps the 16-pixel button 12 pixels from the right edge: for a width of 420 it sits at x 392
    // and ends at 408.
    m_close->setGeometry(size.width() - 28, 12, 16, 16);
    m_close->SetImage(SkinPath(SkinImage::BtnChildClose));
    connect(m_close, &QPushButton::clicked, this,
            [this] { emit PageRequested(PageDevicesControl); });
}

QString CDeliveryPlaceholderDlg::Title() const
{
    return m_title->Text();
}

}  // namespace kestrune
