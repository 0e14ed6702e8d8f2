// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QFont>
#include <QString>

namespace kestrune {

// The face every window of the program names.
inline const QString kSkinFontFace = QStringLiteral("Microsoft YaHei");

// Ascent plus descent of the face the layouts were drawn for, in ems: a font
// description's positive height is that cell height, not the em size.
inline constexpr double kDrawnFaceCellPerEm = 1.32;

// The em size in pixels for a font description's height: a positive height is
// the cell height (17 gives 13 px), a negative one the em size itself, and 0
// means the default size (returned as 0).
int SkinFontEmPixels(int height);

// A font of the skin given as a font description's height in pixels (see
// SkinFontEmPixels) and a weight on the 0..1000 scale of the program's
// settings (0 is the default weight). The face falls back to WenQuanYi Micro
// Hei, then Noto Sans CJK, then the default sans.
QFont SkinFont(int height, int weight = 0, const QString& face = kSkinFontFace);

// The same with the size given in points, for the few fields sized that way.
QFont SkinFontPoints(double points, int weight = 0, const QString& face = kSkinFontFace);

// Maps a 0..1000 weight (0 = default) to Qt's weight scale.
QFont::Weight SkinFontWeight(int weight);

// Registers the face substitutions; SkinFont calls it, safe to call again.
void InstallSkinFontSubstitutions();

}  // namespace kestrune
