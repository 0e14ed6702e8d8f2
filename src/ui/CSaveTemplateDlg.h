#pragma once

#include "AntiTheft.h"
#include "CTDialog.h"

namespace kestrune {

class CColorLine;
class CTButtonPicture;
class CTEditGdiplus;
class CTStaticGdiplus;

// Saves the anti-theft page's switch, AC name and DNS fields under a new
// template name in the template file. The lock code is never stored.
class CSaveTemplateDlg : public CTDialog {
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
    CTButtonPicture* SaveButton() const { return m_save; }
    CTButtonPicture* CancelButton() const { return m_cancel; }
    CTButtonPicture* CloseButton() const { return m_close; }

private:
    AntiTheftSettings m_settings;
    CTStaticGdiplus* m_title = nullptr;
    CTButtonPicture* m_close = nullptr;
    CTStaticGdiplus* m_nameLabel = nullptr;
    CTEditGdiplus* m_name = nullptr;
    CColorLine* m_topLine = nullptr;
    CColorLine* m_bottomLine = nullptr;
    CTButtonPicture* m_cancel = nullptr;
    CTButtonPicture* m_save = nullptr;
};

}  // namespace kestrune
