// SPDX-License-Identifier: Apache-2.0
#include "LogoPreparation.h"

#include "Language.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace kestrune {

QString LogoLoadFailedNote()
{
    return Translate(QStringLiteral(
        "Image loading failed!Please confirm that the file format is correct (supports PNG / JPG / "
        "BMP)."));
}

void AllowLogoSourceImages()
{
    // Eight bytes a pixel (16 bits a channel) and room for one converted copy.
    constexpr qint64 kNeededMiB = kMaxLogoSourcePixels * 8 / (1024 * 1024) + 64;
    if (QImageReader::allocationLimit() < kNeededMiB)
        QImageReader::setAllocationLimit(static_cast<int>(kNeededMiB));
}

bool FitsLogoBox(int width, int height)
{
    return width <= kLogoWidth && height <= kLogoHeight;
}

bool NeedsLogoCrop(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid())
        return false;
    return !FitsLogoBox(size.width(), size.height());
}

LogoProbe ProbeLogo(const QString& path)
{
    // Only regular files: reading a FIFO or a device would wait for ever.
    if (!QFileInfo(path).isFile())
        return LogoProbe::Unreadable;
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return LogoProbe::Unreadable;
    if (!FitsLogoBox(size.width(), size.height()))
        return LogoProbe::NeedsCrop;
    // A small file whose header is fine may still be truncated or broken.
    return reader.read().isNull() ? LogoProbe::Unreadable : LogoProbe::Fits;
}

bool LoadLogoSource(const QString& path, QImage& image)
{
    image = QImage();
    if (!QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() &&
        (size.isEmpty() || qint64{size.width()} * size.height() > kMaxLogoSourcePixels))
        return false;
    AllowLogoSourceImages();
    QImage decoded = reader.read();
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0 ||
        qint64{decoded.width()} * decoded.height() > kMaxLogoSourcePixels)
        return false;
    image = std::move(decoded);
    return true;
}

QString SavedLogoPath(const std::string& programFolder, const QString& sourcePath,
                      const QTime& time)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? QString() : name.left(dot);
    const QString rest = dot < 0 ? name : name.mid(dot);
    const QString stamp = QStringLiteral("-%1-%2-%3")
                              .arg(time.hour(), 2, 10, QLatin1Char('0'))
                              .arg(time.minute(), 2, 10, QLatin1Char('0'))
                              .arg(time.second(), 2, 10, QLatin1Char('0'));
    return QString::fromStdString(programFolder) + QStringLiteral("ModifyPicture/") + stem + stamp +
           rest;
}

QImage RenderLogo(const QImage& picture, bool fitsBox, const QRectF& source)
{
    if (picture.isNull())
        return QImage();
    if (fitsBox) {
        QImage out(picture.size(), QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPoint(0, 0), picture);
        return out;
    }
    QImage out(kLogoWidth, kLogoHeight, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    if (source.isEmpty())
        return out;
    // Only the source rectangle (with a pixel of margin for the filter) is
    // converted, so a huge picture costs no more than a small one.
    const QRect margin = source.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(picture.rect());
    const QImage part = picture.copy(margin);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(0, 0, kLogoWidth, kLogoHeight), part,
                      source.translated(-margin.topLeft()));
    return out;
}

bool WriteLogoJpeg(const QImage& image, const QString& path)
{
    if (image.isNull())
        return false;
    // A cropped logo is a per-device file: the owner's alone from the start,
    // whatever the umask, and also when it replaces an older one.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QImageWriter writer(&file, QByteArrayLiteral("jpeg"));
    writer.setQuality(kLogoJpegQuality);
    return writer.write(image);
}

}  // namespace kestrune
