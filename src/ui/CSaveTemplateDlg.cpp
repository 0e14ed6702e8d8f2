#include "CSaveTemplateDlg.h"

#include "AntiTheftTemplateFile.h"
#include "CColorLine.h"
#include "CNoteDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "CTStaticGdiplus.h"
#include "DialogLook.h"
#include "IniDocument.h"
#include "Language.h"
#include "TranslateWindow.h"

namespace kestrune {

namespace {

void Note(const QString& text)
{
    ShowNote(Translate(QStringLiteral("Note")), text, false);
}

}  // namespace

CSaveTemplateDlg::CSaveTemplateDlg(const AntiTheftSettings& settings, QWidget* parent)
    : CTDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("CSaveTemplateDlg"));
    setWindowTitle(QStringLiteral("Save Template"));
    m_title = MakeStatic(this, QStringLiteral("Save Template"), QRect(16, 11, 105, 18), 17, 600,
                         kDialogText);
    m_close = new CTButtonPicture(this);
    m_close->setGeometry(388, 12, 16, 16);
    m_nameLabel = MakeStatic(this, QStringLiteral("Template Name:"), QRect(59, 59, 102, 18), 17,
                             400, kDialogText);
    m_name = MakeDialogEdit(this, QRect(163, 56, 180, 24), 32);
    m_topLine = MakeLine(this, QRect(0, 40, 420, 1));
    m_bottomLine = MakeLine(this, QRect(0, 96, 420, 1));
    m_cancel = new CTButtonPicture(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(252, 112, 71, 27);
    m_save = new CTButtonPicture(QStringLiteral("Save"), this);
    m_save->setGeometry(332, 112, 67, 27);

    TranslateWindow(this);
    SetBackgroundColor(Qt::white);
    SetFillBackground(true);
    SetDragAnywhere(true);
    setFixedSize(420, 152);
    FitStaticFont(m_title, 17, 600);
    FitStaticFont(m_nameLabel, 17, 400);
    StyleChildCloseButton(m_close);
    StyleCancelButton(m_cancel);
    StyleApplyButton(m_save);
    CenterOverParent(this);
    SetRoundedCorners(8, 8);

    connect(m_save, &QPushButton::clicked, this, &CSaveTemplateDlg::OnSave);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    m_name->setFocus();
}

CSaveTemplateDlg::~CSaveTemplateDlg() = default;

void CSaveTemplateDlg::OnSave()
{
    const QString path = AntiTheftTemplatePath();
    IniDocument document;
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
    if (document.HasSection(name.toStdString())) {
        Note(Translate(QStringLiteral("The name ")) + name +
             Translate(QStringLiteral(" has already exists.Please re-enter!")));
        m_name->clear();
        m_name->setFocus();
        return;
    }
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
