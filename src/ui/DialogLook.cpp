// SPDX-License-Identifier: Apache-2.0
#include "DialogLook.h"

#include "CColorLine.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "CTStaticGdiplus.h"
#include "SkinImage.h"
#include "SkinPaths.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QValidator>

namespace kestrune {

void StyleApplyButton(CTButtonPicture* button)
{
    button->SetImages(SkinPath(SkinImage::ApplyBtnNormal), SkinPath(SkinImage::ApplyBtnOver),
                      SkinPath(SkinImage::ApplyBtnDown), SkinPath(SkinImage::ApplyBtnDisable));
    button->SetTextColors(Qt::white, Qt::white, Qt::white);
    // The fitting measures the button's current width and caption, so the button needs its
    // geometry and text before it is styled.
    FitButtonFont(button, 17, 400);
}

void StyleCancelButton(CTButtonPicture* button)
{
    const QColor grey(146, 146, 157);
    // The disabled state reuses the normal image.
    button->SetImages(SkinPath(SkinImage::CancelBtnNormal), SkinPath(SkinImage::CancelBtnOver),
                      SkinPath(SkinImage::CancelBtnDown), SkinPath(SkinImage::CancelBtnNormal));
    button->SetTextColors(grey, kDialogRed, grey);
    FitButtonFont(button, 17, 400);
}

// These two find their images by file name under the program folder as it
// is at the call, as the note and logo dialogs always have.
void SetCancelButtonSkin(CTButtonPicture* button, const QColor& normal, const QColor& active,
                         const QColor& disabled)
{
    button->SetImages(SkinPath(QStringLiteral("cancel_btn_normal.png")),
                      SkinPath(QStringLiteral("cancel_btn_over.png")),
                      SkinPath(QStringLiteral("cancel_btn_down.png")),
                      SkinPath(QStringLiteral("cancel_btn_normal.png")));
    button->SetTextColors(normal, active, disabled);
    button->SetTextFont(17, 400);
}

void SetApplyButtonSkin(CTButtonPicture* button)
{
    button->SetImages(SkinPath(QStringLiteral("apply_btn_normal.png")),
                      SkinPath(QStringLiteral("apply_btn_over.png")),
                      SkinPath(QStringLiteral("apply_btn_down.png")),
                      SkinPath(QStringLiteral("apply_btn_disable.png")));
    button->SetTextColors(Qt::white, Qt::white, Qt::white);
    button->SetTextFont(17, 400);
}

void StyleChildCloseButton(CTButtonPicture* button)
{
    button->SetImage(SkinPath(SkinImage::BtnChildClose));
}

CTStaticGdiplus* MakeStatic(QWidget* parent, const QString& text, const QRect& place, int pixels,
                            int weight, const QColor& colour)
{
    auto* label = new CTStaticGdiplus(text, parent);
    label->setGeometry(place);
    label->SetTextFont(pixels, weight);
    label->SetTextColor(colour);
    return label;
}

CColorLine* MakeLine(QWidget* parent, const QRect& place)
{
    auto* line = new CColorLine(kDialogLine, parent);
    line->setGeometry(place);
    return line;
}

namespace {

// Keeps control characters (line breaks, tabs) out of a field, pasted or
// typed: they would travel raw inside the one-line JSON text and break a
// line of the template file.
class NoControlCharacters : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override
    {
        // Walks from the end so that removing a character does not shift the indices still to be
        // checked.
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            if (input.at(i).category() == QChar::Other_Control) {
                input.remove(i, 1);
                // The cursor moves back once for each removal before it; for example "a\tb" with
                // the cursor at 3 becomes "ab" with the cursor at 2.
                if (position > i)
                    --position;
            }
        }
        // Always Acceptable, because the control characters are already gone from the input.
        return Acceptable;
    }
};

}  // namespace

CTEditGdiplus* MakeDialogEdit(QWidget* parent, const QRect& place, int maxLength)
{
    auto* edit = new CTEditGdiplus(parent);
    // The edit is the validator's parent, so the validator goes when the edit does.
    edit->setValidator(new NoControlCharacters(edit));
    edit->setGeometry(place);
    edit->UseDialogStyle();
    edit->SetMaxLength(maxLength);
    return edit;
}

void CenterOverParent(QWidget* dialog)
{
    QPoint centre;
    // Centres over the parent's top-level window rather than the parent widget itself, and a
    // hidden window counts as no parent.
    const QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (over && over->isVisible())
        centre = over->mapToGlobal(over->rect().center());
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        centre = screen->availableGeometry().center();
    // With neither a visible parent nor a primary screen, the centre stays at (0, 0). For example,
    // a 420 x 152 dialog centred on (960, 540) moves to (750, 464).
    dialog->move(centre - QPoint(dialog->width() / 2, dialog->height() / 2));
}

namespace {

// The largest pixel height from the given one down to 11 at which the text,
// set by apply, fits the width.
template <typename Control>
void FitFont(Control* control, const QString& text, int width, int pixels, int weight)
{
    // The font is set before each check, so the control keeps the last size tried. At 11 px the
    // loop stops even if the text still overflows, and width - 1 leaves one pixel of slack. For
    // example, text 130 px wide at 17 px in a 120 px control shrinks until it measures at most 119
    // px.
    for (;; --pixels) {
        control->SetTextFont(pixels, weight);
        if (pixels <= 11 || QFontMetricsF(control->TextFont()).horizontalAdvance(text) <= width - 1)
            break;
    }
}

}  // namespace

void FitStaticFont(CTStaticGdiplus* label, int pixels, int weight)
{
    FitFont(label, label->Text(), label->width(), pixels, weight);
}

void FitStaticBlock(CTStaticGdiplus* label, int pixels, int weight)
{
    // Like FitFont, but the line height times the number of laid-out lines is compared with the
    // label's height, down to 9 px.
    for (;; --pixels) {
        label->SetTextFont(pixels, weight);
        const auto lines = label->LayoutLines();
        // An empty layout stops the loop at once, at the starting size.
        if (pixels <= 9 || lines.empty() ||
            QFontMetricsF(label->TextFont()).height() * static_cast<qreal>(lines.size()) <=
                label->height())
            break;
    }
}

void FitButtonFont(CTButtonPicture* button, int pixels, int weight)
{
    FitFont(button, button->text(), button->width(), pixels, weight);
}

}  // namespace kestrune
