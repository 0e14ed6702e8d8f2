// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "AntiTheft.h"
#include "CTDialog.h"
#include "TemplateDialogFrame.h"

namespace kestrune {

class CTButtonPicture;
class CTEditGdiplus;

// Saves the anti-theft page's switch, AC name and DNS fields under a new
// template name in the template file. The lock code is never stored.
class CSaveTemplateDlg final : public CTDialog {
    Q_OBJECT
public:
    // settings: the page's values as its fields read when Save as template
    // was pressed.
    CSaveTemplateDlg(const AntiTheftSettings& settings, QWidget* parent = nullptr);
    ~CSaveTemplateDlg() override;

    // Reads the file, checks the name, adds the template and writes the file;
    // closes with Accepted only when the file was written.
    void OnSave();

    CTEditGdiplus* NameEdit() const { return m_name; }
    CTButtonPicture* SaveButton() const { return m_frame.action; }
    CTButtonPicture* CancelButton() const { return m_frame.cancel; }
    CTButtonPicture* CloseButton() const { return m_frame.close; }

private:
    AntiTheftSettings m_settings;
    TemplateDialogFrame m_frame;
    CTEditGdiplus* m_name = nullptr;
};

}  // namespace kestrune
