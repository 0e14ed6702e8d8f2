// SPDX-License-Identifier: Apache-2.0
#include "ToolTipTiming.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace kestrune {

namespace {

class ToolTipTimingStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return kToolTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void InstallToolTipTiming()
{
    QStyle* current = QApplication::style();
    if (dynamic_cast<ToolTipTimingStyle*>(current))
        return;
    // The proxy draws with a style of the same kind as the one in use.
    QApplication::setStyle(new ToolTipTimingStyle(QStyleFactory::create(current->name())));
}

}  // namespace kestrune
