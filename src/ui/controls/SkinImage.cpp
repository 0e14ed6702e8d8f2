// SPDX-License-Identifier: Apache-2.0
#include "SkinImage.h"

#include "ProgramFolder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace kestrune {

QString SkinPath(const QString& fileName)
{
    // The folder string is joined without a separator being added, so the path is only well formed
    // if it already ends with one.
    return QString::fromStdString(ProgramFolder()) + QStringLiteral("Skin/") + fileName;
}

static QImage ReadChecked(QImageReader& reader)
{
    // size() reads only the header; when the format cannot tell the size here, the check is
    // deferred until after decoding.
    const QSize size = reader.size();
    // A header that claims no size or an absurd one is not decoded at all.
    if (size.isValid() &&
        (size.isEmpty() || size.width() > kMaxSkinImageSide || size.height() > kMaxSkinImageSide))
        return {};
    QImage image;
    // Failed and truncated reads both end in a null image, never a partial one.
    if (!reader.read(&image) || image.isNull())
        return {};
    // Checked again after decoding, for readers whose header gave no size.
    if (image.width() > kMaxSkinImageSide || image.height() > kMaxSkinImageSide)
        return {};
    return image;
}

QImage LoadSkinImage(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A file that cannot be opened gives a null image; an opened one is read into memory whole and
    // decoded from there.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return LoadSkinImageData(file.readAll());
}

QImage LoadSkinImageData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A buffer has no file name suffix, so the format is taken from the bytes themselves.
    reader.setDecideFormatFromContent(true);
    return ReadChecked(reader);
}

}  // namespace kestrune
