// SPDX-License-Identifier: Apache-2.0
#include "CSaveTemplateDlg.h"

#include "AntiTheftTemplateFile.h"
#include "CNoteDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "DialogLook.h"
#include "IniDocument.h"
#include "Language.h"
#include "TemplateDialogFrame.h"

namespace kestrune {

namespace {

void Note(const QString& text)
{
    // An Ok-only note under the translated title "Note"; the text passed in is already translated.
    ShowNote(Translate(QStringLiteral("Note")), text, false);
}

}  // namespace

CSaveTemplateDlg::CSaveTemplateDlg(const AntiTheftSettings& settings, QWidget* parent)
    : CTDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("CSaveTemplateDlg"));
    m_frame = BuildTemplateDialogFrame(
        this,
        {.title = QStringLiteral("Save Template"),
         .titleWidth = 105,
         .label = QStringLiteral("Template Name:"),
         .action = QStringLiteral("Save")},
        [this] { m_name = MakeDialogEdit(this, QRect(163, 56, 180, 24), 32); });

    connect(m_frame.action, &QPushButton::clicked, this, &CSaveTemplateDlg::OnSave);
    // The name field has the focus when the dialog opens, so typing starts there.
    m_name->setFocus();
}

CSaveTemplateDlg::~CSaveTemplateDlg() = default;

void CSaveTemplateDlg::OnSave()
{
    const QString path = AntiTheftTemplatePath();
    IniDocument document;
    // The file is read before the name is checked, so a file that cannot be read is reported even
    // when the name field is empty. Every failure returns focus to the name field and leaves the
    // dialog open.
    if (!document.Read(path)) {
        Note(TranslateTemplateError(document.ErrorText()));
        m_name->setFocus();
        return;
    }
    const QString name = m_name->text();
    if (name.isEmpty()) {
        Note(Translate(QStringLiteral("Please enter the Template Name!")));
        m_name->setFocus();
        return;
    }
    // A name that is already a section is refused and the field is cleared, so an existing
    // template is never overwritten.
    if (document.HasSection(name.toStdString())) {
        Note(Translate(QStringLiteral("The name ")) + name +
             Translate(QStringLiteral(" has already exists.Please re-enter!")));
        m_name->clear();
        m_name->setFocus();
        return;
    }
    // The template is added only to this in-memory copy. Nothing reaches the disk until the Write
    // below succeeds.
    StoreAntiTheftTemplate(document, name, m_settings);
    if (!document.Write(path)) {
        // The template is not saved: say so and let the operator try again.
        Note(Translate(QStringLiteral("The template file could not be written: ")) + path);
        m_name->setFocus();
        return;
    }
    accept();
}

}  // namespace kestrune
