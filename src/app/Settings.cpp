// SPDX-License-Identifier: Apache-2.0
#include "Settings.h"

#include <sys/stat.h>

#include "ProfileFile.h"
#include "ProgramFolder.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace kestrune {
namespace {

// A function-local static, so the settings exist with their zero defaults before start-up loads
// them; LoadApplicationSettings overwrites it and ApplicationSettings hands out a reference to it.
AppSettings& State()
{
    static AppSettings settings;
    return settings;
}

void FillFont(FontDescription& font, int32_t height, int32_t weight, const QString& face)
{
    // Resetting first leaves faceName all zero bytes, so after at most 31 bytes are copied the
    // last byte of the 32-byte field still ends the text.
    font = FontDescription{};
    font.height = height;
    font.weight = weight;
    // The face name field holds 31 bytes of UTF-8; never cut a sequence in half.
    const QByteArray bytes = face.toUtf8();
    qsizetype length = std::min<qsizetype>(bytes.size(), sizeof font.faceName - 1);
    // Only when the text was cut: bytes[length] is then the first byte left out, and while it is a
    // continuation byte (10xxxxxx) the cut moves back. E.g. 30 ASCII bytes then a 3-byte
    // character: length 31 points at its second byte, steps back to 30 (the lead byte), and 30
    // bytes are kept.
    if (length < bytes.size()) {
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(font.faceName, bytes.constData(), static_cast<size_t>(length));
}

}  // namespace

std::string SettingsFilePath(const std::string& programFolder)
{
    // A user's own copy wins over the one of the running program, never over
    // that of another folder.
    if (programFolder == ProgramFolder()) {
        const std::string own = UserSettingsFile();
        struct stat info {};
        // Only a regular file counts: a folder or a broken link named like the user's file falls
        // through to the program folder's Setting.ini.
        if (!own.empty() && ::stat(own.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return own;
    }
    return programFolder + "Setting.ini";
}

QString ReadSetting(const std::string& programFolder, const QString& section, const QString& key,
                    const QString& defaultValue)
{
    const ProfileFile file =
        ProfileFile::Load(QString::fromStdString(SettingsFilePath(programFolder)));
    // The default is cut to the same 63 characters a value from the file is read with, so both
    // come back within one limit.
    return file.Get(section, key, defaultValue.left(kSettingValueChars), kSettingValueChars);
}

QString ReadSetting(const QString& section, const QString& key, const QString& defaultValue)
{
    return ReadSetting(ProgramFolder(), section, key, defaultValue);
}

int32_t TextToInt(const QString& text)
{
    qsizetype i = 0;
    // The same blanks as C's isspace are skipped before the sign.
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                               text[i] == u'\r' || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    // Growth stops at 2^31, one past INT32_MAX, which covers both signs: "-2147483648" gives
    // exactly INT32_MIN and "99999999999" saturates to INT32_MAX; since value never exceeds 2^31,
    // value * 10 cannot overflow int64.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i].unicode() - u'0'), kLimit);
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool ParseColour(const QString& text, uint32_t& colour)
{
    // Exactly two commas; each part goes through TextToInt, so " 12 " and "12abc" both read as 12
    // and an empty part as 0.
    const QStringList parts = text.split(u',');
    if (parts.size() != 3)
        return false;
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        const int32_t part = TextToInt(parts[i]);
        if (part < 0 || part > 255)
            return false;
        // Part i fills byte i: "237,112,32" gives 0x002070ED.
        value |= static_cast<uint32_t>(part) << (8 * i);
    }
    // Written only after all three parts pass, so a bad part leaves colour as it was.
    colour = value;
    return true;
}

AppSettings ReadSettings(const std::string& programFolder)
{
    // Loaded once here rather than once per key: the same values as reading
    // the file key by key, without opening it ten times.
    const ProfileFile file =
        ProfileFile::Load(QString::fromStdString(SettingsFilePath(programFolder)));
    const auto read = [&file](const char* section, const char* key, const char* fallback) {
        return file.Get(QLatin1StringView(section), QLatin1StringView(key),
                        QLatin1StringView(fallback), kSettingValueChars);
    };

    AppSettings s;
    // The result is not checked: a malformed colour leaves the field at 0 (black), not at the
    // key's default.
    ParseColour(read("Color", "ChildBkColor", "255,255,255"), s.childBkColor);
    const QString fontName = read("Font", "FontName", "Microsoft YaHei");
    ParseColour(read("Color", "LineColor", "215,215,215"), s.lineColor);
    // A height or weight out of range takes the key's default.
    const auto number = [&read](const char* key, int32_t fallback, bool (*inRange)(int32_t)) {
        const int32_t value = TextToInt(read("Font", key, std::to_string(fallback).c_str()));
        return inRange(value) ? value : fallback;
    };
    const int32_t titleWeight = number("GridTitleFontWeight", 700, FontWeightInRange);
    const int32_t titleHeight = number("GridTitleFontHeight", 15, FontHeightInRange);
    const int32_t gridWeight = number("GridFontWeight", 0, FontWeightInRange);
    const int32_t gridHeight = number("GridFontHeight", 15, FontHeightInRange);
    ParseColour(read("Color", "GridTextColor", "0,0,0"), s.gridTextColor);
    ParseColour(read("Color", "GridTitleTextColor", "237,112,32"), s.gridTitleTextColor);
    ParseColour(read("Color", "GridTitleBkColor", "186,199,231"), s.gridTitleBkColor);
    // Both fonts share the one face name; only height and weight differ.
    FillFont(s.gridTitleFont, titleHeight, titleWeight, fontName);
    FillFont(s.gridFont, gridHeight, gridWeight, fontName);
    s.rowHeight = kGridRowHeight;
    return s;
}

void LoadApplicationSettings(const std::string& programFolder)
{
    // The whole struct is replaced, so a second call rereads every key.
    State() = ReadSettings(programFolder);
}

const AppSettings& ApplicationSettings()
{
    return State();
}

}  // namespace kestrune
