// SPDX-License-Identifier: Apache-2.0
#include "TemplateDialogFrame.h"

#include "CTButtonPicture.h"
#include "CTDialog.h"
#include "DialogLook.h"
#include "TranslateWindow.h"

namespace kestrune {

TemplateDialogFrame BuildTemplateDialogFrame(CTDialog* dialog, const TemplateDialogTexts& texts,
                                             const std::function<void()>& addField)
{
    TemplateDialogFrame frame;
    dialog->setWindowTitle(texts.title);
    // Controls are created in tab order: title, cross and label, then whatever addField creates,
    // then the lines and buttons.
    frame.title =
        MakeStatic(dialog, texts.title, QRect(16, 11, texts.titleWidth, 18), 17, 600, kDialogText);
    frame.close = new CTButtonPicture(dialog);
    frame.close->setGeometry(388, 12, 16, 16);
    frame.label = MakeStatic(dialog, texts.label, QRect(59, 59, 102, 18), 17, 400, kDialogText);
    addField();
    frame.topLine = MakeLine(dialog, QRect(0, 40, 420, 1));
    frame.bottomLine = MakeLine(dialog, QRect(0, 96, 420, 1));
    // The English caption goes through TranslateWindow below along with the other texts.
    frame.cancel = new CTButtonPicture(QStringLiteral("Cancel"), dialog);
    frame.cancel->setGeometry(252, 112, 71, 27);
    frame.action = new CTButtonPicture(texts.action, dialog);
    frame.action->setGeometry(332, 112, 67, 27);

    // Translating before fitting makes the fonts shrink to the translated texts. The dialog is
    // marked as translated, so a later TranslateWindow on it does nothing.
    TranslateWindow(dialog);
    dialog->SetBackgroundColor(Qt::white);
    dialog->SetFillBackground(true);
    dialog->SetDragAnywhere(true);
    // The size is fixed before CenterOverParent, which uses the dialog's width and height.
    dialog->setFixedSize(420, 152);
    FitStaticFont(frame.title, 17, 600);
    FitStaticFont(frame.label, 17, 400);
    StyleChildCloseButton(frame.close);
    StyleCancelButton(frame.cancel);
    StyleApplyButton(frame.action);
    CenterOverParent(dialog);
    dialog->SetRoundedCorners(8, 8);

    // Cancel and the cross both reject the dialog; the action button gets no connection here.
    QObject::connect(frame.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(frame.close, &QPushButton::clicked, dialog, &QDialog::reject);
    return frame;
}

}  // namespace kestrune
