// SPDX-License-Identifier: Apache-2.0
#include "SpreadsheetProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace kestrune {

namespace {

// Finds programs that can open a workbook and helps run LibreOffice on a private profile. The
// default handler comes from the first mimeapps.list, searched through the XDG config and
// application folders, that names an existing desktop file. That file's Exec line is split into
// words and its field codes are filled with the workbook. The fixed fallbacks libreoffice, localc
// and gnumeric follow it. Commands whose executable cannot be found are dropped. The LibreOffice
// helpers name the profile folder, seed its settings once, look in /proc for an instance started
// on that profile and give the lock file path beside a workbook.
QStringList SearchPath(const char* variable, const QString& fallback)
{
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        value = fallback;
    // A variable that is set but empty also takes the fallback, and empty parts vanish: "a::b"
    // gives a and b.
    return value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString ConfigHome()
{
    const QString value = qEnvironmentVariable("XDG_CONFIG_HOME");
    return value.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : value;
}

QString DataHome()
{
    const QString value = qEnvironmentVariable("XDG_DATA_HOME");
    return value.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : value;
}

QStringList ApplicationFolders()
{
    // The user's folder comes first, so FindDesktopFile prefers its entries over system ones.
    QStringList folders{DataHome() + QStringLiteral("/applications")};
    for (const QString& dir :
         SearchPath("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

// The value of a key in one group of a desktop-style file.
QString EntryValue(const QString& file, const QString& group, const QString& key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream text(&in);
    bool inGroup = false;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    while (!text.atEnd()) {
        const QString line = text.readLine().trimmed();
        // Every header switches the group, so a later repeat of the same header is read again.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == header;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first matching key wins. equals > 0 skips lines that start with '='. Keys are
        // trimmed, so "Exec = x" matches.
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

// The entries listed for a key, separated by ';'.
QStringList ListedEntries(const QString& file, const QString& group, const QString& key)
{
    return EntryValue(file, group, key).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QString FindDesktopFile(const QString& id)
{
    for (const QString& folder : ApplicationFolders()) {
        const QString path = folder + QLatin1Char('/') + id;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// Splits an Exec line into words, honouring double quotes and the escapes the
// desktop entry format allows inside them.
QStringList SplitExec(const QString& line)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a backslash takes the next character literally. A backslash that ends
            // the line is kept as itself.
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // Setting inWord here makes a lone "" yield an empty word.
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote still yields its word.
    if (inWord)
        words << word;
    return words;
}

QString Executable(const QString& program)
{
    // A name with a slash is checked as a path. A bare name is looked up in PATH. When neither is
    // found the result is empty, and SpreadsheetCommands drops the command.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

SpreadsheetCommand Command(const QString& program, const QStringList& arguments)
{
    SpreadsheetCommand command;
    command.program = Executable(program);
    command.arguments = arguments;
    command.libreOffice = IsLibreOffice(program);
    return command;
}

}  // namespace

QString DefaultDesktopEntry(const QString& mimeType)
{
    // The search order is the user config folder, then the XDG config folders, then the
    // application folders. The first listed id whose desktop file exists wins.
    QStringList lists{ConfigHome() + QStringLiteral("/mimeapps.list")};
    for (const QString& dir : SearchPath("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString& folder : ApplicationFolders())
        lists << folder + QStringLiteral("/mimeapps.list");
    for (const QString& list : lists) {
        for (const QString& id :
             ListedEntries(list, QStringLiteral("Default Applications"), mimeType)) {
            const QString path = FindDesktopFile(id.trimmed());
            if (!path.isEmpty())
                return path;
        }
    }
    return {};
}

SpreadsheetCommand DesktopEntryCommand(const QString& desktopFile, const QString& file)
{
    const QStringList words =
        SplitExec(EntryValue(desktopFile, QStringLiteral("Desktop Entry"), QStringLiteral("Exec")));
    // A missing or empty Exec gives a command with no program, which add then drops.
    if (words.isEmpty())
        return {};
    QStringList arguments;
    bool fileGiven = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& word = words[i];
        // Only whole words are field codes: "--open=%f" passes unchanged except for "%%".
        if (word == QStringLiteral("%f") || word == QStringLiteral("%F")) {
            arguments << file;
            fileGiven = true;
        } else if (word == QStringLiteral("%u") || word == QStringLiteral("%U")) {
            arguments << QUrl::fromLocalFile(file).toString();
            fileGiven = true;
        } else if (word.size() == 2 && word[0] == QLatin1Char('%')) {
            // %i, %c, %k and the deprecated codes carry nothing we need.
        } else {
            // "50%%" becomes "50%".
            QString plain = word;
            arguments << plain.replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
    }
    // An Exec line without %f, %F, %u or %U gets the workbook path as its last argument.
    if (!fileGiven)
        arguments << file;
    return Command(words.front(), arguments);
}

bool IsLibreOffice(const QString& program)
{
    const QString name = QFileInfo(program).fileName();
    // Only the base name is compared, so "/opt/x/libreoffice-calc" counts as LibreOffice.
    return name.startsWith(QStringLiteral("libreoffice")) || name == QStringLiteral("soffice") ||
           name == QStringLiteral("soffice.bin") || name == QStringLiteral("localc") ||
           name == QStringLiteral("loffice");
}

std::vector<SpreadsheetCommand> SpreadsheetCommands(const QString& file)
{
    std::vector<SpreadsheetCommand> commands;
    auto add = [&commands](SpreadsheetCommand command) {
        // The order of the list is the order of trial. The default entry may name a program that
        // appears again among the fallbacks, and both are kept.
        if (!command.program.isEmpty())
            commands.push_back(std::move(command));
    };
    const QString entry = DefaultDesktopEntry(QStringLiteral("application/vnd.ms-excel"));
    if (!entry.isEmpty())
        add(DesktopEntryCommand(entry, file));
    add(Command(QStringLiteral("libreoffice"), {QStringLiteral("--calc"), file}));
    add(Command(QStringLiteral("localc"), {file}));
    add(Command(QStringLiteral("gnumeric"), {file}));
    return commands;
}

QString LibreOfficeProfileFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/kestrune/libreoffice-profile");
}

void PrepareLibreOfficeProfile(const QString& folder)
{
    const QString user = folder + QStringLiteral("/user");
    const QString settings = user + QStringLiteral("/registrymodifications.xcu");
    // An existing settings file is left untouched, so only the first call writes it and later
    // changes made in LibreOffice survive.
    if (QFileInfo::exists(settings))
        return;
    QDir().mkpath(user);
    QFile out(settings);
    // Folder or file creation failures are ignored. LibreOffice then starts with its usual
    // first-run behaviour.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // A first start would otherwise greet the operator with its tip of the day.
    out.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
        "oor:op=\"fuse\"><value>false</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
        "oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Setup/Office\"><prop "
        "oor:name=\"FirstStartWizardCompleted\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
        "</oor:items>\n");
}

bool LibreOfficeRunsOnProfile(const QString& profileUrl)
{
    // The word must equal the -env:UserInstallation argument exactly, in the same form as the one
    // put before LibreOffice's arguments when it is started.
    const QByteArray wanted = "-env:UserInstallation=" + profileUrl.toUtf8();
    const QStringList processes =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        bool number = false;
        pid.toInt(&number);
        // Only numeric /proc entries are processes.
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // Processes that have ended or cannot be read are skipped.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The arguments in cmdline are separated by NUL bytes.
        for (const QByteArray& word : cmdline.readAll().split('\0')) {
            if (word == wanted)
                return true;
        }
    }
    return false;
}

QString LibreOfficeLockFile(const QString& file)
{
    const QFileInfo info(file);
    // For example, /home/a/book.xls gives /home/a/.~lock.book.xls#.
    return info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
}

}  // namespace kestrune
