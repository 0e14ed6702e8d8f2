// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace testenv {

// Saves the widget as "<name>.png" in $KESTRUNE_SCREENSHOT_DIR (made when
// missing); nothing when the variable is not set.
inline void Screenshot(QWidget& widget, const char* name)
{
    const char* dir = std::getenv("KESTRUNE_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    QDir().mkpath(QString::fromUtf8(dir));
    QApplication::processEvents();
    const QString path = QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromUtf8(name) +
                         QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

}  // namespace testenv
