// SPDX-License-Identifier: Apache-2.0
// The profile-string reader as Setting.ini and the language tables feed it:
// every input is read as it stands and again behind a UTF-16 LE byte-order
// mark, in memory and through the real files of a program folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "Language.h"
#include "ProfileFile.h"
#include "Settings.h"

namespace {

using namespace kestrune;

// On a memory file system when there is one: files rewritten after a
// truncation are flushed to disk at close on most disk file systems.
QString FolderTemplate()
{
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return base + QStringLiteral("/kestrune-fuzz-profile-XXXXXX");
}

QTemporaryDir& Folder()
{
    static QTemporaryDir folder(FolderTemplate());
    static const bool laidOut = [] {
        QDir(folder.path()).mkpath(QStringLiteral("Languages"));
        QFile selection(folder.filePath(QStringLiteral("Languages/Language.ini")));
        if (selection.open(QIODevice::WriteOnly))
            selection.write("[LCID]\r\n1033=Fuzzed\r\n");
        return true;
    }();
    (void)laidOut;
    return folder;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

void CheckProfile(const ProfileFile& profile, const QByteArray& bytes)
{
    // Every section the text names, read back through the public lookups.
    for (const QByteArray& line : bytes.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.startsWith(u'['))
            continue;
        const QString name = text.mid(1, text.indexOf(u']') - 1);
        const auto* pairs = profile.Section(name);
        if (!pairs)
            continue;
        for (auto it = pairs->cbegin(); it != pairs->cend(); ++it) {
            // One line holds one pair: no key or value runs past its line.
            FUZZ_CHECK(!it.key().isEmpty());
            FUZZ_CHECK(!it.key().contains(u'='));
            FUZZ_CHECK(!it.key().contains(u'\n') && !it.value().contains(u'\n'));
            FUZZ_CHECK(it.key() == it.key().toLower());
            const QString spelling = profile.KeySpelling(name, it.key());
            const auto capped = profile.Value(name, spelling, kSettingValueChars);
            FUZZ_CHECK(capped.has_value() && capped->size() <= kSettingValueChars);
            uint32_t colour = 0;
            if (ParseColour(it.value(), colour))
                FUZZ_CHECK(colour <= 0xFFFFFFu);
            (void)TextToInt(it.value());
        }
    }
}

void CheckFont(const FontDescription& font)
{
    FUZZ_CHECK(std::memchr(font.faceName, 0, sizeof font.faceName) != nullptr);
    FUZZ_CHECK(FontHeightInRange(font.height) && FontWeightInRange(font.weight));
}

void RunOne(const QByteArray& bytes)
{
    const ProfileFile profile = ProfileFile::FromBytes(bytes);
    CheckProfile(profile, bytes);

    QTemporaryDir& folder = Folder();
    const std::string programFolder = folder.path().toStdString() + "/";
    WriteFile(folder.filePath(QStringLiteral("Setting.ini")), bytes);
    const AppSettings settings = ReadSettings(programFolder);
    CheckFont(settings.gridFont);
    CheckFont(settings.gridTitleFont);
    FUZZ_CHECK(settings.rowHeight == kGridRowHeight);

    WriteFile(folder.filePath(QStringLiteral("Languages/Fuzzed.lng")), bytes);
    InitLanguageForLocale(programFolder, 1033);
    if (const auto* pairs = profile.Section(QStringLiteral("ProgramOutStr"))) {
        for (auto it = pairs->cbegin(); it != pairs->cend(); ++it) {
            // Markers only ever shorten a translation read to its cap.
            const QString shown =
                Translate(profile.KeySpelling(QStringLiteral("ProgramOutStr"), it.key()));
            FUZZ_CHECK(shown.size() <= kTranslationChars);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    RunOne(bytes);
    RunOne(QByteArray("\xFF\xFE", 2) + bytes);
    return 0;
}
