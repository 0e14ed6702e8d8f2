// SPDX-License-Identifier: Apache-2.0
#include "ProgramFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <array>
#include <filesystem>
#include <mutex>

#include "DebugLog.h"

namespace kestrune {
namespace {

// A folder only its owner may enter: made 0700 (mkdir's mode is cut by the
// umask, never widened), or narrowed to 0700 when it exists with more.
bool MakeOwnerFolder(const std::string& path)
{
    // Trailing slashes are trimmed so that parent_path names the parent and not the folder itself;
    // a lone "/" is kept.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code error;
    // Parents get the default rights and their error is ignored; when one is missing, the mkdir
    // below fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    struct stat info {};
    // errno is still mkdir's here; any failure but an existing directory fails.
    if (errno != EEXIST || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const unsigned mode = info.st_mode & 07777;
    // Neither group nor others have any right: already owner-only.
    if ((mode & 077) == 0)
        return true;
    if (::chmod(folder.c_str(), 0700) != 0)
        return false;
    // Level 2 is written as INFO.
    WriteDebugLog(__PRETTY_FUNCTION__, 2, __LINE__, "narrowed %s from %04o to 0700", folder.c_str(),
                  mode);
    return true;
}

// Guards folderOverride and hasOverride, which OverrideProgramFolder sets and every folder query
// reads.
std::mutex folderMutex;
std::string folderOverride;
bool hasOverride = false;

std::string ReadExecutablePath()
{
    std::array<char, 4096> buffer{};
    // readlink writes no terminator; the returned length gives the end, and a failure or empty
    // result gives an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

// The trailing slash is kept: "/opt/k/bin/app" gives "/opt/k/bin/"; a path without a slash gives
// an empty folder.
std::string ProgramFolderOf(const std::string& executablePath)
{
    const auto slash = executablePath.rfind('/');
    if (slash == std::string::npos)
        return {};
    return executablePath.substr(0, slash + 1);
}

const std::string& ExecutableFolder()
{
    // Computed once, on the first call.
    static const std::string computed = ProgramFolderOf(ReadExecutablePath());
    return computed;
}

const std::string& ProgramFolder()
{
    const std::string& computed = ExecutableFolder();
    std::lock_guard lock(folderMutex);
    // An override, once set, wins over the executable's folder.
    return hasOverride ? folderOverride : computed;
}

// An absolute XDG value is used as it stands; otherwise home plus the fallback; a relative or
// missing value falls through. HOME "/home/a" with "/.local/share" gives
// "/home/a/.local/share/kestrune/".
std::string ChooseUserFolder(const char* xdgValue, const char* home, const char* fallback)
{
    std::string base;
    if (xdgValue && xdgValue[0] == '/')
        base = xdgValue;
    else if (home && home[0] == '/')
        base = std::string(home) + fallback;
    else
        return {};
    if (base.back() != '/')
        base.push_back('/');
    return base + "kestrune/";
}

std::string ChooseDataFolder(const std::string& programFolder, bool programFolderWritable,
                             const char* xdgDataHome, const char* home)
{
    // A writable build folder outside /usr/ holds the data itself; otherwise the user's data
    // folder is chosen.
    if (programFolderWritable && !IsInstalledProgramFolder(programFolder))
        return programFolder;
    return ChooseUserFolder(xdgDataHome, home, "/.local/share");
}

bool IsInstalledProgramFolder(const std::string& programFolder)
{
    // rfind from position 0 checks only for the prefix.
    return programFolder.rfind("/usr/", 0) == 0;
}

bool SeedDataFolder(const std::string& programFolder, const std::string& dataFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The program folder (a developer's build) keeps its rights; a data folder
    // of its own holds nothing but the user's files.
    if (programFolder != dataFolder && !MakeOwnerFolder(dataFolder))
        return false;
    // These three folders are created owner-only, or narrowed to it.
    for (const char* folder : {"ModifyXml", "ModifyPicture", "ModifyExcel"})
        if (!MakeOwnerFolder(dataFolder + folder))
            return false;
    // Log and IniTemplate keep default rights.
    for (const char* folder : {"Log", "IniTemplate"}) {
        fs::create_directories(dataFolder + folder, error);
        if (error)
            return false;
    }
    if (programFolder == dataFolder)
        return true;
    // Copied only when absent, so a user's edited Config.ini is never overwritten.
    for (const char* file : {"IniTemplate/Config.ini"}) {
        const fs::path from = programFolder + file, to = dataFolder + file;
        if (!fs::exists(to, error) && fs::is_regular_file(from, error))
            fs::copy_file(from, to, error);
    }
    return true;
}

bool RestrictToOwner(const std::string& path)
{
    // Read and write for the owner only.
    return ::chmod(path.c_str(), 0600) == 0;
}

const std::string& DataFolder()
{
    // Chosen and seeded once; a later override does not recompute it but wins at the return.
    static const std::string computed = [] {
        const std::string program = ProgramFolder();
        const bool writable = !program.empty() && ::access(program.c_str(), W_OK) == 0;
        std::string chosen =
            ChooseDataFolder(program, writable, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        // Nowhere to write: keep the program folder, whose writes then fail
        // the way they are reported anyway.
        if (chosen.empty() || !SeedDataFolder(program, chosen))
            chosen = program;
        return chosen;
    }();
    std::lock_guard lock(folderMutex);
    return hasOverride ? folderOverride : computed;
}

std::string LogFolder()
{
    static const std::string computed = [] {
        const std::string& data = DataFolder();
        // A data folder that is the executable's own folder keeps its log beside it.
        if (data == ExecutableFolder())
            return data + "Log/";
        std::string state =
            ChooseUserFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"), "/.local/state");
        if (state.empty())
            return data + "Log/";
        std::error_code error;
        std::filesystem::create_directories(state + "Log", error);
        // If the state folder cannot be created, the log goes under the data folder.
        return error ? data + "Log/" : state + "Log/";
    }();
    std::lock_guard lock(folderMutex);
    // With an override, the log lives in the override folder's Log subfolder.
    return hasOverride ? folderOverride + "Log/" : computed;
}

std::string UserSettingsFile()
{
    {
        std::lock_guard lock(folderMutex);
        // With an override there is no user settings file: the empty path is returned.
        if (hasOverride)
            return {};
    }
    const std::string folder =
        ChooseUserFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), "/.config");
    return folder.empty() ? std::string() : folder + "Setting.ini";
}

void OverrideProgramFolder(const std::string& folder)
{
    std::lock_guard lock(folderMutex);
    folderOverride = folder;
    // A trailing slash is added so that callers can append names directly.
    if (!folderOverride.empty() && folderOverride.back() != '/')
        folderOverride.push_back('/');
    hasOverride = true;
}

}  // namespace kestrune
