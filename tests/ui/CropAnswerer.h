// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CAvatarCropDlg.h"
#include "CImagePreviewCtrl.h"
#include "CTButtonPicture.h"
#include "Screenshot.h"

#include <QApplication>
#include <QObject>
#include <QString>
#include <QTest>
#include <QTimer>

namespace testenv {

// Presses Apply or Cancel on the next cropping dialog that opens, after a
// screenshot of it when a name is given; notes what the dialog showed.
class CropAnswerer {
public:
    explicit CropAnswerer(bool apply, const char* screenshot = nullptr)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, apply, screenshot] {
            auto* dialog =
                qobject_cast<kestrune::CAvatarCropDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_timer.stop();
            ++opened;
            fitMode = dialog->Preview()->View().FitsBox();
            title = dialog->Title();
            if (screenshot)
                Screenshot(*dialog, screenshot);
            QTest::mouseClick(apply ? dialog->ApplyButton() : dialog->CancelButton(),
                              Qt::LeftButton);
        });
        m_timer.start(10);
    }
    int opened = 0;
    bool fitMode = false;
    QString title;

private:
    QTimer m_timer;
};

}  // namespace testenv
