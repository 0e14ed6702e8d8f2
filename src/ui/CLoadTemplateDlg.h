#pragma once

#include "AntiTheftTemplateFile.h"
#include "CTDialog.h"
#include "IniDocument.h"

#include <QString>
#include <QTimer>

namespace kestrune {

class CColorLine;
class CCustomComboBox;
class CTButtonPicture;
class CTStaticGdiplus;

// Lists the saved templates, loads the selected one into the anti-theft page
// (through Loaded() once it has closed with Accepted) or deletes it.
class CLoadTemplateDlg : public CTDialog {
    Q_OBJECT
public:
    // lastLoaded: the template last loaded through the page; it is selected
    // when listed. Reads the template file at once.
    CLoadTemplateDlg(const QString& lastLoaded, QWidget* parent = nullptr);
    ~CLoadTemplateDlg() override;

    void OnLoad();
    void OnDelete();
    // The 100 ms check: the delete button shows only while an entry is selected.
    void CheckSelection();

    const AntiTheftTemplate& Loaded() const { return m_loaded; }
    CCustomComboBox* TemplateList() const { return m_list; }
    CTButtonPicture* LoadButton() const { return m_load; }
    CTButtonPicture* DeleteButton() const { return m_delete; }
    CTButtonPicture* CancelButton() const { return m_cancel; }
    CTButtonPicture* CloseButton() const { return m_close; }

private:
    void FillList(const QString& lastLoaded);

    IniDocument m_document;
    AntiTheftTemplate m_loaded;
    CTStaticGdiplus* m_title = nullptr;
    CTButtonPicture* m_close = nullptr;
    CTStaticGdiplus* m_listLabel = nullptr;
    CCustomComboBox* m_list = nullptr;
    CTButtonPicture* m_delete = nullptr;
    CColorLine* m_topLine = nullptr;
    CColorLine* m_bottomLine = nullptr;
    CTButtonPicture* m_cancel = nullptr;
    CTButtonPicture* m_load = nullptr;
    QTimer m_selectionTimer;
};

}  // namespace kestrune
