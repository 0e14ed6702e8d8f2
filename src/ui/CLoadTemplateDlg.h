// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "AntiTheftTemplateFile.h"
#include "CTDialog.h"
#include "IniDocument.h"
#include "TemplateDialogFrame.h"

#include <QString>
#include <QTimer>

namespace kestrune {

class CCustomComboBox;
class CTButtonPicture;

// Lists the saved templates, loads the selected one into the anti-theft page
// (through Loaded() once it has closed with Accepted) or deletes it.
class CLoadTemplateDlg final : public CTDialog {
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
    CTButtonPicture* LoadButton() const { return m_frame.action; }
    CTButtonPicture* DeleteButton() const { return m_delete; }
    CTButtonPicture* CancelButton() const { return m_frame.cancel; }
    CTButtonPicture* CloseButton() const { return m_frame.close; }

private:
    void FillList(const QString& lastLoaded);

    IniDocument m_document;
    AntiTheftTemplate m_loaded;
    TemplateDialogFrame m_frame;
    CCustomComboBox* m_list = nullptr;
    CTButtonPicture* m_delete = nullptr;
    QTimer m_selectionTimer;
};

}  // namespace kestrune
