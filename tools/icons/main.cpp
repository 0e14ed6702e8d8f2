// SPDX-License-Identifier: Apache-2.0
// kestrune-icons OUTDIR: the desktop icons of the package, drawn from the
// program's own icon into OUTDIR/hicolor/<size>x<size>/apps/kestrune.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include "CApplicationDlg.h"

int main(int argc, char** argv)
{
    // Wrong usage exits with 2, while a folder or file that cannot be written exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune-icons OUTDIR\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform variable is set first because the application reads it while starting up, and
    // the setenv call leaves any value the caller already chose.
    QGuiApplication application(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString folder = root + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
        // mkpath also succeeds when the folder exists already, and the first failure stops the
        // run, so sizes written before it stay on disk.
        if (!QDir().mkpath(folder) || !kestrune::CApplicationDlg::ApplicationIconImage(size).save(
                                          folder + QStringLiteral("/kestrune.png"))) {
            std::fprintf(stderr, "kestrune-icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
