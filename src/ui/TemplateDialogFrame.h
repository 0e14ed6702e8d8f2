// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <functional>

namespace kestrune {

class CColorLine;
class CTButtonPicture;
class CTDialog;
class CTStaticGdiplus;

// The controls both template dialogs are framed by: a title line with the
// close cross, one labelled field between two separators, Cancel and the
// action button at the bottom right.
struct TemplateDialogFrame {
    CTStaticGdiplus* title = nullptr;
    CTButtonPicture* close = nullptr;
    CTStaticGdiplus* label = nullptr;
    CColorLine* topLine = nullptr;
    CColorLine* bottomLine = nullptr;
    CTButtonPicture* cancel = nullptr;
    CTButtonPicture* action = nullptr;
};

struct TemplateDialogTexts {
    QString title;  // also the window title
    int titleWidth = 0;
    QString label;
    QString action;
};

// Builds the frame on a 420 x 152 white dialog, calls addField where the
// field's controls belong (so the tab order runs title, field, buttons),
// translates the dialog, styles and fits the frame, centres the dialog over
// its parent and lets Cancel and the cross reject it.
TemplateDialogFrame BuildTemplateDialogFrame(CTDialog* dialog, const TemplateDialogTexts& texts,
                                             const std::function<void()>& addField);

}  // namespace kestrune
