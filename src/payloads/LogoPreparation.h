// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QTime>

#include <string>

// The logo a device shows: at most 229 x 51 pixels. A larger picture is cut to
// that box and saved as a JPEG of quality 95 under ModifyPicture/.
namespace kestrune {

inline constexpr int kLogoWidth = 229;
inline constexpr int kLogoHeight = 51;
inline constexpr int kLogoJpegQuality = 95;
// Pictures with more pixels than this are refused instead of decoded: a
// 32-bit copy of one would take hundreds of megabytes.
inline constexpr qint64 kMaxLogoSourcePixels = 50'000'000;

// Decoding a picture of kMaxLogoSourcePixels may take more memory than Qt
// allows an image by default (128 MB); the reading functions below raise that
// limit to what the largest accepted picture needs. Every picture is checked
// against kMaxLogoSourcePixels from its header before it is decoded.
void AllowLogoSourceImages();

// The note the cropping dialog shows when its picture does not load.
QString LogoLoadFailedNote();

// Whether a picture of this size fits the logo box.
bool FitsLogoBox(int width, int height);

// True when the picture is larger than the logo box. Reads only the file's
// header; a file that is no picture gives false.
bool NeedsLogoCrop(const QString& path);

// What a chosen logo file is, from its header (and, for one that fits the
// box, a full decode, which is cheap at that size).
enum class LogoProbe { Unreadable, Fits, NeedsCrop };
LogoProbe ProbeLogo(const QString& path);

// Decodes a picture once, refusing empty, undecodable and enormous ones.
// False leaves image null.
bool LoadLogoSource(const QString& path, QImage& image);

// The saved logo's path: programFolder + "ModifyPicture/" + the source name up
// to its first full stop + "-HH-MM-SS" + the rest of the name from that full
// stop on. A name without a full stop is all "rest": "logo" -> "-09-05-07logo".
QString SavedLogoPath(const std::string& programFolder, const QString& sourcePath,
                      const QTime& time);

// Fit mode: the whole picture at its own size. Crop mode: the source
// rectangle (picture pixels) drawn into 229 x 51 with smooth scaling.
QImage RenderLogo(const QImage& picture, bool fitsBox, const QRectF& source);

// Encodes as JPEG of quality 95 whatever the path's extension, replacing the
// file. False when the encoder fails.
bool WriteLogoJpeg(const QImage& image, const QString& path);

}  // namespace kestrune
