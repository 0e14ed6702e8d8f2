// SPDX-License-Identifier: Apache-2.0
#pragma once

// Does a text fit its box? Measured from the font alone: a text is laid out
// at word boundaries only (a word broken in the middle to fit counts as not
// fitting), every line must be no wider than the box and the lines' ink no
// taller than it. Used by the text fit test and by the screens of the
// end-to-end tests.

#include "CCustomComboBox.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "CTStaticGdiplus.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace textfit {

struct Misfit {
    QString where;
    QString text;
    double width;
    double height;
    QSizeF box;
};

inline std::ostream& operator<<(std::ostream& out, const Misfit& m)
{
    return out << m.where.toStdString() << " \"" << m.text.toStdString() << "\" needs " << m.width
               << " x " << m.height << " in " << m.box.width() << " x " << m.box.height();
}

inline QString PathOf(const QWidget* widget)
{
    QStringList names;
    for (const QObject* o = widget; o; o = o->parent())
        names.prepend(o->objectName().isEmpty() ? QString::fromUtf8(o->metaObject()->className())
                                                : o->objectName());
    return names.join(QLatin1Char('/'));
}

// Lines at line feeds and, within a paragraph, at word boundaries (between
// Chinese characters too, as line breaking allows there); spacing is the
// extra pixels between lines.
inline std::optional<Misfit> FitsLines(const QString& where, const QString& text, const QFont& font,
                                       const QSizeF& box, qreal spacing = 0)
{
    if (text.isEmpty())
        return std::nullopt;
    const QFontMetricsF metrics(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    double widest = 0;
    int lines = 0;
    for (QString paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.endsWith(QLatin1Char('\r')))
            paragraph.chop(1);
        if (paragraph.isEmpty()) {
            ++lines;
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.width());
            widest = std::max(widest, line.naturalTextWidth());
            ++lines;
        }
        layout.endLayout();
    }
    // The last line needs its glyphs only, not the gap below them.
    const double height = lines * metrics.height() + (lines - 1) * spacing - metrics.leading();
    if (widest <= box.width() + 0.01 && height <= box.height() + 0.5)
        return std::nullopt;
    return Misfit{where, text, widest, height, box};
}

// One line that must not wrap: a button caption, a field's text, a cell.
inline std::optional<Misfit> FitsOneLine(const QString& where, const QString& text,
                                         const QFont& font, const QSizeF& box)
{
    if (text.isEmpty())
        return std::nullopt;
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    const double height = metrics.ascent() + metrics.descent();
    if (width <= box.width() + 0.01 && height <= box.height() + 0.5)
        return std::nullopt;
    return Misfit{where, text, width, height, box};
}

// The skinned statics, buttons, fields, drop-downs and check boxes under root that are
// not hidden, and the entries of a menu.
inline std::vector<Misfit> MisfitsIn(const QWidget* root)
{
    using namespace kestrune;
    std::vector<Misfit> misfits;
    auto add = [&misfits](std::optional<Misfit> m) {
        if (m)
            misfits.push_back(*m);
    };
    for (const auto* label : root->findChildren<CTStaticGdiplus*>()) {
        // The red "*" of a required field is a 16-pixel mark centred in a
        // 7 x 7 box: only its middle shows, by design, and it has no letters.
        if (label->isHidden() || label->Text() == QStringLiteral("*"))
            continue;
        add(FitsLines(PathOf(label), label->Text(), label->TextFont(), label->size(),
                      label->LineSpacing()));
    }
    for (const auto* button : root->findChildren<CTButtonPicture*>()) {
        if (button->isHidden())
            continue;
        // Captions aligned left or right keep 2 pixels from the edge.
        const int margin =
            button->GetTextAlign() == CTButtonPicture::TextAlign::Center ||
                    button->GetTextAlign() == CTButtonPicture::TextAlign::TopCenter ||
                    button->GetTextAlign() == CTButtonPicture::TextAlign::BottomCenter
                ? 0
                : 2;
        add(FitsOneLine(PathOf(button), button->text(), button->TextFont(),
                        QSizeF(button->width() - margin, button->height())));
    }
    for (const auto* edit : root->findChildren<CTEditGdiplus*>()) {
        if (edit->isHidden())
            continue;
        // The text margins and the line edit's own 2 pixels a side.
        const QMargins m = edit->textMargins();
        add(FitsOneLine(PathOf(edit), edit->text(), edit->font(),
                        QSizeF(edit->width() - m.left() - m.right() - 4, edit->height())));
    }
    for (const auto* box : root->findChildren<CCustomComboBox*>()) {
        if (box->isHidden())
            continue;
        // An item too long loses its middle; what shows must fit.
        for (int i = 0; i < box->GetCount(); ++i)
            add(FitsOneLine(PathOf(box), box->Elided(box->GetItemText(i), box->TextWidth()),
                            box->TextFont(), QSizeF(box->TextWidth(), box->height())));
    }
    // A check box's text does not wrap: each of its lines must fit beside the
    // indicator, and all of them within the box's height.
    for (const auto* box : root->findChildren<QCheckBox*>()) {
        if (box->isHidden() || box->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect label = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const QFontMetricsF metrics(box->font());
        const QStringList lines = box->text().split(QLatin1Char('\n'));
        double width = 0;
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        const double ink = lines.size() * metrics.lineSpacing() - metrics.leading();
        if (width > label.width() + 0.01 || ink > box->height() + 0.5)
            misfits.push_back(
                {PathOf(box), box->text(), width, ink, QSizeF(label.width(), box->height())});
    }
    return misfits;
}

// Every entry of a menu within the width the menu gives it.
inline std::vector<Misfit> MisfitsInMenu(QMenu* menu)
{
    std::vector<Misfit> misfits;
    menu->ensurePolished();
    menu->adjustSize();
    const QFontMetricsF metrics(menu->font());
    for (QAction* action : menu->actions()) {
        const QRect item = menu->actionGeometry(action);
        const double width = metrics.horizontalAdvance(action->text());
        if (width > item.width() || metrics.height() > item.height())
            misfits.push_back(Misfit{QStringLiteral("menu ") + menu->title(), action->text(), width,
                                     metrics.height(), item.size()});
    }
    return misfits;
}

}  // namespace textfit
