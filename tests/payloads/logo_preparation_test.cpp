// SPDX-License-Identifier: Apache-2.0
// The logo's size test, the saved logo's name, and what SaveLogo's rendering
// writes: a 229 x 51 JPEG of the cropped area, or the whole small picture.

#include "LogoPreparation.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include <sys/stat.h>

using namespace kestrune;

namespace {

QString WriteImage(const QTemporaryDir& dir, const QString& name, const QImage& image,
                   const char* format)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format)) << path.toStdString();
    return path;
}

QString WriteBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A BMP header that claims the given size and carries no pixels.
QByteArray BmpHeaderOnly(int width, int height)
{
    QByteArray bytes(54, '\0');
    auto put32 = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54 + 64);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<quint32>(width));
    put32(22, static_cast<quint32>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes + QByteArray(64, '\0');
}

QByteArray Be32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

// One PNG chunk: length, type, data and the CRC of type and data.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : QByteArray(type + data)) {
        crc ^= static_cast<quint8>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return Be32(static_cast<quint32>(data.size())) + type + data + Be32(~crc);
}

// A PNG whose header claims the given size, followed by almost no image data: what
// the reader sees of an enormous picture before it decodes anything.
QByteArray PngHeaderOnly(quint32 width, quint32 height)
{
    const QByteArray ihdr = Be32(width) + Be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // A short compressed run of zero bytes: far fewer rows than announced.
    const QByteArray idat = QByteArray::fromHex("789c636018050001000001");
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) +
           PngChunk("IEND", QByteArray());
}

// A whole two-colour PNG (one bit a pixel, every pixel white): a picture of
// fifty million pixels in a few kilobytes, decoded in a few megabytes.
QByteArray TwoColourPng(quint32 width, quint32 height)
{
    // Bit depth 1, greyscale.
    const QByteArray ihdr = Be32(width) + Be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    const qsizetype rowBytes = (width + 7) / 8;
    QByteArray rows;
    rows.reserve((1 + rowBytes) * height);
    const QByteArray row = QByteArray(1, '\0') + QByteArray(rowBytes, '\xFF');
    for (quint32 y = 0; y < height; ++y)
        rows += row;
    // qCompress puts the length before the zlib stream.
    const QByteArray idat = qCompress(rows, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) +
           PngChunk("IEND", QByteArray());
}

// Squares of 25 pixels, each of its own colour, so every part of the picture
// can be told from every other.
QImage GridPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int cx = x / 25;
            const int cy = y / 25;
            image.setPixelColor(x, y,
                                QColor((cx * 53) % 256, (cy * 97) % 256, ((cx + cy) * 31) % 256));
        }
    return image;
}

}  // namespace

TEST(LogoPreparation, PicturesFitTheBoxUpTo229By51)
{
    QTemporaryDir dir;
    struct Case {
        int width, height;
        bool needsCrop;
    } cases[] = {{229, 51, false}, {230, 51, true},   {229, 52, true}, {1, 1, false},
                 {200, 40, false}, {1000, 500, true}, {100, 300, true}};
    for (const Case& c : cases) {
        const QString path =
            WriteImage(dir, QStringLiteral("p%1x%2.png").arg(c.width).arg(c.height),
                       QImage(c.width, c.height, QImage::Format_RGB32), "PNG");
        EXPECT_EQ(NeedsLogoCrop(path), c.needsCrop) << c.width << "x" << c.height;
        EXPECT_EQ(ProbeLogo(path), c.needsCrop ? LogoProbe::NeedsCrop : LogoProbe::Fits);
    }
}

TEST(LogoPreparation, BrokenAndEnormousPicturesAreRefused)
{
    QTemporaryDir dir;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        GridPicture(100, 40).save(&buffer, "PNG");
    }
    const QString text = WriteBytes(dir, QStringLiteral("text.png"), "this is no picture");
    const QString empty = WriteBytes(dir, QStringLiteral("empty.png"), QByteArray());
    const QString truncated = WriteBytes(dir, QStringLiteral("cut.png"), png.left(png.size() / 2));
    const QString zero = WriteBytes(dir, QStringLiteral("zero.bmp"), BmpHeaderOnly(0, 0));
    const QString huge = WriteBytes(dir, QStringLiteral("huge.png"), PngHeaderOnly(20000, 20000));
    const QString missing = dir.filePath(QStringLiteral("missing.png"));

    // Undecodable files are taken as fitting by the size test...
    for (const QString& path : {text, empty, zero, missing})
        EXPECT_FALSE(NeedsLogoCrop(path)) << path.toStdString();
    // ...but the probe says what they are, so the dialog can refuse them.
    for (const QString& path : {text, empty, truncated, zero, missing})
        EXPECT_EQ(ProbeLogo(path), LogoProbe::Unreadable) << path.toStdString();
    // An enormous picture goes to the cropping dialog, whose load refuses it
    // from the header alone.
    EXPECT_TRUE(NeedsLogoCrop(huge));
    for (const QString& path : {text, empty, truncated, zero, huge, missing}) {
        QImage image;
        EXPECT_FALSE(LoadLogoSource(path, image)) << path.toStdString();
        EXPECT_TRUE(image.isNull());
    }
}

// Pictures up to the stated 50 million pixels load (Qt's own image limit of
// 128 MB would refuse a 7000 x 5000 one) and crop; larger ones are refused
// from their header alone, before anything is decoded.
TEST(LogoPreparation, PicturesUpTo50MegapixelsLoadAndLargerOnesAreRefused)
{
    QTemporaryDir dir;
    QString big;
    {
        QImage picture(7000, 5000, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.fillRect(QRect(6000, 4000, 1000, 1000), Qt::red);
        painter.end();
        big = WriteImage(dir, QStringLiteral("big.png"), picture, "PNG");
    }
    EXPECT_EQ(ProbeLogo(big), LogoProbe::NeedsCrop);
    QImage image;
    ASSERT_TRUE(LoadLogoSource(big, image));
    ASSERT_EQ(image.size(), QSize(7000, 5000));
    const QImage logo = RenderLogo(image, false, QRectF(6100, 4100, 458, 102));
    ASSERT_EQ(logo.size(), QSize(229, 51));
    EXPECT_EQ(logo.pixelColor(114, 25), QColor(Qt::red));
    image = QImage();

    for (const auto& [width, height] :
         {std::pair<quint32, quint32>{8000, 7500}, {7072, 7072}, {100000, 100000}}) {
        const QString path =
            WriteBytes(dir, QStringLiteral("claims-%1x%2.png").arg(width).arg(height),
                       PngHeaderOnly(width, height));
        EXPECT_EQ(ProbeLogo(path), LogoProbe::NeedsCrop);
        QImage refused;
        EXPECT_FALSE(LoadLogoSource(path, refused)) << width << "x" << height;
        EXPECT_TRUE(refused.isNull());
    }
}

// The bound is written here as stated, 50,000,000 pixels: a whole picture of
// exactly that many loads, one of a pixel more (3561 x 14041) is refused, and
// so is one row more.
TEST(LogoPreparation, FiftyMillionPixelsLoadAndOneMoreIsRefused)
{
    QTemporaryDir dir;
    struct Case {
        quint32 width, height;
        bool loads;
    };
    for (const Case& c :
         {Case{10000, 5000, true}, Case{3561, 14041, false}, Case{10000, 5001, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(c.loads, quint64{c.width} * c.height <= 50000000u);
        const QString path =
            WriteBytes(dir, QStringLiteral("two-colour.png"), TwoColourPng(c.width, c.height));
        QImage image;
        EXPECT_EQ(c.loads, LoadLogoSource(path, image));
        if (c.loads) {
            EXPECT_EQ(QSize(static_cast<int>(c.width), static_cast<int>(c.height)), image.size());
        } else {
            EXPECT_TRUE(image.isNull());
        }
    }
}

// A FIFO or a device is never opened as a picture: it would wait for ever.
TEST(LogoPreparation, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    ASSERT_EQ(0, mkfifo(fifo.toLocal8Bit().constData(), 0600));
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
        EXPECT_EQ(ProbeLogo(path), LogoProbe::Unreadable) << path.toStdString();
        EXPECT_FALSE(NeedsLogoCrop(path));
        QImage image;
        EXPECT_FALSE(LoadLogoSource(path, image));
    }
}

TEST(LogoPreparation, SavedNameInsertsTheTimeBeforeTheFirstFullStop)
{
    const QTime time(9, 5, 7);
    struct Case {
        const char* source;
        const char* saved;
    } cases[] = {
        {"/pics/my.logo.png", "/prog/ModifyPicture/my-09-05-07.logo.png"},
        {"/pics/logo", "/prog/ModifyPicture/-09-05-07logo"},
        {"/pics/logo.png", "/prog/ModifyPicture/logo-09-05-07.png"},
        {"/pics.d/.hidden.jpg", "/prog/ModifyPicture/-09-05-07.hidden.jpg"},
        {"/pics/标志.bmp", "/prog/ModifyPicture/标志-09-05-07.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SavedLogoPath("/prog/", QString::fromUtf8(c.source), time).toStdString(),
                  c.saved);
    EXPECT_EQ(SavedLogoPath("/prog/", QStringLiteral("logo.png"), QTime(14, 3, 9)).toStdString(),
              "/prog/ModifyPicture/logo-14-03-09.png");
}

TEST(LogoPreparation, CropRendersTheSourceRectangleAt229By51AsJpeg)
{
    QTemporaryDir dir;
    const QImage picture = GridPicture(1000, 500);
    // The area a centred crop window covers in a 387 x 118 control.
    const QRectF source(91 / 0.236, 53 / 0.236, 54 / 0.236, 12 / 0.236);
    const QImage logo = RenderLogo(picture, false, source);
    ASSERT_EQ(logo.size(), QSize(229, 51));
    const QString path = dir.filePath(QStringLiteral("logo-09-05-07.png"));
    ASSERT_TRUE(WriteLogoJpeg(logo, path));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3).startsWith("\xFF\xD8\xFF")) << "a .png name still holds JPEG bytes";
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), QSize(229, 51));

    // Every saved pixel away from a square's edge shows the square under it.
    int checked = 0;
    for (int y = 0; y < 51; ++y)
        for (int x = 0; x < 229; ++x) {
            const double sx = source.left() + (x + 0.5) * source.width() / 229;
            const double sy = source.top() + (y + 0.5) * source.height() / 51;
            const int inX = static_cast<int>(sx) % 25;
            const int inY = static_cast<int>(sy) % 25;
            if (inX < 4 || inX > 20 || inY < 4 || inY > 20)
                continue;
            const QColor want = picture.pixelColor(static_cast<int>(sx), static_cast<int>(sy));
            const QColor got = saved.pixelColor(x, y);
            ASSERT_LE(std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) +
                          std::abs(want.blue() - got.blue()),
                      30)
                << "at " << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 229 * 51 / 3);
}

TEST(LogoPreparation, FitModeKeepsThePicturesOwnSize)
{
    QTemporaryDir dir;
    const QImage picture = GridPicture(200, 40);
    const QString path = dir.filePath(QStringLiteral("small.bmp"));
    ASSERT_TRUE(WriteLogoJpeg(RenderLogo(picture, true, QRectF()), path));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), QSize(200, 40));
    EXPECT_LE(std::abs(saved.pixelColor(112, 12).red() - picture.pixelColor(112, 12).red()), 12);
}

TEST(LogoPreparation, UnwritablePathFails)
{
    EXPECT_FALSE(WriteLogoJpeg(GridPicture(10, 10), QStringLiteral("/nonexistent-dir/x.jpg")));
    EXPECT_FALSE(WriteLogoJpeg(QImage(), QStringLiteral("/tmp/never.jpg")));
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
