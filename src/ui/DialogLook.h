// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QWidget;

namespace kestrune {

class CColorLine;
class CTButtonPicture;
class CTEditGdiplus;
class CTStaticGdiplus;

// The looks the delivery dialogs and their template dialogs share.
inline const QColor kDialogText(68, 68, 79);
inline const QColor kDialogRed(216, 34, 40);
inline const QColor kDialogLine(235, 238, 237);
inline const QColor kOptionalText(181, 181, 190);
inline const QColor kAsteriskRed(240, 58, 58);

// White caption on the red apply images (Apply, Save, Load).
void StyleApplyButton(CTButtonPicture* button);
// Grey caption, red while hovered or pressed, on the cancel images.
void StyleCancelButton(CTButtonPicture* button);
// The cancel images with a 17 px caption in the colours given (normal,
// hovered or pressed, disabled); the caption is not fitted.
void SetCancelButtonSkin(CTButtonPicture* button, const QColor& normal, const QColor& active,
                         const QColor& disabled);
// The red apply images with a white 17 px caption; the caption is not fitted.
void SetApplyButtonSkin(CTButtonPicture* button);
// The small cross in a dialog's title line.
void StyleChildCloseButton(CTButtonPicture* button);

// A static at its place with its font (pixel height, weight) and colour.
CTStaticGdiplus* MakeStatic(QWidget* parent, const QString& text, const QRect& place, int pixels,
                            int weight, const QColor& colour);
// A separator line in the dialogs' line colour.
CColorLine* MakeLine(QWidget* parent, const QRect& place);
// An edit in the dialogs' style: 9.6 pt, grey border, red on hover and focus.
CTEditGdiplus* MakeDialogEdit(QWidget* parent, const QRect& place, int maxLength);

// Moves a top-level dialog so that it is centred over its parent's window
// (over the screen when it has none).
void CenterOverParent(QWidget* dialog);

// Shrinks a one-line static's font, one pixel at a time down to 11, until its
// text fits the static's width: the substitute faces are wider than the one
// the layout was drawn for, and translations are often longer.
void FitStaticFont(CTStaticGdiplus* label, int pixels, int weight);
// Shrinks a static's font until all its lines, broken at line feeds and at
// its width, fit its height.
void FitStaticBlock(CTStaticGdiplus* label, int pixels, int weight);
// The same as FitStaticFont for a button's caption.
void FitButtonFont(CTButtonPicture* button, int pixels, int weight);

}  // namespace kestrune
