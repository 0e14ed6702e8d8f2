// SPDX-License-Identifier: Apache-2.0
#include "GalleryBoard.h"

#include <algorithm>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace kestrune::gallery {

namespace {

// Outer margin of the sheet. The first pass adds kSectionGap after every section, and the height
// then swaps the last of those gaps for this margin at the bottom.
constexpr int kMargin = 32;
constexpr int kTileGap = 22;
constexpr int kRowGap = 14;
constexpr int kCaptionGap = 6;
constexpr int kSectionGap = 26;

const QColor kInk(68, 68, 79);
const QColor kSoftInk(146, 146, 157);
const QColor kRule(235, 238, 237);
const QColor kAccent(216, 34, 40);

QFont TitleFont()
{
    QFont f(QStringLiteral("Microsoft YaHei"));
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont CaptionFont()
{
    QFont f(QStringLiteral("Microsoft YaHei"));
    f.setPixelSize(12);
    return f;
}

// Where one tile lands on the sheet. The pointer refers into the caller's section list, so a
// placement is only usable while those sections live, as they do for the whole of ComposeBoard.
struct Placed {
    QPoint at;
    const Tile* tile;
};

// Flows the tiles of one section into rows; returns the height used.
int FlowTiles(const QList<Tile>& tiles, int left, int top, int width, QList<Placed>* placed)
{
    // A tile takes the width of the wider of its image and its caption. A row takes the height of
    // its tallest image plus the caption gap and one caption line.
    const QFontMetrics caption(CaptionFont());
    const int captionHeight = caption.height();
    int x = left;
    int y = top;
    int rowHeight = 0;
    for (const Tile& t : tiles) {
        const int w = std::max(t.image.width(), caption.horizontalAdvance(t.caption));
        // A row wraps only once it already holds a tile, so a tile wider than the width still gets
        // a row of its own. Example: width 100, tiles 60 and 50 wide: the second would start at 60
        // + 22 = 82, and 82 + 50 > 100, so it moves to the next row.
        if (x > left && x + w > left + width) {
            x = left;
            y += rowHeight + kRowGap;
            rowHeight = 0;
        }
        placed->append({QPoint(x, y), &t});
        rowHeight = std::max(rowHeight, t.image.height() + kCaptionGap + captionHeight);
        x += w + kTileGap;
    }
    // No gap is counted after the last row. An empty tile list returns 0.
    return y + rowHeight - top;
}

}  // namespace

QImage ComposeBoard(const QImage& logo, const QString& heading, const QList<Section>& sections,
                    int width)
{
    const int inner = width - 2 * kMargin;
    const QFontMetrics titleMetrics(TitleFont());
    // The header band is at least 48 px plus 28 of spacing. For example, a 40 px logo gives
    // max(40, 48) + 28 = 76.
    const int headerHeight = std::max(logo.height(), 48) + 28;

    // First pass: where everything goes, so the sheet gets its height.
    QList<QList<Placed>> placements;
    QList<int> sectionTops;
    int y = headerHeight + 10;
    for (const Section& s : sections) {
        sectionTops.append(y);
        // Room for the title line, plus 12 px that holds the rule drawn 5 px under it.
        y += titleMetrics.height() + 12;
        QList<Placed> placed;
        y += FlowTiles(s.tiles, kMargin, y, inner, &placed);
        placements.append(placed);
        y += kSectionGap;
    }
    // With no sections this is headerHeight + 10 + 32 - 26.
    const int height = y + kMargin - kSectionGap;

    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(QColor(255, 255, 255));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    p.fillRect(QRect(0, 0, width, 4), kAccent);
    if (!logo.isNull()) {
        p.drawImage(QPoint(kMargin - 18, 14), logo);
    }
    p.setFont(TitleFont());
    p.setPen(kSoftInk);
    // The heading is right-aligned in a band as tall as the logo, or 48 px when there is no logo,
    // so it lines up with the logo vertically.
    p.drawText(QRect(kMargin, 14, inner, logo.isNull() ? 48 : logo.height()),
               Qt::AlignRight | Qt::AlignVCenter, heading);
    p.fillRect(QRect(0, headerHeight - 1, width, 1), kRule);

    const QFontMetrics captionMetrics(CaptionFont());
    for (int i = 0; i < sections.size(); ++i) {
        const int top = sectionTops[i];
        p.setFont(TitleFont());
        p.setPen(kInk);
        // The accent bar beside the title is inset 3 px at top and bottom from the title's line
        // height.
        p.fillRect(QRect(kMargin, top + 3, 3, titleMetrics.height() - 6), kAccent);
        p.drawText(QPoint(kMargin + 11, top + titleMetrics.ascent()), sections[i].title);
        p.fillRect(QRect(kMargin, top + titleMetrics.height() + 5, inner, 1), kRule);
        p.setFont(CaptionFont());
        p.setPen(kSoftInk);
        for (const Placed& pl : placements[i]) {
            p.drawImage(pl.at, pl.tile->image);
            // The caption baseline sits kCaptionGap below the image plus one ascent. This is the
            // same space FlowTiles reserved for it, so captions do not run into the next row.
            p.drawText(QPoint(pl.at.x(), pl.at.y() + pl.tile->image.height() + kCaptionGap +
                                             captionMetrics.ascent()),
                       pl.tile->caption);
        }
    }
    // Ends painting on the sheet before it is handed back by value.
    p.end();
    return sheet;
}

}  // namespace kestrune::gallery
