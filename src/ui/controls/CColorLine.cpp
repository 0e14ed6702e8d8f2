// SPDX-License-Identifier: Apache-2.0
#include "CColorLine.h"

#include <QPainter>

namespace kestrune {

// Draws a one-pixel line of the chosen colour across the widget's vertical middle; SetColor
// repaints it at once.
CColorLine::CColorLine(QWidget* parent) : QWidget(parent) {}

CColorLine::CColorLine(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour) {}

CColorLine::~CColorLine() = default;

void CColorLine::SetColor(const QColor& colour)
{
    m_colour = colour;
    update();
}

void CColorLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Row height() / 2: a 9-pixel-high widget draws on row 4.
    painter.fillRect(QRect(0, height() / 2, width(), 1), m_colour);
}

}  // namespace kestrune
