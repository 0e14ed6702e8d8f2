// SPDX-License-Identifier: Apache-2.0
#include "CLoadTemplateDlg.h"

#include "AntiTheftTemplateFile.h"
#include "CCustomComboBox.h"
#include "CNoteDlg.h"
#include "CTButtonPicture.h"
#include "Language.h"
#include "SkinPaths.h"
#include "TemplateDialogFrame.h"

namespace kestrune {

namespace {

void Note(const QString& text)
{
    // An Ok-only note under the translated title "Note"; the caller passes text that is already
    // translated.
    ShowNote(Translate(QStringLiteral("Note")), text, false);
}

}  // namespace

CLoadTemplateDlg::CLoadTemplateDlg(const QString& lastLoaded, QWidget* parent) : CTDialog(parent)
{
    setObjectName(QStringLiteral("CLoadTemplateDlg"));
    m_frame = BuildTemplateDialogFrame(this,
                                       {.title = QStringLiteral("Load Template"),
                                        .titleWidth = 106,
                                        .label = QStringLiteral("Select Template:"),
                                        .action = QStringLiteral("Load")},
                                       [this] {
                                           m_list = new CCustomComboBox(this);
                                           m_list->UseTemplateDialogStyle();
                                           m_list->setGeometry(171, 59, 180, 24);
                                           m_delete = new CTButtonPicture(this);
                                           m_delete->setGeometry(357, 62, 24, 24);
                                       });
    // BuildTemplateDialogFrame has run the callback above by this point, since m_delete is used
    // here.
    m_delete->SetImages(SkinPath(SkinImage::BtnCloseNormal), SkinPath(SkinImage::BtnCloseOver),
                        SkinPath(SkinImage::BtnCloseDown), SkinPath(SkinImage::BtnCloseOver));

    connect(m_frame.action, &QPushButton::clicked, this, &CLoadTemplateDlg::OnLoad);
    connect(m_delete, &QPushButton::clicked, this, &CLoadTemplateDlg::OnDelete);
    // Polling keeps the delete button in step with the list without a selection signal.
    // CheckSelection runs once before the timer starts, so the first state is right before the
    // first 100 ms tick.
    connect(&m_selectionTimer, &QTimer::timeout, this, &CLoadTemplateDlg::CheckSelection);

    FillList(lastLoaded);
    CheckSelection();
    m_selectionTimer.start(100);
}

CLoadTemplateDlg::~CLoadTemplateDlg() = default;

void CLoadTemplateDlg::FillList(const QString& lastLoaded)
{
    // If the template file cannot be read, the error is shown, the list stays empty and the
    // selection stays at -1.
    if (!m_document.Read(AntiTheftTemplatePath())) {
        Note(TranslateTemplateError(m_document.ErrorText()));
        return;
    }
    int selection = -1;
    for (const std::string& section : m_document.SectionNames()) {
        const QString name = QString::fromStdString(section);
        const int index = m_list->AddString(name);
        // The first entry equal to lastLoaded wins, so a repeated name selects its first
        // occurrence. If nothing matches, the first entry is selected; an empty list keeps -1.
        if (selection < 0 && name == lastLoaded)
            selection = index;
    }
    if (selection < 0 && m_list->GetCount() > 0)
        selection = 0;
    m_list->SetCurSel(selection);
}

void CLoadTemplateDlg::CheckSelection()
{
    m_delete->setVisible(m_list->GetCurSel() >= 0);
}

void CLoadTemplateDlg::OnLoad()
{
    const QString name = m_list->GetSelectedText();
    m_loaded = LoadAntiTheftTemplate(m_document, name);
    // The template is loaded and the dialog accepted even with nothing selected. In that case the
    // name is the box's selected text and selected records false, leaving the caller to tell the
    // cases apart.
    m_loaded.selected = m_list->GetCurSel() >= 0;
    m_loaded.name = name;
    accept();
}

void CLoadTemplateDlg::OnDelete()
{
    const int index = m_list->GetCurSel();
    if (index < 0)
        return;
    // The section of exactly the listed name: a trimmed name would miss one
    // saved with spaces around it, which then stayed in the file.
    const QString name = m_list->GetItemText(index);
    // The removal is done on a copy. Only after the write succeeds do m_document and the list
    // change, so a failed write leaves both as they were.
    IniDocument changed = m_document;
    changed.RemoveSection(name.toStdString());
    if (!changed.Write(AntiTheftTemplatePath())) {
        Note(Translate(QStringLiteral("The template file could not be written: ")) +
             AntiTheftTemplatePath());
        return;
    }
    m_document = changed;
    m_list->DeleteString(index);
    // After a deletion the first remaining entry is selected. CheckSelection then hides the delete
    // button if the list is now empty.
    if (m_list->GetCount() > 0)
        m_list->SetCurSel(0);
    CheckSelection();
}

}  // namespace kestrune
