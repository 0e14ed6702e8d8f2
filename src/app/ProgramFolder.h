// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// The folder that holds the executable, ending in '/'. Every file of the
// program is addressed as this folder plus a relative name.
namespace kestrune {

// The folder part of an executable path, cut after its last '/', e.g.
// "/opt/tool/kestrune" -> "/opt/tool/". A path without '/' gives "".
std::string ProgramFolderOf(const std::string& executablePath);

// The program folder of this process, computed once from /proc/self/exe.
const std::string& ProgramFolder();

// The folder of this process's executable, ending in '/', whatever the
// program folder was pointed at: the programs that ship beside the executable
// (the workbook reader) are found here.
const std::string& ExecutableFolder();

// Points the program folder somewhere else (tests lay out a temporary folder).
// The data folder follows it.
void OverrideProgramFolder(const std::string& folder);

// The folder for what the program writes, ending in '/': result logs, the
// per-device files (ModifyXml/, ModifyPicture/, ModifyExcel/), the run's
// database and the template file. It is the program folder when this user may
// write there, and otherwise $XDG_DATA_HOME/kestrune/ (~/.local/share/kestrune/),
// laid out and seeded from the program folder the first time, so an installed
// program runs for any user and keeps their files across versions.
const std::string& DataFolder();

// The rule behind DataFolder: the program folder when writable, else the
// user's data home (XDG_DATA_HOME, or HOME + "/.local/share") + "kestrune/".
// Empty when neither variable gives an absolute folder. An installed program
// folder (under /usr) counts as not writable even for root: the package
// manager owns it, and a purge must leave nothing there.
std::string ChooseDataFolder(const std::string& programFolder, bool programFolderWritable,
                             const char* xdgDataHome, const char* home);

// True for a program folder that a package installed (under /usr/).
bool IsInstalledProgramFolder(const std::string& programFolder);

// The user's folder for a kind of file: the XDG variable when it holds an
// absolute path, else HOME + fallback ("/.local/state"), + "/kestrune/".
// Empty when neither gives an absolute folder.
std::string ChooseUserFolder(const char* xdgValue, const char* home, const char* fallback);

// Where the result logs' day folders live, ending in '/': "Log/" in the data
// folder when that is the program folder (a build tree), else
// $XDG_STATE_HOME/kestrune/Log/ (~/.local/state/kestrune/Log/).
std::string LogFolder();

// $XDG_CONFIG_HOME/kestrune/Setting.ini (~/.config/kestrune/Setting.ini): a
// user's own settings, read instead of the installed file when present, so
// edits survive upgrades. Empty when the program folder was pointed elsewhere.
std::string UserSettingsFile();

// Makes the writable sub-folders and copies the files a user keeps
// (IniTemplate/Config.ini) from the program folder where they are missing;
// never overwrites. False when the folders cannot be made. The per-device
// files hold passwords: a data folder of its own and the per-device folders
// are made 0700 whatever the umask, and narrowed to that when found wider
// (with a debug-log line).
bool SeedDataFolder(const std::string& programFolder, const std::string& dataFolder);

// Makes a file that holds device values readable and writable by its owner
// alone (0600), whatever the umask it was made with. False when that failed.
bool RestrictToOwner(const std::string& path);

}  // namespace kestrune
