// SPDX-License-Identifier: Apache-2.0
#include "SkinFont.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kestrune {

void InstallSkinFontSubstitutions()
{
    // call_once registers the substitution list once per process, even when the first fonts are
    // made on several threads; the faces are tried in the listed order when the named one is
    // missing.
    static std::once_flag once;
    std::call_once(once, [] {
        // The program is drawn for one Chinese-capable sans face; these come
        // closest in metrics and coverage on Linux.
        QFont::insertSubstitutions(
            kSkinFontFace,
            {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
             QStringLiteral("Noto Sans CJK"), QStringLiteral("Noto Sans"),
             QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    });
}

QFont::Weight SkinFontWeight(int weight)
{
    // Zero or negative weights mean the default, which is Normal; other weights are clamped to
    // 1..1000 and used unchanged, since Qt's weight scale is also 1..1000.
    if (weight <= 0)
        return QFont::Normal;
    return static_cast<QFont::Weight>(std::clamp(weight, 1, 1000));
}

static QFont BaseFont(const QString& face, int weight)
{
    // Every skin font is built here, so the substitutions are in place before any font is first
    // resolved.
    InstallSkinFontSubstitutions();
    QFont font(face.isEmpty() ? kSkinFontFace : face);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(SkinFontWeight(weight));
    return font;
}

int SkinFontEmPixels(int height)
{
    // For example, 17 gives lround(12.88) = 13, -12 gives 12, and a tiny positive height such as 1
    // still gives at least 1 px.
    if (height < 0)
        return -height;
    if (height == 0)
        return 0;
    return std::max(1, static_cast<int>(std::lround(height / kDrawnFaceCellPerEm)));
}

QFont SkinFont(int height, int weight, const QString& face)
{
    QFont font = BaseFont(face, weight);
    // A zero result leaves the QFont at its default size instead of setting a pixel size of 0.
    if (const int pixels = SkinFontEmPixels(height); pixels > 0)
        font.setPixelSize(pixels);
    return font;
}

QFont SkinFontPoints(double points, int weight, const QString& face)
{
    QFont font = BaseFont(face, weight);
    // Non-positive sizes become 1 point rather than being passed to setPointSizeF.
    font.setPointSizeF(points > 0 ? points : 1.0);
    return font;
}

}  // namespace kestrune
