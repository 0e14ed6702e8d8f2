// SPDX-License-Identifier: Apache-2.0
#include "CAvatarCropDlg.h"

#include "CColorLine.h"
#include "CImagePreviewCtrl.h"
#include "CNoteDlg.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "DialogLook.h"
#include "Language.h"
#include "LogoPreparation.h"
#include "ProgramFolder.h"
#include "SkinImage.h"
#include "TranslateWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTime>

namespace kestrune {

namespace {

// kCancelText is used for all three states of the Cancel button; kLineColour is used for both
// separators.
const QColor kLabelText(68, 68, 79);
const QColor kCancelText(146, 146, 157);
const QColor kLineColour(235, 238, 237);

}  // namespace

CAvatarCropDlg::CAvatarCropDlg(const QString& picturePath, QWidget* parent)
    : CTDialog(parent), m_picturePath(picturePath)
{
    setObjectName(QStringLiteral("CAvatarCropDlg"));
    setWindowTitle(QStringLiteral("Image Cropping"));
    setFixedSize(420, 276);
    SetFillBackground(true);
    SetBackgroundColor(Qt::white);
    SetDragAnywhere(true);

    m_title = new CTStaticGdiplus(QStringLiteral("Image Cropping"), this);
    m_title->setGeometry(16, 18, 358, 48);
    m_title->SetTextFont(17, 600);
    m_title->SetTextColor(kLabelText);
    m_title->SetAlignment(CTStaticGdiplus::kAlignLeftTop);

    m_close = new CTButtonPicture(this);
    m_close->setGeometry(388, 18, 16, 16);
    m_close->SetImage(SkinPath(QStringLiteral("btn_child_close.png")));

    m_topLine = new CColorLine(kLineColour, this);
    // The separators at y 64 and y 232 frame the preview (70 to 188) and the hint (194 to 228).
    m_topLine->setGeometry(0, 64, 420, 1);
    m_bottomLine = new CColorLine(kLineColour, this);
    m_bottomLine->setGeometry(0, 232, 420, 1);

    m_preview = new CImagePreviewCtrl(this);
    m_preview->setGeometry(16, 70, 387, 118);

    m_hint = new CTStaticGdiplus(
        QStringLiteral("Supports mouse dragging of the original image and the cropping area,\\nand "
                       "supports zooming in/out display via the scroll wheel."),
        this);
    // 11 pixels is the glyphs' size (a negative height), not the cell's, which
    // drew them about 7 pixels tall; the box grows to hold both lines, above
    // the separator at y 232.
    m_hint->setGeometry(16, 194, 387, 34);
    m_hint->SetTextFont(-11, 400);
    m_hint->SetTextColor(QColor(181, 181, 190));
    m_hint->SetAlignment(CTStaticGdiplus::kAlignLeftTop);

    m_cancel = new CTButtonPicture(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(252, 242, 71, 27);
    SetCancelButtonSkin(m_cancel, kCancelText, kCancelText, kCancelText);

    m_apply = new CTButtonPicture(QStringLiteral("Apply"), this);
    m_apply->setGeometry(332, 242, 67, 27);
    SetApplyButtonSkin(m_apply);

    // Translation runs after every child exists with its English text, so it covers all of them.
    TranslateWindow(this);
    SetRoundedCorners(8, 8);

    connect(m_apply, &QPushButton::clicked, this, &CAvatarCropDlg::OnApply);
    connect(m_cancel, &QPushButton::clicked, this, &CAvatarCropDlg::reject);
    connect(m_close, &QPushButton::clicked, this, &CAvatarCropDlg::reject);

    // The dialog centres over its parent's top-level window when that window is visible, and on
    // the primary screen otherwise; with neither, it keeps its default position.
    if (QWidget* over = parent ? parent->window() : nullptr; over && over->isVisible()) {
        move(over->mapToGlobal(over->rect().center()) - QPoint(width() / 2, height() / 2));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }

    // The wait cursor is restored right after loading, whether or not the load succeeds.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_loaded = m_preview->LoadImage(m_picturePath);
    QApplication::restoreOverrideCursor();
    // When loading fails, Apply stays disabled and only Cancel or close end the dialog.
    m_apply->setEnabled(m_loaded);
    if (m_loaded) {
        // "%s" is replaced by the bare file name; for example, "photo.png" gives "Image Cropping -
        // [photo.png]".
        const QString format = Translate(QStringLiteral("Image Cropping - [%s]"));
        const QString name = QFileInfo(m_picturePath).fileName();
        QString title = QString(format).replace(QStringLiteral("%s"), name);
        // A name too long for the title loses its middle, keeping its start
        // and its extension on one line.
        if (!m_title->Fits(title)) {
            const QFontMetricsF metrics(m_title->TextFont());
            // `room` is the title's width minus the text around the name; the name is elided into
            // one pixel less than that.
            const qreal room = m_title->width() - metrics.horizontalAdvance(
                                                      QString(format).remove(QStringLiteral("%s")));
            title = QString(format).replace(QStringLiteral("%s"),
                                            metrics.elidedText(name, Qt::ElideMiddle, room - 1));
        }
        m_title->SetText(title);
    } else {
        ShowNote(Translate(QStringLiteral("Note")), LogoLoadFailedNote(), false);
    }
}

CAvatarCropDlg::~CAvatarCropDlg() = default;

QString CAvatarCropDlg::Title() const
{
    // Returns the title as shown, so it may be the elided form.
    return m_title->Text();
}

void CAvatarCropDlg::OnApply()
{
    if (!m_loaded)
        return;
    // The saved file's path is built from the data folder, the picture's path and the current
    // time.
    const QString path = SavedLogoPath(DataFolder(), m_picturePath, QTime::currentTime());
    // A failed save keeps the dialog open: the operator may retry or cancel.
    if (!m_preview->SaveLogo(path))
        return;
    // The path is kept only after a successful save; the caller reads it once the dialog is
    // accepted.
    m_savedPath = path;
    done(QDialog::Accepted);
}

void CAvatarCropDlg::reject()
{
    // Cancel, close and Escape all come here and clear the path, so a dismissed dialog reports no
    // saved file.
    m_savedPath.clear();
    done(QDialog::Rejected);
}

}  // namespace kestrune
