// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CTDialog.h"

#include <QString>

namespace kestrune {

class CColorLine;
class CImagePreviewCtrl;
class CTButtonPicture;
class CTStaticGdiplus;

// The image cropping dialog, 420 x 276: the picture in the preview control,
// Apply saves the logo under ModifyPicture/ and ends with Accepted, Cancel and
// the close button end with Rejected and save nothing.
class CAvatarCropDlg final : public CTDialog {
    Q_OBJECT
public:
    // Loads the picture at once (with a wait cursor); a picture that does not
    // load shows the loading note and leaves Apply disabled.
    explicit CAvatarCropDlg(const QString& picturePath, QWidget* parent = nullptr);
    ~CAvatarCropDlg() override;

    // The saved logo after Accepted.
    QString SavedPath() const { return m_savedPath; }
    bool Loaded() const { return m_loaded; }

    CImagePreviewCtrl* Preview() const { return m_preview; }
    CTStaticGdiplus* HintLabel() const { return m_hint; }
    CTButtonPicture* ApplyButton() const { return m_apply; }
    CTButtonPicture* CancelButton() const { return m_cancel; }
    CTButtonPicture* CloseButton() const { return m_close; }
    QString Title() const;

    void OnApply();
    void reject() override;

private:
    QString m_picturePath;
    QString m_savedPath;
    bool m_loaded = false;
    CTStaticGdiplus* m_title = nullptr;
    CTButtonPicture* m_close = nullptr;
    CColorLine* m_topLine = nullptr;
    CColorLine* m_bottomLine = nullptr;
    CImagePreviewCtrl* m_preview = nullptr;
    CTStaticGdiplus* m_hint = nullptr;
    CTButtonPicture* m_cancel = nullptr;
    CTButtonPicture* m_apply = nullptr;
};

}  // namespace kestrune
